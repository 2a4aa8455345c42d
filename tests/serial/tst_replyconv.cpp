/*
 * Table-driven checks of the ReplyConv helpers, which decode register values, judge whether a
 * reply is complete, intact and meant for the request, and find write answers inside streamed
 * data. Frames are assembled in memory by small byte and CRC helpers or by ModbusFrame::build, so
 * no serial port takes part. A data slot fills a table, the slot of the same name runs once per
 * row, and the expected result sits in a column of that row. Nothing is carried from one row to
 * the next: the shared echo and refusal frames are constants.
 */
#include <QtTest>
#include "serial/replyconv.h"
#include "serial/modbusframe.h"

using namespace ReplyConv;

namespace
{
// Takes ints because values such as 0xFF would be a narrowing error in a braced list of signed
// char. The cast keeps the low eight bits.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(static_cast<char>(v));
    return b;
}

// Works on its own copy of the frame, so the caller's bytes stay as they were. The CRC covers what
// is passed in, so the frame must be complete up to that point.
QByteArray withCrc(QByteArray frame)
{
    const quint16 crc = ModbusFrame::crc16(frame);
    // The CRC goes out low byte first, unlike the register values, which are high byte first.
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
    return frame;
}
}

// QtTest pairs a test with its table purely by name: `check_data` feeds `check`. Renaming one
// without the other leaves the test without its rows.
class tst_ReplyConv : public QObject
{
    Q_OBJECT
private slots:
    void sixteenBit_data();
    void sixteenBit();
    void thirtyTwoBit_data();
    void thirtyTwoBit();
    void blockSamples();
    void missingBytesCountAsZero();
    void expectedLength_data();
    void expectedLength();
    void check_data();
    void check();
    void exceptionCode_data();
    void exceptionCode();
    void answersItsRequest_data();
    void answersItsRequest();
    void writeEcho_data();
    void writeEcho();
    void leadingWrite_data();
    void leadingWrite();
    void staleBlock_data();
    void staleBlock();
    void streamHeader();
};

void tst_ReplyConv::sixteenBit_data()
{
    QTest::addColumn<int>("hi");
    QTest::addColumn<int>("lo");
    QTest::addColumn<int>("u");
    QTest::addColumn<int>("s");
    QTest::addColumn<int>("strict");
    QTest::newRow("zero") << 0x00 << 0x00 << 0 << 0 << 0;
    QTest::newRow("max positive") << 0x7F << 0xFF << 32767 << 32767 << 32767;
    // From here the three readings differ: 0x8000 is 32768 unsigned and -32768 signed, while the
    // strict reading gives 0 for a value with the sign bit set.
    QTest::newRow("min negative") << 0x80 << 0x00 << 32768 << -32768 << 0;
    QTest::newRow("minus one") << 0xFF << 0xFF << 65535 << -1 << 0;
    QTest::newRow("alarm 200") << 0x00 << 0xC8 << 200 << 200 << 200;
}

void tst_ReplyConv::sixteenBit()
{
    QFETCH(int, hi);
    QFETCH(int, lo);
    // Slave, function and byte count take indexes 0 to 2, so the value starts at index 3. The two
    // trailing zeros only fill the CRC's place, as the converters are not expected to check it.
    const QByteArray r = bytes({1, 3, 2, hi, lo, 0, 0});
    // QTEST looks up the expected value in the named column and needs the same type on both sides,
    // hence the casts to int.
    QTEST(int(u16(r, 3)), "u");
    QTEST(int(s16(r, 3)), "s");
    QTEST(int(strictS16(r, 3)), "strict");
}

void tst_ReplyConv::thirtyTwoBit_data()
{
    QTest::addColumn<QByteArray>("data"); // bytes 3..6
    QTest::addColumn<int>("lowFirst");
    QTest::addColumn<int>("strict");
    QTest::addColumn<int>("bigEndian");
    QTest::newRow("131073") << bytes({0x00, 0x01, 0x00, 0x02}) << 131073 << 131073 << 0x00010002;
    // Bytes are high first within a word, but the low word comes first: 0x5678 and 0x1234 make
    // 0x12345678, which is 305419896. Read in plain big-endian order the same bytes are
    // 0x56781234.
    QTest::newRow("alarm time") << bytes({0x56, 0x78, 0x12, 0x34}) << 305419896 << 305419896 << 0x56781234;
    // The low word 0xFFFE and high word 0xFFFF make 0xFFFFFFFE, or -2. The strict variant yields 0
    // for it, as the 16-bit one does for negatives.
    QTest::newRow("minus two") << bytes({0xFF, 0xFE, 0xFF, 0xFF}) << -2 << 0 << int(0xFFFEFFFF);
}

void tst_ReplyConv::thirtyTwoBit()
{
    QFETCH(QByteArray, data);
    const QByteArray r = bytes({1, 3, 4}) + data + bytes({0, 0});
    QTEST(int(u32LowWordFirst(r)), "lowFirst");
    // With the flag true the result must match u32LowWordFirst, so both are held to the same
    // column.
    QTEST(int(u32ByWordOrder(r, true)), "lowFirst");
    QTEST(int(strictS32LowWordFirst(r)), "strict");
    QTEST(int(u32ByWordOrder(r, false)), "bigEndian");
}

void tst_ReplyConv::blockSamples()
{
    // A block reply is 7 header bytes, 128 data bytes and 2 CRC bytes, 137 in all.
    QByteArray r(137, '\0');
    r[7] = 0x01; r[8] = 0x02; r[9] = 0x03; r[10] = 0x04;
    // Block samples are little-endian, unlike register replies: 01 02 03 04 is 0x04030201, or
    // 67305985.
    QCOMPARE(blockSample32(r, 0), 67305985);
    // The last 16-bit sample, number 63, starts at 7 + 63 * 2 = 133. This catches an index that is
    // off by one at the end of the data.
    r[133] = char(0xFF); r[134] = 0x7F;
    QCOMPARE(int(blockSample16(r, 63)), 32767);
    r[133] = 0x00; r[134] = char(0x80);
    QCOMPARE(int(blockSample16(r, 63)), -32768);
    // The last 32-bit sample starts at 7 + 31 * 4 = 131 and so shares bytes 133 and 134 with the
    // 16-bit sample above. Its top byte is 0x80.
    QCOMPARE(int(blockSample32(r, 31)), int(0x80000000 | 0x00000000));
}

void tst_ReplyConv::missingBytesCountAsZero()
{
    QCOMPARE(int(u16(QByteArray(), 3)), 0);
    // Only the high byte arrived, so it keeps its place and the absent low byte reads as 0.
    QCOMPARE(int(u16(bytes({1, 3, 2, 0x12}), 3)), 0x1200);
    QCOMPARE(u32LowWordFirst(bytes({1, 3, 4, 0x00, 0x05})), 5);
    // Eight bytes hold just the first data byte, at index 7. It is the low byte here, so the
    // result is 0x7f and not 0x7f00.
    QCOMPARE(int(blockSample16(QByteArray(8, '\x7f'), 0)), 0x7f);
}

void tst_ReplyConv::expectedLength_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("length");
    // A register read takes 3 bytes ahead of the data, 2 per register and 2 of CRC: 7 for one
    // register, 9 for two, 13 for four.
    QTest::newRow("read one") << bytes({1, 3}) << 3 << 1 << 7;
    // With fewer than two bytes received, a refusal cannot be recognised yet, so the length of the
    // normal reply is expected.
    QTest::newRow("read two") << QByteArray() << 3 << 2 << 9;
    QTest::newRow("read four") << bytes({1}) << 3 << 4 << 13;
    QTest::newRow("write single") << bytes({1, 6, 0}) << 6 << 1 << 8;
    QTest::newRow("write multiple") << bytes({1, 0x10}) << 0x10 << 2 << 8;
    QTest::newRow("block") << bytes({1, 0x7B}) << 0x7B << 64 << 137;
    // The function byte with its top bit set marks a refusal, which is 5 bytes long whatever was
    // asked. Without this a reader would wait for bytes that never come.
    QTest::newRow("exception to 0x10") << bytes({1, 0x90}) << 0x10 << 2 << 5;
    QTest::newRow("exception to read") << bytes({1, 0x83, 2}) << 3 << 1 << 5;
}

void tst_ReplyConv::expectedLength()
{
    QFETCH(QByteArray, received);
    QFETCH(int, function);
    QFETCH(int, count);
    QTEST(expectedReplyLength(received, function, count), "length");
}

void tst_ReplyConv::check_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("result");
    const QByteArray good = withCrc(bytes({1, 3, 2, 0x12, 0x34}));
    QTest::newRow("good read") << good << 7 << 3 << int(ReplyOk);
    // Bytes past the given length take no part in the CRC check.
    QTest::newRow("trailing bytes ignored") << good + bytes({9, 9}) << 7 << 3 << int(ReplyOk);
    QByteArray badCrc = good;
    badCrc[6] = char(badCrc[6] ^ 0x01);
    QTest::newRow("bad crc") << badCrc << 7 << 3 << int(ReplyBadCrc);
    QByteArray badData = good;
    badData[4] = 0x35;
    QTest::newRow("changed data") << badData << 7 << 3 << int(ReplyBadCrc);
    // The CRC is recomputed for the changed slave number, so the mismatch of the frame itself is
    // what gets reported, not a bad CRC.
    QTest::newRow("other slave") << withCrc(bytes({2, 3, 2, 0x12, 0x34})) << 7 << 3 << int(ReplyBadFrame);
    QTest::newRow("other function") << withCrc(bytes({1, 4, 2, 0x12, 0x34})) << 7 << 3 << int(ReplyBadFrame);
    // An intact refusal of the requested function (6 with the top bit set is 0x86) passes as
    // ReplyOk here. The code it carries is read separately, by exceptionResult.
    QTest::newRow("exception") << withCrc(bytes({1, 0x86, 2})) << 5 << 6 << int(ReplyOk);
    QTest::newRow("exception of other function") << withCrc(bytes({1, 0x83, 2})) << 5 << 6 << int(ReplyBadFrame);
    // Five bytes where seven are needed count as a bad frame rather than a bad CRC.
    QTest::newRow("too short") << good.left(5) << 7 << 3 << int(ReplyBadFrame);
}

void tst_ReplyConv::check()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, length);
    QFETCH(int, function);
    QTEST(int(checkReply(reply, length, 1, quint8(function))), "result");
}

void tst_ReplyConv::exceptionCode_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("result");
    QTest::newRow("drive's code") << withCrc(bytes({1, 0x86, 4})) << 4;
    // Code 0 is turned into ReplyBadFrame instead of being passed on, so a refusal cannot be taken
    // for a result of 0.
    QTest::newRow("code 0 is no success") << withCrc(bytes({1, 0x86, 0})) << int(ReplyBadFrame);
}

void tst_ReplyConv::exceptionCode()
{
    QFETCH(QByteArray, reply);
    QTEST(int(exceptionResult(reply)), "result");
}

// A late or repeated answer looks like the next request's: it is told apart by what it carries.
void tst_ReplyConv::answersItsRequest_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("result");
    const QByteArray eStop = ModbusFrame::build(1, 0x0D05, 1, ModbusFrame::WriteSingle);
    const QByteArray jog = ModbusFrame::build(1, 0x1202, 1, ModbusFrame::WriteSingle);
    // Same register as `jog` but another value, so that row can fail on the value alone.
    const QByteArray servoOff = ModbusFrame::build(1, 0x1202, 0x80, ModbusFrame::WriteSingle);
    // The normal answer to a single write repeats the request byte for byte, so the request serves
    // as its own reply.
    QTest::newRow("write: its echo") << eStop << eStop << int(ReplyOk);
    QTest::newRow("write: echo of another register") << eStop << jog << int(ReplyNotItsAnswer);
    QTest::newRow("write: echo of another value") << servoOff << jog << int(ReplyNotItsAnswer);
    QTest::newRow("write: refused") << eStop << withCrc(bytes({1, 0x86, 4})) << int(ReplyOk);
    // 70000 does not fit in 16 bits, so the write spans two registers. The reply repeats just the
    // start register and that count, not the value.
    const QByteArray multiple = ModbusFrame::build(1, 0x0605, 70000, ModbusFrame::WriteMultiple, true, 2);
    QTest::newRow("multiple: start and count") << multiple << withCrc(bytes({1, 0x10, 0x06, 0x05, 0, 2}))
                                               << int(ReplyOk);
    QTest::newRow("multiple: another start") << multiple << withCrc(bytes({1, 0x10, 0x06, 0x03, 0, 2}))
                                             << int(ReplyNotItsAnswer);
    QTest::newRow("multiple: another count") << multiple << withCrc(bytes({1, 0x10, 0x06, 0x05, 0, 1}))
                                             << int(ReplyNotItsAnswer);
    const QByteArray block = ModbusFrame::build(1, 0xAD05, 64, ModbusFrame::ReadBlock);
    auto blockReply = [](int address) {
        QByteArray r = bytes({1, 0x7B, 0xAA, 0x0F, address >> 8, address & 0xFF, 0x80});
        return withCrc(r + QByteArray(128, 7));
    };
    // The block header's bytes 4-5 are the drive's to lay out: the stale-block check looks at them.
    QTest::newRow("block: its address") << block << blockReply(0xAD05) << int(ReplyOk);
    QTest::newRow("block: another header layout") << block << blockReply(0x0000) << int(ReplyOk);
    // A read reply has nothing to compare with the requested register, so it is accepted as it
    // stands.
    QTest::newRow("read: carries no address") << ModbusFrame::build(1, 0x1300, 1, ModbusFrame::ReadHolding)
                                              << withCrc(bytes({1, 3, 2, 0, 9})) << int(ReplyOk);
}

void tst_ReplyConv::answersItsRequest()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QTEST(int(answersRequest(reply, request)), "result");
}

// A block is refused only as the stale duplicate of the block accepted just before it: the very
// same bytes, naming that block, while another block was asked. A drive that lays its header out
// otherwise is never refused for it.
void tst_ReplyConv::staleBlock_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("previous");
    QTest::addColumn<int>("previousAddress");
    QTest::addColumn<bool>("stale");
    // `header` fills bytes 4-5 and `fill` the 128 data bytes, so a row can vary the named block
    // and the contents independently.
    auto blockReply = [](int header, int fill) {
        QByteArray r = bytes({1, 0x7B, 0xAA, 0x0F, header >> 8, header & 0xFF, 0x80});
        return withCrc(r + QByteArray(128, char(fill)));
    };
    // Asked for block 0xAD05 in every row.
    QTest::newRow("its own block") << blockReply(0xAD05, 7) << blockReply(0xAD04, 7) << 0xAD04 << false;
    QTest::newRow("the block before, once more") << blockReply(0xAD04, 7) << blockReply(0xAD04, 7) << 0xAD04 << true;
    QTest::newRow("names the block before, other data") << blockReply(0xAD04, 8) << blockReply(0xAD04, 7) << 0xAD04
                                                        << false;
    QTest::newRow("constant header, same data") << blockReply(0, 7) << blockReply(0, 7) << 0xAD04 << false;
    // The bytes are identical and name the previous block, yet that is also the block being asked
    // for, so a repeat is legitimate.
    QTest::newRow("same block asked again") << blockReply(0xAD05, 7) << blockReply(0xAD05, 7) << 0xAD05 << false;
    // An empty previous reply with address -1 stands for no block accepted so far.
    QTest::newRow("first block of an upload") << blockReply(0xAD05, 7) << QByteArray() << -1 << false;
}

void tst_ReplyConv::staleBlock()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, previous);
    QFETCH(int, previousAddress);
    QTEST(isStaleBlock(reply, previous, previousAddress, 0xAD05), "stale");
}

namespace
{
// Echo of a write of 0x0002 to register 0x3214 from slave 1, and the drive refusing it.
const QByteArray kEcho = withCrc(bytes({1, 6, 0x32, 0x14, 0, 2}));
const QByteArray kRefused = withCrc(bytes({1, 0x86, 4}));

// One continuous-stream group: header, 128 data bytes of `fill`, CRC.
QByteArray group(int fill, int headerByte = 0xAA)
{
    QByteArray g = bytes({1, 0x7B, headerByte, 0x0F, 0, 0x80, 0});
    g.append(QByteArray(128, char(fill)));
    return withCrc(g);
}
}

// The drive answers a write while it streams: its echo may sit anywhere between stream bytes.
void tst_ReplyConv::writeEcho_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("exception");
    QTest::newRow("alone") << kEcho << 8 << 0;
    // The result is the index just past the echo: 50 + 8 = 58. Filling with 1, the slave number,
    // puts many false starts ahead of the real echo, which the search must get past.
    QTest::newRow("after stream bytes") << group(1).left(50) + kEcho << 58 << 0;
    QTest::newRow("before stream bytes") << kEcho + group(1) << 8 << 0;
    QTest::newRow("not fully arrived") << group(1).left(20) + kEcho.left(7) << -1 << 0;
    QTest::newRow("echo of another value") << withCrc(bytes({1, 6, 0x32, 0x14, 0, 1})) << -1 << 0;
    QTest::newRow("echo of another register") << withCrc(bytes({1, 6, 0x32, 0x13, 0, 2})) << -1 << 0;
    QByteArray badCrc = kEcho;
    badCrc[7] = char(badCrc[7] ^ 0x01);
    QTest::newRow("echo with a bad crc") << badCrc << -1 << 0;
    // A refusal is reported through the exception code, here 4, while the position stays -1 as for
    // an echo not found.
    QTest::newRow("refused") << group(1).left(9) + kRefused << -1 << 4;
    // The last two bytes are not the CRC of the first three, so the pattern must not be reported
    // as a refusal.
    QTest::newRow("stream data that looks like a refusal") << bytes({1, 0x86, 4, 0, 0}) << -1 << 0;
}

void tst_ReplyConv::writeEcho()
{
    // The fetched variable hides the bytes() helper within this function.
    QFETCH(QByteArray, bytes);
    quint8 exception = 0;
    QTEST(findWriteEcho(bytes, 1, 0x3214, 2, &exception), "end");
    QTEST(int(exception), "exception");
}

void tst_ReplyConv::leadingWrite_data()
{
    // A positive length is a complete write answer at the front, -1 means one may have begun but
    // more bytes are needed, and 0 means the front is something else.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");
    QTest::newRow("echo") << kEcho + group(1) << 8;
    QTest::newRow("refusal") << kRefused + group(1) << 5;
    QTest::newRow("echo not fully arrived") << kEcho.left(6) << -1;
    // The slave number alone fits both a write answer and a stream group, so the decision has to
    // wait.
    QTest::newRow("slave byte only") << kEcho.left(1) << -1;
    QTest::newRow("group") << group(1) << 0;
    QTest::newRow("another slave") << withCrc(bytes({2, 6, 0x32, 0x14, 0, 2})) << 0;
    // An empty buffer gives 0, not -1: no answer has begun.
    QTest::newRow("nothing") << QByteArray() << 0;
}

void tst_ReplyConv::leadingWrite()
{
    QFETCH(QByteArray, bytes);
    QTEST(leadingWriteReply(bytes, 1), "length");
}

void tst_ReplyConv::streamHeader()
{
    QVERIFY(isStreamGroupHeader(group(1), 1));
    // The frame is intact apart from byte 2, so a right slave and function alone do not make a
    // group header.
    QVERIFY(!isStreamGroupHeader(group(1, 0xAB), 1));
    QVERIFY(!isStreamGroupHeader(group(1), 2));
}

// Runs without an application object, so tests added here cannot rely on an event loop. The moc
// include has to follow the class, because Q_OBJECT is used in a source file.
QTEST_APPLESS_MAIN(tst_ReplyConv)
#include "tst_replyconv.moc"
