// The soft emergency stop (0x0D05 = 1) against the whole simulated drive, in every state of the
// worker: it goes out as the very next request after it was pressed, the drive acknowledges it,
// and the job that was running goes on to its normal end (the frequency test, whose excitation it
// stops, ends as not done). The drive's request log is the witness.
#include <QtTest>

#include <random>
#include <thread>

#include "batchrig.h"
#include "fulldrive.h"
#include "scoperig.h"

namespace
{
class EStopRig : public WorkerRig
{
public:
    bool start(int baudIndex = 6)
    {
        full = startWorker<FullDrive>();
        if (!full)
            return false;
        record(&MyThread::SingleSampleResponse, "SingleSampleResponse");
        record(&MyThread::SingleSampleFinish, "SingleSampleFinish");
        record(&MyThread::stopContinuousSample, "stopContinuousSample");
        record(&MyThread::ContinuousOneGroupAlarm, "ContinuousOneGroupAlarm");
        record(&MyThread::MCCloseOver, "MCCloseOver");
        record(&MyThread::MCTestFailed, "MCTestFailed");
        record(&MyThread::ParamPrift, "ParamPrift");
        record(&MyThread::readAlarmFinish, "readAlarmFinish");
        record(&MyThread::readDIDOFinish, "readDIDOFinish");
        record(&MyThread::readJogGainParaFinish, "readJogGainParaFinish");
        return openAndRun(baudIndex);
    }

    FullDrive *full = nullptr;
};

// The last `n` requests of a drive's log, for a failure message.
QString logTail(const QVector<DriveSim::Request> &log, int n)
{
    QString out;
    for (int i = qMax(0, int(log.size()) - n); i < log.size(); ++i)
        out += QString(" [%1: %2 0x%3=0x%4%5]")
                   .arg(i).arg(log[i].function).arg(log[i].address, 0, 16).arg(log[i].value, 0, 16)
                   .arg(log[i].answered ? "" : " unanswered");
    return out;
}

bool isEStop(const DriveSim::Request &r)
{
    return r.function == 0x06 && r.address == DriveStatus::RegEStop && r.value == 1;
}

JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
} // namespace

class tst_estop : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(rig.start()); }
    void cleanup()
    {
        rig.sim->setRequestObserver(nullptr);
        rig.stop();
    }

    void takenInEveryJobState_data();
    void takenInEveryJobState();
    void takenWhileStreamingEndsSamplingCleanly();
    void takenDuringTheMotorReadBackWait();
    void reachesABusyDriveBeforeTheNextRequest();
    void everyPressCutsTheWaitOfTheRequestOnItsWay();
    void releaseAnsweredLateIsAcknowledged();

private:
    // Job starters and the test that the job has come to its end, by the table's job name.
    void startJob(const QString &job);
    bool jobEnded(const QString &job);

    EStopRig rig;
    std::atomic<int> m_seen{0};
    std::atomic<int> m_pressedAt{-1};
};

void tst_estop::startJob(const QString &job)
{
    if (job == "status cycle") {
        return;
    } else if (job == "capture upload") {
        ScopeRig::armSingleCapture();
        QVERIFY(rig.waitForArg("SingleSampleResponse", 2, 20000));
        ScopeRig::startUpload();
    } else if (job == "parameter batch") {
        QList<BatchRig::Item> items;
        for (quint16 reg : DriveParams::DIDORegisters)
            items.append({reg, 16, 0});
        BatchRig::postRead(items);
    } else if (job == "alarm history") {
        m_parameter._modbus.CyclicPoll = false;
        m_parameter._Alarm.ReadRequest = 1;
    } else if (job == "DI/DO read") {
        m_parameter._modbus.CyclicPoll = false;
        m_parameter._DIDO.ReadRequest = true;
    } else if (job == "positioning run") {
        QVERIFY(ScopeRig::enterTrialMode());
        jg.StartPosition = jg.CurrentPosition.load();
        jg.RunMode = 1;
        jg.RunCommand = 1;
        m_parameter._modbus.CyclicPoll = false;
        jg.RunRequest = 1;
    } else if (job == "JOG held") {
        QVERIFY(ScopeRig::enterTrialMode());
        jg.JogReleased = 0;
        jg.JogState = 1;
        jg.JogActive = 1;
        m_parameter._modbus.CyclicPoll = false;
    } else if (job == "frequency test") {
        m_parameter._modbus.CyclicPoll = false;
        m_parameter._MC.TestRunning = 1;
    }
}

bool tst_estop::jobEnded(const QString &job)
{
    auto signalled = [&](const char *name) { return rig.waitFor(name, 1, 60000); };
    if (job == "status cycle")
        return rig.waitForCycles(1);
    if (job == "capture upload")
        return signalled("SingleSampleFinish");
    if (job == "parameter batch")
        return signalled("ParamPrift") && rig.named("ParamPrift").first().args.at(0).toBool();
    if (job == "alarm history")
        return signalled("readAlarmFinish") && rig.named("readAlarmFinish").first().args.at(0).toBool();
    if (job == "DI/DO read")
        return signalled("readDIDOFinish") && rig.named("readDIDOFinish").first().args.at(0).toBool();
    if (job == "positioning run") {
        jg.RunCommand = 0;
        jg.PauseRequest = 1;
        return TestSupport::waitUntil([] { return !jg.Running && m_parameter._modbus.CyclicPoll; }, 20000);
    }
    if (job == "JOG held") {
        jg.JogReleased = 1;
        return TestSupport::waitUntil([] { return !jg.JogActive && m_parameter._modbus.CyclicPoll; }, 20000);
    }
    // The E-stop ends the frequency test, which then reports that it was not done.
    if (job == "frequency test")
        return signalled("MCTestFailed") && rig.count("MCCloseOver") == 0
               && rig.named("MCTestFailed").first().args.at(0).toInt() == MC_PARA::DriveNotReady;
    return false;
}

// The stop is pressed by the drive's log itself, right when the drive takes the n-th request of
// the kind the row names, so the press always falls into the same step of the job.
void tst_estop::takenInEveryJobState_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("address"); // -1: any register
    QTest::addColumn<int>("nth");
    QTest::newRow("status cycle") << "status cycle" << 0x03 << 0x1300 << 1;
    QTest::newRow("capture upload") << "capture upload" << 0x7B << -1 << 10;
    QTest::newRow("parameter batch") << "parameter batch" << 0x03 << int(DriveParams::DIDORegisters[5]) << 1;
    QTest::newRow("alarm history") << "alarm history" << 0x03 << int(DriveParams::RegAlarmSpeed) << 3;
    QTest::newRow("DI/DO read") << "DI/DO read" << 0x03 << int(DriveParams::DIDORegisters[9]) << 1;
    QTest::newRow("positioning run") << "positioning run" << 0x03 << 0x2F12 << 8;
    QTest::newRow("JOG held") << "JOG held" << 0x03 << 0x2F0E << 2;
    QTest::newRow("frequency test: state polls") << "frequency test" << 0x03 << 0x2F37 << 3;
    QTest::newRow("frequency test: upload") << "frequency test" << 0x7B << -1 << 70;
}

void tst_estop::takenInEveryJobState()
{
    QFETCH(QString, job);
    QFETCH(int, function);
    QFETCH(int, address);
    QFETCH(int, nth);
    rig.sim->clearLog();
    startJob(job);
    m_seen = 0;
    m_pressedAt = -1;
    rig.sim->setRequestObserver([this, function, address, nth](const DriveSim::Request &r) {
        if (r.function != function || (address >= 0 && r.address != address))
            return;
        if (++m_seen == nth && m_pressedAt < 0) {
            m_pressedAt = rig.sim->requests().size() - 1;
            m_parameter._EStop.StopRequest = true;
        }
    });
    QVERIFY(TestSupport::waitUntil([&] { return m_pressedAt >= 0; }, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(!m_parameter._EStop.StopRequest, 10000);
    QVERIFY(rig.full->status.eStopActive());
    QVERIFY(jobEnded(job));
    rig.sim->setRequestObserver(nullptr);

    // The stop is the request right after the one it was pressed during, written once.
    const QVector<DriveSim::Request> log = rig.sim->requests();
    int stops = 0;
    int firstStop = -1;
    for (int i = 0; i < log.size(); ++i) {
        if (isEStop(log[i])) {
            ++stops;
            if (firstStop < 0)
                firstStop = i;
        }
    }
    QCOMPARE(stops, 1);
    QCOMPARE(firstStop, m_pressedAt + 1);
    QVERIFY(log[firstStop].answered);
    QCOMPARE(int(log[firstStop].exception), 0);
}

// While the drive streams, its echo comes among the stream's groups: it is found there, no group
// is taken apart, and sampling then ends the way the stop button ends it.
void tst_estop::takenWhileStreamingEndsSamplingCleanly()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    rig.full->scope.setStreamBaud(115200);
    rig.sim->clearLog();
    ScopeRig::startContinuous(10);
    QVERIFY(TestSupport::waitUntil([&] { return dc.ContinuousRunning.load(); }, 10000));
    QVERIFY(TestSupport::waitUntil([&] { return rig.full->scope.scope.groupsSent() > 40; }, 10000));

    m_parameter._EStop.StopRequest = true;
    QTRY_VERIFY_WITH_TIMEOUT(!m_parameter._EStop.StopRequest, 10000);
    QVERIFY(rig.full->status.eStopActive());
    QVERIFY(rig.waitFor("stopContinuousSample", 1, 10000));
    QVERIFY(!dc.ContinuousRunning);
    QVERIFY(m_parameter._modbus.CyclicPoll);
    QVERIFY(!rig.full->scope.scope.streaming());
    QCOMPARE(rig.count("ContinuousOneGroupAlarm"), 0);

    // Written once and echoed; then the sampler's stop, also echoed.
    const QVector<DriveSim::Request> log = rig.sim->requests();
    int stopAt = -1;
    int samplerStopAt = -1;
    int stops = 0;
    for (int i = 0; i < log.size(); ++i) {
        if (isEStop(log[i])) {
            ++stops;
            stopAt = i;
        } else if (stopAt >= 0 && samplerStopAt < 0 && log[i].function == 0x06 && log[i].address == 0x3214
                   && log[i].value == 2) {
            samplerStopAt = i;
        }
    }
    QCOMPARE(stops, 1);
    QVERIFY(samplerStopAt > stopAt);
    QVERIFY(log[stopAt].answered && log[samplerStopAt].answered);

    // Every group taken is the drive's group of that number.
    QMutexLocker lock(&dc.ContinuousMutex);
    QVERIFY(dc.ContinuousData.size() > 40);
    for (int k = 0; k < dc.ContinuousData.size(); ++k)
        QCOMPARE(dc.ContinuousData[k], rig.full->scope.scope.groupData(k).toHex());
}

// The status cycle waits 800 ms before it reads the motor model back: a stop pressed in that wait
// goes out in it. The worker is stopped before the wait ends, so only a stop served by the wait
// itself (not by the read after it) reaches the drive.
void tst_estop::takenDuringTheMotorReadBackWait()
{
    rig.sim->clearLog();
    std::atomic<bool> pressed{false};
    MyThread *worker = rig.worker;
    rig.sim->setRequestObserver([&pressed, worker](const DriveSim::Request &r) {
        // The cycle's last request before its wait.
        if (r.function == 0x06 && r.address == 0x3214 && r.value == 2 && !pressed.exchange(true)) {
            std::thread([worker] {
                QThread::msleep(200);
                m_parameter._EStop.StopRequest = true;
                QThread::msleep(300);
                worker->requestStop();
            }).detach();
        }
    });
    m_parameter._Access.MotorIDRequest = true;
    QVERIFY(TestSupport::waitUntil([&] { return worker->stopRequested(); }, 20000));
    // Past the end of the wait: the loop has ended and closed the port, so the worker writes
    // nothing more, and the drive has logged the last frame the worker recorded as sent.
    QVERIFY(TestSupport::waitUntil([] { return !m_parameter._modbus.SerialOpen.load(); }, 20000));
    int lastSent = -1;
    {
        QMutexLocker lock(&m_parameter._modbus.Mutex);
        if (!m_parameter._modbus.RequestAddress.isEmpty())
            lastSent = m_parameter._modbus.RequestAddress.last();
    }
    QVERIFY(TestSupport::waitUntil([&] {
        const QVector<DriveSim::Request> log = rig.sim->requests();
        return lastSent < 0 || (!log.isEmpty() && log.last().address == lastSent);
    }, 10000));
    rig.sim->setRequestObserver(nullptr);

    int stops = 0;
    for (const DriveSim::Request &r : rig.sim->requests())
        stops += isEStop(r);
    QCOMPARE(stops, 1);
    QCOMPARE(rig.countRequests(0x03, DriveStatus::RegMotorCode), 0);
}

// A busy drive answers one request in four late, so the worker spends much of its time draining the
// line and waiting for its quiet. Pressed at any moment, the stop is the next frame the worker
// begins: frames the worker had begun when the press was seen may go before it, no later one.
// The drive's log holds every frame the worker wrote since the port opened, in the order written.
void tst_estop::reachesABusyDriveBeforeTheNextRequest()
{
    MyThread *worker = rig.worker;
    ESTOP_PARA &es = m_parameter._EStop;
    rig.sim->answerLateEvery(4, 600);
    QVERIFY(rig.waitForCycles(1));
    const quint32 seed = std::random_device{}();
    std::mt19937 rng(seed);
    for (int press = 0; press < 12; ++press) {
        // When the operator presses it is up to the operator.
        QTest::qWait(int(50 + rng() % 700));
        const int before = int(worker->requestsSent());
        es.StopRequest = true;
        const int begun = int(worker->requestsSent());
        int stopAt = -1;
        QVERIFY(TestSupport::waitUntil([&] {
            const QVector<DriveSim::Request> log = rig.sim->requests();
            for (int i = before; i < log.size() && stopAt < 0; ++i)
                if (isEStop(log[i]))
                    stopAt = i;
            return stopAt >= 0;
        }, 20000));
        QVERIFY2(stopAt <= begun, qPrintable(QString("seed %1, press %2: the stop is frame %3, %4 frames had begun")
                                                 .arg(seed).arg(press).arg(stopAt).arg(begun)));
        QTRY_VERIFY_WITH_TIMEOUT(!es.StopRequest, 20000);
        es.ReleaseRequest = true;
        QVERIFY2(TestSupport::waitUntil([&] { return !es.ReleaseRequest; }, 20000),
                 qPrintable(QString("seed %1, press %2: the release is not acknowledged; the drive got:%3")
                                .arg(seed).arg(press).arg(logTail(rig.sim->requests(), 16))));
    }
}

// A stop the drive did not hear leaves the request on its way a long wait for the line. Two
// presses in that wait, the second after the first was acknowledged: each goes out before the
// request, not only the first.
void tst_estop::everyPressCutsTheWaitOfTheRequestOnItsWay()
{
    // At 2400 baud the wait after an unanswered stop is long: both presses land in it.
    rig.stop();
    QVERIFY(rig.start(0));
    ESTOP_PARA &es = m_parameter._EStop;
    QVERIFY(rig.waitForCycles(1));
    rig.sim->loseRequests(DriveStatus::RegEStop, 1);
    const int pressOn = DriveParams::DIDORegisters[1];
    rig.sim->setRequestObserver([&es, pressOn](const DriveSim::Request &r) {
        if (r.function == 0x03 && r.address == pressOn)
            es.StopRequest = true;
    });
    QList<BatchRig::Item> items;
    for (quint16 reg : DriveParams::DIDORegisters)
        items.append({reg, 16, 0});
    const int before = rig.sim->requests().size();
    BatchRig::postRead(items);
    // The stop the drive did not hear is acknowledged at its repeat; then the two presses.
    QVERIFY(TestSupport::waitUntil([&] { return !es.StopRequest && rig.sim->counters().muted > 0; }, 20000));
    for (int press = 0; press < 2; ++press) {
        es.StopRequest = true;
        QVERIFY(TestSupport::waitUntil([&] { return !es.StopRequest; }, 20000));
    }
    const QVector<DriveSim::Request> log = rig.sim->requests();
    QVector<int> stops;
    for (int i = before; i < log.size(); ++i)
        if (isEStop(log[i]))
            stops << i;
    QVERIFY2(stops.size() == 4, qPrintable(logTail(log, 12)));
    QVERIFY2(!log[stops[0]].answered, qPrintable(logTail(log, 12)));
    // The two presses' stops back to back: nothing of the batch between them.
    QVERIFY2(stops[3] == stops[2] + 1, qPrintable(logTail(log, 12)));
    QVERIFY(rig.waitFor("ParamPrift", 1, 20000));
}

// A drive slow on the release answers every try of it after the reply time-out: the echo of a
// release written after the last stop says the drive is released, wherever it comes.
void tst_estop::releaseAnsweredLateIsAcknowledged()
{
    ESTOP_PARA &es = m_parameter._EStop;
    QVERIFY(rig.waitForCycles(1));
    es.StopRequest = true;
    QTRY_VERIFY_WITH_TIMEOUT(!es.StopRequest, 20000);
    const int stopsBefore = rig.countRequests(0x06, DriveStatus::RegEStop);
    rig.sim->answerLate(DriveStatus::RegEStop, 600, 1000);
    es.ReleaseRequest = true;
    QVERIFY2(TestSupport::waitUntil([&] { return !es.ReleaseRequest; }, 20000),
             qPrintable(QString("the release is not acknowledged; the drive got:%1").arg(logTail(rig.sim->requests(), 16))));
    // Taken from the first try's echo: the worker asks again only while that echo is on its way
    // (a try and its repeat, one more on a machine slow to read it).
    const int releases = rig.countRequests(0x06, DriveStatus::RegEStop) - stopsBefore;
    QVERIFY2(releases >= 1 && releases <= 3,
             qPrintable(QString("%1 release tries; the drive got:%2").arg(releases).arg(logTail(rig.sim->requests(), 16))));
    int stops = 0;
    for (const DriveSim::Request &r : rig.sim->requests())
        stops += isEStop(r);
    QCOMPARE(stops, 1);
    QCOMPARE(rig.sim->registerValue(DriveStatus::RegEStop), quint16(0));
}

QTEST_MAIN(tst_estop)
#include "tst_estop.moc"
