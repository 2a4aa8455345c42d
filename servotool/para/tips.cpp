/*
 * Opens the dialog with exec(), which holds the caller until the dialog is closed.
 */
#include "tips.h"
#include "ui_tips.h"


Tips::Tips(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::Tips)
{
    ui->setupUi(this);
}

Tips::~Tips()
{
    delete ui;
}

void Tips::thisTips(bool OK)
{
    if (OK)
        exec();
    else
        close();
}
