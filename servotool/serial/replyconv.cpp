#include "serial/replyconv.h"
#include "serial/modbusframe.h"

namespace ReplyConv
{
quint8 byteAt(const QByteArray &reply, int k)
{
    if (k < 0 || k >= reply.size())
        return 0;
    return static_cast<quint8>(reply.at(k));
}

quint16 u16(const QByteArray &reply, int k)
{
    return static_cast<quint16>((byteAt(reply, k) << 8) | byteAt(reply, k + 1));
}

qint16 s16(const QByteArray &reply, int k)
{
    return static_cast<qint16>(u16(reply, k));
}

qint16 strictS16(const QByteArray &reply, int k)
{
    const quint16 v = u16(reply, k);
    return v > 0x7FFF ? 0 : static_cast<qint16>(v);
}

qint32 u32LowWordFirst(const QByteArray &reply)
{
    const quint32 low = u16(reply, 3);
    const quint32 high = u16(reply, 5);
    return static_cast<qint32>((high << 16) | low);
}

qint32 strictS32LowWordFirst(const QByteArray &reply)
{
    const qint32 v = u32LowWordFirst(reply);
    return v < 0 ? 0 : v;
}

qint32 u32ByWordOrder(const QByteArray &reply, bool lowWordFirst)
{
    if (lowWordFirst)
        return u32LowWordFirst(reply);
    const quint32 high = u16(reply, 3);
    const quint32 low = u16(reply, 5);
    return static_cast<qint32>((high << 16) | low);
}

qint16 blockSample16(const QByteArray &reply, int i)
{
    const int k = 7 + 2 * i;
    return static_cast<qint16>(byteAt(reply, k) | (byteAt(reply, k + 1) << 8));
}

qint32 blockSample32(const QByteArray &reply, int i)
{
    const int k = 7 + 4 * i;
    const quint32 v = quint32(byteAt(reply, k)) | (quint32(byteAt(reply, k + 1)) << 8)
                      | (quint32(byteAt(reply, k + 2)) << 16) | (quint32(byteAt(reply, k + 3)) << 24);
    return static_cast<qint32>(v);
}

bool isException(const QByteArray &reply)
{
    return reply.size() >= 2 && (byteAt(reply, 1) & 0x80) != 0;
}

int expectedReplyLength(const QByteArray &received, int function, int count)
{
    if (isException(received))
        return 5;
    switch (function) {
    case 3:
    case 4:
        return received.size() >= 3 ? 5 + byteAt(received, 2) : 5 + 2 * count;
    case 6:
    case 0x10:
        return 8;
    case 0x7B:
        return 137;
    default:
        return 0;
    }
}

quint16 checkReply(const QByteArray &reply, int length, quint8 slave, quint8 function, int registers)
{
    if (length < 4 || reply.size() < length)
        return ReplyBadFrame;
    const QByteArray frame = reply.left(length);
    const quint16 crc = ModbusFrame::crc16(frame.left(length - 2));
    const quint16 sent = static_cast<quint16>(byteAt(frame, length - 2) | (byteAt(frame, length - 1) << 8));
    if (crc != sent)
        return ReplyBadCrc;
    if (byteAt(frame, 0) != slave)
        return ReplyBadFrame;
    const quint8 fn = byteAt(frame, 1);
    if (fn != function && fn != (function | 0x80))
        return ReplyBadFrame;
    // A read reply must carry what was asked: a byte count that says otherwise is no answer to it.
    const bool read = function == 3 || function == 4;
    if (read && fn == function && registers >= 0 && byteAt(frame, 2) != 2 * registers)
        return ReplyBadFrame;
    return ReplyOk;
}

int findWriteEcho(const QByteArray &bytes, quint8 slave, int reg, int value, quint8 *exception)
{
    QByteArray echo;
    echo.append(char(slave)).append(char(0x06));
    echo.append(char((reg >> 8) & 0xFF)).append(char(reg & 0xFF));
    echo.append(char((value >> 8) & 0xFF)).append(char(value & 0xFF));
    for (int i = 0; i + 5 <= bytes.size(); ++i) {
        if (quint8(bytes[i]) != slave)
            continue;
        if (i + 8 <= bytes.size() && bytes.mid(i, 6) == echo
            && checkReply(bytes.mid(i, 8), 8, slave, 0x06) == ReplyOk)
            return i + 8;
        if (quint8(bytes[i + 1]) == (0x06 | 0x80) && checkReply(bytes.mid(i, 5), 5, slave, 0x06) == ReplyOk) {
            *exception = quint8(bytes[i + 2]);
            return -1;
        }
    }
    return -1;
}

int leadingWriteReply(const QByteArray &bytes, quint8 slave)
{
    if (bytes.isEmpty() || byteAt(bytes, 0) != slave)
        return 0;
    if (bytes.size() < 2)
        return -1;
    const quint8 fn = byteAt(bytes, 1);
    const int length = fn == 0x06 ? 8 : fn == (0x06 | 0x80) ? 5 : 0;
    if (length == 0)
        return 0;
    if (bytes.size() < length)
        return -1;
    return checkReply(bytes, length, slave, 0x06) == ReplyOk ? length : 0;
}
}
