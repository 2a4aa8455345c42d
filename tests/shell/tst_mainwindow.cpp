// The main window: what it builds and in which state it starts, the connection display driven by
// the worker's link codes, the once-a-second drive-state refresh, the temperature read-out, the
// capture lock, the drive commands with their prompts, the tool bar switch and the close prompt;
// and, against the simulated drive, the display following the drive and the commands reaching it.
#include <QtTest>

#include "drive_status.h"
#include "configurenavigation.h"
#include "drivesim.h"
#include "para/parawidget.h"
#include "serial/linkcode.h"
#include "serial/mythread.h"
#include "serial/serialportsetup_dialog.h"
#include "shellfixture.h"
#include "sql/data_sql.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>

#include <cstring>

using ShellFixture::action;
using ShellFixture::child;

namespace {

// One group of the alarm text file, its texts stored as the INI format's \x escapes.
QString iniGroup(int alarm, const QMap<QString, QString> &keys)
{
    QString out = QString("[AlarmId:%1]\n").arg(alarm);
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        QString value;
        for (const QChar c : it.value())
            value += c.unicode() < 128 ? QString(c) : QString("\\x%1").arg(c.unicode(), 4, 16, QChar('0'));
        out += it.key() + "=" + value + "\n";
    }
    return out;
}

void writeAlarmFile(const QString &programDir, const QString &content)
{
    QDir().mkpath(programDir + "/ALARM/alarmTips");
    QFile file(programDir + "/ALARM/alarmTips/alarm.ini");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content.toLatin1());
}

bool invoke(QObject *window, const char *slot)
{
    return QMetaObject::invokeMethod(window, slot);
}

template <typename T>
bool invoke(QObject *window, const char *slot, const char *type, T value)
{
    return QMetaObject::invokeMethod(window, slot, QGenericArgument(type, &value));
}

QString statusText(MainWindow *w, const char *name)
{
    return child<QWidget>(w, name)->property("text").toString();
}

// The drive-state dot drawn without colour (its middle pixel).
bool isGrey(const QIcon &icon)
{
    const QImage image = icon.pixmap(32, 32).toImage();
    const QRgb middle = image.pixel(image.width() / 2, image.height() / 2);
    return qAlpha(middle) > 0 && qRed(middle) == qGreen(middle) && qGreen(middle) == qBlue(middle);
}

} // namespace

class tst_MainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void buildsEverythingAndStartsWithoutProject();
    void linkCodesDriveTheConnectionDisplay_data();
    void linkCodesDriveTheConnectionDisplay();
    void linkUpStartsTheRefreshOnce();
    void refreshShowsAlarmStateAndAccessLevel();
    void valuesNotAnsweredOnThisPortAreNotShown();
    void temperatureReadOut_data();
    void temperatureReadOut();
    void captureLocksAndReleasesActions();
    void scopePageIsMadeOnce();
    void restartAndRestorePrompts_data();
    void restartAndRestorePrompts();
    void toolBarSwitchAndContextMenu();
    void statusTipsKeepTheDriveState();
    void closePrompt();
    void calculatorStartsTheFirstOneFound();
    void followsAndCommandsTheSimulatedDrive();
    void unpluggedDriveShowsItsStateUnknown();
    void driveCommandTheDriveDoesNotTakeIsSaid_data();
    void driveCommandTheDriveDoesNotTakeIsSaid();

private:
    QString programDir;
    MainWindow *window = nullptr;
};

void tst_MainWindow::initTestCase()
{
    initShellResources();
    ShellFixture::isolateUserFolders();
    // Closing the window in a test must not end the test's own event loops.
    qApp->setQuitOnLastWindowClosed(false);
}

void tst_MainWindow::init()
{
    ShellFixture::resetStore();
    data_sql::closeDB();
    programDir = CatalogueFixture::makeProgramDir();
    window = ShellFixture::makeWindow();
    // The values the tests put in the store stand for what the drive has answered.
    m_parameter._ServoState.Known = 0xF;
}

void tst_MainWindow::cleanup()
{
    delete window;
    window = nullptr;
    data_sql::closeDB();
}

void tst_MainWindow::buildsEverythingAndStartsWithoutProject()
{
    // The settings dialog (with the worker) comes first; the others follow in their order.
    const QStringList order = {"serialportsetup_Dialog", "JogTest", "alarm", "DIDOConfig",
                               "InertiaIdentification", "ParaMode", "ServoStatus",
                               "ConfigureNavigation", "MechanicalCharacteristic", "JogAndGain",
                               "home", "MotorConfig", "EnterServo"};
    QStringList built;
    for (QDialog *d : window->findChildren<QDialog *>(QString(), Qt::FindDirectChildrenOnly))
        built << d->metaObject()->className();
    QCOMPARE(built, order);
    QVERIFY(window->serialDialog()->myThread);
    QVERIFY(window->serialDialog()->myThread->thread() != window->thread());
    QCOMPARE(window->windowTitle(), QString("Korvane伺服驱动器调试软件"));

    // No project: only the project menu's new and open, settings, tools and help are usable.
    for (const char *menu : {"menu_5", "menu_3", "menu_2", "menu_4", "Accessibility"})
        QVERIFY2(!child<QMenu>(window, menu)->menuAction()->isEnabled(), menu);
    for (const char *menu : {"file", "set", "tool", "help"})
        QVERIFY2(child<QMenu>(window, menu)->menuAction()->isEnabled(), menu);
    QVERIFY(child<QToolBar>(window, "mainToolBar")->isHidden());
    for (const char *name : {"comconfig", "actionTool", "savefile", "closefile"})
        QVERIFY2(!action(window, name)->isEnabled(), name);
    for (const char *name : {"newfile", "openfile", "Calculator", "about", "close"})
        QVERIFY2(action(window, name)->isEnabled(), name);
    QVERIFY(!action(window, "null_2")->isEnabled());

    // Offline until the link comes up: drive actions off, refresh stopped.
    for (const char *name : {"actionJOG", "alarm", "E_STOP", "R_E_STOP", "reset", "restore", "HomeAction"})
        QVERIFY2(!action(window, name)->isEnabled(), name);
    QCOMPARE(m_linkStateAction->text(), QString("驱动器当前连接状态：离线"));
    QVERIFY(!m_linkStateAction->isEnabled());
    QVERIFY(!window->statusRefreshRunning());
    QCOMPARE(statusText(window, "servoStateButton"), QString("伺服未就绪"));
    QCOMPARE(statusText(window, "driveModelLabel"), QString("驱动器型号：————"));
    QCOMPARE(statusText(window, "versionLabel"), QString("上位软件版本：V1.4.14 日期：20220911"));
    QVERIFY(window->pageTabs()->count() == 0);
    // Before any project the parameter action adds no tab.
    window->showParaPage();
    QCOMPARE(window->pageTabs()->count(), 0);
}

void tst_MainWindow::linkCodesDriveTheConnectionDisplay_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("colour");
    QTest::newRow("opening") << int(LinkCode::PortError) << int(LinkCode::Opening) << "驱动器当前连接状态：在线" << true << "30, 200, 0";
    QTest::newRow("restored") << int(LinkCode::Lost) << int(LinkCode::Restored) << "驱动器当前连接状态：通讯正常" << true << "30, 200, 0";
    QTest::newRow("closed") << int(LinkCode::Opening) << int(LinkCode::Closed) << "驱动器当前连接状态：离线" << false << "255, 0, 0";
    QTest::newRow("no port") << int(LinkCode::Opening) << int(LinkCode::NoPort) << "驱动器当前连接状态：离线" << false << "255, 0, 0";
    QTest::newRow("lost") << int(LinkCode::Opening) << int(LinkCode::Lost) << "驱动器当前连接状态：通讯中断" << false << "255, 0, 0";
    QTest::newRow("cable pulled") << int(LinkCode::Opening) << int(LinkCode::DeviceGone) << "驱动器当前连接状态：离线" << false << "255, 0, 0";
    QTest::newRow("system 0") << int(LinkCode::Opening) << int(LinkCode::PortError) << "驱动器当前连接状态：离线" << false << "255, 0, 0";
    QTest::newRow("open failed") << int(LinkCode::Opening) << int(LinkCode::OpenFailed) << "驱动器当前连接状态：离线" << false << "255, 0, 0";
    QTest::newRow("time-out changes nothing") << int(LinkCode::Opening) << int(LinkCode::ReadTimeout) << "驱动器当前连接状态：在线" << true << "30, 200, 0";
    QTest::newRow("opened changes nothing") << int(LinkCode::Opening) << int(LinkCode::Opened) << "驱动器当前连接状态：在线" << true << "30, 200, 0";
}

void tst_MainWindow::linkCodesDriveTheConnectionDisplay()
{
    QFETCH(int, before);
    QFETCH(int, code);
    QFETCH(bool, online);
    QVERIFY(invoke(window, "GetWarming", "int", before));
    m_parameter._ServoState.ServoStatus = 1;
    invoke(window, "on_ServoStatus");
    QVERIFY(invoke(window, "GetWarming", "int", code));
    // A refresh tick queued before the refresh stopped comes late.
    invoke(window, "on_ServoStatus");

    QTEST(m_linkStateAction->text(), "text");
    auto *toolBar = child<QToolBar>(window, "mainToolBar");
    QFETCH(QString, colour);
    QVERIFY2(toolBar->styleSheet().contains("QToolButton#a {color: rgb(" + colour + ");}"),
             qPrintable(toolBar->styleSheet()));
    QCOMPARE(m_driveStateAction->isEnabled(), online);
    if (!online) {
        QCOMPARE(m_driveStateAction->toolTip(), QString("驱动器未连接"));
        QVERIFY(isGrey(m_driveStateAction->icon()));
    }
    // Offline the drive's state is not known: the last one read is not shown as the drive's.
    QCOMPARE(statusText(window, "servoStateButton"), online ? QString("伺服已就绪") : QString("伺服状态未知"));
    QCOMPARE(window->statusRefreshRunning(), online);
    for (const char *name : {"actionJOG", "alarm", "actionDIDO", "action_InertiaIdentification", "E_STOP",
                             "R_E_STOP", "ConfigureNavigation", "actionMC", "reset", "restore",
                             "HomeAction", "MotorConfig_action"})
        QVERIFY2(action(window, name)->isEnabled() == online, name);
    for (const char *name : {"alarmLabel", "servoStateButton", "driveModelLabel", "runModeLabel"})
        QVERIFY2(child<QWidget>(window, name)->isEnabled() == online, name);
}

void tst_MainWindow::linkUpStartsTheRefreshOnce()
{
    QSignalSpy starts(window, &MainWindow::AlarmMonitorStart);
    QSignalSpy stops(window, &MainWindow::AlarmMonitorStop);
    invoke(window, "GetWarming", "int", 1);
    invoke(window, "GetWarming", "int", 1);
    invoke(window, "GetWarming", "int", 12);
    QCOMPARE(starts.count(), 1);

    // The refresh timer really ticks once the link is up.
    m_parameter._Alarm.CurAlarm = 7;
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window, "alarmLabel"), QString("警报故障号：7"), 10000);

    invoke(window, "GetWarming", "int", 3);
    invoke(window, "GetWarming", "int", 7);
    QCOMPARE(stops.count(), 1);
    m_parameter._Alarm.CurAlarm = 8;
    // A stopped timer gives no event for the tick it no longer sends: two periods pass here.
    QTest::qWait(2500);
    QCOMPARE(statusText(window, "alarmLabel"), QString("警报故障号：7"));
}

// A port opened anew knows none of the drive's values: the last link's alarm, mode, model and state
// are not shown as this drive's until it has answered each.
void tst_MainWindow::valuesNotAnsweredOnThisPortAreNotShown()
{
    writeAlarmFile(programDir, iniGroup(23, {{"type", "Warning"}, {"name", "过载警告"}}));
    m_parameter._Alarm.CurAlarm = 23;
    m_parameter._ServoState.RunMode = 2;
    m_parameter._ServoState.DriveModel = 4321;
    m_parameter._ServoState.ServoStatus = 2;
    m_parameter._ServoState.Known = 0;
    invoke(window, "on_ServoStatus");
    QCOMPARE(statusText(window, "alarmLabel"), QString("警报故障号：——"));
    QCOMPARE(statusText(window, "runModeLabel"), QString("伺服当前运行模式：——"));
    QCOMPARE(statusText(window, "driveModelLabel"), QString("驱动器型号：——"));
    QCOMPARE(statusText(window, "servoStateButton"), QString("伺服状态未知"));
    QVERIFY(isGrey(m_driveStateAction->icon()));
    window->resize(1200, 700);
    TestSupport::saveShot(window, "statusbar-unanswered.png");

    // Each value as the drive answers it.
    m_parameter._ServoState.Known = SERVOSTATE_PARA::KnownAlarm | SERVOSTATE_PARA::KnownDriveModel;
    invoke(window, "on_ServoStatus");
    QCOMPARE(statusText(window, "alarmLabel"), QString("警报故障号：23"));
    QCOMPARE(statusText(window, "driveModelLabel"), QString("驱动器型号：4321"));
    QCOMPARE(statusText(window, "runModeLabel"), QString("伺服当前运行模式：——"));
    m_parameter._ServoState.Known = 0xF;
    invoke(window, "on_ServoStatus");
    QCOMPARE(statusText(window, "runModeLabel"), QString("伺服当前运行模式：2"));
    QCOMPARE(statusText(window, "servoStateButton"), QString("伺服运行使能"));
}

void tst_MainWindow::refreshShowsAlarmStateAndAccessLevel()
{
    auto *alarmLabel = child<QLabel>(window, "alarmLabel");

    // Start-up with alarm 0: its texts are loaded at once too.
    writeAlarmFile(programDir, iniGroup(0, {{"type", "None"}, {"name", "无警报"}}));
    invoke(window, "on_ServoStatus");
    QCOMPARE(alarmLabel->toolTip(), QString("0:无警报"));
    QVERIFY(m_driveStateAction->isEnabled());
    writeAlarmFile(programDir, iniGroup(23, {{"type", "Warning"}, {"name", "过载警告"}, {"Priority", "2"}})
                                   + iniGroup(31, {{"type", "None"}, {"name", "无"}})
                                   + iniGroup(40, {{"name", "编码器故障"}}));

    // A warning: its name in the tool tip, the drive button blinking on alternate refreshes.
    m_parameter._Alarm.CurAlarm = 23;
    QList<bool> blink;
    for (int i = 0; i < 4; ++i) {
        invoke(window, "on_ServoStatus");
        blink << m_driveStateAction->isEnabled();
        if (i == 0)
            QFile::rename(programDir + "/ALARM/alarmTips/alarm.ini", programDir + "/alarm.ini");
    }
    QCOMPARE(blink, QList<bool>({true, false, true, false}));
    QCOMPARE(alarmLabel->text(), QString("警报故障号：23"));
    // The same number is not read again (the file has gone meanwhile).
    QCOMPARE(alarmLabel->toolTip(), QString("23:过载警告"));
    QCOMPARE(m_driveStateAction->toolTip(), QString("驱动器警报"));
    QFile::rename(programDir + "/alarm.ini", programDir + "/ALARM/alarmTips/alarm.ini");

    m_parameter._Alarm.CurAlarm = 31;
    invoke(window, "on_ServoStatus");
    QVERIFY(m_driveStateAction->isEnabled());
    QCOMPARE(m_driveStateAction->toolTip(), QString("驱动器正常"));

    // A group without a type counts as a fault; so does an unknown number.
    m_parameter._Alarm.CurAlarm = 40;
    invoke(window, "on_ServoStatus");
    QCOMPARE(m_driveStateAction->toolTip(), QString("驱动器故障"));
    QCOMPARE(alarmLabel->toolTip(), QString("40:编码器故障"));
    m_parameter._Alarm.CurAlarm = 41;
    invoke(window, "on_ServoStatus");
    QCOMPARE(alarmLabel->toolTip(), QString("41:未知"));

    // No file at all.
    QFile::remove(programDir + "/ALARM/alarmTips/alarm.ini");
    m_parameter._Alarm.CurAlarm = 9;
    invoke(window, "on_ServoStatus");
    QCOMPARE(alarmLabel->toolTip(), QString("9:警报配置文件打开失败"));
    QCOMPARE(m_driveStateAction->toolTip(), QString("驱动器故障"));
    QVERIFY(m_driveStateAction->isEnabled());
    QCOMPARE(MainWindow::readAlarmInfo("9"), QStringList(QVector<QString>(7, "警报配置文件打开失败").toList()));

    // Run mode, servo state and drive model.
    m_parameter._ServoState.RunMode = 5;
    m_parameter._ServoState.ServoStatus = 2;
    m_parameter._ServoState.DriveModel = 750;
    invoke(window, "on_ServoStatus");
    QCOMPARE(statusText(window, "runModeLabel"), QString("伺服当前运行模式：5"));
    QCOMPARE(child<QLabel>(window, "runModeLabel")->toolTip(), QString("5:速度<->转矩"));
    QCOMPARE(statusText(window, "servoStateButton"), QString("伺服运行使能"));
    QCOMPARE(statusText(window, "driveModelLabel"), QString("驱动器型号：750"));
    m_parameter._ServoState.RunMode = 9;
    m_parameter._ServoState.ServoStatus = 7;
    invoke(window, "on_ServoStatus");
    QCOMPARE(child<QLabel>(window, "runModeLabel")->toolTip(), QString("9:位置模式"));
    QCOMPARE(statusText(window, "servoStateButton"), QString("伺服运行使能"));
    m_parameter._ServoState.ServoStatus = 3;
    invoke(window, "on_ServoStatus");
    QCOMPARE(statusText(window, "servoStateButton"), QString("伺服故障"));
    QCOMPARE(child<QPushButton>(window, "servoStateButton")->styleSheet(), QString("color: rgb(255, 0, 0);"));

    // Access bits are copied into the catalogue's flags only when they change.
    QSignalSpy flash(window, &MainWindow::tableFlash);
    m_parameter._Access.PassWordState = 5;
    invoke(window, "on_ServoStatus");
    invoke(window, "on_ServoStatus");
    QCOMPARE(flash.count(), 1);
    QVERIFY(m_parameter._Access.DeveloperMode);
    QVERIFY(m_parameter._Access.FactoryMode);
    m_parameter._Access.DeveloperMode = false; // the access-level dialog's own change stays
    invoke(window, "on_ServoStatus");
    QVERIFY(!m_parameter._Access.DeveloperMode);
    m_parameter._Access.PassWordState = 4;
    invoke(window, "on_ServoStatus");
    QCOMPARE(flash.count(), 2);
    QVERIFY(!m_parameter._Access.DeveloperMode);
    QVERIFY(m_parameter._Access.FactoryMode);
}

void tst_MainWindow::temperatureReadOut_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style");
    // Register 0x26 carries the low word, 0x27 the high word of the single.
    QTest::newRow("50.0 red") << 0x26 << QByteArray::fromHex("0103040000424800ff") << "驱动器温度：50.00℃"
                              << "color: rgb(255, 0, 0);";
    QTest::newRow("49.99 black") << 0x26 << QByteArray::fromHex("010304f5c34247ffff") << "驱动器温度：49.99℃"
                                 << "color: rgb(0, 0, 0);";
    QTest::newRow("other register") << 0x0C << QByteArray::fromHex("0103040000424800ff") << "" << "";
    QTest::newRow("short frame") << 0x26 << QByteArray::fromHex("01030400") << "" << "";
}

void tst_MainWindow::temperatureReadOut()
{
    QFETCH(int, address);
    QFETCH(QByteArray, frame);
    QFETCH(QString, text);
    auto *label = child<QLabel>(window, "temperatureLabel");
    const QString before = label->text();
    QVERIFY(QMetaObject::invokeMethod(window, "Flnterpreter", Q_ARG(QByteArray, frame),
                                      Q_ARG(int, address), Q_ARG(int, 2)));
    if (text.isEmpty()) {
        QCOMPARE(label->text(), before);
        return;
    }
    QCOMPARE(label->text(), text);
    QCOMPARE(m_driveStateAction->text(), text);
    QTEST(label->styleSheet(), "style");

    QCOMPARE(MainWindow::bytesToFloat(QByteArray::fromHex("42480000")), 50.0f);
    // Fewer than four bytes fill the low end.
    const QByteArray two = QByteArray::fromHex("3f80");
    const quint32 bits = 0x3f80;
    float expected;
    std::memcpy(&expected, &bits, 4);
    QCOMPARE(MainWindow::bytesToFloat(two), expected);
}

void tst_MainWindow::captureLocksAndReleasesActions()
{
    invoke(window, "GetWarming", "int", 1);
    window->setProjectActionsEnabled(true);
    invoke(window, "ActionShow", "bool", false);
    QVERIFY(!child<QMenu>(window, "file")->menuAction()->isEnabled());
    for (const char *name : {"comconfig", "paraconfig", "actionJOG", "monitor", "alarm", "actionGAIN",
                             "curve", "actionJogAndGain", "reset", "restore", "MotorConfig_action"})
        QVERIFY2(!action(window, name)->isEnabled(), name);
    QVERIFY(!window->pageTabs()->tabsClosable());
    // A link that drops while the capture runs gives everything back (then switches the drive
    // actions off).
    invoke(window, "GetWarming", "int", 11);
    QVERIFY(child<QMenu>(window, "file")->menuAction()->isEnabled());
    QVERIFY(action(window, "paraconfig")->isEnabled());
    QVERIFY(window->pageTabs()->tabsClosable());
    QVERIFY(!action(window, "reset")->isEnabled());
}

void tst_MainWindow::scopePageIsMadeOnce()
{
    QTabWidget *tabs = window->pageTabs();
    window->curve();
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QString("曲线"));
    QPointer<QWidget> page = tabs->widget(0);
    window->curve();
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->widget(0), page.data());

    // Closing its tab keeps the page with its state; the action brings the same page back.
    QVERIFY(QMetaObject::invokeMethod(window, "_tabCloseRequested", Q_ARG(int, 0)));
    QCOMPARE(tabs->count(), 0);
    QVERIFY(page);
    window->curve();
    QCOMPARE(tabs->widget(0), page.data());

    // While it captures continuously, the parameter tab rests but its own tab does not.
    QVERIFY(QMetaObject::invokeMethod(window, "ChooseServo", Q_ARG(int, 1)));
    window->curve();
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QString("参数"));
    QCOMPARE(tabs->indexOf(page), 1);
    QVERIFY(QMetaObject::invokeMethod(page, "TracerShow", Q_ARG(bool, false)));
    QVERIFY(!tabs->isTabEnabled(0));
    QVERIFY(tabs->isTabEnabled(1));
    QVERIFY(!action(window, "curve")->isEnabled());
    QVERIFY(QMetaObject::invokeMethod(page, "TracerShow", Q_ARG(bool, true)));
    QVERIFY(tabs->isTabEnabled(0));
    QVERIFY(action(window, "curve")->isEnabled());
}

void tst_MainWindow::restartAndRestorePrompts_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("pending");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("after");
    QTest::addColumn<QStringList>("boxes");
    const QString restarting = "提示|伺服处于重启过程中...，是否中断？";
    const QString restoring = "提示|伺服处于恢复出厂过程中...，是否中断？";
    const QString confirm = "提示|确认要恢复出厂设置？";
    QTest::newRow("restart") << "reset" << 0 << QStringList() << 1 << QStringList();
    QTest::newRow("restart again, withdraw") << "reset" << 1 << QStringList({"Yes"}) << 0 << QStringList({restarting});
    QTest::newRow("restart again, keep") << "reset" << 1 << QStringList({"No"}) << 1 << QStringList({restarting});
    QTest::newRow("restart over restore") << "reset" << 2 << QStringList({"Yes"}) << 0 << QStringList({restoring});
    QTest::newRow("restore yes") << "restore" << 0 << QStringList({"Yes"}) << 2 << QStringList({confirm});
    QTest::newRow("restore no") << "restore" << 0 << QStringList({"No"}) << 0 << QStringList({confirm});
    QTest::newRow("restore over restart, then no") << "restore" << 1 << QStringList({"Yes", "No"}) << 0
                                                   << QStringList({restarting, confirm});
    QTest::newRow("restore over restart, keep") << "restore" << 1 << QStringList({"No"}) << 1
                                                << QStringList({restarting});
    QTest::newRow("restore pending, keep") << "restore" << 2 << QStringList({"No"}) << 2 << QStringList({restoring});
    QTest::newRow("restore pending, withdraw") << "restore" << 2 << QStringList({"Yes"}) << 0
                                               << QStringList({restoring});
}

void tst_MainWindow::restartAndRestorePrompts()
{
    QFETCH(QString, command);
    QFETCH(int, pending);
    QFETCH(QStringList, answers);
    invoke(window, "GetWarming", "int", 1);
    m_parameter._Access.RestartCmd = quint16(pending);
    ModalAnswerer answerer;
    for (const QString &a : answers)
        answerer.answer(a);
    action(window, command)->trigger();
    QTEST(int(m_parameter._Access.RestartCmd.load()), "after");
    QTEST(answerer.seen(), "boxes");

    // With no port open the soft E-stop and its release raise no flag a later drive could get
    // (with a drive they reach it: followsAndCommandsTheSimulatedDrive).
    action(window, "E_STOP")->trigger();
    action(window, "R_E_STOP")->trigger();
    QVERIFY(!m_parameter._EStop.StopRequest);
    QVERIFY(!m_parameter._EStop.ReleaseRequest);
}

void tst_MainWindow::toolBarSwitchAndContextMenu()
{
    window->setProjectActionsEnabled(true);
    auto *toolBar = child<QToolBar>(window, "mainToolBar");
    QAction *toggle = action(window, "actionTool");
    QVERIFY(toolBar->isVisible());
    QVERIFY(toggle->isChecked());
    toggle->trigger();
    QVERIFY(!toolBar->isVisible());
    toggle->trigger();
    QVERIFY(toolBar->isVisible());

    // Dismissing the bar's menu keeps the bar but switches the toggle off.
    QTimer::singleShot(300, [] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    QVERIFY(QMetaObject::invokeMethod(window, "ShowContextMenu", Q_ARG(QPoint, QPoint(5, 5))));
    QVERIFY(toolBar->isVisible());
    QVERIFY(!toggle->isChecked());

    // Choosing its entry closes the bar.
    toggle->setChecked(true);
    QTimer::singleShot(300, [] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            QCOMPARE(menu->actions().value(0)->text(), QString("关闭工具栏"));
            menu->actions().value(0)->trigger();
            menu->close();
        }
    });
    QVERIFY(QMetaObject::invokeMethod(window, "ShowContextMenu", Q_ARG(QPoint, QPoint(5, 5))));
    QVERIFY(!toolBar->isVisible());
    QVERIFY(!toggle->isChecked());
}

void tst_MainWindow::statusTipsKeepTheDriveState()
{
    // The pointer over the window shows its status tip in the status bar; the drive's state, alarm
    // and run mode stay in view beside it.
    window->resize(1400, 800);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(window, &enter);
    QCOMPARE(window->statusBar()->currentMessage(), QString("Korvane伺服驱动器调试软件"));
    for (const char *name : {"servoStateButton", "alarmLabel", "runModeLabel", "driveModelLabel", "versionLabel"})
        QVERIFY2(child<QWidget>(window, name)->isVisible(), name);
    TestSupport::saveShot(window->statusBar(), "mainwindow_statustip.png");
}

void tst_MainWindow::closePrompt()
{
    QSignalSpy closed(window, &MainWindow::closed);
    data_sql::connectDB("Data/VIVuvev_P.mdb");
    QVERIFY(m_database.isOpen());
    m_parameter._Jog.ServoOn = true;

    ModalAnswerer answerer;
    answerer.answer("No");
    QVERIFY(!window->close());
    QCOMPARE(answerer.seen(), QStringList({"提示|确认要关闭？"}));
    QVERIFY(window->isVisible());
    QCOMPARE(closed.count(), 1);
    QVERIFY(m_parameter._modbus.LoopRun);
    QVERIFY(m_parameter._Jog.ServoOn);
    QVERIFY(m_database.isOpen());

    // Yes: JOG enable and the worker's loop stop, pending catalogue changes go, the catalogue
    // closes.
    CatalogueFixture::writeValue(77, "P0001");
    answerer.answer("Yes");
    QVERIFY(window->close());
    QCOMPARE(closed.count(), 2);
    QVERIFY(!m_parameter._modbus.LoopRun);
    QVERIFY(!m_parameter._Jog.ServoOn);
    QVERIFY(!m_database.isOpen());

    // Closing before any catalogue was opened is harmless too.
    delete window;
    window = ShellFixture::makeWindow();
    answerer.answer("Yes");
    QVERIFY(window->close());
}

void tst_MainWindow::calculatorStartsTheFirstOneFound()
{
    const QString bin = TestSupport::tempDir();
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8());

    ModalAnswerer answerer;
    answerer.answer("OK");
    action(window, "Calculator")->trigger();
    QCOMPARE(answerer.seen(), QStringList({"警告：|未找到计算器程序，请先安装计算器！"}));

    // Of the calculators present, the first in the list is started (and not waited for).
    for (const QString &name : {QString("mate-calc"), QString("xcalc")}) {
        QFile script(bin + "/" + name);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QString("#!/bin/sh\necho %1 > \"%2/started\"\n").arg(name, bin).toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
    }
    action(window, "Calculator")->trigger();
    qputenv("PATH", savedPath);
    QTRY_VERIFY(QFile::exists(bin + "/started"));
    QFile started(bin + "/started");
    QVERIFY(started.open(QIODevice::ReadOnly));
    QCOMPARE(started.readAll().trimmed(), QByteArray("mate-calc"));
    QCOMPARE(answerer.seen().size(), 1);
}

void tst_MainWindow::followsAndCommandsTheSimulatedDrive()
{
    writeAlarmFile(programDir, iniGroup(0, {{"type", "None"}, {"name", "无警报"}})
                                   + iniGroup(23, {{"type", "Warning"}, {"name", "过载警告"}}));
    DriveSim sim(1);
    QVERIFY(sim.start());
    DriveStatus drive(sim);
    drive.setAlarm(0);
    drive.setServoState(1);
    drive.setRunMode(2);
    drive.setDriveModel(750);

    // A project open, as a user would work.
    QVERIFY(QMetaObject::invokeMethod(window, "ChooseServo", Q_ARG(int, 1)));
    QVERIFY(window->paraPage());

    serialportsetup_Dialog *serial = window->serialDialog();
    ShellFixture::openLink(window, sim.slavePath());
    QTRY_COMPARE_WITH_TIMEOUT(m_linkStateAction->text(), QString("驱动器当前连接状态：在线"), 10000);
    QVERIFY(window->statusRefreshRunning());
    QVERIFY(action(window, "E_STOP")->isEnabled());

    // The display follows what the drive reports.
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window, "driveModelLabel"), QString("驱动器型号：750"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window, "servoStateButton"), QString("伺服已就绪"), 20000);
    QCOMPARE(statusText(window, "runModeLabel"), QString("伺服当前运行模式：2"));
    drive.setAlarm(23);
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(window, "alarmLabel")->toolTip(), QString("23:过载警告"), 20000);
    QCOMPARE(m_driveStateAction->toolTip(), QString("驱动器警报"));

    // The commands reach the drive through the worker's status cycle.
    action(window, "E_STOP")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(drive.eStopActive(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_parameter._EStop.StopRequest, 20000);
    action(window, "R_E_STOP")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!drive.eStopActive(), 20000);
    action(window, "reset")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(drive.restarts(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_parameter._Access.RestartCmd.load(), quint16(0), 20000);
    ModalAnswerer answerer;
    answerer.answer("Yes");
    action(window, "restore")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(drive.factoryRestores(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window, "alarmLabel"), QString("警报故障号：0"), 20000);
    window->resize(1400, 800);
    TestSupport::saveShot(window, "mainwindow_connected.png");

    // The alarm history: drive actions and the page rest until the history is in; then the
    // history dialog opens by itself.
    QSignalSpy readAlarm(window, &MainWindow::readAlarm);
    answerer.answer("");
    action(window, "alarm")->trigger();
    QCOMPARE(readAlarm.count(), 1);
    QVERIFY(!action(window, "reset")->isEnabled());
    QVERIFY(!window->paraPage()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(action(window, "reset")->isEnabled(), 30000);
    QVERIFY(window->paraPage()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 30000);
    QVERIFY(answerer.seen().last().startsWith("alarm|"));

    // The DI/DO assignment is read first, then its dialog opens.
    answerer.answer("");
    action(window, "actionDIDO")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 30000);
    QVERIFY(answerer.seen().last().startsWith("DIDOConfig|"));

    // From the configuration wizard's second step the DI/DO dialog opens over the wizard, which
    // stays at that step.
    bool stepTwoOpen = false;
    auto *dido = window->findChild<QDialog *>("DIDOConfig");
    answerer.onShown = [&](QWidget *w) {
        if (w->objectName() == "ConfigureNavigation") {
            child<QPushButton>(w, "pushButton")->click();
            child<QPushButton>(w, "pushButton_7")->click();
        }
    };
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        if (!dido->isVisible())
            return;
        watcher.stop();
        stepTwoOpen = window->navigationDialog()->findChild<QWidget *>("widget_3")->isEnabled();
        answerer.onShown = nullptr;
        answerer.answer(""); // the DI/DO dialog
        answerer.answer(""); // then the wizard
    });
    watcher.start(20);
    answerer.answer("#stay");
    action(window, "ConfigureNavigation")->trigger();
    QVERIFY(stepTwoOpen);
    QCOMPARE(answerer.seen().mid(answerer.seen().size() - 3),
             QStringList({"ConfigureNavigation|伺服配置导航", "DIDOConfig|" + dido->windowTitle(),
                          "ConfigureNavigation|伺服配置导航"}));

    // The status monitor is shown without blocking and closes with the project.
    action(window, "monitor")->trigger();
    auto *monitor = window->findChild<QDialog *>("ServoStatus");
    QVERIFY(monitor && monitor->isVisible());

    // Projects cannot change while the port is open; saving still works.
    const int boxesBefore = answerer.seen().size();
    for (int i = 0; i < 4; ++i)
        answerer.answer("OK");
    window->closefile();
    window->newfile();
    window->openfile();
    QVERIFY(QMetaObject::invokeMethod(window, "openfileFromPro", Q_ARG(QString, programDir + "/x.ZTPro")));
    QCOMPARE(answerer.seen().mid(boxesBefore), QStringList(QVector<QString>(4, "提示：|串口已打开请先断开！").toList()));
    QVERIFY(window->paraPage());
    QVERIFY(m_parameter._Project.ProjectFile.isEmpty());
    QDir().mkpath(programDir + "/ZOVUVORARU");
    m_parameter._Project.ProjectFile = programDir + "/ZOVUVORARU/Live";
    window->savefile();
    QVERIFY(QFile::exists(programDir + "/ZOVUVORARU/Live/Live.korvane"));

    serial->findChild<QPushButton *>("close")->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_linkStateAction->text(), QString("驱动器当前连接状态：离线"), 10000);
    QVERIFY(!window->statusRefreshRunning());
    QVERIFY(!action(window, "E_STOP")->isEnabled());
    answerer.answer("Yes");
    window->closefile();
    QVERIFY(!window->paraPage());
    QVERIFY(!monitor->isVisible());
}

void tst_MainWindow::unpluggedDriveShowsItsStateUnknown()
{
    writeAlarmFile(programDir, iniGroup(0, {{"type", "None"}, {"name", "无警报"}}));
    DriveSim sim(1);
    QVERIFY(sim.start());
    DriveStatus drive(sim);
    drive.setAlarm(0);
    drive.setServoState(1);
    ShellFixture::openLink(window, sim.slavePath());
    QTRY_COMPARE_WITH_TIMEOUT(statusText(window, "servoStateButton"), QString("伺服已就绪"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_driveStateAction->toolTip(), QString("驱动器正常"), 20000);
    QVERIFY(!isGrey(m_driveStateAction->icon()));

    // The settings dialog tells the user about the lost port and comes back for another one.
    ModalAnswerer answerer;
    answerer.answer("OK");
    answerer.answer("");
    sim.hangUp();
    QTRY_VERIFY_WITH_TIMEOUT(!window->statusRefreshRunning(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 20000);
    QVERIFY(m_linkStateAction->text().endsWith("离线") || m_linkStateAction->text().endsWith("通讯中断"));
    // Past the next refresh tick the display still says nothing about the drive.
    // A stopped timer gives no event for the tick it no longer sends: a period passes here.
    QTest::qWait(1500);
    QCOMPARE(statusText(window, "servoStateButton"), QString("伺服状态未知"));
    QVERIFY(!m_driveStateAction->isEnabled());
    QVERIFY(isGrey(m_driveStateAction->icon()));
    window->resize(1400, 800);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    TestSupport::saveShot(window, "mainwindow_unplugged.png");
}

void tst_MainWindow::driveCommandTheDriveDoesNotTakeIsSaid_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("pending");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("writes");
    QTest::newRow("restart refused") << "reset" << true << "伺服处于重启过程中..."
                                     << "驱动器拒绝了复位重启（异常码02），复位重启未执行！" << 1;
    QTest::newRow("restore refused") << "restore" << true << "伺服处于恢复出厂过程中..."
                                     << "驱动器拒绝了恢复出厂设置（异常码02），恢复出厂设置未执行！" << 1;
    QTest::newRow("restart unanswered") << "reset" << false << "伺服处于重启过程中..."
                                        << "驱动器未应答，复位重启未执行！" << 3;
    QTest::newRow("restore unanswered") << "restore" << false << "伺服处于恢复出厂过程中..."
                                        << "驱动器未应答，恢复出厂设置未执行！" << 3;
}

// A restart or factory restore the drive refuses ends with a box naming the refusal, one that it
// does not answer is written a few times and then said; while it waits the status bar shows it,
// and it is never carried out later.
void tst_MainWindow::driveCommandTheDriveDoesNotTakeIsSaid()
{
    QFETCH(QString, command);
    QFETCH(bool, refused);
    QFETCH(QString, pending);
    QFETCH(QString, said);
    QFETCH(int, writes);
    DriveSim sim(1);
    QVERIFY(sim.start());
    DriveStatus drive(sim);
    QVERIFY(QMetaObject::invokeMethod(window, "ChooseServo", Q_ARG(int, 1)));
    ShellFixture::openLink(window, sim.slavePath());
    QTRY_COMPARE_WITH_TIMEOUT(m_linkStateAction->text(), QString("驱动器当前连接状态：在线"), 10000);
    if (refused)
        sim.exceptionOn(0x1200, 2);
    else
        sim.silentOn(0x1200);

    ModalAnswerer answerer;
    if (command == "restore")
        answerer.answer("Yes");
    answerer.answer("OK");
    auto *label = window->findChild<QLabel *>("driveCommandLabel");
    action(window, command.toUtf8().constData())->trigger();
    const bool shownWhilePending = label && label->isVisible() && label->text() == pending;
    QTRY_VERIFY_WITH_TIMEOUT(answerer.seen().contains("警告：|" + said), 30000);
    QVERIFY(shownWhilePending);
    QCOMPARE(m_parameter._Access.RestartCmd.load(), quint16(0));
    QVERIFY(!label->isVisible());

    // Two status passes later the drive has had it as often as said, and nothing more.
    const int from = sim.requests().size();
    QVERIFY(TestSupport::waitUntil([&] {
        int alarmReads = 0;
        for (const DriveSim::Request &r : sim.requests().mid(from))
            alarmReads += r.function == 0x03 && r.address == 0x2F3D;
        return alarmReads >= 2;
    }, 30000));
    int written = 0;
    for (const DriveSim::Request &r : sim.requests())
        written += r.function == 0x06 && r.address == 0x1200;
    QCOMPARE(written, writes);
    QCOMPARE(drive.restarts() + drive.factoryRestores(), 0);
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
