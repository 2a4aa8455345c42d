// Benchmark of the serial worker's link against the simulated drive (not a test: it only
// reports). The drive paces its replies at the line's byte time. The reference is libmodbus 3.1 as
// an RTU master on the same kind of drive in the same run. For 9600, 57600 and 115200 baud:
//  - idle CPU: the worker thread's share of one core while connected and idle, against libmodbus
//    running the same paced status pass;
//  - the status-cycle period divided by its pacing: the cycle wait, per status read its
//    post-write and first-read waits, and the wire of the sampler stop write;
//  - a read batch of every parameter of the catalogue, from the flag the window sets to the
//    batch's end, against libmodbus reading the same registers with the 3.5 characters of quiet
//    an RTU master keeps after each reply (and bare), and against their wire;
//  - request latency: from the flag of a one-item write batch, set at random phases of the status
//    pass, to its frame at the drive (min/median/max of 30).
// Then, for every baud rate from 2400 to 115200, the E-stop: from the press, at random phases of
// the status pass, to the stop's frame at the drive (min/median/max of 30), beside the longest
// exchange the press can fall into (a status read's time-out).
//
//   bench_link [seconds of idle link per baud rate, default 12] [link|estop: only that part]

#include "drive_params.h"
#include "drive_status.h"
#include "drivesim.h"
#include "idealmaster.h"
#include "libmodbusmaster.h"
#include "serial/mythread.h"
#include "serial/parameter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <functional>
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

struct Spread
{
    double min = -1;
    double median = -1;
    double max = -1;
};

Spread spread(QVector<double> v)
{
    Spread s;
    if (v.isEmpty())
        return s;
    std::sort(v.begin(), v.end());
    s.min = v.first();
    s.max = v.last();
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return s;
}

struct Result
{
    int baud;
    double cpuPercent;
    double cpuReferencePercent;
    double periodMs;
    double pacingMs;
    int cycles;
    int parameters;
    double batchMs;
    double batchWireMs;
    double batchReferenceMs;
    double batchBareMs;
    Spread latency;
};

struct EStopResult
{
    int baud;
    Spread latency;
    double statusTimeoutMs;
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

// The same registers read by libmodbus on a drive of its own, paced at the same baud, bare or
// keeping the 3.5 characters of quiet the worker keeps.
double referenceBatchMs(int baud, const QVector<CatalogueItem> &items, double quietChars)
{
    DriveSim sim(1);
    if (!sim.start())
        return -1;
    DriveParams params(sim);
    addCatalogue(params, items);
    sim.setLineBaud(baud);
    QVector<LibModbusMaster::Read> reads;
    for (const CatalogueItem &it : items)
        reads.append({it.address, it.width / 16});
    return LibModbusMaster::readAll(sim.slavePath(), baud, reads, quietChars);
}

double referenceIdleCpu(int baud, int cycleWaitMs, int holdMs, int seconds)
{
    DriveSim sim(1);
    if (!sim.start())
        return -1;
    DriveStatus drive(sim);
    sim.setLineBaud(baud);
    return LibModbusMaster::pacedStatusCpuPercent(sim.slavePath(), baud, cycleWaitMs, holdMs, seconds);
}

// A worker on its own thread, connected to a paced drive and running its status cycle.
struct Link
{
    DriveSim sim{1};
    DriveStatus *drive = nullptr;
    DriveParams *params = nullptr;
    QThread thread;
    MyThread *worker = nullptr;
    std::atomic<long> tid{0};

    bool start(int baudIndex, int baud)
    {
        if (!sim.start())
            return false;
        drive = new DriveStatus(sim);
        params = new DriveParams(sim);
        drive->setAlarm(12);
        sim.setLineBaud(baud);
        sim.setLogLimit(20000);
        m_parameter._modbus.LoopRun = true;
        m_parameter._modbus.CyclicPoll = true;
        worker = new MyThread;
        worker->moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(worker, [this] { tid = long(syscall(SYS_gettid)); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(worker, "initserial", Qt::QueuedConnection,
                                  Q_ARG(QStringList, QStringList({sim.slavePath(), QString::number(baudIndex), "3", "0", "0"})));
        QMetaObject::invokeMethod(worker, "myTimeout", Qt::QueuedConnection);
        return true;
    }

    ~Link()
    {
        if (worker) {
            worker->requestStop();
            thread.quit();
            thread.wait();
            delete worker;
        }
        delete params;
        delete drive;
        m_parameter._modbus.SerialOpen = false;
    }

    // Ms on the drive's clock of the first request at or after `from` that `match` accepts; -1.
    template <typename Match>
    qint64 firstAt(qint64 from, Match match) const
    {
        for (const DriveSim::Request &r : sim.requests())
            if (r.timeMs >= from && match(r))
                return r.timeMs;
        return -1;
    }

    // A status pass's length: the cycle wait and six paced status reads.
    int passMs() const { return worker->CycleWait + 6 * (worker->PostWriteWait + 170); }
};

void waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        pump(2);
}

// Reads every catalogue parameter through the worker's read batch; ms from the flag to
// ParamPrift, -1 when it did not end.
double runBatch(Link &link, const QVector<CatalogueItem> &items)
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
    QObject::connect(link.worker, &MyThread::ParamPrift, &context, [&](bool) { endedAt = link.sim.elapsedMs(); },
                     Qt::DirectConnection);
    const qint64 askedAt = link.sim.elapsedMs();
    m_parameter._modbus.CyclicPoll = false;
    pt.ReadRequest = true;
    waitUntil([&] { return endedAt >= 0; }, 120000);
    return endedAt < 0 ? -1 : double(endedAt - askedAt);
}

// One-item write batches posted at random phases of the status pass: ms from the flag to the
// item's frame at the drive.
Spread requestLatency(Link &link, int address, int value, int presses)
{
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    QVector<double> ms;
    for (int i = 0; i < presses; ++i) {
        pump(QRandomGenerator::global()->bounded(link.passMs()));
        {
            QMutexLocker lock(&pt.Mutex);
            pt.WriteAddress = {address};
            pt.WriteWidth = {16};
            pt.WriteValue = {value};
            pt.ResultCode.clear();
        }
        pt.WriteIndex = 0;
        pt.RetryCount = 0;
        const qint64 flagAt = link.sim.elapsedMs();
        m_parameter._modbus.CyclicPoll = false;
        pt.WriteRequest = true;
        waitUntil([&] { return !pt.WriteRequest; }, 10000);
        const qint64 at = link.firstAt(flagAt, [&](const DriveSim::Request &r) {
            return r.function == 0x06 && r.address == address;
        });
        if (at >= 0)
            ms.append(double(at - flagAt));
    }
    return spread(ms);
}

Result run(int baudIndex, int baud, int seconds, const QVector<CatalogueItem> &items)
{
    Result res{};
    res.baud = baud;
    int cycleWait = 0;
    int hold = 0;
    {
        Link link;
        if (!link.start(baudIndex, baud)) {
            std::fprintf(stderr, "no pseudo-terminal\n");
            std::exit(1);
        }
        addCatalogue(*link.params, items);
        // Warm up: two cycles.
        pump(4000);
        const qint64 cpu0 = threadCpuNs(link.tid);
        QElapsedTimer wall;
        wall.start();
        const qint64 simStart = link.sim.elapsedMs();
        pump(seconds * 1000);
        const qint64 cpu1 = threadCpuNs(link.tid);
        const qint64 wallNs = wall.nsecsElapsed();

        QList<qint64> starts;
        for (const auto &r : link.sim.requests()) {
            if (r.function == 0x03 && r.address == 0x2F3D && r.timeMs >= simStart)
                starts << r.timeMs;
        }
        res.cpuPercent = 100.0 * double(cpu1 - cpu0) / double(wallNs);
        res.cycles = starts.size() - 1;
        res.periodMs = res.cycles > 0 ? double(starts.last() - starts.first()) / res.cycles : 0;
        cycleWait = link.worker->CycleWait;
        hold = link.worker->PostWriteWait + 170;
        // Six status reads, each holding the link for the post-write and first-read waits, and
        // the sampler stop write, which takes its wire.
        res.pacingMs = cycleWait + 6 * hold + 16 * 10 * 1000.0 / baud;

        res.parameters = items.size();
        res.batchMs = runBatch(link, items);
        res.batchWireMs = IdealMaster::wireMs(batchExchanges(items), baud);
        const CatalogueItem &first = *std::find_if(items.begin(), items.end(),
                                                   [](const CatalogueItem &it) { return it.width == 16; });
        res.latency = requestLatency(link, first.address, int(first.factory), 30);
    }
    res.batchBareMs = referenceBatchMs(baud, items, 0);
    res.batchReferenceMs = referenceBatchMs(baud, items, 3.5);
    res.cpuReferencePercent = referenceIdleCpu(baud, cycleWait, hold, seconds);
    return res;
}

EStopResult runEStop(int baudIndex, int baud, int presses)
{
    EStopResult res{};
    res.baud = baud;
    Link link;
    if (!link.start(baudIndex, baud))
        std::exit(1);
    pump(2 * link.passMs());
    QVector<double> ms;
    for (int i = 0; i < presses; ++i) {
        pump(QRandomGenerator::global()->bounded(link.passMs()));
        const qint64 pressedAt = link.sim.elapsedMs();
        m_parameter._EStop.StopRequest = true;
        waitUntil([] { return !m_parameter._EStop.StopRequest; }, 10000);
        const qint64 at = link.firstAt(pressedAt, [](const DriveSim::Request &r) {
            return r.function == 0x06 && r.address == DriveStatus::RegEStop && r.value == 1;
        });
        if (at >= 0)
            ms.append(double(at - pressedAt));
    }
    res.latency = spread(ms);
    // A status read: post-write and first-read waits, three empty re-reads, five length re-reads.
    res.statusTimeoutMs = link.worker->PostWriteWait + 170 + 30 + 50;
    return res;
}
}

namespace
{
void linkFigures(int seconds, const QVector<CatalogueItem> &items);
void eStopFigures();
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QString(argv[1]).toInt() : 12;
    const QString part = argc > 2 ? QString(argv[2]) : QString();
    const QVector<CatalogueItem> items = catalogue();
    if (items.isEmpty()) {
        std::fprintf(stderr, "no catalogue at %s\n", CATALOGUE_CSV);
        return 1;
    }
    if (part != "estop")
        linkFigures(seconds, items);
    if (part != "link")
        eStopFigures();
    return 0;
}

namespace
{
void linkFigures(int seconds, const QVector<CatalogueItem> &items)
{
    const Result results[] = {run(2, 9600, seconds, items), run(5, 57600, seconds, items),
                              run(6, 115200, seconds, items)};
    // libmodbus+q: libmodbus keeping 3.5 characters of quiet after each reply, as the worker does.
    std::printf("%-7s %7s %9s %6s | %9s %9s %6s %6s | %6s %9s %11s %6s %9s %6s %9s | %s\n", "baud", "CPU %",
                "libmodbus", "ratio", "cycle", "pacing", "ratio", "cycles", "params", "batch", "libmodbus+q",
                "ratio", "libmodbus", "ratio", "wire", "request latency min/median/max");
    for (const Result &r : results) {
        std::printf("%-7d %7.2f %9.2f %6.2f | %6.1f ms %6.1f ms %6.3f %6d | %6d %6.0f ms %8.0f ms %6.3f %6.0f ms "
                    "%6.3f %6.0f ms | %.0f / %.0f / %.0f ms\n",
                    r.baud, r.cpuPercent, r.cpuReferencePercent, r.cpuPercent / r.cpuReferencePercent, r.periodMs,
                    r.pacingMs, r.periodMs / r.pacingMs, r.cycles, r.parameters, r.batchMs, r.batchReferenceMs,
                    r.batchMs / r.batchReferenceMs, r.batchBareMs, r.batchMs / r.batchBareMs, r.batchWireMs,
                    r.latency.min, r.latency.median, r.latency.max);
    }
    std::fflush(stdout);
}

void eStopFigures()
{
    std::printf("\n%-7s %s %s\n", "baud", "E-stop press to frame min/median/max", "(status-read time-out)");
    const int bauds[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
    for (int i = 0; i < 7; ++i) {
        const EStopResult r = runEStop(i, bauds[i], 30);
        std::printf("%-7d %.0f / %.0f / %.0f ms   (%.0f ms)\n", r.baud, r.latency.min, r.latency.median,
                    r.latency.max, r.statusTimeoutMs);
        std::fflush(stdout);
    }
}
}
