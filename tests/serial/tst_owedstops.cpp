// The stops the tool owes a drive whose link fails while motion is under way: whatever moment the
// hand lets go (before the drive falls silent, early in the silence, as the link is declared lost,
// after), and whether the drive simply answers again or the port is closed and opened again, the
// drive gets the stop once it can hear it, and no run or enable word after it. The drive's request
// log is the witness.
#include <QtTest>

#include <random>

#include "stoprig.h"

namespace
{
// A write that enables the servo or starts motion, in any motion window.
bool startWord(const DriveSim::Request &r)
{
    if (r.function != 0x06)
        return false;
    switch (r.address) {
    case 0x1202:
    case 0x1203: return r.value == 1 || r.value == 0x11 || r.value == 0x21;
    case 0x2F0B: return r.value == 1 || r.value == 2;
    case 0x2F00: return r.value != 40;
    case 0x2F08:
    case 0x2F17:
    case 0x2F21:
    case 0x2F36: return r.value != 0;
    default: return false;
    }
}

QString describe(const DriveSim::Request &r)
{
    return QString("0x%1 = 0x%2").arg(r.address, 0, 16).arg(r.value, 0, 16);
}

// The drive's log from `from` on, one request a line, for a failure to show what the drive saw.
QString logFrom(const QVector<DriveSim::Request> &log, int from)
{
    QString out;
    for (int i = qMax(0, from); i < log.size(); ++i) {
        const DriveSim::Request &r = log[i];
        out += QString("\n  %1 ms  fn %2  %3%4%5").arg(r.timeMs).arg(r.function).arg(describe(r),
            r.heard ? "" : "  not heard", r.answered ? (r.exception ? "  refused" : "  answered") : "  silent");
    }
    return out;
}

// The let-go's own word: the window's standing word or its stop.
struct LetGoWord
{
    quint16 reg;
    quint16 value;
};

LetGoWord letGoWord(const QString &which)
{
    if (which == "JOG test")
        return {0x1202, 1};
    if (which == "test run")
        return {0x1203, 1};
    if (which == "wizard JOG")
        return {0x2F0B, 0};
    if (which == "move")
        return {0x2F17, 0};
    return {0x2F36, 0};
}

// The first word of the stop owed once the link is lost with `which` under way.
LetGoWord owedStopWord(const QString &which)
{
    if (which == "JOG test")
        return {0x1202, 0x80};
    if (which == "test run")
        return {0x1203, 0};
    // The trial mode's stop begins with the JOG stop.
    if (which == "wizard JOG" || which == "move")
        return {0x2F0B, 0};
    return letGoWord(which);
}
} // namespace

class tst_owedstops : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { rig.finish(); }

    void aStopLeavesOnlyByItsEcho();
    void stopSurvivesALostLink_data();
    void stopSurvivesALostLink();

private:
    // The drive stands with its servo off (or out of the trial mode) for `which`.
    bool stopped(const QString &which) const;

    StopRig rig;
};

bool tst_owedstops::stopped(const QString &which) const
{
    if (which == "JOG test")
        return rig.full->status.jogWord() == 0x80;
    if (which == "test run")
        return rig.full->status.testRunWord() == 0;
    if (which == "frequency test")
        return rig.lastEchoed(0x2F36) == 0;
    return !rig.full->scope.motion.trialMode() && !rig.full->scope.motion.moving();
}

// Random sequences of what happens to the stops the worker owes, driven through the worker
// against the drive: a window is switched on or off, the drive refuses a window's stop register,
// falls silent until the link is declared lost, answers again, the port is closed and opened
// again, and the sequence ends with the program's exit while the drive is silent. After every step
// with the drive answering, every window whose stop was asked or owed stands still at the drive
// with no start word of it after its stop; at the exit each owed stop was written before the
// port closed. TEST_SEED repeats a run whose seed a failure printed.
void tst_owedstops::aStopLeavesOnlyByItsEcho()
{
    const quint32 seed = qEnvironmentVariableIsSet("TEST_SEED") ? quint32(qEnvironmentVariableIntValue("TEST_SEED"))
                                                               : std::random_device{}();
    std::mt19937 rng(seed);
    const QStringList windows{"JOG test", "test run"};
    const quint16 stopRegister[2] = {0x1202, 0x1203};
    QVERIFY(rig.start());
    DriveSim &sim = *rig.sim;
    bool running[2] = {false, false};
    bool stopOwed[2] = {false, false};
    int startedAt[2] = {0, 0};
    bool silent = false;
    int silenceBegins = 0;
    bool refused[2] = {false, false};
    QStringList steps;
    auto fail = [&](const QString &what) {
        return qPrintable(QString("seed %1: %2 after %3").arg(seed).arg(what, steps.join(", ")));
    };
    // The drive's faults as the sequence has them.
    auto applyFaults = [&] {
        sim.clearFaults();
        if (silent)
            sim.muteFor(1 << 30);
        for (int w : {0, 1})
            if (refused[w])
                sim.exceptionOn(stopRegister[w], 4);
    };
    auto stoodStill = [&](int w) {
        return w == 0 ? rig.full->status.jogWord() == 0x80 : rig.full->status.testRunWord() == 0;
    };
    // Every stop asked or owed reached the drive, and nothing of that window started again.
    auto judge = [&]() -> bool {
        for (int w : {0, 1}) {
            if (!stopOwed[w])
                continue;
            if (!TestSupport::waitUntil([&] { return stoodStill(w); }, 20000)) {
                QTest::qFail(fail(windows[w] + " does not stand still"), __FILE__, __LINE__);
                return false;
            }
        }
        if (!rig.waitForCycles(1))
            return false;
        const QVector<DriveSim::Request> log = sim.requests();
        for (int w : {0, 1}) {
            if (!stopOwed[w])
                continue;
            int stopAt = -1;
            for (int i = startedAt[w]; i < log.size(); ++i)
                if (log[i].function == 0x06 && log[i].address == stopRegister[w] && log[i].value == (w == 0 ? 0x80 : 0)
                    && log[i].answered && !log[i].exception)
                    stopAt = i;
            for (int i = stopAt + 1; stopAt >= 0 && i < log.size(); ++i)
                if (log[i].address == stopRegister[w] && startWord(log[i])) {
                    QTest::qFail(fail(windows[w] + " got " + describe(log[i]) + " after its stop"), __FILE__, __LINE__);
                    return false;
                }
        }
        return true;
    };

    // What the user's switch-off does in window w; the drive thread may call it.
    auto switchOff = [](int w) {
        if (w == 0)
            StopRig::switchJogTestOff();
        else
            m_parameter._Gain.TestRunEnable = 0;
    };
    // Window w has been switched off: it owes its stop.
    auto switchedOff = [&](int w, const QString &when) {
        running[w] = false;
        stopOwed[w] = true;
        steps << "switch off " + windows[w] + when;
    };

    // The window opens afresh, no hand on its buttons, and sets the motor going.
    auto start = [&](int w) {
        m_parameter._Jog.ButtonReleased = 1;
        m_parameter._Jog.Direction = 0;
        m_parameter._Gain.TestRunLeft = 0;
        startedAt[w] = rig.logSize();
        steps << "start " + windows[w];
        if (!rig.bringIntoMotion(windows[w])) {
            QTest::qFail(fail("no start of " + windows[w]), __FILE__, __LINE__);
            return false;
        }
        running[w] = true;
        stopOwed[w] = false;
        return true;
    };

    for (int step = 0; step < 24; ++step) {
        // The window a step is about: one in the state the step needs, when there is one.
        const int first = int(rng() % 2);
        int kind = int(rng() % 6);
        const bool healthy = !silent && !refused[0] && !refused[1];
        // A step that cannot be taken now starts a window instead, or lets the drive answer and
        // take every stop again.
        const bool takes = kind == 0   ? healthy && !(running[0] && running[1])
                           : kind == 1 ? running[0] || running[1]
                           : kind == 3 ? !silent
                           : kind == 4 ? silent
                                       : true;
        if (!takes)
            kind = healthy && !(running[0] && running[1]) ? 0 : 6;
        const bool wantRunning = kind == 1 || kind == 3;
        const int w = kind == 0 || wantRunning ? (running[first] == wantRunning ? first : 1 - first) : first;
        switch (kind) {
        case 0:
            if (!start(w))
                return;
            break;
        case 1:
            switchOff(w);
            switchedOff(w, "");
            break;
        case 2:
            refused[w] = !refused[w];
            applyFaults();
            steps << QString(refused[w] ? "refuse " : "take ") + windows[w] + "'s stop";
            break;
        case 3:
            silenceBegins = rig.mark();
            // A window switched off at the drive's eighth silent request: the link is declared
            // lost inside its stop's repeats.
            // The other window under way meanwhile owes its stop from the link's loss.
            if (running[w] && !running[1 - w] && healthy && !start(1 - w))
                return;
            if (running[w]) {
                auto silentRequests = std::make_shared<std::atomic<int>>(0);
                sim.setRequestObserver([silentRequests, w, switchOff](const DriveSim::Request &r) {
                    if (!r.answered && ++*silentRequests == 8)
                        switchOff(w);
                });
                switchedOff(w, " in the silence");
            }
            silent = true;
            applyFaults();
            QVERIFY2(rig.waitForArg("warming", LinkCode::Lost, 60000, silenceBegins), fail("no link-lost report"));
            sim.setRequestObserver(nullptr);
            rig.events.clear();
            // The worker ended the windows' motion: each owes its stop.
            for (int v : {0, 1})
                if (running[v])
                    stopOwed[v] = true;
            running[0] = running[1] = false;
            steps << "silence declared";
            break;
        case 4:
            silent = false;
            applyFaults();
            steps << "answers again";
            break;
        case 6:
            silent = refused[0] = refused[1] = false;
            applyFaults();
            steps << "answers again and takes every stop";
            break;
        default:
            rig.closePort();
            QVERIFY2(rig.waitForArg("warming", LinkCode::Closed, 20000), fail("no close"));
            rig.events.clear();
            for (int v : {0, 1})
                if (running[v])
                    stopOwed[v] = true;
            running[0] = running[1] = false;
            QVERIFY2(rig.openAndRun(), fail("no reopen"));
            steps << "port closed and reopened";
            break;
        }
        if (!silent && !refused[0] && !refused[1] && !judge())
            return;
    }

    // The exit with both windows under way and the drive silent: each stop is written before the
    // port closes.
    silent = false;
    refused[0] = refused[1] = false;
    applyFaults();
    if (!judge())
        return;
    for (int w : {0, 1})
        if (!running[w] && !start(w))
            return;
    const int from = rig.logSize();
    const int since = rig.mark();
    sim.muteFor(1 << 30);
    QVERIFY2(rig.waitForArg("warming", LinkCode::Lost, 60000, since), fail("no link-lost report"));
    rig.worker->endForExit();
    QVERIFY2(TestSupport::waitUntil([] { return !m_parameter._modbus.PortOpen.load(); }, 20000), fail("no close at exit"));
    for (int w : {0, 1})
        QVERIFY2(!rig.writesOf(stopRegister[w], w == 0 ? 0x80 : 0, from).isEmpty(),
                 fail(windows[w] + "'s stop not written at the exit"));
}

void tst_owedstops::stopSurvivesALostLink_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("reopen");
    for (const char *which : {"JOG test", "wizard JOG", "move", "test run", "frequency test"})
        for (const char *moment : {"before", "early", "declared", "after"})
            for (bool reopen : {false, true})
                QTest::newRow(qPrintable(QString("%1, let go %2, %3")
                                             .arg(which, moment, reopen ? "port reopened" : "drive answers")))
                    << which << moment << reopen;
}

// The drive falls silent with the motion under way (requests are neither carried out nor
// answered) until the link has been declared lost; the hand lets go at the row's moment.
void tst_owedstops::stopSurvivesALostLink()
{
    QFETCH(QString, which);
    QFETCH(QString, moment);
    QFETCH(bool, reopen);
    QVERIFY(rig.start());
    QVERIFY(rig.bringIntoMotion(which));
    const LetGoWord word = letGoWord(which);
    const int letGoFrom = rig.logSize();
    if (moment == "before") {
        StopRig::letGo(which);
        QVERIFY(TestSupport::waitUntil([&] { return rig.echoed(word.reg, word.value, letGoFrom); }, 20000));
    } else if (moment != "after") {
        // Early: the second request the drive leaves unanswered; as declared: the ninth, so the
        // let-go's own repeats are the ones that find the link lost.
        const int nth = moment == "early" ? 2 : 9;
        auto silent = std::make_shared<std::atomic<int>>(0);
        rig.sim->setRequestObserver([silent, nth, which](const DriveSim::Request &r) {
            if (!r.answered && ++*silent == nth)
                StopRig::letGo(which);
        });
    }
    const int since = rig.mark();
    rig.sim->muteFor(1 << 30);
    QVERIFY(rig.waitForArg("warming", LinkCode::Lost, 60000, since));
    if (moment == "after")
        StopRig::letGo(which);
    rig.sim->setRequestObserver(nullptr);

    int back = rig.logSize();
    if (reopen) {
        rig.closePort();
        QVERIFY(rig.waitForArg("warming", LinkCode::Closed, 20000));
        // What the worker wrote before the close went to a silent drive. On a busy machine the
        // simulated drive may take it up only now and answer it once it speaks again, which no
        // drive does with a request it heard while silent: it goes on, with its state and its
        // log, on a fresh line.
        QVERIFY(rig.sim->start());
        back = rig.logSize();
        rig.sim->clearFaults();
        QVERIFY(rig.openAndRun());
    } else {
        rig.sim->clearFaults();
    }
    if (!TestSupport::waitUntil([&] { return stopped(which); }, 20000))
        QFAIL(qPrintable("the owed stop did not reach the drive; its log from the let-go on:"
                         + logFrom(rig.sim->requests(), letGoFrom)));
    QVERIFY(rig.waitForCycles(2));
    QVERIFY(stopped(which));
    const QVector<DriveSim::Request> log = rig.sim->requests();
    for (const DriveSim::Request &r : log.mid(back))
        QVERIFY2(!startWord(r), qPrintable("after the drive answers again: " + describe(r)));

    // Motion still under way when the link was lost owes its stop, which goes out right after the
    // first answer of the drive: nothing queued before or during the silence goes ahead of it.
    if (which == "frequency test" && moment == "before")
        return;
    const LetGoWord stop = owedStopWord(which);
    int answered = back;
    while (answered < log.size() && !log[answered].answered)
        ++answered;
    QVERIFY(answered + 1 < log.size());
    const DriveSim::Request &next = log[answered + 1];
    QString seen;
    for (int i = qMax(back, answered - 2); i < qMin(int(log.size()), answered + 4); ++i)
        seen += QString(" [%1 %2%3]").arg(log[i].function).arg(describe(log[i]), log[i].answered ? "" : " silent");
    QVERIFY2(next.function == 0x06 && next.address == stop.reg && next.value == stop.value,
             qPrintable("after the first answer:" + seen));
}

QTEST_MAIN(tst_owedstops)
#include "tst_owedstops.moc"
