#ifndef SCOPERIG_H
#define SCOPERIG_H

// A worker in its own thread, connected over a pty to a simulated drive that has the sampler and
// the trial-mode model, with its loop running. Used by the capture, frequency-test and JOG tests
// and by the benchmark. Signals of the worker are recorded in the test thread (queued).

#include "drive_scopemotion.h"
#include "drivesim.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "qextserialport/win_qextserialport.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QList>
#include <QMetaObject>
#include <QThread>
#include <QVariant>

#include <memory>

class ScopeRig
{
public:
    struct Event
    {
        QString name;
        QList<QVariant> args;
    };

    // baudIndex as in the serial settings (6: 115200 baud).
    bool start(int baudIndex = 6)
    {
        resetStore();
        events.clear();
        sim = std::make_unique<DriveSim>(1);
        if (!sim->start())
            return false;
        drive = std::make_unique<ScopeMotionDrive>(*sim);
        worker = new MyThread;
        worker->moveToThread(&thread);
        thread.start();

        QObject::connect(worker, &MyThread::warming, &context, [this](int c) { record("warming", {c}); });
        QObject::connect(worker, &MyThread::SingleSampleResponse, &context,
                         [this](int s) { record("SingleSampleResponse", {s}); });
        QObject::connect(worker, &MyThread::SingleSampleFinish, &context, [this] { record("SingleSampleFinish", {}); });
        QObject::connect(worker, &MyThread::ContinuousOneGroupAlarm, &context,
                         [this] { record("ContinuousOneGroupAlarm", {}); });
        QObject::connect(worker, &MyThread::stopContinuousSample, &context,
                         [this] { record("stopContinuousSample", {}); });
        QObject::connect(worker, &MyThread::MCCloseOver, &context, [this] { record("MCCloseOver", {}); });
        QObject::connect(worker, &MyThread::readJogGainParaFinish, &context,
                         [this](int num, bool ok, int mode) { record("readJogGainParaFinish", {num, ok, mode}); });

        const QStringList settings{sim->slavePath(), QString::number(baudIndex), "3", "0", "0"};
        QMetaObject::invokeMethod(worker, "initserial", Qt::QueuedConnection, Q_ARG(QStringList, settings));
        if (!TestSupport::waitUntil([] { return m_parameter._modbus.SerialOpen.load(); }, 5000))
            return false;
        m_parameter._modbus.LoopRun = true;
        m_parameter._modbus.CyclicPoll = true;
        QMetaObject::invokeMethod(worker, "myTimeout", Qt::QueuedConnection);
        return true;
    }

    // Ends the loop and the worker thread; the drive goes last.
    void stop()
    {
        if (worker) {
            m_parameter._modbus.LoopRun = false;
            worker->requestStop();
            thread.quit();
            thread.wait(10000);
            // The thread has ended, so the worker (and its port) can go from here.
            delete worker;
            worker = nullptr;
        }
        drive.reset();
        if (sim)
            sim->stop();
        sim.reset();
    }

    ~ScopeRig() { stop(); }

    // Lets the loop finish its turn and return, so the worker thread is idle.
    bool pauseLoop()
    {
        m_parameter._modbus.LoopRun = false;
        // The loop has returned once a queued call gets through the worker's own event loop.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            bool idle = false;
            QMetaObject::invokeMethod(worker, [&idle] { idle = true; }, Qt::BlockingQueuedConnection);
            quint64 before = worker->requestsSent();
            QThread::msleep(300);
            if (idle && worker->requestsSent() == before)
                return true;
        }
        return false;
    }

    void resumeLoop()
    {
        m_parameter._modbus.LoopRun = true;
        QMetaObject::invokeMethod(worker, "myTimeout", Qt::QueuedConnection);
    }

    int count(const QString &name) const
    {
        int n = 0;
        for (const Event &e : events)
            n += e.name == name;
        return n;
    }

    QList<Event> named(const QString &name) const
    {
        QList<Event> out;
        for (const Event &e : events)
            if (e.name == name)
                out.append(e);
        return out;
    }

    bool waitFor(const QString &name, int n = 1, int ms = 20000)
    {
        return TestSupport::waitUntil([&] { return count(name) >= n; }, ms);
    }

    // Requests of the drive's log that belong to the jobs under test: everything but the status
    // cycle's reads and its capture stop write.
    QVector<DriveSim::Request> jobRequests() const
    {
        static const quint16 status[] = {0x2F3D, 0x1300, 0x3209, 0x0000, 0x2F3F, 0x1100, 0x3215, 0x0001};
        QVector<DriveSim::Request> out;
        for (const DriveSim::Request &r : sim->requests()) {
            bool skip = false;
            if (r.function == 0x03)
                for (quint16 s : status)
                    skip = skip || r.address == s;
            if (r.function == 0x06 && r.address == 0x3214 && r.value == 2)
                skip = true;
            if (!skip)
                out.append(r);
        }
        return out;
    }

    static void resetStore()
    {
        DATACURVE_PARA &dc = m_parameter._DATACURVE;
        dc.SingleStart = 0;
        dc.SingleArmed = 0;
        dc.UploadNext = 0;
        dc.UploadDone = 0;
        dc.UploadIdle = 1;
        dc.UploadAddress = 0xAD00;
        dc.SampleSegment = 0;
        dc.SegmentStart = 1;
        dc.Progress = 0;
        dc.ContinuousStart = 0;
        dc.ContinuousRunning = 0;
        dc.ContinuousStop = 0;
        dc.ContinuousFirst = 0;
        {
            QMutexLocker lock(&dc.ContinuousMutex);
            dc.ContinuousData.clear();
        }
        for (auto &ring : dc.SampleBuffer)
            for (qint32 &v : ring)
                v = 0;
        MC_PARA &mc = m_parameter._MC;
        mc.TestRunning = 0;
        mc.ReadyValue = 0;
        mc.TestState = 0;
        mc.UploadSegment = 0;
        mc.UploadAddress = 0xAD00;
        mc.SampleFreq = 16000;
        for (qint16 &v : mc.Response)
            v = 0;
        for (qint16 &v : mc.Command)
            v = 0;
        JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
        jg.ReadAllRequest = jg.EnableRequest = jg.DisableRequest = jg.CloseRequest = 0;
        jg.JogEnabled = jg.JogActive = jg.JogReleased = 0;
        jg.JogState = 0;
        jg.SettingsRequest = jg.RunRequest = jg.Running = jg.PauseRequest = 0;
        jg.TuneRequest = jg.ResultRequest = jg.TuneCancel = 0;
        jg.TuneState = 0;
        jg.TuneResultState = 0;
        m_parameter._EStop.StopRequest = false;
        m_parameter._EStop.ReleaseRequest = false;
        m_parameter._modbus.CyclicPoll = true;
    }

    std::unique_ptr<DriveSim> sim;
    std::unique_ptr<ScopeMotionDrive> drive;
    MyThread *worker = nullptr;
    QThread thread;
    QObject context;
    QList<Event> events;

private:
    void record(const QString &name, const QList<QVariant> &args) { events.append({name, args}); }
};

#endif // SCOPERIG_H
