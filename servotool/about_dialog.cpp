/*
 * Fills the version dialog from its form, drops the maximize button and routes the one button to
 * close(). The form object is freed with the dialog.
 */
#include "about_dialog.h"
#include "ui_about_dialog.h"

#include "reconnect.h"

#include <QPushButton>

about_Dialog::about_Dialog(QWidget *parent)
    : QDialog(parent, Qt::WindowFlags()), ui(new Ui::about_Dialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    reconnect(ui->about_pushButton, &QPushButton::clicked, this, &about_Dialog::closeabout);
}

about_Dialog::~about_Dialog()
{
    delete ui;
}

void about_Dialog::closeabout()
{
    close();
}
