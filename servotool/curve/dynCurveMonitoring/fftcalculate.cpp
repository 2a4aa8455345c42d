#include "curve/dynCurveMonitoring/fftcalculate.h"

#include "serial/parameter.h"

#include <QDebug>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
constexpr double TwoPi = 6.283185307179586;
constexpr double Pi = 3.141592653589793;

// W^m for m = 0..count-1, W = e^(+i 2pi/N), each entry the previous one times W.
QVector<Complex> powerTable(int n, int count)
{
    QVector<Complex> table(count);
    const Complex w(std::cos(TwoPi / n), std::sin(TwoPi / n));
    Complex p(1.0, 0.0);
    for (int m = 0; m < count; ++m) {
        table[m] = p;
        p *= w;
    }
    return table;
}

static_assert(sizeof(Complex) == sizeof(fftw_complex) && std::is_trivially_copyable<Complex>::value,
              "complex input is copied to FFTW's array byte for byte");

// Arrays FFTW may use with its vector instructions: every plan assumes the alignment of
// fftw_malloc, so a plan made on one such array runs on any other of the same kind.
template<typename T>
using FftwArray = std::unique_ptr<T[], void (*)(void *)>;

template<typename T>
FftwArray<T> fftwArray(size_t n)
{
    FftwArray<T> a(static_cast<T *>(fftw_malloc(sizeof(T) * n)), fftw_free);
    if (!a)
        throw std::bad_alloc();
    return a;
}

// Real samples (every caller's case) take FFTW's real-input transform, half the work of the
// complex one. It has the negative kernel sign; for real input the positive-sign bins are its
// conjugates, which is exact.
enum class Input { Real, Complex };

// One plan per length and input, the most recently used first. FFTW's planner has global state,
// so making and destroying plans must never overlap, in any thread; running a finished plan on
// arrays of the caller's own is safe from several threads at once. The spectrum window's worker
// and the frequency-response test in the GUI thread both transform.
class PlanCache
{
public:
    using Plan = std::shared_ptr<fftw_plan_s>;

    static PlanCache &instance()
    {
        static PlanCache cache;
        return cache;
    }

    Plan plan(int n, Input input)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const Key key(n, input);
        auto it = std::find_if(m_plans.begin(), m_plans.end(), [&key](const Entry &e) { return e.first == key; });
        if (it != m_plans.end()) {
            std::rotate(m_plans.begin(), it, it + 1);
            return m_plans.front().second;
        }
        if (m_plans.size() >= MaxPlans)
            m_plans.pop_back(); // destroyed here, or by the last thread still running it
        m_plans.insert(m_plans.begin(), Entry(key, makePlan(n, input)));
        return m_plans.front().second;
    }

private:
    using Key = std::pair<int, Input>;
    using Entry = std::pair<Key, Plan>;
    // A zoomed stretch of the oscilloscope brings a new length with nearly every spectrum, and a
    // plan keeps tables as long as its transform: keep a few, not every length ever seen.
    static constexpr size_t MaxPlans = 8;

    // Called with m_mutex held. The positive kernel sign is FFTW's backward direction; FFTW
    // scales neither direction. FFTW_ESTIMATE plans without running trial transforms.
    Plan makePlan(int n, Input input)
    {
        fftw_plan p = nullptr;
        if (input == Input::Real) {
            FftwArray<double> in = fftwArray<double>(size_t(n));
            FftwArray<fftw_complex> out = fftwArray<fftw_complex>(size_t(n / 2 + 1));
            p = fftw_plan_dft_r2c_1d(n, in.get(), out.get(), FFTW_ESTIMATE);
        } else {
            FftwArray<fftw_complex> in = fftwArray<fftw_complex>(size_t(n));
            FftwArray<fftw_complex> out = fftwArray<fftw_complex>(size_t(n));
            p = fftw_plan_dft_1d(n, in.get(), out.get(), FFTW_BACKWARD, FFTW_ESTIMATE);
        }
        return Plan(p, [this](fftw_plan q) {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            fftw_destroy_plan(q);
        });
    }

    // Recursive: a plan dropped from the list while planning is destroyed under the same lock.
    // Declared first: the plans' deleters use it while m_plans is destroyed.
    std::recursive_mutex m_mutex;
    std::vector<Entry> m_plans;
};

QVector<Complex> realTransform(const double *x, int n)
{
    const PlanCache::Plan plan = PlanCache::instance().plan(n, Input::Real);
    FftwArray<double> in = fftwArray<double>(size_t(n));
    FftwArray<fftw_complex> out = fftwArray<fftw_complex>(size_t(n / 2 + 1));
    std::memcpy(in.get(), x, sizeof(double) * size_t(n));
    fftw_execute_dft_r2c(plan.get(), in.get(), out.get());
    QVector<Complex> X(n);
    Complex *d = X.data();
    for (int k = 0; k <= n / 2; ++k)
        d[k] = Complex(out[k][0], -out[k][1]);
    for (int k = n / 2 + 1; k < n; ++k)
        d[k] = Complex(out[n - k][0], out[n - k][1]);
    return X;
}

QVector<Complex> complexTransform(const Complex *x, int n)
{
    const PlanCache::Plan plan = PlanCache::instance().plan(n, Input::Complex);
    FftwArray<fftw_complex> in = fftwArray<fftw_complex>(size_t(n));
    FftwArray<fftw_complex> out = fftwArray<fftw_complex>(size_t(n));
    std::memcpy(in.get(), x, sizeof(Complex) * size_t(n));
    fftw_execute_dft(plan.get(), in.get(), out.get());
    QVector<Complex> X(n);
    std::memcpy(X.data(), out.get(), sizeof(Complex) * size_t(n));
    return X;
}

template<typename ValueOf>
QVector<QPointF> spectrum(const QVector<Complex> &X, double fs, bool half, ValueOf value)
{
    QVector<QPointF> points;
    const int n = X.size();
    if (n == 0)
        return points;
    const double df = fs / n;
    const int last = half ? n / 2 : n - 1;
    points.reserve(last + 1);
    double f = 0.0;
    for (int i = 0; i <= last; ++i) {
        points.append(QPointF(f, value(X[i])));
        f += df;
    }
    return points;
}
} // namespace

double Complex::abs() const { return std::sqrt(re * re + im * im); }

double Complex::dB() const { return 20.0 * std::log10(abs()); }

double Complex::phase() const { return std::atan2(re, im) / Pi * 180.0; }

QVector<Complex> DFT(const QVector<Complex> &x)
{
    const int n = x.size();
    QVector<Complex> X(n);
    if (n == 0)
        return X;
    const QVector<Complex> w = powerTable(n, n);
    const int half = n / 2;
    for (int k = 0; k <= half; ++k) {
        Complex sum;
        for (int i = 0; i < n; ++i)
            sum += x[i] * w[int((qint64(i) * k) % n)];
        X[k] = sum;
    }
    for (int k = half + 1; k < n; ++k)
        X[k] = X[n - k];
    return X;
}

QVector<Complex> FFT(const QVector<Complex> &x)
{
    if (x.size() < 2)
        return x;
    return complexTransform(x.constData(), x.size());
}

QVector<Complex> FFT(const QVector<double> &x)
{
    if (x.size() < 2)
        return x.isEmpty() ? QVector<Complex>() : QVector<Complex>{Complex(x[0], 0.0)};
    return realTransform(x.constData(), x.size());
}

QVector<QPointF> amplitudeSpectrum(const QVector<Complex> &X, double fs, bool half)
{
    return spectrum(X, fs, half, [](const Complex &c) { return c.abs(); });
}

QVector<QPointF> dBSpectrum(const QVector<Complex> &X, double fs, bool half)
{
    return spectrum(X, fs, half, [](const Complex &c) { return c.dB(); });
}

QVector<QPointF> phaseSpectrum(const QVector<Complex> &X, double fs, bool half)
{
    return spectrum(X, fs, half, [](const Complex &c) { return c.phase(); });
}

FFTCalculate::FFTCalculate(QObject *parent) : QObject(parent) {}

FFTCalculate::~FFTCalculate() = default;

void FFTCalculate::fftCal(int j)
{
    FFT_PARA &f = m_parameter._Fft;
    f.Spectrum.clear();
    for (int q = 0; q < j; ++q)
        f.Spectrum.append(QVector<QPointF>());

    // The sampler's base period is 62.5 us: fs = 16000 / factor Hz, truncated. A factor of 0
    // (a curve file can carry one) has no rate; its spectrum gets frequency 0 everywhere, as a
    // factor above 16000 does.
    const quint16 factor = m_parameter._DATACURVE.FrequencyFactor;
    const double fs = factor ? double(10000000 / (int(factor) * 625)) : 0.0;

    for (int q = 0; q < j; ++q) {
        QVector<double> &samples = f.Result[q];
        samples.resize(0); // keeps the capacity reserved by the window
        if (q < f.Data.size()) {
            for (const QPointF &p : f.Data.at(q))
                if (p.x() >= f.RangeLower && p.x() <= f.RangeUpper)
                    samples.append(p.y());
        }
        QVector<QPointF> points = amplitudeSpectrum(FFT(samples), fs, true);
        // The mean would dwarf every other line of the plot.
        if (!points.isEmpty())
            points[0].setY(0.0);
        f.Spectrum[q] = points;
        m_parameter._DATACURVE.Progress = quint16((q + 1) * (100 / j));
        qDebug() << "FFT channel" << q << "points" << samples.size();
    }
    emit overFFT(j);
}

void FFTCalculate::MCfftCal()
{
    MC_PARA &mc = m_parameter._MC;
    mc.Work0.clear();
    mc.Work1.clear();
    const int step = qMax<int>(1, mc.Step);
    for (int i = 0; i < MC_PARA::SampleCount; i += step) {
        mc.Work0.append(double(mc.Response[i]));
        mc.Work1.append(double(mc.Command[i]));
    }
    const QVector<Complex> Xo = FFT(mc.Work0);
    const QVector<Complex> Xi = FFT(mc.Work1);
    const double fs = double(mc.SampleFreq.load());

    QVector<QPointF> Go = dBSpectrum(Xo, fs, true);
    QVector<QPointF> Po = phaseSpectrum(Xo, fs, true);
    QVector<QPointF> Gi = dBSpectrum(Xi, fs, true);
    QVector<QPointF> Pi = phaseSpectrum(Xi, fs, true);
    for (QVector<QPointF> *list : {&Go, &Po, &Gi, &Pi})
        if (!list->isEmpty())
            (*list)[0].setY(0.0);

    const int points = qMin(qMin(Go.size(), Gi.size()), qMin(Po.size(), Pi.size()));
    for (int t = 0; t < points && t < MC_PARA::SampleCount; ++t) {
        mc.Spectrum[0][t] = Po[t].x();
        mc.Spectrum[2][t] = Go[t].x();
        mc.Spectrum[3][t] = Go[t].y() - Gi[t].y();
        double c = Po[t].y() - Pi[t].y();
        if (c > 180.0)
            c -= 360.0;
        if (c < -180.0)
            c += 360.0;
        mc.Spectrum[1][t] = c;
    }
    emit overMCFFT();
}
