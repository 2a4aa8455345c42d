#include "GAIN/home.h"
#include "ui_home.h"

home::home(QWidget *parent) : QDialog(parent), ui(new Ui::home)
{
    ui->setupUi(this);
}

home::~home()
{
    delete ui;
}
