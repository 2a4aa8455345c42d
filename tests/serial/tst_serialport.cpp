#include <QtTest>

#include "drivesim.h"
#include "qextserialport/qextserialport.h"
#include "qextserialport/win_qextserialport.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

SerialSettings lineSettings()
{
    return {BAUD57600, DATA_8, PAR_NONE, STOP_2, FLOW_OFF, 100};
}

// 01 03 <addr> 00 <count> + CRC, built by hand so the port is tested on its own.
QByteArray readRequest(quint16 addr, quint16 count, quint8 slave = 1)
{
    QByteArray f;
    f.append(char(slave));
    f.append(char(0x03));
    f.append(char(addr >> 8));
    f.append(char(addr & 0xFF));
    f.append(char(count >> 8));
    f.append(char(count & 0xFF));
    return DriveSim::withCrc(f);
}

// Collects what the port delivers until `bytes` have come or the time is up.
QByteArray readUntil(QIODevice &port, int bytes, int timeoutMs = 5000)
{
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (got.size() < bytes && t.elapsed() < timeoutMs) {
        got += port.readAll();
        if (got.size() < bytes)
            QTest::qWait(5);
    }
    return got;
}

// The port's monitor has made a whole pass since this call: a frame for another station (the
// drive stays silent to it) is written twice, and the monitor reports each one sent on a pass
// of its own; the second report comes from a pass begun after the first. Whatever the monitor
// emitted before a report reaches the test thread before it (both are queued there).
bool monitorPassed(Win_QextSerialPort &port)
{
    int written = 0;
    QObject receiver;
    QObject::connect(&port, &QIODevice::bytesWritten, &receiver, [&written] { ++written; }, Qt::QueuedConnection);
    for (int n = 1; n <= 2; ++n) {
        port.write(readRequest(0x2F3D, 1, 2));
        if (!QTest::qWaitFor([&] { return written >= n; }, 5000))
            return false;
    }
    return true;
}

// The line settings as the tty holds them, seen through a second descriptor of the same pty.
struct LineView
{
    bool ok = false;
    termios tio{};
};

LineView lineOf(const QString &path)
{
    LineView v;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return v;
    v.ok = ::tcgetattr(fd, &v.tio) == 0;
    ::close(fd);
    return v;
}

// Counts a port's signals in the test's thread: they are emitted by the monitor thread and
// arrive queued, as they do at the worker.
struct PortSignals : QObject
{
    int ready = 0;
    QList<int> errors;
    explicit PortSignals(Win_QextSerialPort *port)
    {
        connect(port, &QIODevice::readyRead, this, [this] { ++ready; }, Qt::QueuedConnection);
        connect(port, &Win_QextSerialPort::error, this, [this](int id) { errors.append(id); }, Qt::QueuedConnection);
    }
};

} // namespace

class tst_serialport : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        sim.clearFaults();
        sim.clearLog();
        QVERIFY(sim.start());
        sim.setRegister(0x2F3D, 0x1234);
    }
    void cleanup() { sim.stop(); }

    void openCloseReopen()
    {
        Win_QextSerialPort port(sim.slavePath(), lineSettings(), EventIo);
        QVERIFY(port.open(QIODevice::ReadWrite));
        QVERIFY(port.isOpen());
        QVERIFY(!port.open(QIODevice::ReadWrite)); // already open: refused, stays open
        QVERIFY(port.isOpen());

        const QByteArray request = readRequest(0x2F3D, 1);
        QCOMPARE(port.write(request), qint64(request.size()));
        const QByteArray reply = readUntil(port, 7);
        QCOMPARE(reply.toHex(), DriveSim::withCrc(QByteArray::fromHex("01030212 34")).toHex());

        port.close();
        QVERIFY(!port.isOpen());
        port.close(); // closing twice is harmless

        QVERIFY(port.open(QIODevice::ReadWrite));
        QCOMPARE(port.write(request), qint64(request.size()));
        QCOMPARE(readUntil(port, 7).size(), 7);
        port.close();
    }

    void nameRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("absolute path kept") << "/dev/pts/3" << "/dev/pts/3";
        QTest::newRow("bare name under /dev") << "ttyUSB0" << "/dev/ttyUSB0";
        QTest::newRow("empty") << "" << "/dev/";
    }
    void nameRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(Win_QextSerialPort::devicePath(name), path);
    }

    void missingDeviceFailsQuietlyThenOpensUnderAnotherName()
    {
        QextSerialPort port(QStringLiteral("ttyDoesNotExist42"), lineSettings(), EventIo);
        QVERIFY(!port.open(QIODevice::ReadWrite));
        QVERIFY(!port.isOpen());
        // Neither a directory nor a plain file is a serial port.
        port.setPortName(QStringLiteral(""));
        QVERIFY(!port.open(QIODevice::ReadWrite));
        QTemporaryFile plain;
        QVERIFY(plain.open());
        port.setPortName(plain.fileName());
        QVERIFY(!port.open(QIODevice::ReadWrite));

        port.setPortName(sim.slavePath());
        QVERIFY(port.open(QIODevice::ReadWrite));
    }

    void secondOpenOfPortInUseFails()
    {
        Win_QextSerialPort first(sim.slavePath(), lineSettings(), EventIo);
        Win_QextSerialPort second(sim.slavePath(), lineSettings(), EventIo);
        QVERIFY(first.open(QIODevice::ReadWrite));
        QVERIFY(!second.open(QIODevice::ReadWrite));
        first.close();
        QVERIFY(second.open(QIODevice::ReadWrite)); // free again once the first lets go
    }

    void readAllReturnsAtOnceWithWhatHasArrived()
    {
        Win_QextSerialPort port(sim.slavePath(), lineSettings(), EventIo);
        QVERIFY(port.open(QIODevice::ReadWrite));

        QElapsedTimer t;
        t.start();
        QVERIFY(port.readAll().isEmpty());
        QVERIFY(t.elapsed() < 1000); // no waiting for bytes that have not come

        // Half a reply on the line: readAll gives that half, the rest comes with the next call.
        sim.setSplit(4, 400);
        port.write(readRequest(0x2F3D, 1));
        const QByteArray first = readUntil(port, 1);
        QCOMPARE(first.size(), 4);
        const QByteArray rest = readUntil(port, 3);
        QCOMPARE(rest.size(), 3);
        QCOMPARE(port.readAll().size(), 0);
    }

    void oneReadyReadPerArrival()
    {
        Win_QextSerialPort port(sim.slavePath(), lineSettings(), EventIo);
        PortSignals seen(&port);
        QVERIFY(port.open(QIODevice::ReadWrite));

        // One reply: one signal, not one per byte, and no repeats while it waits unread.
        port.write(readRequest(0x2F3D, 4));
        QTRY_COMPARE_WITH_TIMEOUT(seen.ready, 1, 5000);
        QVERIFY(monitorPassed(port));
        QCOMPARE(seen.ready, 1);

        // More bytes while the first are still unread: a new arrival.
        sim.pushBytes(QByteArray("\x01\x02\x03", 3));
        QTRY_COMPARE_WITH_TIMEOUT(seen.ready, 2, 5000);
        QCOMPARE(port.readAll().size(), 13 + 3);
        QVERIFY(monitorPassed(port));
        QCOMPARE(seen.ready, 2);

        // A reply split in two with a long gap arrives twice.
        sim.setSplit(4, 500);
        port.write(readRequest(0x2F3D, 1));
        QTRY_COMPARE_WITH_TIMEOUT(seen.ready, 4, 5000);
        QCOMPARE(port.readAll().size(), 7);
    }

    // A reader that waits on the descriptor itself leaves readyRead without a receiver: the
    // monitor then only watches for a vanished device, and a receiver connected later is told of
    // the bytes waiting. bytesWritten reaches a receiver it has.
    void arrivalsAndWritesAreFollowedForTheirReceivers()
    {
        Win_QextSerialPort port(sim.slavePath(), lineSettings(), EventIo);
        QList<int> errors;
        connect(&port, &Win_QextSerialPort::error, this, [&](int id) { errors.append(id); }, Qt::QueuedConnection);
        QVERIFY(port.open(QIODevice::ReadWrite));

        port.write(readRequest(0x2F3D, 1));
        pollfd p{port.handle(), POLLIN, 0};
        QVERIFY(::poll(&p, 1, 5000) == 1);
        QTest::qWait(50);
        QSignalSpy written(&port, &QIODevice::bytesWritten);
        PortSignals seen(&port);
        QTRY_COMPARE_WITH_TIMEOUT(seen.ready, 1, 5000);
        QCOMPARE(readUntil(port, 7).size(), 7);

        const QByteArray request = readRequest(0x2F3D, 1);
        port.write(request);
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 5000);
        QCOMPARE(written.first().first().toLongLong(), qint64(request.size()));
        QCOMPARE(readUntil(port, 7).size(), 7);

        QObject::disconnect(&port, &QIODevice::readyRead, nullptr, nullptr);
        QTest::ignoreMessage(QtWarningMsg, "Comm event overlapped error 995");
        sim.hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 5000);
        QCOMPARE(errors.first(), 995);
        port.close();
    }

    void hangUpGivesExactlyOneError()
    {
        Win_QextSerialPort port(sim.slavePath(), lineSettings(), EventIo);
        PortSignals seen(&port);
        QVERIFY(port.open(QIODevice::ReadWrite));

        QTest::ignoreMessage(QtWarningMsg, "Comm event overlapped error 995");
        sim.hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(seen.errors.size(), 1, 5000);
        QCOMPARE(seen.errors.first(), 995);

        // The dead port neither hangs nor crashes; it stays open until closed.
        QVERIFY(port.isOpen());
        QVERIFY(port.readAll().isEmpty());
        QVERIFY(port.write(readRequest(0, 1)) <= 0);
        port.close();
        port.close();
        // The monitor has ended with close(); what it emitted until then is delivered now.
        QCoreApplication::processEvents();
        QCOMPARE(seen.errors.size(), 1);

        // The drive comes back on a new pty; the same port object opens it, errors start afresh.
        QVERIFY(sim.start());
        port.setPortName(sim.slavePath());
        QVERIFY(port.open(QIODevice::ReadWrite));
        port.write(readRequest(0x2F3D, 1));
        QCOMPARE(readUntil(port, 7).size(), 7);
        QCOMPARE(seen.errors.size(), 1);
    }

    void hangUpInTheMiddleOfAReply()
    {
        Win_QextSerialPort port(sim.slavePath(), lineSettings(), EventIo);
        PortSignals seen(&port);
        QVERIFY(port.open(QIODevice::ReadWrite));
        sim.setSplit(5, 3000);
        port.write(readRequest(0x2F3D, 1));
        QByteArray got = readUntil(port, 5);
        QCOMPARE(got.size(), 5);
        QTest::ignoreMessage(QtWarningMsg, "Comm event overlapped error 995");
        sim.hangUp(); // cuts the reply after its first chunk
        QTRY_COMPARE_WITH_TIMEOUT(seen.errors.size(), 1, 5000);
        QElapsedTimer t;
        t.start();
        got += port.readAll();
        QVERIFY(t.elapsed() < 1000);
        QCOMPARE(got.size(), 5);
    }

    void closedPortRefusesIo()
    {
        Win_QextSerialPort port(sim.slavePath(), lineSettings(), EventIo);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("device not open"));
        QCOMPARE(port.write("abc", 3), qint64(-1));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("device not open"));
        QVERIFY(port.readAll().isEmpty());
        QCOMPARE(port.bytesAvailable(), qint64(0));
        QCOMPARE(port.lineStatus(), 0ul);
        port.close();
    }

    void destroyWhileOpenAndIdle()
    {
        // Destruction must stop the monitor even when it sleeps with no data to report.
        for (int i = 0; i < 5; ++i) {
            auto *port = new Win_QextSerialPort(sim.slavePath(), lineSettings(), EventIo);
            QVERIFY(port->open(QIODevice::ReadWrite));
            delete port;
        }
    }

    // Storing rules of the setters: what is kept after a call on a closed port.
    void storingRules_data()
    {
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<QString>("setter");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stored");

        QTest::newRow("baud 50 -> 110") << 3 << 0 << "baud" << int(BAUD50) << int(BAUD110);
        QTest::newRow("baud 75 -> 110") << 3 << 0 << "baud" << int(BAUD75) << int(BAUD110);
        QTest::newRow("baud 134.5 -> 110") << 3 << 0 << "baud" << int(BAUD134) << int(BAUD110);
        QTest::newRow("baud 150 -> 110") << 3 << 0 << "baud" << int(BAUD150) << int(BAUD110);
        QTest::newRow("baud 200 -> 110") << 3 << 0 << "baud" << int(BAUD200) << int(BAUD110);
        QTest::newRow("baud 1800 -> 1200") << 3 << 0 << "baud" << int(BAUD1800) << int(BAUD1200);
        QTest::newRow("baud 76800 -> 57600") << 3 << 0 << "baud" << int(BAUD76800) << int(BAUD57600);
        QTest::newRow("baud 14400 kept") << 3 << 0 << "baud" << int(BAUD14400) << int(BAUD14400);
        QTest::newRow("baud 2400 kept") << 3 << 0 << "baud" << int(BAUD2400) << int(BAUD2400);
        QTest::newRow("baud 256000 kept") << 3 << 0 << "baud" << int(BAUD256000) << int(BAUD256000);

        QTest::newRow("5 data bits with 2 stop refused") << 3 << 2 << "data" << 0 << 3;
        QTest::newRow("7 data bits with 2 stop") << 3 << 2 << "data" << 2 << 2;
        QTest::newRow("8 data bits with 1.5 stop refused") << 0 << 1 << "data" << 3 << 0;
        QTest::newRow("6 data bits with 1 stop") << 3 << 0 << "data" << 1 << 1;

        QTest::newRow("2 stop with 5 data refused") << 0 << 0 << "stop" << 2 << 0;
        QTest::newRow("1.5 stop with 8 data refused") << 3 << 0 << "stop" << 1 << 0;
        QTest::newRow("1.5 stop with 5 data") << 0 << 0 << "stop" << 1 << 1;
        QTest::newRow("2 stop with 8 data") << 3 << 0 << "stop" << 2 << 2;

        QTest::newRow("parity mark always stored") << 3 << 0 << "parity" << int(PAR_MARK) << int(PAR_MARK);
        QTest::newRow("parity even") << 3 << 0 << "parity" << int(PAR_EVEN) << int(PAR_EVEN);
        QTest::newRow("flow xon/xoff") << 3 << 0 << "flow" << int(FLOW_XONXOFF) << int(FLOW_XONXOFF);
        QTest::newRow("timeout -1 stored") << 3 << 0 << "timeout" << -1 << -1;
    }
    void storingRules()
    {
        QFETCH(int, dataBits);
        QFETCH(int, stopBits);
        QFETCH(QString, setter);
        QFETCH(int, value);
        QFETCH(int, stored);

        // Reach the starting combination step by step through the rules themselves.
        Win_QextSerialPort port(QStringLiteral("/dev/null"), EventIo);
        port.setStopBits(STOP_1);
        port.setDataBits(DataBitsType(dataBits));
        port.setStopBits(StopBitsType(stopBits));
        QCOMPARE(int(port.dataBits()), dataBits);
        QCOMPARE(int(port.stopBits()), stopBits);

        if (setter == "baud") {
            port.setBaudRate(BaudRateType(value));
            QCOMPARE(int(port.baudRate()), stored);
        } else if (setter == "data") {
            port.setDataBits(DataBitsType(value));
            QCOMPARE(int(port.dataBits()), stored);
        } else if (setter == "stop") {
            port.setStopBits(StopBitsType(value));
            QCOMPARE(int(port.stopBits()), stored);
        } else if (setter == "parity") {
            port.setParity(ParityType(value));
            QCOMPARE(int(port.parity()), stored);
        } else if (setter == "flow") {
            port.setFlowControl(FlowControlType(value));
            QCOMPARE(int(port.flowControl()), stored);
        } else {
            port.setTimeout(value);
            QCOMPARE(port.timeout(), stored);
        }
    }

    void defaultsAndConstructorOrder()
    {
        Win_QextSerialPort bare;
        QCOMPARE(bare.portName(), QStringLiteral("/dev/ttyS0"));
        QCOMPARE(bare.baudRate(), BAUD115200);
        QCOMPARE(bare.dataBits(), DATA_8);
        QCOMPARE(bare.stopBits(), STOP_1);
        QCOMPARE(bare.flowControl(), FLOW_HARDWARE);
        QCOMPARE(bare.timeout(), 500);
        QVERIFY(bare.isSequential());

        // Data bits are set before stop bits: 5 data bits with 1.5 stop bits comes through,
        // 8 data bits with 1.5 stop bits keeps one stop bit.
        Win_QextSerialPort five(QStringLiteral("x"), {BAUD9600, DATA_5, PAR_NONE, STOP_1_5, FLOW_OFF, 10}, EventIo);
        QCOMPARE(five.stopBits(), STOP_1_5);
        Win_QextSerialPort eight(QStringLiteral("x"), {BAUD9600, DATA_8, PAR_NONE, STOP_1_5, FLOW_OFF, 10}, EventIo);
        QCOMPARE(eight.stopBits(), STOP_1);
    }

    // What reaches the line: checked on the tty itself.
    void lineSettingsApplied_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("speed");
        QTest::newRow("2400") << int(BAUD2400) << int(B2400);
        QTest::newRow("4800") << int(BAUD4800) << int(B4800);
        QTest::newRow("9600") << int(BAUD9600) << int(B9600);
        QTest::newRow("19200") << int(BAUD19200) << int(B19200);
        QTest::newRow("38400") << int(BAUD38400) << int(B38400);
        QTest::newRow("57600") << int(BAUD57600) << int(B57600);
        QTest::newRow("115200") << int(BAUD115200) << int(B115200);
    }
    void lineSettingsApplied()
    {
        QFETCH(int, baud);
        QFETCH(int, speed);
        Win_QextSerialPort port(sim.slavePath(), {BaudRateType(baud), DATA_8, PAR_ODD, STOP_2, FLOW_OFF, 100}, EventIo);
        QVERIFY(port.open(QIODevice::ReadWrite));
        const LineView v = lineOf(sim.slavePath());
        QVERIFY(v.ok);
        QCOMPARE(int(cfgetospeed(&v.tio)), speed);
        // A pty keeps 8 data bits and no parity enable whatever it is told; the rest shows.
        QVERIFY(v.tio.c_cflag & CSTOPB);
        QVERIFY(v.tio.c_cflag & PARODD);
        QVERIFY(v.tio.c_iflag & INPCK);
        QVERIFY(v.tio.c_cflag & CLOCAL);
        QVERIFY(v.tio.c_cflag & CREAD);
        QVERIFY(!(v.tio.c_lflag & (ICANON | ECHO)));
        QCOMPARE(int(v.tio.c_cc[VMIN]), 0);
        QCOMPARE(int(v.tio.c_cc[VTIME]), 0);
    }

    void settersWhileOpen()
    {
        Win_QextSerialPort port(sim.slavePath(), lineSettings(), EventIo);
        QVERIFY(port.open(QIODevice::ReadWrite));
        port.setStopBits(STOP_1);

        // 76800 is stored as 57600 and the line runs at 57600, with the warning.
        port.setBaudRate(BAUD9600);
        QTest::ignoreMessage(QtWarningMsg,
                             "Win_QextSerialPort: Windows does not support 76800 baud operation.  Switching to 57600 baud.");
        port.setBaudRate(BAUD76800);
        QCOMPARE(port.baudRate(), BAUD57600);
        const LineView after = lineOf(sim.slavePath());
        QCOMPARE(int(cfgetospeed(&after.tio)), int(B57600));

        // 1.5 stop bits with 8 data bits: both warnings, nothing stored, line unchanged.
        QTest::ignoreMessage(QtWarningMsg, "Win_QextSerialPort Portability Warning: 1.5 stop bit operation is not supported by POSIX.");
        QTest::ignoreMessage(QtWarningMsg, "Win_QextSerialPort: 1.5 stop bits can only be used with 5 data bits");
        port.setStopBits(STOP_1_5);
        QCOMPARE(port.stopBits(), STOP_1);
        QVERIFY(!(lineOf(sim.slavePath()).tio.c_cflag & CSTOPB));

        port.setParity(PAR_ODD);
        QVERIFY(lineOf(sim.slavePath()).tio.c_cflag & PARODD);
        port.setFlowControl(FLOW_HARDWARE);
        QVERIFY(lineOf(sim.slavePath()).tio.c_cflag & CRTSCTS);
        port.setFlowControl(FLOW_OFF);
        QVERIFY(!(lineOf(sim.slavePath()).tio.c_cflag & CRTSCTS));

        // A time-out leaves reads returning at once.
        port.setTimeout(2000);
        QCOMPARE(int(lineOf(sim.slavePath()).tio.c_cc[VTIME]), 0);
        QElapsedTimer t;
        t.start();
        QVERIFY(port.readAll().isEmpty());
        QVERIFY(t.elapsed() < 1000);

        // The link still carries frames after all that.
        port.write(readRequest(0x2F3D, 1));
        QCOMPARE(readUntil(port, 7).size(), 7);
    }

    void syncIoWaitsForTheReplyWithoutMonitor()
    {
        Win_QextSerialPort port(sim.slavePath(), {BAUD57600, DATA_8, PAR_NONE, STOP_1, FLOW_OFF, 1000}, SyncIo);
        PortSignals seen(&port);
        QVERIFY(port.open(QIODevice::ReadWrite));
        QCOMPARE(int(lineOf(sim.slavePath()).tio.c_cc[VTIME]), 10);
        port.write(readRequest(0x2F3D, 1));
        QCOMPARE(port.readAll().size(), 7); // the read itself waits for the first byte
        port.close();
        // Whatever the port emitted while open is delivered now.
        QCoreApplication::processEvents();
        QCOMPARE(seen.ready, 0);
    }

    void readLineAndUngetChar()
    {
        Win_QextSerialPort port(sim.slavePath(), lineSettings(), EventIo);
        QVERIFY(port.open(QIODevice::ReadWrite));
        sim.pushBytes("ab\ncd");
        QTRY_COMPARE_WITH_TIMEOUT(port.bytesAvailable(), qint64(5), 5000);
        char line[16];
        QCOMPARE(port.readLine(line, 1), qint64(-1));
        QCOMPARE(port.readLine(line, sizeof line), qint64(3));
        QCOMPARE(QByteArray(line), QByteArray("ab\n"));
        QTest::ignoreMessage(QtWarningMsg,
                             "Win_QextSerialPort: ungetChar() called on an unbuffered sequential device - operation is meaningless");
        port.ungetChar('x');
        QCOMPARE(port.readAll(), QByteArray("cd"));
    }

private:
    DriveSim sim;
};

QTEST_MAIN(tst_serialport)
#include "tst_serialport.moc"
