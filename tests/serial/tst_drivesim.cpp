#include <QtTest>

#include "drive_scopemotion.h"
#include "drivesim.h"
#include "qextserialport/win_qextserialport.h"

// The simulated drive as a Modbus peer: what it answers, what it ignores, and what its fault
// knobs do to the bytes on the line. Frames are written by hand here.
class tst_drivesim : public QObject
{
    Q_OBJECT

private:
    DriveSim sim;
    Win_QextSerialPort *port = nullptr;

    QByteArray collect(int bytes, int timeoutMs = 5000)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < bytes && t.elapsed() < timeoutMs) {
            got += port->readAll();
            if (got.size() < bytes)
                QTest::qWait(5);
        }
        return got;
    }
    // Sends hex (without CRC) and returns what comes back, waiting for `expect` bytes.
    QByteArray transact(const char *hex, int expect)
    {
        port->readAll();
        port->write(DriveSim::withCrc(QByteArray::fromHex(hex)));
        return collect(expect);
    }
    // Where the drive must stay silent: it serves its requests in order, so anything it sent for
    // an earlier one would come before the reply to a read of 0x2F3D sent now. True when that
    // reply is the first thing to arrive. The earlier request must have been taken by the drive
    // (a frame with a bad CRC drops whatever is buffered with it).
    bool silentUpToTheNextReply()
    {
        const quint16 v = sim.registerValue(0x2F3D);
        QByteArray payload = QByteArray::fromHex("010302");
        payload.append(char(v >> 8)).append(char(v & 0xFF));
        const QByteArray expected = DriveSim::withCrc(payload);
        port->write(DriveSim::withCrc(QByteArray::fromHex("01032f3d0001")));
        const QByteArray got = collect(expected.size());
        if (got != expected)
            qWarning("expected %s, got %s", expected.toHex().constData(), got.toHex().constData());
        return got == expected;
    }

private slots:
    void init()
    {
        sim.clearFaults();
        sim.clearLog();
        sim.model().clearHooks();
        sim.setSlaveAddress(1);
        QVERIFY(sim.start());
        port = new Win_QextSerialPort(sim.slavePath(), {BAUD19200, DATA_8, PAR_NONE, STOP_1, FLOW_OFF, 100}, EventIo);
        QVERIFY(port->open(QIODevice::ReadWrite));
    }
    void cleanup()
    {
        delete port;
        port = nullptr;
        sim.stop();
    }

    void crcIsStandardModbus()
    {
        QCOMPARE(DriveSim::crc16(QByteArray()), quint16(0xFFFF));
        QCOMPARE(DriveSim::crc16(QByteArray::fromHex("010300000001")), quint16(0x0A84));
        QCOMPARE(DriveSim::withCrc(QByteArray::fromHex("010300000001")).right(2).toHex(), QByteArray("840a"));
    }

    void functions_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("value");

        QTest::newRow("0x03 two registers") << QByteArray("01032f3d0002") << QByteArray("01030412 34beef") << -1 << 0;
        QTest::newRow("0x04 one register") << QByteArray("01042f3d0001") << QByteArray("0104021234") << -1 << 0;
        QTest::newRow("0x06 echo and store") << QByteArray("010612000002") << QByteArray("010612000002") << 0x1200 << 2;
        QTest::newRow("0x10 low word first") << QByteArray("01102f1400020427100000") << QByteArray("01102f140002")
                                             << 0x2F14 << 0x2710;
        QTest::newRow("unknown function") << QByteArray("0141000000") << QByteArray("01c101") << -1 << 0;
        QTest::newRow("read count 0") << QByteArray("010300000000") << QByteArray("018303") << -1 << 0;
        QTest::newRow("read count 126") << QByteArray("01030000007e") << QByteArray("018303") << -1 << 0;
        QTest::newRow("read past the end") << QByteArray("0103ffff0002") << QByteArray("018302") << -1 << 0;
        QTest::newRow("0x10 byte count wrong") << QByteArray("01100100000203000000") << QByteArray("019003")
                                               << 0x0100 << 0;
    }
    void functions()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(int, reg);
        QFETCH(int, value);
        sim.setRegister(0x2F3D, 0x1234);
        sim.setRegister(0x2F3E, 0xBEEF);
        const QByteArray expected = DriveSim::withCrc(QByteArray::fromHex(reply));
        QCOMPARE(transact(request.constData(), expected.size()).toHex(), expected.toHex());
        QVERIFY(silentUpToTheNextReply());
        if (reg >= 0)
            QCOMPARE(int(sim.registerValue(quint16(reg))), value);
    }

    void blockRead()
    {
        // Default content tells the block apart: word i of block 0xAD05 is 5 * 64 + i.
        QByteArray r = transact("017bad050040", 137);
        QCOMPARE(r.size(), 137);
        QCOMPARE(r.left(7).toHex(), QByteArray("017baa0fad0580"));
        QCOMPARE(DriveSim::crc16(r), quint16(0));
        QCOMPARE(quint8(r[7]) | (quint8(r[8]) << 8), 5 * 64);
        QCOMPARE(quint8(r[133]) | (quint8(r[134]) << 8), 5 * 64 + 63);

        // A provider supplies the content (the capture engine plugs in here).
        sim.model().setBlockProvider([](quint16 addr, quint16 count) {
            QByteArray d;
            for (int i = 0; i < 2 * count; ++i)
                d.append(char((addr + i) & 0xFF));
            return d;
        });
        r = transact("017bad000040", 137);
        QCOMPARE(r.size(), 137);
        QCOMPARE(quint8(r[7]), quint8(0x00));
        QCOMPARE(quint8(r[134]), quint8(127));
        QCOMPARE(DriveSim::crc16(r), quint16(0));

        QCOMPARE(transact("017bad000041", 5).toHex(), DriveSim::withCrc(QByteArray::fromHex("01fb03")).toHex());
    }

    // A drive answers the continuous start before it streams: the echo comes first however late
    // it goes out, and the first group behind it is group 0.
    void streamStartsBehindItsEcho()
    {
        ScopeMotionDrive drive(sim);
        drive.setStreamBaud(0);
        QCOMPARE(transact("0106320a000b", 8).size(), 8); // continuous
        QCOMPARE(transact("0106320b000a", 8).size(), 8); // a group every 5 ms
        // The answer leaves long after the first group is due.
        sim.setDelay(30);
        const QByteArray got = transact("010632140001", 8 + 2 * DriveScope::GroupBytes);
        sim.setDelay(0);
        QCOMPARE(got.left(8).toHex(), DriveSim::withCrc(QByteArray::fromHex("010632140001")).toHex());
        QCOMPARE(got.mid(8 + 7, 128).toHex(), drive.scope.groupData(0).toHex());
        QCOMPARE(got.mid(8 + DriveScope::GroupBytes + 7, 128).toHex(), drive.scope.groupData(1).toHex());
    }

    void addressing()
    {
        // Another station's request: silence, as on a shared bus.
        port->write(DriveSim::withCrc(QByteArray::fromHex("02032f3d0001")));
        QTRY_COMPARE_WITH_TIMEOUT(sim.counters().ignored, 1, 5000);
        QVERIFY(silentUpToTheNextReply());

        // Broadcast: carried out, never answered.
        port->write(DriveSim::withCrc(QByteArray::fromHex("000600200007")));
        QTRY_COMPARE_WITH_TIMEOUT(sim.registerValue(0x20), quint16(7), 5000);
        QVERIFY(silentUpToTheNextReply());

        sim.setSlaveAddress(7);
        QCOMPARE(transact("07030020 0001", 7).toHex(), DriveSim::withCrc(QByteArray::fromHex("0703020007")).toHex());
        QCOMPARE(sim.counters().replies, 3); // the two reads that showed the silences, and this one
    }

    void framing()
    {
        sim.setRegister(0x10, 0x55AA);
        const QByteArray request = DriveSim::withCrc(QByteArray::fromHex("010300100001"));

        // A request that comes in two pieces is one request.
        port->write(request.left(3));
        QTest::qWait(100);
        port->write(request.mid(3));
        QCOMPARE(collect(7).size(), 7);

        // A request with a bad CRC is dropped; the next good one is served.
        QByteArray bad = request;
        bad[7] = char(bad[7] ^ 0x01);
        port->write(bad);
        QTRY_COMPARE_WITH_TIMEOUT(sim.counters().badCrc, 1, 5000);
        QVERIFY(silentUpToTheNextReply());
        QCOMPARE(transact("010300100001", 7).size(), 7);

        // Two requests back to back: two replies in order.
        port->write(DriveSim::withCrc(QByteArray::fromHex("010300100001"))
                    + DriveSim::withCrc(QByteArray::fromHex("010612340001")));
        const QByteArray both = collect(15);
        QCOMPARE(both.mid(7).toHex(), DriveSim::withCrc(QByteArray::fromHex("010612340001")).toHex());
    }

    void faultKnobs()
    {
        sim.setRegister(0x2F3D, 0x1234);
        const QByteArray good = DriveSim::withCrc(QByteArray::fromHex("0103021234"));

        sim.muteFor(2);
        port->write(DriveSim::withCrc(QByteArray::fromHex("010600400009")));
        QTRY_COMPARE_WITH_TIMEOUT(sim.counters().muted, 1, 5000);
        port->write(DriveSim::withCrc(QByteArray::fromHex("01032f3d0001")));
        QTRY_COMPARE_WITH_TIMEOUT(sim.counters().muted, 2, 5000);
        // Neither muted request was answered: the first bytes to come are the next read's reply.
        QVERIFY(silentUpToTheNextReply());
        QCOMPARE(sim.registerValue(0x40), quint16(0)); // a muted write is not carried out
        QCOMPARE(sim.counters().muted, 2);

        sim.corruptCrcNext();
        QByteArray r = transact("01032f3d0001", 7);
        QCOMPARE(r.left(5), good.left(5));
        QVERIFY(DriveSim::crc16(r) != 0);

        sim.wrongSlaveNext();
        r = transact("01032f3d0001", 7);
        QVERIFY(r[0] != char(1));
        QCOMPARE(DriveSim::crc16(r), quint16(0));

        sim.wrongFunctionNext();
        r = transact("01032f3d0001", 7);
        QVERIFY(r[1] != char(3));
        QCOMPARE(DriveSim::crc16(r), quint16(0));

        sim.shortNext(4);
        QCOMPARE(transact("01032f3d0001", 4), good.left(4));
        QVERIFY(silentUpToTheNextReply());

        sim.trailingNext(QByteArray::fromHex("aabb"));
        QCOMPARE(transact("01032f3d0001", 9), good + QByteArray::fromHex("aabb"));

        sim.setRegister(0x2F3E, 0x0102);
        sim.exceptionOn(0x2F3E, 4);
        QCOMPARE(transact("01032f3d0002", 5), DriveSim::withCrc(QByteArray::fromHex("018304")));
        QCOMPARE(transact("01062f3e0005", 5), DriveSim::withCrc(QByteArray::fromHex("018604")));
        QCOMPARE(sim.registerValue(0x2F3E), quint16(0x0102));
        QCOMPARE(transact("01032f3d0001", 7), good); // other registers unaffected

        // Delayed replies come late but whole; split ones come in pieces.
        sim.clearFaults();
        sim.setDelay(400);
        port->write(DriveSim::withCrc(QByteArray::fromHex("01032f3d0001")));
        QVERIFY(port->readAll().isEmpty());
        QCOMPARE(collect(7), good);
        sim.setDelay(0);
        sim.setSplit(2, 100);
        QCOMPARE(transact("01032f3d0001", 7), good);

        sim.clearFaults();
        sim.pushBytes("\x01\x7B");
        QCOMPARE(collect(2), QByteArray("\x01\x7B"));
    }

    void hooksAndModels()
    {
        DriveModel &m = sim.model();
        m.setReg(0x3000, 11);
        m.addReadHook(0x3000, 0x30FF, [](quint16, quint16 &v) -> quint8 {
            v = quint16(v + 100);
            return 0;
        });
        QCOMPARE(transact("010330000001", 7), DriveSim::withCrc(QByteArray::fromHex("010302006f")));

        // Write hooks decide: refuse, take over, or let the value be stored.
        m.addWriteHook(0x3100, 0x3100, [](quint16, quint16 v) { return v > 10 ? 3 : 0; });
        m.addWriteHook(0x3101, 0x3101, [&m](quint16 a, quint16 v) {
            m.setReg(a, quint16(v * 2));
            return int(DriveModel::Handled);
        });
        QCOMPARE(transact("01063100000b", 5), DriveSim::withCrc(QByteArray::fromHex("018603")));
        QCOMPARE(m.reg(0x3100), quint16(0));
        QCOMPARE(transact("010631000005", 8), DriveSim::withCrc(QByteArray::fromHex("010631000005")));
        QCOMPARE(m.reg(0x3100), quint16(5));
        QCOMPARE(transact("010631010004", 8), DriveSim::withCrc(QByteArray::fromHex("010631010004")));
        QCOMPARE(m.reg(0x3101), quint16(8));
        // 0x10 writes go through the same hooks, register by register.
        QCOMPARE(transact("01103100000204000c0001", 5), DriveSim::withCrc(QByteArray::fromHex("019003")));

        // A later hook wins over an earlier one on the same register.
        m.addReadHook(0x3000, 0x3000, [](quint16, quint16 &) -> quint8 { return 2; });
        QCOMPARE(transact("010330000001", 5), DriveSim::withCrc(QByteArray::fromHex("018302")));

        // A whole drive model can be swapped in by subclassing.
        struct Counting : DriveModel
        {
            quint8 readRegister(quint16 addr, quint16 &value) override
            {
                value = quint16(addr ^ 0xFFFF);
                return 0;
            }
        };
        DriveSim other(1, std::make_shared<Counting>());
        QVERIFY(other.start());
        Win_QextSerialPort p2(other.slavePath(), {BAUD19200, DATA_8, PAR_NONE, STOP_1, FLOW_OFF, 100}, EventIo);
        QVERIFY(p2.open(QIODevice::ReadWrite));
        p2.write(DriveSim::withCrc(QByteArray::fromHex("010300010001")));
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += p2.readAll()).size() >= 7, 5000);
        QCOMPARE(got, DriveSim::withCrc(QByteArray::fromHex("010302fffe")));
    }

    void requestLog()
    {
        transact("01032f3d0002", 9);
        transact("010612000002", 8);
        transact("01102f1400020427100000", 8);
        sim.exceptionOn(0x50, 2);
        transact("010300500001", 5);
        QVERIFY(sim.waitForRequests(4));
        const QVector<DriveSim::Request> log = sim.requests();
        QCOMPARE(log.size(), 4);
        QCOMPARE(int(log[0].function), 0x03);
        QCOMPARE(int(log[0].address), 0x2F3D);
        QCOMPARE(int(log[0].count), 2);
        QCOMPARE(int(log[1].function), 0x06);
        QCOMPARE(int(log[1].value), 2);
        QCOMPARE(int(log[2].function), 0x10);
        QCOMPARE(log[2].values, (QVector<quint16>{0x2710, 0}));
        QVERIFY(log[0].answered && log[1].answered && log[2].answered);
        QCOMPARE(int(log[3].exception), 2);
        for (int i = 1; i < log.size(); ++i)
            QVERIFY(log[i].timeMs >= log[i - 1].timeMs);
        const DriveSim::Counters c = sim.counters();
        QCOMPARE(c.requests, 4);
        QCOMPARE(c.replies, 4);
        QCOMPARE(c.exceptions, 1);
    }

    void hangUpAndComeBack()
    {
        int errors = 0;
        QObject context;
        connect(port, &Win_QextSerialPort::error, &context, [&errors] { ++errors; }, Qt::QueuedConnection);
        QTest::ignoreMessage(QtWarningMsg, "Comm event overlapped error 995");
        sim.hangUp();
        QVERIFY(!sim.isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(errors, 1, 5000);
        port->close();

        sim.setRegister(0x2F3D, 0x4321);
        QVERIFY(sim.start());
        port->setPortName(sim.slavePath());
        QVERIFY(port->open(QIODevice::ReadWrite));
        QCOMPARE(transact("01032f3d0001", 7), DriveSim::withCrc(QByteArray::fromHex("0103024321")));
    }
};

QTEST_MAIN(tst_drivesim)
#include "tst_drivesim.moc"
