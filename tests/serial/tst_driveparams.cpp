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
    // The address advances one register per word. Words accepted before a refusal have already
    // gone through onWrite, so a refused request can still leave a partial effect.
    for (int i = 0; i < words.size(); ++i) {
        const int r = model.onWrite(quint16(addr + i), words[i]);
        if (r != 0 && r != DriveModel::Handled)
            return r;
    }
    // Handled is folded into 0 here; a test that has to tell a stored value from one the model
    // took over calls onWrite directly.
    return 0;
}

// Drops the result of readRegister, so a refusal does not show in the returned value.
quint16 readField(DriveModel &model, quint16 addr)
{
    quint16 v = 0;
    model.readRegister(addr, v);
    return v;
}

} // namespace

// Each test builds its own DriveSim and DriveParams, so no register, selection or counter carries
// over. All but the last call the model directly, without starting the simulator.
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
        // 0xFFFF has to be taken as -1; read as 65535 it would be above the maximum of 100.
        QTest::newRow("16 signed -1") << 16 << qint64(-100) << qint64(100) << QVector<quint16>{0xFFFF} << 0 << qint64(-1);
        // 0x86A0 is 34464 and the second word adds 1 * 65536, which gives 100000.
        QTest::newRow("32 low word first") << 32 << qint64(0) << qint64(200000) << QVector<quint16>{0x86A0, 0x0001} << 0 << qint64(100000);
        // The same words swapped make 0x86A00001, outside 0 to 200000 whether read as signed or
        // unsigned. The first word alone is accepted, as the half-written row shows, so the
        // refusal comes with the second.
        QTest::newRow("32 words swapped out of range") << 32 << qint64(0) << qint64(200000) << QVector<quint16>{0x0001, 0x86A0} << 3 << qint64(5);
        // 0xFFFE7960 is -100000 in two's complement, exactly the minimum, so the bounds themselves
        // are allowed.
        QTest::newRow("32 signed") << 32 << qint64(-100000) << qint64(100000) << QVector<quint16>{0x7960, 0xFFFE} << 0 << qint64(-100000);
        // The low word alone is accepted but changes nothing: the parameter keeps 5 until its last
        // word arrives.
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
        // 0 would be within the range, so it is the address that is refused: 2 is Modbus's illegal
        // data address, where a bad value gives 3.
        QCOMPARE(writeWords(sim.model(), 0x0601, {0}), 2);
        QCOMPARE(params.parameter(0x0600), qint64(7));
    }

    // Made for a parameter list, the drive holds every parameter inside the list's range: a
    // register the range excludes starts at the factory value, one inside it keeps its value (a
    // negative one read as signed), and a parameter with a range of its own keeps it.
    void holdsTheListsRanges()
    {
        QTemporaryDir dir;
        QFile table(dir.filePath("parameters.csv"));
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write("NUM,Name,Default,Min,Max,Unit,Width,Access,Effect,Condition,Level,ComNUM,Choices\n"
                    "P0E01,notch,4000,50,4000,Hz,16,0,0,0,0,,\n"
                    "P0900,station,1,1,247,,16,0,0,0,0,C0023,\n"
                    "P0221,offset,0,-10000,10000,mV,16,0,0,0,0,,\n"
                    "P0510,pulses,10000,1,1048576,,32,0,0,0,0,,\n"
                    "P0301,stiffness,12,20,31,,16,0,0,0,0,C0009,\n");
        // Closing flushes the buffered rows, which holdInsideRanges needs because it opens the
        // table by name.
        table.close();
        DriveSim sim;
        DriveParams params(sim);
        // 0xFFFB is -5 as a signed value and stays; taken as 65531 it would be over 10000 and be
        // replaced.
        sim.model().setReg(0x0221, 0xFFFB);
        sim.model().setReg32(0x0510, 70000);
        // The two are 0x0E01 and 0x0900, which nothing set beforehand. The offset and the pulses
        // are already in range, and 0x0301 has a range of its own.
        QCOMPARE(params.holdInsideRanges(table.fileName()), 2);
        QCOMPARE(sim.model().reg(0x0E01), quint16(4000));
        QCOMPARE(sim.model().reg(0x0900), quint16(1));
        QCOMPARE(sim.model().reg(0x0221), quint16(0xFFFB));
        QCOMPARE(sim.model().reg32(0x0510), quint32(70000));
        QCOMPARE(params.parameter(0x0301), qint64(DriveParams::GainFactory[1]));
        // A table that cannot be opened gives -1, distinct from 0 registers changed.
        QCOMPARE(params.holdInsideRanges(dir.filePath("missing.csv")), -1);
    }

    void alarmHistorySelectClearAndReset()
    {
        DriveSim sim;
        DriveParams params(sim);
        DriveModel &m = sim.model();

        QCOMPARE(m.onWrite(DriveParams::RegAlarmSelect, 3), 0);
        const DriveParams::AlarmRecord r3 = DriveParams::defaultAlarmRecord(3);
        QCOMPARE(readField(m, DriveParams::RegAlarmCode), r3.code);
        // The time spans two registers, low word first. Widening before the shift keeps a high
        // word of 0x8000 or more from overflowing int.
        QCOMPARE(quint32(readField(m, 0x133C)) | quint32(readField(m, 0x133D)) << 16, r3.time);
        QCOMPARE(qint16(readField(m, DriveParams::RegAlarmSpeed)), r3.speed);
        // Without a negative speed in the record, the comparison above would not prove that the
        // sign survives the register.
        QVERIFY(r3.speed < 0);
        QCOMPARE(qint16(readField(m, DriveParams::RegAlarmCurrentV)), r3.currentV);
        QCOMPARE(readField(m, DriveParams::RegAlarmOutputs), r3.outputs);
        // A refused selection leaves the earlier one in place, so record 3 is still the one shown
        // below.
        QCOMPARE(m.onWrite(DriveParams::RegAlarmSelect, 10), 3);
        QCOMPARE(params.selectedRecord(), 3);

        QCOMPARE(m.onWrite(DriveParams::RegHistoryClear, 1), 3);
        QCOMPARE(params.historyClears(), 0);
        QCOMPARE(m.onWrite(DriveParams::RegHistoryClear, 2), int(DriveModel::Handled));
        QCOMPARE(params.alarmRecord(3), DriveParams::AlarmRecord());
        // Record 3 is still selected, so its speed register must drop to 0 without a new
        // selection.
        QCOMPARE(readField(m, DriveParams::RegAlarmSpeed), quint16(0));

        // Moves a gain off its factory value so that the parameter reset below has something to
        // undo.
        QCOMPARE(writeWords(m, DriveParams::GainRegisters[4], {900}), 0);
        QCOMPARE(params.parameter(DriveParams::GainRegisters[4]), qint64(900));
        QCOMPARE(writeWords(m, DriveParams::DIDORegisters[12], {2}), 3); // DO logic is 0 or 1
        QCOMPARE(m.onWrite(DriveParams::RegRestart, 2), int(DriveModel::Handled));
        // Checked before the soft restart is written, so the restored gain can only come from the
        // 2.
        QCOMPARE(params.parameter(DriveParams::GainRegisters[4]), qint64(DriveParams::GainFactory[4]));
        QCOMPARE(m.onWrite(DriveParams::RegRestart, 1), int(DriveModel::Handled));
        QCOMPARE(m.onWrite(DriveParams::RegRestart, 7), 3);
        // Each accepted command counts once under its own counter, and the refused 7 counts under
        // neither.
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
        // Sends one 0x03 read and returns the raw reply, empty if the drive stays silent. The high
        // byte of the count is fixed at 0, so count must stay below 256.
        auto exchange = [fd](quint16 addr, quint16 count) {
            QByteArray f;
            f.append(char(1)).append(char(3)).append(char(addr >> 8)).append(char(addr & 0xFF));
            f.append(char(0)).append(char(count));
            f = DriveSim::withCrc(f);
            // A failed or partial write returns a text, so it cannot pass for the empty reply that
            // means silence.
            if (::write(fd, f.constData(), size_t(f.size())) != f.size())
                return QByteArray("write failed");
            QByteArray got;
            pollfd p{fd, POLLIN, 0};
            // The reply length is not known in advance, so reading goes on until the line has been
            // quiet for 300 ms.
            while (::poll(&p, 1, 300) > 0) {
                char buf[64];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                // Poll also reports a hang-up as ready; without this exit the loop would spin on a
                // closed line.
                if (n <= 0)
                    break;
                got.append(buf, int(n));
            }
            return got;
        };
        QCOMPARE(exchange(0x0300, 2), QByteArray()); // touches 0x0301
        const QByteArray ok = exchange(0x0300, 1);
        QCOMPARE(ok.size(), 7);
        // Byte 4 is the low half of the register, after address, function, byte count and high
        // byte.
        QCOMPARE(quint8(ok[4]), quint8(DriveParams::GainFactory[0]));
        ::close(fd);
        QCOMPARE(sim.counters().muted, 1);
        sim.stop();
    }
};

QTEST_GUILESS_MAIN(tst_driveparams)
#include "tst_driveparams.moc"
