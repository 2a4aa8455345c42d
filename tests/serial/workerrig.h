#ifndef WORKERRIG_H
#define WORKERRIG_H

// The serial worker on its own, without the settings dialog: a MyThread in its own thread,
// connected over a pty to a simulated drive, with its loop and status cycle running. The signals
// a rig asks for are recorded in the test thread (queued), in order.

#include "serial/mythread.h"
#include "serial/parameter.h"
#include "simdrive.h"
#include "storereset.h"

#include <QList>
#include <QMetaObject>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <initializer_list>

// Ends a worker's loop and its thread, then the worker (and its port).
inline void endWorker(MyThread *&worker, QThread &thread)
{
    if (!worker)
        return;
    m_parameter._modbus.LoopRun = false;
    worker->requestStop();
    thread.quit();
    thread.wait(10000);
    // The thread has ended, so the worker can go from here.
    delete worker;
    worker = nullptr;
}

// Opens `path` in the worker (baudIndex as in the serial settings, 6: 115200 baud) and starts its
// loop with the status cycle, as the settings dialog does; true once the port is open.
inline bool openAndRunWorker(MyThread *worker, const QString &path, int baudIndex)
{
    const QStringList settings{path, QString::number(baudIndex), "3", "0", "0"};
    QMetaObject::invokeMethod(worker, "initserial", Qt::QueuedConnection, Q_ARG(QStringList, settings));
    if (!TestSupport::waitUntil([] { return m_parameter._modbus.SerialOpen.load(); }, 10000))
        return false;
    m_parameter._modbus.LoopRun = true;
    m_parameter._modbus.CyclicPoll = true;
    QMetaObject::invokeMethod(worker, "myTimeout", Qt::QueuedConnection);
    return true;
}

class WorkerRig : public SimDrive
{
public:
    struct Event
    {
        QString name;
        QList<QVariant> args;
        int epoch = 0; // the rig's epoch when the worker emitted it
    };

    // Starts a new epoch and returns it: waitForArg(..., since) then counts only what the worker
    // emitted from here on, not a report still on its way from before.
    int mark() { return ++m_epoch; }

    ~WorkerRig() { stop(); }

    // Ends the loop and the worker thread; the drive's behaviours go next, the drive last.
    void stop()
    {
        endWorker(worker, thread);
        releaseDrive();
        m_parameter._modbus.SerialOpen = false;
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

    bool waitFor(const QString &name, int n = 1, int ms = 30000)
    {
        return TestSupport::waitUntil([&] { return count(name) >= n; }, ms);
    }

    // Waits for an event `name` whose first argument is `value`, emitted in epoch `since` or later.
    bool waitForArg(const QString &name, int value, int ms = 30000, int since = 0)
    {
        return TestSupport::waitUntil([&] {
            for (const Event &e : events)
                if (e.name == name && e.args.value(0).toInt() == value && e.epoch >= since)
                    return true;
            return false;
        }, ms);
    }

    // The drive's log without the status cycle's requests and without reads of `alsoSkip`.
    QVector<DriveSim::Request> jobRequests(std::initializer_list<quint16> alsoSkip = {}) const
    {
        QVector<DriveSim::Request> out;
        for (const DriveSim::Request &r : sim->requests()) {
            bool skip = isStatusRequest(r);
            if (r.function == 0x03)
                for (quint16 s : alsoSkip)
                    skip = skip || r.address == s;
            if (!skip)
                out.append(r);
        }
        return out;
    }

    // Opens the port (baudIndex as in the serial settings, 6: 115200 baud) and starts the loop
    // with its status cycle, as the settings dialog does; also to open it again after closePort().
    bool openAndRun(int baudIndex = 6) { return openAndRunWorker(worker, sim->slavePath(), baudIndex); }

    // Closes the port, as the settings dialog's close button does; the loop ends with it.
    void closePort() { QMetaObject::invokeMethod(worker, "disconnectserial", Qt::QueuedConnection); }

    // What the JOG and tuning wizard does to enter the trial mode, with waitMs between the moves
    // of a positioning run; true once the worker has entered it and given the link back to the
    // status cycle.
    static bool enterTrialMode(int waitMs = 150)
    {
        JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
        jg.WaitTime = waitMs;
        m_parameter._modbus.CyclicPoll = false;
        jg.EnableRequest = 1;
        return TestSupport::waitUntil([&jg] { return jg.JogEnabled && m_parameter._modbus.CyclicPoll; }, 15000);
    }

    MyThread *worker = nullptr;
    QThread thread;
    QObject context;
    QList<Event> events;

protected:
    // The store back to the program's start, a fresh drive on its pty and the worker in its
    // running thread, port not yet open. `Drive` is the DriveSim itself or a composition that
    // holds it as its member `sim` (FullDrive); null when no pty can be made.
    template <typename Drive = DriveSim>
    Drive *startWorker()
    {
        // The store is rebuilt only while no worker thread runs.
        stop();
        StoreReset::all();
        events.clear();
        // What an earlier worker emitted and the test thread has not taken yet is not this one's.
        m_workerEpoch = mark();
        Drive *drive = startDrive<Drive>();
        if (!drive)
            return nullptr;
        worker = new MyThread;
        worker->moveToThread(&thread);
        thread.start();
        return drive;
    }

    // Records each emission of `signal` as an event `name` with its arguments, stamped in the
    // worker's thread with the epoch it was emitted in, and kept in the test thread in order.
    template <typename Signal>
    void record(Signal signal, const char *name)
    {
        QObject::connect(
            worker, signal, worker,
            [this, name](auto... args) {
                Event e{QString::fromLatin1(name), {QVariant::fromValue(args)...}, m_epoch.load()};
                QMetaObject::invokeMethod(
                    &context,
                    [this, e] {
                        if (e.epoch >= m_workerEpoch)
                            events.append(e);
                    },
                    Qt::QueuedConnection);
            },
            Qt::DirectConnection);
    }

private:
    std::atomic<int> m_epoch{0};
    // The epoch the running worker was started in.
    int m_workerEpoch = 0;

};

#endif // WORKERRIG_H
