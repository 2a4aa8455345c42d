#ifndef BATCHRIG_H
#define BATCHRIG_H

// The worker (WorkerRig) on a simulated drive that has the parameter memory, alarm history, DI/DO
// and gain registers; the signals of the batch, alarm, DI/DO and gain jobs are recorded.

#include "drive_params.h"
#include "fulldrive.h"
#include "workerrig.h"

#include <QMutexLocker>
#include <QTest>
#include <QVector>

#include <functional>

class BatchRig : public WorkerRig
{
public:
    // baudIndex as in the serial settings (6: 115200 baud, 2: 9600 baud).
    bool start(int baudIndex = 6)
    {
        if (!startWorker())
            return false;
        params = add<DriveParams>();
        recordJobs();
        return openAndRun(baudIndex);
    }

    // The same on the whole simulated drive (parameters, sampler, trial mode, status words), with
    // the sampler's, the frequency test's and the wizard's signals recorded too. `beforeOpen` runs
    // once the drive is there and before the port opens (knobs for the very first request).
    bool startFull(int baudIndex = 6, const std::function<void()> &beforeOpen = {})
    {
        // As the frequency-test page leaves it when a test starts.
        m_parameter._MC.TestState = 0;
        full = startWorker<FullDrive>();
        if (!full)
            return false;
        params = &full->params;
        recordJobs();
        record(&MyThread::SingleSampleResponse, "SingleSampleResponse");
        record(&MyThread::SingleSampleFinish, "SingleSampleFinish");
        record(&MyThread::MCCloseOver, "MCCloseOver");
        record(&MyThread::MCTestFailed, "MCTestFailed");
        record(&MyThread::readJogGainParaFinish, "readJogGainParaFinish");
        if (beforeOpen)
            beforeOpen();
        return openAndRun(baudIndex);
    }

    // Records the signals of the batch, alarm, DI/DO and gain jobs.
    void recordJobs()
    {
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
    }

    // The status cycle runs again: a status read reaches the drive after this call.
    bool statusCycleResumes(int ms = 20000) { return statusCycleAfter(logSize(), ms); }

    // One parameter of a batch.
    struct Item
    {
        int address;
        int width;
        int minOrValue; // read: the minimum; write and download: the value
    };

    // Empties the read batch's lists and counters, as before a batch of a fresh window.
    static void clearRead()
    {
        PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
        pt.clearReadLists();
        pt.RetryCount = 0;
    }

    static void postRead(const QList<Item> &items)
    {
        PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
        {
            QMutexLocker lock(&pt.Mutex);
            for (const Item &it : items) {
                pt.ReadAddress.append(it.address);
                pt.ReadWidth.append(qint16(it.width));
                pt.ReadMin.append(it.minOrValue);
                pt.ReadRow.append(pt.ReadRow.size());
            }
        }
        m_parameter._modbus.CyclicPoll = false;
        pt.ReadRequest = true;
    }

    // What the parameter windows do to start a write or download batch.
    static void postWrite(const QList<Item> &items, bool download)
    {
        PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
        {
            QMutexLocker lock(&pt.Mutex);
            for (const Item &it : items) {
                (download ? pt.DownloadAddress : pt.WriteAddress).append(it.address);
                (download ? pt.DownloadWidth : pt.WriteWidth).append(qint16(it.width));
                (download ? pt.DownloadValue : pt.WriteValue).append(it.minOrValue);
            }
        }
        m_parameter._modbus.CyclicPoll = false;
        (download ? pt.DownloadRequest : pt.WriteRequest) = true;
    }

    // The sixteen DI/DO codes of the store in the drive's register order (DriveParams::DIDORegisters).
    static QVector<qint16 *> didoCodes(DIDO_PARA &d)
    {
        QVector<qint16 *> codes(16);
        for (int i = 0; i < 4; ++i) {
            codes[i] = &d.DIFunction[i];
            codes[4 + i] = &d.DILogic[i];
            codes[8 + i] = &d.DOFunction[i];
            codes[12 + i] = &d.DOLogic[i];
        }
        return codes;
    }

    // An event `name` with first argument `value` among those from index `from` on.
    bool waitForArgAfter(const QString &name, int value, int from, int ms = 60000)
    {
        return TestSupport::waitUntil([&] {
            for (int i = from; i < events.size(); ++i)
                if (events[i].name == name && events[i].args.value(0).toInt() == value)
                    return true;
            return false;
        }, ms);
    }

    DriveParams *params = nullptr;
    FullDrive *full = nullptr; // startFull() only
};

// The parameter batch's result codes and values read so far, as the windows take them.
inline QList<qint16> resultCodes()
{
    QMutexLocker lock(&m_parameter._ParaTransfer.Mutex);
    return m_parameter._ParaTransfer.ResultCode;
}

inline QList<int> readValues()
{
    QMutexLocker lock(&m_parameter._ParaTransfer.Mutex);
    return m_parameter._ParaTransfer.ReadValue;
}

// The alarm history in the store is the drive's, record by record.
inline void compareAlarmHistory(const DriveParams &drive)
{
    const ALARM_PARA &al = m_parameter._Alarm;
    for (int i = 0; i < ALARM_PARA::RecordCount; ++i) {
        const DriveParams::AlarmRecord r = drive.alarmRecord(i);
        QCOMPARE(al.Code[i], QString::number(r.code));
        QCOMPARE(quint32(al.Time[i]), r.time);
        QCOMPARE(al.Speed[i], r.speed);
        QCOMPARE(al.CurrentU[i], r.currentU);
        QCOMPARE(al.CurrentV[i], r.currentV);
        QCOMPARE(al.BusVoltage[i], r.busVoltage);
        QCOMPARE(al.InputState[i], qint32(r.inputs));
        QCOMPARE(al.OutputState[i], qint32(r.outputs));
    }
}

// The frequency test's result in the store is the drive's, sample by sample.
inline void compareFrequencyResult(const DriveScope &scope)
{
    const MC_PARA &mc = m_parameter._MC;
    const QVector<qint16> response = scope.testResponse();
    const QVector<qint16> command = scope.testCommand();
    for (int n = 0; n < 4096; ++n)
        if (mc.Response[n] != response[n] || mc.Command[n] != command[n])
            QFAIL(qPrintable(QString("sample %1: %2/%3, drive %4/%5")
                                 .arg(n).arg(mc.Response[n]).arg(mc.Command[n]).arg(response[n]).arg(command[n])));
}

#endif // BATCHRIG_H
