// The worker's sampler jobs against the simulated drive: single capture with its two-segment
// upload, continuous sampling, and the frequency-response test.

#include "batchrig.h"
#include "scoperig.h"
#include "serial/driveregister.h"
#include "serial/linkcode.h"
#include "serial/modbusframe.h"

#include <QtTest>

namespace
{
const int *const kChannels = ScopeRig::Channels;

QVector<DriveSim::Request> captureRequests(const ScopeRig &rig)
{
    QVector<DriveSim::Request> out;
    for (const DriveSim::Request &r : rig.jobRequests())
        if (r.function == 0x7B || (r.address >= 0x3207 && r.address <= 0x3216))
            out.append(r);
    return out;
}

QStringList storedGroups()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    QMutexLocker lock(&dc.ContinuousMutex);
    QStringList out;
    for (const QByteArray &g : dc.ContinuousData)
        out.append(QString::fromLatin1(g));
    return out;
}

// Starts continuous sampling and waits until the stream has brought `groups` groups.
bool streamUnderWay(int groups)
{
    ScopeRig::startContinuous(10);
    if (!TestSupport::waitUntil([] { return m_parameter._DATACURVE.ContinuousRunning.load(); }, 10000))
        return false;
    return TestSupport::waitUntil([groups] { return storedGroups().size() >= groups; }, 10000);
}

// What the oscilloscope page does to stop continuous sampling; true once the drive has stopped.
bool stopStream(ScopeRig &rig)
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    dc.ContinuousRunning = 0;
    dc.ContinuousStop = 1;
    return rig.waitFor("stopContinuousSample", 1, 10000) && !rig.drive->scope.streaming();
}

// Every group stored is the drive's group of its number, in order, leaving out those it sent
// damaged.
void compareStored(const ScopeRig &rig, const QStringList &stored, const QVector<int> &damaged = {})
{
    int sent = 0;
    for (int i = 0; i < stored.size(); ++i, ++sent) {
        while (damaged.contains(sent))
            ++sent;
        QVERIFY2(stored[i] == QString::fromLatin1(rig.drive->scope.groupData(sent).toHex()),
                 qPrintable(QString("group %1 stored is not the drive's group %2").arg(i).arg(sent)));
    }
}
} // namespace

class tst_scope : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(rig.start()); }
    void cleanup() { rig.stop(); }

    void singleCapture_data();
    void singleCapture();
    void continuousSampling();
    void strayByteAfterTheStartEcho();
    void jobAskedWhileStreamingLeavesTheStreamWhole();
    void motionStopGoesOutWhileStreaming();
    void damagedStreamGroupIsNotStored_data();
    void damagedStreamGroupIsNotStored();
    void writeEchoInPiecesWhileStreaming_data();
    void writeEchoInPiecesWhileStreaming();
    void frequencyTestRefusedWhenNotReady();
    void frequencyTestUploadsBothRecordings();
    void refusedArmingEndsOnCancel();
    void silentDriveEndsTheJob_data();
    void silentDriveEndsTheJob();

private:
    ScopeRig rig;
};

void tst_scope::singleCapture_data()
{
    QTest::addColumn<int>("dropSegment");
    QTest::addColumn<bool>("staleFirst"); // the drive repeats its previous reply before each block
    // A fault on the closing reads: "stale" repeats 0x3213's answer before 0x3216's once, "late"
    // answers the first 0x3213 or 0x3216 read after the worker has given up on it.
    QTest::addColumn<QString>("triggerFault");
    QTest::newRow("clean upload") << -1 << false << QString();
    QTest::newRow("first block of segment 0 lost") << 0 << false << QString();
    QTest::newRow("first block of segment 1 lost") << 1 << false << QString();
    QTest::newRow("previous block sent again before each") << -1 << true << QString();
    QTest::newRow("block header of another layout") << -1 << false << QString("header");
    QTest::newRow("stale duplicate before the trigger position") << -1 << false << QString("stale");
    QTest::newRow("late trigger position setting") << -1 << false << QString("late 3213");
    QTest::newRow("late trigger position") << -1 << false << QString("late 3216");
    // A drive may refuse any read that touches the sampling command word behind the trigger
    // position setting.
    QTest::newRow("reads of the command word refused") << -1 << false << QString("refuse 3214");
}

// A loaded machine reads an answer late now and then, and the worker asks again; a worker that
// throws prompt block answers away asks again for most blocks of the upload.
constexpr int kRepeatsALoadMakes = 5;

void tst_scope::singleCapture()
{
    QFETCH(int, dropSegment);
    QFETCH(bool, staleFirst);
    QFETCH(QString, triggerFault);
    // The duplicate is told from the answer by when it began: at 19200 baud a worker that reads it
    // up to 9 ms late still sees that, at 115200 only within 1.5 ms, which a loaded machine
    // does not always give (and a duplicate read that late can stand in for the answer).
    if (triggerFault == "stale")
        QVERIFY(rig.start(3));
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    rig.drive->scope.setTriggerPosition(300);
    if (dropSegment >= 0)
        rig.drive->dropBlockOnce(dropSegment, 0xAD00);
    if (staleFirst)
        rig.sim->staleDuplicateBefore(0x7B);
    if (triggerFault == "header")
        rig.sim->setBlockHeaderWord(0);
    if (triggerFault == "refuse 3214")
        rig.sim->model().addReadHook(0x3214, 0x3214, [](quint16, quint16 &) -> quint8 { return 2; });
    if (triggerFault == "stale") {
        rig.sim->staleDuplicateBefore(0x03, 0x3216);
        // Once: the drive's next answers come clean.
        rig.sim->setRequestObserver([this](const DriveSim::Request &r) {
            if (r.function == 0x03 && r.address == 0x3216)
                rig.sim->clearFaults();
        });
    }
    rig.sim->clearLog();

    ScopeRig::armSingleCapture();
    // Armed: the status cycle polls the capture state until the drive reports it complete.
    QVERIFY(TestSupport::waitUntil([&] { return dc.SingleArmed.load(); }, 10000));
    QVERIFY(rig.waitFor("SingleSampleResponse"));
    QVERIFY(rig.waitForArg("SingleSampleResponse", 2, 10000));

    // The set-up words are written to 0x3213 too: the closing read is the one made late.
    if (triggerFault.startsWith("late"))
        rig.sim->answerLate(triggerFault.endsWith("3213") ? 0x3213 : 0x3216, 200);
    // The oscilloscope starts the upload on state 2 and watches the progress count.
    ScopeRig::startUpload();
    QList<int> progress;
    QVERIFY(TestSupport::waitUntil([&] {
        if (progress.isEmpty() || progress.last() != dc.Progress)
            progress.append(dc.Progress);
        return rig.count("SingleSampleFinish") > 0;
    }, 60000));
    // Past the job's end: the status cycle has taken the link back, and what the worker emitted
    // before its read is delivered here.
    QVERIFY(rig.statusCycleAfter(rig.logSize()));
    QCoreApplication::processEvents();
    QCOMPARE(rig.count("SingleSampleFinish"), 1);
    QVERIFY(m_parameter._modbus.CyclicPoll);
    QCOMPARE(progress.last(), 63);
    for (int i = 1; i < progress.size(); ++i)
        QVERIFY2(progress[i] >= progress[i - 1] && progress[i] <= 63, "progress runs 0..63 upward");

    // Arming: the eleven set-up words in ascending order, then the segment upload.
    const QVector<DriveSim::Request> log = captureRequests(rig);
    QVERIFY(log.size() >= 11);
    for (int i = 0; i < 11; ++i) {
        QCOMPARE(int(log[i].function), 0x06);
        QCOMPARE(int(log[i].address), 0x320A + i);
        QCOMPARE(int(log[i].value), int(dc.ScopeData[i] & 0xFFFF));
    }
    QStringList upload;
    for (int i = 11; i < log.size(); ++i) {
        const DriveSim::Request &r = log[i];
        if (r.function == 0x7B)
            upload << QString("B%1").arg(r.address - 0xAD00);
        else if (r.function == 0x06)
            upload << QString("W%1=%2").arg(r.address, 0, 16).arg(r.value);
        else
            upload << QString("R%1").arg(r.address, 0, 16);
    }
    // A request sent again right after itself counts once: the lost block asked again from the
    // same segment, or one asked again after a late reply on a busy machine. Asking for it after
    // a new segment select, or skipping it, would show here or in the rings below.
    QStringList inOrder;
    int askedAgain = 0;
    for (const QString &r : upload) {
        if (inOrder.isEmpty() || inOrder.last() != r)
            inOrder << r;
        else
            ++askedAgain;
    }
    // A lost block costs its own tries: the blocks after it are each answered at their first try
    // (a busy machine may read a few late).
    QVERIFY2(askedAgain <= (dropSegment >= 0 ? 1 : 0) + kRepeatsALoadMakes,
             qPrintable(QString("%1 requests of the upload asked again").arg(askedAgain)));
    QStringList expected;
    for (int s = 0; s < 2; ++s) {
        expected << QString("W3207=%1").arg(s);
        for (int b = 0; b < 64; ++b)
            expected << QString("B%1").arg(b);
    }
    expected << "W3207=0" << "R3213" << "R3216";
    // A refused or given-up closing read repeats the closing requests from the segment select.
    if (triggerFault.isEmpty() || triggerFault == "header" || triggerFault == "refuse 3214")
        QCOMPARE(inOrder, expected);
    else
        QCOMPARE(inOrder.mid(0, expected.size() - 1), expected.mid(0, expected.size() - 1));
    QCOMPARE(rig.drive->blocksDropped(), dropSegment >= 0 ? 1 : 0);

    // The rings hold exactly what the drive recorded, CH1..CH4, and the trigger positions.
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 1024; ++i)
            if (dc.SampleBuffer[ch][i] != rig.drive->scope.captureSample(ch, i))
                QFAIL(qPrintable(QString("CH%1 sample %2: %3, drive recorded %4")
                                     .arg(ch + 1).arg(i).arg(dc.SampleBuffer[ch][i])
                                     .arg(rig.drive->scope.captureSample(ch, i))));
    // Sample 300 is the trigger point of this capture, time index 0; 301 is negative.
    const int captureNo = rig.drive->scope.captureCount();
    QCOMPARE(dc.SampleBuffer[2][300], DriveScope::capturePattern(2, kChannels[2], captureNo, 0));
    QCOMPARE(dc.SampleBuffer[3][301], DriveScope::capturePattern(3, kChannels[3], captureNo, 1));
    QVERIFY(dc.SampleBuffer[3][301] < 0);
    QCOMPARE(int(dc.TriggerPosition), 300);
    QCOMPARE(int(dc.TriggerPositionSet), 250);
    rig.sim->setRequestObserver({});
}

void tst_scope::continuousSampling()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    rig.drive->setStreamBaud(115200);
    // The first groups come in a layout the program cannot decode: said once, none stored.
    rig.drive->scope.setWrongGroupHeaders(3);
    rig.sim->clearLog();

    QVERIFY(streamUnderWay(20));
    QVERIFY(stopStream(rig));
    QVERIFY(m_parameter._modbus.CyclicPoll);
    QCOMPARE(rig.count("ContinuousOneGroupAlarm"), 1);
    compareStored(rig, storedGroups(), {0, 1, 2});

    // Start words 0x320A..0x320D at least 50 ms apart, then the start command.
    QVector<DriveSim::Request> starts;
    bool stopped = false;
    for (const DriveSim::Request &r : rig.sim->requests()) {
        if (r.function != 0x06 || r.address < 0x320A || r.address > 0x3214)
            continue;
        if (starts.size() == 5 && r.address == 0x3214 && r.value == 2)
            stopped = true;
        // A word tried again after a time-out (a loaded machine) counts once, by its first try.
        else if (starts.size() < 5 && !(r.address == 0x3214 && r.value == 2)
                 && (starts.isEmpty() || starts.last().address != r.address || starts.last().value != r.value))
            starts.append(r);
    }
    QCOMPARE(starts.size(), 5);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(int(starts[i].address), 0x320A + i);
        QCOMPARE(int(starts[i].value), int(dc.ScopeData[i]));
        if (i > 0)
            QVERIFY2(starts[i].timeMs - starts[i - 1].timeMs >= 48, "set-up words 50 ms apart");
    }
    QCOMPARE(int(starts[4].address), 0x3214);
    QCOMPARE(int(starts[4].value), 1);
    QVERIFY(stopped);
}

// One byte nobody sent as a reply follows the start's echo (an RS-485 adapter switching
// direction): the receiver finds the group header again and every group is the drive's.
void tst_scope::strayByteAfterTheStartEcho()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    rig.drive->setStreamBaud(115200);
    rig.sim->setRequestObserver([this](const DriveSim::Request &r) {
        if (r.function == 0x06 && r.address == 0x3214 && r.value == 1)
            rig.sim->trailingNext(QByteArray(1, char(0x55)));
    });
    const quint64 skippedBefore = rig.worker->streamBytesSkipped();
    ScopeRig::startContinuous(10);
    QVERIFY(TestSupport::waitUntil([&] { return dc.ContinuousRunning.load(); }, 10000));
    auto received = [&] {
        QMutexLocker lock(&dc.ContinuousMutex);
        return dc.ContinuousData.size();
    };
    QVERIFY(TestSupport::waitUntil([&] { return received() >= 20; }, 10000));
    dc.ContinuousRunning = 0;
    dc.ContinuousStop = 1;
    QVERIFY(rig.waitFor("stopContinuousSample", 1, 10000));
    rig.sim->setRequestObserver({});

    QCOMPARE(rig.count("ContinuousOneGroupAlarm"), 0);
    QCOMPARE(rig.worker->streamBytesSkipped() - skippedBefore, quint64(1));
    QMutexLocker lock(&dc.ContinuousMutex);
    for (int k = 0; k < dc.ContinuousData.size(); ++k)
        QCOMPARE(dc.ContinuousData[k], rig.drive->scope.groupData(k).toHex());
}

// A parameter read posted while the drive streams: nothing but the stream's own stop goes on the
// line, the read ends at once as failed, and every group stays the drive's group of that number.
void tst_scope::jobAskedWhileStreamingLeavesTheStreamWhole()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    rig.drive->setStreamBaud(115200);
    ScopeRig::startContinuous(10);
    QVERIFY(TestSupport::waitUntil([&] { return dc.ContinuousRunning.load(); }, 10000));
    QVERIFY(TestSupport::waitUntil([&] { return rig.drive->scope.groupsSent() > 20; }, 10000));
    rig.sim->clearLog();

    BatchRig::postRead({{0x0605, 16, 0}, {0x0606, 32, 0}, {0x0607, 16, 0}, {0x0608, 16, 0}});
    QVERIFY(TestSupport::waitUntil([&] { return !pt.ReadRequest && pt.ReadOver; }, 10000));
    {
        QMutexLocker lock(&pt.Mutex);
        QCOMPARE(pt.ResultCode.size(), 4);
        for (qint16 code : pt.ResultCode)
            QVERIFY(code != 0);
    }
    // The stream goes on past the job, and no status pass has stopped it: the worker stores twenty
    // more groups (however far behind the drive it is on a busy machine).
    auto stored = [&] {
        QMutexLocker lock(&dc.ContinuousMutex);
        return dc.ContinuousData.size();
    };
    const int storedAfterJob = stored();
    // A busy machine: the worker gets no time for a while and falls behind the drive.
    QMetaObject::invokeMethod(rig.worker, [] { QThread::msleep(600); }, Qt::QueuedConnection);
    QVERIFY(TestSupport::waitUntil([&] { return stored() > storedAfterJob + 20; }, 10000));
    QVERIFY(rig.drive->scope.streaming());
    QVERIFY(dc.ContinuousRunning);
    QVERIFY(rig.sim->requests().isEmpty());

    dc.ContinuousRunning = 0;
    dc.ContinuousStop = 1;
    QVERIFY(rig.waitFor("stopContinuousSample", 1, 10000));
    QVERIFY(!rig.drive->scope.streaming());
    QCOMPARE(rig.count("ContinuousOneGroupAlarm"), 0);
    // Every group stored up to the stop is the one the drive sent in its place.
    QMutexLocker lock(&dc.ContinuousMutex);
    QVERIFY(dc.ContinuousData.size() > storedAfterJob + 20);
    for (int k = 0; k < dc.ContinuousData.size(); ++k)
        QCOMPARE(dc.ContinuousData[k], rig.drive->scope.groupData(k).toHex());
}

// A motion window's stop is a stop like the sampling stop: it interrupts the stream at once and
// leaves its groups whole.
void tst_scope::motionStopGoesOutWhileStreaming()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    rig.drive->setStreamBaud(115200);
    ScopeRig::startContinuous(10);
    QVERIFY(TestSupport::waitUntil([&] { return dc.ContinuousRunning.load(); }, 10000));
    QVERIFY(TestSupport::waitUntil([&] { return rig.drive->scope.groupsSent() > 20; }, 10000));
    rig.sim->clearLog();

    m_parameter._Jog.EnterRequest = 1;
    QVERIFY(TestSupport::waitUntil([&] { return !m_parameter._Jog.EnterRequest; }, 10000));
    QVERIFY(rig.drive->scope.streaming());
    const QVector<DriveSim::Request> log = rig.sim->requests();
    QCOMPARE(log.size(), 1);
    QCOMPARE(int(log[0].function), 0x06);
    QCOMPARE(int(log[0].address), int(DriveRegister::JogCommand));
    QCOMPARE(int(log[0].value), int(DriveRegister::RunWordServoOff));
    const int sentAfterStop = rig.drive->scope.groupsSent();
    QVERIFY(TestSupport::waitUntil([&] { return rig.drive->scope.groupsSent() > sentAfterStop + 20; }, 10000));

    dc.ContinuousRunning = 0;
    dc.ContinuousStop = 1;
    QVERIFY(rig.waitFor("stopContinuousSample", 1, 10000));
    QCOMPARE(rig.count("ContinuousOneGroupAlarm"), 0);
    QMutexLocker lock(&dc.ContinuousMutex);
    for (int k = 0; k < dc.ContinuousData.size(); ++k)
        QCOMPARE(dc.ContinuousData[k], rig.drive->scope.groupData(k).toHex());
}

// A byte lost on the line while the drive streams: the group it belonged to is not stored, the
// next whole one and all after it are, also when the samples hold bytes that spell a header.
void tst_scope::damagedStreamGroupIsNotStored_data()
{
    QTest::addColumn<bool>("headerLike");
    QTest::addColumn<int>("offset"); // of the byte lost
    QTest::newRow("byte lost in the samples") << false << 60;
    QTest::newRow("byte lost in the header") << false << 2;
    QTest::newRow("byte lost, header-like samples") << true << 40;
}

void tst_scope::damagedStreamGroupIsNotStored()
{
    QFETCH(bool, headerLike);
    QFETCH(int, offset);
    rig.drive->setStreamBaud(115200);
    rig.drive->scope.setHeaderLikeSamples(headerLike);
    QVERIFY(streamUnderWay(10));
    const quint64 skippedBefore = rig.worker->streamBytesSkipped();
    rig.drive->scope.dropStreamByte(offset);
    QVERIFY(TestSupport::waitUntil([&] { return !rig.drive->scope.damagedGroups().isEmpty(); }, 10000));
    const int damaged = rig.drive->scope.damagedGroups().constFirst();
    QVERIFY(TestSupport::waitUntil([&] { return storedGroups().size() >= damaged + 20; }, 10000));
    QVERIFY(stopStream(rig));

    QCOMPARE(rig.count("ContinuousOneGroupAlarm"), 0);
    QCOMPARE(rig.worker->streamBytesSkipped() - skippedBefore, quint64(ModbusFrame::BlockReplyLength - 1));
    compareStored(rig, storedGroups(), {damaged});
}

// A write's echo that comes in pieces while the drive streams, after bytes out of step by less
// than a group: it is the write's answer (one write on the line), and the groups stay whole.
void tst_scope::writeEchoInPiecesWhileStreaming_data()
{
    QTest::addColumn<int>("outOfStep"); // noise bytes on the line just before the echo
    QTest::addColumn<int>("piece");     // bytes the drive sends at a time
    QTest::newRow("echo in pieces") << 0 << 3;
    // Pieces that end 140 bytes on: a group's length from the first noise byte has come, the
    // echo not yet whole.
    for (int n : {133, 134, 135, 136})
        QTest::newRow(qPrintable(QString("%1 bytes out of step").arg(n))) << n << 35;
}

void tst_scope::writeEchoInPiecesWhileStreaming()
{
    QFETCH(int, outOfStep);
    QFETCH(int, piece);
    rig.drive->setStreamBaud(115200);
    QVERIFY(streamUnderWay(10));
    const quint64 skippedBefore = rig.worker->streamBytesSkipped();
    rig.sim->clearLog();
    rig.sim->setSplit(piece, 2);
    rig.sim->leadingNext(QByteArray(outOfStep, char(0x55)));

    m_parameter._Jog.EnterRequest = 1;
    QVERIFY(TestSupport::waitUntil([&] { return !m_parameter._Jog.EnterRequest; }, 10000));
    rig.sim->setSplit(0, 0);
    const QVector<DriveSim::Request> log = rig.sim->requests();
    QCOMPARE(log.size(), 1);
    QCOMPARE(int(log[0].address), int(DriveRegister::JogCommand));
    const int storedAfterWrite = storedGroups().size();
    QVERIFY(TestSupport::waitUntil([&] { return storedGroups().size() >= storedAfterWrite + 20; }, 10000));
    QVERIFY(stopStream(rig));

    QCOMPARE(rig.count("ContinuousOneGroupAlarm"), 0);
    QCOMPARE(rig.worker->streamBytesSkipped() - skippedBefore, quint64(outOfStep));
    compareStored(rig, storedGroups());
}

void tst_scope::frequencyTestRefusedWhenNotReady()
{
    MC_PARA &mc = m_parameter._MC;
    rig.drive->motion.setReady(false);
    rig.sim->clearLog();
    m_parameter._modbus.CyclicPoll = false;
    mc.TestRunning = 1;
    QVERIFY(TestSupport::waitUntil([&] { return !mc.TestRunning; }, 10000));
    QVERIFY(TestSupport::waitUntil([&] { return m_parameter._modbus.CyclicPoll.load(); }, 5000));
    // Past the job's end: the status cycle has taken the link back, and what the worker emitted
    // before its read is delivered here.
    QVERIFY(rig.statusCycleAfter(rig.logSize()));
    QCoreApplication::processEvents();
    QCOMPARE(rig.count("MCCloseOver"), 0);
    QCOMPARE(rig.named("MCTestFailed").size(), 1);
    QCOMPARE(rig.named("MCTestFailed")[0].args[0].toInt(), int(MC_PARA::DriveNotReady));
    for (const DriveSim::Request &r : rig.jobRequests())
        QVERIFY2(r.function == 0x03 && r.address == 0x2F1C, "nothing but the ready word is asked");
    QCOMPARE(rig.drive->scope.testsRun(), 0);
}

void tst_scope::frequencyTestUploadsBothRecordings()
{
    MC_PARA &mc = m_parameter._MC;
    rig.drive->scope.setTestFrequency(4000);
    rig.drive->scope.setTestDurationMs(300);
    rig.sim->clearLog();
    m_parameter._DATACURVE.Progress = 0;
    m_parameter._modbus.CyclicPoll = false;
    mc.TestRunning = 1;

    QVERIFY(rig.waitFor("MCCloseOver", 1, 60000));
    // Past the job's end: the status cycle has taken the link back, and what the worker emitted
    // before its read is delivered here.
    QVERIFY(rig.statusCycleAfter(rig.logSize()));
    QCoreApplication::processEvents();
    QCOMPARE(rig.count("MCCloseOver"), 1);
    QCOMPARE(rig.count("MCTestFailed"), 0);
    QVERIFY(!mc.TestRunning);
    QVERIFY(m_parameter._modbus.CyclicPoll);
    QCOMPARE(int(mc.SampleFreq), 4000);
    QCOMPARE(int(m_parameter._DATACURVE.Progress), 128);

    const QVector<qint16> response = rig.drive->scope.testResponse();
    const QVector<qint16> command = rig.drive->scope.testCommand();
    // The drive's recordings are the known model: a first-order lag of the excitation.
    QCOMPARE(command, DriveScope::modelCommand(mc.SpeedAmplitude, 4000));
    QCOMPARE(response, DriveScope::modelResponse(command));
    for (int n = 0; n < 4096; ++n) {
        if (mc.Response[n] != response[n] || mc.Command[n] != command[n])
            QFAIL(qPrintable(QString("sample %1: %2/%3, drive %4/%5")
                                 .arg(n).arg(mc.Response[n]).arg(mc.Command[n]).arg(response[n]).arg(command[n])));
    }

    // Segment 0 then 1, 64 blocks each, and the segment set back to 0.
    QStringList upload;
    for (const DriveSim::Request &r : rig.jobRequests()) {
        if (r.function == 0x06 && r.address == 0x3207)
            upload << QString("S%1").arg(r.value);
        else if (r.function == 0x7B && (r.address == 0xAD00 || r.address == 0xAD3F))
            upload << QString("B%1").arg(r.address - 0xAD00);
    }
    QCOMPARE(upload, QStringList({"S0", "B0", "B63", "S1", "B0", "B63", "S0"}));
}

void tst_scope::refusedArmingEndsOnCancel()
{
    // The drive keeps refusing a set-up word; the user's cancel ends the arming.
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    rig.sim->exceptionOn(0x320C, 3);
    ScopeRig::armSingleCapture();
    auto refusedTries = [&] {
        int n = 0;
        for (const DriveSim::Request &r : rig.sim->requests())
            n += r.function == 0x06 && r.address == 0x320C;
        return n;
    };
    QVERIFY(TestSupport::waitUntil([&] { return refusedTries() >= 5; }, 10000));
    // What the oscilloscope's cancel does.
    dc.UploadIdle = 1;
    dc.SingleStart = 0;
    m_parameter._modbus.CyclicPoll = true;
    // The worker has left the arming once the status cycle reads again.
    QVERIFY(rig.statusCycleAfter(rig.logSize()));
    const int tries = refusedTries();
    rig.sim->clearLog();
    QVERIFY(rig.sim->waitForRequests(10, 10000)); // the status cycle runs again
    QVERIFY(refusedTries() == 0);
    QVERIFY(tries >= 5);
    QVERIFY(!dc.SingleArmed);
    rig.sim->clearFaults();
}

void tst_scope::silentDriveEndsTheJob_data()
{
    QTest::addColumn<QString>("job");
    QTest::newRow("capture arming") << "capture";
    QTest::newRow("frequency test") << "test";
}

void tst_scope::silentDriveEndsTheJob()
{
    // A drive that stops answering ends the job once the link is reported lost; the status
    // cycle takes over again and nothing reports success.
    QFETCH(QString, job);
    rig.sim->muteFor(1000000);
    if (job == "capture") {
        ScopeRig::armSingleCapture();
        QVERIFY(TestSupport::waitUntil([] { return !m_parameter._DATACURVE.SingleStart; }, 20000));
        QVERIFY(!m_parameter._DATACURVE.SingleArmed);
    } else {
        m_parameter._modbus.CyclicPoll = false;
        m_parameter._MC.TestRunning = 1;
        QVERIFY(TestSupport::waitUntil([] { return !m_parameter._MC.TestRunning; }, 20000));
    }
    QVERIFY(TestSupport::waitUntil([] { return m_parameter._modbus.CyclicPoll.load(); }, 5000));
    QVERIFY(rig.waitForArg("warming", LinkCode::Lost, 5000));
    QCOMPARE(rig.count("MCCloseOver"), 0);
    QCOMPARE(rig.count("SingleSampleFinish"), 0);
    if (job == "test") {
        QVERIFY(TestSupport::waitUntil([&] { return rig.count("MCTestFailed") == 1; }, 5000));
        QCOMPARE(rig.named("MCTestFailed")[0].args[0].toInt(), int(MC_PARA::TestLinkLost));
    }
    rig.sim->clearFaults();
}

QTEST_MAIN(tst_scope)
#include "tst_scope.moc"
