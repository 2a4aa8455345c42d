#ifndef BATCHRIG_H
#define BATCHRIG_H

// A worker in its own thread with its loop running, connected over a pty to a simulated drive
// that has the parameter memory, alarm history, DI/DO and gain registers. The worker's signals of
// the batch, alarm, DI/DO and gain jobs are recorded in the test thread (queued), in order.

#include "drive_params.h"
#include "drivesim.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "testsupport.h"

#include <QList>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>
#include <QVariant>

#include <memory>

class BatchRig
{
public:
    struct Event
    {
        QString name;
        QList<QVariant> args;
    };

    bool start()
    {
        resetStore();
        events.clear();
        sim = std::make_unique<DriveSim>(1);
        if (!sim->start())
            return false;
        params = std::make_unique<DriveParams>(*sim);
        worker = new MyThread;
        worker->moveToThread(&thread);
        thread.start();

        auto on = [this](auto signal, const char *name) {
            QObject::connect(worker, signal, &context, [this, name](auto... args) {
                events.append({QString::fromLatin1(name), {QVariant::fromValue(args)...}});
            });
        };
        on(&MyThread::warming, "warming");
        on(&MyThread::readAlarmFinish, "readAlarmFinish");
        on(&MyThread::readDIDOFinish, "readDIDOFinish");
        on(&MyThread::writeDIDOFinish, "writeDIDOFinish");
        on(&MyThread::readGainConfigParaFinish, "readGainConfigParaFinish");
        on(&MyThread::writeGainConfigParaFinish, "writeGainConfigParaFinish");
        on(&MyThread::readGainRunFinish, "readGainRunFinish");
        on(&MyThread::WriteGainRunFinish, "WriteGainRunFinish");
        on(&MyThread::ParamPrift, "ParamPrift");
        on(&MyThread::WriteParaFinish, "WriteParaFinish");
        on(&MyThread::DownLoadParaFinish, "DownLoadParaFinish");
        on(&MyThread::ReadCurrentProgress, "ReadCurrentProgress");
        on(&MyThread::WriteCurrentProgress, "WriteCurrentProgress");
        on(&MyThread::DownLoadCurrentProgress, "DownLoadCurrentProgress");

        const QStringList settings{sim->slavePath(), "6", "3", "0", "0"};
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
            delete worker;
            worker = nullptr;
        }
        params.reset();
        if (sim)
            sim->stop();
        sim.reset();
        m_parameter._modbus.SerialOpen = false;
    }

    ~BatchRig() { stop(); }

    void closePort() { QMetaObject::invokeMethod(worker, "disconnectserial", Qt::QueuedConnection); }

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

    bool waitFor(const QString &name, int n = 1, int ms = 30000)
    {
        return TestSupport::waitUntil([&] { return count(name) >= n; }, ms);
    }

    static bool isStatusRequest(const DriveSim::Request &r)
    {
        static const quint16 status[] = {0x2F3D, 0x1300, 0x3209, 0x0000, 0x2F3F, 0x1100, 0x3215};
        if (r.function == 0x03)
            for (quint16 s : status)
                if (r.address == s)
                    return true;
        return r.function == 0x06 && r.address == 0x3214 && r.value == 2;
    }

    // The drive's log without the status cycle's requests.
    QVector<DriveSim::Request> jobRequests() const
    {
        QVector<DriveSim::Request> out;
        for (const DriveSim::Request &r : sim->requests())
            if (!isStatusRequest(r))
                out.append(r);
        return out;
    }

    // The status cycle runs again: a status read reaches the drive after this call.
    bool statusCycleResumes(int ms = 20000)
    {
        const int before = sim->requests().size();
        return TestSupport::waitUntil(
            [&] {
                const QVector<DriveSim::Request> log = sim->requests();
                for (int i = before; i < log.size(); ++i)
                    if (log[i].function == 0x03 && log[i].address == 0x2F3D)
                        return true;
                return false;
            },
            ms);
    }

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

    std::unique_ptr<DriveSim> sim;
    std::unique_ptr<DriveParams> params;
    MyThread *worker = nullptr;
    QThread thread;
    QObject context;
    QList<Event> events;
};

#endif // BATCHRIG_H
