// Continuous drawing on the oscilloscope page (part of bench_scope): the page at 1600x900 on the
// simulated drive streaming at 115200 baud with the shortest period the page allows, four
// channels on. Each run reports the GUI thread's CPU time against the wall time, the groups shown
// against those the drive sent, and the worst time from a group's arrival (the moment the serial
// worker hands it on) to the end of the paint that puts it on the screen, against the replot
// period. Beside it, one replot of the page's plot against one of a bare QCustomPlot of the same
// size with the same four curves, drawn with the same antialiasing. The runs are repeated and
// summed up as medians with their spread; the goal is met when every run meets it.

#include "scopedrawing.h"

#include "../benchrun.h"
#include "../../curve/scope/scopepage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QMutex>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ctime>
#include <limits>

namespace
{
constexpr double ReplotPeriodMs = 40.0; // the page's pace while sampling
constexpr double CpuGoal = 0.25;
constexpr double LagGoalPeriods = 2.0;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Runs the event loop as the program does, sleeping while nothing happens.
void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double bestReplotMs(QCustomPlot *plot)
{
    double best = 1e30;
    for (int r = 0; r < 5; ++r) {
        QElapsedTimer t;
        t.start();
        plot->replot();
        best = std::min(best, t.nsecsElapsed() * 1e-6);
    }
    return best;
}

// A bare QCustomPlot of the page plot's size holding the same four curves.
double bareReplotMs(datacurve *page)
{
    QCustomPlot plot;
    plot.resize(page->customPlot->size());
    plot.setNotAntialiasedElements(page->customPlot->notAntialiasedElements());
    QCPAxis *axes[4] = {plot.yAxis, plot.yAxis2, plot.axisRect()->addAxis(QCPAxis::atLeft),
                        plot.axisRect()->addAxis(QCPAxis::atRight)};
    plot.yAxis2->setVisible(true);
    for (int ch = 0; ch < 4; ++ch) {
        QCPGraph *g = plot.addGraph(plot.xAxis, axes[ch]);
        if (QCPGraph *source = ScopePage::graphOf(page, ch)) {
            *g->data() = *source->data();
            g->setPen(source->pen());
            axes[ch]->setRange(ScopePage::axisOf(page, ch)->range());
        }
    }
    plot.xAxis->setRange(page->customPlot->plotAxisRect->axis(QCPAxis::atBottom, 0)->range());
    plot.show();
    QCoreApplication::processEvents();
    return bestReplotMs(&plot);
}

// Follows the groups from their arrival in the worker to the paint that shows them. A replot
// draws every group taken by then into the plot's buffer; the next paint of the plot puts that
// buffer on the screen, so the groups count as shown when that paint has ended.
class ShownWatch : public QObject
{
public:
    ShownWatch(QCustomPlot *plot, MyThread *worker) : plot(plot)
    {
        stamps.start();
        connect(
            worker, &MyThread::ContinuousOneGroupOver, this,
            [this] {
                QMutexLocker lock(&arrivalsLock);
                arrivals.append(stamps.nsecsElapsed());
            },
            Qt::DirectConnection);
        // What the graphs hold when a replot begins is what it draws; its paint may come before
        // the replot has ended.
        connect(plot, &QCustomPlot::beforeReplot, this, [this] {
            ++replots;
            inBuffer = int(m_parameter._DATACURVE.ContinuousCount / 8);
        });
        plot->installEventFilter(this);
    }
    ~ShownWatch() override { plot->removeEventFilter(this); }

    qint64 now() const { return stamps.nsecsElapsed(); }
    int arrived()
    {
        QMutexLocker lock(&arrivalsLock);
        return arrivals.size();
    }
    // Groups that arrive from `from` until `to` (watch clock, ns) are measured.
    qint64 from = std::numeric_limits<qint64>::max();
    qint64 to = std::numeric_limits<qint64>::max();
    double worstLagMs = 0;
    long long replots = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != plot || event->type() != QEvent::Paint)
            return false;
        // The plot paints here, inside the paint the window system asked for; then it has shown
        // what its buffer held.
        watched->event(event);
        const qint64 painted = stamps.nsecsElapsed();
        QMutexLocker lock(&arrivalsLock);
        for (; shown < inBuffer && shown < arrivals.size(); ++shown)
            if (arrivals[shown] >= from && arrivals[shown] < to)
                worstLagMs = std::max(worstLagMs, (painted - arrivals[shown]) * 1e-6);
        return true;
    }

private:
    QCustomPlot *plot;
    QElapsedTimer stamps; // never restarted: arrivals are stamped in the worker's thread
    QMutex arrivalsLock;
    QVector<qint64> arrivals;
    int inBuffer = 0;
    int shown = 0;
};

struct DrawingRun
{
    double wallS = 0;
    int sent = 0;
    long long drawn = 0;
    int sentAfter = 0;
    double cpuShare = 0;
    double worstLagMs = 0;
    double replotsPerS = 0;
    double pageReplotMs = 0;
    double bareReplotMs = 0;
    QSize plotSize;

    bool allShown() const { return drawn >= sent; }
    bool met() const { return cpuShare <= CpuGoal && worstLagMs <= LagGoalPeriods * ReplotPeriodMs && allShown(); }
};

// Sampling on `page` as the user starts it: four channels, the shortest period the page allows.
// Groups sent are counted by `groupsSent` where the drive is at hand, else as the worker hands
// them on.
DrawingRun measure(datacurve *page, MyThread *worker, const std::function<int()> &groupsSent, int seconds)
{
    for (int ch = 1; ch <= 4; ++ch)
        ScopePage::choose(page, ch, ch + 4);
    auto *period = page->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
    period->setText(QStringLiteral("30")); // the shortest the page allows
    emit period->editingFinished();

    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    ShownWatch watch(page->customPlot, worker);
    auto sentSoFar = [&] { return groupsSent ? groupsSent() : watch.arrived(); };
    auto *start = page->findChild<QPushButton *>(QStringLiteral("pushButton_3"));
    start->click();
    pump(1000); // the stream settles; the first groups are not measured
    DrawingRun run;
    const int sentBefore = sentSoFar();
    const quint32 drawnBefore = dc.ContinuousCount;
    const long long replotsBefore = watch.replots;
    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    watch.from = watch.now();
    pump(seconds * 1000);
    run.wallS = clock.nsecsElapsed() * 1e-9;
    run.cpuShare = (threadCpuSeconds() - cpuBefore) / run.wallS;
    watch.to = watch.now(); // groups that came in the run are still followed until shown
    run.replotsPerS = (watch.replots - replotsBefore) / run.wallS;
    // Whatever the drive sent by now arrives and is shown.
    run.sent = sentSoFar() - sentBefore;
    pump(500);
    run.drawn = (dc.ContinuousCount - drawnBefore) / 8;
    run.sentAfter = sentSoFar() - sentBefore;
    run.worstLagMs = watch.worstLagMs; // the replots timed below show nothing of the run

    run.pageReplotMs = bestReplotMs(page->customPlot);
    run.bareReplotMs = bareReplotMs(page);
    run.plotSize = page->customPlot->size();
    start->click();
    pump(500);
    return run;
}

} // namespace

void reportDrawing(const char *what, datacurve *sampled, MyThread *worker, const std::function<int()> &groupsSent,
                   int seconds)
{
    QVector<DrawingRun> runs;
    QVector<double> cpu, lag, replots, page, bare, ratio;
    for (int r = 0; r < BenchRun::Runs; ++r) {
        const DrawingRun run = measure(sampled, worker, groupsSent, seconds);
        std::printf("  run %d: %.1f s, drive sent %d = %.1f/s, shown %lld (by %d sent half a second later); "
                    "replots %.1f/s; GUI thread CPU %.1f %%; worst lag %.1f ms = %.2f periods; "
                    "replot page %.2f ms, bare %.2f ms\n",
                    r + 1, run.wallS, run.sent, run.sent / run.wallS, run.drawn, run.sentAfter, run.replotsPerS,
                    100 * run.cpuShare, run.worstLagMs, run.worstLagMs / ReplotPeriodMs, run.pageReplotMs,
                    run.bareReplotMs);
        std::fflush(stdout);
        runs.append(run);
        cpu.append(100 * run.cpuShare);
        lag.append(run.worstLagMs / ReplotPeriodMs);
        replots.append(run.replotsPerS);
        page.append(run.pageReplotMs);
        bare.append(run.bareReplotMs);
        ratio.append(run.pageReplotMs / run.bareReplotMs);
    }
    const int met = int(std::count_if(runs.begin(), runs.end(), [](const DrawingRun &r) { return r.met(); }));
    const int allShown = int(std::count_if(runs.begin(), runs.end(), [](const DrawingRun &r) { return r.allShown(); }));
    std::printf("continuous drawing, %s (plot %dx%d), 4 channels, period 30 x 62.5 us, 115200 baud, "
                "%d runs of %d s, median (spread):\n",
                what, runs.first().plotSize.width(), runs.first().plotSize.height(), BenchRun::Runs, seconds);
    std::printf("  GUI thread CPU %s %% of the wall time (goal <= %.0f %%)\n",
                BenchRun::medianAndSpread(cpu, "%.1f").constData(), 100 * CpuGoal);
    std::printf("  worst lag, arrival to the paint that shows it, %s replot periods of %.0f ms (goal <= %.0f)\n",
                BenchRun::medianAndSpread(lag, "%.2f").constData(), ReplotPeriodMs, LagGoalPeriods);
    std::printf("  replots %s /s; every group shown in %d of %d runs\n", BenchRun::medianAndSpread(replots, "%.1f").constData(),
                allShown, BenchRun::Runs);
    std::printf("  one replot: page %s ms, bare QCustomPlot same size, curves and antialiasing %s ms, ratio %s\n",
                BenchRun::medianAndSpread(page, "%.2f").constData(), BenchRun::medianAndSpread(bare, "%.2f").constData(),
                BenchRun::medianAndSpread(ratio, "%.2f").constData());
    std::printf("goal for continuous drawing: met in %d of %d runs (%s)\n", met, BenchRun::Runs,
                met == BenchRun::Runs ? "met" : "missed");
}

// The page alone at 1600x900 on a simulated drive in this process, streaming at 115200 baud.
void continuousDrawing(int seconds)
{
    ScopePage::Fixture fx;
    if (!fx.build(true)) {
        std::fprintf(stderr, "link to the simulated drive failed\n");
        std::exit(1);
    }
    fx.drive->setStreamBaud(115200);
    fx.page->resize(1600, 900);
    fx.page->show();
    reportDrawing("page 1600x900", fx.page, fx.serial->myThread, [&fx] { return fx.drive->scope.groupsSent(); }, seconds);
}
