#include "gainrun.h"
#include "ui_gainrun.h"

#include "InertiaIdentification/inertiaratio.h"
#include "System/drivejob.h"
#include "System/holdtorun.h"
#include "System/motionsafety.h"
#include "System/timerthread.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"
#include "reconnect.h"
#include "serial/linkcode.h"

#include <QCloseEvent>
#include <QDebug>
#include <QIcon>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

namespace
{
const QSize kIconSize(80, 80);

quint16 recordRatio()
{
    return quint16(m_parameter._Gain.paraConfigData[GAIN_PARA::RatioIndex]);
}
}

GainRun::GainRun(serialportsetup_Dialog *serialDialog, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::GainRun)
    , serial(serialDialog)
{
    ui->setupUi(this);
    // The final inertia ratio, with two decimals.
    MotionSafety::numbersOnly(ui->lineEdit_finalRatio, true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setRunIcon(true, false);
    setRunIcon(false, false);

    if (serial && serial->myThread) {
        reconnect(serial->myThread, SIGNAL(WriteGainRunFinish(bool)), this, SLOT(WriteGainRunFinish(bool)));
        connect(serial->myThread, &MyThread::warming, this, &GainRun::linkChanged);
    }

    timer = new QTimer;
    timerThread = new QThread(this);
    // The timer goes with its thread: deleteLater in a thread whose loop has ended runs when the
    // thread finishes.
    TimerThread::host(timer, timerThread, 10, true);
    connect(timer, &QTimer::timeout, this, &GainRun::DataDisplay, Qt::QueuedConnection);
    connect(this, &GainRun::monitorStart, timer, QOverload<>::of(&QTimer::start));
    connect(this, &GainRun::monitorStop, timer, &QTimer::stop);

    m_parameter._Gain.InertiaRatio = recordRatio();
    ui->label_currentRatio->setText(InertiaRatio::text(m_parameter._Gain.InertiaRatio));
    MotionSafety::noDefaultButtons(this);
    hold = new HoldToRun(this, [this](int direction) { return startRun(direction); }, [this](int) { standStill(); });
    hold->addButton(ui->pushButton_L, 1);
    hold->addButton(ui->pushButton_R, 2);
    connect(hold, &HoldToRun::shown, this, [this](int direction, bool held) { setRunIcon(direction == 1, held); });
}

GainRun::~GainRun()
{
    // The base class still hides the window after this window's own parts are gone.
    delete hold;
    if (timerThread && timerThread->isRunning())
        QMetaObject::invokeMethod(timer, &QTimer::stop, Qt::BlockingQueuedConnection);
    TimerThread::finish(timerThread);
    delete timerThread;
    delete ui;
}

void GainRun::setRunIcon(bool forward, bool held)
{
    const QString name = QStringLiteral(":/icon/qrc/image/testrun%1%2.png")
                             .arg(forward ? QLatin1Char('L') : QLatin1Char('R'))
                             .arg(held ? QStringLiteral("on") : QStringLiteral("off"));
    QPushButton *button = forward ? ui->pushButton_L : ui->pushButton_R;
    button->setIcon(QIcon(name));
    button->setIconSize(kIconSize);
}

void GainRun::showEvent(QShowEvent *event)
{
    ui->radioButton_EnaOff->setChecked(true);
    ui->lineEdit_finalRatio->setText(InertiaRatio::text(recordRatio()));
    QDialog::showEvent(event);
}

void GainRun::closeEvent(QCloseEvent *event)
{
    endTestRun();
    event->accept();
}

void GainRun::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    endTestRun();
}

// A closed port ends the test run: an enable left set would go to the next drive. So does a
// silent drive: the worker owes it the servo off and writes it once it answers.
void GainRun::linkChanged(int code)
{
    if (!MotionSafety::portOpen(serial) || code == LinkCode::Lost)
        endTestRun();
}

void GainRun::standStill()
{
    GAIN_PARA &g = m_parameter._Gain;
    // With the buttons clear the worker owes the drive the standing word and writes it until
    // it is echoed.
    g.TestRunLeft = 0;
    g.TestRunRight = 0;
}

void GainRun::endTestRun()
{
    // The enable goes first: no pass then sends a run command for a button let go below.
    m_parameter._Gain.TestRunEnable = 0;
    hold->letGo();
    ui->radioButton_EnaOff->setChecked(true);
    // Only the test run disables the final-ratio field; a ratio write under way keeps its
    // button disabled until it reports.
    if (!ui->lineEdit_finalRatio->isEnabled()) {
        ui->lineEdit_finalRatio->setEnabled(true);
        ui->pushButton_setRatio->setEnabled(true);
    }
    emit monitorStop();
}

void GainRun::stopMotion()
{
    endTestRun();
}

void GainRun::EnaOn(bool ok)
{
    Q_UNUSED(ok)
    if (MotionSafety::refuseMotion(this)) {
        ui->radioButton_EnaOff->setChecked(true);
        return;
    }
    ui->lineEdit_finalRatio->setEnabled(false);
    ui->pushButton_setRatio->setEnabled(false);
    GAIN_PARA &g = m_parameter._Gain;
    g.TestRunStart = 1;
    g.TestRunEnable = 1;
    emit monitorStart();
}

void GainRun::EnaOff(bool ok)
{
    Q_UNUSED(ok)
    endTestRun();
}

void GainRun::on_GainRunL()
{
    hold->press(1);
}

void GainRun::off_GainRunL()
{
    release(1);
}

void GainRun::on_GainRunR()
{
    hold->press(2);
}

void GainRun::off_GainRunR()
{
    release(2);
}

bool GainRun::startRun(int direction)
{
    if (ui->radioButton_EnaOff->isChecked())
        return false;
    (direction == 1 ? m_parameter._Gain.TestRunLeft : m_parameter._Gain.TestRunRight) = 1;
    return true;
}

void GainRun::release(int direction)
{
    if (!hold->release(direction) && ui->radioButton_EnaOff->isChecked())
        QMessageBox::critical(this, tr("JOG试运行"), tr("请先进行伺服使能！"), QMessageBox::Ok);
}

void GainRun::DataDisplay()
{
    const QString text = InertiaRatio::text(m_parameter._Gain.InertiaRatio);
    ui->label_currentRatio->setText(text);
    ui->lineEdit_finalRatio->setText(text);
}

void GainRun::editFinished()
{
    // Leaving the field without typing takes nothing, not even the identified ratio it shows.
    if (!ui->lineEdit_finalRatio->isModified())
        return;
    const QString text = ui->lineEdit_finalRatio->text();
    QString problem;
    qint64 value = 0;
    if (text.isEmpty()) {
        problem = tr("最终惯量比设置不能为空！");
    } else if (!InertiaRatio::scaled(text, &value)) {
        problem = tr("最终惯量比设置格式错误！");
    } else {
        if (value > 12000)
            problem = tr("最终惯量比设置超上限！");
        else if (value < 0)
            problem = tr("最终惯量比设置超下限！");
    }
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, tr("警告："), problem, QMessageBox::Ok);
        ui->lineEdit_finalRatio->setText(InertiaRatio::text(recordRatio()));
        return;
    }
    m_parameter._Gain.paraConfigData[GAIN_PARA::RatioIndex] = qint16(quint16(value));
    // A ratio typed with more decimals than the drive keeps is shown as it will be written.
    ui->lineEdit_finalRatio->setText(InertiaRatio::text(quint16(value)));
    ui->lineEdit_finalRatio->setModified(false);
}

void GainRun::setGainRatio()
{
    if (MotionSafety::refuseOffline(this) || DriveJob::refuseBusy(this))
        return;
    ui->pushButton_setRatio->setEnabled(false);
    GAIN_PARA &g = m_parameter._Gain;
    g.RatioWritePending = 1;
    g.RatioWriteResult = 0;
    m_parameter._modbus.CyclicPoll = false;
    g.RatioWriteRequest = 1;
}

void GainRun::WriteGainRunFinish(bool isfinish)
{
    m_parameter._modbus.CyclicPoll = true;
    if (isfinish)
        QMessageBox::information(this, tr("提示："), tr("参数惯量比写入成功！"), QMessageBox::Ok);
    else
        QMessageBox::warning(this, tr("警告："), tr("参数惯量比写入失败，请重新尝试！"), QMessageBox::Ok);
    ui->pushButton_setRatio->setEnabled(true);
}

void GainRun::return2Home()
{
    emit return2first();
}

void GainRun::GainFinish()
{
    close();
}
