/*
 * Guards and starts the burning of a motor code through fields of the shared m_parameter, without
 * talking to the drive itself. Showing the dialog resets its state and starts a one-second timer;
 * each tick checks for an encoder fault, then for an enabled servo, then for a changed access
 * word, and sets the buttons to match. write2motor() stores the code and step and locks the
 * controls, and currentMotorID() reports the model read back and unlocks them after a burn.
 */
#include "motorconfig.h"
#include "ui_motorconfig.h"

#include "FInterpreter/transferrows.h"
#include "System/drivejob.h"
#include "System/fittexts.h"
#include "serial/parameter.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace {
// Width the form gives the motor-model box.
constexpr int ModelBoxWidth = 150;

// The motor models the drive knows, by the code it stores.
const char *const kMotorModels[] = {
    "0-未配置电机",          "1-60ST-M00630 200W",   "2-60ST-M01330 400W",
    "3-80ST-M02430 750W",    "4-80ST-M03520 750W",   "5-90ST-M02430 750W",
    "6-110ST-M04030 1.2kW",  "7-110ST-M05030 1.5kW", "8-130ST-M04025 1.0kW",
    "9-130ST-M05025 1.3kW",  "10-130ST-M06025 1.5kW", "11-130ST-M10015 1.5kW",
    "12-130ST-M10025 2.6kW", "13-130ST-M15015 2.3kW", "100-40ST-M00130 50W",
    "101-40ST-M00330 100W",  "102-60ST-M00630H 200W", "103-80ST-M03530H 1.0kW"};

// Alarm numbers of the encoder faults: a motor model must not be burnt while one is active.
bool isEncoderFault(quint16 alarm)
{
    return alarm == 40 || alarm == 41 || alarm == 42 || alarm == 45 || alarm == 46
           || alarm == 47;
}

// Gives the text before the first hyphen: "10-130ST-M06025 1.5kW" becomes "10". The list entries
// must therefore keep their code in front.
QString codeOf(const QString &entry)
{
    return entry.section(QLatin1Char('-'), 0, 0);
}
} // namespace

MotorConfig::MotorConfig(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::MotorConfig)
    , timer(new QTimer(this))
{
    ui->setupUi(this);
    for (const char *model : kMotorModels)
        ui->comboBox->addItem(QString::fromUtf8(model));
    ui->comboBox->setCurrentIndex(0);
    FitTexts::keepWhole(ui->comboBox, ModelBoxWidth);
    // The validator matches the whole input, so only digits can be typed.
    ui->lineEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]+$")), this));
    // A password typed at a service laptop is not left on the screen for onlookers.
    ui->lineEdit->setEchoMode(QLineEdit::Password);

    timer->setInterval(1000);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, SIGNAL(timeout()), this, SLOT(on_ServoStatus()), Qt::QueuedConnection);
    connect(this, SIGNAL(AlarmMonitorStart()), timer, SLOT(start()));
    connect(this, SIGNAL(AlarmMonitorStop()), timer, SLOT(stop()));
    connect(ui->pushButton, &QPushButton::clicked, this, &MotorConfig::passWord);
    connect(ui->pushButton_2, &QPushButton::clicked, this, &MotorConfig::write2motor);
}

MotorConfig::~MotorConfig()
{
    delete ui;
}

void MotorConfig::log(const QString &text, const QColor &colour)
{
    ui->textBrowser->append(Transfer::colouredLine(text, colour));
}

void MotorConfig::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    ui->textBrowser->clear();
    // Zero stands for no word seen yet: the first nonzero access word is reported on every
    // showing, while a word still at 0 logs nothing.
    lastAccessWord = 0;
    m_parameter._Access.MotorWriteDone = false;
    ui->pushButton_2->setEnabled(false);
    ui->comboBox->setEnabled(true);
    // Each gate closes after its refusal has been logged, so the message does not repeat every
    // second. Only a new showing opens them again, even if the fault or the enabled state has
    // passed meanwhile.
    alarmGate = true;
    enableGate = true;
    emit AlarmMonitorStart();
}

void MotorConfig::closeEvent(QCloseEvent *event)
{
    emit AlarmMonitorStop();
    event->accept();
}

void MotorConfig::on_ServoStatus()
{
    // Checked first, so a fault present together with an enabled servo is logged on this tick and
    // the enabled state on the next.
    if (alarmGate && isEncoderFault(m_parameter._Alarm.CurAlarm)) {
        showBurnState(tr("检测到伺服编码器故障，禁止烧录！！！"), false);
        alarmGate = false;
        return;
    }
    if (!enableGate)
        return;
    if (m_parameter._ServoState.ServoStatus == 2) {
        showBurnState(tr("检测到伺服使能状态中，禁止烧录！！！"), false);
        enableGate = false;
        return;
    }
    // After an encoder fault the access level is no longer looked at, so it cannot enable the burn
    // button again.
    if (!alarmGate)
        return;

    const quint16 word = m_parameter._Access.PassWordState;
    if (word == lastAccessWord)
        return;
    // Remembered before the cases below, so each change is reported once: 2, 2, 4 gives one
    // refusal and one permission.
    lastAccessWord = word;
    // Bit 0 is the developer level, bit 2 the manufacturer level and bit 1 the ordinary user. A
    // word of 5 is reported as developer, 4 as manufacturer, and 6 still permits the burn because
    // this test comes before the user bit.
    if (word & 0x5) {
        showBurnState((word & 0x1) ? tr("检测到当前伺服模式为开发者模式，满足烧录权限。")
                                   : tr("检测到当前伺服模式为厂家模式，满足烧录权限。"),
                      true);
        m_parameter._Access.MotorIDRequest = true;
    } else if (word & 0x2) {
        showBurnState(
            tr("检测到当前伺服模式为普通用户模式，无权限烧录电机型号，请先输入正确密码修改用户权限..."),
            false);
    } else {
        // None of the three known bits is set, for example when the word falls back to 0. The
        // password button is disabled too, until another word arrives.
        showBurnState(tr("未能检测到用户模式类型，请查看通讯是否正常！！！"), false, false);
    }
}

void MotorConfig::showBurnState(const QString &text, bool mayBurn, bool mayEnterPassword)
{
    log(text, mayBurn ? Qt::blue : Qt::red);
    ui->pushButton_2->setEnabled(mayBurn);
    ui->pushButton->setEnabled(mayEnterPassword);
}

void MotorConfig::passWord()
{
    const QString digits = ui->lineEdit->text();
    if (digits.isEmpty()) {
        QMessageBox::information(this, tr("提示："), tr("密码不能为空！"), QMessageBox::Yes);
        return;
    }
    // More than the drive's 16 bits gives 0, which no level accepts.
    m_parameter._Access.PassWord = digits.toUShort(nullptr, 10);
    m_parameter._Access.PassWordRequest = true;
}

void MotorConfig::write2motor()
{
    if (DriveJob::refuseBusy(this))
        return;
    // The code is stored before the step is set, so the step never stands with the previous
    // selection's code. "100-40ST-M00130 50W" gives 100.
    m_parameter._Access.MotorCode = codeOf(ui->comboBox->currentText()).toUShort(nullptr, 10);
    m_parameter._Access.MotorWriteStep = 2;
    m_parameter._modbus.CyclicPoll = false;
    // Stops a second burn or another choice until currentMotorID() finds MotorWriteDone set.
    ui->comboBox->setEnabled(false);
    ui->pushButton_2->setEnabled(false);
    log(tr("等待读取烧录后伺服电机型号....."), Qt::blue);
}

void MotorConfig::currentMotorID(ushort ID)
{
    QString model;
    for (int i = 0; i < ui->comboBox->count(); ++i) {
        // Whole codes are compared, so 1 does not match "10-...". An ID not in the list leaves the
        // name empty and the line is logged without one.
        if (codeOf(ui->comboBox->itemText(i)) == QString::number(ID)) {
            model = ui->comboBox->itemText(i);
            break;
        }
    }
    if (m_parameter._Access.MotorWriteDone) {
        log(tr("读取伺服电机型为：") + model, QColor(85, 170, 0));
        ui->comboBox->setEnabled(true);
        ui->pushButton_2->setEnabled(true);
    } else {
        log(tr("当前伺服电机型号：") + model, Qt::blue);
    }
}
