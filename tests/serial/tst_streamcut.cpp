#include <QtTest>
#include "serial/modbusframe.h"
#include "serial/streamcut.h"

#include <random>

namespace
{
constexpr quint8 kSlave = 1;
constexpr int kGroup = ModbusFrame::BlockReplyLength;

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(static_cast<char>(v));
    return b;
}

// The four bytes a group begins with; the drive's sample data may hold them anywhere.
const QByteArray kHeader = bytes({kSlave, 0x7B, 0xAA, 0x0F});

// Group n as the drive sends it. With headerLike its samples hold the group header three times
// over, as a drive's data may.
QByteArray group(int n, bool headerLike = false, int headerByte2 = 0xAA)
{
    QByteArray g = bytes({kSlave, 0x7B, headerByte2, 0x0F, (n >> 8) & 0xFF, n & 0xFF, 0x80});
    for (int i = 0; i < 128; ++i)
        g.append(char((n * 37 + i * 11) & 0xFF));
    if (headerLike)
        for (int at : {7 + 9, 7 + 50, 7 + 120})
            g.replace(at, kHeader.size(), kHeader);
    return ModbusFrame::appendCrc(g);
}

QByteArray without(QByteArray b, int at)
{
    return b.remove(at, 1);
}

const QByteArray kEcho = ModbusFrame::appendCrc(bytes({kSlave, 0x06, 0x32, 0x14, 0x00, 0x02}));
const QByteArray kRefused = ModbusFrame::appendCrc(bytes({kSlave, 0x86, 0x04}));

// Noise as a line carries it, sprinkled with the group header and the start of a write echo.
QByteArray noise(int length, quint32 seed)
{
    std::mt19937 rng(seed);
    QByteArray n;
    while (n.size() < length) {
        switch (rng() % 8) {
        case 0: n.append(kHeader); break;
        case 1: n.append(bytes({kSlave, 0x06})); break;
        default: n.append(char(rng() & 0xFF)); break;
        }
    }
    return n.left(length);
}

struct Fed
{
    QByteArrayList groups;
    QByteArrayList replies;
    int skipped = 0;
    int foreign = 0;
    QByteArray left;
    // Cuts after which something was left that could be told already: anything but a frame of
    // this station begun and shorter than a group.
    int undecidedLeft = 0;
};

// Feeds the stream in the given pieces (lengths; the rest in one), cutting after each.
Fed feed(const QByteArray &stream, const QVector<int> &pieces)
{
    Fed fed;
    int at = 0;
    auto cutNow = [&fed] {
        const StreamCut::Cut cut = StreamCut::take(fed.left, kSlave);
        fed.groups += cut.groups;
        fed.replies += cut.writeReplies;
        fed.skipped += cut.skipped;
        fed.foreign += cut.foreignGroups;
        if (!fed.left.isEmpty() && (quint8(fed.left[0]) != kSlave || fed.left.size() >= kGroup))
            ++fed.undecidedLeft;
    };
    for (int p : pieces) {
        fed.left.append(stream.mid(at, p));
        at += p;
        cutNow();
    }
    fed.left.append(stream.mid(at));
    cutNow();
    return fed;
}

bool operator==(const Fed &a, const Fed &b)
{
    return a.groups == b.groups && a.replies == b.replies && a.skipped == b.skipped && a.foreign == b.foreign
           && a.left == b.left;
}

QString describe(const Fed &f)
{
    return QString("%1 groups, %2 replies, %3 skipped, %4 foreign, %5 left")
        .arg(f.groups.size()).arg(f.replies.size()).arg(f.skipped).arg(f.foreign).arg(f.left.size());
}

QVector<int> randomPieces(int total, std::mt19937 &rng)
{
    QVector<int> pieces;
    for (int sum = 0; sum < total;) {
        const int p = 1 + int(rng() % 200);
        pieces.append(p);
        sum += p;
    }
    return pieces;
}

bool isSubsequence(const QByteArrayList &sent, const QByteArrayList &taken)
{
    int k = 0;
    for (const QByteArray &t : taken)
        if (k < sent.size() && t == sent[k])
            ++k;
    return k == sent.size();
}

bool groupChecks(const QByteArray &g)
{
    return g.size() == kGroup && g.startsWith(kHeader) && ModbusFrame::crcValid(g);
}
}

class tst_StreamCut : public QObject
{
    Q_OBJECT
private slots:
    void cut_data();
    void cut();
    void randomStreams();
};

void tst_StreamCut::cut_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArrayList>("groups");
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<int>("foreign");
    QTest::addColumn<QByteArray>("left");
    const QByteArray g1 = group(1), g2 = group(2), g3 = group(3);
    const QByteArray h1 = group(1, true), h2 = group(2, true), h3 = group(3, true);
    const QByteArrayList none;

    QTest::newRow("two groups and a part") << g1 + g2 + g3.left(10) << QByteArrayList{g1, g2} << none << 0 << 0
                                           << g3.left(10);
    QTest::newRow("echo between groups") << g1 + kEcho + g2 << QByteArrayList{g1, g2} << QByteArrayList{kEcho} << 0
                                         << 0 << QByteArray();
    QTest::newRow("refusal, then a group") << kRefused + g1 << QByteArrayList{g1} << QByteArrayList{kRefused} << 0
                                           << 0 << QByteArray();
    QTest::newRow("echo begun") << g1 + kEcho.left(5) << QByteArrayList{g1} << none << 0 << 0 << kEcho.left(5);
    QTest::newRow("less than a group") << g1.left(136) << none << none << 0 << 0 << g1.left(136);
    QTest::newRow("stray byte before the groups") << bytes({0x55}) + g1 + g2 << QByteArrayList{g1, g2} << none << 1
                                                  << 0 << QByteArray();
    QTest::newRow("stray byte before an echo") << bytes({0x55}) + kEcho + g1 << QByteArrayList{g1}
                                               << QByteArrayList{kEcho} << 1 << 0 << QByteArray();
    // A byte lost on the line: the group it belonged to is not whole, the next one is.
    QTest::newRow("byte dropped in the data") << g1 + without(g2, 60) + g3 << QByteArrayList{g1, g3} << none << 136
                                              << 0 << QByteArray();
    QTest::newRow("byte dropped in the header") << g1 + without(g2, 2) + g3 << QByteArrayList{g1, g3} << none
                                                << 136 << 0 << QByteArray();
    QTest::newRow("byte dropped in the crc") << g1 + without(g2, 136) + g3 << QByteArrayList{g1, g3} << none << 136
                                             << 0 << QByteArray();
    QTest::newRow("byte dropped, header-like data")
        << h1 + without(h2, 20) + h3 + group(4, true) << QByteArrayList{h1, h3, group(4, true)} << none << 136 << 0
        << QByteArray();
    QTest::newRow("byte dropped before a header-like sample")
        << h1 + without(h2, 15) + h3 << QByteArrayList{h1, h3} << none << 136 << 0 << QByteArray();
    QTest::newRow("byte doubled") << g1 + g2.left(30) + g2.mid(29) + g3 << QByteArrayList{g1, g3} << none << 138
                                  << 0 << QByteArray();
    QByteArray flipped = g2;
    flipped[70] = char(flipped[70] ^ 0x10);
    QTest::newRow("byte changed") << g1 + flipped + g3 << QByteArrayList{g1, g3} << none << 137 << 0 << QByteArray();
    QTest::newRow("group of another layout") << group(1, false, 0x55) + g2 << QByteArrayList{g2} << none << 137
                                             << 1 << QByteArray();
    for (int length : {137, 300})
        QTest::newRow(qPrintable(QString("noise run of %1").arg(length)))
            << g1 + noise(length, 7) + g2 << QByteArrayList{g1, g2} << none << length << 0 << QByteArray();
    QTest::newRow("header-like noise of a group's length") << kHeader.repeated(35).left(137) + g1
                                                           << QByteArrayList{g1} << none << 137 << 0 << QByteArray();
    // Out of step by less than a group, then the drive answers a write: the bytes before the
    // echo are no group, however they arrive.
    for (int length : {133, 134, 135, 136}) {
        QTest::newRow(qPrintable(QString("%1 bytes out of step, then an echo").arg(length)))
            << g1 + QByteArray(length, char(0x55)) + kEcho + g2 << QByteArrayList{g1, g2} << QByteArrayList{kEcho}
            << length << 0 << QByteArray();
        QTest::newRow(qPrintable(QString("dropped-byte group of %1, then an echo").arg(length)))
            << g1 + g2.left(length) + kEcho + g3 << QByteArrayList{g1, g3} << QByteArrayList{kEcho} << length << 0
            << QByteArray();
    }
    QTest::newRow("header of a group still on its way") << g1 + bytes({0x55, 0x55}) + g2.left(100)
                                                        << QByteArrayList{g1} << none << 2 << 0 << g2.left(100);
}

void tst_StreamCut::cut()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArrayList, groups);
    QFETCH(QByteArrayList, replies);
    QFETCH(int, skipped);
    QFETCH(int, foreign);
    QFETCH(QByteArray, left);
    Fed expected{groups, replies, skipped, foreign, left};

    QVector<int> byteByByte(stream.size(), 1);
    QVector<int> halves{stream.size() / 2};
    std::mt19937 rng(quint32(stream.size()));
    for (const QVector<int> &pieces : {QVector<int>(), byteByByte, halves, randomPieces(stream.size(), rng)}) {
        const Fed fed = feed(stream, pieces);
        QCOMPARE(fed.undecidedLeft, 0);
        QVERIFY2(fed == expected, qPrintable(QString("in %1 pieces: %2, expected %3")
                                                 .arg(pieces.size() + 1).arg(describe(fed), describe(expected))));
    }
}

// Streams made of whole groups, noise, header-like bytes, groups with a byte dropped, doubled or
// changed, and write replies. Cut in random pieces they are cut as at once; every group taken
// checks; every whole group and every write reply the drive sent is taken, in order.
void tst_StreamCut::randomStreams()
{
    const quint32 seed = qEnvironmentVariableIsSet("STREAMCUT_SEED")
                             ? quint32(qEnvironmentVariableIntValue("STREAMCUT_SEED"))
                             : 20261217u;
    std::mt19937 rng(seed);
    for (int run = 0; run < 150; ++run) {
        QByteArray stream;
        QByteArrayList whole;
        QByteArrayList replies;
        for (int event = 0; event < 60; ++event) {
            const QByteArray g = group(int(rng() % 65536), rng() % 2 == 0);
            switch (rng() % 10) {
            case 0:
                stream += noise(1 + int(rng() % 300), rng());
                break;
            case 1:
                stream += kHeader.left(1 + int(rng() % 4));
                break;
            case 2:
                stream += without(g, int(rng() % kGroup));
                break;
            case 3: {
                const int at = 1 + int(rng() % (kGroup - 1));
                stream += g.left(at) + char(rng() & 0xFF) + g.mid(at);
                break;
            }
            case 4: {
                const QByteArray reply = rng() % 4 == 0
                                             ? ModbusFrame::appendCrc(bytes({kSlave, 0x86, 1 + int(rng() % 4)}))
                                             : ModbusFrame::appendCrc(bytes({kSlave, 0x06, int(rng() & 0xFF), int(rng() & 0xFF),
                                                              int(rng() & 0xFF), int(rng() & 0xFF)}));
                stream += reply;
                replies += reply;
                break;
            }
            default:
                stream += g;
                whole += g;
                break;
            }
        }
        // The drive streams on: a frame begun at the end is told by the group after it.
        whole += group(0);
        stream += group(0);
        const Fed atOnce = feed(stream, {});
        const QString where = QString("seed %1, run %2").arg(seed).arg(run);
        for (int split = 0; split < 3; ++split) {
            const Fed inPieces = feed(stream, randomPieces(stream.size(), rng));
            QVERIFY2(inPieces == atOnce, qPrintable(where + QString(": in pieces %1, at once %2")
                                                                .arg(describe(inPieces), describe(atOnce))));
            QVERIFY2(inPieces.undecidedLeft == 0, qPrintable(where + ": bytes that could be told were left"));
        }
        for (const QByteArray &g : atOnce.groups)
            QVERIFY2(groupChecks(g), qPrintable(where + ": a group taken does not check"));
        // Noise, or a damaged group with the byte after it, may make a frame whose CRC checks by
        // chance (1 in 65536 windows): no master can tell it from one sent. The seed's streams hold
        // none that costs a whole group.
        QVERIFY2(isSubsequence(whole, atOnce.groups),
                 qPrintable(where + QString(": %1 groups taken, %2 whole ones sent").arg(atOnce.groups.size())
                                        .arg(whole.size())));
        QVERIFY2(isSubsequence(replies, atOnce.replies),
                 qPrintable(where + ": a write reply sent is not taken"));
        QVERIFY2(atOnce.left.isEmpty(), qPrintable(where + ": bytes left uncut"));
    }
}

QTEST_APPLESS_MAIN(tst_StreamCut)
#include "tst_streamcut.moc"
