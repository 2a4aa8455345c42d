// The stops the tool owes a drive whose link fails while motion is under way: whatever moment the
// hand lets go (before the drive falls silent, early in the silence, as the link is declared lost,
// after), and whether the drive simply answers again or the port is closed and opened again, the
// drive gets the stop once it can hear it, and no run or enable word after it. The drive's request
// log is the witness.
#include <QtTest>

#include <random>

#include "serial/owedstops.h"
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

// Random sequences of what happens to the owed stops: a window asks, the drive echoes one stop or
// refuses it, a silence is declared or the port closes with motion under way (which owes its
// stop), interleaved as they are while a stop is being written. After every step: a stop that was
// owed is still owed unless its own echo came, and whatever a path owed is owed.
void tst_owedstops::aStopLeavesOnlyByItsEcho()
{
    const quint32 seed = std::random_device{}();
    std::mt19937 rng(seed);
    auto bits = [&rng] { return quint8(rng() & 0xFF); };
    auto oneStop = [&rng] { return quint8(1u << (rng() % 8)); };
    for (int run = 0; run < 200; ++run) {
        OwedStops owed;
        for (int step = 0; step < 50; ++step) {
            const quint8 before = owed.owed();
            quint8 added = 0;
            quint8 echoed = 0;
            QString event;
            switch (rng() % 5) {
            case 0: event = "ask"; added = bits(); owed.owe(added); break;
            case 1: event = "echo"; echoed = oneStop(); owed.echoed(echoed); break;
            case 2: event = "refusal"; break;
            case 3: event = "silence declared"; added = bits(); owed.owe(added); break;
            default: event = "port closed"; added = bits(); owed.owe(added); break;
            }
            const quint8 expected = quint8((before & ~echoed) | added);
            if (owed.owed() != expected)
                QFAIL(qPrintable(QString("seed %1, run %2, step %3 (%4): owed 0x%5, expected 0x%6")
                                     .arg(seed).arg(run).arg(step).arg(event)
                                     .arg(owed.owed(), 0, 16).arg(expected, 0, 16)));
        }
    }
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
    rig.sim->muteFor(1 << 30);
    QVERIFY(rig.waitForArg("warming", LinkCode::Lost, 60000));
    if (moment == "after")
        StopRig::letGo(which);
    rig.sim->setRequestObserver(nullptr);

    int back = rig.logSize();
    if (reopen) {
        rig.closePort();
        QVERIFY(rig.waitForArg("warming", LinkCode::Closed, 20000));
        back = rig.logSize();
        rig.sim->clearFaults();
        QVERIFY(rig.openAndRun());
    } else {
        rig.sim->clearFaults();
    }
    QVERIFY2(TestSupport::waitUntil([&] { return stopped(which); }, 20000), "the owed stop reached the drive");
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
