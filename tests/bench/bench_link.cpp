// Benchmark of the serial worker's link against the simulated drive (not a test: it only
// reports). The drive paces its replies at the line's byte time. For each baud rate:
//  - the worker thread's CPU use while connected and idle (share of one core),
//  - the status-cycle period divided by its pacing: the cycle wait, per status read its
//    post-write and first-read waits, and the wire of the sampler stop write,
//  - a read batch of every parameter of the catalogue: its time divided by the wire of its
//    requests and replies, and by what a bare master takes for them in the same run.
//
//   bench_link [seconds of idle link per baud rate, default 12]

#include "drive_params.h"
#include "drive_status.h"
#include "idealmaster.h"
#include "drivesim.h"
#include "serial/mythread.h"
#include "serial/parameter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QTextStream>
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
    double pacingMs;
    int cycles;
    int parameters;
    double batchMs;
    double batchWireMs;
    double batchIdealMs;
};

struct CatalogueItem
{
    int address;
    int width;
    qint64 min;
    qint64 max;
    qint64 factory;
};

// Every parameter of the catalogue's source list: register 0xGGNN of PGG.NN, width, range.
QVector<CatalogueItem> catalogue()
{
    QVector<CatalogueItem> items;
    QFile f(QStringLiteral(CATALOGUE_CSV));
    if (!f.open(QIODevice::ReadOnly))
        return items;
    QTextStream in(&f);
    in.setCodec("UTF-8");
    in.readLine();
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split(',');
        if (c.size() < 7)
            continue;
        bool ok = false;
        const int address = c[0].mid(1).toInt(&ok, 16);
        if (ok)
            items.append({address, c[6].toInt(), c[3].toLongLong(), c[4].toLongLong(), c[2].toLongLong()});
    }
    return items;
}

QVector<IdealMaster::Exchange> batchExchanges(const QVector<CatalogueItem> &items)
{
    QVector<IdealMaster::Exchange> out;
    for (const CatalogueItem &it : items)
        out.append(IdealMaster::read(it.address, it.width / 16));
    return out;
}

void addCatalogue(DriveParams &params, const QVector<CatalogueItem> &items)
{
    for (const CatalogueItem &it : items)
        params.addParameter(quint16(it.address), it.width, it.min, it.max, it.factory);
}

double idealBatchMs(int baud, const QVector<CatalogueItem> &items)
{
    DriveSim sim(1);
    if (!sim.start())
        return -1;
    DriveParams params(sim);
    addCatalogue(params, items);
    sim.setLineBaud(baud);
    return IdealMaster::run(sim.slavePath(), batchExchanges(items));
}

// Reads every catalogue parameter through the worker's read batch; ms from the batch's first
// request to ParamPrift, -1 when it did not end.
double runBatch(MyThread *worker, DriveSim &sim, const QVector<CatalogueItem> &items, int baud)
{
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    {
        QMutexLocker lock(&pt.Mutex);
        pt.ReadAddress.clear();
        pt.ReadWidth.clear();
        pt.ReadMin.clear();
        pt.ReadRow.clear();
        pt.ReadValue.clear();
        pt.ResultCode.clear();
        for (const CatalogueItem &it : items) {
            pt.ReadAddress.append(it.address);
            pt.ReadWidth.append(qint16(it.width));
            pt.ReadMin.append(int(it.min));
            pt.ReadRow.append(pt.ReadRow.size());
        }
    }
    pt.ReadIndex = 0;
    pt.RetryCount = 0;
    std::atomic<qint64> endedAt{-1};
    QObject context;
    QObject::connect(worker, &MyThread::ParamPrift, &context, [&](bool) { endedAt = sim.elapsedMs(); },
                     Qt::DirectConnection);
    const int logFrom = sim.requests().size();
    const qint64 askedAt = sim.elapsedMs();
    m_parameter._modbus.CyclicPoll = false;
    pt.ReadRequest = true;
    QElapsedTimer wait;
    wait.start();
    while (endedAt < 0 && wait.elapsed() < 120000)
        pump(50);
    if (endedAt < 0)
        return -1;
    // A status cycle under way when the batch was asked for runs to its end (the sampler stop
    // write) first; the batch's first request follows.
    const QVector<DriveSim::Request> log = sim.requests();
    qint64 from = askedAt;
    for (int i = logFrom; i < log.size(); ++i) {
        const DriveSim::Request &r = log[i];
        if (r.timeMs >= askedAt && r.function == 0x06 && r.address == 0x3214) {
            if (r.timeMs < endedAt)
                from = r.timeMs;
            break;
        }
    }
    qint64 firstAt = -1;
    for (int i = logFrom; i < log.size() && firstAt < 0; ++i)
        if (log[i].timeMs >= from && log[i].function == 0x03 && log[i].address == quint16(items.first().address))
            firstAt = log[i].timeMs;
    // The request is logged once the drive has it: its own line time comes before.
    const double firstRequestMs = 8 * 10 * 1000.0 / baud;
    return endedAt - firstAt + firstRequestMs;
}

Result run(int baudIndex, int baud, int seconds, const QVector<CatalogueItem> &items)
{
    DriveSim sim(1);
    if (!sim.start()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        std::exit(1);
    }
    DriveStatus drive(sim);
    DriveParams params(sim);
    addCatalogue(params, items);
    drive.setAlarm(12);
    sim.setLineBaud(baud);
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
                              Q_ARG(QStringList, QStringList({sim.slavePath(), QString::number(baudIndex), "3", "0", "0"})));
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

    Result res;
    res.baud = baud;
    res.cpuPercent = 100.0 * double(cpu1 - cpu0) / double(wallNs);
    res.cycles = starts.size() - 1;
    res.periodMs = res.cycles > 0 ? double(starts.last() - starts.first()) / res.cycles : 0;
    // Six status reads, each holding the link for the post-write and first-read waits, and the
    // sampler stop write, which takes its wire.
    res.pacingMs = worker->CycleWait + 6 * (worker->PostWriteWait + 170) + 16 * 10 * 1000.0 / baud;

    res.parameters = items.size();
    res.batchMs = runBatch(worker, sim, items, baud);
    res.batchWireMs = IdealMaster::wireMs(batchExchanges(items), baud);

    worker->requestStop();
    thread.quit();
    thread.wait();
    delete worker;
    res.batchIdealMs = idealBatchMs(baud, items);
    return res;
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QString(argv[1]).toInt() : 12;
    const QVector<CatalogueItem> items = catalogue();
    if (items.isEmpty()) {
        std::fprintf(stderr, "no catalogue at %s\n", CATALOGUE_CSV);
        return 1;
    }
    const Result results[] = {run(3, 19200, seconds, items), run(5, 57600, seconds, items),
                              run(6, 115200, seconds, items)};
    std::printf("%-7s %8s %12s %12s %8s %7s | %6s %10s %10s %10s %11s %11s\n", "baud", "CPU %", "cycle",
                "pacing", "ratio", "cycles", "params", "batch", "wire", "bare", "batch/wire", "batch/bare");
    for (const Result &r : results) {
        std::printf("%-7d %8.2f %9.1f ms %9.1f ms %8.3f %7d | %6d %7.0f ms %7.0f ms %7.0f ms %11.3f %11.3f\n",
                    r.baud, r.cpuPercent, r.periodMs, r.pacingMs, r.periodMs / r.pacingMs, r.cycles, r.parameters,
                    r.batchMs, r.batchWireMs, r.batchIdealMs, r.batchMs / r.batchWireMs, r.batchMs / r.batchIdealMs);
    }
    return 0;
}
