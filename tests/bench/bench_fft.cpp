// Benchmark of the spectra against FFTW called directly and a bare QCustomPlot (not a test: it
// only reports). Every figure is taken in several runs and printed as their median with the
// spread, the compared ones measured in turns within a run, so a load that comes and goes on the
// machine weighs on both alike; the machine's load at the start and the end is printed.
//
// 1. The transform: for each length, halfFFT() of real samples as the spectrum window and the
//    frequency-response test call it (from a QVector<double> to bins 0..N/2), against FFTW's
//    real-input transform of the same samples, planned once with the same planner flag and run on
//    its own arrays with the input already in place: the bare transform, nothing around it.
// 2. The spectrum window over four curves of 400000 points on the oscilloscope page: fftCal(4)
//    against the four transforms it makes (halfFFT of the same samples; FFTW called directly on
//    them printed beside), and the time from the click on "FFT" to the window painted against
//    twice fftCal plus one replot of a bare QCustomPlot of the window's plot size with the same
//    four spectra.
//
//   bench_fft   (QT_QPA_PLATFORM=offscreen unless another platform is set)

#include "benchrun.h"
#include "paintwatch.h"
#include "System/apppath.h"
#include "curve/datacurve.h"
#include "curve/dynCurveMonitoring/dyncurvemonitoring.h"
#include "curve/dynCurveMonitoring/fftcalculate.h"
#include "curve/mzccustomplot.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTextStream>

#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <functional>
#include <random>

namespace
{
constexpr double Goal = 1.5;

// Times one call like Python's timeit: batches of calls that last about 50 ms, the best of five
// batches, in seconds per call.
double bestSecondsPerCall(const std::function<void()> &call)
{
    QElapsedTimer t;
    t.start();
    call();
    const double once = std::max(1e-7, t.nsecsElapsed() * 1e-9);
    const int number = std::max(1, int(0.05 / once));
    double best = 1e30;
    for (int r = 0; r < 5; ++r) {
        t.restart();
        for (int i = 0; i < number; ++i)
            call();
        best = std::min(best, t.nsecsElapsed() * 1e-9 / number);
    }
    return best;
}

// FFTW's r2c as a program calling it directly would: plan once, then run the plan.
class DirectR2c
{
public:
    explicit DirectR2c(const QVector<double> &x)
        : n(x.size()), in(fftw_alloc_real(size_t(n))), out(fftw_alloc_complex(size_t(n / 2 + 1))),
          plan(fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE))
    {
        std::memcpy(in, x.constData(), sizeof(double) * size_t(n));
    }
    ~DirectR2c()
    {
        fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(out);
    }
    DirectR2c(const DirectR2c &) = delete;
    DirectR2c &operator=(const DirectR2c &) = delete;

    void run() { fftw_execute(plan); }
    // Bin k in the positive kernel sign, to check that both computed the same thing.
    Complex bin(int k) const { return Complex(out[k][0], -out[k][1]); }

private:
    int n;
    double *in;
    fftw_complex *out;
    fftw_plan plan;
};

QVector<double> noise(int n, std::mt19937 &gen)
{
    std::normal_distribution<double> normal;
    QVector<double> x(n);
    for (double &v : x)
        v = normal(gen);
    return x;
}

bool sameBins(const RealSpectrum &ours, const DirectR2c &fftw)
{
    for (int k = 0; k < ours.size(); ++k) {
        const Complex d = fftw.bin(k);
        if (std::abs(ours[k].re - d.re) > 1e-9 * ours.n() || std::abs(ours[k].im - d.im) > 1e-9 * ours.n())
            return false;
    }
    return ours.size() == ours.n() / 2 + 1;
}

bool transforms()
{
    std::mt19937 gen(1);
    std::printf("halfFFT() against FFTW %s r2c called directly (FFTW_ESTIMATE both), median (spread) of %d runs\n",
                fftw_version, BenchRun::Runs);
    std::printf("%8s %12s %12s %20s\n", "N", "ours ms", "FFTW ms", "ratio");
    bool allWithin = true;
    for (int n : {1000, 1009, 4096, 37000, 200000, 1000000}) {
        const QVector<double> x = noise(n, gen);
        DirectR2c fftw(x);
        RealSpectrum X;
        QVector<double> ours, theirs, ratios;
        for (int run = 0; run < BenchRun::Runs; ++run) {
            ours.append(bestSecondsPerCall([&] { X = halfFFT(x); }) * 1e3);
            theirs.append(bestSecondsPerCall([&] { fftw.run(); }) * 1e3);
            ratios.append(ours.last() / theirs.last());
        }
        if (!sameBins(X, fftw)) {
            std::fprintf(stderr, "the transforms differ at N=%d\n", n);
            std::exit(1);
        }
        const double ratio = BenchRun::summarize(ratios).median;
        allWithin = allWithin && ratio <= Goal;
        std::printf("%8d %12.4f %12.4f %20s\n", n, BenchRun::summarize(ours).median, BenchRun::summarize(theirs).median,
                    BenchRun::medianAndSpread(ratios, "%.2f").constData());
        std::fflush(stdout);
    }
    std::printf("goal median ratio <= %.1f at every N: %s\n", Goal, allWithin ? "met" : "missed");
    return allWithin;
}

// ---- the spectrum window ---------------------------------------------------------------------

constexpr int WindowPoints = 400000;
constexpr int ReplotRuns = 3;

// A curve file of four channels, each a few sines in noise, at the minimum period.
QString writeCurveFile(const QString &dir)
{
    const QString path = dir + QStringLiteral("/four.csv");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    QTextStream out(&file);
    out.setCodec(QTextCodec::codecForName("GB2312"));
    out << QStringLiteral("文件识别标志(ID),KorVane_CurveData_PMotor\n采样模式(M),连续采样模式\n采样时间(t),x\n"
                          "基础采样周期(T/us),62.5\n采样分频数(n),1\n采样周期(Tn/ms),0.0625\n")
        << QStringLiteral("采样点数(N),%1\nA,B,C,D\n").arg(WindowPoints);
    std::mt19937 gen(2);
    std::normal_distribution<double> normal;
    for (int i = 0; i < WindowPoints; ++i) {
        for (int ch = 0; ch < 4; ++ch) {
            const double v = 1000 * std::sin(6.283185307179586 * (50 + 40 * ch) * i / 16000.0) + 30 * normal(gen);
            out << QString::number(v, 'g', 6) << (ch < 3 ? ',' : '\n');
        }
    }
    return path;
}

// From the click on "FFT" to the window's plot painted, in seconds; the window is left open.
double openWindow(datacurve &page)
{
    dynCurveMonitoring *window = page.fftMonitor;
    PaintWatch watch(window->customPlot);
    QElapsedTimer t;
    t.start();
    page.findChild<QPushButton *>(QStringLiteral("pushButton_10"))->click();
    while (!(window->isVisible() && watch.painted) && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double seconds = t.nsecsElapsed() * 1e-9;
    window->customPlot->removeEventFilter(&watch);
    if (!window->isVisible()) {
        std::fprintf(stderr, "the spectrum window did not come up\n");
        std::exit(1);
    }
    return seconds;
}

// One replot of a bare QCustomPlot of the given size, shown, with the same four spectra, in
// seconds.
double bareReplot(const QSize &size, const QList<QSharedPointer<const QCPGraphDataContainer>> &spectra)
{
    QCustomPlot plot;
    plot.resize(size);
    QCPAxis *axes[4] = {plot.yAxis, plot.yAxis2, plot.axisRect()->addAxis(QCPAxis::atLeft),
                        plot.axisRect()->addAxis(QCPAxis::atRight)};
    plot.yAxis2->setVisible(true);
    for (int d = 0; d < spectra.size() && d < 4; ++d) {
        QVector<double> keys, values;
        for (auto it = spectra.at(d)->constBegin(); it != spectra.at(d)->constEnd(); ++it) {
            keys.append(it->key);
            values.append(it->value);
        }
        plot.addGraph(plot.xAxis, axes[d])->setData(keys, values, true);
    }
    plot.rescaleAxes(true);
    plot.show();
    QCoreApplication::processEvents();
    double best = 1e30;
    for (int r = 0; r < ReplotRuns; ++r) {
        QElapsedTimer t;
        t.start();
        plot.replot();
        best = std::min(best, t.nsecsElapsed() * 1e-9);
    }
    return best;
}

// The samples fftCal transforms for channel position q: the values inside the time range.
QVector<double> visibleSamples(int q)
{
    const FFT_PARA &f = m_parameter._Fft;
    QVector<double> samples;
    const QCPGraphDataContainer &points = *f.Data.at(q);
    for (auto p = points.constBegin(); p != points.constEnd(); ++p)
        if (p->key >= f.RangeLower && p->key <= f.RangeUpper)
            samples.append(p->value);
    return samples;
}

bool spectrumWindow()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/curve/config"));
    AppPath::setProgramDir(dir.path());
    const QString file = writeCurveFile(dir.path());
    if (file.isEmpty()) {
        std::fprintf(stderr, "cannot write the curve file\n");
        return false;
    }
    auto *serial = new serialportsetup_Dialog;
    auto *page = new datacurve(serial, nullptr);
    page->readScopeIni();
    page->resize(1600, 900);
    page->show();
    page->OpenDataByPro(file);
    QCoreApplication::processEvents();

    // Per run, in ms.
    QVector<double> window, calc, four, fourDirect, replot, calcRatio, windowRatio;
    // Kept like the window's own, which lives as long as the window.
    FFTCalculate calculate;
    for (int run = 0; run < BenchRun::Runs; ++run) {
        window.append(openWindow(*page) * 1e3);
        // The hand-over record as the click left it: the same four curves for fftCal alone.
        calc.append(bestSecondsPerCall([&] { calculate.fftCal(4); }) * 1e3);
        double transforms = 0, direct = 0;
        for (int q = 0; q < 4; ++q) {
            const QVector<double> samples = visibleSamples(q);
            transforms += bestSecondsPerCall([&] { halfFFT(samples); });
            DirectR2c fftw(samples);
            direct += bestSecondsPerCall([&] { fftw.run(); });
        }
        four.append(transforms * 1e3);
        fourDirect.append(direct * 1e3);
        replot.append(bareReplot(page->fftMonitor->customPlot->size(), m_parameter._Fft.Spectrum) * 1e3);
        calcRatio.append(calc.last() / four.last());
        windowRatio.append(window.last() / (2 * calc.last() + replot.last()));
        page->fftMonitor->close();
        QCoreApplication::processEvents();
    }
    const QSize plotSize = page->fftMonitor->customPlot->size();
    delete page;
    delete serial;
    AppPath::setProgramDir(QString());

    QVector<double> directRatio, reference;
    for (int run = 0; run < calc.size(); ++run) {
        directRatio.append(calc[run] / fourDirect[run]);
        reference.append(2 * calc[run] + replot[run]);
    }
    auto ms = [](const QVector<double> &v) { return BenchRun::medianAndSpread(v, "%.2f"); };
    std::printf("spectrum window, 4 curves x %d points, plot %dx%d, median (spread) of %d runs:\n", WindowPoints,
                plotSize.width(), plotSize.height(), BenchRun::Runs);
    std::printf("  fftCal(4) %s ms; its four transforms (halfFFT) %s ms; ratio %s (goal <= 1.5); "
                "FFTW r2c called directly on the same four %s ms, ratio %s\n",
                ms(calc).constData(), ms(four).constData(), ms(calcRatio).constData(), ms(fourDirect).constData(),
                ms(directRatio).constData());
    std::printf("  click to window painted %s ms; 2 x fftCal + one bare QCustomPlot replot (%s ms) %s ms; "
                "ratio %s (goal <= 1)\n",
                ms(window).constData(), ms(replot).constData(), ms(reference).constData(), ms(windowRatio).constData());
    const bool met = BenchRun::summarize(calcRatio).median <= 1.5 && BenchRun::summarize(windowRatio).median <= 1.0;
    std::printf("goal for the window (medians): %s\n", met ? "met" : "missed");
    return met;
}
} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchRun::printLoad("start");
    transforms();
    spectrumWindow();
    BenchRun::printLoad("end");
    return 0;
}
