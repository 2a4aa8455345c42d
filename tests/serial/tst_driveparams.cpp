// The simulated drive's parameter memory, alarm history and command register: the tests of the
// worker's batches compare against it, so its own rules are checked here first.
#include <QtTest>

#include "drive_params.h"
#include "drivesim.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// A 0x10 write of `words` through the model, register by register as the Modbus side does it:
// the first refusal ends the request.
int writeWords(DriveModel &model, quint16 addr, const QVector<quint16> &words)
{
    for (int i = 0; i < words.size(); ++i) {
        const int r = model.onWrite(quint16(addr + i), words[i]);
        if (r != 0 && r != DriveModel::Handled)
            return r;
    }
    return 0;
}

quint16 readField(DriveModel &model, quint16 addr)
{
    quint16 v = 0;
    model.readRegister(addr, v);
    return v;
}

} // namespace

class tst_driveparams : public QObject
{
    Q_OBJECT

private slots:
    void parameterWrites_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<qint64>("min");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<QVector<quint16>>("words"); // written from the first register
        QTest::addColumn<int>("result");
        QTest::addColumn<qint64>("stored"); // value afterwards (factory value 5)

        QTest::newRow("16 in range") << 16 << qint64(0) << qint64(1000) << QVector<quint16>{700} << 0 << qint64(700);
        QTest::newRow("16 above max") << 16 << qint64(0) << qint64(1000) << QVector<quint16>{1001} << 3 << qint64(5);
        QTest::newRow("16 signed -1") << 16 << qint64(-100) << qint64(100) << QVector<quint16>{0xFFFF} << 0 << qint64(-1);
        QTest::newRow("32 low word first") << 32 << qint64(0) << qint64(200000) << QVector<quint16>{0x86A0, 0x0001} << 0 << qint64(100000);
        QTest::newRow("32 words swapped out of range") << 32 << qint64(0) << qint64(200000) << QVector<quint16>{0x0001, 0x86A0} << 3 << qint64(5);
        QTest::newRow("32 signed") << 32 << qint64(-100000) << qint64(100000) << QVector<quint16>{0x7960, 0xFFFE} << 0 << qint64(-100000);
        QTest::newRow("32 half written") << 32 << qint64(0) << qint64(200000) << QVector<quint16>{0x0001} << 0 << qint64(5);
        QTest::newRow("64") << 64 << qint64(0) << std::numeric_limits<qint64>::max() << QVector<quint16>{1, 2, 3, 4} << 0
                            << qint64(0x0004000300020001LL);
    }
    void parameterWrites()
    {
        QFETCH(int, width);
        QFETCH(qint64, min);
        QFETCH(qint64, max);
        QFETCH(QVector<quint16>, words);
        QFETCH(int, result);
        QFETCH(qint64, stored);

        DriveSim sim;
        DriveParams params(sim);
        params.addParameter(0x0500, width, min, max, 5);
        QCOMPARE(writeWords(sim.model(), 0x0500, words), result);
        QCOMPARE(params.parameter(0x0500), stored);
    }

    void wideParameterRefusesAWriteIntoItsMiddle()
    {
        DriveSim sim;
        DriveParams params(sim);
        params.addParameter(0x0600, 32, 0, 100000, 7);
        QCOMPARE(writeWords(sim.model(), 0x0601, {0}), 2);
        QCOMPARE(params.parameter(0x0600), qint64(7));
    }

    void alarmHistorySelectClearAndReset()
    {
        DriveSim sim;
        DriveParams params(sim);
        DriveModel &m = sim.model();

        QCOMPARE(m.onWrite(DriveParams::RegAlarmSelect, 3), 0);
        const DriveParams::AlarmRecord r3 = DriveParams::defaultAlarmRecord(3);
        QCOMPARE(readField(m, DriveParams::RegAlarmCode), r3.code);
        QCOMPARE(quint32(readField(m, 0x133C)) | quint32(readField(m, 0x133D)) << 16, r3.time);
        QCOMPARE(qint16(readField(m, DriveParams::RegAlarmSpeed)), r3.speed);
        QVERIFY(r3.speed < 0);
        QCOMPARE(qint16(readField(m, DriveParams::RegAlarmCurrentV)), r3.currentV);
        QCOMPARE(readField(m, DriveParams::RegAlarmOutputs), r3.outputs);
        QCOMPARE(m.onWrite(DriveParams::RegAlarmSelect, 10), 3);
        QCOMPARE(params.selectedRecord(), 3);

        QCOMPARE(m.onWrite(DriveParams::RegHistoryClear, 1), 3);
        QCOMPARE(params.historyClears(), 0);
        QCOMPARE(m.onWrite(DriveParams::RegHistoryClear, 2), int(DriveModel::Handled));
        QCOMPARE(params.alarmRecord(3), DriveParams::AlarmRecord());
        QCOMPARE(readField(m, DriveParams::RegAlarmSpeed), quint16(0));

        QCOMPARE(writeWords(m, DriveParams::GainRegisters[4], {900}), 0);
        QCOMPARE(params.parameter(DriveParams::GainRegisters[4]), qint64(900));
        QCOMPARE(writeWords(m, DriveParams::DIDORegisters[12], {2}), 3); // DO logic is 0 or 1
        QCOMPARE(m.onWrite(DriveParams::RegRestart, 2), int(DriveModel::Handled));
        QCOMPARE(params.parameter(DriveParams::GainRegisters[4]), qint64(DriveParams::GainFactory[4]));
        QCOMPARE(m.onWrite(DriveParams::RegRestart, 1), int(DriveModel::Handled));
        QCOMPARE(m.onWrite(DriveParams::RegRestart, 7), 3);
        QCOMPARE(params.softRestarts(), 1);
        QCOMPARE(params.parameterResets(), 1);
    }

    // A silent register swallows the request whole; the next one is answered again.
    void silentRegisterOverTheLine()
    {
        DriveSim sim;
        DriveParams params(sim);
        QVERIFY(sim.start());
        sim.silentOn(0x0301);
        const int fd = ::open(QFile::encodeName(sim.slavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        auto exchange = [fd](quint16 addr, quint16 count) {
            QByteArray f;
            f.append(char(1)).append(char(3)).append(char(addr >> 8)).append(char(addr & 0xFF));
            f.append(char(0)).append(char(count));
            f = DriveSim::withCrc(f);
            if (::write(fd, f.constData(), size_t(f.size())) != f.size())
                return QByteArray("write failed");
            QByteArray got;
            pollfd p{fd, POLLIN, 0};
            while (::poll(&p, 1, 300) > 0) {
                char buf[64];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                got.append(buf, int(n));
            }
            return got;
        };
        QCOMPARE(exchange(0x0300, 2), QByteArray()); // touches 0x0301
        const QByteArray ok = exchange(0x0300, 1);
        QCOMPARE(ok.size(), 7);
        QCOMPARE(quint8(ok[4]), quint8(DriveParams::GainFactory[0]));
        ::close(fd);
        QCOMPARE(sim.counters().muted, 1);
        sim.stop();
    }
};

QTEST_GUILESS_MAIN(tst_driveparams)
#include "tst_driveparams.moc"
