// The stops the worker owes the drive, against the whole simulated drive: every stop a window asks
// for goes through one checked path (repeated until the drive echoes it), also while the drive
// streams and while the E-stop is engaged; a flag set during an exchange is looked at before the
// worker sleeps; starts go out in the status holds; and a request a window posts is served
// whatever the status-cycle flag says. The drive's request log is the witness.
#include <QtTest>

#include <thread>

#include "batchrig.h"
#include "scoperig.h"
#include "stoprig.h"

namespace
{
JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
JOG_PARA &jog = m_parameter._Jog;
GAIN_PARA &gain = m_parameter._Gain;

// What the test run's ON does.
void switchTestRunOn()
{
    gain.TestRunStart = 1;
    gain.TestRunEnable = 1;
}
} // namespace

class tst_stoppath : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { rig.finish(); }

    void refusedStopIsRepeatedUntilEchoed_data();
    void refusedStopIsRepeatedUntilEchoed();
    void eStopWithWizardJogHeldLeavesTheTrialMode();
    void letGoWhileTheDriveStreams_data();
    void letGoWhileTheDriveStreams();
    void nothingStartsDuringTheEStop();
    void stopAskedDuringAnExchangeIsNotHeldForThePace();
    void startsGoOutInTheStatusHolds_data();
    void startsGoOutInTheStatusHolds();
    void testRunOnLeavesAHeldRunWord();
    void readPostedAfterTheSamplingStopIsServed();
    void batchLeftRunningOutlivesAnotherJob();
    void closeWrittenFromInsideARefusedReadEndsIt();

private:
    bool bringIntoMotion(const QString &which) { return rig.bringIntoMotion(which); }
    bool moving(const QString &which) const { return rig.moving(which); }

    StopRig rig;
};

void tst_stoppath::refusedStopIsRepeatedUntilEchoed_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::newRow("wizard JOG let go") << "wizard JOG" << 0x2F0B << 0;
    QTest::newRow("wizard switched off") << "trial mode" << 0x2F00 << 40;
    QTest::newRow("move stopped") << "move" << 0x2F17 << 0;
    QTest::newRow("test run let go") << "test run" << 0x1203 << 1;
    QTest::newRow("JOG test let go") << "JOG test" << 0x1202 << 1;
}

// The drive answers the stop with an exception (busy): the stop is no stop done. It is written
// again until the drive echoes it, and only then is the motion over.
void tst_stoppath::refusedStopIsRepeatedUntilEchoed()
{
    QFETCH(QString, which);
    QFETCH(int, reg);
    QFETCH(int, value);
    QVERIFY(rig.start());
    QVERIFY(bringIntoMotion(which));
    rig.sim->exceptionOn(quint16(reg), 6);
    const int from = rig.logSize();
    if (which == "wizard JOG") {
        StopRig::letGoWizardJog();
    } else if (which == "trial mode") {
        StopRig::switchWizardOff();
    } else if (which == "move") {
        jg.RunCommand = 0;
        jg.PauseRequest = 1;
    } else if (which == "test run") {
        gain.TestRunLeft = 0;
    } else {
        jog.ButtonReleased = 1;
        jog.ButtonChanged = 1;
    }
    QVERIFY2(TestSupport::waitUntil([&] { return rig.writesOf(quint16(reg), quint16(value), from).size() >= 3; },
                                    20000),
             "the refused stop is written again");
    QVERIFY(moving(which));
    rig.sim->clearFaults();
    QVERIFY(TestSupport::waitUntil([&] { return rig.echoed(quint16(reg), quint16(value), from); }, 20000));
    QVERIFY(TestSupport::waitUntil([&] { return !moving(which); }, 10000));
}

// "T" with the wizard's JOG held: the window lets the JOG go and switches off, and the worker leaves
// the trial mode after the E-stop; no trial-mode keep-alive follows.
void tst_stoppath::eStopWithWizardJogHeldLeavesTheTrialMode()
{
    QVERIFY(rig.start());
    QVERIFY(bringIntoMotion("wizard JOG"));
    const int from = rig.logSize();
    m_parameter._EStop.StopRequest = true;
    StopRig::letGoWizardJog();
    StopRig::switchWizardOff();
    QVERIFY(TestSupport::waitUntil([&] { return rig.echoed(0x2F00, 40, from); }, 20000));
    QVERIFY(rig.full->status.eStopActive());
    QVERIFY(!rig.full->scope.motion.moving());
    QVERIFY(rig.waitForCycles(2));
    const QVector<DriveSim::Request> log = rig.sim->requests();
    int left = -1;
    for (int i = from; i < log.size(); ++i)
        if (log[i].function == 0x06 && log[i].address == 0x2F00)
            left = i;
    QVERIFY(left >= 0);
    QCOMPARE(int(log[left].value), 40);
    QVERIFY(rig.writesOf(0x2F00, 60, left).isEmpty());
    QVERIFY(!jg.JogEnabled && !jg.JogActive);
    QVERIFY(m_parameter._modbus.CyclicPoll);
}

void tst_stoppath::letGoWhileTheDriveStreams_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("reg");
    QTest::newRow("JOG test") << "JOG test" << 0x1202;
    QTest::newRow("test run") << "test run" << 0x1203;
}

// A button held while continuous sampling is started elsewhere, then let go: the standing word goes
// out between the stream's groups, echoed, and the stream goes on.
void tst_stoppath::letGoWhileTheDriveStreams()
{
    QFETCH(QString, which);
    QFETCH(int, reg);
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    QVERIFY(rig.start());
    QVERIFY(bringIntoMotion(which));
    rig.full->scope.setStreamBaud(115200);
    ScopeRig::startContinuous(10);
    QVERIFY(TestSupport::waitUntil([&] { return dc.ContinuousRunning && rig.full->scope.scope.groupsSent() > 20; },
                                   15000));
    const int from = rig.logSize();
    if (which == "JOG test") {
        jog.ButtonReleased = 1;
        jog.ButtonChanged = 1;
    } else {
        gain.TestRunLeft = 0;
    }
    QVERIFY(TestSupport::waitUntil([&] { return rig.echoed(quint16(reg), 1, from); }, 10000));
    QVERIFY(!moving(which));
    QVERIFY(dc.ContinuousRunning);
    QVERIFY(rig.full->scope.scope.streaming());
    QCOMPARE(rig.count("ContinuousOneGroupAlarm"), 0);

    dc.ContinuousStop = 1;
    QVERIFY(rig.waitFor("stopContinuousSample", 1, 10000));
}

// While the E-stop is engaged the worker writes no enable, run or start word, whatever the windows
// ask; nothing asked meanwhile goes out at the release.
void tst_stoppath::nothingStartsDuringTheEStop()
{
    QVERIFY(rig.start());
    m_parameter._EStop.StopRequest = true;
    QVERIFY(TestSupport::waitUntil([&] { return rig.full->status.eStopActive() && !m_parameter._EStop.StopRequest; },
                                   10000));
    const int from = rig.logSize();
    jog.ServoOn = true;
    StopRig::pressJogTest();
    gain.TestRunStart = 1;
    gain.TestRunEnable = 1;
    gain.TestRunLeft = 1;
    m_parameter._MC.TestRunning = 1;
    m_parameter._modbus.CyclicPoll = false;
    QVERIFY(rig.waitForCycles(2));
    m_parameter._EStop.ReleaseRequest = true;
    QVERIFY(TestSupport::waitUntil([&] { return !rig.full->status.eStopActive(); }, 10000));
    QVERIFY(rig.waitForCycles(2));

    for (const DriveSim::Request &r : rig.sim->requests().mid(from)) {
        if (r.function != 0x06)
            continue;
        const bool start = ((r.address == 0x1202 || r.address == 0x1203) && (r.value == 1 || r.value == 0x11))
                           || (r.address == 0x2F36 && r.value == 1) || (r.address == 0x2F08 && r.value == 1);
        QVERIFY2(!start, qPrintable(QString("0x%1 = 0x%2").arg(r.address, 0, 16).arg(r.value, 0, 16)));
    }
    QVERIFY(!jog.ServoOn && !gain.TestRunEnable && !m_parameter._MC.TestRunning);
}

// The JOG test's let-go is written in a status hold; the close that comes while its reply is on the
// way is written at once, not when the hold has run out. At 9600 baud a hold lasts about 230 ms.
void tst_stoppath::stopAskedDuringAnExchangeIsNotHeldForThePace()
{
    QVERIFY(rig.start(2));
    QVERIFY(bringIntoMotion("JOG test"));
    std::atomic<int> phase{0};
    std::atomic<int> release{-1};
    DriveSim *sim = rig.sim;
    rig.sim->setRequestObserver([&phase, &release, sim](const DriveSim::Request &r) {
        // A status read is answered: the worker's hold follows; the let-go goes out in it.
        if (phase == 0 && r.function == 0x03 && r.address == 0x1300) {
            phase = 1;
            jog.ButtonReleased = 1;
            jog.ButtonChanged = 1;
        } else if (phase == 1 && r.function == 0x06 && r.address == 0x1202 && r.value == 1) {
            release = sim->requests().size() - 1;
            phase = 2;
            StopRig::switchJogTestOff();
        }
    });
    QVERIFY(TestSupport::waitUntil([&] { return phase == 2 && rig.echoed(0x1202, 0x80, release); }, 20000));
    QVERIFY(rig.waitForCycles(1));
    rig.sim->setRequestObserver(nullptr);

    const QVector<DriveSim::Request> log = rig.sim->requests();
    int servoOff = -1;
    int nextStatus = -1;
    for (int i = release + 1; i < log.size(); ++i) {
        if (servoOff < 0 && log[i].function == 0x06 && log[i].address == 0x1202 && log[i].value == 0x80)
            servoOff = i;
        if (servoOff >= 0 && nextStatus < 0 && SimDrive::isStatusRequest(log[i]))
            nextStatus = i;
    }
    QVERIFY(servoOff > release && nextStatus > servoOff);
    // Not at the end of the hold: nearer the let-go than the status read that ends the hold.
    QVERIFY2(log[servoOff].timeMs - log[release].timeMs < log[nextStatus].timeMs - log[servoOff].timeMs,
             qPrintable(QString("let-go %1 ms, servo off %2 ms, next status read %3 ms")
                            .arg(log[release].timeMs).arg(log[servoOff].timeMs).arg(log[nextStatus].timeMs)));
}

void tst_stoppath::startsGoOutInTheStatusHolds_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::newRow("servo on") << "servo on" << 0x1202 << 1;
    QTest::newRow("JOG test pressed") << "press" << 0x1202 << 0x11;
    QTest::newRow("E-stop released") << "release" << 0x0D05 << 0;
    QTest::newRow("test run pressed") << "test run" << 0x1203 << 0x11;
    QTest::newRow("test run switched on") << "test run on" << 0x1203 << 1;
}

// A start asked for while a status read is on the line goes out in that read's hold, before the
// next status read, not at its place in the pass.
void tst_stoppath::startsGoOutInTheStatusHolds()
{
    QFETCH(QString, start);
    QFETCH(int, reg);
    QFETCH(int, value);
    QVERIFY(rig.start());
    if (start == "press") {
        jog.ServoOn = true;
        QVERIFY(TestSupport::waitUntil([&] { return rig.full->status.jogWord() == 1; }, 10000));
    } else if (start == "test run") {
        gain.TestRunStart = 1;
        gain.TestRunEnable = 1;
        QVERIFY(TestSupport::waitUntil([&] { return rig.full->status.testRunWord() == 1; }, 10000));
    } else if (start == "release") {
        m_parameter._EStop.StopRequest = true;
        QVERIFY(TestSupport::waitUntil([&] { return rig.full->status.eStopActive(); }, 10000));
    }
    QVERIFY(rig.waitForCycles(1));
    std::atomic<int> askedAt{-1};
    const QString asked = start;
    DriveSim *sim = rig.sim;
    rig.sim->setRequestObserver([&askedAt, asked, sim](const DriveSim::Request &r) {
        if (askedAt >= 0 || r.function != 0x03 || r.address != 0x1300)
            return;
        askedAt = sim->requests().size();
        if (asked == "servo on")
            jog.ServoOn = true;
        else if (asked == "press")
            StopRig::pressJogTest();
        else if (asked == "test run")
            gain.TestRunLeft = 1;
        else if (asked == "test run on")
            switchTestRunOn();
        else
            m_parameter._EStop.ReleaseRequest = true;
    });
    QVERIFY(TestSupport::waitUntil([&] { return askedAt >= 0 && rig.echoed(quint16(reg), quint16(value), askedAt); },
                                   20000));
    rig.sim->setRequestObserver(nullptr);
    QCOMPARE(rig.statusRequestsBeforeWrite(quint16(reg), quint16(value), askedAt), 0);
}

// The test run is switched on and its run button pressed at once: the standing word of the ON
// never goes out over the run word the hand holds.
void tst_stoppath::testRunOnLeavesAHeldRunWord()
{
    QVERIFY(rig.start());
    QVERIFY(rig.waitForCycles(1));
    std::atomic<int> askedAt{-1};
    DriveSim *sim = rig.sim;
    rig.sim->setRequestObserver([&askedAt, sim](const DriveSim::Request &r) {
        if (askedAt >= 0 || r.function != 0x03 || r.address != 0x1300)
            return;
        askedAt = sim->requests().size();
        switchTestRunOn();
        gain.TestRunLeft = 1;
    });
    QVERIFY(TestSupport::waitUntil([&] { return askedAt >= 0 && rig.full->status.testRunWord() == 0x11; }, 20000));
    rig.sim->setRequestObserver(nullptr);
    QVERIFY(rig.waitForCycles(2));
    QCOMPARE(rig.full->status.testRunWord(), quint16(0x11));
    QVERIFY(rig.writesOf(0x1203, 1, askedAt).isEmpty());
    QCOMPARE(rig.statusRequestsBeforeWrite(0x1203, 0x11, askedAt), 0);
}

// The sampling stop's echo does not strand a parameter read posted while the worker waited to
// write that stop: the read is served and reports its end.
void tst_stoppath::readPostedAfterTheSamplingStopIsServed()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    QVERIFY(rig.start());
    ScopeRig::startContinuous(10);
    QVERIFY(TestSupport::waitUntil([&] { return dc.ContinuousRunning && rig.full->scope.scope.groupsSent() > 10; },
                                   15000));
    dc.ContinuousStop = 1;
    QVERIFY(TestSupport::waitUntil([&] { return !dc.ContinuousRunning; }, 10000));
    QList<BatchRig::Item> items;
    for (quint16 reg : DriveParams::DIDORegisters)
        items.append({reg, 16, 0});
    BatchRig::postRead(items);
    QVERIFY(rig.waitFor("stopContinuousSample", 1, 10000));
    QVERIFY(rig.waitFor("ParamPrift", 1, 20000));
    QVERIFY(rig.named("ParamPrift").first().args.at(0).toBool());
    QCOMPARE(m_parameter._ParaTransfer.ReadValue.size(), items.size());
    QVERIFY(TestSupport::waitUntil([] { return m_parameter._modbus.CyclicPoll.load(); }, 10000));
}

// A parameter write left running while another window's job starts and ends: the other job's end
// does not hand the link back over the write, which goes on to its last item.
void tst_stoppath::batchLeftRunningOutlivesAnotherJob()
{
    QVERIFY(rig.start());
    QList<BatchRig::Item> items;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 16; ++i)
            items.append({DriveParams::DIDORegisters[i], 16, DriveParams::DIDOFactory[i]});
    std::atomic<bool> posted{false};
    rig.sim->setRequestObserver([&posted](const DriveSim::Request &r) {
        // The gain read is posted while the write runs, as a window opened meanwhile posts it.
        if (!posted && r.function == 0x06 && r.address == DriveParams::DIDORegisters[5]) {
            posted = true;
            GAIN_PARA &g = m_parameter._Gain;
            g.ReadSent = 0;
            g.ReadDone = 0;
            m_parameter._modbus.CyclicPoll = false;
            g.ReadConfigRequest = 1;
        }
    });
    // The inertia page gives the link back when its read reports.
    QObject::connect(rig.worker, &MyThread::readGainConfigParaFinish, &rig.context,
                     [] { m_parameter._modbus.CyclicPoll = true; });
    BatchRig::postWrite(items, false);
    QVERIFY(rig.waitFor("readGainConfigParaFinish", 1, 30000));
    QVERIFY(rig.waitFor("WriteParaFinish", 1, 30000));
    QCOMPARE(m_parameter._ParaTransfer.WriteIndex.load(), items.size());
    QVERIFY(TestSupport::waitUntil([] { return m_parameter._modbus.CyclicPoll.load(); }, 10000));
}

// The wizard is closed while its settings read repeats a register the drive refuses; the close
// sequence is written from inside that repetition, and the read ends with it.
void tst_stoppath::closeWrittenFromInsideARefusedReadEndsIt()
{
    QVERIFY(rig.start());
    rig.sim->exceptionOn(0xE2D, 2);
    std::atomic<int> refused{0};
    rig.sim->setRequestObserver([&refused](const DriveSim::Request &r) {
        // In the worker's gap between two tries, which serves the stops asked meanwhile.
        if (r.address == 0xE2D && r.exception && ++refused == 5)
            std::thread([] {
                QThread::msleep(3);
                jg.CloseRequest = 1;
                m_parameter._modbus.CyclicPoll = false;
            }).detach();
    });
    m_parameter._modbus.CyclicPoll = false;
    jg.ReadAllRequest = 1;
    QVERIFY(rig.waitFor("readJogGainParaFinish", 1, 20000));
    QVERIFY(!rig.named("readJogGainParaFinish").first().args.at(1).toBool());
    // The read ends as soon as the close is asked for; the close's own sequence may still be on
    // its way when the report arrives.
    QVERIFY(TestSupport::waitUntil([&] { return rig.echoed(0x2F00, 40); }, 10000));
    QVERIFY(rig.statusCycleAfter(rig.logSize()));
    rig.sim->setRequestObserver(nullptr);
}

QTEST_MAIN(tst_stoppath)
#include "tst_stoppath.moc"
