// The worker's jobs against a drive it was not written with: a standard Modbus RTU slave made
// with libmodbus (mbslave) on a socat pseudo-terminal pair. Such a link carries every byte at once,
// whatever the baud rate, as a drive's own USB port, a software drive on a virtual serial pair or
// a serial device server does: every value must be the slave's and every request written once.
#include <QtTest>

#include "batchrig.h"
#include "serial/driveregister.h"
#include "serial/linkcode.h"
#include "serial/replyconv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// What mbslave holds in every register (the same formula as there).
quint16 slaveValue(quint32 address)
{
    // The result lies between 1 and 30011: it is not 0, so an unfilled field does not pass for a
    // value read, and it fits a signed 16-bit field. Addresses less than 30011 apart give
    // different values, so a neighbour's answer shows up. For 0x0500 (1280): 10140641 % 30011 is
    // 26934, plus 1 gives 26935.
    return quint16((address * 7919u + 4321u) % 30011u + 1u);
}

// The worker in its thread on the tool's side of a socat pair, mbslave on the other side.
class SlaveRig
{
public:
    // A failing QVERIFY returns from the test at once; the destructor still ends the worker and
    // both processes.
    ~SlaveRig() { stop(); }

    // Builds the link from the far end inwards: socat makes the two terminals, mbslave opens one,
    // and only then does the worker open the other. Returns false at the first step that fails,
    // leaving the cleanup to stop().
    bool start(int baudIndex, int baud)
    {
        if (!dir.isValid())
            return false;
        const QString drivePath = dir.filePath("drive");
        toolPath = dir.filePath("tool");
        // Raw mode without echo passes every byte unchanged; an echo would hand the worker its own
        // requests back. The link names give both ends a known path, since the system picks the
        // terminal numbers.
        socat.start("socat", {"-d", "pty,raw,echo=0,link=" + drivePath, "pty,raw,echo=0,link=" + toolPath});
        if (!socat.waitForStarted(5000))
            return false;
        // waitForStarted only tells that socat runs; the links appear a little later.
        if (!TestSupport::waitUntil([&] { return QFileInfo::exists(drivePath) && QFileInfo::exists(toolPath); }, 5000))
            return false;
        slave.setProgram(QString(BIN_DIR) + "/mbslave");
        slave.setArguments({drivePath, QString::number(baud)});
        slave.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Connected before the process starts, and takeLines alone sets the ready flag waited for
        // below.
        QObject::connect(&slave, &QProcess::readyReadStandardOutput, &context, [this] { takeLines(); });
        slave.start();
        if (!slave.waitForStarted(5000) || !TestSupport::waitUntil([&] { return ready; }, 5000))
            return false;

        StoreReset::all();
        worker = new MyThread;
        // Moving works only for an object without a parent. From here on the worker's signals come
        // from another thread and are queued to context in the test's thread, so codes and
        // finished need no lock.
        worker->moveToThread(&thread);
        thread.start();
        QObject::connect(worker, &MyThread::warming, &context, [this](int code) { codes << code; });
        QObject::connect(worker, &MyThread::readAlarmFinish, &context, [this](bool ok) { finished << QString("alarm:%1").arg(bool(ok)); });
        QObject::connect(worker, &MyThread::readDIDOFinish, &context, [this](bool ok) { finished << QString("dido:%1").arg(bool(ok)); });
        QObject::connect(worker, &MyThread::readGainConfigParaFinish, &context,
                         [this](bool ok) { finished << QString("gain:%1").arg(bool(ok)); });
        QObject::connect(worker, &MyThread::ParamPrift, &context, [this](bool ok) { finished << QString("read:%1").arg(bool(ok)); });
        // This signal brings no verdict, so "write:1" means only that the job ended. Whether each
        // item was written has to be read from resultCodes().
        QObject::connect(worker, &MyThread::WriteParaFinish, &context, [this] { finished << QString("write:%1").arg(true); });
        // The signal serves several kinds of job, told apart by num; the others must not count as
        // the wizard's read.
        QObject::connect(worker, &MyThread::readJogGainParaFinish, &context, [this](int num, bool ok, int) {
            if (num == MyThread::JogReportSettingsRead)
                finished << QString("wizard:%1").arg(ok);
        });
        return openAndRunWorker(worker, toolPath, baudIndex);
    }

    void stop()
    {
        // The worker goes first, while the line still stands; ending socat under it would look
        // like a lost device.
        endWorker(worker, thread);
        for (QProcess *p : {&slave, &socat}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                // Asks politely, then kills after three seconds. The wait after that reaps a
                // killed process and returns at once for one that has already ended.
                if (!p->waitForFinished(3000))
                    p->kill();
                p->waitForFinished(3000);
            }
        }
        // The store is global and outlives this rig, so the next row must not find the port marked
        // open.
        m_parameter._modbus.SerialOpen = false;
    }

    bool finishedJob(const QString &job, int ms = 15000)
    {
        // Any report ends the wait, "job:0" as well, so success needs jobOk too. The list is not
        // emptied between jobs: waiting for the same job a second time on one rig would return at
        // once on the old report.
        return TestSupport::waitUntil([&] { return !finished.filter(job + ":").isEmpty(); }, ms);
    }
    // Demands exactly one report and that it is a success; a job reported twice fails here.
    bool jobOk(const QString &job) const { return finished.filter(job + ":") == QStringList{job + ":1"}; }

    // The request frames the slave got from index `from` on.
    QList<QByteArray> requestsFrom(int from) const { return requests.mid(from); }

    // A request the worker wrote again right after itself: a try the slave had answered.
    QString repeatedRequest() const
    {
        // Only direct neighbours are compared, since the status cycle rightly asks for the same
        // registers again after others. Equal frames mean the same slave, function, address and
        // data.
        for (int i = 1; i < requests.size(); ++i)
            if (requests[i] == requests[i - 1])
                return QString("request %1 (%2) written twice in a row").arg(i).arg(QString(requests[i].toHex()));
        return QString();
    }

    // Reads of `address` among the requests from `from` on (function 3, any count).
    int readsOf(int address, int from) const
    {
        int n = 0;
        // The size test comes first so that a short frame is not indexed. Only the start address
        // counts: a two-register read at 0x0602 is no read of 0x0603.
        for (const QByteArray &r : requests.mid(from))
            n += r.size() >= 6 && quint8(r[1]) == 0x03 && ReplyConv::u16(r, 2) == address;
        return n;
    }
    int writesOf(int address, int from) const
    {
        // Accepts both write functions, 0x06 and 0x10, so callers need not know which one the
        // worker picks for a width.
        int n = 0;
        for (const QByteArray &r : requests.mid(from))
            n += r.size() >= 6 && (quint8(r[1]) == 0x06 || quint8(r[1]) == 0x10) && ReplyConv::u16(r, 2) == address;
        return n;
    }

    MyThread *worker = nullptr;
    QList<int> codes;
    // "job:1" for a job reported done, "job:0" for one reported failed.
    QStringList finished;
    // Grows for the whole life of the rig. A test notes the size before a job and counts from that
    // index, which leaves earlier traffic out.
    QList<QByteArray> requests;

private:
    void takeLines()
    {
        // One signal can bring several lines, hence the loop. A line still without its end stays
        // in the buffer until the rest arrives.
        while (slave.canReadLine()) {
            const QByteArray line = slave.readLine().trimmed();
            if (line == "ready")
                ready = true;
            else if (line.startsWith("req "))
                requests << QByteArray::fromHex(line.mid(4));
        }
    }

    // Declared first and so destroyed last: the directory holding the links outlasts the processes
    // that use them.
    QTemporaryDir dir;
    QString toolPath;
    QProcess socat;
    QProcess slave;
    QThread thread;
    QObject context;
    bool ready = false;
};

} // namespace

class tst_ModbusLink : public QObject
{
    Q_OBJECT

private slots:
    void jobsAgainstAnIndependentSlave_data();
    void jobsAgainstAnIndependentSlave();
};

void tst_ModbusLink::jobsAgainstAnIndependentSlave_data()
{
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("baud");
    // The worker takes the index and mbslave the rate itself, so both columns of a row must name
    // the same speed.
    QTest::newRow("115200") << 6 << 115200;
    QTest::newRow("9600") << 2 << 9600;
}

void tst_ModbusLink::jobsAgainstAnIndependentSlave()
{
    QFETCH(int, baudIndex);
    QFETCH(int, baud);
    // Checked before the rig exists, so a machine without socat skips the test instead of failing
    // in start().
    if (QStandardPaths::findExecutable("socat").isEmpty())
        QSKIP("socat is not installed (scripts/setup.sh installs it)");
    SlaveRig rig;
    QVERIFY(rig.start(baudIndex, baud));

    // The status cycle: every value is the slave's within a pass or two.
    const SERVOSTATE_PARA &st = m_parameter._ServoState;
    // Compares the whole set at once, so the wait ends only when every field is right. Of the
    // access level the store keeps the lowest three bits.
    auto statusRight = [&] {
        return m_parameter._Alarm.CurAlarm == slaveValue(DriveRegister::CurrentAlarm)
               && st.ServoStatus == slaveValue(DriveRegister::ServoStatus) && st.RunMode == slaveValue(DriveRegister::RunMode)
               && st.DriveModel == slaveValue(DriveRegister::DriveModel)
               && m_parameter._Access.PassWordState == (slaveValue(DriveRegister::AccessLevel) & 7);
    };
    QVERIFY2(TestSupport::waitUntil(statusRight, 8000), "the status cycle did not read the slave's values");

    // Parameter write, then read back with widths 16 and 32.
    int from = rig.requests.size();
    // The 32-bit item fills 0x0602 and 0x0603, which is why the next one starts at 0x0604. Its
    // words, 0x0005 and 0x1234, are both non-zero, so losing either would show on reading back.
    const QList<BatchRig::Item> writes{{0x0600, 16, 1234}, {0x0601, 16, 2345}, {0x0602, 32, 0x00051234}, {0x0604, 16, 77}};
    BatchRig::postWrite(writes, false);
    QVERIFY(rig.finishedJob("write"));
    QCOMPARE(resultCodes(), QList<qint16>({0, 0, 0, 0}));
    for (const BatchRig::Item &it : writes)
        QCOMPARE(rig.writesOf(it.address, from), 1);

    // Counting starts anew here, so the writes and the polling before them do not enter the read
    // counts.
    from = rig.requests.size();
    BatchRig::clearRead();
    QList<BatchRig::Item> reads;
    for (const BatchRig::Item &it : writes)
        reads.append({it.address, it.width, 0});
    // Twenty registers this test has not written, 0x0500 to 0x0513; they must still hold the
    // formula's values.
    for (int a = 0x0500; a < 0x0514; ++a)
        reads.append({a, 16, 0});
    BatchRig::postRead(reads);
    QVERIFY(rig.finishedJob("read"));
    QCOMPARE(resultCodes(), QList<qint16>(QVector<qint16>(reads.size(), 0).toList()));
    QVERIFY(rig.jobOk("read"));
    const QList<int> values = readValues();
    // Checked before the loops index the list: a short list ends the test here instead of being
    // read past its end.
    QCOMPARE(values.size(), reads.size());
    for (int i = 0; i < writes.size(); ++i)
        QCOMPARE(values[i], writes[i].minOrValue);
    for (int i = writes.size(); i < reads.size(); ++i)
        QCOMPARE(values[i], int(slaveValue(reads[i].address)));
    // Exactly one request must start at each item's address, so this also fails if the worker
    // joins neighbouring registers into one longer read.
    for (const BatchRig::Item &it : reads)
        QCOMPARE(rig.readsOf(it.address, from), 1);

    // DI/DO read.
    from = rig.requests.size();
    DIDO_PARA &d = m_parameter._DIDO;
    m_parameter._modbus.CyclicPoll = false;
    d.ReadRequest = true;
    QVERIFY(rig.finishedJob("dido"));
    QVERIFY(rig.jobOk("dido"));
    // Pointers into the store, in the same order as DIDORegisters; entry i of one belongs to entry
    // i of the other.
    const QVector<qint16 *> codes = BatchRig::didoCodes(d);
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(int(*codes[i]), int(slaveValue(DriveParams::DIDORegisters[i])));
        QCOMPARE(rig.readsOf(DriveParams::DIDORegisters[i], from), 1);
    }

    // Alarm history: the slave keeps one set of record registers, so every record reads alike.
    ALARM_PARA &al = m_parameter._Alarm;
    al.RecordIndex = 0;
    al.ReadIndex = 0;
    m_parameter._modbus.CyclicPoll = false;
    // Raised last, after the indexes are reset, because the worker in its own thread may begin as
    // soon as it sees the request.
    al.ReadRequest = 1;
    QVERIFY(rig.finishedJob("alarm", 30000));
    QVERIFY(rig.jobOk("alarm"));
    for (int i = 0; i < ALARM_PARA::RecordCount; ++i) {
        QCOMPARE(al.Code[i], QString::number(slaveValue(0x133A)));
        // Low word first: 0x133C holds 13189 and 0x133D holds 21108, so the time is 21108 * 65536
        // + 13189 = 1383347077.
        QCOMPARE(quint32(al.Time[i]), quint32(slaveValue(0x133C)) | (quint32(slaveValue(0x133D)) << 16));
        QCOMPARE(int(al.Speed[i]), int(slaveValue(0x133E)));
        QCOMPARE(int(al.CurrentU[i]), int(slaveValue(0x133F)));
        QCOMPARE(int(al.CurrentV[i]), int(slaveValue(0x1340)));
        QCOMPARE(int(al.BusVoltage[i]), int(slaveValue(0x1341)));
        QCOMPARE(int(al.InputState[i]), int(slaveValue(0x1342)));
        QCOMPARE(int(al.OutputState[i]), int(slaveValue(0x1343)));
    }

    // Gain parameters.
    from = rig.requests.size();
    GAIN_PARA &g = m_parameter._Gain;
    for (int i = 0; i < GAIN_PARA::ConfigCount; ++i) {
        g.ReadFail[i] = 0;
        // A value the slave does not hold, so an entry the job skips cannot pass the comparison
        // below.
        g.paraConfigData[i] = -1;
    }
    g.ReadSent = 0;
    g.ReadDone = 0;
    m_parameter._modbus.CyclicPoll = false;
    g.ReadConfigRequest = 1;
    QVERIFY(rig.finishedJob("gain"));
    for (int i = 0; i < GAIN_PARA::ConfigCount; ++i) {
        // Success is checked entry by entry here, which also covers the verdict the "gain" report
        // carries.
        QCOMPARE(int(g.ReadFail[i]), 0);
        QCOMPARE(int(g.paraConfigData[i]), int(slaveValue(quint32(g.ConfigRegister[i]))));
        QCOMPARE(rig.readsOf(g.ConfigRegister[i], from), 1);
    }

    // The wizard's settings.
    from = rig.requests.size();
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    m_parameter._modbus.CyclicPoll = false;
    jg.ReadAllRequest = 1;
    QVERIFY(rig.finishedJob("wizard"));
    QVERIFY(rig.jobOk("wizard"));
    // Each register is paired with the field it must land in. The 32-bit move distance is split
    // back into its words: the low one from 0x2F14, the high one from 0x2F15.
    const QVector<QPair<int, qint64>> wizard{
        {0x2F09, jg.JogSpeed}, {0x2F0A, jg.JogAccTime}, {0x2F14, jg.MoveDistance & 0xFFFF},
        {0x2F15, jg.MoveDistance >> 16}, {0x2F1E, jg.MaxMoveSpeed}, {0x2F1F, jg.AccDecTime}, {0x2F18, jg.WaitTime},
        {0x2F19, jg.AllowedMaxSpeed}, {0x2F1A, jg.AllowedMaxLoad}, {0x2F1B, jg.AllowedMaxDisplacement},
        {0x300, jg.TuneMode}, {0x301, jg.RigidityLevel}, {0xE2D, jg.OnlineInertiaMode}, {0x302, jg.InertiaRatio},
        {0xE16, jg.TorqueCompensation}, {0xE17, jg.ForwardFriction}, {0xE18, jg.ReverseFriction},
        {0xE00, jg.AdaptiveFilterMode}, {0xE24, jg.VibrationThreshold}};
    // QVERIFY2 with its own message names the register that differs, which a plain comparison
    // inside the loop would not.
    for (const auto &w : wizard)
        QVERIFY2(w.second == slaveValue(quint32(w.first)),
                 qPrintable(QString("0x%1: %2, slave %3").arg(w.first, 0, 16).arg(w.second).arg(slaveValue(quint32(w.first)))));
    // Twelve registers in a row fill four groups of three: n = 7 is register 0xE08 and lands in
    // Notch[2][1].
    for (int n = 0; n < 12; ++n)
        QCOMPARE(qint64(jg.Notch[n / 3][n % 3]), qint64(slaveValue(quint32(0xE01 + n))));
    for (int i = 0; i < JOGANDGAIN_PARA::ReadCount; ++i)
        QCOMPARE(rig.readsOf(jg.ReadRegister[i].Register, from), 1);

    // No try was written again, and the link was never lost.
    const QString repeated = rig.repeatedRequest();
    // Looks at every request since the start, the status cycle included, so one needless retry in
    // any job fails the test.
    QVERIFY2(repeated.isEmpty(), qPrintable(repeated));
    QVERIFY(!rig.codes.contains(LinkCode::Lost));
}

// Creates the application object that the process signals and the worker's queued reports need in
// order to be delivered.
QTEST_MAIN(tst_ModbusLink)
#include "tst_modbuslink.moc"
