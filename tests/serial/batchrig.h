#ifndef BATCHRIG_H
#define BATCHRIG_H

// The worker (WorkerRig) on a simulated drive that has the parameter memory, alarm history, DI/DO
// and gain registers; the signals of the batch, alarm, DI/DO and gain jobs are recorded.

#include "drive_params.h"
#include "storereset.h"
#include "workerrig.h"

class BatchRig : public WorkerRig
{
public:
    bool start()
    {
        stop();
        StoreReset::all();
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

    // The status cycle runs again: a status read reaches the drive after this call.
    bool statusCycleResumes(int ms = 20000) { return statusCycleAfter(logSize(), ms); }

    DriveParams *params = nullptr;
};

#endif // BATCHRIG_H
