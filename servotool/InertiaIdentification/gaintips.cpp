/*
 * Asks the worker to read the inertia ratio once the operator confirms, and lets the wizard move
 * on only when that read succeeded. nextstep() locks the button and posts the request through
 * m_parameter; the worker's signal ends in readGainRunFinish(), which resumes cyclic polling,
 * unlocks the button and either emits return2next or warns.
 */
#include "gaintips.h"
#include "ui_gaintips.h"

#include "System/drivejob.h"
#include "System/motionsafety.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"
#include "reconnect.h"

#include <QMessageBox>

GainTips::GainTips(serialportsetup_Dialog *serialDialog, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::GainTips)
    , serial(serialDialog)
{
    ui->setupUi(this);
    // The operator leaves this page only by one of its two buttons.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint
                   & ~Qt::WindowContextHelpButtonHint);
    if (serial && serial->myThread) {
        reconnect(serial->myThread, SIGNAL(readGainRunFinish(bool)), this, SLOT(readGainRunFinish(bool)));
    }
}

GainTips::~GainTips()
{
    delete ui;
}

void GainTips::nextstep()
{
    if (MotionSafety::refuseOffline(this) || DriveJob::refuseBusy(this))
        return;
    ui->pushButton_ok->setEnabled(false);
    GAIN_PARA &g = m_parameter._Gain;
    g.RatioReadPending = 1;
    g.RatioReadResult = 0;
    m_parameter._modbus.CyclicPoll = false;
    // Raised last, so that the result is already cleared and cyclic polling stopped when the
    // request becomes visible.
    g.RatioReadRequest = 1;
}

void GainTips::cancelGain()
{
    emit return2up();
}

void GainTips::readGainRunFinish(bool ok)
{
    m_parameter._modbus.CyclicPoll = true;
    if (ok)
        emit return2next();
    else
        QMessageBox::warning(this, tr("警告："), tr("参数惯量比读取失败，请重新尝试！"), QMessageBox::Ok);
    ui->pushButton_ok->setEnabled(true);
}
