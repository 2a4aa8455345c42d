#ifndef MYTHREAD_H
#define MYTHREAD_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include "serial/owedrequests.h"
#include "serial/owedstops.h"

#include <atomic>
#include <functional>

class Win_QextSerialPort;
namespace ReplyWait
{
struct Bounds;
}

// The serial worker: the only code that talks to the drive. It lives in a thread of its own
// (the serial settings dialog creates it, moves it there and starts the thread), opens and closes
// the port, runs the poll loop myTimeout() that serves the requests the windows leave in
// m_parameter, and reports back by queued signals.
//
// Every request goes through one transaction path:
//   packages16()      sends a pending soft emergency stop first, then builds the frame (under the
//                     frame mutex),
//   ModbusRequeest()  discards stale input, keeps 3.5 characters of quiet on the line, records
//                     the request and writes it (while the drive streams, streamExchange() takes
//                     the echo from among the stream's groups instead),
//   ReadAndWrite()    collects the reply until it is complete (the per-baud waits are only the
//                     bounds that decide silence and time-outs), supervises the link (codes
//                     11/12), checks slave address, function code, byte count and CRC, then routes
//                     the reply by its request-type tag to the tag's handler, which stores the data.
// A status read then holds the link for its waits, so the status cycle keeps its rate.
// The result is 0 when the reply was accepted, otherwise a transfer result code (exception code
// 1..6, 8 checksum error, 12 frame format error, 100 time-out, 101, 102, 103, 11, 13).
class MyThread : public QObject
{
    Q_OBJECT

public:
    // One bit per kind of motion a window starts, and the stop it owes the drive; then the
    // let-go of a held run button and the stop of a move, which bring the motor to a stand with
    // the window's standing word.
    enum OwedStop : quint8 {
        OwedJogTest = 1,      // JOG test: servo off
        OwedTrial = 2,        // wizard: JOG, move and tuning stopped, trial mode left
        OwedTestRun = 4,      // identification test run: servo off
        OwedMCTest = 8,       // frequency test: its stop script
        ReleaseJogTest = 16,  // JOG test button let go: run word back to standing
        ReleaseTestRun = 32,  // test-run button let go: run word back to standing
        ReleaseTrialJog = 64, // wizard JOG button let go: JOG stopped
        StopMove = 128,       // wizard move stopped: run word 0
    };
    // The let-gos and the move stop are asked for by the state of their windows' flags, never
    // kept owed: a button pressed again must not get an old let-go.
    static constexpr quint8 StateStops = ReleaseJogTest | ReleaseTestRun | ReleaseTrialJog | StopMove;
    // The motion the windows have started at the drive, as OwedStop bits.
    static quint8 motionUnderWay();
    // What a readJogGainParaFinish reports.
    enum JogReport : int {
        JogReportMoveEnded = 10,       // a positioning move ended (isTrue: it completed)
        JogReportTuningResults = 11,   // the tuning results were read
        JogReportTuningStatus = 12,    // a tuning status poll was read
        JogReportTuningPrepared = 15,  // the tuning read-back before the start was read
        JogReportSettingsRead = 29     // the wizard's settings were read
    };
    // A gain parameter or the inertia ratio without a reply for this long is marked failed.
    static constexpr int GainReplyTimeoutMs = 1000;
    // The three parameter batches.
    enum class BatchKind { Read, Write, Download };

    explicit MyThread(QObject *parent = nullptr);
    ~MyThread() override;

    // The port; created by the first initserial() and reused by every later one. Only the worker's
    // thread touches it: the windows read what publishPort() puts in the store.
    Win_QextSerialPort *serialPort = nullptr;
    // Whether initserial() has made the port yet, for the windows.
    bool portMade() const { return m_portMade.load(); }
    // Requests in a row that got no reply at all.
    int NoReplyCount = 0;
    // The link has been reported lost (code 11) and not yet reported back (code 12).
    bool LinkLost = false;
    // Per-baud waits in ms, set by initserial().
    int PostWriteWait = 25;
    int CycleWait = 100;
    int BlockFirstWait = 20;
    int BlockRereadWait = 10;
    // Result of the last parameter-batch request.
    quint16 LastResult = 0;

    // Thread-safe: asks the worker to end whatever it is doing. Busy waits return early, no
    // further request is sent, and the poll loop returns and closes the port. Used at program
    // exit so the worker thread can be joined in bounded time.
    void requestStop();
    bool stopRequested() const { return m_stop.load(); }
    // Thread-safe: the program is ending. The worker ends its job, writes every stop it owes the
    // drive (each at least once, to a silent drive too), waits within a bound for their echoes,
    // and closes the port; nothing else is sent and nothing is reported.
    void endForExit();
    // Thread-safe: wakes the worker from the wait it is in, so it looks at the flags at once.
    void wake();

    // The worker's wait between exchanges: until ms have elapsed on a monotonic clock, serving a
    // pending E-stop (and, in a status hold, pending requests) as soon as it is seen, then lets
    // the worker thread's queued events run once. Returns early when the worker is asked to stop.
    void busyWait(int ms);

    // ---- transaction path -------------------------------------------------------------------
    ushort ModbusRequeest(const QByteArray &frame, int Address, int Data, ushort Type);
    ushort ReadAndWrite(int Address, int Data, ushort Type);

    // ---- helpers for the jobs of the poll loop ------------------------------------------------
    // True when the current job must end: the worker is asked to stop, the loop's run flag is
    // clear, the port is closed or missing, or the link was reported lost (LinkCode::Lost) since the
    // current loop turn began. Every "repeat until accepted" loop ends on it.
    bool jobMustEnd() const;
    // Sends one request until packages16 returns 0, gapMs apart (0: at once). Between tries a
    // pending soft emergency stop is sent first. Returns true when accepted, false when the job
    // must end (see jobMustEnd()), when `withdrawn` (if given) says the window has taken its
    // request back, or after `tryLimit` refusals in a row (0: no limit).
    bool sendUntilAccepted(int Address, int DataOrLength, int Function, ushort Type, int gapMs = 0,
                           ushort WriteNUM = 1, const std::function<bool()> &withdrawn = {}, int tryLimit = 0);
    // Sends a pending soft emergency stop now (register _EStop.Register = 1, TagSingleWrite) and
    // cancels a release that was pending before it. Served in two places only: the send path
    // (packages16) and the wait between exchanges (busyWait), so it is on the wire within one
    // exchange whatever the worker is doing.
    void serveEStop();

    // Reply buffer access for handlers (_modbus.ReceiveData is shared with the GUI thread).
    QByteArray reply() const;
    int replySize() const;
    void clearReply();
    // Appends what the port has buffered to the reply; returns the number of bytes added.
    int readPortIntoReply();
    // What the port has buffered; the line's quiet starts again after it.
    QByteArray readPort();
    // Reads and throws away until the line has been quiet for a reply's post-write wait, or for a
    // whole reply time-out after a time-out: a late or repeated answer still on its way must not
    // be taken for the next request's. Ends at once on a hung-up port.
    void drainLine();
    // Up to `tries` times: busy-wait stepMs and append what has arrived, until the reply holds at
    // least n bytes. True when it does.
    bool waitForBytes(int n, int stepMs = 10, int tries = 5);
    // Bytes came after the exchange had ended (a handler's late look, a drain): the drive answers.
    void noteLateAnswer();
    // Checks the first `length` bytes of the reply against the request being answered (slave,
    // function, CRC, and what it answers: ReplyConv::answersRequest): 0, 8, 12 or 104. For
    // handlers that collect their reply themselves.
    ushort checkCollected(int length) const;
    // A block reply (function 0x7B) as its exchange collected it: 100 until all its bytes are
    // there, then checkCollected(), and refused (104) as the stale duplicate of the block accepted
    // before it (ReplyConv::isStaleBlock).
    ushort acceptBlock();
    // Requests written since the worker was created (for tests and the benchmark).
    quint64 requestsSent() const { return m_requestsSent.load(); }
    // Waits the worker has slept in (for the tests: a dead port must not make it spin).
    quint64 waitsTaken() const { return m_waitsTaken.load(); }
    // Bytes of the continuous stream thrown away to find the group header again (stray bytes).
    quint64 streamBytesSkipped() const { return m_streamBytesSkipped.load(); }

signals:
    void mySignal();
    void warming(int index);
    void response(QByteArray s, int paddress, int datalen);
    void prift(QByteArray s, int paddress, int datalen);
    void Wresponse(QByteArray s, int paddress, int datalen);
    void readAlarmFinish(bool isfinish);
    void readDIDOFinish(bool isfinish);
    void writeDIDOFinish(bool isfinish);
    void readGainConfigParaFinish(bool isfinish);
    void writeGainConfigParaFinish(bool isfinish);
    void readGainRunFinish(bool isfinish);
    void WriteGainRunFinish(bool isfinish);
    void ParamPrift(bool ok);
    void WriteParaFinish();
    void DownLoadParaFinish();
    void ReadCurrentProgress(int CurrentNum);
    void WriteCurrentProgress(int CurrentNum);
    void DownLoadCurrentProgress(int CurrentNum);
    void SingleSampleResponse(int status);
    void SingleSampleFinish();
    void ContinuousOneGroupOver();
    void ContinuousOneGroupAlarm();
    void MCCloseOver();
    // The frequency-response job ended before its upload: MC_PARA::TestFailure says why.
    void MCTestFailed(int reason);
    // num: a JogReport, or with RUNMODE 1 the final tuning status (72 or 80).
    void readJogGainParaFinish(int num, bool isTrue, int RUNMODE = 0);
    void DisPlayCurAndPL();
    void DisPlayCurAndNL();
    void stopContinuousSample();
    void MotorID(ushort ID);
    // A restart (1) or factory restore (2) is over: result 0 the drive echoed it, 1..6 the drive
    // refused it with that exception code, otherwise it got no answer.
    void driveCommandEnded(quint16 command, int result);

public slots:
    ushort packages16(int Address, int DataOrLength, int Function, ushort DataWriteAndReadType,
                      ushort WriteNUM = 1);
    ushort packages32(int paddress, int lenordata, int Function, int isall, int Con = 1);
    void readdata();
    void ReadDynamicSamplingData();
    void getError(int id);

    void initserial(QStringList strlist);
    void disconnectserial();
    void myTimeout();

private:
    // ---- poll loop (mythread.cpp) ---------------------------------------------------------------
    void statusCycle();
    void statusJogAndGain(bool *endCycle);
    // Starts the status cycle serves in its holds, so they go out within one exchange: the JOG
    // test's servo on and its run word, and the E-stop's release.
    void serveStatusStarts();
    // The JOG test's run word its flags ask for: -1 while its servo is off.
    int jogTestWord() const;
    int testRunWord() const; // the test run's run word for the button held
    void serveTestRunStart();
    void serveDriveCommand();
    // Writes the JOG test's run word; a turning word asked for with a new speed goes out again
    // after that speed, and the status pass's keep-alive writes it twice in any case.
    void writeJogTestWord(int word, bool twice);
    void requestBranch();
    // A request a window has posted that the request branch serves, whatever CyclicPoll says.
    bool requestPending() const;
    // The end of a job or stop hands the link back to the status cycle, unless another posted
    // request or asked-for stop still needs it. Only the worker hands the link back.
    void handLinkBack();
    void serveMotorWrite();

    // ---- reply side (mythread.cpp) --------------------------------------------------------------
    // Routes an accepted reply to the handler of its tag.
    ushort routeReply(int Address, int Data, ushort Type);
    // Called when a reply was not used (time-out, bad CRC, other slave or function) so a tag can
    // arrange a retry (for example a segment select during an upload).
    void replyFailed(int Address, int Data, ushort Type, ushort code);
    ushort routeStatus(int Address, int Data);
    ushort routeMonitor(int Address, int Data);
    ushort routeParaRead(int Address, int Data);
    ushort routeParaWrite(int Address, int Data, ushort Type);
    ushort routeSingleWrite(int Address, int Data);
    ushort routeCaptureStop(int Address, int Data);

    // ---- parameter batches, alarm history, DI/DO, gain parameters (mythread_batch.cpp) ----------
    void serveAlarm();
    void serveParaRead();
    void serveParaWrite();
    void serveParaDownload();
    void serveDIDORead();
    void serveDIDOWrite();
    void serveGainConfigRead();
    void serveGainConfigWrite();
    void serveRatioRead();
    void serveRatioWrite();
    ushort routeAlarm(int Address, int Data);
    ushort routeDIDO(int Address, int Data, ushort Type);
    ushort routeGain(int Address, int Data, ushort Type);
    void batchReplyFailed(int Address, int Data, ushort Type, ushort code);
    void serveParaBatch(BatchKind kind);
    bool serveParaItem(BatchKind kind);
    void emitBatchProgress(BatchKind kind, int done);
    void endParaBatch(BatchKind kind, ushort code);
    void endAlarmJob();
    void serveGainBatch(bool write);
    void serveRatio(bool write);
    // Ends every pending job above with its failure report; called when the poll loop returns.
    void endBatchJobs();

    // ---- oscilloscope, frequency response, JOG and tuning (mythread_scope.cpp) ------------------
    void serveSingleCapture();
    void serveContinuous();
    void serveMCTest();
    void serveJogAndGain();
    // The steps of serveJogAndGain in service order; a step returns false when the turn's JOG
    // service ends there.
    bool jogReadAll();
    bool jogEnter();
    // False while the wizard's switch-off or close is still owed: nothing else of the wizard goes
    // out before it.
    bool jogClose();
    bool jogButtons();
    bool jogWriteSettings();
    void jogRunStep();
    // Trial-mode requests sent until accepted, 10 ms apart, or once; jogGiveUp() hands the link
    // back to the status cycle and returns false.
    bool jogWrite(int reg, int value, const std::function<bool()> &withdrawn = {});
    bool jogWrite32(int reg, int value, const std::function<bool()> &withdrawn = {});
    bool jogRead(int reg, int count, const std::function<bool()> &withdrawn = {});
    bool jogOnce(int reg, int value, int function, ushort tag);
    bool jogGiveUp();
    // Waits until the last position poll or keep-alive of a move or JOG is kMovePollMs old.
    void paceMotionPoll();
    // What withdraws a wizard sequence: the wizard's stop or close, asked for or already written
    // since `stopsBefore` (the close may be written from inside the sequence's own retry).
    bool trialStopSince(quint32 stopsBefore) const;
    ushort routeScope(int Address, int Data, ushort Type);
    ushort routeMC(int Address, int Data, ushort Type);
    ushort routeJog(int Address, int Data, ushort Type);
    void scopeReplyFailed(int Address, int Data, ushort Type, ushort code);
    // Tags whose handler collects and checks its reply itself (block reads, replies mixed with
    // the continuous stream, writes whose reply is not looked at): the transaction path then
    // neither completes nor checks the reply before routing.
    bool tagCollectsItself(ushort Type) const;

    void noteLinkLost();
    void appendReply(const QByteArray &bytes);

    // ---- exchange timing (mythread.cpp) ---------------------------------------------------------
    enum class WaitEnd { Deadline, Bytes, Woken, HungUp };
    // The one wait of the worker: sleeps on the port's descriptor (when forBytes) and on the wake
    // descriptor until untilNs on m_clock, bytes arrive or someone wakes the worker.
    WaitEnd waitOn(qint64 untilNs, bool forBytes);
    // The port has hung up (seen by a wait or a read): reported as the device gone, once, now.
    void portHungUp();
    void closeGonePort();
    // The continuous receiver: stores the stream's groups that are whole (header and CRC checked),
    // hands a write's reply among them to the request on the line, counts what belongs to
    // neither; returns the bytes read, -1 when the drive does not stream.
    int takeStream();
    // What a wait serves while no reply is owed: a pending E-stop, and in a status hold the
    // requests the windows have posted.
    void serveBetweenExchanges();
    void serveRequestsInHold();
    // Refused: the drive answered, but with an answer that is nobody's (see Held::SinceLoss).
    enum class Arrival { Complete, Incomplete, Silent, JogEmpty, Refused };
    ReplyWait::Bounds replyBounds(ushort Type) const;
    Arrival collectReply(int Address, int Data, ushort Type, bool *atFirstRead);
    // After an exchange: what must be drained before the next request (see drainLine()).
    void noteArrival(Arrival arrival, ushort Type);
    // Throws away from the front of the reply the answers owed to earlier requests (m_owed); an
    // answer that may be an earlier request's or this one's is held (m_heldLength).
    void takeOwedAnswers();
    // Nothing has followed the held answer in the time a busy drive's next answer takes: it was
    // this request's, and the requests before it were never heard. False when it is nobody's: the
    // exchange ends without a reply.
    bool decideHeld();
    // The drive's usual answer time on this port (from the start of a write to the answer's first
    // byte), and whether an answer read at cameAtNs came within it.
    qint64 usualAnswerNs() const;
    bool cameInTime(qint64 cameAtNs) const;
    // When the reply's first answer began, as far as the reads tell, for cameInTime().
    qint64 answerBeganNs() const;
    // From the start of a write, the time within which the drive's answer begins when it comes in
    // time.
    qint64 inTimeNs() const;
    // A drive may send the answer it gave last once more before its answer to this request: an
    // answer byte for byte the one taken before it is this request's only if no further answer to
    // this request follows it. One that does is the real answer, and is taken instead. What has
    // already arrived behind it is looked at always; a drive that has shown on this port that it
    // sends answers nobody asked for (m_copiesSeen) is also given the time its next answer takes,
    // so that the real answer never lands in the next request's wait. Any other drive loses no
    // time over the many neighbours that hold equal values.
    void lookPastRepeatedAnswer();
    // An earlier request's answer was thrown away: what it says of the drive is kept.
    void earlierAnswerTaken(const QByteArray &answer);
    // The drive echoed a release of the E-stop: it is released.
    void releaseEchoed();
    // Whether the bytes begin with a whole further answer to the request answered last (its
    // length in *length): the real answer behind a copy taken before it, or a copy of its own.
    bool furtherAnswerToLast(const QByteArray &bytes, int *length) const;
    // When the last E-stop was written: a release's echo counts only for a try written after it.
    qint64 m_lastStopWriteNs = 0;
    // The drive's last whole answer seen (taken, or thrown away as an earlier request's), as it sent
    // it; and the request last answered.
    QByteArray m_lastAnswer;
    QByteArray m_lastAnswerRequest;
    // The drive has sent on this port an answer no request was owed: one that began before any
    // owed request of its kind could have been answered, or a whole further answer to the request
    // last answered.
    bool m_copiesSeen = false;
    // Stale bytes read while the line is drained or kept quiet: the answers among them retire
    // the requests they were owed to.
    void dropStale(const QByteArray &bytes);
    // The answers in the reply behind the one taken (a backlog answered at once) retire the
    // requests they answer.
    void retireAnswersBehind();
    void drainBeforeNext(qint64 quietNs);
    // After an answer taken for its request: whether it came as a line of the set baud rate
    // carries it (see m_pacing).
    void learnPacing();
    // Whether the link paces is not known any more (a new port, or answers that showed the
    // link only looked as if it paced): the next answers teach it again.
    void relearnPacing();
    void backlogShown(const QByteArray &request, const QByteArray &answer);
    // The oldest owed request the front of `received` answers (empty: none).
    QByteArray oldestOwedAnswered(const QByteArray &received) const;
    // The latest time the front of bytes read can have begun on the line: judged by the line's
    // pace only on a link that has shown it paces, by when they were read on any other.
    qint64 frontBeganBy(const ArrivalTimes &arrivals) const;
    // Line timing judges answers while the link may pace; it throws one away only once the link
    // has shown that it does.
    bool judgeByLine() const { return m_pacing != Pacing::AtOnce; }
    bool replyComplete(int Address, int Data, ushort Type) const;
    int firstReadMs(ushort Type) const;
    int rereadMs(ushort Type) const;
    void writeFrame(const QByteArray &frame, int Address, int Data, ushort Type);
    // A request written while the drive streams: its echo is taken from among the stream groups.
    ushort streamExchange(const QByteArray &frame, int Address, int Data, ushort Type);
    qint64 quietNs() const;
    // The line waits before a request (drain, quiet) end when a soft E-stop is pressed, which then
    // goes out before that request.
    bool eStopCutsIn() const;
    bool owedStopCutsIn() const;
    // Either of them: the wait ends for the stops.
    bool stopCutsIn() const { return eStopCutsIn() || owedStopCutsIn(); }
    void serveBefore(const std::function<void()> &serve);
    // How long after the start of its write a request of frameBytes can first be answered.
    qint64 earliestAnswerNs(int frameBytes) const;
    void waitForQuietLine();
    void holdStatusPace();
    // Lets the calls queued to the worker (a disconnect, a new start, a port's signal) run.
    void runQueuedCalls();
    bool portOpen() const;
    // Publishes the port's open state and last error in the store, for the windows.
    void publishPort();
    // Ends every pending request and job with its failure report; nothing asked for stays to be
    // sent later. keepEStop keeps a stop the still connected drive has not acknowledged yet.
    void endAllRequests(bool keepEStop);
    // Writes every stop owed and asked for before the port closes: each at least once, then
    // those not echoed again until they are or boundMs has passed.
    void writeClosingStops(int boundMs);
    // The exit's end of the link (see endForExit()).
    void closeForExit();
    void endScopeAndMotionJobs();
    qint64 singleMoveTimeoutMs() const;

    // ---- stops the tool owes the drive (mythread_scope.cpp) -------------------------------------
    // Stops a window has asked for and the drive has not echoed yet, as OwedStop bits.
    quint8 stopsAsked() const;
    // The motion under way at the drive, as OwedStop bits: what the windows have started, and an
    // excitation whose stop script has not been echoed.
    quint8 motionToStop() const;
    // Writes the stops of `stops`, each repeated until the drive echoes it, until deadlineNs; each
    // echoed stop leaves the owed set. Returns the bits whose stop did not get through.
    quint8 writeStops(quint8 stops, qint64 deadlineNs);
    // The one checked path of every stop: a single write whose echo must name its register and
    // value, repeated after an exception or a wrong echo until the drive echoes it, the link is
    // reported lost, the port closes, the worker stops or deadlineNs passes. A word the E-stop
    // fences is no stop and is not written.
    bool writeStop(int reg, int value, qint64 deadlineNs);
    // The soft E-stop has been asked for or echoed and not released: no enable, run or start
    // word goes out.
    bool eStopEngaged() const;
    // Ends every motion start the windows ask for while the E-stop is engaged, and owes the stops
    // of what was under way: nothing asked meanwhile is carried over to the release.
    void endMotionStarts();
    // Writes the stops owed (after a silence, a pulled cable, a close) and those asked for, at
    // once, whatever job is under way.
    void serveOwedStops();
    // A run or enable word that must not go out any more: its button has been let go, its window
    // switched off, or its stop written since the word was decided.
    bool motionWordFenced(int Address, int Data, int Function) const;


    QMutex m_frameMutex;
    // A request is on the line and its reply not yet handled: nothing else may be sent.
    bool m_replyOwed = false;
    // The request about to be written waits for the line: a pressed E-stop ends that wait.
    bool m_eStopCutsWait = false;
    // E-stops the drive has echoed on this worker.
    quint64 m_eStopsEchoed = 0;
    // The status cycle is running: its waits serve posted requests.
    bool m_statusHold = false;
    // The JOG test's last run word turned the motor (0x11 or 0x21).
    bool m_jogTurning = false;
    // The JOG test's last run word the drive echoed (-1: none on this link), and the last one
    // a status hold tried: a hold tries each start once, the pass repeats it.
    int m_jogTestWord = -1;
    int m_jogWordTried = -1;
    // The test run's last run word turned the motor.
    bool m_testRunTurning = false;
    // Passes the pending restart or factory restore got no answer.
    int m_driveCommandTries = 0;
    // A status hold has served the test run's start since the pass's test-run step last ran.
    bool m_testRunStartServed = false;
    // The E-stop has been echoed and its release not yet.
    bool m_eStopEngaged = false;
    // A move that has ended owes its run word 0 until the drive echoes it.
    bool m_moveStopOwed = false;
    // Wizard stops written (close, switch-off, move stop).
    quint32 m_trialStops = 0;
    // Monotonic clock of the exchange timing, all times in ns on it.
    QElapsedTimer m_clock;
    qint64 m_writtenAtNs = 0;
    // When the write of the request being answered began.
    qint64 m_writeStartNs = 0;
    // Whether the link carries bytes at the pace of the baud rate set, learned per open port: a
    // drive's USB port, a software drive on a virtual serial pair or a serial device server
    // answers at once whatever the rate. Line timing judges answers only once the first answers
    // have shown that the link paces; one answer quicker than the line can carry it shows it does
    // not, for as long as the port stays open.
    enum class Pacing { Unknown, Paces, AtOnce };
    Pacing m_pacing = Pacing::Unknown;
    int m_pacedAnswers = 0;
    // A repeat's answer came too soon for the repeat on a link counted as pacing, and was taken
    // for the earlier try: the drain after it shows whether the repeat's own answer comes.
    bool m_repeatAnswerDue = false;
    // A request of which the drive has shown it is answering the tries one after the other (an
    // answer shown to be an earlier try's by the answer behind it, or the answer just taken come
    // again for an earlier try), and that answer; empty when none. Kept over m_backlogWrites more
    // writes.
    QByteArray m_backlogFrame;
    QByteArray m_backlogAnswer;
    int m_backlogWrites = 0;
    // The drive's latest answer times (see usualAnswerNs()), oldest first.
    QVector<qint64> m_answerTimes;
    // An answer held at the front of the reply that the bytes cannot place (an earlier request's
    // or this one's): its length, and until when an answer following it may still show that it
    // was the earlier request's. Decided within the exchange, never carried to the next.
    int m_heldLength = 0;
    qint64 m_holdUntilNs = 0;
    // Why the held answer was held, which says what it is when nothing follows it:
    // - Ambiguous: an earlier request's or this one's; nothing following, it is this one's.
    // - Stale: it came sooner than the line could carry it, on a link that has not shown yet
    //   whether it paces: a stale copy if an answer follows it, else the answer of a link that
    //   answers at once.
    // - SinceLoss: it may be one owed from before the link was reported lost: nothing following,
    //   it is nobody's and the exchange ends without a reply.
    enum class Held { Ambiguous, Stale, SinceLoss };
    Held m_heldKind = Held::Ambiguous;
    void holdFront(int length, Held kind);
    // The owed request the reply's front answers (m_owed.match), judged by the line's timing only
    // where that can tell.
    OwedRequests::Front matchOwed(const QByteArray &received, qint64 beganBy, int *length);
    void dropReplyFront(int length);
    // The line has been quiet for 3.5 characters from this time on.
    qint64 m_lineQuietAtNs = 0;
    // The status read last written holds the link until this time.
    qint64 m_nextStatusReadNs = 0;
    // One character on the line (set per baud rate).
    qint64 m_charNs = 1000000000LL * 11 / 57600;
    // The shortest time a byte can take on the line at the baud rate set: what the times of
    // answers are judged by.
    qint64 m_shortestByteNs = 1000000000LL * 10 / 57600;
    // Stream bytes skipped since the last group that checked.
    qint64 m_undecodedStreamBytes = 0;
    // Echo of a write found among the continuous stream's groups.
    QByteArray m_streamReply;
    bool m_writeFailed = false;
    // The port was closed because its device went away, and the close not yet reported.
    bool m_closedOnHangUp = false;
    std::atomic<bool> m_stop{false};
    // The program is ending: the current job ends and the loop closes the port after the stops.
    std::atomic<bool> m_exitAsked{false};
    bool m_loopActive = false;
    // Link-lost reports so far, and the count when the current loop turn began.
    quint64 m_linkLostReports = 0;
    quint64 m_turnLinkLostReports = 0;
    std::atomic<quint64> m_requestsSent{0};
    std::atomic<quint64> m_streamBytesSkipped{0};
    std::atomic<quint64> m_waitsTaken{0};
    // The request being answered.
    QByteArray m_reqFrame;
    // The block reply accepted last, and the block it was asked for.
    QByteArray m_lastBlock;
    int m_lastBlockAddress = -1;
    // The last exchange ended without its complete, accepted reply: whatever the drive still
    // sends for it is drained before the next request, until the line has been quiet for
    // m_drainQuietNs (at least the post-write wait).
    bool m_drainBeforeNext = false;
    qint64 m_drainQuietNs = 0;
    // An exchange timed out and its answer may still come: when the next complete reply (which
    // may be that answer) came later than the drive's usual time, the line is drained for
    // m_owedQuietNs before the next request.
    bool m_answerOwed = false;
    qint64 m_owedQuietNs = 0;
    // When the last byte was read, and when the last exchange ended.
    qint64 m_lastByteNs = 0;
    qint64 m_exchangeEndNs = 0;
    // Requests the drive still owes an answer, oldest first; every reply is matched against them.
    OwedRequests m_owed;
    std::atomic<bool> m_portMade{false};
    // The reply being collected has been matched to the request it answers.
    bool m_replyMatched = false;
    // Bytes came during the exchange, if only answers owed to earlier requests.
    bool m_bytesCame = false;
    // Stale bytes that may begin an owed answer still arriving.
    QByteArray m_staleBytes;
    // When the reply's and the stale bytes were read: an answer that began before its request
    // could have been answered is not its answer.
    ArrivalTimes m_replyArrivals;
    ArrivalTimes m_staleArrivals;
    int m_reqFunction = 0;
    int m_reqCount = 0;
    quint8 m_reqSlave = 1;
    // Refused history clears or record selections in a row (the alarm job is one step per turn).
    int m_alarmTries = 0;
    // The running single positioning move has been seen away from its start position.
    bool m_moveLeftStart = false;
    // The window has stopped the frequency-response job being served. It stays stopped when the
    // window posts a new test meanwhile: that one is served as a job of its own.
    bool m_mcStopped = false;
    QElapsedTimer m_moveStartedAt;
    QElapsedTimer m_movePolledAt;
    // Stops owed to the drive (OwedStop bits): motion that was under way when its requests were
    // dropped, written once the drive can hear them.
    OwedStops m_owedStops;
    // The drive has answered since the link was reported lost: the stops owed to it go out now,
    // whether or not that answer came in time to report the link back.
    bool m_answeredSinceLoss = false;
    // The frequency test's excitation has been started and its stop script not yet echoed: it
    // stays under way at the drive after the window has stopped the test.
    bool m_mcExcited = false;
    bool m_servingStops = false;
    // The stops owed across a silence cut the waits once the drive answers again.
    bool m_stopsCutInOnAnswer = false;
    // The trial mode's stop has been written: no JOG, move or excitation word goes out until the
    // wizard or the frequency test enters the trial mode again.
    bool m_trialFenced = false;
};

#endif // MYTHREAD_H
