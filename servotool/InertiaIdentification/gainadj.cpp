/*
 * Builds the dialog from its form; the destructor frees the form object.
 */
#include "gainadj.h"
#include "ui_gainadj.h"

GainAdj::GainAdj(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::GainAdj)
{
    ui->setupUi(this);
}

GainAdj::~GainAdj()
{
    delete ui;
}
