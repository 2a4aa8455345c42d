// Every motion window of the main window, ended every way that is the worker's to serve, against
// the whole simulated drive: its stop goes out and the drive echoes it, and no run or enable word
// follows. The drive's request log is the witness.
#include <QtTest>

#include "GAIN/jogandgain.h"
#include "GAIN/jogtest.h"
#include "InertiaIdentification/gainrun.h"
#include "InertiaIdentification/inertiaidentification.h"
#include "MechanicalCharacteristic/mechanicalcharacteristic.h"
#include "fulldrive.h"
#include "shellfixture.h"
#include "sql/data_sql.h"
#include "startup.h"

#include <csignal>
#include <thread>

#include <QLineEdit>
#include <QTableWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

using ShellFixture::action;
using ShellFixture::openLink;

namespace
{
struct Word
{
    int reg;
    int value; // -1: any value but 0
};

// The window's stop for a plain let-go, and for every other end.
Word letGoStop(const QString &which)
{
    if (which == "JOG test")
        return {0x1202, 1};
    if (which == "wizard")
        return {0x2F0B, 0};
    if (which == "test run")
        return {0x1203, 1};
    return {0x2F36, 0};
}

Word endStop(const QString &which)
{
    if (which == "JOG test")
        return {0x1202, 0x80};
    if (which.startsWith("wizard"))
        return {0x2F00, 40};
    if (which == "test run")
        return {0x1203, 0};
    return {0x2F36, 0};
}

// Words that would turn the motor again, or enable it after an end that switches it off.
QVector<Word> motionWords(const QString &which, bool letGo)
{
    if (which == "JOG test")
        return letGo ? QVector<Word>{{0x1202, 0x11}, {0x1202, 0x21}}
                     : QVector<Word>{{0x1202, 1}, {0x1202, 0x11}, {0x1202, 0x21}};
    if (which.startsWith("wizard"))
        return letGo ? QVector<Word>{{0x2F0B, -1}}
                     : QVector<Word>{{0x2F0B, -1}, {0x2F00, 60}, {0x2F08, 1}, {0x2F17, -1}};
    if (which == "test run")
        return letGo ? QVector<Word>{{0x1203, 0x11}, {0x1203, 0x21}}
                     : QVector<Word>{{0x1203, 1}, {0x1203, 0x11}, {0x1203, 0x21}};
    return {{0x2F36, 1}, {0x2F08, 1}};
}

bool matches(const DriveSim::Request &r, const Word &w)
{
    return (r.function == 0x06 || r.function == 0x10) && r.address == w.reg
           && (w.value < 0 ? r.value != 0 : r.value == w.value);
}
} // namespace

class tst_MotionEnds : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        ShellFixture::prepareWindowTests();
        answerer.setDefaultAnswer("OK");
    }
    void init()
    {
        ShellFixture::resetStore();
        StoreReset::renew(m_parameter._JogAndGain);
        StoreReset::renew(m_parameter._Gain);
        StoreReset::renew(m_parameter._DATACURVE);
        StoreReset::renew(m_parameter._MC);
        window = ShellFixture::freshWindow();
    }
    void cleanup()
    {
        delete window;
        window = nullptr;
        data_sql::closeDB();
        drive.reset();
    }

    // First: a SIGTERM ends the application's event loop for good, and no box of a later quit
    // by the window's close would wait for its answer.
    void quittingWritesTheOwedStops_data();
    void quittingWritesTheOwedStops();
    void everyEndStopsTheMotor_data();
    void everyEndStopsTheMotor();

private:
    // A fresh drive on a link the settings dialog opened, and the window `which` brought into
    // motion at it; null when either could not be.
    QDialog *bringIntoMotion(const QString &which);
    QPushButton *runButton(const QString &which) const;
    // The wizard's limits found by JOG, then a continuous move on its second page.
    bool startWizardMove(QDialog *wizard);
    // Ends the motion of `which` the way `how` names.
    void end(const QString &which, const QString &how, QDialog *dlg);

    MainWindow *window = nullptr;
    std::unique_ptr<FullDrive> drive;
    ModalAnswerer answerer;
};

QPushButton *tst_MotionEnds::runButton(const QString &which) const
{
    if (which == "JOG test")
        return window->findChild<JogTest *>()->findChild<QPushButton *>("pushButton_L");
    if (which.startsWith("wizard"))
        return window->findChild<JogAndGain *>()->findChild<QPushButton *>("pushButton_7");
    if (which == "test run")
        return window->findChild<InertiaIdentification *>()->runPage()->findChild<QPushButton *>("pushButton_L");
    return window->findChild<MechanicalCharacteristic *>()->findChild<QPushButton *>("pushButton_4");
}

QDialog *tst_MotionEnds::bringIntoMotion(const QString &which)
{
    Startup::endOnTerminationSignals();
    drive.reset(new FullDrive(1));
    DriveSim &sim = drive->sim;
    if (!sim.start())
        return nullptr;
    openLink(window, sim.slavePath());
    if (!TestSupport::waitUntil([] { return m_parameter._modbus.SerialOpen.load(); }, 20000))
        return nullptr;
    auto written = [&](int reg, int value) {
        return TestSupport::waitUntil([&] { return sim.registerValue(quint16(reg)) == value; }, 30000);
    };
    QDialog *dlg = nullptr;
    if (which == "JOG test") {
        window->showJogTest();
        dlg = window->findChild<JogTest *>();
        QTest::mouseClick(dlg->findChild<QRadioButton *>("radioButton_EnaOn"), Qt::LeftButton);
        if (!written(0x1202, 1))
            return nullptr;
    } else if (which.startsWith("wizard")) {
        dlg = window->findChild<JogAndGain *>();
        dlg->show();
        auto *on = dlg->findChild<QPushButton *>("pushButton_5");
        if (!TestSupport::waitUntil([&] { return on->isEnabled(); }, 30000))
            return nullptr;
        on->click();
        if (!TestSupport::waitUntil([&] { return runButton(which)->isEnabled(); }, 30000))
            return nullptr;
        if (which == "wizard move")
            return startWizardMove(dlg) ? dlg : nullptr;
    } else if (which == "test run") {
        dlg = window->findChild<InertiaIdentification *>()->runPage();
        dlg->show();
        dlg->findChild<QRadioButton *>("radioButton_EnaOn")->click();
        if (!written(0x1203, 1))
            return nullptr;
    } else {
        drive->scope.scope.setTestDurationMs(600000);
        dlg = window->findChild<MechanicalCharacteristic *>();
        dlg->show();
        dlg->findChild<QPushButton *>("pushButton_3")->click();
        return TestSupport::waitUntil([&] {
            for (const DriveSim::Request &r : sim.requests())
                if (matches(r, {0x2F36, 1}) && r.answered)
                    return true;
            return false;
        }, 30000) ? dlg : nullptr;
    }
    QApplication::setActiveWindow(dlg);
    QTest::mousePress(runButton(which), Qt::LeftButton);
    const bool turning = which.startsWith("wizard")
                             ? TestSupport::waitUntil([&] { return drive->scope.motion.moving(); }, 30000)
                             : written(which == "JOG test" ? 0x1202 : 0x1203, 0x11);
    return turning ? dlg : nullptr;
}

bool tst_MotionEnds::startWizardMove(QDialog *wizard)
{
    const DriveMotion &motion = drive->scope.motion;
    auto jogTo = [&](const char *button, const std::function<bool()> &reached) {
        auto *jog = wizard->findChild<QPushButton *>(button);
        QApplication::setActiveWindow(wizard);
        QTest::mousePress(jog, Qt::LeftButton);
        const bool ok = TestSupport::waitUntil(reached, 30000);
        QTest::mouseRelease(jog, Qt::LeftButton);
        return ok && TestSupport::waitUntil([&] { return !motion.moving() && m_parameter._modbus.CyclicPoll; }, 30000);
    };
    // Room for the move's distance, found at 200 rpm.
    auto *speeds = wizard->findChild<QTableWidget *>("tableWidget");
    speeds->setCurrentCell(0, 1);
    speeds->item(0, 1)->setText("200");
    if (!TestSupport::waitUntil([&] { return drive->sim.registerValue(0x2F09) == 200; }, 30000)
        || !jogTo("pushButton_7", [&] { return motion.position() >= 12000; })
        || !jogTo("pushButton_8", [&] { return motion.position() <= -1000; }))
        return false;
    auto *negative = wizard->findChild<QLineEdit *>("lineEdit_3");
    if (!TestSupport::waitUntil([&] { return negative->text() == QString::number(motion.negativeLimit()); }, 30000))
        return false;
    wizard->findChild<QPushButton *>("pushButton")->click();
    if (!TestSupport::waitUntil([] { return !m_parameter._JogAndGain.SettingsRequest && m_parameter._modbus.CyclicPoll; },
                                30000))
        return false;
    QTest::mouseClick(wizard->findChild<QRadioButton *>("radioButton_2"), Qt::LeftButton);
    wizard->findChild<QPushButton *>("pushButton_11")->click();
    return TestSupport::waitUntil([&] { return m_parameter._JogAndGain.Running && motion.moving(); }, 30000);
}

void tst_MotionEnds::end(const QString &which, const QString &how, QDialog *dlg)
{
    if (how == "release" || how == "stream") {
        if (which == "frequency test")
            runButton(which)->click();
        else
            QTest::mouseRelease(runButton(which), Qt::LeftButton);
    } else if (how == "Esc") {
        QTest::keyClick(dlg->focusWidget() ? dlg->focusWidget() : dlg, Qt::Key_Escape);
    } else if (how == "close") {
        dlg->close();
    } else if (how == "E-stop") {
        action(window, "E_STOP")->trigger();
    } else if (how == "port close") {
        window->serialDialog()->findChild<QPushButton *>("close")->click();
    } else if (how == "silence") {
        drive->sim.muteFor(1000000);
        QVERIFY(TestSupport::waitUntil([] { return m_parameter._modbus.LinkDown.load(); }, 60000));
        drive->sim.clearFaults();
    } else if (how == "SIGTERM") {
        ::raise(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 30000);
    }
}

void tst_MotionEnds::everyEndStopsTheMotor_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("how");
    for (const char *which : {"JOG test", "wizard", "test run", "frequency test"}) {
        for (const char *how : {"release", "Esc", "close", "E-stop", "port close", "silence", "stream", "SIGTERM"}) {
            // The frequency test holds the link until it ends: no stream starts meanwhile.
            if (QString(which) == "frequency test" && QString(how) == "stream")
                continue;
            QTest::newRow(qPrintable(QString("%1, %2").arg(which, how))) << which << how;
        }
    }
}

void tst_MotionEnds::everyEndStopsTheMotor()
{
    QFETCH(QString, which);
    QFETCH(QString, how);
    QDialog *dlg = bringIntoMotion(which);
    QVERIFY2(dlg, "the link opened and the window set the motor going");
    DriveSim &sim = drive->sim;

    if (how == "stream") {
        // Continuous sampling started elsewhere while the button is held.
        DATACURVE_PARA &dc = m_parameter._DATACURVE;
        dc.ScopeData[0] = 11;
        dc.ScopeData[1] = 10;
        dc.ScopeData[2] = 0x8084;
        dc.ScopeData[3] = 0x878E;
        m_parameter._modbus.CyclicPoll = false;
        dc.ContinuousStart = 1;
        QVERIFY(TestSupport::waitUntil([&] { return drive->scope.scope.groupsSent() > 20; }, 20000));
    }

    const int from = sim.requests().size();
    end(which, how, dlg);
    const bool letGo = how == "release" || how == "stream";
    const Word stop = letGo ? letGoStop(which) : endStop(which);
    int stopAt = -1;
    QVERIFY2(TestSupport::waitUntil([&] {
                 const QVector<DriveSim::Request> log = sim.requests();
                 for (int i = from; i < log.size(); ++i)
                     if (matches(log[i], stop) && log[i].answered && !log[i].exception)
                         stopAt = i;
                 return stopAt >= 0;
             }, 60000),
             qPrintable(QString("0x%1 = 0x%2 echoed").arg(stop.reg, 0, 16).arg(stop.value, 0, 16)));
    if (how == "port close")
        QVERIFY(TestSupport::waitUntil([] { return !m_parameter._modbus.SerialOpen.load(); }, 20000));
    if (how == "SIGTERM")
        QVERIFY(TestSupport::waitUntil([] { return !m_parameter._modbus.LoopRun.load(); }, 20000));
    if (how == "stream")
        QVERIFY(drive->scope.scope.streaming());
    if (how == "E-stop")
        QVERIFY(drive->status.eStopActive());

    // Two status passes more (or the link's end), and nothing turns or enables the motor again.
    if (m_parameter._modbus.SerialOpen && m_parameter._modbus.LoopRun && !drive->scope.scope.streaming()) {
        const int reads = sim.requests().size();
        QVERIFY(TestSupport::waitUntil([&] {
            int alarmReads = 0;
            for (const DriveSim::Request &r : sim.requests().mid(reads))
                alarmReads += r.function == 0x03 && r.address == 0x2F3D;
            return alarmReads >= 2;
        }, 60000));
    } else {
        // A closed or streaming link gives no status pass to wait for: a stretch passes here.
        QTest::qWait(500);
    }
    for (const DriveSim::Request &r : sim.requests().mid(stopAt + 1))
        for (const Word &w : motionWords(which, letGo))
            QVERIFY2(!matches(r, w), qPrintable(QString("0x%1 = 0x%2").arg(r.address, 0, 16).arg(r.value, 0, 16)));
    if (dlg->isVisible())
        dlg->close();
}

void tst_MotionEnds::quittingWritesTheOwedStops_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("quit");
    QTest::addColumn<bool>("answersDuringClose");
    for (const char *quit : {"close", "SIGTERM"})
        for (const char *which : {"JOG test", "wizard JOG", "wizard move", "test run", "frequency test"})
            for (bool answers : {false, true})
                QTest::newRow(qPrintable(QString("%1, %2, %3").arg(which, quit, answers ? "answering" : "stalled")))
                    << QString(which) << QString(quit) << answers;
}

// The drive stalls while the motor turns, the hand lets go, the link is declared lost and the
// windows' flags are cleared; then the program is quit. The stops the worker owes reach the drive
// before the port closes, whether the drive answers again during the close or only after it, and
// nothing turns or enables the motor after them.
void tst_MotionEnds::quittingWritesTheOwedStops()
{
    QFETCH(QString, which);
    QFETCH(QString, quit);
    QFETCH(bool, answersDuringClose);
    QDialog *dlg = bringIntoMotion(which);
    QVERIFY2(dlg, "the link opened and the window set the motor going");
    DriveSim &sim = drive->sim;

    // What the drive carries out from here on it heard while it stalled, or later.
    const MyThread *worker = window->serialDialog()->myThread;
    const int from = sim.requests().size();
    sim.stall();
    if (which == "JOG test" || which == "wizard JOG" || which == "test run")
        QTest::mouseRelease(runButton(which), Qt::LeftButton);
    QVERIFY(TestSupport::waitUntil([] { return m_parameter._modbus.LinkDown.load(); }, 60000));
    // The frequency test ends its test; the user reads what the windows say before quitting.
    if (which == "frequency test")
        QVERIFY(TestSupport::waitUntil([&] { return !runButton(which)->isEnabled(); }, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(!qobject_cast<QMessageBox *>(QApplication::activeModalWidget()), 30000);

    // A busy drive answers again a moment into the close, while the window waits for it.
    struct Answering
    {
        std::thread thread;
        ~Answering()
        {
            if (thread.joinable())
                thread.join();
        }
    } answering;
    if (answersDuringClose)
        answering.thread = std::thread([&sim] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            sim.resume();
        });
    if (quit == "close") {
        answerer.answer("Yes");
        window->close();
        QVERIFY2(!window->isVisible(), qPrintable(answerer.seen().join(" / ")));
    } else {
        ::raise(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 30000);
    }
    // The program's end: the worker is joined and the port closed with the window.
    const quint64 sent = worker->requestsSent();
    delete window;
    window = nullptr;
    QVERIFY(!m_parameter._modbus.PortOpen);
    // The drive now carries out what it heard before the port closed.
    sim.resume();

    const Word stop = endStop(which);
    int stopAt = -1;
    QVERIFY2(TestSupport::waitUntil([&] {
                 const QVector<DriveSim::Request> log = sim.requests();
                 for (int i = from; i < log.size() && stopAt < 0; ++i)
                     if (matches(log[i], stop))
                         stopAt = i;
                 return stopAt >= 0;
             }, 30000),
             qPrintable(QString("0x%1 = 0x%2 written").arg(stop.reg, 0, 16).arg(stop.value, 0, 16)));
    // Every request the worker wrote before the close has been carried out.
    QVERIFY(TestSupport::waitUntil([&] { return quint64(sim.requests().size()) >= sent; }, 30000));
    for (const DriveSim::Request &r : sim.requests().mid(stopAt + 1))
        for (const Word &w : motionWords(which, false))
            QVERIFY2(!matches(r, w), qPrintable(QString("0x%1 = 0x%2").arg(r.address, 0, 16).arg(r.value, 0, 16)));
}

QTEST_MAIN(tst_MotionEnds)
#include "tst_motionends.moc"
