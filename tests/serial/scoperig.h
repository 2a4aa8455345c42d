#ifndef SCOPERIG_H
#define SCOPERIG_H

// The worker (WorkerRig) on a simulated drive that has the sampler and the trial-mode model. Used
// by the capture, frequency-test and JOG tests and by the benchmark.

#include "drive_scopemotion.h"
#include "qextserialport/win_qextserialport.h"
#include "storereset.h"
#include "workerrig.h"

#include <QElapsedTimer>

class ScopeRig : public WorkerRig
{
public:
    // baudIndex as in the serial settings (6: 115200 baud).
    bool start(int baudIndex = 6)
    {
        stop();
        StoreReset::all();
        // As the frequency-test page leaves it when a test starts.
        m_parameter._MC.TestState = 0;
        if (!startWorker())
            return false;
        drive = add<ScopeMotionDrive>();
        record(&MyThread::warming, "warming");
        record(&MyThread::SingleSampleResponse, "SingleSampleResponse");
        record(&MyThread::SingleSampleFinish, "SingleSampleFinish");
        record(&MyThread::ContinuousOneGroupAlarm, "ContinuousOneGroupAlarm");
        record(&MyThread::stopContinuousSample, "stopContinuousSample");
        record(&MyThread::MCCloseOver, "MCCloseOver");
        record(&MyThread::MCTestFailed, "MCTestFailed");
        record(&MyThread::readJogGainParaFinish, "readJogGainParaFinish");
        return openAndRun(baudIndex);
    }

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

    // Requests of the drive's log that belong to the jobs under test: everything but the status
    // cycle's requests and its reads of the servo state 0x0001.
    QVector<DriveSim::Request> jobRequests() const { return WorkerRig::jobRequests({0x0001}); }

    ScopeMotionDrive *drive = nullptr;
};

#endif // SCOPERIG_H
