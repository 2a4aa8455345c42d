#include "GAIN/jogandgaintips.h"
#include "reconnect.h"
#include "ui_jogandgaintips.h"

JogAndGainTips::JogAndGainTips(QWidget *parent) : QDialog(parent), ui(new Ui::JogAndGainTips)
{
    ui->setupUi(this);
    reconnect(ui->pushButton, &QPushButton::clicked, this, &JogAndGainTips::cancelAdj);
    // Cancelling goes through the button only, so the dialog always learns of it.
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
}

JogAndGainTips::~JogAndGainTips()
{
    delete ui;
}

void JogAndGainTips::reject()
{
    cancelAdj();
}

void JogAndGainTips::cancelAdj()
{
    emit cutDown();
    hide();
}
