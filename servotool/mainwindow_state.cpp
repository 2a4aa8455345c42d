// The drive-state display of the main window: the status-bar widgets, the link-state and
// drive-state buttons on the tool bar, the link codes of the worker, the once-a-second refresh
// from the status words, and the two enabling switches (live drive, running capture).
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "System/apppath.h"
#include "reconnect.h"
#include "serial/linkcode.h"
#include "serial/parameter.h"

#include <QDebug>
#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSizePolicy>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <cstring>

namespace {

const char kRedLink[] = "QToolButton#a {color: rgb(255, 0, 0);}QToolButton#a {font: 75 16pt;}";
const char kGreenLink[] = "QToolButton#a {color: rgb(30, 200, 0);}QToolButton#a {font: 75 16pt;}";

QString runModeText(quint16 mode)
{
    switch (mode) {
    case 1: return MainWindow::tr("速度模式");
    case 2: return MainWindow::tr("转矩模式");
    case 3: return MainWindow::tr("位置<->速度");
    case 4: return MainWindow::tr("位置<->转矩");
    case 5: return MainWindow::tr("速度<->转矩");
    case 6: return MainWindow::tr("位置<->速度<->转矩");
    case 7: return MainWindow::tr("Can总线模式");
    case 8: return MainWindow::tr("EtherCat总线模式");
    default: return MainWindow::tr("位置模式");
    }
}

// The drive-state dot while nothing is known about the drive: the normal dot in grey.
QIcon unknownStateIcon()
{
    QImage image(QStringLiteral(":/icon/qrc/image/ENA.png"));
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(line[x]);
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

void MainWindow::initToolAndStatusBar()
{
    connectActions();

    servoStateButton = new QPushButton(tr("伺服未就绪"));
    servoStateButton->setObjectName(QStringLiteral("servoStateButton"));
    servoStateButton->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    // Permanent items: a status tip (the window's own, whenever the pointer is over it) hides
    // the normal ones, and an alarm must never go out of view.
    ui->statusBar->addPermanentWidget(servoStateButton, 0);
    servoStateButton->setFlat(true);
    reconnect(servoStateButton, &QPushButton::clicked, this, &MainWindow::ServoEna);

    alarmLabel = new QLabel(tr("警报故障号：0"));
    alarmLabel->setObjectName(QStringLiteral("alarmLabel"));
    alarmLabel->setToolTip(tr("0:无警报"));
    ui->statusBar->addPermanentWidget(alarmLabel);
    alarmLabel->setFrameShadow(QFrame::Sunken);
    alarmLabel->setFrameShape(QFrame::Box);

    runModeLabel = new QLabel(tr("伺服当前运行模式：0"));
    runModeLabel->setObjectName(QStringLiteral("runModeLabel"));
    runModeLabel->setToolTip(tr("0:位置模式"));
    ui->statusBar->addPermanentWidget(runModeLabel);
    runModeLabel->setFrameShadow(QFrame::Sunken);
    runModeLabel->setFrameShape(QFrame::Box);

    driveModelLabel = new QLabel(tr("驱动器型号：————"));
    driveModelLabel->setObjectName(QStringLiteral("driveModelLabel"));
    ui->statusBar->addPermanentWidget(driveModelLabel);
    driveModelLabel->setFrameShadow(QFrame::Sunken);
    driveModelLabel->setFrameShape(QFrame::Box);

    versionLabel = new QLabel(tr("上位软件版本：V1.4.14 日期：20220911"));
    versionLabel->setObjectName(QStringLiteral("versionLabel"));
    ui->statusBar->addPermanentWidget(versionLabel);
    versionLabel->setFrameShadow(QFrame::Sunken);
    versionLabel->setFrameShape(QFrame::Box);

    // A restart or restore waits for the drive's answer: while it does, the window says so.
    driveCommandLabel = new QLabel;
    driveCommandLabel->setObjectName(QStringLiteral("driveCommandLabel"));
    driveCommandLabel->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    ui->statusBar->insertPermanentWidget(0, driveCommandLabel);
    driveCommandLabel->hide();

    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->mainToolBar->addWidget(spacer);
    ui->mainToolBar->addAction(m_linkStateAction);
    if (QWidget *button = ui->mainToolBar->widgetForAction(m_linkStateAction))
        button->setObjectName(m_linkStateAction->objectName());
    ui->mainToolBar->addSeparator();
    ui->mainToolBar->addAction(m_driveStateAction);
    if (QWidget *button = ui->mainToolBar->widgetForAction(m_driveStateAction))
        button->setObjectName(m_driveStateAction->objectName());
    ui->mainToolBar->setStyleSheet(QStringLiteral(
        "QToolButton#a {color: rgb(255, 0, 0);}QToolButton#a {font: 75 16pt;}"
        "QToolButton#b {color: rgb(255, 0, 0);}QToolButton#b {font: 75 10pt;}"));

    m_linkStateAction->setText(tr("驱动器当前连接状态：离线"));
    m_linkStateAction->setEnabled(false);
    m_driveStateAction->setIcon(QIcon(QStringLiteral(":/icon/qrc/image/ENA.png")));
    m_driveStateAction->setToolTip(tr("驱动器正常"));
    m_driveStateAction->setEnabled(false);

    // The drive's temperature is only known once something asks the status cycle for register
    // 0x26; until then the label is kept out of the status bar.
    temperatureLabel = new QLabel(tr("驱动器温度：") + QStringLiteral("0.00") + tr("℃"), this);
    temperatureLabel->setObjectName(QStringLiteral("temperatureLabel"));
    temperatureLabel->hide();

    setDriveActionsEnabled(false);

    PARATABLE_PARA &table = m_parameter._ParaTable;
    table.ComParaMap.clear();
    table.DefaultValue.clear();
    table.CurValue.clear();
    table.DefaultValueU.clear();
    table.ChangedMark.clear();
}

void MainWindow::setDriveActionsEnabled(bool on)
{
    ui->actionJOG->setEnabled(on);
    ui->alarm->setEnabled(on);
    ui->actionDIDO->setEnabled(on);
    ui->action_InertiaIdentification->setEnabled(on);
    ui->E_STOP->setEnabled(on);
    ui->R_E_STOP->setEnabled(on);
    ui->ConfigureNavigation->setEnabled(on);
    ui->actionMC->setEnabled(on);
    alarmLabel->setEnabled(on);
    servoStateButton->setEnabled(on);
    driveModelLabel->setEnabled(on);
    runModeLabel->setEnabled(on);
    ui->reset->setEnabled(on);
    ui->restore->setEnabled(on);
    ui->HomeAction->setEnabled(on);
    ui->MotorConfig_action->setEnabled(on);
}

void MainWindow::setOnline(bool online, const QString &text)
{
    m_linkStateAction->setText(text);
    driveStateKnown = online;
    if (online) {
        m_driveStateAction->setEnabled(true);
        ui->mainToolBar->setStyleSheet(QString::fromLatin1(kGreenLink));
    } else {
        m_driveStateAction->setToolTip(tr("驱动器未连接"));
        m_driveStateAction->setEnabled(false);
        ui->mainToolBar->setStyleSheet(QString::fromLatin1(kRedLink));
        // Without the link the last state read is no longer the drive's: "ready" and a green dot
        // next to "offline" would mislead. The next refresh after the link is back repaints both.
        m_driveStateAction->setIcon(unknownStateIcon());
        servoStateButton->setText(tr("伺服状态未知"));
        servoStateButton->setStyleSheet(QStringLiteral("color: rgb(128, 128, 128);"));
    }
}

void MainWindow::GetWarming(int index)
{
    auto stopRefresh = [this] {
        if (statusTimerOn) {
            statusTimerOn = false;
            emit AlarmMonitorStop();
        }
    };
    auto offlineTail = [&] {
        ActionShow(true);
        setDriveActionsEnabled(false);
        stopRefresh();
    };
    auto onlineTail = [this] {
        setDriveActionsEnabled(true);
        if (!statusTimerOn) {
            statusTimerOn = true;
            emit AlarmMonitorStart();
        }
    };
    auto closeJogAndGain = [this] {
        QDialog *dialog = jogAndGainDialog();
        if (dialog && dialog->isVisible())
            dialog->close();
    };

    switch (index) {
    case LinkCode::PortError:
    case LinkCode::Closed:
    case LinkCode::OpenFailed: // the open failed: the "opening" before it went online too early
        setOnline(false, QStringLiteral("驱动器当前连接状态：离线"));
        offlineTail();
        break;
    case LinkCode::NoPort:
        setOnline(false, QStringLiteral("驱动器当前连接状态：离线"));
        offlineTail();
        break;
    case LinkCode::Lost:
        setOnline(false, QStringLiteral("驱动器当前连接状态：通讯中断"));
        offlineTail();
        // The port stays open and the drive may still be listening: the stop must stay in reach.
        ui->E_STOP->setEnabled(portIsOpen());
        break;
    case LinkCode::Opening:
        setOnline(true, QStringLiteral("驱动器当前连接状态：在线"));
        onlineTail();
        break;
    case LinkCode::Restored:
        setOnline(true, QStringLiteral("驱动器当前连接状态：通讯正常"));
        onlineTail();
        break;
    case LinkCode::ReadTimeout:
        closeJogAndGain();
        break;
    case LinkCode::DeviceGone:
        setOnline(false, QStringLiteral("驱动器当前连接状态：离线"));
        ActionShow(true);
        setDriveActionsEnabled(false);
        closeJogAndGain();
        stopRefresh();
        break;
    default:
        break;
    }
}

void MainWindow::ActionShow(bool isEnable)
{
    ui->file->setEnabled(isEnable);
    ui->comconfig->setEnabled(isEnable);
    ui->ConfigureNavigation->setEnabled(isEnable);
    ui->paraconfig->setEnabled(isEnable);
    ui->actionJOG->setEnabled(isEnable);
    ui->monitor->setEnabled(isEnable);
    ui->alarm->setEnabled(isEnable);
    ui->actionGAIN->setEnabled(isEnable);
    ui->actionDIDO->setEnabled(isEnable);
    ui->action_InertiaIdentification->setEnabled(isEnable);
    ui->curve->setEnabled(isEnable);
    ui->actionMC->setEnabled(isEnable);
    ui->actionJogAndGain->setEnabled(isEnable);
    ui->reset->setEnabled(isEnable);
    ui->restore->setEnabled(isEnable);
    ui->HomeAction->setEnabled(isEnable);
    ui->MotorConfig_action->setEnabled(isEnable);
    tabWidget->setTabsClosable(isEnable);
    // The oscilloscope's own tab stays reachable, so a running capture can be stopped.
    for (int i = 0; i < 2; ++i)
        if (tabWidget->tabText(i) == tr("参数"))
            tabWidget->setTabEnabled(i, isEnable);
}

void MainWindow::on_ServoStatus()
{
    // The worker asks for a restart itself at the end of a motor model write.
    showDriveCommand(m_parameter._Access.RestartCmd.load());
    // A tick queued before the refresh was stopped would show stale values as the drive's.
    if (!driveStateKnown)
        return;
    // Until the drive on this port has answered a value, the last link's value is not shown as its.
    const quint8 known = m_parameter._ServoState.Known.load();
    const QString unknown = QStringLiteral("——");
    const quint16 mode = m_parameter._ServoState.RunMode.load();
    if (known & SERVOSTATE_PARA::KnownRunMode) {
        runModeLabel->setText(tr("伺服当前运行模式：") + QString::number(mode));
        runModeLabel->setToolTip(QString::number(mode) + QStringLiteral(":") + runModeText(mode));
    } else {
        runModeLabel->setText(tr("伺服当前运行模式：") + unknown);
        runModeLabel->setToolTip(QString());
    }
    driveModelLabel->setText(tr("驱动器型号：")
                             + (known & SERVOSTATE_PARA::KnownDriveModel
                                    ? QString::number(m_parameter._ServoState.DriveModel.load())
                                    : unknown));
    if (!(known & SERVOSTATE_PARA::KnownServoStatus)) {
        servoStateButton->setText(tr("伺服状态未知"));
        servoStateButton->setStyleSheet(QStringLiteral("color: rgb(128, 128, 128);"));
    }
    if (!(known & SERVOSTATE_PARA::KnownAlarm)) {
        alarmLabel->setText(tr("警报故障号：") + unknown);
        alarmLabel->setToolTip(QString());
        m_driveStateAction->setIcon(unknownStateIcon());
    }
    updateAccessLevel();
    if (!(known & SERVOSTATE_PARA::KnownAlarm))
        return;
    const QString code = QString::number(m_parameter._Alarm.CurAlarm.load());
    // The texts of the number the drive reports first are loaded at once as well, so a drive
    // that starts without an alarm shows as normal rather than as a missing file.
    if (code != m_parameter._Alarm.CurAlarmText || alarmInfo.isEmpty()) {
        m_parameter._Alarm.CurAlarmText = code;
        alarmInfo = readAlarmInfo(code);
    }

    alarmLabel->setText(tr("警报故障号：") + code);
    const QString alarmTip = alarmInfo.size() > 5
                                 ? code + QStringLiteral(":") + alarmInfo.at(5)
                                 : code + QStringLiteral(":") + tr("警报文件缺失或损坏");
    alarmLabel->setToolTip(alarmTip);

    auto showState = [](const QString &icon, const QString &tip) {
        if (m_driveStateAction->toolTip() != tip) {
            m_driveStateAction->setIcon(QIcon(icon));
            m_driveStateAction->setToolTip(tip);
        }
    };
    if (alarmInfo.size() <= 4) {
        m_driveStateAction->setEnabled(false);
        alarmLabel->setToolTip(alarmTip);
    } else if (alarmInfo.at(4) == QLatin1String("None")) {
        if (!m_driveStateAction->isEnabled())
            m_driveStateAction->setEnabled(true);
        showState(QStringLiteral(":/icon/qrc/image/ENA.png"), tr("驱动器正常"));
    } else if (alarmInfo.at(4) == QLatin1String("Warning")) {
        showState(QStringLiteral(":/icon/qrc/image/DisENA.png"), tr("驱动器警报"));
        // One second on, one second off, for as long as the warning lasts.
        m_driveStateAction->setEnabled(warnBlink % 2 == 0);
        ++warnBlink;
    } else {
        if (!m_driveStateAction->isEnabled())
            m_driveStateAction->setEnabled(true);
        showState(QStringLiteral(":/icon/qrc/image/DisENA.png"), tr("驱动器故障"));
    }

    switch ((known & SERVOSTATE_PARA::KnownServoStatus) ? int(m_parameter._ServoState.ServoStatus.load()) : -1) {
    case 0:
        servoStateButton->setText(tr("伺服未就绪"));
        servoStateButton->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
        break;
    case 1:
        servoStateButton->setText(tr("伺服已就绪"));
        servoStateButton->setStyleSheet(QStringLiteral("color: rgb(0, 0, 0);"));
        break;
    case 2:
        servoStateButton->setText(tr("伺服运行使能"));
        servoStateButton->setStyleSheet(QStringLiteral("color: rgb(0, 0, 0);"));
        break;
    case 3:
        servoStateButton->setText(tr("伺服故障"));
        servoStateButton->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
        break;
    default:
        break;
    }

}

void MainWindow::updateAccessLevel()
{
    const quint16 access = m_parameter._Access.PassWordState.load();
    if (access != lastPassWordState) {
        lastPassWordState = access;
        m_parameter._Access.DeveloperMode = (access & 0x01) != 0;
        m_parameter._Access.FactoryMode = (access & 0x04) != 0;
        emit tableFlash();
    }
}

QStringList MainWindow::readAlarmInfo(QString code)
{
    const QString group = tr("/AlarmId:") + code;
    const QString path = AppPath::resolve(QStringLiteral("ALARM/alarmTips/alarm.ini"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QStringList failed;
        for (int i = 0; i < 7; ++i)
            failed << tr("警报配置文件打开失败");
        return failed;
    }
    file.close();

    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(group);
    const QString unknownMark = tr("未知！");
    const QString unknown = tr("未知");
    QStringList info;
    info << settings.value(QStringLiteral("Priority"), unknownMark).toString()
         << settings.value(QStringLiteral("ClearAble"), unknownMark).toString()
         << settings.value(QStringLiteral("AutoClear"), unknownMark).toString()
         << settings.value(QStringLiteral("effectTime"), unknownMark).toString()
         << settings.value(QStringLiteral("type"), unknown).toString()
         << settings.value(QStringLiteral("name"), unknown).toString()
         << settings.value(QStringLiteral("solution"), unknownMark).toString();
    settings.endGroup();
    return info;
}

float MainWindow::bytesToFloat(QByteArray bytes)
{
    // Most significant byte first in `bytes`; the value is assembled little-endian.
    quint32 word = 0;
    const int n = qMin(4, bytes.size());
    for (int i = 0; i < n; ++i)
        word |= quint32(quint8(bytes.at(n - 1 - i))) << (8 * i);
    float value = 0;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

void MainWindow::Flnterpreter(QByteArray s, int paddress, int datalen)
{
    Q_UNUSED(datalen)
    if (paddress != 0x26 || s.size() < 7)
        return;
    // Register 0x27 holds the high word, 0x26 the low word, each big-endian.
    QByteArray bytes;
    bytes.append(s.at(5)).append(s.at(6)).append(s.at(3)).append(s.at(4));
    const float value = bytesToFloat(bytes);
    const QString text = tr("驱动器温度：") + QString::number(double(value), 'f', 2) + tr("℃");
    m_driveStateAction->setText(text);
    temperatureLabel->setText(text);
    temperatureLabel->setStyleSheet(value >= 50.0f ? QStringLiteral("color: rgb(255, 0, 0);")
                                                   : QStringLiteral("color: rgb(0, 0, 0);"));
}

void MainWindow::ServoEna()
{
}
