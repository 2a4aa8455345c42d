// Matching replies to the requests the drive still owes, as a pure rule.
#include <QtTest>
#include <QSet>

#include "serial/modbusframe.h"
#include "serial/owedrequests.h"

namespace
{
constexpr qint64 ms = 1000 * 1000;
// One character at 115200 baud, and the earliest answer of an 8-byte request after its write.
constexpr qint64 kChar = 86806;
constexpr qint64 kEarliest = qint64(10.5 * kChar);
// Answers in these tests began long after their request could have been answered.
constexpr qint64 kLongAfter = 1000000 * ms;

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
quint8 u8(const QByteArray &b, int at) { return quint8(b[at]); }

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
    void answerBeganTooEarlyIsStale();
    void quietRetiresNothingAgeDoes();
    void randomSequencesKeepTheRule();
};

// Two tries of 0x501 and one of 0x502 answered together: the bytes alone cannot tell the first
// answer from 0x502's; the answers behind it show that it was an earlier request's, and only the
// last is 0x502's.
void tst_OwedRequests::backlogIsMatchedInOrder()
{
    OwedRequests owed;
    owed.written(read(0x501), 0, kEarliest);
    owed.written(read(0x501), 200 * ms, kEarliest);
    owed.written(read(0x502), 400 * ms, kEarliest);
    QByteArray line = answer(222) + answer(222) + answer(333);
    int length = 0;
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(owed.match(line, read(0x502), kLongAfter, true, &length), OwedRequests::Front::Ambiguous);
        QCOMPARE(owed.size(), 3 - i);
        QCOMPARE(owed.match(line, QByteArray(), kLongAfter, true, &length), OwedRequests::Front::Earlier);
        QCOMPARE(length, 7);
        line.remove(0, length);
    }
    QCOMPARE(owed.match(line, read(0x502), kLongAfter, true, &length), OwedRequests::Front::Current);
    QCOMPARE(line.left(length), answer(333));
    QCOMPARE(owed.size(), 0);
}

// The first try's late answer serves the repeat; the repeat's own answer is still owed.
void tst_OwedRequests::earlierTryOfTheSameRequestAnswersIt()
{
    OwedRequests owed;
    owed.written(read(0x2F3D), 0, kEarliest);
    owed.written(read(0x2F3D), 200 * ms, kEarliest);
    int length = 0;
    QCOMPARE(owed.match(answer(11), read(0x2F3D), kLongAfter, true, &length), OwedRequests::Front::Current);
    QCOMPARE(owed.size(), 1);
    // An answer in the next request's wait may be that one's or the repeat's.
    owed.written(read(0x1300), 400 * ms, kEarliest);
    QCOMPARE(owed.match(answer(11), read(0x1300), kLongAfter, true, &length), OwedRequests::Front::Ambiguous);
    QCOMPARE(owed.size(), 2);
    owed.retireThrough(read(0x1300));
    QCOMPARE(owed.size(), 0);
}

// A write the drive never answered: the read's answer cannot be its echo, so the write is
// retired with it.
void tst_OwedRequests::unansweredRequestIsSkipped()
{
    OwedRequests owed;
    owed.written(write(0x1202, 0x11), 0, kEarliest);
    owed.written(read(0x0500, 2), 150 * ms, kEarliest);
    owed.written(read(0x0600), 300 * ms, kEarliest);
    int length = 0;
    QCOMPARE(owed.match(answer(5), read(0x0600), kLongAfter, true, &length), OwedRequests::Front::Current);
    QCOMPARE(owed.size(), 0);
}

void tst_OwedRequests::frontNotYetDecided()
{
    OwedRequests owed;
    owed.written(read(0x501), 0, kEarliest);
    int length = 0;
    QCOMPARE(owed.match(answer(1).left(4), read(0x501), kLongAfter, true, &length), OwedRequests::Front::Pending);
    QByteArray badCrc = answer(1);
    badCrc[6] = char(badCrc[6] ^ 0x5A);
    QCOMPARE(owed.match(badCrc, read(0x501), kLongAfter, true, &length), OwedRequests::Front::Unknown);
    QCOMPARE(owed.match(QByteArray::fromHex("02"), read(0x501), kLongAfter, true, &length), OwedRequests::Front::Unknown);
    QCOMPARE(owed.size(), 1);
    owed.retireOldest();
    QCOMPARE(owed.size(), 0);
}

// An answer whose first byte was on the line before the request had crossed it (and the silence
// that ends it) answers something else: a duplicate of an answer already taken. It retires nothing.
void tst_OwedRequests::answerBeganTooEarlyIsStale()
{
    OwedRequests owed;
    const qint64 w = 500 * ms;
    owed.written(read(0x0106), w, w + kEarliest);
    int length = 0;
    const QByteArray line = answer(5) + answer(6);
    // Read at once when the request arrived: both began before it could be answered.
    ArrivalTimes times;
    times.arrived(line.size(), w + 8 * kChar);
    QCOMPARE(owed.match(line, read(0x0106), times.frontBeganBy(kChar), true, &length), OwedRequests::Front::Stale);
    QCOMPARE(length, 7);
    QCOMPARE(owed.size(), 1);
    // The right one, read 2 ms later.
    const qint64 r = w + 2 * ms + 7 * kChar;
    times.clear();
    times.arrived(7, r);
    QCOMPARE(owed.match(answer(6), read(0x0106), times.frontBeganBy(kChar), true, &length), OwedRequests::Front::Current);
    QCOMPARE(owed.size(), 0);
}

// A drive slow on every request leaves the line quiet between two answers it still owes: quiet
// retires nothing; a request owed longer than any job waits is retired.
void tst_OwedRequests::quietRetiresNothingAgeDoes()
{
    OwedRequests owed;
    owed.written(read(0x501), 0, kEarliest);
    owed.written(read(0x501), 200 * ms, 200 * ms + kEarliest);
    owed.retireAged(OwedRequests::kLatestAnswerNs - 1);
    QCOMPARE(owed.size(), 2);
    owed.retireAged(OwedRequests::kLatestAnswerNs);
    QCOMPARE(owed.size(), 1);
    owed.retireAged(OwedRequests::kLatestAnswerNs + 200 * ms);
    QCOMPARE(owed.size(), 0);
    // Longer than a backlog of five gain reads, each waited for 2 s.
    QVERIFY(OwedRequests::kLatestAnswerNs > 10000 * ms);
}

// A master that reads registers one after the other (each up to three tries, a fresh register
// after that), against a drive that answers in order on a 115200 baud line: promptly, late, never,
// with an exception, garbled, or with its previous answer sent again the moment the request
// arrives; the master reads at random moments, so the bytes come split anywhere; now and then the
// line hangs up. After every step: the owed frames change only as the rule says (a write adds
// one, an answer retires the oldest it can answer and those before it, a garbled reply the oldest,
// age those older than the limit, quiet nothing), and an answer is taken only for a try of the
// request it was sent for.
void tst_OwedRequests::randomSequencesKeepTheRule()
{
    const quint32 seed = qEnvironmentVariableIsSet("OWED_SEED") ? quint32(qEnvironmentVariableIntValue("OWED_SEED"))
                                                                : QRandomGenerator::global()->generate();
    // With OWED_SEED set, the last steps before a failure are printed.
    const bool tracing = qEnvironmentVariableIsSet("OWED_SEED");
    QStringList trace;
    QRandomGenerator random(seed);
    OwedRequests owed;
    struct Out
    {
        QByteArray bytes;
        qint64 beginNs;
        QByteArray origin; // the request it answers (empty: a garbled or stale reply)
        bool stale;
        bool first; // the first piece of its reply
    };
    QVector<Out> line;          // what the drive sends, in order, not yet read
    QByteArray buffer;          // read, not yet matched
    QVector<QByteArray> origins; // origin of each answer in the buffer, in order
    ArrivalTimes arrivals;       // when the buffer's bytes were read
    qint64 now = 0, lineFreeNs = 0;
    QByteArray previousAnswer;
    QByteArray current;
    int tries = 0, reg = 0x100;
    qint64 writtenAt = 0;
    QVector<qint64> writeTimes;
    // Requests an ambiguous answer decided by its time presumed never heard: this model's drive may
    // only have been slow on them (the worker's drains are not modelled).
    QSet<QByteArray> presumedUnheard;
    // The drive sends a reply in pieces split anywhere, a few characters' pause between them;
    // returns when the line is free again.
    const auto send = [&](const QByteArray &bytes, qint64 begin, const QByteArray &origin, bool stale) {
        for (int at = 0; at < bytes.size();) {
            const int piece = random.bounded(1, bytes.size() - at + 1);
            line.append({bytes.mid(at, piece), begin, origin, stale, at == 0});
            begin += (piece + random.bounded(3)) * kChar;
            at += piece;
        }
        return begin;
    };
    const auto fail = [&](const QString &what) {
        if (tracing)
            qInfo().noquote() << trace.mid(trace.size() - 40).join("\n");
        QFAIL(qPrintable(QString("seed %1: %2").arg(seed).arg(what)));
    };
    for (int step = 0; step < 200000; ++step) {
        QVector<QByteArray> before = owed.frames();
        const int event = random.bounded(10);
        if (event == 0) {
            owed.clear();
            line.clear();
            lineFreeNs = now;
            buffer.clear();
            origins.clear();
            arrivals.clear();
            writeTimes.clear();
            current.clear();
            continue;
        }
        // The master writes only on a quiet line: nothing of a reply has begun and not ended.
        const bool quiet = (line.isEmpty() || line.first().beginNs > now) && buffer.isEmpty();
        if (quiet && (current.isEmpty() || (now - writtenAt > 100 * ms && event < 4))) {
            // A new request, or the try after a time-out.
            if (current.isEmpty() || ++tries >= 3) {
                current = read(++reg & 0xFFFF);
                tries = 0;
            }
            // Before a request the worker reads what is still coming and throws the rest away.
            for (int i = 0; i < buffer.size() && owed.size() > 0;) {
                int length = 0;
                const OwedRequests::Front front =
                    owed.match(buffer.mid(i), QByteArray(), arrivals.frontBeganBy(kChar), true, &length);
                if (front == OwedRequests::Front::Earlier)
                    writeTimes.remove(0, writeTimes.size() - owed.size());
                const int dropped = front == OwedRequests::Front::Earlier || front == OwedRequests::Front::Stale ? length : 1;
                arrivals.dropFront(dropped);
                i += dropped;
            }
            buffer.clear();
            origins.clear();
            arrivals.clear();
            owed.retireAged(now);
            while (!writeTimes.isEmpty() && now - writeTimes.first() >= OwedRequests::kLatestAnswerNs)
                writeTimes.removeFirst();
            if (owed.size() != writeTimes.size() && owed.size() != 64)
                return fail("age retired another count than the frames owed that long");
            before = owed.frames();
            writtenAt = now;
            owed.written(current, now, now + kEarliest);
            if (tracing)
                trace << QString("%1 write %2").arg(now / 1000).arg(QString(current.toHex()));
            writeTimes.append(now);
            if (writeTimes.size() > 64)
                writeTimes.removeFirst();
            if (owed.frames() != before + QVector<QByteArray>{current} && owed.size() != 64)
                return fail("a write did not add exactly its frame");
            const qint64 arrived = now + current.size() * kChar;
            const int fate = random.bounded(10);
            const QByteArray right = withCrc(QByteArray::fromHex("010302")
                                             + QByteArray(1, char(u8(current, 2))) + QByteArray(1, char(u8(current, 3))));
            // The duplicate goes out the moment the request is in, on a line the drive is not
            // sending on.
            if (fate == 0 && !previousAnswer.isEmpty() && lineFreeNs <= arrived) {
                lineFreeNs = send(previousAnswer, arrived, QByteArray(), true);
            }
            if (fate == 1)
                continue; // never answered
            QByteArray bytes = right;
            if (fate == 2)
                bytes = withCrc(QByteArray::fromHex("018302"));
            if (fate == 3)
                bytes[6] = char(bytes[6] ^ 0x5A);
            const qint64 late = fate >= 7 ? random.bounded(1500) * ms : random.bounded(3) * ms;
            const qint64 begin = qMax(lineFreeNs, arrived + qint64(3.5 * kChar) + late);
            // An answer later than the age limit is one the rule does not wait for.
            if (begin - now > OwedRequests::kLatestAnswerNs - 500 * ms)
                continue;
            lineFreeNs = send(bytes, begin, fate == 3 ? QByteArray() : current, false);
            if (tracing)
                trace << QString("   fate %1 begin %2").arg(fate).arg(begin / 1000);
            previousAnswer = bytes;
            continue;
        }
        // Time passes; the master reads as soon as bytes arrive (a few tens of microseconds late),
        // or when its wait for a reply is up.
        qint64 next = now + random.bounded(1, 5000) * 1000;
        if (!line.isEmpty())
            next = qMin(next, qMax(now, line.first().beginNs + line.first().bytes.size() * kChar) + random.bounded(80) * 1000);
        now = next;
        owed.retireAged(now - OwedRequests::kLatestAnswerNs + 1);
        if (owed.frames() != before)
            return fail("quiet retired a frame");
        const int bufferedBefore = buffer.size();
        while (!line.isEmpty() && line.first().beginNs + line.first().bytes.size() * kChar <= now) {
            buffer.append(line.first().bytes);
            if (line.first().first)
                origins.append(line.first().stale ? QByteArray("stale") : line.first().origin);
            line.removeFirst();
        }
        arrivals.arrived(buffer.size() - bufferedBefore, now);
        for (;;) {
            before = owed.frames();
            int length = 0;
            OwedRequests::Front front = owed.match(buffer, current, arrivals.frontBeganBy(kChar), true, &length);
            if (front == OwedRequests::Front::Pending || buffer.isEmpty())
                break;
            bool decided = false;
            if (front == OwedRequests::Front::Ambiguous) {
                if (owed.frames() != before)
                    return fail("an ambiguous answer retired a frame");
                // As the worker decides: an answer behind it, or one coming within a busy drive's
                // answer time, or one that came late, shows it was the earlier request's; else it
                // was this one's and the requests before it were never heard.
                const bool followed = buffer.size() > length || (!line.isEmpty() && line.first().beginNs <= now + 20 * ms);
                if (!followed && now - writtenAt <= 20 * ms) {
                    for (const QByteArray &f : before)
                        if (f != current)
                            presumedUnheard.insert(f);
                    owed.retireThrough(current);
                    front = OwedRequests::Front::Current;
                    decided = true;
                } else {
                    front = owed.match(buffer, QByteArray(), arrivals.frontBeganBy(kChar), true, &length);
                }
            }
            const QVector<QByteArray> after = owed.frames();
            if (tracing)
                trace << QString("%1 match %2 -> %3 (owed %4 -> %5)").arg(now / 1000).arg(QString(origins.value(0).toHex()))
                         .arg(int(front)).arg(before.size()).arg(after.size());
            if (front == OwedRequests::Front::Unknown) {
                // The exchange's checks refuse it: the drive answered the oldest frame, garbled.
                owed.retireOldest();
                if (!writeTimes.isEmpty())
                    writeTimes.removeFirst();
                if (owed.frames() != before.mid(1))
                    return fail("a refused reply did not retire exactly the oldest frame");
                buffer.clear();
                origins.clear();
                arrivals.clear();
                break;
            }
            if (front == OwedRequests::Front::Stale) {
                if (after != before)
                    return fail("a stale answer retired a frame");
            } else {
                if (after.size() >= before.size() || after != before.mid(before.size() - after.size()))
                    return fail("an answer retired other frames than the oldest it answers and those before");
                // A stale duplicate read together with what came after it may stand in for
                // the one answer it came before: no master can tell them apart then.
                // An ambiguous answer decided by when it came may be a slow drive's late one, and so
                // may an answer to a request it presumed never heard.
                if (front == OwedRequests::Front::Current && !decided && origins.value(0) != current
                    && origins.value(0) != "stale" && !presumedUnheard.contains(origins.value(0)))
                    return fail(QString("an answer to %1 was taken for %2")
                                    .arg(QString(origins.value(0).toHex()), QString(current.toHex())));
                if (front == OwedRequests::Front::Current)
                    current.clear();
                writeTimes.remove(0, before.size() - after.size());
            }
            buffer.remove(0, length);
            arrivals.dropFront(length);
            origins.removeFirst();
        }
    }
}

QTEST_GUILESS_MAIN(tst_OwedRequests)
#include "tst_owedrequests.moc"
