#include "curve/dynCurveMonitoring/fftcalculate.h"

#include "serial/parameter.h"

#include <qcustomplot.h>

#include <fftw3.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
              "FFTW's bins are read as Complex in place");

// The arrays a thread transforms from, kept from one transform to the next and grown to the
// longest it has met: fresh arrays of a million points cost more than the transform itself.
// fftw_malloc's alignment is what every plan assumes, so any plan runs on them.
class WorkArrays
{
public:
    static WorkArrays &ofThisThread()
    {
        thread_local WorkArrays arrays;
        return arrays;
    }

    double *realInput(int n) { return static_cast<double *>(m_in.atLeast(sizeof(double) * size_t(n))); }
    fftw_complex *output(int n) { return static_cast<fftw_complex *>(m_out.atLeast(sizeof(fftw_complex) * size_t(n))); }

private:
    class Block
    {
    public:
        Block() = default;
        Block(const Block &) = delete;
        Block &operator=(const Block &) = delete;
        ~Block() { fftw_free(m_data); }

        // The old contents are not kept: every transform writes its input first.
        void *atLeast(size_t bytes)
        {
            if (bytes > m_bytes) {
                fftw_free(m_data);
                m_data = nullptr;
                m_bytes = 0;
                m_data = fftw_malloc(bytes);
                if (!m_data)
                    throw std::bad_alloc();
                m_bytes = bytes;
            }
            return m_data;
        }

    private:
        void *m_data = nullptr;
        size_t m_bytes = 0;
    };

    Block m_in;
    Block m_out;
};

// Arrays for the bins of half transforms. The last spectrum holding one gives it back, and the
// next transform that fits writes into it: the first touch of fresh memory costs more than the
// transform once it is some hundred kilobytes. A zoomed stretch brings a new length with nearly
// every spectrum, so the arrays go by size, not by length.
class SpareArrays
{
public:
    static SpareArrays &instance()
    {
        static SpareArrays spares;
        return spares;
    }

    std::shared_ptr<Complex> take(int count)
    {
        const size_t bytes = sizeof(Complex) * size_t(count);
        Block block{nullptr, bytes};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto best = m_spare.end();
            for (auto it = m_spare.begin(); it != m_spare.end(); ++it)
                if (it->bytes >= bytes && (best == m_spare.end() || it->bytes < best->bytes))
                    best = it;
            if (best != m_spare.end()) {
                block = *best;
                m_spare.erase(best);
            }
        }
        if (!block.data) {
            block.data = fftw_malloc(bytes);
            if (!block.data)
                throw std::bad_alloc();
        }
        return std::shared_ptr<Complex>(static_cast<Complex *>(block.data),
                                        [this, block](Complex *) { giveBack(block); });
    }

private:
    struct Block
    {
        void *data;
        size_t bytes;
    };

    SpareArrays() = default;
    ~SpareArrays()
    {
        for (const Block &b : m_spare)
            fftw_free(b.data);
    }

    // The largest are kept: a smaller transform fits into them.
    void giveBack(const Block &block)
    {
        Block dropped = block;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_spare.push_back(block);
            if (m_spare.size() <= MaxSpare)
                return;
            auto smallest = std::min_element(m_spare.begin(), m_spare.end(),
                                             [](const Block &a, const Block &b) { return a.bytes < b.bytes; });
            dropped = *smallest;
            m_spare.erase(smallest);
        }
        fftw_free(dropped.data);
    }

    // The spectrum window holds one channel's bins at a time, the frequency-response test two;
    // threads transforming at once each hold their own.
    static constexpr size_t MaxSpare = 4;

    std::mutex m_mutex;
    std::vector<Block> m_spare;
};

// One plan per length, the most recently used first. FFTW's planner has global state,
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

    Plan plan(int n)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        auto it = std::find_if(m_plans.begin(), m_plans.end(), [n](const Entry &e) { return e.first == n; });
        if (it != m_plans.end()) {
            std::rotate(m_plans.begin(), it, it + 1);
            return m_plans.front().second;
        }
        if (m_plans.size() >= MaxPlans)
            m_plans.pop_back(); // destroyed here, or by the last thread still running it
        m_plans.insert(m_plans.begin(), Entry(n, makePlan(n)));
        return m_plans.front().second;
    }

private:
    using Entry = std::pair<int, Plan>;
    // A zoomed stretch of the oscilloscope brings a new length with nearly every spectrum, and a
    // plan keeps tables as long as its transform: keep a few, not every length ever seen.
    static constexpr size_t MaxPlans = 8;

    // Called with m_mutex held. FFTW's real-input transform has the negative kernel sign; for
    // real input the positive-sign bins are its conjugates, which is exact. FFTW_ESTIMATE plans
    // without running trial transforms and leaves the arrays alone, so they may be the calling
    // thread's work arrays.
    Plan makePlan(int n)
    {
        WorkArrays &work = WorkArrays::ofThisThread();
        fftw_plan p = fftw_plan_dft_r2c_1d(n, work.realInput(n), work.output(n / 2 + 1), FFTW_ESTIMATE);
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

// Runs the real-input plan of N samples: `fill` writes them into the thread's input array, so a
// caller whose samples lie elsewhere (a curve's points) hands them over in the one pass that is
// needed anyway. FFTW writes bins 0..N/2, in its negative kernel sign, to `out`, or to the
// thread's output array when none is given; they are read from the pointer returned.
template<typename Fill>
const Complex *runRealPlan(int n, Fill fill, Complex *out = nullptr)
{
    const PlanCache::Plan plan = PlanCache::instance().plan(n);
    WorkArrays &work = WorkArrays::ofThisThread();
    double *in = work.realInput(n);
    fill(in);
    fftw_complex *bins = out ? reinterpret_cast<fftw_complex *>(out) : work.output(n / 2 + 1);
    fftw_execute_dft_r2c(plan.get(), in, bins);
    return reinterpret_cast<const Complex *>(bins);
}

// Bins 0..N/2 of N real samples, conjugated into the positive kernel sign, in a spare array.
template<typename Fill>
std::shared_ptr<Complex> realTransform(int n, Fill fill)
{
    std::shared_ptr<Complex> bins = SpareArrays::instance().take(n / 2 + 1);
    runRealPlan(n, fill, bins.get());
    Complex *b = bins.get();
    for (int k = 0; k <= n / 2; ++k)
        b[k].im = -b[k].im;
    return bins;
}

} // namespace

struct RealSpectrumOf
{
    template<typename Fill>
    static RealSpectrum samples(int n, Fill fill)
    {
        if (n > 1)
            return RealSpectrum(n, realTransform(n, fill));
        if (n == 1) {
            double x0 = 0.0;
            fill(&x0);
            return RealSpectrum(n, std::shared_ptr<Complex>(new Complex[1]{Complex(x0, 0.0)}, std::default_delete<Complex[]>()));
        }
        return RealSpectrum();
    }
};

namespace
{

void place(QPointF &p, double f, double v)
{
    p.setX(f);
    p.setY(v);
}

void place(QCPGraphData &p, double f, double v)
{
    p.key = f;
    p.value = v;
}

// Points (f_i, value of bin i) for bins 0..count-1 of an N-point transform, f_i a running sum of
// fs/N.
template<typename Point, typename ValueOf>
void spectrum(const Complex *X, int n, int count, double fs, ValueOf value, QVector<Point> &points)
{
    points.resize(n == 0 ? 0 : count);
    if (n == 0)
        return;
    const double df = fs / n;
    Point *p = points.data();
    double f = 0.0;
    for (int i = 0; i < count; ++i) {
        place(p[i], f, value(X[i]));
        f += df;
    }
}

template<typename ValueOf>
QVector<QPointF> spectrum(const QVector<Complex> &X, double fs, bool half, ValueOf value)
{
    const int n = X.size();
    QVector<QPointF> points;
    spectrum(X.constData(), n, half ? n / 2 + 1 : n, fs, value, points);
    return points;
}

template<typename ValueOf>
QVector<QPointF> spectrum(const RealSpectrum &X, double fs, ValueOf value)
{
    QVector<QPointF> points;
    spectrum(X.begin(), X.n(), X.size(), fs, value, points);
    return points;
}

// Function objects rather than functions, so the loops above take them in inline.
const auto modulus = [](const Complex &c) { return c.abs(); };
const auto decibels = [](const Complex &c) { return c.dB(); };
const auto degrees = [](const Complex &c) { return c.phase(); };

// (f_k, |X[k]|) for bins 0..N/2, as spectrum() with the modulus gives them; returns the largest
// modulus above bin 0 (0 when there is none; NaN moduli are passed over). The square roots
// dominate the pass; SSE2 takes them two at a time, correctly rounded like std::sqrt.
double moduli(const Complex *X, int n, double fs, QVector<QCPGraphData> &points)
{
    const int count = n / 2 + 1;
    points.resize(count);
    QCPGraphData *p = points.data();
    const double df = fs / n;
    place(p[0], 0.0, X[0].abs());
    double f = df;
    double peak = 0.0;
    int k = 1;
#ifdef __SSE2__
    // maxpd gives its second operand when either is NaN: a NaN modulus leaves the peak alone.
    __m128d peaks = _mm_setzero_pd();
    for (; k + 1 < count; k += 2) {
        const __m128d a = _mm_loadu_pd(&X[k].re);
        const __m128d b = _mm_loadu_pd(&X[k + 1].re);
        const __m128d re = _mm_unpacklo_pd(a, b);
        const __m128d im = _mm_unpackhi_pd(a, b);
        const __m128d m = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(re, re), _mm_mul_pd(im, im)));
        peaks = _mm_max_pd(m, peaks);
        double v[2];
        _mm_storeu_pd(v, m);
        place(p[k], f, v[0]);
        f += df;
        place(p[k + 1], f, v[1]);
        f += df;
    }
    double lanes[2];
    _mm_storeu_pd(lanes, peaks);
    peak = std::max(lanes[0], lanes[1]);
#endif
    for (; k < count; ++k) {
        const double v = X[k].abs();
        place(p[k], f, v);
        if (v > peak)
            peak = v;
        f += df;
    }
    return peak;
}

// The amplitude spectrum, bins 0..N/2, of the values of the points whose key lies in
// [lower, upper], both ends included, and its largest modulus above bin 0. The container keeps
// its points sorted by key, so they are one stretch. A modulus is the same in either kernel sign,
// so FFTW's bins are read as they come, straight from the thread's output array: no array of bins
// is formed for them.
double visibleAmplitudes(const QCPGraphDataContainer *points, double lower, double upper, double fs,
                         QVector<QCPGraphData> &amplitudes)
{
    if (!points) {
        amplitudes.clear();
        return 0.0;
    }
    auto keyBelow = [](const QCPGraphData &p, double key) { return p.key < key; };
    auto keyAbove = [](double key, const QCPGraphData &p) { return key < p.key; };
    const auto first = std::lower_bound(points->constBegin(), points->constEnd(), lower, keyBelow);
    const auto last = std::upper_bound(first, points->constEnd(), upper, keyAbove);
    const int n = int(last - first);
    auto fill = [first, last](double *in) {
        for (auto it = first; it != last; ++it)
            *in++ = it->value;
    };
    if (n < 2) {
        // One bin at most: bin 0, so no peak above it.
        const RealSpectrum X = RealSpectrumOf::samples(n, fill);
        spectrum(X.begin(), X.n(), X.size(), fs, modulus, amplitudes);
        return 0.0;
    }
    return moduli(runRealPlan(n, fill), n, fs, amplitudes);
}
} // namespace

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

RealSpectrum::RealSpectrum(int n, std::shared_ptr<Complex> bins)
    : m_n(n), m_size(n > 0 ? n / 2 + 1 : 0), m_bins(std::move(bins))
{
}

RealSpectrum halfFFT(const QVector<double> &x)
{
    const int n = x.size();
    return RealSpectrumOf::samples(n, [&x, n](double *in) { std::memcpy(in, x.constData(), sizeof(double) * size_t(n)); });
}

QVector<QPointF> amplitudeSpectrum(const QVector<Complex> &X, double fs, bool half) { return spectrum(X, fs, half, modulus); }
QVector<QPointF> dBSpectrum(const QVector<Complex> &X, double fs, bool half) { return spectrum(X, fs, half, decibels); }
QVector<QPointF> phaseSpectrum(const QVector<Complex> &X, double fs, bool half) { return spectrum(X, fs, half, degrees); }
QVector<QPointF> amplitudeSpectrum(const RealSpectrum &X, double fs) { return spectrum(X, fs, modulus); }
QVector<QPointF> dBSpectrum(const RealSpectrum &X, double fs) { return spectrum(X, fs, decibels); }
QVector<QPointF> phaseSpectrum(const RealSpectrum &X, double fs) { return spectrum(X, fs, degrees); }

FFTCalculate::FFTCalculate(QObject *parent) : QObject(parent) {}

FFTCalculate::~FFTCalculate() = default;

void FFTCalculate::fftCal(int j)
{
    FFT_PARA &f = m_parameter._Fft;
    f.Spectrum.clear();

    // The sampler's base period is 62.5 us: fs = 16000 / factor Hz, truncated. A factor of 0
    // (a curve file can carry one) has no rate; its spectrum gets frequency 0 everywhere, as a
    // factor above 16000 does.
    const quint16 factor = m_parameter._DATACURVE.FrequencyFactor;
    const double fs = factor ? double(10000000 / (int(factor) * 625)) : 0.0;

    for (int q = 0; q < j; ++q) {
        QVector<QCPGraphData> &points = spectrumPoints[q];
        spectrumPeak[q] =
            visibleAmplitudes(q < f.Data.size() ? f.Data.at(q).data() : nullptr, f.RangeLower, f.RangeUpper, fs, points);
        // The mean would dwarf every other line of the plot.
        if (!points.isEmpty())
            points[0].value = 0.0;
        auto container = QSharedPointer<QCPGraphDataContainer>::create();
        container->set(points, true);
        f.Spectrum.append(container);
        m_parameter._DATACURVE.Progress = quint16((q + 1) * (100 / j));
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
    const RealSpectrum Xo = halfFFT(mc.Work0);
    const RealSpectrum Xi = halfFFT(mc.Work1);
    const double fs = double(mc.SampleFreq.load());

    QVector<QPointF> Go = dBSpectrum(Xo, fs);
    QVector<QPointF> Po = phaseSpectrum(Xo, fs);
    QVector<QPointF> Gi = dBSpectrum(Xi, fs);
    QVector<QPointF> Pi = phaseSpectrum(Xi, fs);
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
