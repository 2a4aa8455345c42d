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
// Then the loss table: the catalogue read, the DI/DO read and the alarm history at 9600 and 115200
// baud with one request in 200, 50 and 20 never heard by the drive, and the catalogue read with the
// drive restarting (2 s deaf) in its middle, beside libmodbus with link recovery doing the same job
// (each read tried up to three times, as the worker's jobs do), bare and keeping the worker's 3.5
// characters of quiet, each on a drive of its own that loses the same requests (seeded per run):
// time, failed items and values that are not the drive's. The worker's job is flagged at a phase
// of the status pass drawn from the run's seed; libmodbus starts on an idle line. Each row also
// prints where the time went on the line, from the drive's log: the gap from an answer's last byte
// to the next request (the 3.5 characters of quiet and what a master adds), from a request never
// heard to the next request (its time-out, drain and quiet), and the worker's start and end.
// Then, for every baud rate from 2400 to 115200, the E-stop: from the press, at random phases of
// the status pass, to the stop's frame at the drive (min/median/max of 30), beside the longest
// exchange the press can fall into (a status read's time-out); on a busy drive, which answers one
// request in four 600 ms late (so that a press often falls into a wait for a late answer, a drain
// or the quiet after a time-out), from the press to the worker beginning the stop's frame, against
// the bound of that time-out and the stop's own frame; and the busy drive again beside a busy
// machine (one spinning thread per core, started by the bench).
//
// Every figure is taken 5 times (the request latencies are 30 presses each) and printed as the
// median with its spread (min-max); the machine's load is printed at the start and the end.
//
//   bench_link [seconds of idle link per repeat, default 4] [all|link|loss|estop: only that part]
//              [row names: 9600 115200 catalogue DI/DO alarms 1/200 1/50 1/20 restart idle busy
//               loaded 2400 ...] [runs=N: runs of each loss-table row, default 5]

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
#include <thread>
#include <vector>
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

// Repeats of every figure.
constexpr int kRepeats = 5;

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(' ', 0, 2);
}

struct Result
{
    int baud;
    QVector<double> cpuPercent;
    QVector<double> cpuReferencePercent;
    QVector<double> periodMs;
    double pacingMs;
    int parameters;
    QVector<double> batchMs;
    double batchWireMs;
    QVector<double> batchReferenceMs;
    QVector<double> batchBareMs;
    QVector<double> referenceQuietUs;
    double quietUs;
    Spread latency;
};

struct EStopResult
{
    int baud;
    QVector<double> presses;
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
LibModbusMaster::ReadAllResult referenceBatch(int baud, const QVector<CatalogueItem> &items, double quietChars)
{
    DriveSim sim(1);
    if (!sim.start())
        return {};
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
    pt.clearReadLists();
    {
        QMutexLocker lock(&pt.Mutex);
        for (const CatalogueItem &it : items) {
            pt.ReadAddress.append(it.address);
            pt.ReadWidth.append(qint16(it.width));
            pt.ReadMin.append(int(it.min));
            pt.ReadRow.append(pt.ReadRow.size());
        }
    }
    pt.RetryCount = 0;
    std::atomic<qint64> endedAt{-1};
    QObject context;
    QObject::connect(link.worker, &MyThread::ParamPrift, &context, [&](bool) { endedAt = link.sim.elapsedMs(); },
                     Qt::DirectConnection);
    // As the read window follows the batch: each item's progress reaches this thread, which takes
    // the item's result from the store.
    int seen = 0;
    QObject::connect(link.worker, &MyThread::ReadCurrentProgress, &context, [&](int done) {
        QMutexLocker lock(&pt.Mutex);
        if (done > 0 && done <= pt.ReadValue.size())
            seen += pt.ReadValue.at(done - 1) != 0 || pt.ResultCode.value(done - 1) == 0;
    });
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
        for (int i = 0; i < kRepeats; ++i) {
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
            res.cpuPercent.append(100.0 * double(cpu1 - cpu0) / double(wallNs));
            const int cycles = starts.size() - 1;
            if (cycles > 0)
                res.periodMs.append(double(starts.last() - starts.first()) / cycles);
        }
        cycleWait = link.worker->CycleWait;
        hold = link.worker->PostWriteWait + 170;
        // Six status reads, each holding the link for the post-write and first-read waits, and
        // the sampler stop write, which takes its wire.
        res.pacingMs = cycleWait + 6 * hold + 16 * 10 * 1000.0 / baud;
        res.quietUs = 3.5 * 10 * 1e6 / baud;

        res.parameters = items.size();
        // Each read beside its references, so a change of the machine's load falls on all three.
        for (int i = 0; i < kRepeats; ++i) {
            res.batchMs.append(runBatch(link, items));
            res.batchBareMs.append(referenceBatch(baud, items, 0).ms);
            const LibModbusMaster::ReadAllResult quiet = referenceBatch(baud, items, 3.5);
            res.batchReferenceMs.append(quiet.ms);
            res.referenceQuietUs.append(quiet.quietUs);
        }
        res.batchWireMs = IdealMaster::wireMs(batchExchanges(items), baud);
        const CatalogueItem &first = *std::find_if(items.begin(), items.end(),
                                                   [](const CatalogueItem &it) { return it.width == 16; });
        res.latency = requestLatency(link, first.address, int(first.factory), 30);
    }
    for (int i = 0; i < kRepeats; ++i)
        res.cpuReferencePercent.append(referenceIdleCpu(baud, cycleWait, hold, seconds));
    return res;
}

EStopResult runEStop(int baudIndex, int baud, int presses, bool busy)
{
    EStopResult res{};
    res.baud = baud;
    Link link;
    if (!link.start(baudIndex, baud))
        std::exit(1);
    if (busy)
        link.sim.answerLateEvery(4, 600);
    pump(2 * link.passMs());
    QVector<double> ms;
    for (int i = 0; i < presses; ++i) {
        pump(QRandomGenerator::global()->bounded(link.passMs()));
        if (busy) {
            // A busy drive takes in a request only once it has answered the one before, so its log
            // cannot time the stop; the worker's count of frames begun can. Frames the worker had
            // decided on at the press may be counted after it: the drive's log (in the order
            // written) tells which of the frames counted since is the stop.
            const quint64 begun = link.worker->requestsSent();
            QVector<double> countedAt;
            QElapsedTimer sincePress;
            sincePress.start();
            m_parameter._EStop.StopRequest = true;
            while (m_parameter._EStop.StopRequest && sincePress.elapsed() < 10000) {
                while (begun + quint64(countedAt.size()) < link.worker->requestsSent())
                    countedAt.append(sincePress.nsecsElapsed() / 1e6);
                QThread::usleep(50);
            }
            // A stop begun and echoed between two looks is counted at the last look, late rather
            // than not at all.
            const double lastLook = sincePress.nsecsElapsed() / 1e6;
            while (begun + quint64(countedAt.size()) < link.worker->requestsSent())
                countedAt.append(lastLook);
            waitUntil([&] { return quint64(link.sim.requests().size()) >= begun + quint64(countedAt.size()); }, 10000);
            const QVector<DriveSim::Request> log = link.sim.requests();
            for (int k = 0; k < countedAt.size() && int(begun) + k < log.size(); ++k) {
                const DriveSim::Request &r = log[int(begun) + k];
                if (r.function == 0x06 && r.address == DriveStatus::RegEStop && r.value == 1) {
                    ms.append(countedAt[k]);
                    break;
                }
            }
            continue;
        }
        const qint64 pressedAt = link.sim.elapsedMs();
        m_parameter._EStop.StopRequest = true;
        waitUntil([] { return !m_parameter._EStop.StopRequest; }, 10000);
        const qint64 at = link.firstAt(pressedAt, [](const DriveSim::Request &r) {
            return r.function == 0x06 && r.address == DriveStatus::RegEStop && r.value == 1;
        });
        if (at >= 0)
            ms.append(double(at - pressedAt));
    }
    res.presses = ms;
    res.latency = spread(ms);
    // A status read: post-write and first-read waits, three empty re-reads, five length re-reads.
    res.statusTimeoutMs = link.worker->PostWriteWait + 170 + 30 + 50;
    return res;
}
}

namespace
{
void linkFigures(int seconds, const QVector<CatalogueItem> &items);
void eStopFigures(const QStringList &only);
bool rowAsked(const QStringList &only, const QStringList &kind, const QString &value);
void lossFigures(const QVector<CatalogueItem> &items, int runs, const QStringList &only);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QString(argv[1]).toInt() : 4;
    QString part = argc > 2 ? QString(argv[2]) : QString();
    if (part == "all")
        part.clear();
    QStringList only;
    int runs = kRepeats;
    for (int i = 3; i < argc; ++i) {
        const QString word(argv[i]);
        if (word.startsWith("runs="))
            runs = word.mid(5).toInt();
        else
            only << word;
    }
    const QVector<CatalogueItem> items = catalogue();
    if (items.isEmpty()) {
        std::fprintf(stderr, "no catalogue at %s\n", CATALOGUE_CSV);
        return 1;
    }
    std::printf("load at start (1/5/15 min): %s\n", qPrintable(loadAverage()));
    std::fflush(stdout);
    if (part.isEmpty() || part == "link")
        linkFigures(seconds, items);
    if (part.isEmpty() || part == "loss")
        lossFigures(items, runs, only);
    if (part.isEmpty() || part == "estop")
        eStopFigures(only);
    std::printf("load at end (1/5/15 min): %s\n", qPrintable(loadAverage()));
    return 0;
}

namespace
{
// "median (min-max)" of a figure's repeats.
QString figure(const QVector<double> &v, int decimals)
{
    const Spread s = spread(v);
    return QStringLiteral("%1 (%2-%3)").arg(s.median, 0, 'f', decimals).arg(s.min, 0, 'f', decimals)
        .arg(s.max, 0, 'f', decimals);
}

// The ratio of the medians, with the spread of the ratios of paired repeats.
QString ratio(const QVector<double> &a, const QVector<double> &b, int decimals)
{
    QVector<double> paired;
    for (int i = 0; i < qMin(a.size(), b.size()); ++i)
        if (b[i] > 0)
            paired.append(a[i] / b[i]);
    const Spread s = spread(paired);
    return QStringLiteral("%1 (paired %2-%3)").arg(spread(a).median / spread(b).median, 0, 'f', decimals)
        .arg(s.min, 0, 'f', decimals).arg(s.max, 0, 'f', decimals);
}

void linkFigures(int seconds, const QVector<CatalogueItem> &items)
{
    std::printf("median (min-max) of %d repeats, ratios of the medians; libmodbus+q: libmodbus keeping exactly 3.5 characters of quiet "
                "after each reply, as the worker does (the quiet it kept, median, beside t3.5)\n", kRepeats);
    for (const auto &baud : {std::make_pair(2, 9600), std::make_pair(5, 57600), std::make_pair(6, 115200)}) {
        const Result r = run(baud.first, baud.second, seconds, items);
        QVector<double> period;
        for (double p : r.periodMs)
            period.append(p / r.pacingMs);
        std::printf("%d baud, load %s\n", r.baud, qPrintable(loadAverage()));
        std::printf("  idle CPU %%      %s   libmodbus %s   ratio %s\n", qPrintable(figure(r.cpuPercent, 2)),
                    qPrintable(figure(r.cpuReferencePercent, 2)),
                    qPrintable(ratio(r.cpuPercent, r.cpuReferencePercent, 2)));
        std::printf("  status cycle   %s ms   pacing %.1f ms   ratio %s\n", qPrintable(figure(r.periodMs, 1)),
                    r.pacingMs, qPrintable(figure(period, 3)));
        std::printf("  read of %d     %s ms   libmodbus+q %s ms (quiet %s us, t3.5 %.0f us)   ratio %s\n",
                    r.parameters, qPrintable(figure(r.batchMs, 0)), qPrintable(figure(r.batchReferenceMs, 0)),
                    qPrintable(figure(r.referenceQuietUs, 0)), r.quietUs,
                    qPrintable(ratio(r.batchMs, r.batchReferenceMs, 3)));
        std::printf("                 libmodbus %s ms   ratio %s   wire %.0f ms\n",
                    qPrintable(figure(r.batchBareMs, 0)), qPrintable(ratio(r.batchMs, r.batchBareMs, 3)),
                    r.batchWireMs);
        std::printf("  request latency min/median/max of 30: %.0f / %.0f / %.0f ms\n", r.latency.min,
                    r.latency.median, r.latency.max);
        std::fflush(stdout);
    }
}

// A machine kept busy: one spinning thread per core, from construction to destruction.
class LoadGenerator
{
public:
    explicit LoadGenerator(bool on)
    {
        const unsigned n = on ? std::max(1u, std::thread::hardware_concurrency()) : 0u;
        for (unsigned i = 0; i < n; ++i)
            m_threads.emplace_back([this] {
                volatile quint64 x = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    x = x + 1;
            });
    }
    ~LoadGenerator()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
    }
    int threads() const { return int(m_threads.size()); }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// `only` may name baud rates and "idle", "busy" or "loaded" (the busy drive beside a busy machine).
void eStopFigures(const QStringList &only)
{
    const int bauds[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
    QStringList baudNames;
    for (int b : bauds)
        baudNames << QString::number(b);
    const QStringList kinds{"idle", "busy", "loaded"};
    for (const QString &kind : kinds) {
        if (!rowAsked(only, kinds, kind))
            continue;
        const bool busy = kind != "idle";
        const LoadGenerator load(kind == "loaded");
        std::printf("\n%-7s %s %s%s\n", "baud", "E-stop press to frame min/median/max", "(bound: status-read time-out + the stop's frame)",
                    busy ? ", busy drive: one request in four answered 600 ms late" : "");
        if (load.threads() > 0)
            std::printf("beside a busy machine: %d spinning threads started by the bench, load %s\n", load.threads(),
                        qPrintable(loadAverage()));
        for (int i = 0; i < 7; ++i) {
            if (!rowAsked(only, baudNames, baudNames[i]))
                continue;
            const EStopResult r = runEStop(i, bauds[i], 30, busy);
            const double bound = r.statusTimeoutMs + 8 * 10 * 1000.0 / bauds[i];
            int over = 0;
            double worst = 0;
            for (double v : r.presses) {
                over += v > bound;
                worst = std::max(worst, v - bound);
            }
            std::printf("%-7d %.0f / %.0f / %.0f ms   (%.0f ms)   over the bound in %d of %d presses%s\n", r.baud,
                        r.latency.min, r.latency.median, r.latency.max, bound, over, int(r.presses.size()),
                        over ? qPrintable(QStringLiteral(", by up to %1 ms").arg(worst, 0, 'f', 0)) : "");
            std::fflush(stdout);
        }
    }
}

// Registers of the status cycle: the worker reads them before a job starts, so they are never
// lost and do not count in a run's loss plan.
bool statusRegister(int address)
{
    static const int registers[] = {0x2F3D, 0x1300, 0x3209, 0x0000, 0x2F3F, 0x1100, 0x3215, 0x3214};
    return std::find(std::begin(registers), std::end(registers), address) != std::end(registers);
}

quint64 mix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Which requests a run's drive never hears. "1/N": each request of the job is lost with a chance of
// one in N, decided by the run's seed, the request's function and register and how often that
// register was asked before in the run, so that the worker's drive and libmodbus's lose the same
// requests (the same tries of the same items). "restart": the drive hears nothing for 2 s from
// the first request for `restartAddress` on (that request is answered).
std::function<bool(const DriveSim::Request &)> lossRule(const QString &loss, quint64 seed, int restartAddress)
{
    auto asked = std::make_shared<QHash<quint32, int>>();
    auto clock = std::make_shared<QElapsedTimer>();
    auto deafUntil = std::make_shared<qint64>(-1);
    clock->start();
    const int n = loss == "restart" ? 0 : loss.mid(2).toInt();
    return [=](const DriveSim::Request &r) {
        if (*deafUntil >= 0 && clock->elapsed() < *deafUntil)
            return true;
        if (statusRegister(r.address))
            return false;
        const quint32 key = (quint32(r.function) << 16) | r.address;
        const int before = (*asked)[key]++;
        if (n == 0) {
            if (*deafUntil < 0 && r.address == restartAddress)
                *deafUntil = clock->elapsed() + 2000;
            return false;
        }
        return mix(seed ^ mix((quint64(key) << 20) ^ quint64(before))) % quint64(n) == 0;
    };
}

// Where a job's time went on the line, from the drive's log (ms): from an answer's last byte to
// the next request (the first request of the worker's job comes after a status read's answer and
// is counted as the start instead), and among them those two requests behind a lost request's
// answered repeat; from a request the drive never heard to the next one; for the worker, from the
// flag to the job's first request and from the job's last answer to its end.
struct LineGaps
{
    QVector<double> afterAnswer, behindRepeat, afterLost, start, end;

    void add(const LineGaps &o)
    {
        afterAnswer += o.afterAnswer;
        behindRepeat += o.behindRepeat;
        afterLost += o.afterLost;
        start += o.start;
        end += o.end;
    }
};

// The gaps of the requests the drive logged from fromUs on (and before toUs when >= 0).
LineGaps lineGaps(const QVector<DriveSim::Request> &log, qint64 fromUs, qint64 toUs)
{
    LineGaps g;
    QVector<const DriveSim::Request *> job;
    for (const DriveSim::Request &r : log)
        if (r.arrivedUs >= fromUs && (toUs < 0 || r.arrivedUs <= toUs))
            job.append(&r);
    for (int i = 0; i < job.size(); ++i) {
        const DriveSim::Request &r = *job[i];
        const DriveSim::Request *previous = i > 0 ? job[i - 1] : nullptr;
        if (!previous) {
            g.start.append((r.arrivedUs - fromUs) / 1000.0);
        } else if (!previous->heard) {
            g.afterLost.append((r.arrivedUs - previous->arrivedUs) / 1000.0);
        } else if (r.previousAnswerUs >= previous->arrivedUs) {
            const double gap = (r.arrivedUs - r.previousAnswerUs) / 1000.0;
            g.afterAnswer.append(gap);
            // Two requests behind a lost one's answered repeat: the answer before this request is
            // the first of the repeat's shape that could still be the repeat's.
            if (i >= 3 && !job[i - 3]->heard && job[i - 2]->heard && job[i - 2]->raw == job[i - 3]->raw)
                g.behindRepeat.append(gap);
        }
    }
    return g;
}

struct LossRun
{
    double ms = -1;
    int failed = 0;
    int wrong = 0;
    LineGaps gaps;
};

enum class Job { Catalogue, DIDO, Alarm };

const char *jobName(Job job)
{
    switch (job) {
    case Job::Catalogue: return "catalogue";
    case Job::DIDO: return "DI/DO";
    case Job::Alarm: return "alarms";
    }
    return "";
}

// The catalogue's 16 and 32-bit parameters (the worker reads them; 64-bit items it does not send).
QVector<CatalogueItem> catalogueJob(const QVector<CatalogueItem> &items)
{
    QVector<CatalogueItem> job;
    for (const CatalogueItem &it : items)
        if (it.width == 16 || it.width == 32)
            job.append(it);
    return job;
}

// What the worker's alarm-history job stores per record, beside what the drive holds; 0 (an empty
// code) is "not stored": every field of the drive's records is set.
QVector<qint64> alarmFieldsStored(int record)
{
    const ALARM_PARA &al = m_parameter._Alarm;
    return {al.Code[record].isEmpty() ? 0 : al.Code[record].toLongLong(), al.Time[record], al.Speed[record],
            al.CurrentU[record], al.CurrentV[record], al.BusVoltage[record], al.InputState[record],
            al.OutputState[record]};
}

QVector<qint64> alarmFieldsHeld(int record)
{
    const DriveParams::AlarmRecord r = DriveParams::defaultAlarmRecord(record);
    return {r.code, qint32(r.time), r.speed, r.currentU, r.currentV, r.busVoltage, r.inputs, r.outputs};
}

// Runs the job through the worker as its window asks for it; ms from the flag to the job's end.
LossRun workerLoss(int baudIndex, int baud, Job job, const QVector<CatalogueItem> &catalogue, const QString &loss,
                   quint64 seed)
{
    LossRun out;
    Link link;
    if (!link.start(baudIndex, baud))
        return out;
    if (job == Job::Catalogue)
        addCatalogue(*link.params, catalogue);
    waitUntil([&] { return m_parameter._modbus.SerialOpen.load() && link.sim.requests().size() > 8; }, 10000);
    const int restartAt = job == Job::Catalogue ? catalogue[100].address : 0;
    link.sim.setLossRule(lossRule(loss, seed, restartAt));
    // The flag comes at a phase of the status pass drawn from the run's seed, as a user's click
    // does: started the moment the drive has a status read's request, every job would first wait
    // out that whole exchange, which a click meets in one pass of a dozen at 9600 baud.
    pump(int(QRandomGenerator(quint32(seed)).bounded(link.passMs())));
    // The job's end as the worker reports it, on the drive's clock, beside the drive's last answer:
    // the time is taken there, as libmodbus's is at its last read's return, not when this thread
    // next looks.
    std::atomic<qint64> endedUs{-1}, lastAnswerUs{-1};
    QObject endContext;
    auto ended = [&] {
        if (endedUs < 0) {
            lastAnswerUs = link.sim.lastAnswerUs();
            endedUs = link.sim.elapsedUs();
        }
    };
    if (job == Job::DIDO)
        QObject::connect(link.worker, &MyThread::readDIDOFinish, &endContext, ended, Qt::DirectConnection);
    else if (job == Job::Alarm)
        QObject::connect(link.worker, &MyThread::readAlarmFinish, &endContext, ended, Qt::DirectConnection);
    else
        QObject::connect(link.worker, &MyThread::ParamPrift, &endContext, ended, Qt::DirectConnection);
    const qint64 flagUs = link.sim.elapsedUs();
    if (job == Job::DIDO) {
        DIDO_PARA &d = m_parameter._DIDO;
        qint16 *all[16] = {&d.DIFunction[0], &d.DIFunction[1], &d.DIFunction[2], &d.DIFunction[3],
                           &d.DILogic[0],    &d.DILogic[1],    &d.DILogic[2],    &d.DILogic[3],
                           &d.DOFunction[0], &d.DOFunction[1], &d.DOFunction[2], &d.DOFunction[3],
                           &d.DOLogic[0],    &d.DOLogic[1],    &d.DOLogic[2],    &d.DOLogic[3]};
        for (qint16 *code : all)
            *code = -1;
        QElapsedTimer t;
        t.start();
        m_parameter._modbus.CyclicPoll = false;
        d.ReadRequest = true;
        waitUntil([&] { return endedUs >= 0 || !d.ReadRequest; }, 120000);
        out.ms = endedUs >= 0 ? (endedUs - flagUs) / 1000.0 : t.elapsed();
        for (int i = 0; i < 16; ++i) {
            if (*all[i] == -1)
                ++out.failed;
            else if (*all[i] != DriveParams::DIDOFactory[i])
                ++out.wrong;
        }
    } else if (job == Job::Alarm) {
        ALARM_PARA &al = m_parameter._Alarm;
        for (int i = 0; i < ALARM_PARA::RecordCount; ++i) {
            al.Code[i].clear();
            al.Time[i] = al.Speed[i] = al.CurrentU[i] = al.CurrentV[i] = 0;
            al.BusVoltage[i] = 0;
            al.InputState[i] = al.OutputState[i] = 0;
        }
        al.ReadIndex = 0;
        al.ClearRequest = 0;
        al.ResetRequest = 0;
        QElapsedTimer t;
        t.start();
        m_parameter._modbus.CyclicPoll = false;
        al.ReadRequest = true;
        waitUntil([&] { return endedUs >= 0 || !al.ReadRequest; }, 120000);
        out.ms = endedUs >= 0 ? (endedUs - flagUs) / 1000.0 : t.elapsed();
        for (int record = 0; record < ALARM_PARA::RecordCount; ++record) {
            const QVector<qint64> stored = alarmFieldsStored(record);
            const QVector<qint64> held = alarmFieldsHeld(record);
            for (int f = 0; f < stored.size(); ++f) {
                if (stored[f] == 0)
                    ++out.failed;
                else if (stored[f] != held[f])
                    ++out.wrong;
            }
        }
    } else {
        out.ms = runBatch(link, catalogue);
        PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
        QMutexLocker lock(&pt.Mutex);
        for (int i = 0; i < catalogue.size(); ++i) {
            if (pt.ResultCode.value(i, -1) != 0)
                ++out.failed;
            else if (pt.ReadValue.value(i) != qint32(catalogue[i].factory))
                ++out.wrong;
        }
    }
    link.sim.setLossRule(nullptr);
    out.gaps = lineGaps(link.sim.requests(), flagUs, endedUs);
    if (endedUs >= 0 && lastAnswerUs >= 0)
        out.gaps.end.append((endedUs - lastAnswerUs) / 1000.0);
    return out;
}

bool wordsMatch(int width, qint64 value, const QVector<quint16> &words)
{
    const quint32 v = quint32(qint32(value));
    if (width == 16)
        return words.size() == 1 && words[0] == quint16(v);
    return words.size() == 2 && words[0] == quint16(v) && words[1] == quint16(v >> 16);
}

// The same job by libmodbus with link recovery, on a drive of its own that loses the same requests:
// each read tried up to three times as the worker's jobs do; the alarm history as the worker asks
// for it (the record's selection, tried up to three times, its eight reads, the selection set back
// once), a record whose selection failed counting all its fields failed.
LossRun libmodbusLoss(int baud, int timeoutMs, Job job, const QVector<CatalogueItem> &catalogue, const QString &loss,
                      quint64 seed, double quietChars)
{
    LossRun out;
    DriveSim sim(1);
    if (!sim.start())
        return out;
    DriveParams params(sim);
    if (job == Job::Catalogue)
        addCatalogue(params, catalogue);
    sim.setLineBaud(baud);
    const int restartAt = job == Job::Catalogue ? catalogue[100].address : 0;
    sim.setLossRule(lossRule(loss, seed, restartAt));
    QVector<LibModbusMaster::Read> reads;
    const ALARM_PARA &al = m_parameter._Alarm;
    if (job == Job::Catalogue) {
        for (const CatalogueItem &it : catalogue)
            reads.append({it.address, it.width / 16});
    } else if (job == Job::DIDO) {
        for (int i = 0; i < 16; ++i)
            reads.append({DriveParams::DIDORegisters[i], 1});
    } else {
        for (int record = 0; record < ALARM_PARA::RecordCount; ++record) {
            reads.append({al.Register[0], 1, record});
            for (int i = 1; i <= 8; ++i)
                reads.append({al.Register[i], i == 2 ? 2 : 1});
            reads.append({al.Register[0], 1, 0, 1});
        }
    }
    const LibModbusMaster::RecoveringResult r = LibModbusMaster::readAllRecovering(sim.slavePath(), baud, reads, timeoutMs, 3,
                                                                                      quietChars);
    sim.setLossRule(nullptr);
    out.ms = r.ms;
    out.gaps = lineGaps(sim.requests(), 0, -1);
    out.gaps.start.clear();
    if (r.words.size() != reads.size())
        return out;
    if (job == Job::Catalogue) {
        for (int i = 0; i < catalogue.size(); ++i) {
            if (r.words[i].isEmpty())
                ++out.failed;
            else if (!wordsMatch(catalogue[i].width, catalogue[i].factory, r.words[i]))
                ++out.wrong;
        }
    } else if (job == Job::DIDO) {
        for (int i = 0; i < 16; ++i) {
            if (r.words[i].isEmpty())
                ++out.failed;
            else if (!wordsMatch(16, DriveParams::DIDOFactory[i], r.words[i]))
                ++out.wrong;
        }
    } else {
        for (int record = 0; record < ALARM_PARA::RecordCount; ++record) {
            const int at = record * 10;
            const bool selected = !r.words[at].isEmpty();
            const QVector<qint64> held = alarmFieldsHeld(record);
            for (int i = 1; i <= 8; ++i) {
                const QVector<quint16> &w = r.words[at + i];
                if (!selected || w.isEmpty()) {
                    ++out.failed;
                    continue;
                }
                const bool signedField = i >= 3 && i <= 5;
                const qint64 got = i == 2 ? qint64(qint32(w[0] | (quint32(w[1]) << 16)))
                                          : signedField ? qint64(qint16(w[0])) : qint64(w[0]);
                out.wrong += got != held[i - 1];
            }
        }
    }
    return out;
}

struct LossRow
{
    int baudIndex;
    int baud;
    Job job;
    QString loss;
    QVector<double> workerMs, libmodbusMs, quietMs;
    QVector<int> workerFailed, libmodbusFailed, quietFailed;
    int workerWrong = 0, libmodbusWrong = 0, quietWrong = 0;
    LineGaps workerGaps, libmodbusGaps, quietGaps;
};

QString counts(const QVector<int> &v)
{
    QStringList s;
    for (int x : v)
        s << QString::number(x);
    return s.join(',');
}

// Whether a row is asked for: `only` names baud rates, jobs and losses; a row is left out when
// `only` names something of a kind and not the row's.
bool rowAsked(const QStringList &only, const QStringList &kind, const QString &value)
{
    bool named = false;
    for (const QString &k : kind)
        named = named || only.contains(k);
    return !named || only.contains(value);
}

void lossFigures(const QVector<CatalogueItem> &items, int runs, const QStringList &only)
{
    const QVector<CatalogueItem> catalogue = catalogueJob(items);
    QVector<LossRow> rows;
    const QStringList bauds{"9600", "115200"}, jobs{"catalogue", "DI/DO", "alarms"},
        losses{"1/200", "1/50", "1/20", "restart"};
    for (const auto &baud : {std::make_pair(2, 9600), std::make_pair(6, 115200)}) {
        for (const Job job : {Job::Catalogue, Job::DIDO, Job::Alarm}) {
            for (const QString &loss : losses) {
                // The DI/DO and alarm jobs end at an item that fails; a restart fails all after it.
                if (job != Job::Catalogue && loss == "restart")
                    continue;
                if (rowAsked(only, bauds, QString::number(baud.second)) && rowAsked(only, jobs, jobName(job))
                    && rowAsked(only, losses, loss))
                    rows.append({baud.first, baud.second, job, loss, {}, {}, {}, {}, {}, {}, 0, 0, 0});
            }
        }
    }
    std::printf("\nloss table: the worker beside libmodbus with link recovery (MODBUS_ERROR_RECOVERY_LINK|PROTOCOL, 3 tries a\n"
                "read, response time-out = the worker's reply time-out), bare and keeping 3.5 characters of quiet after each\n"
                "exchange as the worker does (+q); each master on a paced drive of its own that loses the same requests\n"
                "(seed = run number, 1..%d); ms: median (min-max) of %d runs; failed items per run; wrong values in all runs;\n"
                "ratio: of the median times (spread of the paired runs' ratios); the verdict: 0 wrong, failed <= libmodbus's in\n"
                "every run, ratio to bare libmodbus <= 1.2\n", runs, runs);
    for (int run = 1; run <= runs; ++run) {
        for (LossRow &row : rows) {
            const int timeoutMs = row.baud == 9600 ? 60 + 30 + 50 : 20 + 30 + 50;
            const QVector<CatalogueItem> &job = catalogue;
            const LossRun w = workerLoss(row.baudIndex, row.baud, row.job, job, row.loss, quint64(run));
            const LossRun l = libmodbusLoss(row.baud, timeoutMs, row.job, job, row.loss, quint64(run), 0);
            const LossRun q = libmodbusLoss(row.baud, timeoutMs, row.job, job, row.loss, quint64(run), 3.5);
            row.workerMs.append(w.ms);
            row.libmodbusMs.append(l.ms);
            row.quietMs.append(q.ms);
            row.workerFailed.append(w.failed);
            row.libmodbusFailed.append(l.failed);
            row.quietFailed.append(q.failed);
            row.workerWrong += w.wrong;
            row.libmodbusWrong += l.wrong;
            row.quietWrong += q.wrong;
            row.workerGaps.add(w.gaps);
            row.libmodbusGaps.add(l.gaps);
            row.quietGaps.add(q.gaps);
        }
        std::fprintf(stderr, "loss table: run %d of %d done, load %s\n", run, runs, qPrintable(loadAverage()));
    }
    for (const LossRow &row : rows) {
        bool failedOk = true;
        for (int i = 0; i < row.workerFailed.size(); ++i)
            failedOk = failedOk && row.workerFailed[i] <= row.libmodbusFailed[i];
        const double r = spread(row.workerMs).median / spread(row.libmodbusMs).median;
        std::printf("%6d %-9s %-7s worker %s ms failed %s wrong %d | libmodbus %s ms failed %s wrong %d | "
                    "libmodbus+q %s ms failed %s wrong %d\n",
                    row.baud, jobName(row.job), qPrintable(row.loss), qPrintable(figure(row.workerMs, 0)),
                    qPrintable(counts(row.workerFailed)), row.workerWrong, qPrintable(figure(row.libmodbusMs, 0)),
                    qPrintable(counts(row.libmodbusFailed)), row.libmodbusWrong, qPrintable(figure(row.quietMs, 0)),
                    qPrintable(counts(row.quietFailed)), row.quietWrong);
        std::printf("%24s ratio %s to libmodbus, %s to libmodbus+q   %s\n", "",
                    qPrintable(ratio(row.workerMs, row.libmodbusMs, 2)), qPrintable(ratio(row.workerMs, row.quietMs, 2)),
                    row.workerWrong == 0 && failedOk && r <= 1.2 ? "meets" : "MISSES");
        const auto gap = [](const QVector<double> &v) {
            double sum = 0;
            for (double x : v)
                sum += x;
            return v.isEmpty() ? QStringLiteral("-")
                               : QStringLiteral("%1 mean %2 (%3)").arg(figure(v, 2)).arg(sum / v.size(), 0, 'f', 2).arg(v.size());
        };
        std::printf("%24s line gaps, ms, median (min-max) mean (count) of all runs: answer to next request: worker %s, "
                    "libmodbus %s, libmodbus+q %s\n",
                    "", qPrintable(gap(row.workerGaps.afterAnswer)), qPrintable(gap(row.libmodbusGaps.afterAnswer)),
                    qPrintable(gap(row.quietGaps.afterAnswer)));
        std::printf("%24s   of these, two requests behind a lost request's answered repeat: worker %s, libmodbus %s, "
                    "libmodbus+q %s\n", "",
                    qPrintable(gap(row.workerGaps.behindRepeat)), qPrintable(gap(row.libmodbusGaps.behindRepeat)),
                    qPrintable(gap(row.quietGaps.behindRepeat)));
        std::printf("%24s lost request to next request: worker %s, libmodbus %s, libmodbus+q %s\n", "",
                    qPrintable(gap(row.workerGaps.afterLost)), qPrintable(gap(row.libmodbusGaps.afterLost)),
                    qPrintable(gap(row.quietGaps.afterLost)));
        std::printf("%24s worker: flag to first request %s, last answer to the job's end %s\n", "",
                    qPrintable(gap(row.workerGaps.start)), qPrintable(gap(row.workerGaps.end)));
    }
    std::fflush(stdout);
}
}
