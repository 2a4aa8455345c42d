#ifndef BATCHRIG_H
#define BATCHRIG_H

// The worker (WorkerRig) on a simulated drive that has the parameter memory, alarm history, DI/DO
// and gain registers; the signals of the batch, alarm, DI/DO and gain jobs are recorded.

#include "drive_params.h"
#include "workerrig.h"

#include <QMutexLocker>

class BatchRig : public WorkerRig
{
public:
    bool start()
    {
        resetStore();
        if (!startWorker())
            return false;
        params = add<DriveParams>();
        record(&MyThread::warming, "warming");
        record(&MyThread::readAlarmFinish, "readAlarmFinish");
        record(&MyThread::readDIDOFinish, "readDIDOFinish");
        record(&MyThread::writeDIDOFinish, "writeDIDOFinish");
        record(&MyThread::readGainConfigParaFinish, "readGainConfigParaFinish");
        record(&MyThread::writeGainConfigParaFinish, "writeGainConfigParaFinish");
        record(&MyThread::readGainRunFinish, "readGainRunFinish");
        record(&MyThread::WriteGainRunFinish, "WriteGainRunFinish");
        record(&MyThread::ParamPrift, "ParamPrift");
        record(&MyThread::WriteParaFinish, "WriteParaFinish");
        record(&MyThread::DownLoadParaFinish, "DownLoadParaFinish");
        record(&MyThread::ReadCurrentProgress, "ReadCurrentProgress");
        record(&MyThread::WriteCurrentProgress, "WriteCurrentProgress");
        record(&MyThread::DownLoadCurrentProgress, "DownLoadCurrentProgress");
        return openAndRun(6);
    }

    void closePort() { QMetaObject::invokeMethod(worker, "disconnectserial", Qt::QueuedConnection); }

    // The status cycle runs again: a status read reaches the drive after this call.
    bool statusCycleResumes(int ms = 20000) { return statusCycleAfter(logSize(), ms); }

    static void resetStore()
    {
        m_parameter._modbus.CyclicPoll = true;
        PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
        pt.ReadRequest = pt.WriteRequest = pt.DownloadRequest = false;
        pt.RestartAfterDownload = true;
        pt.DownloadOK = false;
        pt.RetryCount = 0;
        pt.ReadIndex = pt.WriteIndex = pt.DownloadIndex = 0;
        {
            QMutexLocker lock(&pt.Mutex);
            pt.ReadAddress.clear();
            pt.ReadRow.clear();
            pt.ReadWidth.clear();
            pt.ReadMin.clear();
            pt.ReadValue.clear();
            pt.ResultCode.clear();
            pt.WriteAddress.clear();
            pt.WriteValue.clear();
            pt.WriteRow.clear();
            pt.WriteWidth.clear();
            pt.DownloadAddress.clear();
            pt.DownloadValue.clear();
            pt.DownloadRow.clear();
            pt.DownloadWidth.clear();
        }
        ALARM_PARA &al = m_parameter._Alarm;
        al.ReadRequest = al.ClearRequest = al.ResetRequest = 0;
        al.ReadIndex = al.RecordIndex = 0;
        m_parameter._DIDO.ReadRequest = m_parameter._DIDO.WriteRequest = false;
        GAIN_PARA &g = m_parameter._Gain;
        g.ReadConfigRequest = g.WriteConfigRequest = g.RatioReadRequest = g.RatioWriteRequest = 0;
        m_parameter._EStop.StopRequest = m_parameter._EStop.ReleaseRequest = false;
    }

    DriveParams *params = nullptr;
};

#endif // BATCHRIG_H
