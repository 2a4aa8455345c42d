// Benchmark of the serial worker's idle link against the simulated drive (not a test: it only
// reports). For each baud rate it opens the link, lets the status cycle run and reports:
//  - the worker thread's CPU use while connected and idle (share of one core),
//  - the status-cycle period divided by the waits the cycle is built from: the cycle wait, and
//    per request the post-write wait plus, for status reads, the 170 ms first-read wait.
//
//   bench_link [seconds per baud rate, default 12]

#include "drive_status.h"
#include "drivesim.h"
#include "serial/mythread.h"
#include "serial/parameter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// CPU time of one thread of this process in ns, from the scheduler's accounting.
qint64 threadCpuNs(long tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).toLongLong();
}

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

struct Result
{
    int baud;
    double cpuPercent;
    double periodMs;
    double mandatedMs;
    int cycles;
};

Result run(int baudIndex, int baud, int seconds)
{
    DriveSim sim(1);
    if (!sim.start()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        std::exit(1);
    }
    DriveStatus drive(sim);
    drive.setAlarm(12);
    // The drive answers after the bytes of request and reply would have crossed the line.
    sim.setDelay(int(std::ceil((8 + 7) * 10 * 1000.0 / baud)));
    sim.setLogLimit(20000);

    m_parameter._modbus.LoopRun = true;
    m_parameter._modbus.CyclicPoll = true;

    QThread thread;
    auto *worker = new MyThread;
    worker->moveToThread(&thread);
    thread.start();
    std::atomic<long> tid{0};
    QMetaObject::invokeMethod(worker, [&] { tid = long(syscall(SYS_gettid)); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(worker, "initserial", Qt::QueuedConnection,
                              Q_ARG(QStringList, QStringList({sim.slavePath(), QString::number(baudIndex), "3", "0", "2"})));
    QMetaObject::invokeMethod(worker, "myTimeout", Qt::QueuedConnection);

    // Warm up: two cycles.
    pump(4000);
    const qint64 cpu0 = threadCpuNs(tid);
    QElapsedTimer wall;
    wall.start();
    const qint64 simStart = sim.elapsedMs();
    pump(seconds * 1000);
    const qint64 cpu1 = threadCpuNs(tid);
    const qint64 wallNs = wall.nsecsElapsed();

    QList<qint64> starts;
    for (const auto &r : sim.requests()) {
        if (r.function == 0x03 && r.address == 0x2F3D && r.timeMs >= simStart)
            starts << r.timeMs;
    }

    const int postWrite = worker->PostWriteWait;
    const int cycleWait = worker->CycleWait;
    worker->requestStop();
    thread.quit();
    thread.wait();
    delete worker;

    Result res;
    res.baud = baud;
    res.cpuPercent = 100.0 * double(cpu1 - cpu0) / double(wallNs);
    res.cycles = starts.size() - 1;
    res.periodMs = res.cycles > 0 ? double(starts.last() - starts.first()) / res.cycles : 0;
    // Six status reads (post-write wait + 170 ms first-read wait) and the sampler stop write.
    res.mandatedMs = cycleWait + 6 * (postWrite + 170) + postWrite;
    return res;
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QString(argv[1]).toInt() : 12;
    std::printf("%-8s %12s %14s %14s %8s %8s\n", "baud", "worker CPU %", "cycle period", "mandated waits",
                "ratio", "cycles");
    const Result results[] = {run(5, 57600, seconds), run(6, 115200, seconds)};
    for (const Result &r : results) {
        std::printf("%-8d %12.2f %11.1f ms %11.1f ms %8.3f %8d\n", r.baud, r.cpuPercent, r.periodMs, r.mandatedMs,
                    r.periodMs / r.mandatedMs, r.cycles);
    }
    return 0;
}
