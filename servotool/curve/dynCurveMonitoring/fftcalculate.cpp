#include "curve/dynCurveMonitoring/fftcalculate.h"

#include "serial/parameter.h"

#include <QDebug>

#include <cmath>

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

bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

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
    const int n = x.size();
    if (n < 2)
        return x;
    if (!isPowerOfTwo(n))
        return DFT(x);

    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    QVector<Complex> t(n);
    for (int i = 0; i < n; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b))
                r |= 1 << (bits - 1 - b);
        t[r] = x[i];
    }

    const QVector<Complex> w = powerTable(n, n / 2);
    for (int h = 1; h < n; h *= 2) {
        const int stride = n / (2 * h);
        for (int j = 0; j < h; ++j) {
            const Complex wj = w[j * stride];
            for (int k = j; k < n; k += 2 * h) {
                const Complex u = t[k + h] * wj;
                t[k + h] = t[k] - u;
                t[k] = t[k] + u;
            }
        }
    }
    return t;
}

QVector<Complex> FFT(const QVector<double> &x)
{
    QVector<Complex> c;
    c.reserve(x.size());
    for (double v : x)
        c.append(Complex(v, 0.0));
    return FFT(c);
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
