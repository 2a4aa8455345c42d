// The main window's part in keeping the drive safe: a failed port open leaves it offline, a
// closed project leaves no E-stop key live and no stale release for the next drive, and closing
// the window switches a JOG trial or a test run off at the drive before the worker's loop ends.
#include <QtTest>

#include "GAIN/jogtest.h"
#include "InertiaIdentification/gainrun.h"
#include "InertiaIdentification/inertiaidentification.h"
#include "drivesim.h"
#include "shellfixture.h"
#include "sql/data_sql.h"
#include "startup.h"

#include <csignal>

#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>

using ShellFixture::action;
using ShellFixture::child;
using ShellFixture::openLink;

namespace {

QVector<DriveSim::Request> writesOf(const DriveSim &sim, quint16 reg, int from = 0)
{
    QVector<DriveSim::Request> out;
    for (const DriveSim::Request &r : sim.requests().mid(from))
        if (r.function == 0x06 && r.address == reg)
            out << r;
    return out;
}

const char *const kDriveActions[] = {"actionJOG", "alarm", "actionDIDO", "action_InertiaIdentification", "E_STOP",
                                     "R_E_STOP", "actionMC", "reset", "restore", "HomeAction", "MotorConfig_action"};

} // namespace

class tst_MotionStop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        ShellFixture::prepareWindowTests();
    }
    void init()
    {
        ShellFixture::resetStore();
        window = ShellFixture::freshWindow();
    }
    void cleanup()
    {
        delete window;
        window = nullptr;
        data_sql::closeDB();
    }

    void failedOpenLeavesTheWindowOffline();
    void closedProjectLeavesNoEStopKeyLive();
    void closingTheWindowSwitchesMotionOff_data();
    void closingTheWindowSwitchesMotionOff();
    void eStopKeyEndsMotionInEveryWindow_data();
    void eStopKeyEndsMotionInEveryWindow();
    void eStopStaysInReachWhileTheDriveIsSilent();
    void secondMotionWindowIsRefused();
    void terminationSignalWritesTheStops_data();
    void terminationSignalWritesTheStops();

private:
    // Starts the drive and opens the link to it through the main window.
    bool openDrive(DriveSim &sim)
    {
        if (!sim.start())
            return false;
        openLink(window, sim.slavePath());
        return TestSupport::waitUntil([] { return m_parameter._modbus.SerialOpen.load(); }, 20000);
    }

    MainWindow *window = nullptr;
};

void tst_MotionStop::failedOpenLeavesTheWindowOffline()
{
    ModalAnswerer answerer;
    answerer.setDefaultAnswer("OK");
    openLink(window, "/nonexistent/ttyMotion");
    QTRY_VERIFY_WITH_TIMEOUT(!answerer.seen().isEmpty(), 20000);
    QVERIFY(answerer.seen().first().startsWith("打开失败|"));
    QTRY_COMPARE(m_linkStateAction->text(), QString("驱动器当前连接状态：离线"));
    QVERIFY(child<QToolBar>(window, "mainToolBar")->styleSheet().contains("rgb(255, 0, 0)"));
    QVERIFY(!m_driveStateAction->isEnabled());
    QVERIFY(!window->statusRefreshRunning());
    for (const char *name : kDriveActions)
        QVERIFY2(!action(window, name)->isEnabled(), name);
}

void tst_MotionStop::closedProjectLeavesNoEStopKeyLive()
{
    ModalAnswerer answerer;
    answerer.setDefaultAnswer("Yes");
    QVERIFY(QMetaObject::invokeMethod(window, "ChooseServo", Q_ARG(int, 1)));
    window->closefile();
    QVERIFY(!window->paraPage());
    for (const char *name : kDriveActions)
        QVERIFY2(!action(window, name)->isEnabled(), name);

    // Neither the keys nor the actions themselves leave a request behind.
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_T);
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    action(window, "R_E_STOP")->trigger();
    action(window, "E_STOP")->trigger();
    QVERIFY(!m_parameter._EStop.StopRequest);
    QVERIFY(!m_parameter._EStop.ReleaseRequest);

    // The next drive connected gets no stop and no release.
    DriveSim sim(1);
    QVERIFY(sim.start());
    openLink(window, sim.slavePath());
    QTRY_COMPARE_WITH_TIMEOUT(m_linkStateAction->text(), QString("驱动器当前连接状态：在线"), 20000);
    QVERIFY(sim.waitForRequests(20, 30000));
    QVERIFY(writesOf(sim, 0x0D05).isEmpty());
}

void tst_MotionStop::closingTheWindowSwitchesMotionOff_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("servoOff");
    QTest::newRow("JOG trial") << "jog" << 0x1202 << 0x80;
    QTest::newRow("inertia test run") << "testRun" << 0x1203 << 0;
}

// The window waits, within bounds, for the servo off of a JOG trial or of the inertia
// identification's test run to be written and echoed before it ends the worker's loop.
void tst_MotionStop::closingTheWindowSwitchesMotionOff()
{
    QFETCH(QString, which);
    QFETCH(int, reg);
    QFETCH(int, servoOff);
    DriveSim sim(1);
    QVERIFY(openDrive(sim));
    QWidget *motion = nullptr;
    if (which == "jog") {
        window->showJogTest();
        auto *jog = window->findChild<JogTest *>();
        QVERIFY(jog && jog->isVisible());
        QTest::mouseClick(jog->findChild<QRadioButton *>("radioButton_EnaOn"), Qt::LeftButton);
        motion = jog;
    } else {
        auto *inertia = window->findChild<InertiaIdentification *>();
        QVERIFY(inertia);
        GainRun *run = inertia->runPage();
        run->show();
        run->findChild<QRadioButton *>("radioButton_EnaOn")->click();
        motion = run;
    }
    QTRY_VERIFY_WITH_TIMEOUT(sim.registerValue(reg) == 1, 20000);

    ModalAnswerer answerer;
    answerer.answer("Yes");
    const int from = sim.requests().size();
    QVERIFY(window->close());
    QVERIFY(!m_parameter._modbus.LoopRun);
    QVERIFY(!motion->isVisible());
    QCOMPARE(int(sim.registerValue(reg)), servoOff);
    const QVector<DriveSim::Request> after = writesOf(sim, reg, from);
    QVERIFY(!after.isEmpty());
    QCOMPARE(int(after.last().value), servoOff);
    QVERIFY(after.last().answered && !after.last().exception);
}

void tst_MotionStop::eStopKeyEndsMotionInEveryWindow_data()
{
    closingTheWindowSwitchesMotionOff_data();
}

// "T" pressed in the JOG test or in the modal test run: the E-stop goes out, the window shows its
// stopped state, and after the release nothing enables the drive until the operator asks again.
void tst_MotionStop::eStopKeyEndsMotionInEveryWindow()
{
    QFETCH(QString, which);
    QFETCH(int, reg);
    DriveSim sim(1);
    QVERIFY(openDrive(sim));
    QWidget *motion = nullptr;
    if (which == "jog") {
        window->showJogTest();
        motion = window->findChild<JogTest *>();
    } else {
        motion = window->findChild<InertiaIdentification *>()->runPage();
        motion->show();
    }
    auto *on = motion->findChild<QRadioButton *>("radioButton_EnaOn");
    auto *off = motion->findChild<QRadioButton *>("radioButton_EnaOff");
    on->click();
    QTRY_VERIFY_WITH_TIMEOUT(sim.registerValue(reg) == 1, 20000);

    QApplication::setActiveWindow(motion);
    QTest::keyClick(off, Qt::Key_T);
    QTRY_VERIFY_WITH_TIMEOUT(sim.registerValue(0x0D05) == 1, 20000);
    QVERIFY(off->isChecked() && !on->isChecked());
    QVERIFY(!m_parameter._Jog.ServoOn && !m_parameter._Gain.TestRunEnable);

    const int released = sim.requests().size();
    action(window, "R_E_STOP")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(sim.registerValue(0x0D05) == 0, 20000);
    const int alarmReads = sim.requests().size();
    QTRY_VERIFY_WITH_TIMEOUT(sim.requests().mid(alarmReads).size() > 40, 30000);
    for (const DriveSim::Request &r : writesOf(sim, reg, released))
        QVERIFY2(r.value != 1 && r.value != 0x11 && r.value != 0x21, qPrintable(QString::number(r.value, 16)));
    motion->close();
}

// A drive that falls silent may still hear the stop: the E-stop stays enabled while the port is
// open, and its key works.
void tst_MotionStop::eStopStaysInReachWhileTheDriveIsSilent()
{
    DriveSim sim(1);
    QVERIFY(openDrive(sim));
    QTRY_VERIFY_WITH_TIMEOUT(action(window, "E_STOP")->isEnabled(), 20000);
    sim.muteFor(1000000);
    QTRY_COMPARE_WITH_TIMEOUT(m_linkStateAction->text(), QString("驱动器当前连接状态：通讯中断"), 60000);
    QVERIFY(action(window, "E_STOP")->isEnabled());
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_T);
    QVERIFY(m_parameter._EStop.StopRequest);
    sim.clearFaults();
    QTRY_VERIFY_WITH_TIMEOUT(sim.registerValue(0x0D05) == 1, 30000);
}

// With the JOG test's servo on, the other motion windows do not open: a box names the window to
// close first. Switched off, the next one opens.
void tst_MotionStop::secondMotionWindowIsRefused()
{
    DriveSim sim(1);
    QVERIFY(openDrive(sim));
    window->showJogTest();
    auto *jog = window->findChild<JogTest *>();
    jog->findChild<QRadioButton *>("radioButton_EnaOn")->click();
    QVERIFY(m_parameter._Jog.ServoOn);

    ModalAnswerer answerer;
    for (const char *name : {"actionJogAndGain", "actionMC", "action_InertiaIdentification"}) {
        answerer.answer("OK");
        action(window, name)->trigger();
        QTRY_COMPARE(answerer.pending(), 0);
        QCOMPARE(answerer.seen().last(), QString("警告：|“JOG试运行”正在使能或运行电机，请先关闭该窗口！"));
    }
    QVERIFY(!window->findChild<InertiaIdentification *>()->runPage()->isVisible());
    jog->close();
    QVERIFY(!m_parameter._Jog.ServoOn);
    window->showJogTest();
    QVERIFY(jog->isVisible());
    QCOMPARE(answerer.seen().size(), 3);
    jog->close();
}

void tst_MotionStop::terminationSignalWritesTheStops_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// A termination signal with the JOG test turning the motor: the window's close path runs without
// its question, and the drive's last JOG word is the echoed servo off.
void tst_MotionStop::terminationSignalWritesTheStops()
{
    QFETCH(int, signal);
    Startup::endOnTerminationSignals();
    DriveSim sim(1);
    QVERIFY(openDrive(sim));
    window->showJogTest();
    auto *jog = window->findChild<JogTest *>();
    QTest::mouseClick(jog->findChild<QRadioButton *>("radioButton_EnaOn"), Qt::LeftButton);
    // Held through the window system, as a mouse does it: a run button acts only while the
    // mouse button is down.
    auto *left = jog->findChild<QPushButton *>("pushButton_L");
    QTest::mousePress(jog->windowHandle(), Qt::LeftButton, Qt::NoModifier, left->mapTo(jog, left->rect().center()));
    QTRY_VERIFY_WITH_TIMEOUT(sim.registerValue(0x1202) == 0x11, 20000);

    const int from = sim.requests().size();
    ::raise(signal);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 20000);
    QVERIFY(!m_parameter._modbus.LoopRun);
    const QVector<DriveSim::Request> after = writesOf(sim, 0x1202, from);
    QVERIFY(!after.isEmpty());
    QCOMPARE(int(after.last().value), 0x80);
    QVERIFY(after.last().answered && !after.last().exception);
}

QTEST_MAIN(tst_MotionStop)
#include "tst_motionstop.moc"
