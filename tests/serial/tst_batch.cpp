// The worker's parameter batches, alarm history, DI/DO and gain jobs, run by its own poll loop in
// its own thread against the simulated drive, posted through the store as the windows post them.
#include <QtTest>

#include "batchrig.h"
#include "System/drivejob.h"
#include "serial/driveregister.h"
#include "wizardsettings.h"

#include <QElapsedTimer>

#include <functional>

namespace {

// Requests of the log at `address`.
QVector<DriveSim::Request> at(const QVector<DriveSim::Request> &log, int address)
{
    QVector<DriveSim::Request> out;
    for (const DriveSim::Request &r : log)
        if (r.address == address)
            out.append(r);
    return out;
}

QList<int> progress(const BatchRig &rig, const QString &name)
{
    QList<int> out;
    for (const BatchRig::Event &e : rig.named(name))
        out.append(e.args.at(0).toInt());
    return out;
}

void postAlarm(bool clear, bool reset)
{
    ALARM_PARA &al = m_parameter._Alarm;
    al.RecordIndex = 0;
    al.ReadIndex = 0;
    if (clear)
        al.ClearRequest = 1;
    if (reset)
        al.ResetRequest = 1;
    m_parameter._modbus.CyclicPoll = false;
    al.ReadRequest = 1;
}

// A request as text, "w 1339=3" for a single write, "f3 133c*2" otherwise, for readable diffs.
QString describe(const DriveSim::Request &r)
{
    if (r.function == 0x06)
        return QString("w %1=%2").arg(r.address, 0, 16).arg(r.value);
    return QString("f%1 %2*%3").arg(r.function).arg(r.address, 0, 16).arg(r.count);
}

// The requests in their order, each sent again right after itself counted once: a reply that
// comes late on a busy machine makes the worker repeat the request.
QStringList inOrder(const QVector<DriveSim::Request> &log)
{
    QStringList out;
    for (const DriveSim::Request &r : log)
        if (out.isEmpty() || out.last() != describe(r))
            out.append(describe(r));
    return out;
}

// Per history record: select it, read its eight fields (time as two registers), select record 0.
QStringList alarmRecordRequests()
{
    QStringList out;
    for (int record = 0; record < 10; ++record) {
        out << QString("w 1339=%1").arg(record) << "f3 133a*1" << "f3 133c*2";
        for (int reg = 0x133E; reg <= 0x1343; ++reg)
            out << QString("f3 %1*1").arg(reg, 0, 16);
        out << "w 1339=0";
    }
    return out;
}

// Waits for done(), looking at the store all along: the first wrong value wrong() describes, or
// empty. The wizard's positions, limits and status are read again at the next poll, so a value
// stored for another register shows only until then.
QString firstWrongValue(const std::function<bool()> &done, const std::function<QString()> &wrong, int ms = 30000)
{
    QString found;
    const bool ended = TestSupport::waitUntil([&] {
        found = wrong();
        return !found.isEmpty() || done();
    }, ms);
    return ended || !found.isEmpty() ? found : QString("never came to its end");
}

// The baud rates whose rows the late-answer table has: LATE_ANSWER_BAUDS (a comma list, or "none"
// when other entries of the test run the table), both when unset.
QVector<int> lateAnswerBauds()
{
    const QString asked = qEnvironmentVariable("LATE_ANSWER_BAUDS");
    if (asked.isEmpty())
        return {9600, 115200};
    QVector<int> bauds;
    for (const QString &b : asked.split(','))
        if (b.toInt() == 9600 || b.toInt() == 115200)
            bauds.append(b.toInt());
    return bauds;
}

} // namespace

class tst_Batch : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(rig.start()); }
    void cleanup() { rig.stop(); }

    void readBatchWidths();
    void writeBatchWidthsAndRefusedRegister();
    void downloadRestart_data();
    void downloadRestart();
    void emptyBatchesEndAtOnce();

    void alarmHistoryMatchesTheDrive();
    void alarmClearAndReset_data();
    void alarmClearAndReset();
    void alarmSelectorEchoOutOfRange();
    void emergencyStopBetweenAlarmReads();

    void didoReadAndWrite();
    void didoWriteRefusedEnds();

    void gainReadSilentRegister();
    void gainWriteNeedsTheEcho();
    void inertiaRatio();

    void lateAnswerIsNeverStoredForAnotherRegister_data();
    void lateAnswerIsNeverStoredForAnotherRegister();
    void wizardJobHoldsTheGuardToItsEnd_data();
    void wizardJobHoldsTheGuardToItsEnd();

    void resetAskedBeforeTheJobStartsIsSent();
    void requestIsServedInTheStatusHold_data();
    void requestIsServedInTheStatusHold();
    void requestsLeftOfflineAreDropped();
    void jobsEndWhenTheLinkGoes_data();
    void jobsEndWhenTheLinkGoes();

private:
    void lateWizardReadInMotion(const QString &job, int lateMs);
    // Arms the row's fault of the late-answer table on the first request touching reg: a late
    // first try (and a late repeat), a backlog, or a stale duplicate before its answer.
    void armLate(int reg, int lateMs);
    BatchRig rig;
    int m_repeatMs = 0;
    int m_backlog = 0;
    bool m_stale = false;
    // The register the stale duplicate was sent for: its one value may be the duplicate's.
    int m_staleReg = -1;
};

void tst_Batch::readBatchWidths()
{
    DriveParams &p = *rig.params;
    p.addParameter(0x0500, 16, -1000, 1000, 0);
    p.setParameter(0x0500, -1);
    p.addParameter(0x0510, 32, 0, 4000000, 100000);
    p.addParameter(0x0520, 64, 0, 1LL << 40, 123456);
    p.addParameter(0x0530, 16, 0, 10, 3);
    rig.sim->clearLog();

    // The same register read as a 16-bit value once signed and once not, a 32-bit value whose
    // words differ, a 64-bit one, and a width the link does not know.
    BatchRig::postRead({{0x0500, 16, -1000}, {0x0500, 16, 0}, {0x0510, 32, 0}, {0x0520, 64, 0}, {0x0530, 8, 0}});
    QVERIFY(rig.waitFor("ParamPrift"));
    QCOMPARE(rig.named("ParamPrift").first().args.at(0).toBool(), true);
    QCOMPARE(readValues(), (QList<int>{-1, 65535, 100000, 123456, 0}));
    QCOMPARE(resultCodes(), (QList<qint16>{0, 0, 0, 0, 11}));
    QCOMPARE(progress(rig, "ReadCurrentProgress"), (QList<int>{1, 2, 3, 4, 5}));
    QVERIFY(!m_parameter._ParaTransfer.ReadRequest);

    // The two reads of 0x0500 look alike in the log: the two values above show both were made.
    QCOMPARE(inOrder(rig.jobRequests()), (QStringList{"f3 500*1", "f3 510*2", "f3 520*4"}));
    QVERIFY(rig.statusCycleResumes());
}

void tst_Batch::writeBatchWidthsAndRefusedRegister()
{
    DriveParams &p = *rig.params;
    p.addParameter(0x0600, 16, -1000, 1000, 0);
    p.addParameter(0x0610, 32, 0, 4000000, 1);
    p.addParameter(0x0620, 64, 0, 1LL << 40, 7);
    p.addParameter(0x0630, 16, 0, 1000, 5);
    p.addParameter(0x0640, 16, 0, 1000, 5);
    rig.sim->exceptionOn(0x0630, 4);
    rig.sim->clearLog();

    BatchRig::postWrite({{0x0600, 16, -5}, {0x0610, 32, 100000}, {0x0620, 64, 9}, {0x0630, 16, 9}, {0x0640, 16, 600}}, false);
    QVERIFY(rig.waitFor("WriteParaFinish"));
    QCOMPARE(resultCodes(), (QList<qint16>{0, 0, 11, 4, 0}));
    QCOMPARE(progress(rig, "WriteCurrentProgress"), (QList<int>{1, 2, 3, 4, 5}));

    // What the drive holds now: the 32-bit value arrived low word first.
    QCOMPARE(p.parameter(0x0600), qint64(-5));
    QCOMPARE(p.parameter(0x0610), qint64(100000));
    QCOMPARE(p.parameter(0x0620), qint64(7));
    QCOMPARE(p.parameter(0x0640), qint64(600));

    const QVector<DriveSim::Request> log = rig.jobRequests();
    QCOMPARE(at(log, 0x0600).size(), 1);
    QCOMPARE(int(at(log, 0x0600).first().function), 0x06);
    QCOMPARE(int(at(log, 0x0610).first().function), 0x10);
    QCOMPARE(at(log, 0x0620).size(), 0);
    QCOMPARE(at(log, 0x0630).size(), 3);
    QVERIFY(!m_parameter._ParaTransfer.WriteRequest);
    QVERIFY(rig.statusCycleResumes());
}

void tst_Batch::downloadRestart_data()
{
    QTest::addColumn<bool>("restart");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("restartWrites");
    QTest::addColumn<QList<qint16>>("codes");
    // The accepted restart is answered like one more item.
    QTest::newRow("restart accepted") << true << false << true << 1 << QList<qint16>{0, 0, 0};
    QTest::newRow("restart refused three times") << true << true << false << 3 << QList<qint16>{0, 0};
    QTest::newRow("no restart wanted") << false << false << true << 0 << QList<qint16>{0, 0};
}

void tst_Batch::downloadRestart()
{
    QFETCH(bool, restart);
    QFETCH(bool, refused);
    QFETCH(bool, ok);
    QFETCH(int, restartWrites);
    QFETCH(QList<qint16>, codes);

    DriveParams &p = *rig.params;
    p.addParameter(0x0700, 16, 0, 1000, 1);
    p.addParameter(0x0702, 32, -100000, 100000, 1);
    if (refused)
        rig.sim->exceptionOn(0x1200, 4);
    m_parameter._ParaTransfer.RestartAfterDownload = restart;
    rig.sim->clearLog();

    BatchRig::postWrite({{0x0700, 16, 321}, {0x0702, 32, -70000}}, true);
    QVERIFY(rig.waitFor("DownLoadParaFinish"));
    QCOMPARE(m_parameter._ParaTransfer.DownloadOK.load(), ok);
    QCOMPARE(resultCodes(), codes);
    QCOMPARE(p.parameter(0x0700), qint64(321));
    QCOMPARE(p.parameter(0x0702), qint64(-70000));
    const QVector<DriveSim::Request> restarts = at(rig.jobRequests(), 0x1200);
    QCOMPARE(restarts.size(), restartWrites);
    for (const DriveSim::Request &r : restarts)
        QCOMPARE(int(r.value), 1);
    QCOMPARE(rig.params->softRestarts(), refused ? 0 : restartWrites);
    QCOMPARE(rig.count("DownLoadParaFinish"), 1);
    QVERIFY(rig.statusCycleResumes());
}

void tst_Batch::emptyBatchesEndAtOnce()
{
    rig.sim->clearLog();
    BatchRig::postRead({});
    QVERIFY(rig.waitFor("ParamPrift"));
    BatchRig::postWrite({}, false);
    QVERIFY(rig.waitFor("WriteParaFinish"));
    BatchRig::postWrite({}, true);
    QVERIFY(rig.waitFor("DownLoadParaFinish"));
    QVERIFY(m_parameter._ParaTransfer.DownloadOK);
    QVERIFY(resultCodes().isEmpty());
    QVERIFY(rig.jobRequests().isEmpty()); // no restart for a download that loaded nothing
    QVERIFY(rig.statusCycleResumes());
}

void tst_Batch::alarmHistoryMatchesTheDrive()
{
    ALARM_PARA &al = m_parameter._Alarm;
    rig.sim->clearLog();
    postAlarm(false, false);
    QVERIFY(rig.waitFor("readAlarmFinish"));
    QCOMPARE(rig.named("readAlarmFinish").first().args.at(0).toBool(), true);
    QVERIFY(!al.ReadRequest);

    compareAlarmHistory(*rig.params);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(al.Speed[1] < 0 && al.CurrentU[1] < 0);

    // The last deselect follows the finish signal.
    const QStringList expected = alarmRecordRequests();
    QVERIFY(TestSupport::waitUntil([&] { return inOrder(rig.jobRequests()).size() >= expected.size(); }, 10000));
    QCOMPARE(inOrder(rig.jobRequests()), expected);
    QVERIFY(rig.statusCycleResumes());
}

void tst_Batch::alarmClearAndReset_data()
{
    QTest::addColumn<bool>("clear");
    QTest::addColumn<int>("command");
    QTest::newRow("clear") << true << 0x1201;
    QTest::newRow("user-parameter reset") << false << 0x1200;
}

void tst_Batch::alarmClearAndReset()
{
    QFETCH(bool, clear);
    QFETCH(int, command);
    ALARM_PARA &al = m_parameter._Alarm;
    for (int i = 0; i < 10; ++i)
        al.Speed[i] = 77;
    rig.params->addParameter(0x0800, 16, 0, 100, 10);
    rig.params->setParameter(0x0800, 55);
    rig.sim->clearLog();

    postAlarm(clear, !clear);
    QVERIFY(rig.waitFor("readAlarmFinish"));
    QCOMPARE(rig.named("readAlarmFinish").first().args.at(0).toBool(), true);

    // The command, then each record selected, read register by register and deselected.
    const QStringList expected = QStringList{QString("w %1=2").arg(command, 0, 16)} + alarmRecordRequests();
    // The last deselect follows the finish signal.
    QVERIFY(TestSupport::waitUntil([&] { return inOrder(rig.jobRequests()).size() >= expected.size(); }, 10000));
    QCOMPARE(inOrder(rig.jobRequests()), expected);
    if (clear) {
        // Repeated until the drive's echo arrives in time: a busy machine may clear twice.
        QVERIFY(rig.params->historyClears() >= 1);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(int(al.Speed[i]), 0);
    } else {
        QCOMPARE(rig.params->parameterResets(), 1);
        QCOMPARE(rig.params->parameter(0x0800), qint64(10));
        QCOMPARE(al.Speed[3], DriveParams::defaultAlarmRecord(3).speed);
    }
    QVERIFY(!al.ClearRequest && !al.ResetRequest);
}

// A selector echo naming a record the history does not have is a failed reply: no row outside
// the ten is touched, and a drive that keeps answering so ends the job instead of holding it.
void tst_Batch::alarmSelectorEchoOutOfRange()
{
    rig.sim->onFunction(0x06, [](DriveSim &s, const QByteArray &request) {
        QByteArray echo = request.left(6);
        const quint16 reg = quint16(quint8(request[2]) << 8 | quint8(request[3]));
        if (reg == 0x1339 && request[5] == char(2))
            echo[5] = char(12);
        else
            s.model().onWrite(reg, quint16(quint8(request[4]) << 8 | quint8(request[5])));
        return echo;
    });
    ALARM_PARA &al = m_parameter._Alarm;
    for (int i = 0; i < 10; ++i)
        al.Code[i] = "old";
    postAlarm(false, false);
    QVERIFY(rig.waitFor("readAlarmFinish"));
    QCOMPARE(rig.named("readAlarmFinish").first().args.at(0).toBool(), false);
    QCOMPARE(al.RecordIndex.load(), 1);
    QCOMPARE(al.Code[1], QString::number(DriveParams::defaultAlarmRecord(1).code));
    for (int i = 2; i < 10; ++i)
        QCOMPARE(al.Code[i], QString("old"));
    QVERIFY(!al.ReadRequest);
    QVERIFY(rig.statusCycleResumes());
    rig.sim->onFunction(0x06, DriveSim::FunctionHandler());
}

// An emergency stop pressed while the history is read goes out inside the record, not after it.
void tst_Batch::emergencyStopBetweenAlarmReads()
{
    rig.sim->setRequestObserver([](const DriveSim::Request &r) {
        if (r.address == 0x133E)
            m_parameter._EStop.StopRequest = true;
    });
    postAlarm(false, false);
    QVERIFY(rig.waitFor("readAlarmFinish"));
    rig.sim->setRequestObserver(nullptr);
    const QVector<DriveSim::Request> log = rig.jobRequests();
    int speedRead = -1;
    int stop = -1;
    for (int i = 0; i < log.size(); ++i) {
        if (speedRead < 0 && log[i].address == 0x133E)
            speedRead = i;
        if (stop < 0 && log[i].address == 0x0D05)
            stop = i;
    }
    QVERIFY(speedRead >= 0);
    QCOMPARE(stop, speedRead + 1);
    QCOMPARE(int(log[stop].value), 1);
    QVERIFY(!m_parameter._EStop.StopRequest);
}

void tst_Batch::didoReadAndWrite()
{
    DIDO_PARA &d = m_parameter._DIDO;
    rig.sim->clearLog();
    m_parameter._modbus.CyclicPoll = false;
    d.ReadRequest = true;
    QVERIFY(rig.waitFor("readDIDOFinish"));
    QCOMPARE(rig.named("readDIDOFinish").first().args.at(0).toBool(), true);
    QVERIFY(rig.statusCycleResumes());
    QCOMPARE(rig.count("readDIDOFinish"), 1);

    const QVector<qint16 *> codes = BatchRig::didoCodes(d);
    QStringList expected;
    for (int i = 0; i < 16; ++i) {
        expected << QString("f3 %1*1").arg(DriveParams::DIDORegisters[i], 0, 16);
        QCOMPARE(int(*codes[i]), int(DriveParams::DIDOFactory[i]));
    }
    QCOMPARE(inOrder(rig.jobRequests()), expected);

    // Write back a new assignment: every register once, in the same order, with its value.
    for (int i = 0; i < 16; ++i)
        *codes[i] = qint16(DriveParams::DIDOMax[i] - i % 2);
    rig.sim->clearLog();
    m_parameter._modbus.CyclicPoll = false;
    d.WriteRequest = true;
    QVERIFY(rig.waitFor("writeDIDOFinish"));
    QCOMPARE(rig.named("writeDIDOFinish").first().args.at(0).toBool(), true);
    QVERIFY(!d.WriteRequest);
    expected.clear();
    for (int i = 0; i < 16; ++i) {
        expected << QString("w %1=%2").arg(DriveParams::DIDORegisters[i], 0, 16).arg(quint16(*codes[i]));
        QCOMPARE(rig.params->parameter(DriveParams::DIDORegisters[i]), qint64(*codes[i]));
    }
    QCOMPARE(inOrder(rig.jobRequests()), expected);
    // With nothing else asked for, the worker gives the link back to the status cycle itself.
    QVERIFY(TestSupport::waitUntil([] { return m_parameter._modbus.CyclicPoll.load(); }, 10000));
    QVERIFY(rig.statusCycleResumes());
}

// A drive that keeps refusing one register (an assignment it will not take) does not hold the
// link: the write is given up with its failure report.
void tst_Batch::didoWriteRefusedEnds()
{
    DIDO_PARA &d = m_parameter._DIDO;
    for (int i = 0; i < 4; ++i) {
        d.DIFunction[i] = d.DOFunction[i] = 1;
        d.DILogic[i] = d.DOLogic[i] = 0;
    }
    rig.sim->exceptionOn(0x0115, 3);
    rig.sim->clearLog();
    m_parameter._modbus.CyclicPoll = false;
    d.WriteRequest = true;
    QVERIFY(rig.waitFor("writeDIDOFinish"));
    QCOMPARE(rig.named("writeDIDOFinish").first().args.at(0).toBool(), false);
    const QVector<DriveSim::Request> log = rig.jobRequests();
    QVERIFY(at(log, 0x0115).size() > 3);
    QVERIFY(at(log, 0x0116).isEmpty());
    QVERIFY(rig.statusCycleResumes());
}

void tst_Batch::gainReadSilentRegister()
{
    GAIN_PARA &g = m_parameter._Gain;
    for (int i = 0; i < GAIN_PARA::ConfigCount; ++i)
        g.paraConfigData[i] = -1;
    rig.sim->silentOn(0x0305); // index 2: a request the drive has lost
    postGain(false);
    QVERIFY(TestSupport::waitUntil([] { return m_parameter._Gain.ReadSent.load() == 3; }, 20000));
    QElapsedTimer silent;
    silent.start();
    // The parameters after it are answered within a few ms each: the count may be past 4 already.
    QVERIFY(TestSupport::waitUntil([] { return m_parameter._Gain.ReadSent.load() >= 4; }, 20000));
    // The silent parameter held the job for its second, not longer than a few.
    QVERIFY2(silent.elapsed() >= 800 && silent.elapsed() < 5000, qPrintable(QString::number(silent.elapsed())));

    QVERIFY(rig.waitFor("readGainConfigParaFinish", 1, 60000));
    QCOMPARE(rig.named("readGainConfigParaFinish").first().args.at(0).toBool(), true);
    // The drive still owes the silent one an answer as far as anyone can tell: the answers of the
    // parameters after it may be its late answer, so those may fail too, but none takes another
    // parameter's value.
    QCOMPARE(int(g.ReadFail[2]), 1);
    for (int i = 0; i < GAIN_PARA::ConfigCount; ++i) {
        if (i < 2)
            QCOMPARE(int(g.ReadFail[i]), 0);
        QCOMPARE(int(g.paraConfigData[i]), g.ReadFail[i] ? -1 : int(DriveParams::GainFactory[i]));
    }
    QCOMPARE(at(rig.jobRequests(), 0x0305).size(), 1); // never repeated
    // With nothing else asked for, the worker gives the link back itself.
    QVERIFY(TestSupport::waitUntil([] { return m_parameter._modbus.CyclicPoll.load(); }, 10000));
}

void tst_Batch::gainWriteNeedsTheEcho()
{
    GAIN_PARA &g = m_parameter._Gain;
    const qint16 values[GAIN_PARA::ConfigCount] = {2, 20, 400, 1500, 300, 2, 700, 230, 340};
    for (int i = 0; i < GAIN_PARA::ConfigCount; ++i)
        g.paraConfigData[i] = values[i];
    rig.sim->silentOn(0x0E2F); // index 6: the drive takes nothing and echoes nothing
    rig.sim->exceptionOn(0x0301, 3); // index 1: refused
    postGain(true);
    QVERIFY(rig.waitFor("writeGainConfigParaFinish"));
    for (int i = 0; i < GAIN_PARA::ConfigCount; ++i) {
        const bool failed = i == 1 || i == 6;
        QCOMPARE(int(g.WriteFail[i]), failed ? 1 : 0);
        QCOMPARE(rig.params->parameter(quint16(g.ConfigRegister[i])),
                 qint64(failed ? DriveParams::GainFactory[i] : values[i]));
    }
}

void tst_Batch::inertiaRatio()
{
    GAIN_PARA &g = m_parameter._Gain;
    // Read: the drive's value lands in entry 4.
    g.paraConfigData[4] = 0;
    g.RatioReadPending = 1;
    g.RatioReadResult = 0;
    m_parameter._modbus.CyclicPoll = false;
    g.RatioReadRequest = 1;
    QVERIFY(rig.waitFor("readGainRunFinish"));
    QCOMPARE(rig.named("readGainRunFinish").first().args.at(0).toBool(), true);
    QCOMPARE(int(g.paraConfigData[4]), int(DriveParams::GainFactory[4]));

    // Write answered: success and the drive has it.
    g.paraConfigData[4] = 480;
    g.RatioWritePending = 1;
    g.RatioWriteResult = 0;
    m_parameter._modbus.CyclicPoll = false;
    g.RatioWriteRequest = 1;
    QVERIFY(rig.waitFor("WriteGainRunFinish"));
    QCOMPARE(rig.named("WriteGainRunFinish").last().args.at(0).toBool(), true);
    QCOMPARE(rig.params->parameter(0x0302), qint64(480));

    // Write without an echo: failure after the second, sent once.
    rig.sim->silentOn(0x0302);
    rig.sim->clearLog();
    g.paraConfigData[4] = 510;
    g.RatioWritePending = 1;
    g.RatioWriteResult = 0;
    m_parameter._modbus.CyclicPoll = false;
    g.RatioWriteRequest = 1;
    QVERIFY(rig.waitFor("WriteGainRunFinish", 2));
    QCOMPARE(rig.named("WriteGainRunFinish").last().args.at(0).toBool(), false);
    QCOMPARE(at(rig.jobRequests(), 0x0302).size(), 1);
    QCOMPARE(rig.params->parameter(0x0302), qint64(480));
}

// A busy drive answers one read of the job after the job has given up waiting for it, and the
// repeat (or the next read) at once: every value the job stores is the drive's value for its own
// register, at a slow and a fast line.
void tst_Batch::lateAnswerIsNeverStoredForAnotherRegister_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<int>("repeatMs"); // the repeat of the late request answered this late too
    QTest::addColumn<int>("backlog");  // the drive keeps its answers until it owes this many
    QTest::addColumn<bool>("stale");   // the drive sends its previous answer first
    const QVector<int> bauds = lateAnswerBauds();
    if (bauds.isEmpty()) {
        QTest::newRow("run by its own entries") << QString() << 0 << 0 << 0 << 0 << 0 << false;
        return;
    }
    const auto row = [&bauds](const QString &job, int late, int repeat, int backlog, bool stale) {
        for (const int baud : bauds) {
            QString name = QString("%1, %2").arg(job).arg(baud);
            if (backlog > 0)
                name += QString(", backlog %1").arg(backlog);
            else if (stale)
                name += ", stale duplicate";
            else if (repeat > 0)
                name += QString(", %1/%2 ms").arg(late).arg(repeat);
            QTest::newRow(qPrintable(name)) << job << (baud == 9600 ? 2 : 6) << baud << late << repeat << backlog << stale;
        }
    };
    // Later than any read's wait: 200 ms for the batches, the gain job's own second for gains.
    for (const char *job : {"parameter read", "alarm history", "DI/DO read", "gain read", "inertia ratio read"}) {
        const int lateMs = QString(job).startsWith("gain") || QString(job).startsWith("inertia") ? 1200 : 200;
        row(job, lateMs, 0, 0, false);
    }
    // Jobs of the whole drive: the wizard's read-all, the frequency test's reads and its upload.
    // A block has its own, longer waits (300 ms at 9600 baud).
    for (const char *job : {"wizard settings read", "frequency test reads", "frequency test upload"})
        row(job, QString(job).endsWith("upload") ? 400 : 200, 0, 0, false);
    // The wizard's reads in trial mode: the status cycle's while the motor stands, the JOG's
    // while it turns, the tuning status poll's during a move. A JOG read waits only for its first
    // look (60 ms at 9600 baud, 20 ms at 115200), the others for a whole reply time-out; each
    // answer comes while the worker is on the next request.
    const struct {
        const char *job;
        int lateMs9600;
        int lateMs115200;
    } wizard[] = {{"wizard trial-mode reads", 330, 280}, {"wizard JOG reads", 150, 50},
                  {"wizard tuning status poll", 330, 230}};
    for (const auto &w : wizard) {
        if (bauds.contains(9600))
            QTest::newRow(qPrintable(QString("%1, 9600").arg(w.job))) << QString(w.job) << 2 << 9600 << w.lateMs9600 << 0 << 0 << false;
        if (bauds.contains(115200))
            QTest::newRow(qPrintable(QString("%1, 115200").arg(w.job))) << QString(w.job) << 6 << 115200 << w.lateMs115200 << 0 << 0 << false;
    }
    // A drive slow on every try: the first try and its repeat both answered late, so that a quiet
    // line lies between two answers the drive still owes; and a drive that sleeps through a few
    // requests and answers its backlog at once. Every job that reads meets them all.
    const char *jobs[] = {"parameter read", "alarm history", "DI/DO read", "gain read", "inertia ratio read",
                          "wizard settings read", "frequency test reads", "frequency test upload",
                          "wizard trial-mode reads", "wizard tuning status poll"};
    for (const char *job : jobs) {
        for (const auto &d : QVector<QPair<int, int>>{{150, 150}, {250, 200}, {300, 250}, {400, 300}})
            row(job, d.first, d.second, 0, false);
        for (int backlog = 2; backlog <= 5; ++backlog)
            row(job, 0, 0, backlog, false);
    }
    // A drive slow on every try whose first answer comes while its repeat waits, and whose
    // repeat's answer comes once the next request's own wait is over: the answer still owed to
    // the repeat must not be taken for the next register, however long the worker looks for it.
    const struct {
        int baud;
        int lateMs;
        QVector<int> repeatMs;
    } slow[] = {{9600, 325, {270, 285, 300}}, {115200, 275, {230, 245, 260}}};
    for (const auto &s : slow)
        for (const int repeat : s.repeatMs)
            if (bauds.contains(s.baud))
                QTest::newRow(qPrintable(QString("wizard settings read, %1, answers %2/%3 ms, the repeat's after the next wait")
                                             .arg(s.baud).arg(s.lateMs).arg(repeat)))
                    << QString("wizard settings read") << (s.baud == 9600 ? 2 : 6) << s.baud << s.lateMs << repeat << 0 << false;
    // The drive sends its previous answer again right before the right one.
    for (const char *job : {"parameter read", "DI/DO read"})
        row(job, 0, 0, 0, true);
}

void tst_Batch::armLate(int reg, int lateMs)
{
    if (m_stale) {
        rig.sim->staleDuplicateBefore(0x03, reg);
        m_staleReg = reg;
    } else if (m_backlog > 0) {
        rig.sim->holdReplies(reg, m_backlog);
    } else {
        rig.sim->answerLate(reg, lateMs);
        if (m_repeatMs > 0)
            rig.sim->answerLate(reg, m_repeatMs);
    }
}

void tst_Batch::lateAnswerIsNeverStoredForAnotherRegister()
{
    QFETCH(QString, job);
    QFETCH(int, baudIndex);
    QFETCH(int, baud);
    QFETCH(int, lateMs);
    QFETCH(int, repeatMs);
    QFETCH(int, backlog);
    QFETCH(bool, stale);
    if (job.isEmpty())
        QSKIP("the late-answer table runs as its own entries, one per baud rate");
    m_repeatMs = repeatMs;
    m_backlog = backlog;
    m_stale = stale;
    m_staleReg = -1;
    const bool wholeDrive = job.startsWith("wizard") || job.startsWith("frequency");
    QVERIFY(wholeDrive ? rig.startFull(baudIndex) : rig.start(baudIndex));
    rig.sim->setLineBaud(baud);
    GAIN_PARA &g = m_parameter._Gain;
    // What each job stores goes into a follow-up read of the status cycle or the job's next read.
    if (job == "parameter read") {
        const QList<int> values{111, 222, 333, 444};
        for (int i = 0; i < values.size(); ++i)
            rig.params->addParameter(quint16(0x0500 + i), 16, 0, 1000, values[i]);
        armLate(0x0501, lateMs);
        BatchRig::postRead({{0x0500, 16, 0}, {0x0501, 16, 0}, {0x0502, 16, 0}, {0x0503, 16, 0}});
        QVERIFY(rig.waitFor("ParamPrift"));
        // Only the late register may have been given up; every value read is its register's.
        const QList<qint16> codes = resultCodes();
        const QList<int> read = readValues();
        for (int i = 0; i < values.size(); ++i) {
            if (codes.at(i) != 0 || (stale && i == 1 && read.at(i) == values.at(0)))
                QCOMPARE(i, 1);
            else
                QCOMPARE(read.at(i), values.at(i));
        }
    } else if (job == "alarm history") {
        armLate(0x133E, lateMs);
        postAlarm(false, false);
        QVERIFY(rig.waitFor("readAlarmFinish"));
        QCOMPARE(rig.named("readAlarmFinish").first().args.at(0).toBool(), true);
        compareAlarmHistory(*rig.params);
    } else if (job == "DI/DO read") {
        DIDO_PARA &d = m_parameter._DIDO;
        armLate(0x0105, lateMs);
        m_parameter._modbus.CyclicPoll = false;
        d.ReadRequest = true;
        QVERIFY(rig.waitFor("readDIDOFinish"));
        QCOMPARE(rig.named("readDIDOFinish").first().args.at(0).toBool(), true);
        const QVector<qint16 *> codes = BatchRig::didoCodes(d);
        // A stale duplicate may stand in for the one value it was sent before, no other.
        for (int i = 0; i < 16; ++i)
            if (DriveParams::DIDORegisters[i] != m_staleReg)
                QCOMPARE(int(*codes[i]), int(DriveParams::DIDOFactory[i]));
    } else if (job == "gain read") {
        for (int i = 0; i < GAIN_PARA::ConfigCount; ++i)
            g.paraConfigData[i] = -1;
        armLate(0x0301, lateMs);
        postGain(false);
        QVERIFY(rig.waitFor("readGainConfigParaFinish"));
        // The late one is given up; no other parameter takes its answer.
        for (int i = 0; i < GAIN_PARA::ConfigCount; ++i)
            QCOMPARE(int(g.paraConfigData[i]), g.ReadFail[i] ? -1 : int(DriveParams::GainFactory[i]));
    } else if (job == "wizard settings read") {
        QRandomGenerator random(lateMs + baud);
        const QVector<WizardSetting> settings = putWizardSettings(*rig.full, random);
        armLate(0x2F1E, lateMs);
        m_parameter._modbus.CyclicPoll = false;
        m_parameter._JogAndGain.ReadAllRequest = 1;
        QVERIFY(rig.waitForArgAfter("readJogGainParaFinish", MyThread::JogReportSettingsRead, 0));
        QVERIFY(rig.named("readJogGainParaFinish").first().args.at(1).toBool());
        // The late setting is asked again; every setting ends with the drive's value.
        const QString wrong = wrongWizardSetting(settings);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    } else if (job.startsWith("wizard")) {
        lateWizardReadInMotion(job, lateMs);
        if (QTest::currentTestFailed())
            return;
    } else if (job.startsWith("frequency test")) {
        MC_PARA &mc = m_parameter._MC;
        DriveScope &scope = rig.full->scope.scope;
        scope.setTestFrequency(3000);
        scope.setTestDurationMs(300);
        if (job.endsWith("upload")) {
            armLate(DriveRegister::CaptureBlockBase + 5, lateMs);
        } else {
            armLate(mc.FreqRegister, lateMs);
            armLate(mc.StateRegister, lateMs);
        }
        m_parameter._modbus.CyclicPoll = false;
        mc.TestRunning = 1;
        QVERIFY(rig.waitFor("MCCloseOver", 1, 120000));
        QCOMPARE(rig.count("MCTestFailed"), 0);
        QCOMPARE(int(mc.SampleFreq), 3000);
        compareFrequencyResult(scope);
        if (backlog > 0)
            QCOMPARE(rig.sim->counters().held, backlog);
        else
            QVERIFY(rig.sim->counters().late >= (job.endsWith("upload") ? 1 : 2));
        return;
    } else {
        // The ratio read is given up; the gain read that follows gets its own values.
        armLate(0x0302, lateMs);
        g.paraConfigData[4] = -1;
        g.RatioReadPending = 1;
        g.RatioReadResult = 0;
        m_parameter._modbus.CyclicPoll = false;
        g.RatioReadRequest = 1;
        QVERIFY(rig.waitFor("readGainRunFinish"));
        QCOMPARE(int(g.paraConfigData[4]), g.RatioReadResult == 1 ? int(DriveParams::GainFactory[4]) : -1);
        for (int i = 0; i < GAIN_PARA::ConfigCount; ++i)
            g.paraConfigData[i] = -1;
        postGain(false);
        QVERIFY(rig.waitFor("readGainConfigParaFinish"));
        for (int i = 0; i < GAIN_PARA::ConfigCount; ++i)
            QCOMPARE(int(g.paraConfigData[i]), g.ReadFail[i] ? -1 : int(DriveParams::GainFactory[i]));
    }
    // The drive did answer late (the first try, and the repeat if one was needed), answered its
    // backlog, or sent its stale duplicate.
    if (backlog > 0)
        QCOMPARE(rig.sim->counters().held, backlog);
    else if (!stale)
        QVERIFY(rig.sim->counters().late >= 1);
}

// The wizard's settings read, trial-mode entry and settings write are a job from the moment the
// wizard asks for one until the worker has sent its last request: another window asking for a job
// meanwhile is refused.
void tst_Batch::wizardJobHoldsTheGuardToItsEnd_data()
{
    QTest::addColumn<QString>("job");
    QTest::newRow("settings read") << "read";
    QTest::newRow("trial-mode entry") << "enable";
    QTest::newRow("settings write") << "write";
}

void tst_Batch::wizardJobHoldsTheGuardToItsEnd()
{
    QFETCH(QString, job);
    // At 9600 baud the job's thirty reads or fifteen writes take a good half second.
    QVERIFY(rig.startFull(2));
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    int last = 0;
    m_parameter._modbus.CyclicPoll = false;
    if (job == "read") {
        last = jg.ReadRegister[JOGANDGAIN_PARA::ReadCount - 1].Register;
        jg.ReadAllRequest = 1;
    } else if (job == "enable") {
        last = jg.WriteRegister[JOGANDGAIN_PARA::WriteCount - 1];
        jg.EnableRequest = 1;
    } else {
        last = jg.Settings[JOGANDGAIN_PARA::SettingsCount - 1].Register;
        jg.SettingsRequest = 1;
    }
    QElapsedTimer clock;
    clock.start();
    while (DriveJob::running() == DriveJob::Job::Wizard && clock.elapsed() < 30000)
        QThread::usleep(200);
    QCOMPARE(DriveJob::running(), DriveJob::Job::None);
    // The guard let go only once the job's last request had gone out.
    QVERIFY2(rig.countRequests(job == "read" ? 0x03 : 0x06, quint16(last)) > 0,
             qPrintable(QString("no job running after %1 ms, %2 requests into it").arg(clock.elapsed()).arg(rig.jobRequests().size())));
}

// The wizard in trial mode on a drive whose limits lie apart from the motor's position, so that no
// value fits another register: the status cycle's reads while the motor stands, a JOG- whose
// position falls towards the negative limit, or auto-tuning during a continuous move. One read
// of the row's kind is answered late; every value stored on the way is the drive's for its own
// register, and the JOG, the tuning and the move end as they do on a prompt drive.
void tst_Batch::lateWizardReadInMotion(const QString &job, int lateMs)
{
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    DriveMotion &motion = rig.full->scope.motion;
    const qint32 start = 20000, negative = -50000, positive = 90000;
    motion.setPosition(start);
    motion.setLimits(negative, positive);
    // The status cycle reads them from its first pass in trial mode on.
    const bool standingReads = job == "wizard trial-mode reads";
    if (standingReads)
        armLate(jg.PositiveLimitRegister, lateMs);
    QVERIFY(BatchRig::enterTrialMode());
    quint16 trialStatus = 0;
    motion.handleRead(DriveMotion::RegStatus, &trialStatus);
    // A word the store still has at 0 has not been read yet (the drive's are none of them 0).
    bool unreadAllowed = standingReads;
    const auto wrongWord = [&](const char *name, qint64 stored, qint64 drive) {
        return stored == drive || (unreadAllowed && stored == 0)
                   ? QString()
                   : QString("%1 %2, drive %3; ").arg(name).arg(stored).arg(drive);
    };
    const auto wrongLimitsOrStatus = [&] {
        return wrongWord("status", jg.StatusWord, trialStatus) + wrongWord("negative limit", jg.NegativeLimit, negative)
               + wrongWord("positive limit", jg.PositiveLimit, positive);
    };
    const auto standing = [&] { return wrongLimitsOrStatus() + wrongWord("position", jg.CurrentPosition, motion.position()); };
    const auto readsOf = [&](int reg) { return at(rig.sim->requests(), reg).size(); };

    if (standingReads) {
        // A value stored for another register stays until the next pass reads that register
        // again, after its limit read: it is still in the store when that read comes.
        const QString wrong = firstWrongValue([&] { return readsOf(jg.PositiveLimitRegister) >= 2; }, standing);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        unreadAllowed = false;
        QVERIFY2(TestSupport::waitUntil([&] { return standing().isEmpty(); }, 10000), qPrintable(standing()));
        QVERIFY(jg.JogEnabled && motion.trialMode());
        return;
    }
    QVERIFY2(TestSupport::waitUntil([&] { return standing().isEmpty(); }, 10000), qPrintable(standing()));

    if (job == "wizard JOG reads") {
        m_parameter._modbus.CyclicPoll = false;
        jg.JogReleased = 0;
        jg.JogState = JOGANDGAIN_PARA::JogMinusAsked;
        jg.JogActive = 1;
        QVERIFY(TestSupport::waitUntil([&] { return jg.JogState == JOGANDGAIN_PARA::JogMinusRunning; }, 10000));
        const int before = readsOf(jg.NegativeLimitRegister);
        armLate(jg.NegativeLimitRegister, lateMs);
        // The motor leaves the start towards the negative limit and stays short of it.
        const auto jogging = [&] {
            const qint32 p = jg.CurrentPosition;
            return wrongLimitsOrStatus()
                   + (p > negative && p <= start ? QString() : QString("position %1 outside the travel").arg(p));
        };
        const QString wrong = firstWrongValue([&] { return readsOf(jg.NegativeLimitRegister) >= before + 4; }, jogging);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QVERIFY(motion.moving());
        jg.JogReleased = 1;
        QVERIFY(TestSupport::waitUntil([&] { return !jg.JogActive && m_parameter._modbus.CyclicPoll; }, 10000));
        QCOMPARE(int(jg.JogState), int(JOGANDGAIN_PARA::JogStopped));
        QVERIFY(!motion.moving() && motion.position() < start);
        QVERIFY2(TestSupport::waitUntil([&] { return standing().isEmpty(); }, 10000), qPrintable(standing()));
    } else {
        // Each register the poll reads holds a value of its own, the one tuning gives it if any.
        QVector<quint16> expected(JOGANDGAIN_PARA::TuneResultCount);
        for (int k = 1; k < expected.size(); ++k) {
            const quint16 reg = jg.TuneResultList[k].Register;
            expected[k] = quint16(1000 + k);
            for (int i = 0; i < DriveMotion::TunedGainCount; ++i)
                if (DriveMotion::TunedGains[i][0] == reg)
                    expected[k] = DriveMotion::TunedGains[i][1];
            if (reg >= DriveMotion::First && reg <= DriveMotion::Last)
                motion.handleWrite(reg, expected[k]);
            else
                rig.sim->setRegister(reg, expected[k]);
        }
        // Long enough for every register of the poll to be read before the drive has tuned, also
        // after the time-outs of a backlog or of a drive slow on the first try and its repeat,
        // each followed by its drain.
        motion.setTuneTimeMs(lateMs + 800 + (m_backlog > 0 ? 3000 : 0) + (m_repeatMs > 0 ? m_repeatMs + 1500 : 0));
        jg.StartPosition = jg.CurrentPosition.load();
        jg.RunMode = 1;
        jg.RunCommand = 1;
        m_parameter._modbus.CyclicPoll = false;
        jg.RunRequest = 1;
        QVERIFY(TestSupport::waitUntil([&] { return jg.Running.load(); }, 10000));
        armLate(jg.TuneResultList[0].Register, lateMs);
        jg.storeListValue(jg.TuneResultList[0], 0);
        jg.TuneRequest = 1;
        // The status counts up from 1 to 61 while the drive tunes, and ends at 72.
        const auto polled = [&] {
            const QVector<quint16> v = jg.tuneResultValues();
            QString wrong = v[0] <= 61 || v[0] == 72 ? QString() : QString("status %1").arg(v[0]);
            for (int k = 1; k < v.size(); ++k)
                if (v[k] != 0 && v[k] != expected[k])
                    wrong += QString(" 0x%1: %2, drive %3").arg(jg.TuneResultList[k].Register, 0, 16).arg(v[k]).arg(expected[k]);
            return wrong;
        };
        const auto tuningEnded = [&] {
            for (const BatchRig::Event &e : rig.named("readJogGainParaFinish"))
                if (e.args.value(2).toInt() == 1)
                    return true;
            return false;
        };
        const QString wrong = firstWrongValue(tuningEnded, polled);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        int ends = 0;
        for (const BatchRig::Event &e : rig.named("readJogGainParaFinish"))
            if (e.args.value(2).toInt() == 1) {
                ++ends;
                QCOMPARE(e.args.value(0).toInt(), 72);
            }
        QCOMPARE(ends, 1);
        QCOMPARE(int(jg.TuneResultState), 0);
        const QVector<quint16> v = jg.tuneResultValues();
        QCOMPARE(int(v[0]), 72);
        for (int k = 1; k < v.size(); ++k)
            QCOMPARE(int(v[k]), int(expected[k]));
        jg.RunCommand = 0;
        jg.PauseRequest = 1;
        QVERIFY(TestSupport::waitUntil([&] { return !jg.Running && m_parameter._modbus.CyclicPoll; }, 10000));
        QVERIFY(!motion.moving());
    }
}

// A request or a stop posted while the status cycle reads the alarm word goes out right after
// that read, in the read's paced hold; the pass then goes on with its next read where it was.
void tst_Batch::requestIsServedInTheStatusHold_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("frame"); // function, register, value
    QTest::newRow("parameter write") << "parameter write" << "f6 500=7";
    QTest::newRow("JOG test servo off") << "JOG test servo off" << "f6 1202=128";
    QTest::newRow("JOG test release") << "JOG test release" << "f6 1202=1";
    QTest::newRow("test run servo off") << "test run servo off" << "f6 1203=0";
}

void tst_Batch::requestIsServedInTheStatusHold()
{
    QFETCH(QString, request);
    QFETCH(QString, frame);
    DriveParams &p = *rig.params;
    p.addParameter(0x0500, 16, 0, 1000, 0);
    JOG_PARA &jog = m_parameter._Jog;
    GAIN_PARA &gain = m_parameter._Gain;
    if (request == "JOG test release") {
        jog.Direction = 1;
        jog.ButtonReleased = 0;
        jog.ServoOn = true;
        QVERIFY(TestSupport::waitUntil([&] { return rig.countRequests(0x06, 0x1202) > 0; }, 20000));
    }
    QVERIFY(rig.waitForCycles(1));
    rig.sim->clearLog();
    std::atomic<bool> posted{false};
    rig.sim->setRequestObserver([&](const DriveSim::Request &r) {
        if (r.function != 0x03 || r.address != 0x2F3D || posted.exchange(true))
            return;
        if (request == "parameter write") {
            BatchRig::postWrite({{0x0500, 16, 7}}, false);
        } else if (request == "JOG test servo off") {
            jog.ServoOffAsked = jog.ServoOffAsked + 1;
            jog.EnterRequest = 1;
        } else if (request == "JOG test release") {
            jog.ButtonReleased = 1;
        } else if (request == "test run servo off") {
            gain.TestRunServoOn = 1;
        }
    });
    QVERIFY(rig.waitForCycles(2));
    rig.sim->setRequestObserver(nullptr);

    QStringList seen;
    for (const DriveSim::Request &r : rig.sim->requests())
        seen << QString("f%1 %2=%3").arg(r.function).arg(r.address, 0, 16).arg(r.value);
    const int alarmRead = seen.indexOf(QRegularExpression("f3 2f3d=.*"));
    QVERIFY(alarmRead >= 0);
    QCOMPARE(seen.value(alarmRead + 1), frame);
    QVERIFY(seen.value(alarmRead + 2).startsWith("f3 1300="));
    if (request == "parameter write")
        QCOMPARE(p.parameter(0x0500), qint64(7));
    jog.ServoOn = false;
}

// A silent drive (lost link) or a closed port ends every job with its failure report, and the
// status cycle takes over again once the link is back.
// The alarm page stores the reset, then starts the job: request-branch turns that pass between the
// two stores must leave the reset for the job.
void tst_Batch::resetAskedBeforeTheJobStartsIsSent()
{
    // The reset first: every turn from the link's hand-over on sees it.
    m_parameter._Alarm.ResetRequest = 1;
    m_parameter._modbus.CyclicPoll = false;
    // A request-branch turn with nothing to serve hands the link back, and a status pass follows.
    QVERIFY(TestSupport::waitUntil([] { return m_parameter._modbus.CyclicPoll.load(); }, 10000));
    QVERIFY(rig.statusCycleResumes());
    rig.sim->clearLog();
    postAlarm(false, false);
    QVERIFY(rig.waitFor("readAlarmFinish"));
    QCOMPARE(rig.named("readAlarmFinish").first().args.at(0).toBool(), true);
    const QVector<DriveSim::Request> resets = rig.writes(0x1200);
    QCOMPARE(resets.size(), 1);
    QCOMPARE(int(resets.first().value), 2);
    QCOMPARE(rig.params->parameterResets(), 1);
}

// A batch confirmed and a release pressed while the port is closed belong to no drive: the next
// link reports the batch failed and sends neither.
void tst_Batch::requestsLeftOfflineAreDropped()
{
    rig.closePort();
    QVERIFY(TestSupport::waitUntil([] { return !m_parameter._modbus.SerialOpen.load(); }, 10000));
    // The loop has ended with the port (it clears LoopRun as it leaves) and the worker is back
    // in its event loop, so nothing of the loop sees what is asked now.
    QVERIFY(TestSupport::waitUntil([] { return !m_parameter._modbus.LoopRun.load(); }, 10000));
    QVERIFY(TestSupport::passedBy(rig.worker));
    rig.params->addParameter(0x0950, 16, 0, 1000, 1);
    BatchRig::postWrite({{0x0950, 16, 7}}, false);
    m_parameter._EStop.ReleaseRequest = true;
    // Left while no link runs: the idle worker has passed them by.
    QVERIFY(TestSupport::passedBy(rig.worker));
    rig.sim->clearLog();

    QVERIFY(rig.openAndRun());
    QVERIFY(rig.waitFor("WriteParaFinish"));
    QVERIFY(rig.waitForCycles(2));

    QCOMPARE(rig.count("WriteParaFinish"), 1);
    QVERIFY(!m_parameter._ParaTransfer.WriteRequest);
    QVERIFY(!m_parameter._EStop.ReleaseRequest);
    QCOMPARE(rig.writes(0x0950).size(), 0);
    QCOMPARE(rig.writes(0x0D05).size(), 0);
    QCOMPARE(rig.params->parameter(0x0950), qint64(1));
    const QList<qint16> codes = resultCodes();
    QCOMPARE(codes.size(), 1);
    QVERIFY(codes.first() != 0);
}

void tst_Batch::jobsEndWhenTheLinkGoes_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<bool>("closePort");
    const char *jobs[] = {"read", "write", "download", "alarm", "dido read", "dido write", "gain read"};
    for (const char *job : jobs) {
        QTest::newRow(qPrintable(QString("%1, link lost").arg(job))) << QString(job) << false;
        QTest::newRow(qPrintable(QString("%1, port closed").arg(job))) << QString(job) << true;
    }
}

void tst_Batch::jobsEndWhenTheLinkGoes()
{
    QFETCH(QString, job);
    QFETCH(bool, closePort);

    // Long enough that the link goes in the middle of it.
    QList<BatchRig::Item> items;
    for (int i = 0; i < 40; ++i) {
        rig.params->addParameter(quint16(0x0900 + i), 16, 0, 1000, i);
        items.append({0x0900 + i, 16, i});
    }
    // The drive goes quiet once the job has begun.
    const quint16 firstRegister = job == "alarm" ? 0x1339
                                  : job.startsWith("dido") ? 0x0104
                                  : job == "gain read" ? 0x0300
                                  : 0x0900;
    rig.sim->setRequestObserver([this, firstRegister, closePort](const DriveSim::Request &r) {
        if (r.address == firstRegister) {
            if (closePort)
                rig.closePort();
            else
                rig.sim->muteFor(100000);
        }
    });

    QString finish;
    if (job == "read") {
        BatchRig::postRead(items);
        finish = "ParamPrift";
    } else if (job == "write" || job == "download") {
        BatchRig::postWrite(items, job == "download");
        finish = job == "write" ? "WriteParaFinish" : "DownLoadParaFinish";
    } else if (job == "alarm") {
        postAlarm(false, false);
        finish = "readAlarmFinish";
    } else if (job == "dido read") {
        m_parameter._modbus.CyclicPoll = false;
        m_parameter._DIDO.ReadRequest = true;
        finish = "readDIDOFinish";
    } else if (job == "dido write") {
        m_parameter._modbus.CyclicPoll = false;
        m_parameter._DIDO.WriteRequest = true;
        finish = "writeDIDOFinish";
    } else {
        postGain(false);
        finish = "readGainConfigParaFinish";
    }

    QVERIFY(rig.waitFor(finish, 1, 60000));
    QCOMPARE(rig.count(finish), 1);
    if (job == "download")
        QVERIFY(!m_parameter._ParaTransfer.DownloadOK);
    if (job == "read" || job == "write" || job == "download") {
        // Every item has its result, and the items after the loss are failures.
        const QList<qint16> codes = resultCodes();
        QCOMPARE(codes.size(), items.size());
        QVERIFY(codes.last() != 0);
    }
    if (job == "gain read") {
        // Too few requests for a lost link: each silent parameter fails on its own second.
        QCOMPARE(int(m_parameter._Gain.ReadFail[8]), 1);
        m_parameter._modbus.CyclicPoll = true; // as the inertia window does
    } else {
        const BatchRig::Event end = rig.named(finish).first();
        if (!end.args.isEmpty())
            QCOMPARE(end.args.at(0).toBool(), false);
        if (!closePort)
            QVERIFY(rig.count("warming") >= 1);
    }
    QVERIFY(m_parameter._modbus.CyclicPoll);

    // Link back: the status cycle runs again.
    rig.sim->setRequestObserver(nullptr);
    rig.sim->clearFaults();
    if (closePort) {
        QVERIFY(TestSupport::waitUntil([] { return !m_parameter._modbus.SerialOpen.load(); }, 10000));
        QVERIFY(rig.openAndRun());
    }
    QVERIFY(rig.statusCycleResumes(30000));
}

QTEST_MAIN(tst_Batch)
#include "tst_batch.moc"
