// The exchange's wait for its reply as a pure rule: when it ends, and how.
#include <QtTest>

#include "serial/replywait.h"

using ReplyWait::Verdict;

namespace
{
// Times here count nanoseconds, so 190 * ms is 190,000,000. As a qint64 it also gives each product
// the type the qint64 columns need.
constexpr qint64 ms = 1000 * 1000;
// A status read at 115200 baud: due 190 ms after the write, silent at 270, 50 ms to complete.
const ReplyWait::Bounds kBounds{190 * ms, 270 * ms, 50 * ms};
}

// Qt Test runs a slot once per row that its _data twin adds; firstRead has no twin and runs once.
class tst_ReplyWait : public QObject
{
    Q_OBJECT
private slots:
    void judge_data();
    void judge();
    void nextLook_data();
    void nextLook();
    void firstRead();
};

// A firstByte of -1 stands for no byte yet. It is written -1LL because a row value must match its
// column's type exactly.
void tst_ReplyWait::judge_data()
{
    QTest::addColumn<qint64>("sinceWrite");
    QTest::addColumn<qint64>("firstByte");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("jogHeld");
    QTest::addColumn<int>("verdict");
    QTest::newRow("nothing yet, not due") << 10 * ms << -1LL << false << false << int(Verdict::Wait);
    QTest::newRow("complete at once") << 3 * ms << 2 * ms << true << false << int(Verdict::Complete);
    QTest::newRow("begun, still coming") << 100 * ms << 2 * ms << false << false << int(Verdict::Wait);
    // A reply that began early has until firstRead + completion, not 50 ms from its first byte.
    QTest::newRow("begun early, completion runs from the due time")
        << 200 * ms << 2 * ms << false << false << int(Verdict::Wait);
    // Begun at 2 ms, before the due time, so the limit is 190 + 50 = 240 ms, and reaching it
    // already counts as Incomplete.
    QTest::newRow("begun early, never completed") << 240 * ms << 2 * ms << false << false
                                                  << int(Verdict::Incomplete);
    // Begun after the due time, so the limit is 250 + 50 = 300 ms; the 270 ms silence bound no
    // longer applies once a byte has come.
    QTest::newRow("begun late, gets its completion") << 280 * ms << 250 * ms << false << false
                                                     << int(Verdict::Wait);
    QTest::newRow("begun late, never completed") << 300 * ms << 250 * ms << false << false
                                                 << int(Verdict::Incomplete);
    QTest::newRow("due, nothing, still waiting") << 200 * ms << -1LL << false << false << int(Verdict::Wait);
    // Held JOG ends an empty wait at the due time itself instead of letting it run on to 270 ms.
    QTest::newRow("due, nothing, JOG held") << 190 * ms << -1LL << false << true << int(Verdict::JogEmpty);
    QTest::newRow("silent") << 270 * ms << -1LL << false << false << int(Verdict::Silent);
    QTest::newRow("complete wins over JOG held") << 200 * ms << 5 * ms << true << true << int(Verdict::Complete);
}

void tst_ReplyWait::judge()
{
    QFETCH(qint64, sinceWrite);
    QFETCH(qint64, firstByte);
    QFETCH(bool, complete);
    QFETCH(bool, jogHeld);
    QTEST(int(ReplyWait::judge(kBounds, sinceWrite, firstByte, complete, jogHeld)), "verdict");
}

// The expected value is a time since the write, not a remaining delay, and matches the instants
// where judge changes its verdict.
void tst_ReplyWait::nextLook_data()
{
    QTest::addColumn<qint64>("sinceWrite");
    QTest::addColumn<qint64>("firstByte");
    QTest::addColumn<qint64>("next");
    QTest::newRow("before due: the due time") << 10 * ms << -1LL << 190 * ms;
    QTest::newRow("after due: silence") << 200 * ms << -1LL << 270 * ms;
    QTest::newRow("begun early") << 10 * ms << 5 * ms << 240 * ms;
    QTest::newRow("begun late") << 260 * ms << 250 * ms << 300 * ms;
}

void tst_ReplyWait::nextLook()
{
    QFETCH(qint64, sinceWrite);
    QFETCH(qint64, firstByte);
    QTEST(ReplyWait::nextLook(kBounds, sinceWrite, firstByte), "next");
}

// The due time itself still counts as begun, one millisecond later does not, and -1 must not pass
// as an early byte.
void tst_ReplyWait::firstRead()
{
    QVERIFY(ReplyWait::beganAtFirstRead(kBounds, 3 * ms));
    QVERIFY(ReplyWait::beganAtFirstRead(kBounds, 190 * ms));
    QVERIFY(!ReplyWait::beganAtFirstRead(kBounds, 191 * ms));
    QVERIFY(!ReplyWait::beganAtFirstRead(kBounds, -1));
}

QTEST_MAIN(tst_ReplyWait)
#include "tst_replywait.moc"
