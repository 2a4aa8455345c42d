#ifndef SCOPERIG_H
#define SCOPERIG_H

// The worker (WorkerRig) on a simulated drive that has the sampler and the trial-mode model. Used
// by the capture, frequency-test and JOG tests and by the benchmark.

#include "drive_scopemotion.h"
#include "qextserialport/win_qextserialport.h"
#include "workerrig.h"

#include <QElapsedTimer>

class ScopeRig : public WorkerRig
{
public:
    // baudIndex as in the serial settings (6: 115200 baud).
    bool start(int baudIndex = 6)
    {
        if (!startWorker())
            return false;
        // As the frequency-test page leaves it when a test starts.
        m_parameter._MC.TestState = 0;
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

    // Requests of the drive's log that belong to the jobs under test: everything but the status
    // cycle's requests and its reads of the servo state 0x0001.
    QVector<DriveSim::Request> jobRequests() const { return WorkerRig::jobRequests({0x0001}); }

    // Sources of CH1..CH4 the sampler tests record.
    static constexpr int Channels[4] = {0x80, 0x84, 0x87, 0x8E};

    // What the oscilloscope page does to start a single capture.
    static void armSingleCapture()
    {
        DATACURVE_PARA &dc = m_parameter._DATACURVE;
        const qint32 words[11] = {10, 4, Channels[0] << 8 | Channels[1], Channels[2] << 8 | Channels[3],
                                  0x0101, 100, 0, 0, 1, 250, 1};
        for (int i = 0; i < 11; ++i)
            dc.ScopeData[i] = words[i];
        dc.SampleSegment = 0;
        dc.SegmentStart = 1;
        dc.UploadAddress = 0xAD00;
        dc.UploadIdle = 0;
        dc.UploadNext = 0;
        dc.SingleStart = 1;
        m_parameter._modbus.CyclicPoll = false;
    }

    // What the oscilloscope page does once the drive reports the capture complete (state 2): the
    // upload starts, and the status cycle no longer polls the capture state.
    static void startUpload()
    {
        DATACURVE_PARA &dc = m_parameter._DATACURVE;
        dc.SingleArmed = 0;
        dc.UploadNext = 1;
        m_parameter._modbus.CyclicPoll = false;
    }

    // What the oscilloscope page does to start continuous sampling: mode 11, the period in units
    // of 62.5 us, the four sources.
    static void startContinuous(int period)
    {
        DATACURVE_PARA &dc = m_parameter._DATACURVE;
        dc.ScopeData[0] = 11;
        dc.ScopeData[1] = period;
        dc.ScopeData[2] = Channels[0] << 8 | Channels[1];
        dc.ScopeData[3] = Channels[2] << 8 | Channels[3];
        dc.ContinuousFirst = 1;
        m_parameter._modbus.CyclicPoll = false;
        dc.ContinuousStart = 1;
    }

    ScopeMotionDrive *drive = nullptr;
};

#endif // SCOPERIG_H
