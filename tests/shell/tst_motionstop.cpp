// The main window's part in keeping the drive safe: a failed port open leaves it offline, a
// closed project leaves no E-stop key live and no stale release for the next drive, and closing
// the window switches a JOG trial off at the drive before the worker's loop ends.
#include <QtTest>

#include "GAIN/jogtest.h"
#include "InertiaIdentification/gainrun.h"
#include "InertiaIdentification/inertiaidentification.h"
#include "drivesim.h"
#include "shellfixture.h"
#include "sql/data_sql.h"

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
        initShellResources();
        ShellFixture::isolateUserFolders();
        qApp->setQuitOnLastWindowClosed(false);
    }
    void init()
    {
        ShellFixture::resetStore();
        m_parameter._modbus.SerialOpen = false;
        data_sql::closeDB();
        CatalogueFixture::makeProgramDir();
        window = ShellFixture::makeWindow();
    }
    void cleanup()
    {
        delete window;
        window = nullptr;
        data_sql::closeDB();
    }

    void failedOpenLeavesTheWindowOffline();
    void closedProjectLeavesNoEStopKeyLive();
    void closingTheWindowSwitchesTheJogTrialOff();
    void closingTheWindowSwitchesTheTestRunOff();

private:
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

// The window waits, within bounds, for the servo off of the JOG trial to be written and echoed
// before it ends the worker's loop.
void tst_MotionStop::closingTheWindowSwitchesTheJogTrialOff()
{
    DriveSim sim(1);
    QVERIFY(sim.start());
    openLink(window, sim.slavePath());
    QTRY_VERIFY_WITH_TIMEOUT(m_parameter._modbus.SerialOpen, 20000);
    window->showJogTest();
    auto *jog = window->findChild<JogTest *>();
    QVERIFY(jog && jog->isVisible());
    QTest::mouseClick(jog->findChild<QRadioButton *>("radioButton_EnaOn"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(sim.registerValue(0x1202) == 1, 20000);

    ModalAnswerer answerer;
    answerer.answer("Yes");
    const int from = sim.requests().size();
    QVERIFY(window->close());
    QVERIFY(!m_parameter._modbus.LoopRun);
    QVERIFY(!jog->isVisible());
    QCOMPARE(int(sim.registerValue(0x1202)), 0x80);
    const QVector<DriveSim::Request> after = writesOf(sim, 0x1202, from);
    QVERIFY(!after.isEmpty());
    QCOMPARE(int(after.last().value), 0x80);
    QVERIFY(after.last().answered && !after.last().exception);
}

// The same for the inertia identification's test run: servo off (0x1203 = 0) written and echoed
// before the worker's loop ends.
void tst_MotionStop::closingTheWindowSwitchesTheTestRunOff()
{
    DriveSim sim(1);
    QVERIFY(sim.start());
    openLink(window, sim.slavePath());
    QTRY_VERIFY_WITH_TIMEOUT(m_parameter._modbus.SerialOpen, 20000);
    auto *inertia = window->findChild<InertiaIdentification *>();
    QVERIFY(inertia);
    GainRun *run = inertia->runPage();
    run->show();
    run->findChild<QRadioButton *>("radioButton_EnaOn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(sim.registerValue(0x1203) == 1, 20000);

    ModalAnswerer answerer;
    answerer.answer("Yes");
    const int from = sim.requests().size();
    QVERIFY(window->close());
    QVERIFY(!m_parameter._modbus.LoopRun);
    QVERIFY(!run->isVisible());
    QCOMPARE(int(sim.registerValue(0x1203)), 0);
    const QVector<DriveSim::Request> after = writesOf(sim, 0x1203, from);
    QVERIFY(!after.isEmpty());
    QCOMPARE(int(after.last().value), 0);
    QVERIFY(after.last().answered && !after.last().exception);
}

QTEST_MAIN(tst_MotionStop)
#include "tst_motionstop.moc"
