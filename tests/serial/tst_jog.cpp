// The worker's JOG, positioning-trial and auto-tuning sequences against the simulated drive's
// trial-mode model.

#include "scoperig.h"
#include "serial/linkcode.h"
#include "serial/modbusframe.h"
#include "serial/transactionresult.h"

#include <QtTest>

namespace
{
JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;

struct Finish
{
    int num;
    bool ok;
    int mode;
};

QList<Finish> finishes(const ScopeRig &rig)
{
    QList<Finish> out;
    for (const auto &e : rig.named("readJogGainParaFinish"))
        out.append({e.args[0].toInt(), e.args[1].toBool(), e.args[2].toInt()});
    return out;
}

bool hasFinish(const ScopeRig &rig, int num, int mode = 0)
{
    for (const Finish &f : finishes(rig))
        if (f.num == num && f.ok && f.mode == mode)
            return true;
    return false;
}
} // namespace

class tst_jog : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(rig.start()); }
    void cleanup() { rig.stop(); }

    void readAllFillsStore();
    void silentDriveEndsReadAll();
    void refusedReadGivenUpWhenWizardCloses();
    void enteringTrialModeWritesFifteenRegisters();
    void jogPressAndRelease_data();
    void jogPressAndRelease();
    void silenceWhileJogHeld();
    void singleMoveEndsBackAtStart();
    void singleMoveThatNeverLeavesEnds_data();
    void singleMoveThatNeverLeavesEnds();
    void refusedTrialStatusLeavesTheTrialMode();
    void continuousMoveRunsUntilPaused();
    void trialModeEndsWithTheLink();
    void autoTuning_data();
    void autoTuning();

private:
    bool enterTrialMode(int waitMs = 150);
    bool startMove(int mode);

    ScopeRig rig;
};

bool tst_jog::enterTrialMode(int waitMs)
{
    // On a busy machine the drive may take the last write after the worker has gone on.
    return ScopeRig::enterTrialMode(waitMs)
           && TestSupport::waitUntil([&] { return rig.drive->motion.trialMode(); }, 15000);
}

bool tst_jog::startMove(int mode)
{
    // The wizard takes the start position from the position the status cycle reads.
    if (!TestSupport::waitUntil([&] { return jg.CurrentPosition == rig.drive->motion.position(); }, 5000))
        return false;
    jg.StartPosition = jg.CurrentPosition.load();
    jg.RunMode = quint16(mode);
    jg.RunCommand = 1;
    m_parameter._modbus.CyclicPoll = false;
    jg.RunRequest = 1;
    return TestSupport::waitUntil([] { return jg.Running.load(); }, 10000);
}

void tst_jog::readAllFillsStore()
{
    DriveMotion &motion = rig.drive->motion;
    const quint16 trial[][2] = {{0x2F09, 321}, {0x2F0A, 77}, {0x2F14, 0x3039}, {0x2F15, 1}, {0x2F1E, 850},
                                {0x2F1F, 120}, {0x2F18, 640}, {0x2F19, 2100}, {0x2F1A, 1700}, {0x2F1B, 35}};
    for (const auto &p : trial)
        QVERIFY(motion.handleWrite(p[0], p[1]));
    const quint16 params[] = {0x300, 0x301, 0xE2D, 0x302, 0xE16, 0xE17, 0xE18, 0xE00, 0xE01, 0xE02, 0xE03,
                              0xE04, 0xE05, 0xE06, 0xE07, 0xE08, 0xE09, 0xE0A, 0xE0B, 0xE0C, 0xE24};
    for (quint16 reg : params)
        rig.sim->setRegister(reg, quint16(1000 + (reg & 0xFF)));

    m_parameter._modbus.CyclicPoll = false;
    jg.ReadAllRequest = 1;
    QVERIFY(TestSupport::waitUntil([&] { return hasFinish(rig, 29); }, 20000));
    QVERIFY(m_parameter._modbus.CyclicPoll);

    QCOMPARE(int(jg.JogSpeed), 321);
    QCOMPARE(int(jg.JogAccTime), 77);
    QCOMPARE(jg.MoveDistance, 0x10000 + 0x3039);
    QCOMPARE(jg.MaxMoveSpeed, 850);
    QCOMPARE(jg.AccDecTime, 120);
    QCOMPARE(jg.WaitTime, 640);
    QCOMPARE(jg.AllowedMaxSpeed, 2100);
    QCOMPARE(jg.AllowedMaxLoad, 1700);
    QCOMPARE(jg.AllowedMaxDisplacement, 35);
    QCOMPARE(int(jg.TuneMode), 1000);
    QCOMPARE(int(jg.RigidityLevel), 1001);
    QCOMPARE(int(jg.OnlineInertiaMode), 1000 + 0x2D);
    QCOMPARE(int(jg.InertiaRatio), 1002);
    QCOMPARE(int(jg.TorqueCompensation), 1000 + 0x16);
    QCOMPARE(int(jg.ForwardFriction), 1000 + 0x17);
    QCOMPARE(int(jg.ReverseFriction), 1000 + 0x18);
    QCOMPARE(int(jg.AdaptiveFilterMode), 1000);
    for (int n = 0; n < 12; ++n)
        QCOMPARE(int(jg.Notch[n / 3][n % 3]), 1000 + 1 + n);
    QCOMPARE(int(jg.VibrationThreshold), 1000 + 0x24);
}

void tst_jog::silentDriveEndsReadAll()
{
    rig.sim->muteFor(1000000);
    m_parameter._modbus.CyclicPoll = false;
    jg.ReadAllRequest = 1;
    QVERIFY(TestSupport::waitUntil([&] { return !finishes(rig).isEmpty(); }, 20000));
    const Finish f = finishes(rig).first();
    QCOMPARE(f.num, 29);
    QVERIFY(!f.ok);
    QVERIFY(m_parameter._modbus.CyclicPoll);
    rig.sim->clearFaults();
}

void tst_jog::refusedReadGivenUpWhenWizardCloses()
{
    // The drive keeps refusing one setting: the read-all repeats it until the wizard closes, then
    // reports failure and the close sequence goes out.
    rig.sim->exceptionOn(0xE2D, 2);
    m_parameter._modbus.CyclicPoll = false;
    jg.ReadAllRequest = 1;
    QVERIFY(rig.sim->waitForRequests(20, 10000));
    QVERIFY(finishes(rig).isEmpty());
    jg.CloseRequest = 1;
    QVERIFY(TestSupport::waitUntil([&] { return !finishes(rig).isEmpty(); }, 10000));
    QCOMPARE(finishes(rig).first().num, 29);
    QVERIFY(!finishes(rig).first().ok);
    QVERIFY(TestSupport::waitUntil([&] {
        const auto mode = rig.writes(0x2F00);
        return !mode.isEmpty() && mode.last().value == 40;
    }, 10000));
    rig.sim->clearFaults();
}

void tst_jog::enteringTrialModeWritesFifteenRegisters()
{
    jg.JogSpeed = 150;
    jg.JogAccTime = 60;
    jg.MoveDistance = 70000; // more than one register holds
    jg.MaxMoveSpeed = 700;
    jg.AccDecTime = 90;
    jg.AllowedMaxSpeed = 1200;
    jg.AllowedMaxLoad = 1400;
    jg.AllowedMaxDisplacement = 80;
    rig.sim->clearLog();
    QVERIFY(enterTrialMode());

    QVector<DriveSim::Request> log;
    for (const DriveSim::Request &r : rig.jobRequests())
        if (r.function == 0x06 || r.function == 0x10)
            log.append(r);
    QVERIFY(log.size() >= 15);
    const int expected[15][2] = {{0x2F09, 150}, {0x2F0A, 60}, {0x2F14, 70000}, {0x2F1E, 700}, {0x2F1F, 90},
                                 {0x2F18, 150}, {0x2F19, 1200}, {0x2F1A, 1400}, {0x2F1B, 80}, {0x2F0B, 0},
                                 {0x2F0C, 0}, {0x2F1D, 1}, {0x2F01, 1}, {0x2F00, 60}, {0x2F08, 1}};
    for (int i = 0; i < 15; ++i) {
        QCOMPARE(int(log[i].address), expected[i][0]);
        if (i == 2) {
            QCOMPARE(int(log[i].function), 0x10);
            QCOMPARE(log[i].values, QVector<quint16>({quint16(70000 & 0xFFFF), quint16(70000 >> 16)}));
        } else {
            QCOMPARE(int(log[i].function), 0x06);
            QCOMPARE(int(log[i].value), expected[i][1]);
        }
    }
    QCOMPARE(rig.drive->motion.reg(0x2F14) | rig.drive->motion.reg(0x2F15) << 16, 70000);
}

void tst_jog::jogPressAndRelease_data()
{
    QTest::addColumn<int>("press");
    QTest::addColumn<bool>("releasedAtOnce");
    QTest::newRow("JOG+") << 1 << false;
    QTest::newRow("JOG-") << 4 << false;
    QTest::newRow("JOG+ released before the worker saw it") << 1 << true;
}

void tst_jog::jogPressAndRelease()
{
    QFETCH(int, press);
    QFETCH(bool, releasedAtOnce);
    const bool plus = press == 1;
    DriveMotion &motion = rig.drive->motion;
    QVERIFY(enterTrialMode());
    rig.sim->clearLog();

    m_parameter._modbus.CyclicPoll = false;
    jg.JogReleased = releasedAtOnce ? 1 : 0;
    jg.JogState = quint16(press);
    jg.JogActive = 1;
    if (!releasedAtOnce) {
        QVERIFY(TestSupport::waitUntil([&] { return jg.JogState == (plus ? 3 : 6); }, 10000));
        QVERIFY(TestSupport::waitUntil([&] { return qAbs(motion.position()) > 1500; }, 10000));
        jg.JogReleased = 1;
    }
    QVERIFY(TestSupport::waitUntil([] { return !jg.JogActive && m_parameter._modbus.CyclicPoll; }, 10000));
    QCOMPARE(int(jg.JogState), 0);
    QVERIFY(!motion.moving());

    const QVector<DriveSim::Request> jog = rig.writes(0x2F0B);
    QVERIFY(!jog.isEmpty());
    QCOMPARE(int(jog.last().value), 0);
    if (releasedAtOnce) {
        QCOMPARE(jog.size(), 1);
        QCOMPARE(motion.position(), 0);
        return;
    }
    QCOMPARE(int(jog.first().value), plus ? 1 : 2);
    const QVector<DriveSim::Request> unlock = rig.writes(0x2F1D);
    QVERIFY(!unlock.isEmpty());
    QCOMPARE(int(unlock.first().value), 0);
    QVERIFY(unlock.first().timeMs <= jog.first().timeMs);

    // The position and the limit of the direction follow the motor. The limit is read before the
    // position in each poll: the motor may stop between the two, and the next poll brings it.
    QVERIFY(TestSupport::waitUntil([&] { return jg.CurrentPosition == motion.position(); }, 5000));
    QVERIFY(TestSupport::waitUntil([&] {
        return plus ? jg.PositiveLimit == motion.positiveLimit() : jg.NegativeLimit == motion.negativeLimit();
    }, 5000));
    if (plus) {
        QVERIFY(motion.position() > 1500);
        QCOMPARE(int(jg.PositiveLimit), motion.positiveLimit());
        QCOMPARE(motion.positiveLimit(), motion.position());
    } else {
        QVERIFY(motion.position() < -1500);
        QCOMPARE(int(jg.NegativeLimit), motion.negativeLimit());
        QCOMPARE(motion.negativeLimit(), motion.position());
    }
    QVERIFY(finishes(rig).isEmpty());
}

void tst_jog::silenceWhileJogHeld()
{
    DriveMotion &motion = rig.drive->motion;
    QVERIFY(enterTrialMode());
    m_parameter._modbus.CyclicPoll = false;
    jg.JogReleased = 0;
    jg.JogState = 1;
    jg.JogActive = 1;
    QVERIFY(TestSupport::waitUntil([] { return jg.JogState == 3; }, 10000));

    // The drive goes silent while the button is held: its silence counts as anywhere else, the
    // link is reported lost, and the JOG and the trial mode end with their stop owed.
    rig.sim->muteFor(1000000);
    QVERIFY(rig.waitForArg("warming", LinkCode::Lost, 30000));
    QVERIFY(!jg.JogActive && !jg.JogEnabled);
    QVERIFY(motion.moving());

    // Once it answers again the stop is written and echoed, and no keep-alive follows it.
    const int from = rig.logSize();
    rig.sim->clearFaults();
    QVERIFY(TestSupport::waitUntil([&] { return motion.reg(0x2F00) == 40 && !motion.moving(); }, 30000));
    QVERIFY(rig.waitForCycles(2));
    const QVector<DriveSim::Request> mode = rig.writes(0x2F00, from);
    QVERIFY(!mode.isEmpty());
    QCOMPARE(int(mode.last().value), 40);
    QVERIFY(mode.last().answered && !mode.last().exception);
    const QVector<DriveSim::Request> jog = rig.writes(0x2F0B, from);
    QVERIFY(!jog.isEmpty());
    QCOMPARE(int(jog.last().value), 0);
    QVERIFY(!motion.trialMode());
}

void tst_jog::singleMoveEndsBackAtStart()
{
    DriveMotion &motion = rig.drive->motion;
    // A long stop at the far end: a poll slowed down by a busy machine still sees the motor away.
    QVERIFY(enterTrialMode(1500));
    rig.sim->clearLog();
    QVERIFY(startMove(0));
    QVERIFY(TestSupport::waitUntil([&] { return hasFinish(rig, 10); }, 20000));
    QVERIFY(!jg.Running);
    QVERIFY(m_parameter._modbus.CyclicPoll);
    QCOMPARE(finishes(rig).size(), 1);

    // The drive takes the run command, then the stop; a drive slowed down by a busy machine logs
    // the stop after the worker has reported the end.
    QVERIFY(TestSupport::waitUntil([&] {
        const QVector<DriveSim::Request> run = rig.writes(0x2F17);
        return !run.isEmpty() && run.last().value == 0;
    }, 10000));
    const QVector<DriveSim::Request> run = rig.writes(0x2F17);
    QCOMPARE(int(run.first().value), 1);
    QCOMPARE(int(rig.writes(0x2F16).first().value), 0);
    // Ended only once the motor had gone out and come back.
    QCOMPARE(motion.movesCompleted(), 1);
    QCOMPARE(motion.position(), jg.StartPosition.load());
}

// A move the drive takes but never makes (it stays at its start) ends after the time the move
// would take, reported as not done, and the status cycle takes the link back.
void tst_jog::singleMoveThatNeverLeavesEnds_data()
{
    QTest::addColumn<int>("offset");
    QTest::newRow("stands at its start") << 0;
    QTest::newRow("stands one count away") << 1;
}

// A single move that never comes back to its start, wherever the motor stands, ends at its
// time-out as not done, and the status cycle comes back.
void tst_jog::singleMoveThatNeverLeavesEnds()
{
    QFETCH(int, offset);
    DriveMotion &motion = rig.drive->motion;
    QVERIFY(enterTrialMode());
    motion.setStartDelayMs(1000000);
    rig.sim->clearLog();
    QVERIFY(startMove(0));
    motion.setPosition(jg.StartPosition + offset);
    QVERIFY(TestSupport::waitUntil([&] { return !finishes(rig).isEmpty(); }, 30000));

    const QList<Finish> ends = finishes(rig);
    QCOMPARE(ends.size(), 1);
    QCOMPARE(ends.first().num, 10);
    QVERIFY(!ends.first().ok);
    QVERIFY(!jg.Running);
    QVERIFY(m_parameter._modbus.CyclicPoll);
    QCOMPARE(motion.movesCompleted(), 0);
    QCOMPARE(int(rig.writes(0x2F17).last().value), 0);
    QVERIFY(rig.statusCycleAfter(rig.logSize()));
}

// A drive that refuses the trial mode's status read: counted like silence, the status cycle goes
// on, the drive leaves the trial mode and the wizard is told the enable is gone.
void tst_jog::refusedTrialStatusLeavesTheTrialMode()
{
    DriveMotion &motion = rig.drive->motion;
    QVERIFY(enterTrialMode());
    QVERIFY(TestSupport::waitUntil([] { return jg.JogEnabled.load() != 0; }, 10000));
    rig.sim->exceptionOn(0x2F1C, 4);
    QVERIFY(TestSupport::waitUntil([&] { return !motion.trialMode(); }, 30000));
    QVERIFY(!jg.JogEnabled);
    QCOMPARE(int(jg.StatusWord), 0x4000);
    QVERIFY(rig.statusCycleAfter(rig.logSize()));
    QCOMPARE(int(rig.writes(0x2F00).last().value), 40);
}

void tst_jog::continuousMoveRunsUntilPaused()
{
    DriveMotion &motion = rig.drive->motion;
    QVERIFY(enterTrialMode());
    const qint32 home = motion.position();
    QVERIFY(startMove(1));
    // Out, wait, back, wait, out again: still running after a full back-and-forth.
    QVERIFY(TestSupport::waitUntil([&] { return motion.movesCompleted() == 0 && qAbs(motion.position()) > 5000; }, 10000));
    // The motor waits at its start before it goes out again, long enough to be seen there.
    bool back = false;
    QVERIFY(TestSupport::waitUntil([&] {
        const qint32 p = motion.position();
        back = back || p == home;
        return back && qAbs(p - home) > 5000;
    }, 20000));
    QVERIFY(jg.Running);
    QVERIFY(motion.moving());

    jg.RunCommand = 0;
    jg.PauseRequest = 1;
    QVERIFY(TestSupport::waitUntil([] { return !jg.Running && m_parameter._modbus.CyclicPoll; }, 10000));
    QVERIFY(!motion.moving());
    QVERIFY(finishes(rig).isEmpty());
}

// The port closes in the middle of a move: the move ends as not done, and the drive connected
// next gets neither the trial-mode keep-alive nor anything else the wizard had asked for.
void tst_jog::trialModeEndsWithTheLink()
{
    QVERIFY(enterTrialMode());
    QVERIFY(startMove(1));
    jg.JogSpeed = 222;
    jg.JogSpeedChanged = 1;
    rig.closePort();
    QVERIFY(TestSupport::waitUntil([] { return !m_parameter._modbus.SerialOpen.load(); }, 10000));
    QVERIFY(TestSupport::waitUntil([&] { return !finishes(rig).isEmpty(); }, 10000));
    QCOMPARE(finishes(rig).first().num, 10);
    QVERIFY(!finishes(rig).first().ok);
    QVERIFY(!jg.Running && !jg.JogEnabled && !jg.JogSpeedChanged);

    rig.sim->clearLog();
    QVERIFY(rig.openAndRun());
    QVERIFY(rig.waitForCycles(2));
    for (const DriveSim::Request &r : rig.sim->requests())
        QVERIFY2(r.address < 0x2F00 || r.address > 0x2F2A, qPrintable(QString::number(r.address, 16)));
}

void tst_jog::autoTuning_data()
{
    QTest::addColumn<int>("outcome");
    QTest::newRow("tuned") << 72;
    QTest::newRow("failed") << 80;
}

void tst_jog::autoTuning()
{
    QFETCH(int, outcome);
    DriveMotion &motion = rig.drive->motion;
    motion.setTuneOutcome(quint16(outcome));
    motion.setTuneTimeMs(600);
    // The drive's gains before tuning.
    for (int i = 0; i < JOGANDGAIN_PARA::TuneListCount; ++i)
        rig.sim->setRegister(jg.TuneList[i].Register, quint16(500 + i));
    rig.sim->setRegister(0x303, 444);

    QVERIFY(enterTrialMode());
    QVERIFY(startMove(1));
    jg.TuneRequest = 1;
    QVERIFY(TestSupport::waitUntil([&] { return hasFinish(rig, 15); }, 20000));
    for (int i = 0; i < JOGANDGAIN_PARA::TuneListCount; ++i)
        QCOMPARE(int(jg.TuneList[i].Value), 500 + i);

    QVERIFY(TestSupport::waitUntil([&] { return hasFinish(rig, outcome, 1); }, 30000));
    QVERIFY(TestSupport::waitUntil([&] { return finishes(rig).last().num == 12; }, 5000));
    QCOMPARE(int(jg.TuneStatus), outcome);
    QCOMPARE(int(jg.TuneResultState), 0);
    // Order: the tuning read-back, status polls, the final status, then its status poll.
    const QList<Finish> f = finishes(rig);
    QCOMPARE(f.first().num, 15);
    int finalAt = -1;
    for (int i = 0; i < f.size(); ++i)
        if (f[i].mode == 1)
            finalAt = i;
    QVERIFY(finalAt > 1);
    QCOMPARE(f[finalAt - 1].num, 12);
    QCOMPARE(f[finalAt + 1].num, 12);

    jg.ResultRequest = 1;
    QVERIFY(TestSupport::waitUntil([&] { return hasFinish(rig, 11); }, 20000));
    QVERIFY(!jg.ResultRequest);
    if (outcome == 72) {
        const int figures[4] = {35, 12, 240, 3};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(int(jg.TuneIndex[i]), figures[i]);
        for (int i = 0; i < DriveMotion::TunedGainCount; ++i)
            QCOMPARE(int(jg.ResultList[4 + i].Value), int(DriveMotion::TunedGains[i][1]));
    } else {
        QCOMPARE(int(jg.ResultList[4].Value), 500); // 0x709 as it was
        QCOMPARE(int(jg.ResultList[10].Value), 444);
    }
    QCOMPARE(int(rig.writes(0x2F21).last().value), 0);

    jg.RunCommand = 0;
    jg.PauseRequest = 1;
    QVERIFY(TestSupport::waitUntil([] { return !jg.Running && m_parameter._modbus.CyclicPoll; }, 10000));
}

QTEST_MAIN(tst_jog)
#include "tst_jog.moc"
