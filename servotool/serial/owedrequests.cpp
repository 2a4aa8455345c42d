/*
 * Remembers requests written to the line and not yet answered, oldest first, and works out which
 * of them the received bytes answer. A request enters the list when written and leaves by being
 * matched, by age, by explicit retirement or when the list is full. Matching compares the bytes
 * with each owed request in turn and then checks their arrival time against the earliest moment
 * that request could have been answered. The second class keeps the size and time of reads, from
 * which such an arrival time can be estimated; its front must be dropped in step with the bytes
 * consumed.
 */
#include "serial/owedrequests.h"

#include "serial/modbusframe.h"
#include "serial/replyconv.h"

#include <limits>

// A full list gives up its oldest entry, so it stays bounded and in write order, which the
// retiring methods depend on.
void OwedRequests::written(const QByteArray &frame, qint64 atNs, qint64 earliestAnswerNs)
{
    if (m_owed.size() >= kMaxOwed)
        m_owed.removeFirst();
    m_owed.append({frame, atNs, earliestAnswerNs});
}

// Marks what is owed at this moment; judge then reports an ambiguity over a marked request as
// AmbiguousSinceLoss.
void OwedRequests::linkReportedLost()
{
    for (Owed &o : m_owed)
        o.beforeLoss = true;
}

QVector<QByteArray> OwedRequests::frames() const
{
    QVector<QByteArray> out;
    for (const Owed &o : m_owed)
        out.append(o.frame);
    return out;
}

// Stops at the first entry that is young enough, which is sufficient because later entries were
// written later. An age of exactly kLatestAnswerNs already retires.
void OwedRequests::retireAged(qint64 nowNs)
{
    while (!m_owed.isEmpty() && nowNs - m_owed.first().writtenNs >= kLatestAnswerNs)
        m_owed.removeFirst();
}

void OwedRequests::retireOldest()
{
    if (!m_owed.isEmpty())
        m_owed.removeFirst();
}

// Pending means the bytes agree so far but are too few to decide. Only Yes writes length.
OwedRequests::Fit OwedRequests::fits(const QByteArray &received, const QByteArray &request, int *length)
{
    if (request.size() < 6)
        return Fit::No;
    const quint8 slave = quint8(request[0]);
    const quint8 function = quint8(request[1]);
    if (received.isEmpty())
        return Fit::Pending;
    if (quint8(received[0]) != slave)
        return Fit::No;
    if (received.size() < 2)
        return Fit::Pending;
    const quint8 fn = quint8(received[1]);
    if (fn != function && fn != (function | ModbusFrame::ExceptionFlag))
        return Fit::No;
    const bool read = function == ModbusFrame::ByteReadHolding || function == ModbusFrame::ByteReadInput;
    // The register count sits in bytes 4 and 5 of a read request, hence the minimum size of 6
    // above.
    const int registers = read ? int(ReplyConv::u16(request, 4)) : -1;
    // Rejects a read reply by its byte count before the rest arrives: 10 registers need a count of
    // 20. A request for 128 registers would need 256, which one byte cannot hold, so no normal
    // reply fits it.
    if (read && !ReplyConv::isException(received) && received.size() >= 3 && quint8(received[2]) != 2 * registers)
        return Fit::No;
    const int len = ReplyConv::expectedReplyLength(received, function, registers);
    if (len <= 0)
        return Fit::No;
    if (received.size() < len)
        return Fit::Pending;
    // Bytes beyond len are tolerated, since another reply may follow directly.
    if (ReplyConv::checkReply(received, len, slave, function, registers) != ReplyConv::ReplyOk
        || ReplyConv::answersRequest(received.left(len), request) != ReplyConv::ReplyOk)
        return Fit::No;
    *length = len;
    return Fit::Yes;
}

bool OwedRequests::answers(const QByteArray &received, const QByteArray &request, int *length)
{
    return fits(received, request, length) == Fit::Yes;
}

// Stale and ambiguous verdicts report a length but leave the list untouched, so the caller can
// still decide later.
OwedRequests::Front OwedRequests::match(const QByteArray &received, const QByteArray &current, qint64 beganByNs,
                                        bool paced, int *length, bool decideNow)
{
    const Verdict v = judge(received, current, beganByNs, paced, decideNow);
    if (v.front == Front::Unknown || v.front == Front::Pending)
        return v.front;
    *length = v.length;
    if (v.front == Front::Current || v.front == Front::Earlier) {
        // The time is copied before the removal shifts the indexes. Older entries go too: a match
        // at index 2 removes three.
        m_matchedWrittenNs = m_owed.at(v.index).writtenNs;
        m_owed.remove(0, v.index + 1);
    }
    return v.front;
}

OwedRequests::Front OwedRequests::peek(const QByteArray &received, const QByteArray &current, qint64 beganByNs,
                                       bool paced, int *length) const
{
    const Verdict v = judge(received, current, beganByNs, paced, false);
    if (v.front != Front::Unknown && v.front != Front::Pending)
        *length = v.length;
    return v.front;
}

// The oldest request that fits, or still might, settles the verdict. A Pending one therefore stops
// the walk even if a later request already fits.
OwedRequests::Verdict OwedRequests::judge(const QByteArray &received, const QByteArray &current, qint64 beganByNs,
                                          bool paced, bool decideNow) const
{
    for (int i = 0; i < m_owed.size(); ++i) {
        int len = 0;
        const Fit fit = fits(received, m_owed.at(i).frame, &len);
        if (fit == Fit::Pending)
            return {Front::Pending, i, 0};
        if (fit == Fit::No)
            continue;
        // A request written after this one cannot have been answered any sooner.
        if (beganByNs < answerBound(i, paced))
            return {Front::Stale, i, len};
        // A later request of the same shape, the one being answered, could have been answered by
        // these bytes as well: the earlier one was never heard, or the later one's answer is still
        // to come.
        // Tries of the request being answered give its value whichever answers: the later tries
        // stay owed.
        if (!current.isEmpty() && !decideNow && m_owed.at(i).frame != current) {
            int unused = 0;
            // With A then C owed, C current and bytes fitting both, the verdict is Ambiguous,
            // unless the bytes began before C's bound, which leaves Earlier for A.
            for (int j = m_owed.size() - 1; j > i; --j) {
                if (m_owed.at(j).frame == current && beganByNs >= answerBound(j, paced)
                    && fits(received, current, &unused) == Fit::Yes)
                    return {m_owed.at(i).beforeLoss ? Front::AmbiguousSinceLoss : Front::Ambiguous, i, len};
            }
        }
        const bool same = m_owed.at(i).frame == current;
        // An earlier try of the request being answered with another request of the same shape
        // owed after it: these bytes may be that one's answer (the try was never heard). Decided
        // now as an earlier request's, they are nobody's value: thrown away, the try retired.
        const int other = same && !current.isEmpty() ? laterFit(received, i, current, beganByNs, paced) : -1;
        if (other >= 0 && !decideNow)
            return {m_owed.at(other).beforeLoss ? Front::AmbiguousSinceLoss : Front::Ambiguous, i, len};
        // With C then B owed, C current and bytes fitting both, decideNow gives Earlier, so match
        // retires C and keeps B owed.
        return {same && other < 0 ? Front::Current : Front::Earlier, i, len};
    }
    return {Front::Unknown, -1, 0};
}

// Recognises a full-length reply with the oldest request's slave and function that nevertheless
// fails to fit it. Nothing is retired here.
bool OwedRequests::garbledOldest(const QByteArray &received, int *length) const
{
    if (m_owed.isEmpty() || received.size() < 3)
        return false;
    const QByteArray &request = m_owed.first().frame;
    if (request.size() < 6 || received[0] != request[0])
        return false;
    const quint8 function = quint8(request[1]);
    const quint8 fn = quint8(received[1]);
    if (fn != function && fn != (function | ModbusFrame::ExceptionFlag))
        return false;
    const bool read = function == ModbusFrame::ByteReadHolding || function == ModbusFrame::ByteReadInput;
    const int len = ReplyConv::expectedReplyLength(received, function, read ? int(ReplyConv::u16(request, 4)) : -1);
    if (len <= 0 || received.size() < len)
        return false;
    int unused = 0;
    if (fits(received, request, &unused) != Fit::No)
        return false;
    *length = len;
    return true;
}

// Skips further tries of current, as they would give the same value, and returns the first
// different request that fits, or -1.
int OwedRequests::laterFit(const QByteArray &received, int i, const QByteArray &current, qint64 beganByNs,
                          bool paced) const
{
    int unused = 0;
    for (int j = i + 1; j < m_owed.size(); ++j) {
        const QByteArray &frame = m_owed.at(j).frame;
        if (frame != current && beganByNs >= answerBound(j, paced) && fits(received, frame, &unused) == Fit::Yes)
            return j;
    }
    return -1;
}

// Unpaced, the write time is the only lower limit on when an answer can begin.
qint64 OwedRequests::answerBound(int i, bool paced) const
{
    return paced ? m_owed.at(i).earliestAnswerNs : m_owed.at(i).writtenNs;
}

// Searching from the newest end retires every try of current: C, B, C, D leaves D. Without a match
// nothing changes.
void OwedRequests::retireThrough(const QByteArray &current)
{
    for (int j = m_owed.size() - 1; j >= 0; --j) {
        if (m_owed.at(j).frame == current) {
            m_owed.remove(0, j + 1);
            return;
        }
    }
}

void ArrivalTimes::arrived(int bytes, qint64 atNs)
{
    if (bytes > 0)
        m_reads.append({bytes, atNs});
}

// A partly consumed read keeps its time: dropping 6 bytes from reads of 5 and 3 leaves 2 bytes
// with the second read's time.
void ArrivalTimes::dropFront(int bytes)
{
    while (bytes > 0 && !m_reads.isEmpty()) {
        const int taken = qMin(bytes, m_reads.first().bytes);
        m_reads.first().bytes -= taken;
        bytes -= taken;
        if (m_reads.first().bytes == 0)
            m_reads.removeFirst();
    }
}

// Gives the latest moment the front byte can have begun: 8 bytes read at 10000 ns with 1000 ns per
// character give 2000 ns. With no reads the maximum is returned, which judge never finds too
// early.
qint64 ArrivalTimes::frontBeganBy(qint64 charNs) const
{
    if (m_reads.isEmpty())
        return std::numeric_limits<qint64>::max();
    return m_reads.first().atNs - qint64(m_reads.first().bytes) * charNs;
}
