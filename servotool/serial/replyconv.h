#ifndef REPLYCONV_H
#define REPLYCONV_H

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// Value conversions of drive replies. Byte offsets count from the start of the reply (slave
// address at 0). A value whose bytes lie partly or wholly beyond the end of the reply is formed
// from the bytes that are there; missing bytes count as 0.
namespace ReplyConv
{
// Byte k as unsigned, 0 when it is missing.
quint8 byteAt(const QByteArray &reply, int k);

// Bytes k, k+1 as a big-endian unsigned 16-bit value.
quint16 u16(const QByteArray &reply, int k);
// The same bits sign-extended (0xFFFF is -1).
qint16 s16(const QByteArray &reply, int k);
// Signed only if it fits: 0x0000..0x7FFF give 0..32767, 0x8000..0xFFFF give 0.
qint16 strictS16(const QByteArray &reply, int k);

// Two registers at bytes 3..6, low word first (u16 at 3 is the low word, u16 at 5 the high word),
// returned as a 32-bit bit pattern: a value with bit 31 set becomes negative.
qint32 u32LowWordFirst(const QByteArray &reply);
// The same value, but 0 when bit 31 is set.
qint32 strictS32LowWordFirst(const QByteArray &reply);
// Low word first when lowWordFirst is set, else bytes 3..6 as one big-endian 32-bit value.
qint32 u32ByWordOrder(const QByteArray &reply, bool lowWordFirst);

// Samples of a 137-byte capture block (function 0x7B): little-endian, data from byte 7 on.
// 16-bit sample i (0..63) from bytes 7+2i, 8+2i, taken as signed.
qint16 blockSample16(const QByteArray &reply, int i);
// 32-bit sample i (0..31) from bytes 7+4i .. 10+4i, as a bit pattern.
qint32 blockSample32(const QByteArray &reply, int i);

// Reply checks. Results use the transfer result codes: 0 good, 8 checksum error,
// 12 frame format error (another slave, another function, or too short to hold a frame),
// 104 a well-formed reply that answers another request (a late or repeated answer).
enum CheckResult : quint16 { ReplyOk = 0, ReplyBadCrc = 8, ReplyBadFrame = 12, ReplyNotItsAnswer = 104 };

// Length of the complete reply to a request with this function code and register count, judged
// from what has arrived so far: 5 for an exception reply (function byte with bit 0x80), else for
// functions 3 and 4 5 + the byte count the reply carries (5 + 2 * count until the byte count has
// arrived), 8 for 6 and 0x10, 137 for 0x7B. 0 for other functions.
int expectedReplyLength(const QByteArray &received, int function, int count);

// Checks the first `length` bytes of `reply` as the answer to a request sent to `slave` with
// function `function`: slave address, function (or function | 0x80 for an exception reply) and
// CRC over those bytes; for a read of `registers` registers (functions 3 and 4, registers >= 0)
// also that the byte count is twice the registers asked for. Bytes beyond `length` are not
// looked at.
quint16 checkReply(const QByteArray &reply, int length, quint8 slave, quint8 function, int registers = -1);

// Modbus RTU carries no transaction number: a reply answers `request` (a frame as
// ModbusFrame::build makes it) only where it carries what it answers. A write echo (0x06) must
// repeat register and value, a multiple write's reply (0x10) start and count. Reads carry nothing
// but their byte count (checkReply), block replies (0x7B) a header whose layout after the function
// code is the drive's own (see isStaleBlock), exception replies nothing at all: those always pass.
// ReplyOk or ReplyNotItsAnswer.
quint16 answersRequest(const QByteArray &reply, const QByteArray &request);

// True when a block reply for block `address` is the stale duplicate of the block reply accepted
// just before it (`previous`, for block `previousAddress`; empty at the start of an upload): the
// very same bytes, naming that other block in bytes 4-5. A drive that lays out its header
// otherwise never sends a new block that matches all of this, so nothing of it is refused.
bool isStaleBlock(const QByteArray &reply, const QByteArray &previous, int previousAddress, int address);

// Looks in `bytes`, which may also hold continuous-stream groups, for the echo of a write of
// `value` to `reg` (slave, 0x06, register, value, CRC) or for an exception reply to it. Returns
// the offset just past the echo, or -1; an exception code found first goes to *exception.
int findWriteEcho(const QByteArray &bytes, quint8 slave, int reg, int value, quint8 *exception);

// The drive answers a single-register write between two continuous-stream groups. Length of the
// write echo (8) or exception reply (5) from `slave` that `bytes` begins with, CRC checked; -1 when
// `bytes` begins like one that has not fully arrived; 0 when it begins with anything else.
int leadingWriteReply(const QByteArray &bytes, quint8 slave);

// True when a continuous-stream group begins with its header: slave address, 0x7B, 0xAA, 0x0F.
bool isStreamGroupHeader(const QByteArray &group, quint8 slave);

// True when the reply is a Modbus exception reply (function byte with bit 0x80 set).
bool isException(const QByteArray &reply);

// The result an exception reply stands for: its exception code, or ReplyBadFrame for a code of
// 0, which would read as success.
quint16 exceptionResult(const QByteArray &reply);
}

#endif // REPLYCONV_H
