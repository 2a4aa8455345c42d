#ifndef OWEDREQUESTS_H
#define OWEDREQUESTS_H

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// The requests written to the drive that it still owes an answer, in the order they were written.
// A drive answers its requests one after the other in the order they came, however late: a busy
// one may sleep through several tries of two requests and then answer its whole backlog. Modbus
// RTU carries no transaction number, so each reply that arrives is matched to the oldest owed
// request it can answer, and only a reply matched to the request being answered (or to an earlier
// try of the very same request) is taken for it. Pure: the worker feeds it frames and times.
class OwedRequests
{
public:
    // What the bytes at the front of a reply buffer are.
    enum class Front {
        Unknown,  // no owed request fits them: the exchange's own checks judge them
        Pending,  // they begin an owed request's answer that has not fully arrived
        Current,  // the answer to the request being answered (or to an earlier try of it)
        Earlier   // the answer to an earlier request: thrown away
    };

    // A request written at atNs whose answer is due within timeoutNs.
    void written(const QByteArray &frame, qint64 atNs, qint64 timeoutNs);
    void clear() { m_owed.clear(); }
    int size() const { return m_owed.size(); }

    // The drive sent its last byte at lastByteNs and has been quiet until nowNs. A drive that was
    // awake then answers what it owes back to back: a request written before that byte whose
    // answer has not come within its reply time-out after it is not going to be answered. A request
    // written after it may still be in the backlog of a drive that has said nothing since, until it
    // has been owed longer than any drive takes (kLatestAnswerNs).
    void retireUnanswered(qint64 lastByteNs, qint64 nowNs);
    // A busy drive has been seen answering 1.3 s late; a request owed longer was lost on the way.
    static constexpr qint64 kLatestAnswerNs = 1500LL * 1000 * 1000;
    // A reply came that no check could take (cut, bad checksum, another station): the drive has
    // answered the oldest owed request, garbled.
    void retireOldest();

    // Matches the bytes at the front of `received` to the oldest owed request they can answer; the
    // requests before it were never answered and are retired with it. `current` is the request
    // being answered (empty: none). *length gets the matched answer's length.
    Front match(const QByteArray &received, const QByteArray &current, int *length);

private:
    enum class Fit { No, Pending, Yes };
    static Fit fits(const QByteArray &received, const QByteArray &request, int *length);

    struct Owed
    {
        QByteArray frame;
        qint64 writtenNs;
        qint64 timeoutNs;
    };
    // A drive that never answers again must not make the list grow without end.
    static constexpr int kMaxOwed = 64;
    QVector<Owed> m_owed;
};

#endif // OWEDREQUESTS_H
