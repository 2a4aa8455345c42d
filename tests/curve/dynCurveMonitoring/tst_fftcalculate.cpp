// Transforms checked against numpy's (tests/data/fft, made by make_fft_reference.py there), and the
// two slots end to end through the store.

#include "curve/dynCurveMonitoring/fftcalculate.h"
#include "serial/parameter.h"

#include <qcustomplot.h>

#include <QFile>
#include <QSignalSpy>
#include <QTextStream>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
struct Case
{
    QString name;
    QVector<Complex> x;
    QVector<Complex> X; // bins 0..N/2
};

QList<Case> readTransforms()
{
    QList<Case> cases;
    QFile file(QStringLiteral(TESTS_SOURCE_DIR "/data/fft/transforms.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return cases;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(' ', Qt::SkipEmptyParts);
        if (f.isEmpty())
            continue;
        if (f[0] == "case")
            cases.append({f.value(1), {}, {}});
        else if (f[0] == "x" && f.size() == 3)
            cases.last().x.append(Complex(f[1].toDouble(), f[2].toDouble()));
        else if (f[0] == "X" && f.size() == 3)
            cases.last().X.append(Complex(f[1].toDouble(), f[2].toDouble()));
    }
    return cases;
}

// Largest bin modulus of the reference: the tolerance scales with it.
double peak(const QVector<Complex> &X)
{
    double m = 1.0;
    for (const Complex &c : X)
        m = qMax(m, c.abs());
    return m;
}

// Counts the log lines written while it lives.
class LogLines
{
public:
    LogLines() : previous(qInstallMessageHandler(&LogLines::note)) { count() = 0; }
    ~LogLines() { qInstallMessageHandler(previous); }
    static int &count()
    {
        static int n = 0;
        return n;
    }

private:
    static void note(QtMsgType, const QMessageLogContext &, const QString &) { ++count(); }
    QtMessageHandler previous;
};

// cos or sin of 2 pi k n / N, the angle reduced first so long records stay exact.
double wave(bool sine, qint64 k, qint64 n, qint64 N)
{
    const double a = 6.283185307179586 * double((k * n) % N) / double(N);
    return sine ? std::sin(a) : std::cos(a);
}

// A curve as the oscilloscope hands it over: QCustomPlot's container of (key, value) points.
QSharedPointer<const QCPGraphDataContainer> curve(const QVector<QPointF> &points)
{
    auto c = QSharedPointer<QCPGraphDataContainer>::create();
    for (const QPointF &p : points)
        c->add(QCPGraphData(p.x(), p.y()));
    return c;
}

QVector<QPointF> pointsOf(const QSharedPointer<const QCPGraphDataContainer> &c)
{
    QVector<QPointF> points;
    for (auto it = c->constBegin(); it != c->constEnd(); ++it)
        points.append(QPointF(it->key, it->value));
    return points;
}

double angleGap(double a, double b)
{
    double d = std::fmod(std::fabs(a - b), 360.0);
    return qMin(d, 360.0 - d);
}
} // namespace

class tst_FFTCalculate : public QObject
{
    Q_OBJECT
private slots:
    void transformsMatchNumpy_data();
    void transformsMatchNumpy();
    void longRecordsOfAnyLength_data();
    void longRecordsOfAnyLength();
    void concurrentTransformsOfNewLengths();
    void spectrumListsRunFromZeroInStepsOfTheBinWidth();
    void fftCalTakesTheVisibleStretchOfEachChannel();
    void fftCalAcrossThreadsReportsProgressPerChannel();
    void responseTransformMatchesNumpy();
    void identicalRecordingsGiveZeroGainAndPhase();
};

void tst_FFTCalculate::transformsMatchNumpy_data()
{
    QTest::addColumn<int>("index");
    const QList<Case> cases = readTransforms();
    QVERIFY2(cases.size() >= 8, "reference data missing");
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(qPrintable(cases[i].name)) << i;
}

void tst_FFTCalculate::transformsMatchNumpy()
{
    QFETCH(int, index);
    const Case c = readTransforms().at(index);
    const int n = c.x.size();
    QCOMPARE(c.X.size(), n / 2 + 1);
    const double tol = 1e-9 * peak(c.X) * qMax(1.0, std::log2(double(n)));

    // Real samples, as every spectrum has them, go through the fast transform; it forms bins
    // 0..N/2 and only those.
    QVector<double> real;
    for (const Complex &v : c.x)
        if (v.im == 0.0)
            real.append(v.re);
    if (real.size() == n) {
        const RealSpectrum fast = halfFFT(real);
        QCOMPARE(fast.n(), n);
        QCOMPARE(fast.size(), n / 2 + 1);
        for (int k = 0; k <= n / 2; ++k)
            QVERIFY2(std::hypot(fast[k].re - c.X[k].re, fast[k].im - c.X[k].im) <= tol,
                     qPrintable(QString("halfFFT bin %1: %2%3i, numpy %4%5i").arg(k).arg(fast[k].re)
                                    .arg(fast[k].im, 0, 'g', 10).arg(c.X[k].re).arg(c.X[k].im)));
    }

    const QVector<Complex> direct = DFT(c.x);
    QCOMPARE(direct.size(), n);
    // The direct transform sums in plain order: its rounding grows with N, not log N.
    for (int k = 0; k <= n / 2; ++k)
        QVERIFY2(std::hypot(direct[k].re - c.X[k].re, direct[k].im - c.X[k].im) <= 1e-9 * peak(c.X) * n,
                 qPrintable(QString("DFT bin %1").arg(k)));
    // The upper half of the direct transform mirrors the lower one.
    for (int k = n / 2 + 1; k < n; ++k) {
        QCOMPARE(direct[k].re, direct[n - k].re);
        QCOMPARE(direct[k].im, direct[n - k].im);
    }
}

void tst_FFTCalculate::longRecordsOfAnyLength_data()
{
    QTest::addColumn<int>("n");
    QTest::newRow("continuous stretch") << 37000;
    QTest::newRow("a million points") << 1000000;
    QTest::newRow("prime length") << 999983;
}

// A mean, a cosine and a sine: with the positive kernel the sine's bin is +i*B*N/2; every other
// bin stays at rounding level.
void tst_FFTCalculate::longRecordsOfAnyLength()
{
    QFETCH(int, n);
    const int kc = 5, ks = 11;
    const double mean = 1.5, a = 3.0, b = 2.0;
    QVector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = mean + a * wave(false, kc, i, n) + b * wave(true, ks, i, n);

    const RealSpectrum X = halfFFT(x);
    QCOMPARE(X.size(), n / 2 + 1);
    const double tol = 1e-9 * n;
    auto near = [&](int k, double re, double im) {
        return std::hypot(X[k].re - re, X[k].im - im) <= tol;
    };
    QVERIFY(near(0, mean * n, 0.0));
    QVERIFY(near(kc, a * n / 2, 0.0));
    QVERIFY2(near(ks, 0.0, b * n / 2), qPrintable(QString("%1 %2i").arg(X[ks].re).arg(X[ks].im)));
    for (int k = 1; k < X.size(); ++k)
        if (k != kc && k != ks && X[k].abs() > tol)
            QFAIL(qPrintable(QString("bin %1 holds %2").arg(k).arg(X[k].abs())));
}

// The spectrum window's worker and the frequency-response test may transform at the same time,
// each with lengths the other has not used yet.
void tst_FFTCalculate::concurrentTransformsOfNewLengths()
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &wrong] {
            for (int round = 0; round < 40; ++round) {
                const int n = 1100 + (round * 7 + t) % 23; // more lengths than are kept planned
                QVector<double> x(n, 1.0);
                if (round % 2)
                    for (int i = 0; i < n; ++i)
                        x[i] = wave(false, 3, i, n);
                const RealSpectrum X = halfFFT(x);
                const double expected = (round % 2) ? n / 2.0 : double(n);
                const int bin = (round % 2) ? 3 : 0;
                if (X.size() != n / 2 + 1 || std::fabs(X[bin].re - expected) > 1e-9 * n || std::fabs(X[1].re) > 1e-9 * n)
                    ++wrong;
                // Half transforms of one length in every thread share the plan's spare arrays.
                const RealSpectrum half = halfFFT(QVector<double>(2000, double(t)));
                const RealSpectrum other = halfFFT(QVector<double>(2000, double(t + 1)));
                if (half[0].re != 2000.0 * t || other[0].re != 2000.0 * (t + 1) || half[1].abs() > 1e-9)
                    ++wrong;
            }
        });
    for (std::thread &th : threads)
        th.join();
    QCOMPARE(wrong.load(), 0);
}

void tst_FFTCalculate::spectrumListsRunFromZeroInStepsOfTheBinWidth()
{
    QVector<Complex> X(1000, Complex(3.0, 4.0));
    const QVector<QPointF> half = amplitudeSpectrum(X, 1600.0, true);
    QCOMPARE(half.size(), 501);
    QCOMPARE(half.first().x(), 0.0);
    QVERIFY(std::fabs(half.last().x() - 800.0) < 1e-9);
    QCOMPARE(half[1].y(), 5.0);
    QCOMPARE(amplitudeSpectrum(X, 1600.0, false).size(), 1000);
    QVERIFY(std::fabs(dBSpectrum(X, 1.0, true)[0].y() - 20.0 * std::log10(5.0)) < 1e-12);
    QVERIFY(amplitudeSpectrum(QVector<Complex>(), 1600.0, true).isEmpty());
    // An odd length's half transform: bins 0..(N-1)/2 in steps of fs/N.
    const RealSpectrum odd = halfFFT(QVector<double>(1001, 2.0));
    const QVector<QPointF> oddList = amplitudeSpectrum(odd, 1001.0);
    QCOMPARE(oddList.size(), 501);
    QCOMPARE(oddList[0].y(), 2002.0);
    QVERIFY(std::fabs(oddList.last().x() - 500.0) < 1e-9);
    QVERIFY(amplitudeSpectrum(halfFFT({}), 1600.0).isEmpty());
    // The real part is atan2's first argument: a purely real bin has phase 90.
    QCOMPARE(Complex(1.0, 0.0).phase(), 90.0);
    QCOMPARE(Complex(0.0, -1.0).phase(), 180.0);
}

void tst_FFTCalculate::fftCalTakesTheVisibleStretchOfEachChannel()
{
    FFT_PARA &f = m_parameter._Fft;
    m_parameter._DATACURVE.FrequencyFactor = 3; // fs = 5333 Hz, truncated
    // Channel 0: a cosine of amplitude 2 with 8 periods in the 256 points inside [10, 265];
    // points outside the range carry a large value that would spoil the spectrum.
    QVector<QPointF> cosine;
    for (int i = 0; i < 300; ++i) {
        const int t = i - 10;
        const bool inside = t >= 0 && t < 256;
        cosine.append(QPointF(i, inside ? 2.0 * std::cos(6.283185307179586 * 8 * t / 256) : 1000.0));
    }
    // Channel 1: 1024 points all inside the range; channel 2: none inside.
    QVector<QPointF> full, outside;
    for (int i = 0; i < 1024; ++i)
        full.append(QPointF(10 + i * 0.125, (i % 7) - 3.0));
    outside.append(QPointF(5.0, 1.0));
    f.Data = {curve(cosine), curve(full), curve(outside)};
    f.RangeLower = 10.0;
    f.RangeUpper = 265.0;

    FFTCalculate calc;
    QSignalSpy over(&calc, &FFTCalculate::overFFT);
    {
        LogLines log;
        calc.fftCal(3);
        QCOMPARE(LogLines::count(), 0); // a spectrum is not worth a log line per channel
    }
    QCOMPARE(over.size(), 1);
    QCOMPARE(over.first().first().toInt(), 3);
    QCOMPARE(f.Spectrum.size(), 3);
    QCOMPARE(int(m_parameter._DATACURVE.Progress), 99);

    const QVector<QPointF> s0 = pointsOf(f.Spectrum[0]);
    QCOMPARE(s0.size(), 129); // 256 samples: both ends of the range are taken (the bin spacing says so below)
    QCOMPARE(s0[0].y(), 0.0);
    QVERIFY(std::fabs(s0[8].x() - 8 * 5333.0 / 256) < 1e-9);
    QVERIFY(std::fabs(s0[8].y() - 256.0) < 1e-9);
    for (int k = 1; k < s0.size(); ++k)
        if (k != 8)
            QVERIFY2(s0[k].y() < 1e-9, qPrintable(QString::number(k)));

    QCOMPARE(f.Spectrum[1]->size(), 513);
    QVERIFY(std::fabs(pointsOf(f.Spectrum[1])[1].x() - 5333.0 / 1024) < 1e-12);
    // Every bin of the window's spectrum is the modulus of the half transform, frequency and value.
    QVector<double> values;
    for (const QPointF &p : full)
        values.append(p.y());
    const QVector<QPointF> expected = amplitudeSpectrum(halfFFT(values), 5333.0);
    const QVector<QPointF> s1 = pointsOf(f.Spectrum[1]);
    for (int k = 1; k < s1.size(); ++k)
        QVERIFY2(s1[k] == expected[k], qPrintable(QString::number(k)));
    QVERIFY(f.Spectrum[2]->isEmpty());

    // Four channels end at 100; the spectra are rebuilt, not appended.
    f.Data = {curve(cosine), curve(cosine), curve(cosine), curve(cosine)};
    calc.fftCal(4);
    QCOMPARE(int(m_parameter._DATACURVE.Progress), 100);
    QCOMPARE(f.Spectrum.size(), 4);
    m_parameter._DATACURVE.FrequencyFactor = 10;
}

void tst_FFTCalculate::fftCalAcrossThreadsReportsProgressPerChannel()
{
    // The spectrum window's arrangement: the object in a worker thread, asked and answered by
    // queued signals; the progress seen from the GUI thread climbs by channel.
    m_parameter._DATACURVE.FrequencyFactor = 10;
    QVector<QPointF> points;
    for (int i = 0; i < 3000; ++i)
        points.append(QPointF(i, std::sin(i * 0.1)));
    m_parameter._Fft.Data = {curve(points), curve(points)};
    m_parameter._Fft.RangeLower = 0;
    m_parameter._Fft.RangeUpper = 1e9;
    m_parameter._DATACURVE.Progress = 0;

    QThread thread;
    auto *calc = new FFTCalculate;
    calc->moveToThread(&thread);
    thread.start();
    QObject gui;
    int answered = -1;
    QList<int> progress;
    connect(calc, &FFTCalculate::overFFT, &gui, [&](int j) { answered = j; });
    QMetaObject::invokeMethod(calc, "fftCal", Qt::QueuedConnection, Q_ARG(int, 2));
    QTRY_VERIFY_WITH_TIMEOUT((progress.append(m_parameter._DATACURVE.Progress), answered == 2), 30000);
    QVERIFY(QThread::currentThread() != calc->thread());
    for (int v : progress)
        QVERIFY(v == 0 || v == 50 || v == 100);
    QCOMPARE(int(m_parameter._DATACURVE.Progress), 100);
    QCOMPARE(m_parameter._Fft.Spectrum.size(), 2);
    QCOMPARE(m_parameter._Fft.Spectrum[1]->size(), 1501);
    thread.quit();
    thread.wait();
    delete calc;
}

void tst_FFTCalculate::responseTransformMatchesNumpy()
{
    QFile file(QStringLiteral(TESTS_SOURCE_DIR "/data/fft/response.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&file);
    MC_PARA &mc = m_parameter._MC;
    int samples = 0;
    QVector<QVector<double>> expected;
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(' ', Qt::SkipEmptyParts);
        if (f.value(0) == "fs")
            mc.SampleFreq = quint16(f.value(1).toUInt());
        else if (f.value(0) == "s" && f.size() == 3 && samples < MC_PARA::SampleCount) {
            mc.Response[samples] = qint16(f[1].toInt());
            mc.Command[samples] = qint16(f[2].toInt());
            ++samples;
        } else if (f.value(0) == "r" && f.size() == 4)
            expected.append({f[1].toDouble(), f[2].toDouble(), f[3].toDouble()});
    }
    QCOMPARE(samples, 4096);
    QCOMPARE(expected.size(), 2049);

    FFTCalculate calc;
    QSignalSpy over(&calc, &FFTCalculate::overMCFFT);
    {
        LogLines log;
        calc.MCfftCal();
        // An evaluation is not worth a log line per frequency point.
        QVERIFY2(LogLines::count() <= 1, qPrintable(QString::number(LogLines::count())));
    }
    QCOMPARE(over.size(), 1);
    QCOMPARE(mc.Work0.size(), 4096);
    for (int t = 0; t < 2049; ++t) {
        QVERIFY2(std::fabs(mc.Spectrum[0][t] - expected[t][0]) < 1e-6, qPrintable(QString::number(t)));
        QCOMPARE(mc.Spectrum[2][t], mc.Spectrum[0][t]);
        QVERIFY2(std::fabs(mc.Spectrum[3][t] - expected[t][2]) < 1e-6,
                 qPrintable(QString("gain %1: %2 vs %3").arg(t).arg(mc.Spectrum[3][t]).arg(expected[t][2])));
        QVERIFY2(angleGap(mc.Spectrum[1][t], expected[t][1]) < 1e-6,
                 qPrintable(QString("phase %1: %2 vs %3").arg(t).arg(mc.Spectrum[1][t]).arg(expected[t][1])));
        QVERIFY(mc.Spectrum[1][t] >= -180.0 && mc.Spectrum[1][t] <= 180.0);
    }
    QCOMPARE(mc.Spectrum[0][2048], 8000.0);
    QCOMPARE(mc.Spectrum[0][1], 3.90625);
}

void tst_FFTCalculate::identicalRecordingsGiveZeroGainAndPhase()
{
    MC_PARA &mc = m_parameter._MC;
    mc.SampleFreq = 16000;
    for (int i = 0; i < MC_PARA::SampleCount; ++i)
        mc.Response[i] = mc.Command[i] = qint16(1000 * std::sin(i * 0.37) + 200 * std::cos(i * 0.011));
    FFTCalculate calc;
    calc.MCfftCal();
    for (int t = 0; t < 2049; ++t) {
        QCOMPARE(mc.Spectrum[3][t], 0.0);
        QCOMPARE(mc.Spectrum[1][t], 0.0);
    }
}

QTEST_MAIN(tst_FFTCalculate)
#include "tst_fftcalculate.moc"
