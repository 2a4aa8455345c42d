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
// exchange the press can fall into (a status read's time-out); and on a busy drive, which answers
// one request in four 600 ms late (so that a press often falls into a wait for a late answer, a
// drain or the quiet after a time-out), from the press to the worker beginning the stop's frame.
//
// Every figure is taken 5 times (the request latencies are 30 presses each) and printed as the
// median with its spread (min-max); the machine's load is printed at the start and the end.
//
// Then the loss table: the catalogue read and the DI/DO read at 9600 and 115200 baud with one
// request in 200, 50 and 20 never heard by the drive, and with the drive restarting (2 s deaf) in
// the middle, beside libmodbus with link recovery reading the same registers (each read tried up to
// three times, as the worker's batch does) on a drive of its own with the same losses: time,
// failed items and values that are not the drive's.
//
//   bench_link [seconds of idle link per repeat, default 4] [link|loss|estop: only that part]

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
void lossFigures(const QVector<CatalogueItem> &items);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QString(argv[1]).toInt() : 4;
    const QString part = argc > 2 ? QString(argv[2]) : QString();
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
        lossFigures(items);
    if (part.isEmpty() || part == "estop")
        eStopFigures();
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

void eStopFigures()
{
    const int bauds[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
    for (const bool busy : {false, true}) {
        std::printf("\n%-7s %s %s%s\n", "baud", "E-stop press to frame min/median/max", "(status-read time-out)",
                    busy ? ", busy drive: one request in four answered 600 ms late" : "");
        for (int i = 0; i < 7; ++i) {
            const EStopResult r = runEStop(i, bauds[i], 30, busy);
            std::printf("%-7d %.0f / %.0f / %.0f ms   (%.0f ms)\n", r.baud, r.latency.min, r.latency.median,
                        r.latency.max, r.statusTimeoutMs);
            std::fflush(stdout);
        }
    }
}

// A drive that loses requests as `loss` says: "1/N" one in N, "restart" deaf for 2 s from the
// `restartAt`-th read of the job on.
void applyLoss(DriveSim &sim, const QString &loss, int restartAt)
{
    if (loss == "restart") {
        auto reads = std::make_shared<std::atomic<int>>(0);
        DriveSim *drive = &sim;
        sim.setRequestObserver([drive, reads, restartAt](const DriveSim::Request &r) {
            if (r.function == 0x03 && ++*reads == restartAt)
                drive->restartFor(2000);
        });
    } else {
        sim.loseEvery(loss.mid(2).toInt());
    }
}

struct LossRun
{
    double ms = -1;
    int failed = 0;
    int wrong = 0;
};

// The job's registers with the words the drive holds for each.
struct Expected
{
    QVector<CatalogueItem> items;
    bool wordsMatch(const CatalogueItem &it, const QVector<quint16> &words) const
    {
        const quint32 v = quint32(qint32(it.factory));
        if (it.width == 16)
            return words.size() == 1 && words[0] == quint16(v);
        return words.size() == 2 && words[0] == quint16(v) && words[1] == quint16(v >> 16);
    }
};

LossRun workerLoss(int baudIndex, int baud, const Expected &job, const QString &loss, bool dido)
{
    LossRun out;
    Link link;
    if (!link.start(baudIndex, baud))
        return out;
    if (!dido)
        addCatalogue(*link.params, job.items);
    waitUntil([&] { return m_parameter._modbus.SerialOpen.load() && link.sim.requests().size() > 8; }, 10000);
    applyLoss(link.sim, loss, 100);
    if (dido) {
        DIDO_PARA &d = m_parameter._DIDO;
        std::atomic<int> ended{-1};
        QObject context;
        QObject::connect(link.worker, &MyThread::readDIDOFinish, &context, [&](bool) { ended = 1; });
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
        waitUntil([&] { return ended >= 0 || !d.ReadRequest; }, 120000);
        out.ms = t.elapsed();
        for (int i = 0; i < 16; ++i) {
            if (*all[i] == -1)
                ++out.failed;
            else if (*all[i] != DriveParams::DIDOFactory[i])
                ++out.wrong;
        }
        link.sim.setRequestObserver(nullptr);
        return out;
    }
    out.ms = runBatch(link, job.items);
    link.sim.setRequestObserver(nullptr);
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    QMutexLocker lock(&pt.Mutex);
    for (int i = 0; i < job.items.size(); ++i) {
        if (pt.ResultCode.value(i, -1) != 0)
            ++out.failed;
        else if (pt.ReadValue.value(i) != qint32(job.items[i].factory))
            ++out.wrong;
    }
    return out;
}

LossRun libmodbusLoss(int baud, int timeoutMs, const Expected &job, const QString &loss, bool dido)
{
    LossRun out;
    DriveSim sim(1);
    if (!sim.start())
        return out;
    DriveParams params(sim);
    if (!dido)
        addCatalogue(params, job.items);
    sim.setLineBaud(baud);
    applyLoss(sim, loss, 100);
    QVector<LibModbusMaster::Read> reads;
    for (const CatalogueItem &it : job.items)
        reads.append({it.address, it.width / 16});
    const LibModbusMaster::RecoveringResult r = LibModbusMaster::readAllRecovering(sim.slavePath(), baud, reads, timeoutMs, 3);
    sim.setRequestObserver(nullptr);
    out.ms = r.ms;
    for (int i = 0; i < job.items.size() && i < r.words.size(); ++i) {
        if (r.words[i].isEmpty())
            ++out.failed;
        else if (!job.wordsMatch(job.items[i], r.words[i]))
            ++out.wrong;
    }
    return out;
}

void lossFigures(const QVector<CatalogueItem> &items)
{
    Expected catalogueJob;
    for (const CatalogueItem &it : items)
        if (it.width == 16 || it.width == 32)
            catalogueJob.items.append(it);
    Expected didoJob;
    for (int i = 0; i < 16; ++i)
        didoJob.items.append({DriveParams::DIDORegisters[i], 16, 0, 0, DriveParams::DIDOFactory[i]});
    std::printf("\nloss table: ms, failed items, wrong values; worker beside libmodbus with link recovery (3 tries a read, "
                "response time-out = the worker's reply time-out)\n");
    for (const auto &baud : {std::make_pair(2, 9600), std::make_pair(6, 115200)}) {
        const int timeoutMs = baud.second == 9600 ? 60 + 30 + 50 : 20 + 30 + 50;
        for (const bool dido : {false, true}) {
            const Expected &job = dido ? didoJob : catalogueJob;
            for (const QString loss : {"1/200", "1/50", "1/20", "restart"}) {
                if (dido && loss == "restart")
                    continue;
                const LossRun w = workerLoss(baud.first, baud.second, job, loss, dido);
                const LossRun l = libmodbusLoss(baud.second, timeoutMs, job, loss, dido);
                std::printf("%6d %-9s %-7s worker %7.0f ms %3d failed %2d wrong   libmodbus %7.0f ms %3d failed %2d wrong"
                            "   time ratio %.2f\n",
                            baud.second, dido ? "DI/DO" : "catalogue", qPrintable(loss), w.ms, w.failed, w.wrong, l.ms,
                            l.failed, l.wrong, l.ms > 0 ? w.ms / l.ms : -1.0);
                std::fflush(stdout);
            }
        }
    }
}
}
