#include "serial/owedrequests.h"

#include "serial/modbusframe.h"
#include "serial/replyconv.h"

void OwedRequests::written(const QByteArray &frame, qint64 atNs, qint64 timeoutNs)
{
    if (m_owed.size() >= kMaxOwed)
        m_owed.removeFirst();
    m_owed.append({frame, atNs, timeoutNs});
}

void OwedRequests::retireUnanswered(qint64 lastByteNs, qint64 nowNs)
{
    for (int i = m_owed.size() - 1; i >= 0; --i) {
        const Owed &o = m_owed.at(i);
        const bool answersCame = o.writtenNs < lastByteNs && nowNs - lastByteNs >= o.timeoutNs;
        if (answersCame || nowNs - o.writtenNs >= kLatestAnswerNs)
            m_owed.remove(i);
    }
}

void OwedRequests::retireOldest()
{
    if (!m_owed.isEmpty())
        m_owed.removeFirst();
}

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
    const int registers = read ? int(ReplyConv::u16(request, 4)) : -1;
    if (read && !ReplyConv::isException(received) && received.size() >= 3 && quint8(received[2]) != 2 * registers)
        return Fit::No;
    const int len = ReplyConv::expectedReplyLength(received, function, registers);
    if (len <= 0)
        return Fit::No;
    if (received.size() < len)
        return Fit::Pending;
    if (ReplyConv::checkReply(received, len, slave, function, registers) != ReplyConv::ReplyOk
        || ReplyConv::answersRequest(received.left(len), request) != ReplyConv::ReplyOk)
        return Fit::No;
    *length = len;
    return Fit::Yes;
}

OwedRequests::Front OwedRequests::match(const QByteArray &received, const QByteArray &current, int *length)
{
    for (int i = 0; i < m_owed.size(); ++i) {
        int len = 0;
        const Fit fit = fits(received, m_owed.at(i).frame, &len);
        if (fit == Fit::Pending)
            return Front::Pending;
        if (fit == Fit::No)
            continue;
        const bool same = m_owed.at(i).frame == current;
        m_owed.remove(0, i + 1);
        *length = len;
        return same ? Front::Current : Front::Earlier;
    }
    return Front::Unknown;
}
