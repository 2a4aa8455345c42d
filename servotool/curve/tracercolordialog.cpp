/*
 * Lets the user edit the tracer's line, background and selection colours and its line width, which
 * live in the shared m_parameter._Cursor. The widgets are filled again from that record on each
 * show, so they follow changes made elsewhere.
 */
#include "curve/tracercolordialog.h"
#include "ui_tracercolordialog.h"

#include <QColorDialog>

#include "curve/swatch.h"
#include "serial/parameter.h"

tracerColorDialog::tracerColorDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui_tracerColorDialog)
{
    ui->setupUi(this);
}

tracerColorDialog::~tracerColorDialog()
{
    delete ui;
}

void tracerColorDialog::showEvent(QShowEvent *event)
{
    Q_UNUSED(event)
    const CURSOR_PARA &c = m_parameter._Cursor;
    Swatch::paint(ui->pushButton, c.TracerLineColor);
    Swatch::paint(ui->pushButton_2, c.TracerBackColor);
    Swatch::paint(ui->pushButton_3, c.TracerSelectColor);
    ui->horizontalSlider->setValue(c.TracerLineWidth);
}

void tracerColorDialog::lineColor()
{
    Swatch::choose(this, ui->pushButton, &m_parameter._Cursor.TracerLineColor);
}

void tracerColorDialog::selectColor()
{
    Swatch::choose(this, ui->pushButton_3, &m_parameter._Cursor.TracerSelectColor);
}

void tracerColorDialog::backgroundColor()
{
    Swatch::choose(this, ui->pushButton_2, &m_parameter._Cursor.TracerBackColor);
}

void tracerColorDialog::lineWidth(int w)
{
    m_parameter._Cursor.TracerLineWidth = w;
}

// Only closes; choices already made stay stored.
void tracerColorDialog::_Cancel()
{
    close();
}

void tracerColorDialog::_OK()
{
    // The dialog is closed first, so receivers of _finished run after that.
    close();
    emit _finished();
}
