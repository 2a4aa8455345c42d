#ifndef DRIVESIM_H
#define DRIVESIM_H

#include "drivemodel.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A simulated drive: a Modbus RTU slave on the master side of a pseudo-terminal. The program
// under test opens slavePath() through its own serial layer and talks to it like to a drive on
// a cable.
//
// Serves 0x03 and 0x04 (read registers), 0x06 (write one), 0x10 (write several) and the drive's
// 0x7B (read one 64-word capture block, answered with a 137-byte reply: slave, 0x7B, 0xAA, 0x0F,
// block address high and low, byte count 0x80, 128 data bytes little-endian, CRC). Unknown
// function codes get exception 1. Requests for another station are ignored, as on a bus;
// address 0 is a broadcast: writes are carried out and nothing is answered.
//
// A request's end is found from its function code (every master request has a known length);
// for unknown codes, from a silence on the line. Frames with a bad CRC are dropped and counted.
//
// All public members are thread-safe; the server runs in its own thread.
class DriveSim
{
public:
    // How long after a stale copy of the previous reply began the right answer follows it,
    // unless it could not be out yet (a drive on a busy line sends the two close together).
    static constexpr int kStaleCopyGapMs = 2;

    struct Request
    {
        qint64 timeMs = 0;      // elapsedMs() when the drive took the request up
        qint64 arrivedMs = 0;   // elapsedMs() when its last byte came (earlier when it waited its turn)
        qint64 previousAnswerMs = -1; // elapsedMs() when the drive's last answer before it was out
        qint64 arrivedUs = 0;   // arrivedMs and previousAnswerMs in us, for the line's gaps
        qint64 previousAnswerUs = -1;
        quint8 slave = 0;
        quint8 function = 0;
        quint16 address = 0;
        quint16 count = 0;      // registers read or written (1 for 0x06)
        quint16 value = 0;      // 0x06: value; 0x10: first value
        QVector<quint16> values; // 0x06/0x10: values written
        QByteArray raw;         // the whole frame, CRC included
        bool answered = false;  // a reply (good or exception) was sent
        quint8 exception = 0;   // exception code answered, 0 for none
        // What the fault knobs did to this request: never heard (lost, muted, a restart), its
        // answer delayed (answerLate), kept back for a backlog (holdReplies), sent with a wrong CRC,
        // or preceded by this copy of the previous answer.
        bool heard = true;
        int lateMs = 0;
        bool held = false;
        bool garbled = false;
        QByteArray staleCopy;
    };

    struct Counters
    {
        int requests = 0;   // well-formed requests for this station (and broadcasts)
        int replies = 0;    // replies sent, exceptions included
        int exceptions = 0; // exception replies sent
        int ignored = 0;    // well-formed requests for another station
        int badCrc = 0;     // frames dropped for a bad CRC or as unframeable garbage
        int muted = 0;      // requests left unanswered by muteFor()
        int late = 0;       // replies sent late by answerLate() or answerLateEvery()
        int held = 0;       // replies kept back and sent with a backlog by holdReplies()
    };

    // Handler for a function code the core does not serve: gets the whole request (CRC
    // checked) and returns the reply without CRC, or an empty array for no reply.
    using FunctionHandler = std::function<QByteArray(DriveSim &sim, const QByteArray &request)>;

    explicit DriveSim(quint8 slave = 1, std::shared_ptr<DriveModel> model = nullptr);
    virtual ~DriveSim();

    // Creates a fresh pseudo-terminal and starts serving it. False when no pty can be made.
    bool start();
    // Stops serving and closes both sides.
    void stop();
    bool isRunning() const;
    QString slavePath() const;

    quint8 slaveAddress() const;
    void setSlaveAddress(quint8 slave);

    DriveModel &model() { return *m_model; }
    void setRegister(quint16 addr, quint16 value) { m_model->setReg(addr, value); }
    quint16 registerValue(quint16 addr) const { return m_model->reg(addr); }
    void onFunction(quint8 function, FunctionHandler handler);

    // ---- fault knobs ----
    // The next n requests for this station are neither carried out nor answered.
    void muteFor(int n);
    // The next `times` requests touching reg (any register: -1) are never heard: neither carried
    // out nor answered, as when noise on the line breaks a request's CRC.
    void loseRequests(int reg, int times = 1);
    // Every n-th request (0: none) is never heard (until clearFaults()).
    void loseEvery(int n);
    // The drive restarts: for ms from now it hears nothing.
    void restartFor(int ms);
    // Asked for every request for this station: true when it is never heard (nullptr: none;
    // until clearFaults()).
    // Called in the server thread with the drive's lock held: it must not call the drive.
    void setLossRule(std::function<bool(const Request &)> rule);
    // Any request touching reg is answered with exception `code` (until clearFaults()).
    void exceptionOn(quint16 reg, quint8 code);
    // Any request touching reg is neither carried out nor answered (until clearFaults()).
    void silentOn(quint16 reg);
    // The next n replies carry a wrong CRC.
    void corruptCrcNext(int n = 1);
    // The next n replies carry another station's address.
    void wrongSlaveNext(int n = 1);
    // The next n replies carry another function code.
    void wrongFunctionNext(int n = 1);
    // The next reply is cut after keepBytes bytes.
    void shortNext(int keepBytes);
    // The next reply is followed by these bytes.
    void trailingNext(const QByteArray &bytes);
    // The next reply is preceded by these bytes (noise on the line just before it), sent and
    // split with it.
    void leadingNext(const QByteArray &bytes);
    // Before its answer to every request with this function code (and, unless address is -1,
    // this first register) the drive sends its previous reply once more the moment the request
    // arrives, as a drive on a busy line may, and the right answer kStaleCopyGapMs later (or when
    // it could first have been, if later): a master that takes the first for the answer stores stale data
    // (until clearFaults()). With afterChars >= 0 on a paced line the copy begins that many
    // characters after the request, as late as a real answer could begin, and crosses the line;
    // the right answer begins kStaleCopyGapMs after the copy began.
    void staleDuplicateBefore(quint8 function, int address = -1, int afterChars = -1);
    // The next reply is preceded by a copy of the previous one, as staleDuplicateBefore() sends it
    // (afterChars likewise), once; the right answer begins realAfterMs after the copy began (negative:
    // right behind it, in the same write).
    void staleCopyNext(int afterChars = -1, int realAfterMs = kStaleCopyGapMs);
    // Bytes 4-5 of every block reply (0x7B) hold `word` instead of the block's address, as a
    // drive that lays out its block header otherwise would send (-1: the address again). Stays
    // over clearFaults().
    void setBlockHeaderWord(int word);
    // Every reply is sent in chunks of chunkBytes with gapMs between them (0 turns it off). Bytes
    // pushed meanwhile wait until the reply is out, as a drive sends one frame at a time.
    void setSplit(int chunkBytes, int gapMs);
    // Every reply is sent delayMs after its request arrived.
    void setDelay(int delayMs);
    // The next `times` requests touching reg (any register: -1) are answered delayMs after they
    // arrived, as a busy drive answers; requests that arrive meanwhile wait their turn and are
    // answered in order after it. Paced on the line like every reply (setLineBaud).
    void answerLate(int reg, int delayMs, int times = 1);
    // Every n-th request (0: none) is answered delayMs late, for long runs with a busy drive.
    void answerLateEvery(int n, int delayMs);
    // From the next request touching reg (any register: -1) on, the drive keeps its replies back
    // until it owes n of them, then sends them all at once, as a drive that sleeps through a few
    // requests and then answers its backlog. Held replies are dropped by clearFaults().
    void holdReplies(int reg, int n);
    // From the next request touching reg (any register: -1) on, the drive keeps its next n
    // replies back, in order, as a drive that has fallen far behind. Then each request it takes up
    // brings out the oldest reply kept, as soon as an answer to that request could be on the line,
    // and is itself dropped, until none is kept: a backlog handed out one answer a request, each
    // alone on the line. Kept replies are dropped by clearFaults().
    void keepReplies(int reg, int n);
    // Every reply is sent once request, the 3.5 characters of silence that end it and the reply
    // would have crossed a line at this baud rate (10 bits a byte), as a real drive's reply
    // arrives. 0 (the default): the baud rate the program has set on its side of the pty; a
    // negative rate: no pacing at all, every reply goes out the moment it is made, as a drive's
    // USB port, a software drive on a virtual serial pair or a serial device server answers.
    // Stays over clearFaults().
    void setLineBaud(int baud);
    // From now on the drive hears and answers nothing until resume(); then it carries out and
    // answers in order what it was sent meanwhile, as a busy drive does. What the program wrote
    // before it closed its port is among it.
    void stall();
    void resume();
    // Back to a well-behaved drive (knobs only; registers and hooks stay), a stall ended.
    void clearFaults();
    // Closes the master side: the program's port sees a hang-up, as when a cable is pulled.
    // start() afterwards brings the drive back on a new pty (new path).
    void hangUp();
    // Sends bytes nobody asked for (continuous-sampling stream, noise).
    void pushBytes(const QByteArray &bytes);
    // Replies whose last byte has been written to the line, since the start (never reset): a
    // behaviour that must send after an answer waits for this count to pass the one it saw.
    int repliesWritten() const { return m_repliesWritten.load(); }
    // elapsedUs() when the last reply's last byte was written (-1: none yet).
    qint64 lastAnswerUs() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastAnswerUs;
    }

    // ---- log ----
    QVector<Request> requests() const;
    Counters counters() const;
    void clearLog();
    qint64 elapsedMs() const { return m_clock.elapsed(); }
    qint64 elapsedUs() const { return m_clock.nsecsElapsed() / 1000; }
    // Keeps only the last `entries` requests (0: all); counters are not affected.
    void setLogLimit(int entries);
    // Called in the server thread with each request once it has been handled.
    void setRequestObserver(std::function<void(const Request &)> observer);
    // Called in the server thread with each request for this station as it is taken up, before
    // the drive decides whether it hears it and how it answers: knobs set there (loseRequests,
    // answerLate, holdReplies, corruptCrcNext, staleCopyNext, restartFor) act on this very request.
    void setArrivalObserver(std::function<void(const Request &)> observer);
    // Waits until at least n requests have been logged since the last clearLog().
    bool waitForRequests(int n, int timeoutMs = 5000) const;

    // ---- frame helpers ----
    static quint16 crc16(const QByteArray &bytes);
    static QByteArray withCrc(QByteArray frame);
    // A 137-byte capture block reply/group for the block at addr.
    static QByteArray blockFrame(quint8 slave, quint16 addr, const QByteArray &data128);

protected:
    // Builds the reply (without CRC) for a well-formed request addressed to this station;
    // empty for no reply. Override to add function codes or change how requests are served.
    virtual QByteArray serve(const QByteArray &request, Request &entry);

private:
    void run();
    void readRequests(int master);
    void takeFrames();
    // arrivedUs: when the request's last byte came.
    void handleFrame(const QByteArray &frame, qint64 arrivedUs);
    void logRequest(const Request &entry);
    enum class Hold { None, Keep, Release };
    void sendReply(QByteArray reply, int requestBytes, qint64 arrivedMs, bool staleFirst = false, int lateMs = 0,
                   Hold hold = Hold::None, int copyAfterChars = -1,
                   int copyGapMs = kStaleCopyGapMs);
    // Sleeps until elapsedMs() reaches untilMs, taking in the requests that arrive meanwhile.
    // False when the drive stops.
    bool sleepUntilMs(qint64 untilMs);
    // The baud rate replies are paced at (0: none known).
    int paceBaud() const;
    int lateFor(const Request &entry);
    Hold holdFor(const Request &entry);
    // keepReplies(): true when this reply is kept back.
    bool keepReply(const Request &entry, const QByteArray &reply);
    bool writeMaster(const QByteArray &bytes);
    bool sleepMs(int ms);
    quint8 exceptionFor(quint16 first, int count) const;
    QByteArray exceptionReply(quint8 function, quint8 code) const;
    void closeFds();

    std::shared_ptr<DriveModel> m_model;
    QElapsedTimer m_clock;

    mutable std::mutex m_mutex; // knobs, log, counters, fds
    mutable std::condition_variable m_cv;
    std::mutex m_writeMutex;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_master = -1;
    int m_slaveKeep = -1; // keeps the tty alive (and its raw settings) between clients
    int m_wake = -1;
    QString m_path;
    quint8 m_slave;

    int m_mute = 0;
    std::atomic<bool> m_stalled{false};
    std::atomic<int> m_repliesWritten{0};
    struct LostRequest
    {
        int reg;
        int times;
    };
    QVector<LostRequest> m_lose;
    int m_loseEvery = 0;
    int m_loseCountdown = 0;
    qint64 m_deafUntilMs = -1;
    QMap<quint16, quint8> m_exceptions;
    QVector<quint16> m_silent;
    int m_badCrc = 0;
    int m_wrongSlave = 0;
    int m_wrongFunction = 0;
    int m_short = -1;
    QByteArray m_trailing;
    QByteArray m_leading;
    // Held while a reply goes out, so pushed bytes never land inside it.
    std::mutex m_frameMutex;
    int m_splitChunk = 0;
    int m_splitGap = 0;
    int m_delay = 0;
    struct LateAnswer
    {
        int reg;
        int delayMs;
        int times;
    };
    QVector<LateAnswer> m_late;
    int m_blockHeaderWord = -1;
    int m_lateEvery = 0;
    int m_lateEveryMs = 0;
    int m_lateCountdown = 0;
    int m_lineBaud = 0;
    // holdReplies(): the register that starts the hold, replies still to keep back, and those kept.
    int m_holdReg = -1;
    int m_holdLeft = 0;
    bool m_holding = false;
    QByteArray m_held;
    // keepReplies(): the register that starts keeping, replies still to keep back, and those kept.
    int m_keepReg = -1;
    int m_keepLeft = 0;
    bool m_keeping = false;
    QVector<QByteArray> m_kept;
    QMap<quint8, FunctionHandler> m_handlers;
    // staleDuplicateBefore(): function code -> first registers (-1: any).
    QMap<quint8, QVector<int>> m_staleBefore;
    int m_staleAfterChars = -1;
    bool m_staleNext = false; // staleCopyNext()
    int m_staleNextAfterChars = -1;
    int m_staleNextGapMs = kStaleCopyGapMs;
    QByteArray m_lastReply;
    qint64 m_lastAnswerMs = -1;
    qint64 m_lastAnswerUs = -1;

    // Request bytes received and not yet handled, with the time each came (server thread only).
    QByteArray m_in;
    QVector<qint64> m_inUs; // when each byte came, us

    QVector<Request> m_log;
    int m_logLimit = 0;
    std::function<void(const Request &)> m_observer;
    std::function<void(const Request &)> m_arrivalObserver;
    std::function<bool(const Request &)> m_lossRule;
    Counters m_counters;
};

#endif // DRIVESIM_H
