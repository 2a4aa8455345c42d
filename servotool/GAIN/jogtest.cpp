#include "GAIN/jogtest.h"
#include "ui_jogtest.h"

#include "GAIN/gainresources.h"
#include "System/holdtorun.h"
#include "System/motionsafety.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"
#include "sql/data_sql.h"
#include "reconnect.h"
#include "serial/linkcode.h"

#include <QIcon>
#include <QIntValidator>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace
{
// The run buttons' pictures are 150 x 150 and always shown at this size.
const QSize kKeySize(80, 80);
// The JOG word: 0x80 has the enable bit clear, the drive's servo off for the JOG trial.
constexpr int kJogWordRegister = 0x1202;
constexpr int kJogServoOff = 0x80;
// A servo off not echoed by then is written again: longer than a status pass at any baud rate
// the worker's waits allow, so a pass under way is not doubled needlessly.
constexpr int kServoOffRetryMs = 3000;

// The JOG speed goes to the drive as P0604 (register 0x0604).
const char kSpeedParameter[] = "P0604";

// P0604's range from the catalogue; without one, the register's 16-bit word, so a speed never
// reaches the drive as some other number.
void speedRange(qint64 *min, qint64 *max)
{
    if (!parameterRange(QLatin1String(kSpeedParameter), min, max)) {
        *min = 0;
        *max = 0xFFFF;
    }
}
}

JogTest::JogTest(serialportsetup_Dialog *serial, QWidget *parent)
    : QDialog(parent), ui(new Ui::JogTest), serial(serial)
{
    GainResources::init();
    ui->setupUi(this);

    if (serial && serial->myThread) {
        reconnect(serial->myThread, &MyThread::Wresponse, this, &JogTest::dealWresponse);
        reconnect(this, &JogTest::startmonitor, serial->myThread, &MyThread::myTimeout);
        connect(serial->myThread, &MyThread::warming, this, &JogTest::linkChanged);
    }

    qint32 speed = 0;
    if (speedEntry(&speed))
        m_parameter._Jog.Speed = speed;
    setKeyImage(true, false);
    setKeyImage(false, false);
    ui->lineEdit_JogV->setValidator(new QIntValidator(ui->lineEdit_JogV));
    ui->lineEdit_JogA->setValidator(new QIntValidator(ui->lineEdit_JogA));
    MotionSafety::noDefaultButtons(this);
    hold = new HoldToRun(this, [this](int direction) { return startRun(direction); },
                         [this](int direction) { standStill(direction); });
    hold->addButton(ui->pushButton_L, 1);
    hold->addButton(ui->pushButton_R, 2);
    connect(hold, &HoldToRun::shown, this, [this](int direction, bool held) { setKeyImage(direction == 1, held); });

    servoOffRetry = new QTimer(this);
    servoOffRetry->setInterval(kServoOffRetryMs);
    connect(servoOffRetry, &QTimer::timeout, this, &JogTest::repeatServoOff);
}

JogTest::~JogTest()
{
    // The base class still hides the window after this window's own parts are gone.
    delete hold;
    delete ui;
}

void JogTest::dealWresponse(QByteArray s, int paddress, int datalen)
{
    Q_UNUSED(s)
    if (paddress == kJogWordRegister && datalen == kJogServoOff && servoOffEchoed())
        servoOffRetry->stop();
}

// An echo of an earlier servo off (one sent before this stop was asked for) does not count.
bool JogTest::servoOffEchoed() const
{
    return qint32(m_parameter._Jog.ServoOffEchoed - servoOffNumber) >= 0;
}

bool JogTest::portOpen() const
{
    return MotionSafety::portOpen(serial);
}

// A closed port ends the trial here too: an enable left set would go to the next drive. A
// silent drive ends it as well; the worker owes it the servo off and writes it once it answers.
void JogTest::linkChanged(int code)
{
    if (!portOpen() || code == LinkCode::Lost)
        servoOff();
}

void JogTest::servoOff()
{
    ui->radioButton_EnaOff->setChecked(true);
    ui->radioButton_EnaOn->setChecked(false);

    JOG_PARA &jog = m_parameter._Jog;
    const bool wasOn = jog.ServoOn;
    // The enable goes first, so no pass writes an enable word after the servo off below.
    jog.ServoOn = false;
    hold->letGo();
    jog.ButtonChanged = 0;
    jog.ButtonReleased = 1;
    jog.Direction = 0;
    // With the port closed there is no drive to tell, and the next one must get nothing asked
    // for here, not even the word of the last showing. A silent drive gets the stop the worker
    // owes it as soon as it answers.
    if (!portOpen() || m_parameter._modbus.LinkDown) {
        jog.EnterRequest = 0;
        servoOffRetry->stop();
        return;
    }
    if (!wasOn)
        return;
    servoOffNumber = jog.ServoOffAsked.fetch_add(1) + 1;
    jog.EnterRequest = 1;
    servoOffRetry->start();
}

void JogTest::stopMotion()
{
    servoOff();
}

void JogTest::repeatServoOff()
{
    JOG_PARA &jog = m_parameter._Jog;
    if (!portOpen() || servoOffEchoed()) {
        servoOffRetry->stop();
        return;
    }
    // Still set: the worker has not come to it yet (busy with another job).
    if (!jog.EnterRequest)
        jog.EnterRequest = 1;
}

void JogTest::setKeyImage(bool left, bool held)
{
    QPushButton *button = left ? ui->pushButton_L : ui->pushButton_R;
    const QString name = QStringLiteral(":/icon/qrc/image/testrun%1%2.png")
                             .arg(left ? QLatin1Char('L') : QLatin1Char('R'))
                             .arg(held ? QStringLiteral("on") : QStringLiteral("off"));
    button->setIcon(QIcon(name));
    button->setIconSize(kKeySize);
}

void JogTest::EnaOn(bool ena)
{
    if (ena && MotionSafety::refuseMotion(this)) {
        ui->radioButton_EnaOff->setChecked(true);
        return;
    }
    // Switched on again: a servo off still being repeated must not end the new enable.
    if (ena)
        servoOffRetry->stop();
    ui->radioButton_EnaOff->setChecked(!ena);
    m_parameter._Jog.ServoOn = ena;
    m_parameter._Jog.Direction = 0;
}

// OFF switches the servo off at the drive the way closing does, not merely by ending the enable
// words: the drive would keep the last one.
void JogTest::EnaOff(bool ena)
{
    Q_UNUSED(ena)
    servoOff();
}

bool JogTest::speedEntry(qint32 *value) const
{
    const QString text = ui->lineEdit_JogV->text();
    // An emptied field, or a sign alone while typing, stands for 0.
    bool ok = true;
    const qint64 v = text.isEmpty() || text == QLatin1String("-") || text == QLatin1String("+")
                         ? 0
                         : text.toLongLong(&ok);
    qint64 low = 0;
    qint64 high = 0;
    speedRange(&low, &high);
    if (!ok || v < low || v > high)
        return false;
    *value = qint32(v);
    return true;
}

void JogTest::refuseSpeed()
{
    qint64 low = 0;
    qint64 high = 0;
    speedRange(&low, &high);
    QMessageBox::critical(this, tr("警告："),
                          tr("JOG运行速度设置超出范围（%1~%2 rpm），请重新输入！").arg(low).arg(high),
                          QMessageBox::Ok);
    ui->lineEdit_JogV->setText(QString::number(m_parameter._Jog.Speed));
}

// The radio button, not ServoOn, decides whether a run button may act: it is what the user sees.
// A run never starts with a speed other than the one the field shows.
bool JogTest::startRun(int direction)
{
    pressRefused = false;
    if (ui->radioButton_EnaOff->isChecked())
        return false;
    qint32 speed = 0;
    if (!speedEntry(&speed)) {
        pressRefused = true;
        return false;
    }
    m_parameter._Jog.Speed = speed;
    JOG_PARA &jog = m_parameter._Jog;
    jog.Direction = direction;
    jog.ButtonReleased = 0;
    jog.ButtonChanged = 1;
    return true;
}

void JogTest::release(int direction)
{
    const bool refused = pressRefused;
    pressRefused = false;
    if (hold->release(direction))
        return;
    if (ui->radioButton_EnaOff->isChecked()) {
        QMessageBox::critical(this, tr("JOG试运行"), tr("请先进行伺服使能！"), QMessageBox::Ok);
        return;
    }
    // The press started nothing; there is nothing to let go of.
    if (refused)
        refuseSpeed();
}

void JogTest::standStill(int direction)
{
    JOG_PARA &jog = m_parameter._Jog;
    jog.Direction = direction;
    jog.ButtonReleased = 1;
    jog.ButtonChanged = 1;
}

void JogTest::On_testRunL()
{
    hold->press(1);
}

void JogTest::Off_testRunL()
{
    release(1);
}

void JogTest::On_testRunR()
{
    hold->press(2);
}

void JogTest::Off_testRunR()
{
    release(2);
}

// The speed is taken from the field when the field is left and when a run button goes down, not
// per keystroke: half-typed numbers never become the speed a refusal falls back to.
void JogTest::CurrentText(QString str)
{
    Q_UNUSED(str)
}

void JogTest::VeditFinished()
{
    qint32 speed = 0;
    if (speedEntry(&speed))
        m_parameter._Jog.Speed = speed;
    else
        refuseSpeed();
}

void JogTest::AeditFinished()
{
}

void JogTest::showEvent(QShowEvent *event)
{
    Q_UNUSED(event)
    if (portOpen())
        m_parameter._Jog.EnterRequest = 1;
}

void JogTest::closeEvent(QCloseEvent *event)
{
    Q_UNUSED(event)
    servoOff();
}

// Esc and an owner's hide take the dialog away without a close event: they end the trial the
// same way.
void JogTest::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    servoOff();
}
