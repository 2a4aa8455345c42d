// Matching replies to the requests the drive still owes, as a pure rule.
#include <QtTest>

#include "serial/modbusframe.h"
#include "serial/owedrequests.h"

namespace
{
constexpr qint64 ms = 1000 * 1000;
constexpr qint64 kTimeout = 100 * ms;

QByteArray read(int reg, int count = 1) { return ModbusFrame::build(1, reg, count, ModbusFrame::ReadHolding, true); }
QByteArray write(int reg, int value) { return ModbusFrame::build(1, reg, value, ModbusFrame::WriteSingle, true); }

QByteArray withCrc(QByteArray frame)
{
    const quint16 crc = ModbusFrame::crc16(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

// The drive's answer to a one-register read.
QByteArray answer(quint16 value) { return withCrc(QByteArray::fromHex("010302") + QByteArray(1, char(value >> 8)) + QByteArray(1, char(value))); }
}

class tst_OwedRequests : public QObject
{
    Q_OBJECT
private slots:
    void backlogIsMatchedInOrder();
    void earlierTryOfTheSameRequestAnswersIt();
    void unansweredRequestIsSkipped();
    void frontNotYetDecided();
    void retiredWhenTheDriveCannotStillOweIt();
};

// Two tries of 0x501 and one of 0x502 answered together: only the last is 0x502's.
void tst_OwedRequests::backlogIsMatchedInOrder()
{
    OwedRequests owed;
    owed.written(read(0x501), 0, kTimeout);
    owed.written(read(0x501), 200 * ms, kTimeout);
    owed.written(read(0x502), 400 * ms, kTimeout);
    QByteArray line = answer(222) + answer(222) + answer(333);
    int length = 0;
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(owed.match(line, read(0x502), &length), OwedRequests::Front::Earlier);
        QCOMPARE(length, 7);
        line.remove(0, length);
    }
    QCOMPARE(owed.match(line, read(0x502), &length), OwedRequests::Front::Current);
    QCOMPARE(line.left(length), answer(333));
    QCOMPARE(owed.size(), 0);
}

// The first try's late answer serves the repeat; the repeat's own answer is still owed.
void tst_OwedRequests::earlierTryOfTheSameRequestAnswersIt()
{
    OwedRequests owed;
    owed.written(read(0x2F3D), 0, kTimeout);
    owed.written(read(0x2F3D), 200 * ms, kTimeout);
    int length = 0;
    QCOMPARE(owed.match(answer(11), read(0x2F3D), &length), OwedRequests::Front::Current);
    QCOMPARE(owed.size(), 1);
    // Taken for the next request, it is thrown away.
    QCOMPARE(owed.match(answer(11), read(0x1300), &length), OwedRequests::Front::Earlier);
    QCOMPARE(owed.size(), 0);
}

// A write the drive never answered: the read's answer cannot be its echo, so the write is
// retired with it.
void tst_OwedRequests::unansweredRequestIsSkipped()
{
    OwedRequests owed;
    owed.written(write(0x1202, 0x11), 0, kTimeout);
    owed.written(read(0x0500, 2), 150 * ms, kTimeout);
    owed.written(read(0x0600), 300 * ms, kTimeout);
    int length = 0;
    QCOMPARE(owed.match(answer(5), read(0x0600), &length), OwedRequests::Front::Current);
    QCOMPARE(owed.size(), 0);
}

void tst_OwedRequests::frontNotYetDecided()
{
    OwedRequests owed;
    owed.written(read(0x501), 0, kTimeout);
    int length = 0;
    QCOMPARE(owed.match(answer(1).left(4), read(0x501), &length), OwedRequests::Front::Pending);
    QByteArray badCrc = answer(1);
    badCrc[6] = char(badCrc[6] ^ 0x5A);
    QCOMPARE(owed.match(badCrc, read(0x501), &length), OwedRequests::Front::Unknown);
    QCOMPARE(owed.match(QByteArray::fromHex("02"), read(0x501), &length), OwedRequests::Front::Unknown);
    QCOMPARE(owed.size(), 1);
    owed.retireOldest();
    QCOMPARE(owed.size(), 0);
}

// The drive spoke after the request was written and has been quiet for its time-out since: it
// answers back to back, so that request is lost. One written after its last byte may still be in
// the backlog of a drive asleep, but not for longer than any drive takes.
void tst_OwedRequests::retiredWhenTheDriveCannotStillOweIt()
{
    OwedRequests owed;
    owed.written(read(0x501), 0, kTimeout);
    owed.written(read(0x502), 50 * ms, kTimeout);
    owed.retireUnanswered(40 * ms, 139 * ms);
    QCOMPARE(owed.size(), 2);
    owed.retireUnanswered(40 * ms, 140 * ms);
    QCOMPARE(owed.size(), 1);
    owed.retireUnanswered(40 * ms, OwedRequests::kLatestAnswerNs + 49 * ms);
    QCOMPARE(owed.size(), 1);
    owed.retireUnanswered(40 * ms, OwedRequests::kLatestAnswerNs + 50 * ms);
    QCOMPARE(owed.size(), 0);
}

QTEST_GUILESS_MAIN(tst_OwedRequests)
#include "tst_owedrequests.moc"
