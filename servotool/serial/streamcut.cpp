/*
 * Splits the front of a byte buffer into sample groups, write replies and bytes to skip. take()
 * walks the buffer and asks kindAt() what starts at each position: a whole frame moves it on by
 * the frame's length, an unrecognised byte by one. It stops at the first frame still arriving and
 * removes only what it has passed, so the next call resumes there.
 */
#include "serial/streamcut.h"
#include "serial/modbusframe.h"
#include "serial/replyconv.h"

namespace StreamCut
{
namespace
{
constexpr int kGroupBytes = ModbusFrame::BlockReplyLength;

// What the bytes at `at` are, judged from them and the bytes after them.
enum class Kind { Group, Foreign, WriteReply, Wait, Nothing };

bool crcChecks(const QByteArray &buffer, int at, int length)
{
    // The CRC is sent low byte first: the bytes 34 12 are read as 0x1234.
    const quint16 crc = ModbusFrame::crc16(buffer.constData() + at, length - 2);
    const quint16 sent = quint16(quint8(buffer[at + length - 2]) | (quint8(buffer[at + length - 1]) << 8));
    return crc == sent;
}

Kind kindAt(const QByteArray &buffer, int at, quint8 slave, int *length)
{
    const int rest = buffer.size() - at;
    if (quint8(buffer[at]) != slave)
        return Kind::Nothing;
    if (rest < 2)
        return Kind::Wait;
    const quint8 fn = quint8(buffer[at + 1]);
    if (fn == ModbusFrame::ByteReadBlock) {
        if (rest < kGroupBytes)
            return Kind::Wait;
        // A failed CRC gives up one byte, not a whole group, because a true header may lie further
        // inside these bytes.
        if (!crcChecks(buffer, at, kGroupBytes))
            return Kind::Nothing;
        *length = kGroupBytes;
        const QByteArray header = QByteArray::fromRawData(buffer.constData() + at, 4);
        return ReplyConv::isStreamGroupHeader(header, slave) ? Kind::Group : Kind::Foreign;
    }
    // A write reply is told by its own length and CRC, never by what follows it.
    const QByteArray from = QByteArray::fromRawData(buffer.constData() + at, qMin(rest, 8));
    const int reply = ReplyConv::leadingWriteReply(from, slave);
    if (reply < 0)
        return Kind::Wait;
    if (reply == 0)
        return Kind::Nothing;
    *length = reply;
    return Kind::WriteReply;
}
}

Cut take(QByteArray &buffer, quint8 slave)
{
    Cut cut;
    int at = 0;
    while (at < buffer.size()) {
        int length = 1;
        const Kind kind = kindAt(buffer, at, slave, &length);
        if (kind == Kind::Wait)
            break;
        if (kind == Kind::Group)
            cut.groups.append(buffer.mid(at, length));
        else if (kind == Kind::WriteReply)
            cut.writeReplies.append(buffer.mid(at, length));
        else
            cut.skipped += length;
        if (kind == Kind::Foreign)
            ++cut.foreignGroups;
        at += length;
    }
    // One removal after the loop keeps `at` counted from the same front throughout.
    buffer.remove(0, at);
    return cut;
}
}
