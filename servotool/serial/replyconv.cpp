/*
 * Turns raw drive replies into numbers and decides whether the bytes received form a valid answer
 * to what was sent. The value readers go through byteAt, which checks the offset, so a truncated
 * reply still converts. expectedReplyLength says how many bytes make a reply and checkReply tests
 * that many, while answersRequest and isStaleBlock catch well-formed replies that belong to
 * another exchange. Nothing is remembered between calls: the earlier block or request comes in as
 * an argument.
 */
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
    // A reply that ends after byte k still gives a value: 0x12 alone becomes 0x1200, not 0x12.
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
    // Bytes 3..6 of 00 01 00 02 give low 1 and high 2, so 0x00020001, which is 131073.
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
    // Widened to quint32 before the shift: a byte of 0x80 or more moved up by 24 would overflow a
    // signed int.
    const quint32 v = quint32(byteAt(reply, k)) | (quint32(byteAt(reply, k + 1)) << 8)
                      | (quint32(byteAt(reply, k + 2)) << 16) | (quint32(byteAt(reply, k + 3)) << 24);
    return static_cast<qint32>(v);
}

bool isException(const QByteArray &reply)
{
    return reply.size() >= 2 && (byteAt(reply, 1) & ModbusFrame::ExceptionFlag) != 0;
}

quint16 exceptionResult(const QByteArray &reply)
{
    const quint8 code = byteAt(reply, 2);
    return code != 0 ? code : quint16(ReplyBadFrame);
}

int expectedReplyLength(const QByteArray &received, int function, int count)
{
    if (isException(received))
        return 5;
    switch (function) {
    case ModbusFrame::ByteReadHolding:
    case ModbusFrame::ByteReadInput:
        // The 5 is address, function, byte count and two CRC bytes; two registers carry a byte
        // count of 4, so 9 in total.
        return received.size() >= 3 ? 5 + byteAt(received, 2) : 5 + 2 * count;
    case ModbusFrame::ByteWriteSingle:
    case ModbusFrame::ByteWriteMultiple:
        return 8;
    case ModbusFrame::ByteReadBlock:
        return ModbusFrame::BlockReplyLength;
    default:
        // checkReply turns a length below 4 into ReplyBadFrame, so an unknown function fails
        // there.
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
    // Compared before address and function, so a damaged address byte reports ReplyBadCrc and not
    // ReplyBadFrame.
    if (crc != sent)
        return ReplyBadCrc;
    if (byteAt(frame, 0) != slave)
        return ReplyBadFrame;
    const quint8 fn = byteAt(frame, 1);
    if (fn != function && fn != (function | ModbusFrame::ExceptionFlag))
        return ReplyBadFrame;
    // A read reply must carry what was asked: a byte count that says otherwise is no answer to it.
    const bool read = function == ModbusFrame::ByteReadHolding || function == ModbusFrame::ByteReadInput;
    if (read && fn == function && registers >= 0 && byteAt(frame, 2) != 2 * registers)
        return ReplyBadFrame;
    return ReplyOk;
}

namespace
{
constexpr quint8 kWrite = ModbusFrame::ByteWriteSingle;
}

quint16 answersRequest(const QByteArray &reply, const QByteArray &request)
{
    if (request.size() < 6 || isException(reply))
        return ReplyOk;
    switch (byteAt(request, 1)) {
    case ModbusFrame::ByteWriteSingle:
    case ModbusFrame::ByteWriteMultiple:
        return reply.mid(2, 4) == request.mid(2, 4) ? ReplyOk : ReplyNotItsAnswer;
    default:
        return ReplyOk;
    }
}

bool isStaleBlock(const QByteArray &reply, const QByteArray &previous, int previousAddress, int address)
{
    // Reading the same block twice may rightly give equal bytes, so a repeated address is not
    // called stale.
    return previousAddress != address && !previous.isEmpty() && reply == previous && u16(reply, 4) == previousAddress;
}

int findWriteEcho(const QByteArray &bytes, quint8 slave, int reg, int value, quint8 *exception)
{
    // The drive echoes a single write as it was sent, checksum included.
    const QByteArray echo = ModbusFrame::build(slave, reg, value, ModbusFrame::WriteSingle);
    // Room for an exception reply, the shorter of the two, is enough to go on. Near the end mid()
    // returns fewer bytes, so a cut-off echo does not match.
    for (int i = 0; i + 5 <= bytes.size(); ++i) {
        if (quint8(bytes[i]) != slave)
            continue;
        if (bytes.mid(i, echo.size()) == echo)
            return i + echo.size();
        if (quint8(bytes[i + 1]) == (kWrite | ModbusFrame::ExceptionFlag)
            && checkReply(bytes.mid(i, 5), 5, slave, kWrite) == ReplyOk) {
            *exception = quint8(bytes[i + 2]);
            // *exception is written on this path alone, so the caller has to preset it to tell
            // this -1 from the one for nothing found.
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
    const int length = fn == kWrite ? 8 : fn == (kWrite | ModbusFrame::ExceptionFlag) ? 5 : 0;
    if (length == 0)
        return 0;
    if (bytes.size() < length)
        return -1;
    // A candidate of full length with a bad CRC gives 0, not -1: more bytes would not change its
    // checksum.
    return checkReply(bytes, length, slave, kWrite) == ReplyOk ? length : 0;
}

bool isStreamGroupHeader(const QByteArray &group, quint8 slave)
{
    // A group shorter than four bytes fails, since byteAt gives 0 where 0xAA or 0x0F is needed.
    return byteAt(group, 0) == slave && byteAt(group, 1) == ModbusFrame::ByteReadBlock && byteAt(group, 2) == 0xAA
           && byteAt(group, 3) == 0x0F;
}
}
