#ifndef OWEDREQUESTS_H
#define OWEDREQUESTS_H

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// The requests written to the drive that it still owes an answer, in the order they were written.
// A drive answers its requests one after the other in the order they came, however late: a busy
// one may sleep through several tries of two requests and then answer its whole backlog, or be
// slow on every request and leave a quiet line between two answers it still owes. Modbus RTU
// carries no transaction number, so every frame written is owed exactly one answer, and each reply
// that arrives is matched to the oldest owed request it can answer; only a reply matched to the
// request being answered (or to an earlier try of the very same request) is taken for it. A
// request stops being owed by its answer, by a reply no check can take (retireOldest), or by age
// (retireAged); quiet alone retires nothing. Pure: the worker feeds it frames and times.
class OwedRequests
{
public:
    // What the bytes at the front of a reply buffer are.
    enum class Front {
        Unknown,  // no owed request fits them: the exchange's own checks judge them
        Pending,  // they begin an owed request's answer that has not fully arrived
        Current,  // the answer to the request being answered (or to an earlier try of it)
        Earlier,  // the answer to an earlier request: thrown away
        Stale,    // an answer that began before any owed request it fits could have been
                  // answered (a duplicate of one already taken): thrown away
        Ambiguous, // the answer to an earlier request, or the one to the request being answered (or
                   // to its latest try); or to an earlier try of it, or to another request owed
                   // after that try: the bytes cannot tell. Nothing is retired; the worker decides
                   // by what follows and by when it came (retireThrough, or a match with
                   // decideNow for the earlier one)
        AmbiguousSinceLoss // as Ambiguous, but the earlier request was written before the link was
                           // reported lost: its answer may come alone in any wait after the report,
                           // so when nothing follows, the bytes are nobody's value (a match with
                           // decideNow retires the earlier one)
    };

    // A request written at atNs (taken before the write) whose answer cannot begin before
    // earliestAnswerNs: the request must have crossed the line and the drive found its end.
    void written(const QByteArray &frame, qint64 atNs, qint64 earliestAnswerNs);
    void clear() { m_owed.clear(); }
    // The link was reported lost: the requests owed now may be answered at any time after, so the
    // drive's timing tells nothing about their answers.
    void linkReportedLost();
    int size() const { return m_owed.size(); }
    // The frames owed, oldest first (for tests).
    QVector<QByteArray> frames() const;

    // Retires the requests owed longer than any drive keeps an answer back. The longest wait of a
    // job is a gain parameter's second after a silent try and the drain that follows it, about
    // 2 s; a drive that sleeps through five of them answers a backlog some 9 s old.
    void retireAged(qint64 nowNs);
    static constexpr qint64 kLatestAnswerNs = 12000LL * 1000 * 1000;
    // A reply came that no check could take (cut, bad checksum, another station): the drive has
    // answered the oldest owed request, garbled.
    void retireOldest();
    // The front of `received` begins the oldest owed request's answer (its station, its function
    // or exception, its whole length) and no check takes it: the drive answered that request,
    // garbled. *length gets the garbled answer's length.
    bool garbledOldest(const QByteArray &received, int *length) const;
    // An ambiguous answer was the answer to `current`: every request up to its latest try is
    // retired (those before it were never heard, its earlier tries never answered).
    void retireThrough(const QByteArray &current);

    // Matches the bytes at the front of `received` to the oldest owed request they can answer; the
    // requests before it were never answered and are retired with it. `current` is the request
    // being answered (empty: none). The front's first byte began on the line no later than
    // beganByNs (ArrivalTimes). On a link that paces its bytes (`paced`), an answer that began
    // before its request could have crossed the line is no answer to it; on any link, one that
    // began before its request was written is not. *length gets the matched (or stale) answer's
    // length.
    // With decideNow, an answer that would be Ambiguous is taken for the oldest request it fits.
    Front match(const QByteArray &received, const QByteArray &current, qint64 beganByNs, bool paced, int *length,
                bool decideNow = false);
    // What match would make of the bytes, without retiring anything.
    Front peek(const QByteArray &received, const QByteArray &current, qint64 beganByNs, bool paced,
               int *length) const;
    // When the request the last Current or Earlier match retired was written.
    qint64 matchedWrittenNs() const { return m_matchedWrittenNs; }

    // The front of `received` is a whole answer to `request` that passes every check.
    static bool answers(const QByteArray &received, const QByteArray &request, int *length);

private:
    enum class Fit { No, Pending, Yes };
    struct Verdict
    {
        Front front;
        int index; // the owed request the bytes were matched to (retired through it when taken)
        int length;
    };
    Verdict judge(const QByteArray &received, const QByteArray &current, qint64 beganByNs, bool paced,
                  bool decideNow) const;
    // The earliest an answer to owed request i can have begun: once its request crossed the line
    // on a link that paces, once it was written on any.
    qint64 answerBound(int i, bool paced) const;
    static Fit fits(const QByteArray &received, const QByteArray &request, int *length);
    // The first request owed after request i, other than `current`, that these bytes could also
    // answer (-1: none).
    int laterFit(const QByteArray &received, int i, const QByteArray &current, qint64 beganByNs, bool paced) const;

    struct Owed
    {
        QByteArray frame;
        qint64 writtenNs;
        qint64 earliestAnswerNs;
        bool beforeLoss = false;
    };
    // A drive that never answers again must not make the list grow without end.
    static constexpr int kMaxOwed = 64;
    QVector<Owed> m_owed;
    qint64 m_matchedWrittenNs = 0;
};

// When the bytes of a reply buffer were read, to tell how early its front began on the line: a
// byte read at t behind n more bytes of the same read began no later than t - (n + 1) characters,
// since those bytes crossed the line after it.
class ArrivalTimes
{
public:
    void clear() { m_reads.clear(); }
    void arrived(int bytes, qint64 atNs);
    void dropFront(int bytes);
    // The latest time the buffer's first byte can have begun (far in the future when empty).
    qint64 frontBeganBy(qint64 charNs) const;

private:
    struct Read
    {
        int bytes;
        qint64 atNs;
    };
    QVector<Read> m_reads;
};

#endif // OWEDREQUESTS_H
