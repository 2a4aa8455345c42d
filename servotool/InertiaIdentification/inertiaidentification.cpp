/*
 * Runs the parameter page of the wizard and moves the operator between the three pages. A read or
 * write is posted as flags in m_parameter._Gain with cyclic polling paused and configJob noting
 * which job is out; the worker's finish signal, or a lost link, ends it and gives the buttons
 * back. Edits go into the same record once their range check passes, and a write request leaves
 * the values to be sent there. The two other pages are separate windows that report back by
 * signals.
 */
#include "inertiaidentification.h"
#include "ui_inertiaidentification.h"

#include "InertiaIdentification/gainrun.h"
#include "InertiaIdentification/gaintips.h"
#include "InertiaIdentification/inertiaratio.h"
#include "System/fittexts.h"
#include "System/drivejob.h"
#include "System/motionsafety.h"
#include "serial/linkstate.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"
#include "reconnect.h"

#include <QDebug>
#include <QIntValidator>
#include <QMessageBox>

namespace
{
// Names of the nine parameters in the order of _Gain.ConfigRegister, as the failure lists show them.
const char *const kParaNames[GAIN_PARA::ConfigCount] = {"P0900", "P0901", "P0800", "P0801", "P0815",
                                                         "P0905", "P0906", "P0907", "P0908"};

// These values index paraConfigData, and the failure flags and kParaNames follow the same order.
// Moving one entry without the others would store or report a value under the wrong parameter.
enum { P0900, P0901, P0800, P0801, P0815, P0905, P0906, P0907, P0908 };

// The record holds 16-bit words; the drive's values are unsigned.
quint16 record(int i)
{
    // Without the cast a word above 32767 would come out negative: 40000 is held as -25536 and
    // reads back here as 40000.
    return quint16(m_parameter._Gain.paraConfigData[i]);
}
}

InertiaIdentification::InertiaIdentification(serialportsetup_Dialog *serialDialog, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::InertiaIdentification)
    , serial(serialDialog)
{
    ui->setupUi(this);
    FitTexts::growWindow(this);
    gainTips = new GainTips(serial, nullptr);
    gainRun = new GainRun(serial, nullptr);
    // While either page is shown, the application's other windows take no input, so the parameters
    // cannot be edited behind a test run.
    gainTips->setWindowModality(Qt::ApplicationModal);
    gainRun->setWindowModality(Qt::ApplicationModal);

    reconnect(gainTips, &GainTips::return2up, this, &InertiaIdentification::return2up);
    reconnect(gainTips, &GainTips::return2next, this, &InertiaIdentification::return2next);
    reconnect(gainRun, &GainRun::return2first, this, &InertiaIdentification::return2first);
    reconnect(gainRun, &GainRun::GainOver, this, &InertiaIdentification::GainOver);
    reconnect(gainRun, &GainRun::GainClose, this, &InertiaIdentification::GainClose);

    if (serial && serial->myThread) {
        reconnect(serial->myThread, SIGNAL(readGainConfigParaFinish(bool)), this,
                  SLOT(readGainConfigParaFinish(bool)));
        reconnect(serial->myThread, SIGNAL(writeGainConfigParaFinish(bool)), this,
                  SLOT(writeGainConfigParaFinish(bool)));
        connect(serial->myThread, &MyThread::warming, this, &InertiaIdentification::GetWarming,
                Qt::UniqueConnection);
    }

    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // Ranges are checked when a field is left, so the validators only keep out non-digits.
    for (QLineEdit *edit : {ui->lineEdit_P0901, ui->lineEdit_P0800, ui->lineEdit_P0801, ui->lineEdit_P0906,
                            ui->lineEdit_P0907, ui->lineEdit_P0908})
        edit->setValidator(new QIntValidator(edit));
    // The initial inertia ratio is typed with two decimals.
    MotionSafety::numbersOnly(ui->lineEdit_P0815, true);
}

InertiaIdentification::~InertiaIdentification()
{
    // The pages have no parent; they go with the wizard, so page 3's timer thread is ended and
    // joined before the program exits.
    delete gainRun;
    delete gainTips;
    delete ui;
}

// Common start of both reads. The counters and failure flags are cleared first, or failedList()
// would name parameters that failed in an earlier read. configJob is set before the request goes
// up, because jobEnds() drops a finish report that matches no job.
void InertiaIdentification::postRead()
{
    GAIN_PARA &g = m_parameter._Gain;
    g.ReadSent = 0;
    g.ReadDone = 0;
    for (quint8 &f : g.ReadFail)
        f = 0;
    m_parameter._modbus.CyclicPoll = false;
    configJob = ConfigJob::Read;
    g.ReadConfigRequest = 1;
}

// Opens the page by way of a read: with ok true the window appears only when
// readGainConfigParaFinish() has filled the fields, even if some parameters failed. With ok false
// the record is refreshed but the window is not brought up.
void InertiaIdentification::readGain(bool ok)
{
    if (DriveJob::refuseBusy(this))
        return;
    if (ok)
        showAfterRead = true;
    postRead();
}

void InertiaIdentification::readpara()
{
    if (MotionSafety::refuseOffline(this) || DriveJob::refuseBusy(this))
        return;
    // Stays off until the finish report or endOnLostLink() turns the buttons on again, so each
    // path that ends a job has to do so.
    setButtonsEnabled(false);
    postRead();
}

void InertiaIdentification::writepara()
{
    if (MotionSafety::refuseOffline(this) || DriveJob::refuseBusy(this))
        return;
    setButtonsEnabled(false);
    GAIN_PARA &g = m_parameter._Gain;
    g.WriteSent = 0;
    g.WriteDone = 0;
    for (quint8 &f : g.WriteFail)
        f = 0;
    m_parameter._modbus.CyclicPoll = false;
    configJob = ConfigJob::Write;
    // Last step, after the old flags are gone and configJob names the write; the values sent are
    // those in the record, not the text in the fields.
    g.WriteConfigRequest = 1;
}

void InertiaIdentification::setButtonsEnabled(bool enabled)
{
    ui->pushButton_read->setEnabled(enabled);
    ui->pushButton_write->setEnabled(enabled);
}

// Flags 0 and 4 set give "【P0900】【P0815】". An empty result means that no parameter failed, and
// both finish handlers rely on that.
QString InertiaIdentification::failedList(const quint8 *flags) const
{
    QString list;
    for (int i = 0; i < GAIN_PARA::ConfigCount; ++i)
        if (flags[i])
            list += QStringLiteral("【%1】").arg(QLatin1String(kParaNames[i]));
    return list;
}

void InertiaIdentification::GetWarming(int index)
{
    if (LinkState::isDown(index))
        endOnLostLink();
}

void InertiaIdentification::endOnLostLink()
{
    // The link code can also arrive while nothing is running, or after a failed finish report has
    // already ended the job through jobEnds(); the operator is then not warned again.
    if (configJob == ConfigJob::None)
        return;
    // The parameters not yet served could only time out, and must not go out on a later link.
    GAIN_PARA &g = m_parameter._Gain;
    const bool writing = configJob == ConfigJob::Write;
    // All state is reset before the message box opens. The box runs its own event loop, in which a
    // late finish report may arrive; it then finds no job and is dropped.
    configJob = ConfigJob::None;
    g.ReadConfigRequest = 0;
    g.WriteConfigRequest = 0;
    m_parameter._modbus.CyclicPoll = true;
    showAfterRead = false;
    setButtonsEnabled(true);
    QMessageBox::warning(this, tr("警告："),
                         LinkState::lostText() + (writing ? tr("参数写入未完成！") : tr("参数读取未完成！")),
                         QMessageBox::Ok);
}

bool InertiaIdentification::jobEnds(ConfigJob job, bool ok)
{
    // A job ended by a lost link has been reported already.
    if (configJob != job)
        return false;
    // The worker's failure report may come before the link code. The job is then ended here as a
    // lost link, so the operator gets one message about the link and not a list of failed
    // parameters.
    if (!ok && LinkState::isDown()) {
        endOnLostLink();
        return false;
    }
    configJob = ConfigJob::None;
    return true;
}

void InertiaIdentification::readGainConfigParaFinish(bool ok)
{
    if (!jobEnds(ConfigJob::Read, ok))
        return;
    m_parameter._modbus.CyclicPoll = true;
    const QString failed = failedList(m_parameter._Gain.ReadFail);
    if (!failed.isEmpty())
        QMessageBox::warning(this, tr("警告："), tr("参数") + failed + tr("读取失败！"), QMessageBox::Ok);
    // Runs after a partial failure too, so the fields show whatever the record now holds.
    showRecord();
    setButtonsEnabled(true);
    if (showAfterRead) {
        // Cleared here so that a later read from the button does not call show() again.
        showAfterRead = false;
        show();
    }
}

void InertiaIdentification::writeGainConfigParaFinish(bool ok)
{
    if (!jobEnds(ConfigJob::Write, ok))
        return;
    const QString failed = failedList(m_parameter._Gain.WriteFail);
    if (!failed.isEmpty() || !ok)
        QMessageBox::warning(this, tr("警告："), tr("参数") + failed + tr("写入失败！"), QMessageBox::Ok);
    else
        QMessageBox::information(this, tr("提示："), tr("参数写入伺服驱动器成功！"), QMessageBox::Ok);
    // A write cut short by a lost link is reported with false; the buttons must come back then
    // too, or the page could never write again.
    if (ok)
        m_parameter._modbus.CyclicPoll = true;
    setButtonsEnabled(true);
}

void InertiaIdentification::showRecord()
{
    const int tune = record(P0900);
    const int mode = record(P0905);
    // A word beyond the box's entries leaves the present selection standing, since no entry
    // matches it.
    if (tune < ui->comboBox_P0900->count())
        ui->comboBox_P0900->setCurrentIndex(tune);
    if (mode < ui->comboBox_P0905->count())
        ui->comboBox_P0905->setCurrentIndex(mode);
    ui->lineEdit_P0901->setText(QString::number(record(P0901)));
    ui->lineEdit_P0800->setText(QString::number(record(P0800)));
    ui->lineEdit_P0801->setText(QString::number(record(P0801)));
    ui->lineEdit_P0815->setText(InertiaRatio::text(record(P0815)));
    ui->lineEdit_P0906->setText(QString::number(record(P0906)));
    ui->lineEdit_P0907->setText(QString::number(record(P0907)));
    ui->lineEdit_P0908->setText(QString::number(record(P0908)));
    ui->label_maxSpeed->setText(QString::number(record(P0906)));
    showFigures();
}

// A run accelerates to P0906 rpm in P0907 ms and brakes in the same time: it lasts 2 x P0907 ms
// and covers P0906 x P0907 / 60000 revolutions.
void InertiaIdentification::showFigures()
{
    ui->label_runTime->setText(QString::number(2 * record(P0907)));
    // For 500 rpm and 200 ms this is 500 x 200 / 60000 = 1.67 revolutions, with a run time of 400
    // ms. The cast makes the product a double, as two large 16-bit words would overflow an int.
    ui->label_displacement->setText(QString::number(record(P0906) * double(record(P0907)) / 60000.0, 'f', 2));
}

void InertiaIdentification::oncurrentindexChanged(int num)
{
    // A combo box reports -1 when it has no selection; the record then keeps its last value.
    if (num >= 0)
        m_parameter._Gain.paraConfigData[P0900] = qint16(num);
}

void InertiaIdentification::oncurrentindexChanged1(int num)
{
    if (num >= 0)
        m_parameter._Gain.paraConfigData[P0905] = qint16(num);
}

bool InertiaIdentification::checkField(int index, const QString &name, int low, int high)
{
    QLineEdit *edit = nullptr;
    switch (index) {
    case P0901: edit = ui->lineEdit_P0901; break;
    case P0815: edit = ui->lineEdit_P0815; break;
    case P0906: edit = ui->lineEdit_P0906; break;
    case P0907: edit = ui->lineEdit_P0907; break;
    case P0908: edit = ui->lineEdit_P0908; break;
    default: return false;
    }
    // Leaving the field without typing keeps the record as it is.
    if (index == P0815 && !edit->isModified())
        return false;
    const QString text = edit->text();
    QString problem;
    qint64 value = 0;
    if (text.isEmpty()) {
        problem = tr("参数%1设置不能为空！").arg(name);
    } else if (index == P0815 && !InertiaRatio::scaled(text, &value)) {
        // scaled() fills in value as part of this test, so "1.05" arrives at the range check as
        // 105, in the same unit as the limits.
        problem = tr("参数%1设置格式错误！").arg(name);
    } else {
        if (index != P0815)
            value = text.toLongLong();
        if (value > high)
            problem = tr("参数%1设置超上限！").arg(name);
        else if (value < low)
            problem = tr("参数%1设置超下限！").arg(name);
    }
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, tr("警告："), problem, QMessageBox::Ok);
        // An entry of 2500 for P0906 (100 to 2000) is refused and the stored value comes back.
        // setText() also clears the modified mark, so leaving P0815 again without typing raises no
        // second warning.
        edit->setText(index == P0815 ? InertiaRatio::text(record(index)) : QString::number(record(index)));
        return false;
    }
    m_parameter._Gain.paraConfigData[index] = qint16(quint16(value));
    // A ratio typed with more decimals than the drive keeps is shown as it will be written.
    if (index == P0815)
        edit->setText(InertiaRatio::text(quint16(value)));
    edit->setModified(false);
    return true;
}

void InertiaIdentification::textChanged()
{
    checkField(P0901, QStringLiteral("P0901"), 0, 31);
}

void InertiaIdentification::textChanged1()
{
}

void InertiaIdentification::textChanged2()
{
}

void InertiaIdentification::textChanged3()
{
    // The limits are in hundredths: 12000 stands for a ratio of 120.00.
    checkField(P0815, QStringLiteral("P0815"), 0, 12000);
}

void InertiaIdentification::textChanged4()
{
    // The speed label and the figures change only with an accepted value, so they keep matching
    // the record.
    if (checkField(P0906, QStringLiteral("P0906"), 100, 2000)) {
        ui->label_maxSpeed->setText(ui->lineEdit_P0906->text());
        showFigures();
    }
}

void InertiaIdentification::textChanged5()
{
    if (checkField(P0907, QStringLiteral("P0907"), 20, 800))
        showFigures();
}

void InertiaIdentification::textChanged6()
{
    checkField(P0908, QStringLiteral("P0908"), 50, 10000);
}

void InertiaIdentification::nextstep()
{
    hide();
    gainTips->show();
}

void InertiaIdentification::cancelGain()
{
    close();
}

void InertiaIdentification::return2up()
{
    show();
    gainTips->hide();
}

// Reached only after page 2 has read the ratio successfully, since GainTips emits its signal
// nowhere else.
void InertiaIdentification::return2next()
{
    gainTips->hide();
    gainRun->show();
}

// Goes from the test run straight to page 1. The way forward is nextstep() again, so the safety
// conditions are confirmed and the ratio read anew before another run.
void InertiaIdentification::return2first()
{
    show();
    gainRun->hide();
}

void InertiaIdentification::GainOver()
{
}

void InertiaIdentification::GainClose()
{
}
