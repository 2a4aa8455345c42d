#ifndef FFTCALCULATE_H
#define FFTCALCULATE_H

#include <QObject>
#include <QPointF>
#include <QVector>

#include <cmath>
#include <memory>

class QCPGraphData;

// Complex value of the transforms: plain pair of doubles, copied by value.
struct Complex
{
    double re = 0.0;
    double im = 0.0;

    Complex() = default;
    Complex(double r, double i) : re(r), im(i) {}

    Complex &operator+=(const Complex &b)
    {
        re += b.re;
        im += b.im;
        return *this;
    }
    Complex &operator*=(const Complex &b)
    {
        const double r = re * b.re - im * b.im;
        const double i = re * b.im + b.re * im;
        re = r;
        im = i;
        return *this;
    }
    friend Complex operator+(Complex a, const Complex &b) { return a += b; }
    friend Complex operator-(const Complex &a, const Complex &b) { return Complex(a.re - b.re, a.im - b.im); }
    friend Complex operator*(Complex a, const Complex &b) { return a *= b; }

    double abs() const { return std::sqrt(re * re + im * im); }
    // 20 log10 of the modulus; a zero bin gives minus infinity.
    double dB() const;
    // atan2(re, im) in degrees: with the transform's positive kernel sign this is the
    // conventional phase plus 90 degrees, and the frequency-response test relies on exactly
    // this pairing for the sign of its phase difference.
    double phase() const;
};
// Zero bytes are (0, 0) and a copy is a byte copy: vectors of a million bins are filled and
// moved as plain memory.
Q_DECLARE_TYPEINFO(Complex, Q_PRIMITIVE_TYPE);

// Transforms with the positive kernel sign, X[k] = sum x[n] W^(nk), W = e^(+i 2pi/N), without
// scaling, window or mean removal: a sinusoid of amplitude A completing k periods gives A*N/2 at
// bin k.
// Direct transform, O(N^2): the reference the fast one is checked against, used by no window.
// Only bins 0..N/2 are computed, the upper half mirrors them.
QVector<Complex> DFT(const QVector<Complex> &x);

// The fast transform (FFTW, any length, thread-safe) of N real samples as far as a spectrum reads
// it: bins 0..N/2. The upper bins are the conjugates of these, so they are not formed. The transform writes the bins where they stay
// (memory aligned for FFTW), and copies share them.
class RealSpectrum
{
public:
    RealSpectrum() = default;

    int n() const { return m_n; }
    // Bins held: N/2 + 1, none for no samples.
    int size() const { return m_size; }
    const Complex &operator[](int k) const { return m_bins.get()[k]; }
    const Complex *begin() const { return m_bins.get(); }
    const Complex *end() const { return m_bins.get() + m_size; }

private:
    // Only the transforms make spectra.
    friend struct RealSpectrumOf;
    RealSpectrum(int n, std::shared_ptr<Complex> bins);

    int m_n = 0;
    int m_size = 0;
    std::shared_ptr<Complex> m_bins;
};
RealSpectrum halfFFT(const QVector<double> &x);

// (frequency in Hz, value) per bin, 0..N/2 when half is set, else 0..N-1; the frequencies are a
// running sum of fs/N.
QVector<QPointF> amplitudeSpectrum(const QVector<Complex> &X, double fs, bool half);
QVector<QPointF> dBSpectrum(const QVector<Complex> &X, double fs, bool half);
QVector<QPointF> phaseSpectrum(const QVector<Complex> &X, double fs, bool half);
// The same lists of bins 0..N/2 from a half transform.
QVector<QPointF> amplitudeSpectrum(const RealSpectrum &X, double fs);
QVector<QPointF> dBSpectrum(const RealSpectrum &X, double fs);
QVector<QPointF> phaseSpectrum(const RealSpectrum &X, double fs);

// Spectra of the oscilloscope's curves (m_parameter._Fft, for the live spectrum window, run in
// that window's worker thread) and of the frequency-response recordings (m_parameter._MC, run in
// the GUI thread).
class FFTCalculate : public QObject
{
    Q_OBJECT
public:
    explicit FFTCalculate(QObject *parent = nullptr);
    ~FFTCalculate() override;

    // The largest value of the last fftCal's spectrum at channel position q, bin 0 (set to 0)
    // aside: the spectrum's values run from 0 to it. Read once overFFT has come.
    double peak(int q) const { return spectrumPeak[q]; }

signals:
    void overFFT(int j);
    void overMCFFT();

public slots:
    void fftCal(int j);
    void MCfftCal();

private:
    // The spectra of the last fftCal, per channel position. The window's graphs share them until
    // it closes; the next fftCal then writes into the same memory instead of fresh memory, whose
    // first touch costs more than the transforms.
    QVector<QCPGraphData> spectrumPoints[4];
    double spectrumPeak[4]{};
};

#endif // FFTCALCULATE_H
