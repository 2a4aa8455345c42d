// Continuous drawing on the oscilloscope page (part of bench_scope): the page at 1600x900 on the
// simulated drive streaming at 115200 baud with the shortest period the page allows, four
// channels on. It reports the GUI thread's CPU time over the run against the wall time, the
// groups drawn against those the drive sent, and the worst time from a group's arrival to the
// replot that shows it against the replot period. Beside it, one replot of the page's plot
// against one of a bare QCustomPlot of the same size with the same four curves.

#include "scopedrawing.h"

#include "../../curve/scope/scopepage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace
{
constexpr double ReplotPeriodMs = 33.0;
constexpr double CpuGoal = 0.30;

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
double bareReplotMs(ScopePage::Fixture &fx)
{
    QCustomPlot plot;
    plot.resize(fx.page->customPlot->size());
    QCPAxis *axes[4] = {plot.yAxis, plot.yAxis2, plot.axisRect()->addAxis(QCPAxis::atLeft),
                        plot.axisRect()->addAxis(QCPAxis::atRight)};
    plot.yAxis2->setVisible(true);
    for (int ch = 0; ch < 4; ++ch) {
        QCPGraph *g = plot.addGraph(plot.xAxis, axes[ch]);
        if (QCPGraph *source = fx.graphOf(ch)) {
            *g->data() = *source->data();
            g->setPen(source->pen());
            axes[ch]->setRange(fx.axis(ch)->range());
        }
    }
    plot.xAxis->setRange(fx.page->customPlot->plotAxisRect->axis(QCPAxis::atBottom, 0)->range());
    plot.show();
    QCoreApplication::processEvents();
    return bestReplotMs(&plot);
}
} // namespace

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
    for (int ch = 1; ch <= 4; ++ch)
        fx.choose(ch, ch + 4);
    auto *period = fx.child<QLineEdit>("lineEdit");
    period->setText(QStringLiteral("30")); // the shortest the page allows
    emit period->editingFinished();

    MyThread *worker = fx.serial->myThread;
    QElapsedTimer clock;
    clock.start();
    qint64 pendingSince = -1;
    double worstLagMs = 0;
    long long replots = 0;
    QObject context;
    QObject::connect(worker, &MyThread::ContinuousOneGroupOver, &context, [&] {
        if (pendingSince < 0)
            pendingSince = clock.nsecsElapsed();
    });
    QObject::connect(fx.page->customPlot, &QCustomPlot::afterReplot, &context, [&] {
        ++replots;
        if (pendingSince >= 0)
            worstLagMs = std::max(worstLagMs, (clock.nsecsElapsed() - pendingSince) * 1e-6);
        pendingSince = -1;
    });

    fx.button("pushButton_3")->click();
    pump(1000); // the stream settles; the first groups are not measured
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    const int sentBefore = fx.drive->scope.groupsSent();
    const quint32 drawnBefore = dc.ContinuousCount;
    const long long replotsBefore = replots;
    worstLagMs = 0;
    const double cpuBefore = threadCpuSeconds();
    clock.restart();
    pendingSince = -1;
    pump(seconds * 1000);
    const double wall = clock.nsecsElapsed() * 1e-9;
    const double cpu = threadCpuSeconds() - cpuBefore;
    const long long replotCount = replots - replotsBefore;
    // Whatever the drive sent by now arrives and is drawn.
    const int sent = fx.drive->scope.groupsSent() - sentBefore;
    pump(500);
    const long long drawn = (dc.ContinuousCount - drawnBefore) / 8;
    const int sentAfter = fx.drive->scope.groupsSent() - sentBefore;

    const double pageReplot = bestReplotMs(fx.page->customPlot);
    const double bareReplot = bareReplotMs(fx);
    fx.button("pushButton_3")->click();
    pump(500);

    std::printf("continuous drawing, page 1600x900 (plot %dx%d), 4 channels, period 30 x 62.5 us, 115200 baud, %.1f s:\n",
                fx.page->customPlot->width(), fx.page->customPlot->height(), wall);
    std::printf("  groups: drive sent %d = %.1f/s, drawn %lld (by %d sent half a second later); replots %.1f/s\n",
                sent, sent / wall, drawn, sentAfter, replotCount / wall);
    std::printf("  GUI thread CPU %.1f %% of the wall time (goal <= %.0f %%); worst lag %.1f ms = %.2f replot periods "
                "(goal <= 2)\n",
                100 * cpu / wall, 100 * CpuGoal, worstLagMs, worstLagMs / ReplotPeriodMs);
    std::printf("  one replot: page %.2f ms, bare QCustomPlot same size and curves %.2f ms, ratio %.2f\n", pageReplot,
                bareReplot, pageReplot / bareReplot);
    const bool met = cpu / wall <= CpuGoal && worstLagMs <= 2 * ReplotPeriodMs && drawn >= sent;
    std::printf("goal for continuous drawing: %s\n", met ? "met" : "missed");
    std::fflush(stdout);
}
