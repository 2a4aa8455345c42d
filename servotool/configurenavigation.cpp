/*
 * Leads through three form sections by enabling one and disabling the others: widget is step 1,
 * widget_3 step 2 and widget_5 step 3. Moving on or back switches just the two neighbouring
 * sections, which relies on the third being disabled already.
 */
#include "configurenavigation.h"
#include "ui_configurenavigation.h"

#include <QIntValidator>
#include <limits>

ConfigureNavigation::ConfigureNavigation(QWidget *parent)
    : QDialog(parent), ui(new Ui::ConfigureNavigation)
{
    ui->setupUi(this);
    ui->widget_3->setEnabled(false);
    ui->widget_5->setEnabled(false);
    // Accepts whole numbers over the full int range, negative ones included.
    ui->lineEdit->setValidator(new QIntValidator(std::numeric_limits<int>::min(),
                                                 std::numeric_limits<int>::max(), ui->lineEdit));
}

ConfigureNavigation::~ConfigureNavigation()
{
    delete ui;
}

void ConfigureNavigation::showEvent(QShowEvent *event)
{
    // Every showing starts at step 1. The base class is not asked to place the dialog.
    Q_UNUSED(event)
    ui->widget->setEnabled(true);
    ui->widget_3->setEnabled(false);
    ui->widget_5->setEnabled(false);
}

// A close event arrives accepted, so leaving it alone lets the dialog close without the base class
// calling reject().
void ConfigureNavigation::closeEvent(QCloseEvent *event)
{
    Q_UNUSED(event)
}

void ConfigureNavigation::next1()
{
    ui->widget->setEnabled(false);
    ui->widget_3->setEnabled(true);
}

void ConfigureNavigation::return1()
{
    ui->widget->setEnabled(true);
    ui->widget_3->setEnabled(false);
}

void ConfigureNavigation::next2()
{
    ui->widget_3->setEnabled(false);
    ui->widget_5->setEnabled(true);
}

void ConfigureNavigation::return2()
{
    ui->widget_3->setEnabled(true);
    ui->widget_5->setEnabled(false);
}

void ConfigureNavigation::Over()
{
    close();
}

void ConfigureNavigation::cancel()
{
    close();
}

void ConfigureNavigation::IO()
{
    emit readIOConfig();
}
