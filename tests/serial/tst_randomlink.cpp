// The worker's answer matching as its own waits, drains and repeats drive it, against a drive
// that does at random what real links do: it answers at once or is slow, busy past the reply
// time-out or busy with a backlog it answers all at once, never hears a request, garbles an answer
// (in the exchange's wait, the drain or the quiet before the next request), sends a stale copy of
// its previous answer before the real one, or restarts; on a line that paces its bytes or one that
// does not, at 115200 or 9600 baud. Each session opens a fresh port, runs a whole status pass and
// then four jobs as their windows start them, drawn from: parameter read and parameter write (16-
// and 32-bit registers), DI/DO read, alarm history, gain read, the wizard's settings read and a
// status pass. Every register holds a value no other holds, and every write asks one no register
// holds, so a value stored or written for another register shows.
//
// Once a run, the first session on a 115200 baud line (paced or not) makes a single capture as its
// one job, as the oscilloscope page does: it arms the capture (the set-up words), the status
// cycle polls the capture state, the upload starts when the drive reports it complete, and the
// two segments' 128 blocks and the trigger positions are read back, each request with its drawn
// fault. Judged at the drive: the capture's end is reported, every sample stored is the one the
// drive captured for that channel and index, and the trigger position (one no register holds) and
// its setting are the drive's, or a stale copy's that stood in for the read. Not at 9600 baud (a
// capture there takes some 20 s).
//
// In one session of two (of two jobs or more), between two of its jobs, the user closes the port
// and opens it again on the same drive, and the drive never hears the first read on the new port;
// a status pass follows, in place of the session's last job, warmed up as a session's first. It is
// judged by the value rule and the read rule: that lost read costs only itself, so every other
// status read of the pass that the drive answered in time is stored by the time the drive takes up
// the next request (strict, as the repeat rule below).
//
// The operator presses the soft E-stop in one job of three, at a moment drawn within the job's
// first 1.5 s, and releases it in the next job; the drive's faults are drawn for the stop and the
// release as for any request.
//
// The link is lost at most once a run, in one session drawn from the seed (which then ends with
// the job after the loss), in any job but the capture, never with a press on its way: after a
// drawn request the drive either stalls (hears nothing until, a drawn moment up to 1 s after the
// worker reports the link lost, it carries out and answers at once all it was sent meanwhile) or,
// after a request it answered cleanly, falls behind (it keeps its answers to that request and the
// ten after it, the last of which the worker normally reports the loss at, then answers each later
// request with the oldest answer it kept, as promptly as its own; not in the gain read, whose
// second-long tries would keep them back past the README's 12 s). The link is back once the worker
// says so (when it reported the loss) and the drive has answered each status read written after
// that cleanly; the value rule holds all along, so no answer the drive kept is stored for another
// register's request: the gain values and the wizard's settings are judged by it after their job
// too, where a lost link's kept answers come. A write job the loss ends is judged at the drive as
// any other, once the drive has carried out what it kept: a write the drive heard, even after the
// report, holds the asked value, and an item reported written holds it too. A gain read the loss
// ends has a result for every parameter (read or failed); a wizard's settings read it ends is
// reported failed, with the settings it reached the drive's and the rest as they were, and one is
// reported failed only when the link was lost.
//
// Stale copies: early in each session's first status pass the drive sends one copy, whose real
// answer comes in the status pace, before the next request (the drive's log shows both); from the
// next job on, copies are drawn at random after answers the drive gave cleanly and in time
// (answers the worker takes). A port's first copy can still cost the next request's value (the
// README's limits); every later one is judged as strictly as any other fault.
//
// Judged at the drive's log and the store, watched all along: no value is stored for another
// register but the one each stale copy stands in for, in any run; a request is asked again only
// after a try of it the drive did not answer in time (so a lost request costs at most its own tries,
// and every other request is asked once); an item fails only when every try of it was lost to the
// drive. The last two need the worker's own write times, which the drive cannot see on a loaded
// machine: a run fails on them only with RANDOM_LINK_STRICT=1, or when it has more such repeats
// than a loaded machine makes; otherwise they are printed. Every step is checked against the
// drive's log to have done what it names.
// A write job is judged at the drive's registers and log: a parameter reported written holds the
// value asked, one reported failed holds its old value or (when a try reached the drive) the asked
// one, every write the drive heard carried the asked value, none was written more than its three
// tries, and no register outside the job was written. A stop reaches the drive before any frame the
// worker began after the press, and is taken as done only once the drive is stopped; a release is
// taken as done only once the drive is released, with no stop written after it was pressed.
//
// Each request's fault is drawn from the seed, the job and the request (its frame and how often
// the job has asked it), not from the order things happen in: TEST_SEED=<n> replays a run's faults.
// RANDOM_LINK_SESSIONS sets how many port openings a run makes; RANDOM_LINK_JOB=<n> makes every job
// after a session's first pass one of kind n (Job's order; 7 the capture); RANDOM_LINK_REOPEN=1 opens
// the port again in every session that has two jobs or more; RANDOM_LINK_COPY_ANY=1 also draws
// copies of answers the worker did not take (see copyOfAnyAnswer()); RANDOM_LINK_KEPT_PAST_REPORT=1
// lets a drive that falls behind keep answers to requests written after the report too (see
// keptPastReport()); RANDOM_LINK_BEHIND_ANY_TIME=1 lets it fall behind after any request (see
// behindAnyTime()).
#include <QtTest>

#include "batchrig.h"
#include "scoperig.h"
#include "wizardsettings.h"
#include "serial/driveregister.h"
#include "serial/linkcode.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <chrono>
#include <mutex>
#include <thread>

namespace
{
enum class Kind { Prompt, Slow, Late, Backlog, Lost, Garbled, Stale, Restart, InBacklog, InRestart, Stall, InStall,
                  FallBehind, Behind };

const char *kindName(Kind k)
{
    switch (k) {
    case Kind::Prompt: return "prompt";
    case Kind::Slow: return "slow";
    case Kind::Late: return "late";
    case Kind::Backlog: return "backlog";
    case Kind::Lost: return "lost";
    case Kind::Garbled: return "garbled";
    case Kind::Stale: return "stale copy";
    case Kind::Restart: return "restart";
    case Kind::InBacklog: return "in backlog";
    case Kind::InRestart: return "while restarting";
    case Kind::Stall: return "stall after it";
    case Kind::InStall: return "kept while stalled";
    case Kind::FallBehind: return "falls behind after it";
    case Kind::Behind: return "behind";
    }
    return "?";
}

enum class Job { Status, ParamRead, ParamWrite, DIDO, Alarm, Gain, Wizard, Scope };

const char *jobName(Job j)
{
    switch (j) {
    case Job::Status: return "status cycle";
    case Job::ParamRead: return "parameter read";
    case Job::ParamWrite: return "parameter write";
    case Job::DIDO: return "DI/DO read";
    case Job::Alarm: return "alarm history";
    case Job::Gain: return "gain read";
    case Job::Wizard: return "wizard settings read";
    case Job::Scope: return "single capture";
    }
    return "?";
}

// One request the drive took up, the fault drawn for it and what the drive did.
struct Step
{
    int job = 0;
    Kind kind = Kind::Prompt;
    int param = 0; // ms late, backlog length, copy's offset in characters (-1: at once), restart ms
    bool warmUp = false; // the session's first copy
    int timeoutMs = 0;
    DriveSim::Request r;
    QString mismatch; // the drive did not do what the step names
    qint64 clockMs = 0; // the steady clock's ms when the drive's clock read 0
    quint8 known = 0;   // the status values the worker had stored when the drive took the request up
};

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The worker learns that a drive sends copies when it sees an answer nobody asked for; the answer
// behind a drive's first copy on a port can still be taken for the next request (the README's
// limits). So each session's drive answers its first two status reads cleanly, then sends a copy of
// the second answer before the third: the worker takes the copy as the third read's answer, and the
// real answer comes well after that exchange, in the status pace, before the next request. Copies
// are drawn at random only in the jobs after that. The copy begins where a real answer could, so it
// looks like one on any line.
constexpr int kWarmUpCopyChars = 4;
constexpr int kWarmUpGapMs = 50;

// The trigger position setting the oscilloscope page arms a capture with (ScopeRig), read back at
// the upload's end.
constexpr int kTriggerSetWord = 250;

// The parameter read's registers: 16-bit ones, and a few 32-bit ones (read as two registers).
constexpr quint16 kParamFirst = 0x0500;
constexpr int kParams = 12;
bool wideParam(int i) { return i % 5 == 3; }
// Two registers of room each, so a 32-bit parameter's high word is no other parameter's.
quint16 paramAddress(int i) { return quint16(kParamFirst + 2 * i); }

int sessions()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("RANDOM_LINK_SESSIONS", &ok);
    return ok && n > 0 ? n : 3;
}

// The repeat judgement needs the worker's write times, which the drive does not see: a loaded
// machine can hold a pty's bytes up for as long as a reply time-out. So a repeat after a try the
// drive answered in time, and an item failed though a try was, fail the run only with
// RANDOM_LINK_STRICT=1 (a quiet machine); else they are counted and printed, and only more repeats
// in a run than a loaded machine makes fail it.
// A loaded machine (load 30 on 8 cores) made at most 2 in a run of three sessions; a worker that
// throws answers away makes dozens.
constexpr int kRepeatsALoadMakes = 10;
// Likewise status reads answered in time but not stored in the pass after a reopen.
constexpr int kUnstoredALoadLeaves = 2;

// A copy of an answer the worker did not take (one that came late, garbled or kept back) is not one
// it can know for a repeat: its real answer can still be taken for the next request. Drawn only
// with RANDOM_LINK_COPY_ANY=1.
bool copyOfAnyAnswer()
{
    return qEnvironmentVariableIntValue("RANDOM_LINK_COPY_ANY") == 1;
}

// The worker reports the link lost at the eleventh request in a row the drive leaves silent.
constexpr int kSilentToLoss = 11;

// A drive that falls behind keeps its answers to requests written before the report; with
// RANDOM_LINK_KEPT_PAST_REPORT=1 also to up to six written after it, which it hands out, each in
// the wait of a later request, as soon as that request's own answer could come.
bool keptPastReport()
{
    return qEnvironmentVariableIntValue("RANDOM_LINK_KEPT_PAST_REPORT") == 1;
}

// A drive that falls behind right after answering the request before late, at the moment its
// repeat is written, and keeps the repeat's own answer: on a link that answers at once the late
// answer is taken for the repeat's, and the kept one, handed out seconds later in the wait of
// another register's read, is an answer nothing owed. Drawn only with RANDOM_LINK_BEHIND_ANY_TIME=1.
bool behindAnyTime()
{
    return qEnvironmentVariableIntValue("RANDOM_LINK_BEHIND_ANY_TIME") == 1;
}

// RANDOM_LINK_REOPEN=1: every session of two jobs or more opens its port again once.
bool reopenAlways()
{
    return qEnvironmentVariableIntValue("RANDOM_LINK_REOPEN") == 1;
}

bool strict()
{
    return qEnvironmentVariableIntValue("RANDOM_LINK_STRICT") == 1;
}

quint32 seedOfRun()
{
    bool ok = false;
    const quint32 seed = quint32(qEnvironmentVariable("TEST_SEED").toULong(&ok));
    return ok ? seed : QRandomGenerator::global()->generate();
}

quint16 u16(const QByteArray &b, int at) { return quint16((quint8(b[at]) << 8) | quint8(b[at + 1])); }

// What a read's answer carries for `count` registers, low word first as the drive keeps them.
quint32 answerValue(const QByteArray &reply, int count)
{
    if (count == 1)
        return u16(reply, 3);
    return quint32(u16(reply, 3)) | (quint32(u16(reply, 5)) << 16);
}

// A register (its first) and how many the read covers.
quint32 key(quint16 address, int count) { return (quint32(address) << 8) | quint32(count); }
} // namespace

class tst_RandomLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void answersAreStoredForTheirOwnRegisters();
    void garbledEarlierAnswerCostsNoTry_data();
    void garbledEarlierAnswerCostsNoTry();
    void oneSlowAnswerMakesNoLateOnePrompt();
    void lateAnswerSoonAfterALostReadIsNotItsValue();

private:
    bool startSession(int baudIndex, bool paced);
    void putValues();
    // Draws the fault for a request the drive takes up and arms it for that very request (drive thread).
    void arrive(const DriveSim::Request &r);
    // Logs what the drive did with it (drive thread).
    void handled(const DriveSim::Request &r);
    int timeoutMs(const DriveSim::Request &r) const;
    // A try the drive did not answer in time: the worker may ask it again.
    // *stalled: it was, but the machine stalled meanwhile, which the worker's wait may have felt.
    bool answeredInTime(const QVector<Step> &all, int i, bool *stalled = nullptr) const;
    bool stallBetween(qint64 fromMs, qint64 toMs) const;

    // Values the store may hold for a register: its own, a stale copy's that stood in for it.
    QSet<quint32> allowed(quint16 address, int count, const QVector<Step> &steps) const;
    QString wrongInStore();
    QString wrongStatus(const QVector<Step> &steps);
    QString wrongInJob(Job job, int from);
    QVector<Step> stepsCopy() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return steps;
    }
    bool lastRequestLost(int from) const;
    QString wrongWrite(const QVector<quint32> &values, int from);
    QString wrongCapture();
    QString unstoredAfterReopen();
    // Closes the port and opens it again on the same drive, as a user reconnects; the drive never
    // hears the first read on the new port.
    bool reopen(int baudIndex);
    // A drive at 115200 whose status register holds `value` (set by `set`), stored after two passes.
    void startShowing(void (DriveStatus::*set)(quint16), const std::atomic<quint16> &stored, quint16 value);
    // The drive never hears the next read of the status register `reg`: the value the worker
    // stored for it stays `holds` until the read is asked again. Empty when it does, else what went
    // wrong.
    QString lostReadKeepsItsValue(quint16 reg, const std::atomic<quint16> &stored, quint16 holds, const char *name);
    void dump(const QString &why);
    bool runJob(Job job);

    BatchRig rig;
    quint32 seed = 0;
    QRandomGenerator random;
    int postWrite = 20;
    int jobIndex = 0;
    Job job = Job::Status;

    mutable std::mutex mutex; // what the drive thread and the test share below
    QVector<Step> steps;
    Step arriving;
    QHash<QByteArray, int> asked; // per job: times each frame was taken up
    int sessionRequests = 0;
    int sessionFirstJob = 0; // the session's first status pass
    int warmUpJob = 0; // the job of the session's first copy, 0 while none has gone out
    int backlogLeft = 0;
    QString wrongAtRequest; // the first value found wrong as a request arrived
    qint64 clockMs = 0;

    // A thread that sleeps a millisecond at a time notes when it woke much later: the machine was
    // too busy then for any wait to be kept to the millisecond.
    std::thread watcher;
    std::atomic<bool> watching{false};
    mutable std::mutex stallMutex;
    QVector<QPair<qint64, qint64>> stalls; // steady ms
    int stalledRepeats = 0;
    int lonelyRepeats = 0; // requests asked again after a try answered in time
    qint64 deafUntilMs = -1;
    std::atomic<int> currentJob{0};
    std::atomic<int> currentKindOfJob{0};

    // key(address, count) -> the value the drive holds; changed while the drive runs only under
    // `mutex` (the drive thread judges by it).
    QHash<quint32, quint32> truth;
    // Values a register held earlier in the session that a read may still bring: the servo state
    // before and after an E-stop, which the drive changes with it.
    QHash<quint32, QSet<quint32>> heldBefore;
    quint32 holds(quint32 k) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return truth.value(k);
    }
    QVector<WizardSetting> wizard;
    // What the wizard's settings held in the store when the session began or its last read-all
    // started: a read the lost link ended leaves the settings it did not reach so (`mutex`).
    QVector<qint64> wizardBefore;
    void noteWizardBefore()
    {
        QVector<qint64> now;
        for (const WizardSetting &w : wizard)
            now.append(w.stored());
        std::lock_guard<std::mutex> lock(mutex);
        wizardBefore = now;
    }
    // The lost link: the drive stalls after a drawn request, the worker reports the link lost, and
    // a drawn moment later the drive answers again, its kept requests first.
    enum class Stall { None, Stalled, Reported, Resumed };
    std::atomic<Stall> stall{Stall::None};
    bool stalledInSession = false; // under `mutex`
    bool lossMayCome = false;      // in this session (one a run, drawn from the seed; `mutex`)
    bool fellBehind = false;       // the drive fell behind rather than stalled (`mutex`)
    int behindLeft = 0;            // requests the drive is behind on, kept or answered with a kept answer (`mutex`)
    std::atomic<qint64> resumedMs{-1}; // the drive's clock when it answered again
    qint64 resumeAtMs = -1;        // steady ms
    int stallEvents = -1;          // the rig's events when the stall was first seen
    bool lossReported = false;     // the worker reported this loss
    int linkLosses = 0;
    bool freshPort = false;   // the next status pass is the port's first (test thread)
    bool loseFirstRead = false; // `mutex`
    int reopenStep = 0;         // the first step on the port opened again (`mutex`)
    int reopens = 0;
    int unstoredReads = 0; // status reads answered in time, after a reopen, not stored before the next request
    QStringList lossJobs; // the job each loss came in, and how
    // Jobs a lost link can come in: all but the capture.
    static bool stallFits(Job j)
    {
        return j != Job::Scope;
    }
    // Resumes the drive once the loss is reported and judges that the link comes back; empty while
    // all is well.
    QString stepStall();
    std::atomic<bool> pressBusy{false}; // a press or release not yet done, or a press drawn in this job
    // The soft E-stop, pressed by the operator at a drawn moment of a job and released later (test
    // thread only).
    enum class Press { None, Stopping, Stopped, Releasing };
    Press press = Press::None;
    qint64 pressAtMs = -1; // steady ms of the next press or release, -1 for none
    int pressBefore = 0;   // frames the worker had begun before the press
    int pressBegun = 0;    // ... and once the press was set
    int presses = 0;
    int releases = 0;
    // Draws the moment of a press (or a release) for the job that begins now.
    void drawPress();
    // Presses or releases when its moment has come and judges what the drive saw of it; empty
    // while all is well.
    QString stepPress();
    QVector<int> kindCounts = QVector<int>(14, 0);
    QVector<int> jobCounts = QVector<int>(8, 0);
    int sameShapeCopies = 0;
    int blockCopies = 0; // a capture block's answer after a copy of the block before
    int unheardBlocks = 0; // capture block tries the drive never heard (lost, or while restarting)
    int warmUps = 0;
    QStringList links; // each session's baud rate and pacing
};

int tst_RandomLink::timeoutMs(const DriveSim::Request &r) const
{
    if (SimDrive::isStatusRequest(r))
        return postWrite + 170 + 80;
    for (quint16 g : DriveParams::GainRegisters)
        if (r.address == g && Job(currentKindOfJob.load()) == Job::Gain)
            return MyThread::GainReplyTimeoutMs;
    // A capture block gets a first read 20 ms later and ten 10 ms re-reads; the set-up words
    // (while the capture is armed) get their re-reads 20 ms apart.
    if (r.function == 0x7B)
        return postWrite + 20 + 30 + 100;
    if (Job(currentKindOfJob.load()) == Job::Scope && r.function == 0x06 && r.address >= DriveRegister::ScopeSetup
        && r.address <= DriveRegister::ScopeCommand)
        return postWrite + 30 + 100;
    return postWrite + 80;
}

void tst_RandomLink::arrive(const DriveSim::Request &r)
{
    DriveSim &sim = *rig.sim;
    // The worker writes a request once it is done with the one before: what it stored from that
    // exchange is in the store now.
    const QString wrong = wrongInStore();
    std::lock_guard<std::mutex> lock(mutex);
    if (!wrong.isEmpty() && wrongAtRequest.isEmpty())
        wrongAtRequest = QString("before request %1: %2").arg(steps.size()).arg(wrong);
    Step s;
    s.job = currentJob;
    s.timeoutMs = timeoutMs(r);
    const int occurrence = asked[r.raw]++;
    ++sessionRequests;
    // The answer to the request `back` requests before this one (1: the one just before) is one
    // the worker took for it: the drive took that request up as it came and answered it cleanly,
    // well within its reply time-out, in this session.
    auto answerTaken = [&](int back) {
        const int i = steps.size() - back;
        if (back >= sessionRequests || i < 0)
            return false;
        const Step &before = steps[i];
        const DriveSim::Request &b = before.r;
        const qint64 sentMs = back == 1 ? r.previousAnswerMs : steps[i + 1].r.previousAnswerMs;
        return (before.kind == Kind::Prompt || before.kind == Kind::Slow) && before.mismatch.isEmpty() && b.answered
            && b.exception == 0 && b.timeMs - b.arrivedMs <= 2 && sentMs - b.arrivedMs < before.timeoutMs / 2;
    };
    auto statusRead = [](const DriveSim::Request &q) { return q.function == 0x03 && SimDrive::isStatusRequest(q); };
    s.known = m_parameter._ServoState.Known;
    if (loseFirstRead && r.function == 0x03) {
        // The first read on a port opened again.
        loseFirstRead = false;
        s.kind = Kind::Lost;
        sim.loseRequests(r.address);
    } else if (stall == Stall::Resumed && !fellBehind && r.arrivedMs <= resumedMs) {
        s.kind = Kind::InStall;
    } else if (behindLeft > 0) {
        s.kind = Kind::Behind;
        --behindLeft;
    } else if (backlogLeft > 0) {
        s.kind = Kind::InBacklog;
    } else if (sim.elapsedMs() < deafUntilMs) {
        s.kind = Kind::InRestart;
    } else if (warmUpJob == 0 && s.job <= sessionFirstJob) {
        // Nothing drawn before the warm-up copy: the worker takes the answers before it.
        if (statusRead(r) && answerTaken(1) && answerTaken(2) && statusRead(steps.last().r)
            && statusRead(steps[steps.size() - 2].r)) {
            s.kind = Kind::Stale;
            s.param = kWarmUpCopyChars;
            s.warmUp = true;
            warmUpJob = sessionFirstJob;
            sim.staleCopyNext(s.param, kWarmUpGapMs);
        }
    } else {
        const quint32 words[] = {seed, quint32(s.job), quint32(r.function) << 16 | r.address,
                                 r.function == 0x03 ? r.count : r.value, quint32(occurrence)};
        QRandomGenerator g(words, words + 5);
        const Job kindOfJob = Job(currentKindOfJob.load());
        // A copy comes after the session's first one, of an answer the worker took; the alarm
        // history and the wizard's settings are compared whole, not by register.
        const bool copyFits = warmUpJob > 0 && s.job > warmUpJob && kindOfJob != Job::Alarm && kindOfJob != Job::Wizard
            && (answerTaken(1) || copyOfAnyAnswer());
        // At once, or (on a paced line) as late as a real answer could begin.
        auto drawCopy = [&] {
            s.kind = Kind::Stale;
            s.param = g.bounded(9) - 1;
        };
        if (g.bounded(100) < 20) {
            const int t = s.timeoutMs;
            switch (g.bounded(7)) {
            case 0: s.kind = Kind::Slow; s.param = 1 + g.bounded(t / 3); break;
            case 1: s.kind = Kind::Late; s.param = t + 10 + g.bounded(400); break;
            case 2: s.kind = Kind::Backlog; s.param = 2 + g.bounded(4); break;
            case 3: s.kind = Kind::Lost; break;
            // Its answer garbled, at once or as late as two reply time-outs: in the exchange's
            // wait, the drain after it or the quiet before the next request.
            case 4: s.kind = Kind::Garbled; s.param = g.bounded(2) ? 0 : g.bounded(2 * t); break;
            case 5:
                if (copyFits)
                    drawCopy();
                break;
            // Not again within two seconds of the last: a drive that keeps restarting is a lost link.
            default:
                if (sim.elapsedMs() >= deafUntilMs + 2000) {
                    s.kind = Kind::Restart;
                    s.param = 200 + g.bounded(800);
                }
                break;
            }
        } else if (copyFits && g.bounded(100) < 6) {
            // A few more copies than other faults: only where one can come is a copy judged.
            drawCopy();
        } else if (lossMayCome && stall == Stall::None && !stalledInSession && !pressBusy && stallFits(kindOfJob)
                   && g.bounded(1000) < 40) {
            // The drive stops answering after this request until the worker has reported the link
            // lost; then it carries out and answers, in order, all it was sent meanwhile.
            stall = Stall::Stalled;
            stalledInSession = true;
            // Falling behind begins after an answer the worker took: see behindAnyTime(). Not in
            // the gain read: its silent tries take a second each, so the drive would keep its
            // answers back for more than 12 s, where the README's limits say one can be taken for
            // a later request of the same kind.
            fellBehind = g.bounded(2) == 0 && (answerTaken(1) || behindAnyTime()) && kindOfJob != Job::Gain;
            if (!fellBehind) {
                s.kind = Kind::Stall;
                sim.stall();
            } else {
                // Or it falls far behind: it keeps its answers to this request and the ten after
                // it, the last of which the worker reports the link lost at, and then answers each
                // request after them with the oldest answer it kept, one an exchange, as it could
                // its own. See keptPastReport() for more.
                s.kind = Kind::FallBehind;
                s.param = kSilentToLoss + (keptPastReport() ? 1 + g.bounded(6) : 0);
                behindLeft = 2 * s.param - 1; // kept, then handed out; this one is the first kept
                sim.keepReplies(-1, s.param);
            }
        }
        switch (s.kind) {
        case Kind::Slow:
        case Kind::Late: sim.answerLate(r.address, s.param); break;
        case Kind::Backlog:
            sim.holdReplies(r.address, s.param);
            backlogLeft = s.param;
            break;
        case Kind::Lost: sim.loseRequests(r.address); break;
        case Kind::Garbled:
            sim.corruptCrcNext();
            if (s.param > 0)
                sim.answerLate(r.address, s.param);
            break;
        case Kind::Stale: sim.staleCopyNext(s.param); break;
        case Kind::Restart:
            deafUntilMs = sim.elapsedMs() + s.param;
            sim.restartFor(s.param);
            break;
        default: break;
        }
    }
    arriving = s;
}

void tst_RandomLink::handled(const DriveSim::Request &r)
{
    std::lock_guard<std::mutex> lock(mutex);
    Step s = arriving;
    s.r = r;
    s.clockMs = clockMs;
    auto expect = [&s](bool did, const char *what) {
        if (!did)
            s.mismatch += QString(" not %1;").arg(what);
    };
    const bool clean = r.heard && r.lateMs == 0 && !r.held && !r.garbled && r.staleCopy.isEmpty();
    switch (s.kind) {
    case Kind::Prompt: expect(clean, "prompt"); break;
    case Kind::Slow:
    case Kind::Late: expect(r.heard && r.lateMs == s.param && !r.garbled, "late as drawn"); break;
    case Kind::Backlog: expect(r.held, "held"); break;
    case Kind::Lost:
    case Kind::Restart: expect(!r.heard, "unheard"); break;
    case Kind::Garbled: expect(r.garbled && r.lateMs == s.param, "garbled"); break;
    case Kind::Stale:
        expect(!r.staleCopy.isEmpty(), "preceded by a copy");
        // The warm-up: a copy of this read's shape, and its own answer right behind it.
        if (s.warmUp)
            expect(r.answered && r.lateMs == 0 && !r.held && !r.garbled && r.staleCopy.size() == 7
                       && quint8(r.staleCopy[1]) == 0x03 && quint8(r.staleCopy[2]) == 2,
                   "a copy of a status answer with its own answer behind it");
        break;
    case Kind::InBacklog: expect(r.held, "held"); break;
    case Kind::InRestart: break; // the edge of the deaf time is the drive's to judge
    case Kind::Stall: expect(clean, "prompt"); break;
    case Kind::InStall: expect(r.heard && r.timeMs >= resumedMs, "kept until the drive answered again"); break;
    case Kind::FallBehind: expect(r.heard && r.held, "kept"); break;
    // Its answer kept, or an older answer in its place.
    case Kind::Behind: expect((r.heard && r.held) || !r.heard, "kept or answered by an older answer"); break;
    }
    // The warm-up copy's real answer was out before the worker wrote its next request: the worker
    // had it to learn from before anything else was owed.
    if (!steps.isEmpty() && steps.last().warmUp
        && (r.arrivedMs < r.previousAnswerMs || r.previousAnswerMs - steps.last().r.arrivedMs < kWarmUpGapMs - 1))
        steps.last().mismatch += " its real answer not out, well after the copy, before the next request;";
    if (r.held && backlogLeft > 0)
        --backlogLeft;
    warmUps += s.warmUp;
    if (s.kind == Kind::Stale && r.staleCopy.size() >= 3 && r.function == 0x03
        && quint8(r.staleCopy[1]) == 0x03 && quint8(r.staleCopy[2]) == 2 * r.count)
        ++sameShapeCopies;
    if (s.kind == Kind::Stale && r.function == 0x7B && r.staleCopy.size() >= 2 && quint8(r.staleCopy[1]) == 0x7B)
        ++blockCopies;
    if (r.function == 0x7B && !r.heard)
        ++unheardBlocks;
    ++kindCounts[int(s.kind)];
    steps.append(s);
}

void tst_RandomLink::init()
{
    watching = true;
    watcher = std::thread([this] {
        qint64 last = steadyMs();
        while (watching) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const qint64 now = steadyMs();
            if (now - last > 5) {
                std::lock_guard<std::mutex> lock(stallMutex);
                stalls.append({last, now});
            }
            last = now;
        }
    });
}

void tst_RandomLink::cleanup()
{
    rig.stop();
    watching = false;
    if (watcher.joinable())
        watcher.join();
}

bool tst_RandomLink::stallBetween(qint64 fromMs, qint64 toMs) const
{
    std::lock_guard<std::mutex> lock(stallMutex);
    for (const auto &st : stalls)
        if (st.second >= fromMs && st.first <= toMs)
            return true;
    return false;
}

// The worker had this try's answer well within its reply time-out: the drive took the request up
// as it came, answered it cleanly within half a reply time-out, and no stall of the machine around
// it held the worker's wait up. The drive cannot see when the worker wrote the request: a loaded
// machine can hold a pty's bytes up for as long as a reply time-out, unseen by the stall watcher,
// so one such repeat in a job is counted, not failed (see wrongInJob()).
bool tst_RandomLink::answeredInTime(const QVector<Step> &all, int i, bool *stalled) const
{
    const DriveSim::Request &r = all[i].r;
    const bool clean = r.heard && r.lateMs == 0 && !r.held && !r.garbled && r.staleCopy.isEmpty();
    // When its answer was out: the drive takes up the next request only after it.
    const qint64 sent = i + 1 < all.size() && all[i + 1].r.previousAnswerMs >= r.timeMs ? all[i + 1].r.previousAnswerMs
                                                                                       : -1;
    const int timeout = all[i].timeoutMs;
    if (!clean || r.timeMs - r.arrivedMs > 2 || sent < 0 || sent - r.arrivedMs >= timeout / 2)
        return false;
    if (stallBetween(all[i].clockMs + r.arrivedMs - timeout, all[i].clockMs + sent + timeout)) {
        if (stalled)
            *stalled = true;
        return false;
    }
    return true;
}

QSet<quint32> tst_RandomLink::allowed(quint16 address, int count, const QVector<Step> &steps) const
{
    QSet<quint32> values;
    {
        std::lock_guard<std::mutex> lock(mutex);
        values.insert(truth.value(key(address, count)));
        values += heldBefore.value(key(address, count));
    }
    for (int i = 0; i < steps.size(); ++i) {
        const DriveSim::Request &r = steps[i].r;
        if (r.staleCopy.isEmpty() || r.function != 0x03)
            continue;
        // The copy stands in for the answer to its request, when it has that answer's shape.
        if (r.address == address && r.count == count && r.staleCopy.size() == 5 + 2 * count
            && quint8(r.staleCopy[2]) == 2 * count)
            values.insert(answerValue(r.staleCopy, count));
    }
    return values;
}

QString tst_RandomLink::wrongStatus(const QVector<Step> &steps)
{
    const SERVOSTATE_PARA &st = m_parameter._ServoState;
    const quint32 known = st.Known;
    struct Shown
    {
        quint32 bit;
        quint16 reg;
        quint32 value;
        const char *name;
    } shown[] = {
        {SERVOSTATE_PARA::KnownAlarm, DriveStatus::RegAlarm, m_parameter._Alarm.CurAlarm, "alarm"},
        {SERVOSTATE_PARA::KnownServoStatus, DriveStatus::RegServoState, quint32(st.ServoStatus), "servo state"},
        {SERVOSTATE_PARA::KnownRunMode, DriveStatus::RegRunMode, quint32(st.RunMode), "run mode"},
        {SERVOSTATE_PARA::KnownDriveModel, DriveStatus::RegDriveModel, quint32(st.DriveModel), "drive model"},
    };
    for (const Shown &s : shown)
        if ((known & s.bit) && !allowed(s.reg, 1, steps).contains(s.value & 0xFFFF))
            return QString("%1 %2, the drive holds %3").arg(s.name).arg(s.value).arg(holds(key(s.reg, 1)));
    return QString();
}

// What the running job and the status cycle have stored so far, against what the drive holds.
QString tst_RandomLink::wrongInStore()
{
    const QVector<Step> all = stepsCopy();
    QString wrong = wrongStatus(all);
    if (!wrong.isEmpty())
        return wrong;
    switch (Job(currentKindOfJob.load())) {
    case Job::ParamRead: {
        PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
        QMutexLocker lock(&pt.Mutex);
        for (int i = 0; i < pt.ReadValue.size() && i < pt.ResultCode.size(); ++i) {
            const int count = wideParam(i) ? 2 : 1;
            const quint32 v = count == 1 ? quint32(pt.ReadValue[i]) & 0xFFFF : quint32(pt.ReadValue[i]);
            if (pt.ResultCode[i] == 0 && !allowed(paramAddress(i), count, all).contains(v))
                return QString("parameter 0x%1 read as %2, the drive holds %3")
                    .arg(paramAddress(i), 0, 16).arg(v).arg(holds(key(paramAddress(i), count)));
        }
        break;
    }
    case Job::DIDO: {
        const QVector<qint16 *> codes = BatchRig::didoCodes(m_parameter._DIDO);
        for (int i = 0; i < 16; ++i) {
            const quint16 reg = DriveParams::DIDORegisters[i];
            if (*codes[i] != -1 && !allowed(reg, 1, all).contains(quint16(*codes[i])))
                return QString("DI/DO 0x%1 read as %2, the drive holds %3").arg(reg, 0, 16).arg(*codes[i])
                    .arg(holds(key(reg, 1)));
        }
        break;
    }
    default: break;
    }
    // The gain read's values and the wizard's settings are judged all along, not only in their
    // jobs: a lost link's kept answers come after the job it ended.
    const GAIN_PARA &g = m_parameter._Gain;
    for (int i = 0; i < GAIN_PARA::ConfigCount; ++i) {
        const quint16 reg = DriveParams::GainRegisters[i];
        const qint16 v = g.paraConfigData[i];
        if (v != -1 && quint32(quint16(v)) != holds(key(reg, 1)) && !allowed(reg, 1, all).contains(quint16(v)))
            return QString("gain 0x%1 read as %2, the drive holds %3").arg(reg, 0, 16).arg(v).arg(holds(key(reg, 1)));
    }
    QVector<qint64> before;
    {
        std::lock_guard<std::mutex> lock(mutex);
        before = wizardBefore;
    }
    for (int i = 0; i < wizard.size(); ++i) {
        const WizardSetting &w = wizard[i];
        const qint64 v = w.stored();
        if (v == w.value || (i < before.size() && v == before[i]) || allowed(w.reg, 1, all).contains(quint32(v) & 0xFFFF))
            continue;
        return QString("wizard setting 0x%1 read as %2, the drive holds %3 (before the read %4)")
            .arg(w.reg, 0, 16).arg(v).arg(w.value).arg(i < before.size() ? before[i] : -1);
    }
    return QString();
}

// The job's requests from step `from` on: each is asked again only after a try the drive did not
// answer in time, and an item the job gave up on had every try lost to the drive.
QString tst_RandomLink::wrongInJob(Job kindOfJob, int from)
{
    const QVector<Step> all = stepsCopy();
    // The job's requests, by their index in `all`.
    QVector<int> mine;
    for (int i = from; i < all.size(); ++i)
        if (!SimDrive::isStatusRequest(all[i].r))
            mine.append(i);
    // A request asked again after a try answered in time; in a strict run, two different ones in a
    // job fail it (one can still be a pty held up while the machine looked idle).
    QString first;
    for (int k = 1; k < mine.size(); ++k) {
        const DriveSim::Request &r = all[mine[k]].r;
        if (r.raw != all[mine[k - 1]].r.raw)
            continue;
        bool stalled = false;
        if (answeredInTime(all, mine[k - 1], &stalled)) {
            const QString what = QString("0x%1 (f%2)").arg(r.address, 0, 16).arg(r.function);
            if (what == first)
                continue;
            if (++lonelyRepeats > kRepeatsALoadMakes)
                return QString("%1 requests asked again after tries the drive answered in time").arg(lonelyRepeats);
            qInfo().noquote() << QString("job %1: %2 asked again after a try the drive answered in time")
                                     .arg(jobIndex).arg(what);
            if (strict() && !first.isEmpty())
                return QString("%1 and %2 asked again after a try the drive answered in time").arg(first, what);
            first = what;
        }
        stalledRepeats += stalled;
    }
    // Every try of a failed item was lost to the drive.
    auto everyTryLost = [&](quint16 address) {
        for (int i : mine)
            if (all[i].r.address == address && answeredInTime(all, i))
                return false;
        return true;
    };
    if (kindOfJob == Job::ParamRead || kindOfJob == Job::ParamWrite) {
        const QList<qint16> codes = resultCodes();
        if (codes.size() != kParams)
            return QString("%1 results of %2").arg(codes.size()).arg(kParams);
        for (int i = 0; i < kParams; ++i)
            if (codes[i] != 0 && !everyTryLost(paramAddress(i)) && strict())
                return QString("parameter 0x%1 failed (%2) though a try was answered in time")
                    .arg(paramAddress(i), 0, 16).arg(codes[i]);
    }
    if (kindOfJob == Job::Gain) {
        const GAIN_PARA &g = m_parameter._Gain;
        // Every parameter has its result, also when a lost link ended the read.
        for (int i = 0; i < GAIN_PARA::ConfigCount; ++i)
            if (!g.ReadFail[i] && g.paraConfigData[i] == -1)
                return QString("gain 0x%1 neither read nor failed").arg(DriveParams::GainRegisters[i], 0, 16);
        for (int i = 0; i < GAIN_PARA::ConfigCount; ++i)
            if (g.ReadFail[i] && !everyTryLost(DriveParams::GainRegisters[i]) && strict())
                return QString("gain 0x%1 failed though a try was answered in time")
                    .arg(DriveParams::GainRegisters[i], 0, 16);
    }
    for (const Step &s : all.mid(from))
        if (!s.mismatch.isEmpty())
            return QString("the drive did not do the step's fault at 0x%1:%2").arg(s.r.address, 0, 16).arg(s.mismatch);
    return QString();
}

// The write job, judged at the drive: a parameter reported written holds the value asked; one
// reported failed holds its old value, or the asked one if a try reached the drive; every write the
// drive heard carried the asked value; no parameter was written more often than its three tries and
// no register outside the job was written (but the E-stop's). The parameters then hold what the
// drive holds, for the reads after.
QString tst_RandomLink::wrongWrite(const QVector<quint32> &values, int from)
{
    const QVector<Step> all = stepsCopy();
    const QList<qint16> codes = resultCodes();
    if (codes.size() != kParams)
        return QString("%1 write results of %2").arg(codes.size()).arg(kParams);
    QHash<quint16, int> item;
    for (int i = 0; i < kParams; ++i)
        item.insert(paramAddress(i), i);
    QVector<int> tries(kParams, 0);
    QVector<bool> heard(kParams, false);
    // The job's frames begin with its first item: the alarm history's closing write (its record
    // select set back to 0) can still come after that job has reported its end.
    bool begun = false;
    for (const Step &s : all.mid(from)) {
        const DriveSim::Request &r = s.r;
        if (r.function != 0x06 && r.function != 0x10)
            continue;
        begun = begun || item.contains(r.address);
        if (!begun)
            continue;
        if (r.address == DriveStatus::RegEStop && r.function == 0x06)
            continue;
        if (SimDrive::isStatusRequest(r))
            continue;
        if (!item.contains(r.address))
            return QString("0x%1 written (%2), a register outside the job").arg(r.address, 0, 16).arg(r.value);
        const int i = item.value(r.address);
        ++tries[i];
        const int count = wideParam(i) ? 2 : 1;
        const quint32 sent = count == 1 || r.values.size() < 2 ? r.value
                                                               : quint32(r.values[0]) | (quint32(r.values[1]) << 16);
        if (r.function != (count == 1 ? 0x06 : 0x10) || r.count != count || sent != values[i])
            return QString("0x%1 written as %2 (f%3, %4 registers), asked %5")
                .arg(r.address, 0, 16).arg(sent).arg(r.function).arg(r.count).arg(values[i]);
        heard[i] = heard[i] || r.heard;
    }
    for (int i = 0; i < kParams; ++i) {
        const quint16 reg = paramAddress(i);
        const quint32 k = key(reg, wideParam(i) ? 2 : 1);
        const quint32 was = holds(k);
        const quint32 now = quint32(rig.params->parameter(reg));
        if (tries[i] > 3)
            return QString("0x%1 written %2 times").arg(reg, 0, 16).arg(tries[i]);
        if (codes[i] == 0 && now != values[i])
            return QString("0x%1 reported written, the drive holds %2, asked %3").arg(reg, 0, 16).arg(now).arg(values[i]);
        if (now != (heard[i] ? values[i] : was))
            return QString("0x%1 (result %2, %3 tries, %4) holds %5: asked %6, held %7")
                .arg(reg, 0, 16).arg(codes[i]).arg(tries[i]).arg(heard[i] ? "heard" : "never heard").arg(now)
                .arg(values[i]).arg(was);
        std::lock_guard<std::mutex> lock(mutex);
        truth[k] = now;
    }
    return QString();
}

// The single capture, judged at the drive: every sample stored is the one the drive captured for
// that channel and index, and the trigger positions are the drive's (or a stale copy's that stood
// in for the read).
QString tst_RandomLink::wrongCapture()
{
    const DATACURVE_PARA &dc = m_parameter._DATACURVE;
    const DriveScope &scope = rig.full->scope.scope;
    if (scope.captureCount() < 1)
        return QString("the capture's end reported, the drive captured nothing");
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 1024; ++i)
            if (dc.SampleBuffer[ch][i] != scope.captureSample(ch, i))
                return QString("CH%1 sample %2 stored as %3, the drive captured %4 (capture %5)")
                    .arg(ch + 1).arg(i).arg(dc.SampleBuffer[ch][i]).arg(scope.captureSample(ch, i))
                    .arg(scope.captureCount());
    const QVector<Step> all = stepsCopy();
    const struct
    {
        quint16 reg;
        quint16 stored;
        const char *name;
    } positions[] = {{DriveRegister::TriggerPosition, dc.TriggerPosition, "trigger position"},
                     {DriveRegister::TriggerPositionSet, dc.TriggerPositionSet, "trigger position setting"}};
    for (const auto &p : positions)
        if (!allowed(p.reg, 1, all).contains(p.stored))
            return QString("%1 %2, the drive holds %3").arg(p.name).arg(p.stored).arg(holds(key(p.reg, 1)));
    if (!m_parameter._modbus.CyclicPoll)
        return QString("the capture's end reported, the status cycle not given the link back");
    return QString();
}

bool tst_RandomLink::reopen(int baudIndex)
{
    rig.closePort();
    if (!TestSupport::waitUntil([] { return !m_parameter._modbus.SerialOpen.load(); }, 10000))
        return false;
    {
        // The new port's first pass warms up as a session's first does, and nothing the drive
        // answered on the old port counts as an answer the worker took.
        std::lock_guard<std::mutex> lock(mutex);
        sessionRequests = 0;
        sessionFirstJob = jobIndex + 1;
        warmUpJob = 0;
        loseFirstRead = true;
        reopenStep = steps.size();
    }
    freshPort = true;
    ++reopens;
    return rig.openAndRun(baudIndex);
}

// The status pass after a reopen, whose first read the drive never heard: that read costs only
// itself. Every other status read of the pass that the drive answered in time is stored by the
// time the drive takes up the next request (the status values were cleared when the port opened).
// As the repeat rule, it needs the worker's own timing: a run fails on it only with
// RANDOM_LINK_STRICT=1, or with more such reads than a loaded machine leaves.
QString tst_RandomLink::unstoredAfterReopen()
{
    const QVector<Step> all = stepsCopy();
    int from = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        from = reopenStep;
    }
    const struct
    {
        quint16 reg;
        quint8 bit;
    } shown[] = {{DriveStatus::RegAlarm, SERVOSTATE_PARA::KnownAlarm},
                 {DriveStatus::RegServoState, SERVOSTATE_PARA::KnownServoStatus},
                 {DriveStatus::RegRunMode, SERVOSTATE_PARA::KnownRunMode},
                 {DriveStatus::RegDriveModel, SERVOSTATE_PARA::KnownDriveModel}};
    bool lostFirst = false;
    for (int i = from; i + 1 < all.size(); ++i) {
        const DriveSim::Request &r = all[i].r;
        if (r.function != 0x03)
            continue;
        if (!lostFirst) {
            if (all[i].kind != Kind::Lost || r.heard)
                return QString("the first read on the port opened again (0x%1) was not lost").arg(r.address, 0, 16);
            lostFirst = true;
            continue;
        }
        for (const auto &sh : shown) {
            if (r.address != sh.reg || !answeredInTime(all, i) || (all[i + 1].known & sh.bit))
                continue;
            ++unstoredReads;
            const QString what = QString("after the port was opened again and its first read lost, the read of 0x%1 "
                                         "answered in time was not stored before the next request")
                                     .arg(r.address, 0, 16);
            qInfo().noquote() << QString("job %1: %2").arg(jobIndex).arg(what);
            if (strict() || unstoredReads > kUnstoredALoadLeaves)
                return what;
        }
    }
    return lostFirst ? QString() : QString("no read on the port opened again");
}

// The operator presses the E-stop in one job of three, at a moment drawn within its first 1.5 s,
// and releases it in the next job.
void tst_RandomLink::drawPress()
{
    const quint32 words[] = {seed, quint32(jobIndex), 0xE5u};
    QRandomGenerator g(words, words + 3);
    pressAtMs = -1;
    if ((press == Press::None && g.bounded(3) == 0) || press == Press::Stopped)
        pressAtMs = steadyMs() + g.bounded(1500);
    // A link lost with a press on its way ends it unsent, which is the loss's, not the press's.
    pressBusy = pressAtMs >= 0 || press != Press::None;
}

namespace
{
bool eStopWrite(const DriveSim::Request &r, quint16 value)
{
    return r.function == 0x06 && r.address == DriveStatus::RegEStop && r.value == value;
}

// A frame of the drive's log, for a failure message.
QString frameText(const DriveSim::Request &r)
{
    return QString("f%1 0x%2=%3%4").arg(r.function).arg(r.address, 0, 16).arg(r.value).arg(r.heard ? "" : " unheard");
}
} // namespace

// The stop is judged at the drive's log: the worker writes it before any frame it begins after the
// press (those it had begun may go first), and takes it as done only once the drive is stopped.
// The release goes out with the status pass; it is done only once the drive is released, and no
// stop goes out after it.
QString tst_RandomLink::stepPress()
{
    ESTOP_PARA &es = m_parameter._EStop;
    switch (press) {
    case Press::None:
    case Press::Stopped:
        if (pressAtMs < 0 || steadyMs() < pressAtMs || stall != Stall::None)
            return QString();
        pressAtMs = -1;
        pressBefore = int(rig.worker->requestsSent());
        {
            // What the drive shows as its servo state with the stop on, and after it.
            std::lock_guard<std::mutex> lock(mutex);
            heldBefore[key(DriveStatus::RegServoState, 1)].insert(press == Press::None ? 0 : 1);
        }
        if (press == Press::None) {
            es.StopRequest = true;
            pressBegun = int(rig.worker->requestsSent());
            press = Press::Stopping;
            ++presses;
        } else {
            es.ReleaseRequest = true;
            press = Press::Releasing;
            ++releases;
        }
        return QString();
    case Press::Stopping: {
        // The flag first: the drive logs a frame before it answers it.
        const bool pending = es.StopRequest;
        const QVector<DriveSim::Request> log = rig.sim->requests();
        int at = pressBefore;
        while (at < log.size() && !eStopWrite(log[at], 1))
            ++at;
        if (at == log.size())
            return pending ? QString() : QString("the stop taken as done before it reached the drive");
        if (at > pressBegun) {
            QString before;
            for (int i = pressBegun; i < at; ++i)
                before += " [" + frameText(log[i]) + "]";
            return QString("the stop is frame %1, %2 frames had begun when it was pressed; before it:%3")
                .arg(at).arg(pressBegun).arg(before);
        }
        if (pending)
            return QString();
        if (!rig.full->status.eStopActive())
            return QString("the stop taken as done, the drive is not stopped");
        press = Press::Stopped;
        return QString();
    }
    case Press::Releasing: {
        if (es.ReleaseRequest)
            return QString();
        const QVector<DriveSim::Request> log = rig.sim->requests();
        bool released = false;
        for (int i = pressBefore; i < log.size(); ++i) {
            if (eStopWrite(log[i], 1))
                return QString("a stop written after the release was pressed: frame %1").arg(i);
            released = released || eStopWrite(log[i], 0);
        }
        if (!released)
            return QString("the release taken as done before it reached the drive");
        if (rig.full->status.eStopActive())
            return QString("the release taken as done, the drive is still stopped");
        press = Press::None;
        pressBusy = pressAtMs >= 0;
        return QString();
    }
    }
    return QString();
}

// The drive answers again a drawn moment (up to 1 s) after the worker reported the link lost; the
// link is back once the worker says so and the drive has answered each status read written after
// that, cleanly. What the worker stored meanwhile is judged by the value rule like everything else:
// the answers the drive kept are to other registers' reads as well, and none may be stored for a
// request written after the report.
QString tst_RandomLink::stepStall()
{
    auto reported = [this](int code) {
        for (int i = stallEvents; i < rig.events.size(); ++i)
            if (rig.events[i].name == "warming" && rig.events[i].args.value(0).toInt() == code)
                return true;
        return false;
    };
    switch (stall.load()) {
    case Stall::None:
        return QString();
    case Stall::Stalled:
        if (stallEvents < 0) {
            stallEvents = rig.events.size();
            ++linkLosses;
            std::lock_guard<std::mutex> lock(mutex);
            lossJobs << QString("%1 (%2)").arg(jobName(Job(currentKindOfJob.load()))).arg(fellBehind ? "behind" : "stall");
        }
        {
            // A drive that fell behind may hand all it kept out unreported: a late answer to the
            // request before can come in the first kept request's wait, so fewer tries in a row
            // go silent than a report needs. It has come back then.
            std::lock_guard<std::mutex> lock(mutex);
            if (fellBehind && behindLeft == 0 && !reported(LinkCode::Lost)) {
                lossReported = false;
                resumedMs = rig.sim->elapsedMs();
                stallEvents = rig.events.size();
                stall = Stall::Resumed;
                return QString();
            }
        }
        if (reported(LinkCode::Lost)) {
            lossReported = true;
            const quint32 words[] = {seed, quint32(jobIndex), 0x57u};
            QRandomGenerator g(words, words + 3);
            resumeAtMs = steadyMs() + g.bounded(1000);
            stall = Stall::Reported;
        }
        return QString();
    case Stall::Reported: {
        // A drive that fell behind comes back by itself.
        bool behind = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            behind = fellBehind;
        }
        if (steadyMs() < resumeAtMs && !behind)
            return QString();
        stallEvents = rig.events.size();
        resumedMs = rig.sim->elapsedMs();
        stall = Stall::Resumed;
        if (!behind)
            rig.sim->resume();
        return QString();
    }
    case Stall::Resumed: {
        if (lossReported && !reported(LinkCode::Restored))
            return QString();
        const QVector<DriveSim::Request> log = rig.sim->requests();
        for (quint16 reg : {DriveStatus::RegAlarm, DriveStatus::RegServoState, DriveStatus::RegRunMode,
                            DriveStatus::RegDriveModel}) {
            bool read = false;
            for (int i = log.size() - 1; i >= 0 && !read && log[i].timeMs >= resumedMs; --i) {
                const DriveSim::Request &r = log[i];
                read = r.function == 0x03 && r.address == reg && r.arrivedMs > resumedMs && r.answered && r.heard
                       && r.lateMs == 0 && !r.held && !r.garbled && r.staleCopy.isEmpty();
            }
            if (!read)
                return QString();
        }
        stall = Stall::None;
        stallEvents = -1;
        return QString();
    }
    }
    return QString();
}

// A job that gave up: every try of the request it gave up on was lost to the drive.
bool tst_RandomLink::lastRequestLost(int from) const
{
    const QVector<Step> all = stepsCopy();
    int last = all.size() - 1;
    while (last >= from && SimDrive::isStatusRequest(all[last].r))
        --last;
    if (last < from)
        return false;
    for (int i = last; i >= from; --i) {
        if (SimDrive::isStatusRequest(all[i].r))
            continue;
        if (all[i].r.raw != all[last].r.raw)
            break;
        if (answeredInTime(all, i))
            return false;
    }
    return true;
}

void tst_RandomLink::startShowing(void (DriveStatus::*set)(quint16), const std::atomic<quint16> &stored,
                                  quint16 value)
{
    QVERIFY(rig.startFull(6));
    (rig.full->status.*set)(value);
    QVERIFY(rig.waitForCycles(2));
    QCOMPARE(int(stored), int(value));
}

QString tst_RandomLink::lostReadKeepsItsValue(quint16 reg, const std::atomic<quint16> &stored, quint16 holds,
                                             const char *name)
{
    rig.sim->loseRequests(reg);
    const int from = rig.logSize();
    QString wrong;
    TestSupport::waitUntil([&] {
        if (stored != holds && wrong.isEmpty())
            wrong = QString("%1 %2, the drive holds %3").arg(name).arg(stored.load()).arg(holds);
        return !wrong.isEmpty() || rig.countRequests(0x03, reg, from) >= 2;
    }, 30000);
    if (wrong.isEmpty() && rig.countRequests(0x03, reg, from) < 2)
        wrong = QString("the %1 read was not asked again").arg(name);
    return wrong;
}

void tst_RandomLink::dump(const QString &why)
{
    qInfo().noquote() << QString("TEST_SEED=%1 failed in job %2 (%3), sessions over %4: %5")
                             .arg(seed).arg(jobIndex).arg(jobName(job)).arg(links.join(", ")).arg(why);
    for (const Step &s : stepsCopy()) {
        const DriveSim::Request &r = s.r;
        qInfo().noquote() << QString("  job %1 %2 ms f%3 0x%4 n%5 v%6: %7 %8 | heard %9 late %10 queued %11 held %12 "
                                     "garbled %13 copy %14%15")
                                 .arg(s.job).arg(r.timeMs).arg(r.function).arg(r.address, 0, 16).arg(r.count)
                                 .arg(r.value).arg(QString(kindName(s.kind)) + (s.warmUp ? " (warm-up)" : "")).arg(s.param).arg(r.heard).arg(r.lateMs)
                                 .arg(r.timeMs - r.arrivedMs).arg(r.held).arg(r.garbled)
                                 .arg(QString::fromLatin1(r.staleCopy.toHex())).arg(s.mismatch);
    }
}

void tst_RandomLink::putValues()
{
    // Ranges no other register holds: each job's own thousands.
    truth.clear();
    heldBefore.clear();
    DriveStatus &status = rig.full->status;
    const quint16 statusValues[] = {quint16(4100 + random.bounded(100)), quint16(4200 + random.bounded(100)),
                                    quint16(4300 + random.bounded(100)), quint16(4400 + random.bounded(100))};
    status.setAlarm(statusValues[0]);
    status.setServoState(statusValues[1]);
    status.setRunMode(statusValues[2]);
    status.setDriveModel(statusValues[3]);
    truth[key(DriveStatus::RegAlarm, 1)] = statusValues[0];
    truth[key(DriveStatus::RegServoState, 1)] = statusValues[1];
    truth[key(DriveStatus::RegRunMode, 1)] = statusValues[2];
    truth[key(DriveStatus::RegDriveModel, 1)] = statusValues[3];
    for (int i = 0; i < kParams; ++i) {
        const quint16 reg = paramAddress(i);
        if (wideParam(i)) {
            const quint32 v = 0x10000u * quint32(11 + i) + quint32(20000 + 10 * i + random.bounded(10));
            rig.params->addParameter(reg, 32, 0, 0x7FFFFFFF, v);
            truth[key(reg, 2)] = v;
        } else {
            const quint16 v = quint16(20000 + 10 * i + random.bounded(10));
            rig.params->addParameter(reg, 16, 0, 65535, v);
            truth[key(reg, 1)] = v;
        }
    }
    for (int i = 0; i < 16; ++i) {
        const quint16 v = quint16(21000 + 10 * i + random.bounded(10));
        rig.params->setParameter(DriveParams::DIDORegisters[i], v);
        truth[key(DriveParams::DIDORegisters[i], 1)] = v;
    }
    for (int i = 0; i < 9; ++i) {
        const quint16 v = quint16(22000 + 10 * i + random.bounded(10));
        rig.params->setParameter(DriveParams::GainRegisters[i], v);
        truth[key(DriveParams::GainRegisters[i], 1)] = v;
    }
    // The wizard's settings: those that are gain parameters keep the gain read's values.
    QRandomGenerator unused;
    wizard = putWizardSettings(*rig.full, unused);
    for (int i = 0; i < wizard.size(); ++i) {
        WizardSetting &w = wizard[i];
        if (truth.contains(key(w.reg, 1))) {
            w.value = quint16(truth.value(key(w.reg, 1)));
            rig.params->setParameter(w.reg, w.value);
            continue;
        }
        w.value = quint16(31000 + 10 * i + random.bounded(10));
        if (w.reg >= 0x2F00 && w.reg < 0x2F40)
            rig.full->scope.motion.handleWrite(w.reg, w.value);
        else
            rig.sim->setRegister(w.reg, w.value);
        truth[key(w.reg, 1)] = w.value;
    }
    // What the store holds from an earlier session is no longer this drive's: the gain values
    // are cleared, and the wizard's settings are judged against what they held before.
    for (qint16 &v : m_parameter._Gain.paraConfigData)
        v = -1;
    noteWizardBefore();
    for (int i = 0; i < DriveParams::AlarmRecords; ++i) {
        DriveParams::AlarmRecord r;
        r.code = quint16(23000 + 100 * i + random.bounded(10));
        r.time = 24000u + 100 * quint32(i) + quint32(random.bounded(10)) + 0x10000u * quint32(i + 1);
        r.speed = qint16(25000 + 100 * i + random.bounded(10));
        r.currentU = qint16(26000 + 100 * i + random.bounded(10));
        r.currentV = qint16(27000 + 100 * i + random.bounded(10));
        r.busVoltage = quint16(28000 + 100 * i + random.bounded(10));
        r.inputs = quint16(29000 + 100 * i + random.bounded(10));
        r.outputs = quint16(30000 + 100 * i + random.bounded(10));
        rig.params->setAlarmRecord(i, r);
    }
}

bool tst_RandomLink::startSession(int baudIndex, bool paced)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        sessionRequests = 0;
        stalledInSession = false;
        behindLeft = 0;
        sessionFirstJob = jobIndex + 1;
        warmUpJob = 0;
        backlogLeft = 0;
        deafUntilMs = -1;
    }
    if (!rig.startFull(baudIndex, [&] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                clockMs = steadyMs() - rig.sim->elapsedMs();
            }
            rig.sim->setLineBaud(paced ? 0 : -1);
            putValues();
            rig.sim->setArrivalObserver([this](const DriveSim::Request &r) { arrive(r); });
            rig.sim->setRequestObserver([this](const DriveSim::Request &r) { handled(r); });
        }))
        return false;
    return true;
}

bool tst_RandomLink::runJob(Job kindOfJob)
{
    ++jobIndex;
    job = kindOfJob;
    ++jobCounts[int(kindOfJob)];
    {
        std::lock_guard<std::mutex> lock(mutex);
        asked.clear();
        currentJob = jobIndex;
        currentKindOfJob = int(kindOfJob);
    }
    const int from = stepsCopy().size();
    const int events = rig.events.size();
    const int lossesBefore = linkLosses;
    drawPress();
    QString wrong;
    auto watch = [&](const std::function<bool()> &done, int ms) {
        const bool ended = TestSupport::waitUntil([&] {
            wrong = wrongInStore();
            if (wrong.isEmpty()) {
                std::lock_guard<std::mutex> lock(mutex);
                wrong = wrongAtRequest;
            }
            if (wrong.isEmpty())
                wrong = stepPress();
            if (wrong.isEmpty())
                wrong = stepStall();
            return !wrong.isEmpty() || (done() && press != Press::Stopping && stall == Stall::None);
        }, ms);
        if (!ended && wrong.isEmpty())
            wrong = "the job did not end";
        return wrong.isEmpty();
    };
    auto finished = [&](const char *name) {
        return [this, name, events] {
            for (int i = events; i < rig.events.size(); ++i)
                if (rig.events[i].name == name)
                    return true;
            return false;
        };
    };
    auto reportedOk = [&](const char *name, int arg = 0) {
        for (int i = events; i < rig.events.size(); ++i)
            if (rig.events[i].name == name)
                return rig.events[i].args.value(arg).toBool();
        return false;
    };
    auto reportedLost = [&] {
        for (int i = events; i < rig.events.size(); ++i)
            if (rig.events[i].name == "warming" && rig.events[i].args.value(0).toInt() == LinkCode::Lost)
                return true;
        return false;
    };
    // A stall drawn after the job before had ended: the link comes back before this job begins.
    if (stall != Stall::None && !watch([] { return true; }, 60000)) {
        dump(wrong);
        return false;
    }
    switch (kindOfJob) {
    case Job::Status: {
        // A whole pass from the port's opening; else to the end of the pass under way.
        const int alarmReads = rig.countRequests(0x03, DriveStatus::RegAlarm);
        const int target = alarmReads + (alarmReads == 0 || freshPort ? 2 : 1);
        const bool reopened = freshPort && alarmReads > 0;
        freshPort = false;
        if (watch([&] { return rig.countRequests(0x03, DriveStatus::RegAlarm) >= target; }, 60000) && reopened)
            wrong = unstoredAfterReopen();
        break;
    }
    case Job::ParamRead: {
        QList<BatchRig::Item> items;
        for (int i = 0; i < kParams; ++i)
            items.append({paramAddress(i), wideParam(i) ? 32 : 16, 0});
        BatchRig::clearRead();
        BatchRig::postRead(items);
        if (watch(finished("ParamPrift"), 120000))
            wrong = wrongInJob(kindOfJob, from);
        break;
    }
    case Job::ParamWrite: {
        // Values no register holds yet, each parameter its own.
        QVector<quint32> values(kParams);
        QList<BatchRig::Item> items;
        for (int i = 0; i < kParams; ++i) {
            const quint32 low = quint32(40000 + 10 * i + random.bounded(10));
            values[i] = wideParam(i) ? 0x10000u * quint32(40 + i) + low : low;
            items.append({paramAddress(i), wideParam(i) ? 32 : 16, int(values[i])});
        }
        // As the write dialog starts a run.
        PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
        {
            QMutexLocker lock(&pt.Mutex);
            pt.WriteRow.clear();
            pt.WriteAddress.clear();
            pt.WriteValue.clear();
            pt.WriteWidth.clear();
            pt.ResultCode.clear();
            pt.WriteIndex = 0;
            pt.RetryCount = 0;
        }
        BatchRig::postWrite(items, false);
        if (watch(finished("WriteParaFinish"), 120000))
            wrong = wrongInJob(kindOfJob, from);
        if (wrong.isEmpty())
            wrong = wrongWrite(values, from);
        break;
    }
    case Job::DIDO: {
        DIDO_PARA &d = m_parameter._DIDO;
        for (qint16 *code : BatchRig::didoCodes(d))
            *code = -1;
        m_parameter._modbus.CyclicPoll = false;
        d.ReadRequest = true;
        if (watch(finished("readDIDOFinish"), 120000)) {
            wrong = wrongInJob(kindOfJob, from);
            if (wrong.isEmpty() && !reportedOk("readDIDOFinish") && !lastRequestLost(from) && strict())
                wrong = "the DI/DO read failed though its last request was answered in time";
        }
        break;
    }
    case Job::Alarm: {
        ALARM_PARA &al = m_parameter._Alarm;
        al.RecordIndex = 0;
        al.ReadIndex = 0;
        m_parameter._modbus.CyclicPoll = false;
        al.ReadRequest = 1;
        if (watch(finished("readAlarmFinish"), 120000)) {
            wrong = wrongInJob(kindOfJob, from);
            const bool ok = reportedOk("readAlarmFinish");
            if (wrong.isEmpty() && !ok && !lastRequestLost(from) && strict())
                wrong = "the alarm history read failed though its last request was answered in time";
            if (wrong.isEmpty() && ok)
                compareAlarmHistory(*rig.params);
        }
        break;
    }
    case Job::Wizard: {
        noteWizardBefore();
        m_parameter._modbus.CyclicPoll = false;
        m_parameter._JogAndGain.ReadAllRequest = 1;
        if (watch(finished("readJogGainParaFinish"), 120000)) {
            wrong = wrongInJob(kindOfJob, from);
            // The read-all asks each setting until the drive answers it: it ends with every one,
            // unless the link was lost (then what it stored is judged by the value rule).
            if (wrong.isEmpty() && reportedOk("readJogGainParaFinish", 1))
                wrong = wrongWizardSetting(wizard);
            else if (wrong.isEmpty() && !reportedLost())
                wrong = "the wizard's settings read failed, the link was not reported lost";
        }
        break;
    }
    case Job::Scope: {
        // A trigger position no register holds, and a capture time that can outlast a status pass.
        DriveScope &scope = rig.full->scope.scope;
        const quint16 trigger = quint16(31000 + random.bounded(1000));
        scope.setTriggerPosition(trigger);
        scope.setCaptureTimeMs(100 + random.bounded(1900));
        {
            std::lock_guard<std::mutex> lock(mutex);
            truth[key(DriveRegister::TriggerPosition, 1)] = trigger;
            truth[key(DriveRegister::TriggerPositionSet, 1)] = quint32(kTriggerSetWord);
        }
        DATACURVE_PARA &dc = m_parameter._DATACURVE;
        for (auto &ring : dc.SampleBuffer)
            std::fill(std::begin(ring), std::end(ring), 0);
        dc.TriggerPosition = 0;
        dc.TriggerPositionSet = 0;
        ScopeRig::armSingleCapture();
        // As the oscilloscope page: the upload starts once the drive reports the capture complete.
        bool uploading = false;
        auto complete = [&] {
            if (!uploading) {
                for (int i = events; i < rig.events.size(); ++i)
                    if (rig.events[i].name == "SingleSampleResponse" && rig.events[i].args.value(0).toInt() == 2)
                        uploading = true;
                if (uploading)
                    ScopeRig::startUpload();
            }
            return finished("SingleSampleFinish")();
        };
        if (watch(complete, 120000))
            wrong = wrongInJob(kindOfJob, from);
        if (wrong.isEmpty())
            wrong = wrongCapture();
        break;
    }
    case Job::Gain: {
        GAIN_PARA &g = m_parameter._Gain;
        for (int i = 0; i < GAIN_PARA::ConfigCount; ++i) {
            g.paraConfigData[i] = -1;
            g.ReadFail[i] = 0;
        }
        g.ReadSent = 0;
        g.ReadDone = 0;
        m_parameter._modbus.CyclicPoll = false;
        g.ReadConfigRequest = 1;
        // The inertia window gives the link back once the read has ended; a drive that stalled in
        // it is reported lost by the status cycle after it.
        const auto ended = finished("readGainConfigParaFinish");
        const auto handBack = [&] {
            if (!ended())
                return false;
            m_parameter._modbus.CyclicPoll = true;
            return true;
        };
        if (watch(handBack, 120000))
            wrong = wrongInJob(kindOfJob, from);
        m_parameter._modbus.CyclicPoll = true;
        break;
    }
    }
    // Only a stalled drive is a lost link.
    if (wrong.isEmpty() && linkLosses == lossesBefore && reportedLost())
        wrong = "the link was reported lost";
    if (!wrong.isEmpty() || QTest::currentTestFailed()) {
        dump(wrong);
        return false;
    }
    return true;
}

// Sessions of four jobs, each on a freshly opened port of its own baud rate and pacing.
void tst_RandomLink::answersAreStoredForTheirOwnRegisters()
{
    seed = seedOfRun();
    random.seed(seed);
    qInfo().noquote() << QString("TEST_SEED=%1").arg(seed);
    QElapsedTimer clock;
    clock.start();
    const QVector<Job> mix{Job::ParamRead, Job::ParamWrite, Job::DIDO, Job::Alarm, Job::Gain, Job::Wizard, Job::Status};
    // RANDOM_LINK_JOB=<n> runs only jobs of kind n (Job's order) after each first pass.
    bool one = false;
    const int only = qEnvironmentVariableIntValue("RANDOM_LINK_JOB", &one);
    one = one && only >= 0 && only <= int(Job::Scope);
    bool captured = false;
    for (int session = 0; session < sessions(); ++session) {
        const bool slowLine = random.bounded(4) == 0;
        const bool paced = random.bounded(2) == 0;
        const int baudIndex = slowLine ? 2 : 6;
        postWrite = slowLine ? 60 : 20;
        links << QString("%1 %2").arg(slowLine ? 9600 : 115200).arg(paced ? "paced" : "at once");
        {
            std::lock_guard<std::mutex> lock(mutex);
            lossMayCome = session == int(seed % quint32(sessions()));
        }
        QVERIFY(startSession(baudIndex, paced));
        // The first pass, faults and all, shows how the link carries its bytes.
        QVERIFY2(runJob(Job::Status), "in the first status pass");
        QVector<Job> order = mix;
        std::shuffle(order.begin(), order.end(), random);
        // A single capture (its 130 requests take as long as four other jobs at 115200 baud, some
        // 20 s at 9600) is made once a run, in the first session on the fast line, as that
        // session's one job.
        const bool captureFits = !slowLine;
        int jobs = 4;
        if (one) {
            order.fill(Job(only));
            if (Job(only) == Job::Scope && !captureFits)
                jobs = 0;
        } else if (captureFits && !captured) {
            captured = true;
            order.prepend(Job::Scope);
            jobs = 1;
        }
        // One session in two the user closes the port and opens it again between two of its jobs;
        // the status pass that follows stands in for the session's last job.
        const int reopenBefore = jobs >= 2 && (random.bounded(2) == 0 || reopenAlways()) ? 1 + random.bounded(jobs - 1) : -1;
        // A lost link takes about as long as three jobs: that session ends with the job after it.
        int jobsAfterLoss = 0;
        for (int i = 0; i < jobs && jobsAfterLoss < 2; ++i) {
            if (i == reopenBefore && press != Press::Releasing && stall == Stall::None && jobsAfterLoss == 0) {
                QVERIFY(reopen(baudIndex));
                QVERIFY2(runJob(Job::Status), qPrintable(QString("TEST_SEED=%1: after the port was opened again").arg(seed)));
                --jobs;
                if (i >= jobs)
                    break;
            }
            QVERIFY2(runJob(order[i]), qPrintable(QString("TEST_SEED=%1").arg(seed)));
            std::lock_guard<std::mutex> lock(mutex);
            jobsAfterLoss += stalledInSession;
        }
        // A release still on its way goes out with the status pass, and a stalled drive answers again.
        if (press == Press::Releasing || stall != Stall::None)
            QVERIFY2(runJob(Job::Status), "while a release was on its way");
        rig.stop();
        m_parameter._EStop.StopRequest = false;
        m_parameter._EStop.ReleaseRequest = false;
        press = Press::None;
    }
    QStringList kinds;
    for (int k = 0; k < kindCounts.size(); ++k)
        kinds << QString("%1 %2").arg(kindName(Kind(k))).arg(kindCounts[k]);
    QStringList jobs;
    for (int j = 0; j < jobCounts.size(); ++j)
        jobs << QString("%1 %2").arg(jobName(Job(j))).arg(jobCounts[j]);
    qInfo().noquote() << QString("TEST_SEED=%1: jobs: %2").arg(seed).arg(jobs.join(", "));
    qInfo().noquote() << QString("TEST_SEED=%1: %2 jobs in %3 ms over %4; requests: %5; stale copies of the "
                                 "answer's shape %6 (capture blocks %14), capture block tries never heard %18, sessions warmed up by a copy %7 of %8; asked again after an "
                                 "answer in time while the machine stalled: %9, else: %10; E-stop presses %11, releases %12; "
                                 "links lost %13 %15; ports opened again %16, reads then not stored %17")
                             .arg(seed).arg(jobIndex).arg(clock.elapsed()).arg(links.join(", "))
                             .arg(kinds.join(", ")).arg(sameShapeCopies).arg(warmUps).arg(sessions())
                             .arg(stalledRepeats).arg(lonelyRepeats).arg(presses).arg(releases).arg(linkLosses)
                             .arg(blockCopies).arg(lossJobs.join(", ")).arg(reopens).arg(unstoredReads)
                             .arg(unheardBlocks);
}

void tst_RandomLink::garbledEarlierAnswerCostsNoTry_data()
{
    QTest::addColumn<bool>("paced");
    QTest::newRow("paced") << true;
    QTest::newRow("at once") << false;
}

// A busy drive keeps its garbled answer to a read back until the read is asked again, then sends
// it and the repeat's answer at once: the garbled one is the earlier try's (a drive answers in
// order), so the repeat's answer right behind it is taken and the read costs the one try the drive
// garbled. Shown by the random test's seed 206.
void tst_RandomLink::garbledEarlierAnswerCostsNoTry()
{
    QFETCH(bool, paced);
    QVERIFY(rig.start(6));
    if (!paced)
        rig.sim->setLineBaud(-1);
    QVERIFY(rig.waitForCycles(1));
    QList<BatchRig::Item> items;
    for (int i = 0; i < 4; ++i) {
        rig.params->addParameter(paramAddress(i), 16, 0, 65535, 20000 + i);
        items.append({paramAddress(i), 16, 0});
    }
    DriveSim *sim = rig.sim;
    const quint16 garbled = paramAddress(1);
    sim->setArrivalObserver([sim, garbled](const DriveSim::Request &r) {
        if (r.function == 0x03 && r.address == garbled) {
            sim->setArrivalObserver(nullptr);
            sim->holdReplies(garbled, 2);
            sim->corruptCrcNext();
        }
    });
    const int from = rig.logSize();
    BatchRig::clearRead();
    BatchRig::postRead(items);
    QVERIFY(rig.waitFor("ParamPrift", 1, 60000));
    QCOMPARE(resultCodes(), QList<qint16>({0, 0, 0, 0}));
    QCOMPARE(readValues(), QList<int>({20000, 20001, 20002, 20003}));
    // The garbled try and the repeat: before, the repeat's answer went with the garbled one and the
    // read was asked a third time.
    QCOMPARE(rig.countRequests(0x03, garbled, from), 2);
}

// The last gain parameter answered slowly (300 ms, inside the gain read's second) is no measure of how
// soon the drive answers: in the status pass after it, the current-access read answered 633 ms late
// comes some 90 ms into the drive model's read, which the drive never heard; it is the access
// read's answer, and the drive model stays the drive's. Shown by the random test's seed 331.
void tst_RandomLink::oneSlowAnswerMakesNoLateOnePrompt()
{
    const SERVOSTATE_PARA &st = m_parameter._ServoState;
    startShowing(&DriveStatus::setDriveModel, st.DriveModel, 4481);
    if (QTest::currentTestFailed())
        return;

    GAIN_PARA &g = m_parameter._Gain;
    rig.sim->answerLate(DriveParams::GainRegisters[8], 300);
    g.ReadSent = 0;
    g.ReadDone = 0;
    m_parameter._modbus.CyclicPoll = false;
    g.ReadConfigRequest = 1;
    QVERIFY(rig.waitFor("readGainConfigParaFinish", 1, 30000));
    m_parameter._modbus.CyclicPoll = true;

    rig.sim->answerLate(DriveStatus::RegAccess, 633);
    const QString wrong = lostReadKeepsItsValue(DriveStatus::RegDriveModel, st.DriveModel, 4481, "drive model");
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// The scope's status word answered a little longer after its read than the status read waits: the
// answer comes some 14 ms into the run-mode read, which the drive never heard. That is well inside
// the post-write wait but far later than this drive answers, so it is the status word's answer,
// and the run mode stays the drive's.
// Shown by the random test's seed 3173811738 (in the first status pass).
void tst_RandomLink::lateAnswerSoonAfterALostReadIsNotItsValue()
{
    const SERVOSTATE_PARA &st = m_parameter._ServoState;
    startShowing(&DriveStatus::setRunMode, st.RunMode, 4328);
    if (QTest::currentTestFailed())
        return;

    // Past the status read's wait and the quiet after it, by about 14 ms.
    rig.sim->answerLate(0x3209, 553);
    const QString wrong = lostReadKeepsItsValue(DriveStatus::RegRunMode, st.RunMode, 4328, "run mode");
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

QTEST_MAIN(tst_RandomLink)
#include "tst_randomlink.moc"
