// The FIR filter design and the Kalman smoothing of the frequency-response curves against
// reference values computed with scipy/numpy (tests/data/mc/make_mc_reference.py).
#include <QtTest>

#include "MechanicalCharacteristic/filter.h"
#include "MechanicalCharacteristic/mcsmoothing.h"
#include "referencedata.h"
#include "serial/parameter.h"

#include <cmath>
#include <vector>

class tst_McNumerics : public QObject
{
    Q_OBJECT
private slots:
    void firTapsMatchScipy();
    void lowPassOfOrderFour();
    void windowValues_data();
    void windowValues();
    void besselSeriesStopsAfter25Terms();
    void convolutionMatchesLfilter();
    void shortInputIsNotFiltered();
    void kalmanStep();
    void noiseSchedules_data();
    void noiseSchedules();
    void smoothingMatchesReference_data();
    void smoothingMatchesReference();
    void nonFinitePointsAreSkipped();
};

void tst_McNumerics::firTapsMatchScipy()
{
    const auto lines = ReferenceData::keyed("fir_reference.txt");
    QVERIFY(lines.size() >= 22);
    int cases = 0;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].key != "case")
            continue;
        const QVector<double> &design = lines[i].values;
        const QVector<double> &taps = lines[i + 1].values;
        const int order = int(design[2]);
        QCOMPARE(taps.size(), order + 1);
        Filter f{int(design[0]), int(design[1]), order, design[3], design[4], design[5]};
        for (int k = 0; k <= order; ++k) {
            // The design's pi is 3.1415926: about 1e-7 of a tap apart from the exact value.
            if (std::fabs(f.coefficients()[k] - taps[k]) > 2e-6)
                QFAIL(qPrintable(QString("kind %1 window %2 order %3 tap %4: %5, reference %6")
                                     .arg(design[0]).arg(design[1]).arg(order).arg(k)
                                     .arg(f.coefficients()[k], 0, 'g', 12).arg(taps[k], 0, 'g', 12)));
        }
        ++cases;
    }
    QCOMPARE(cases, 11);
}

void tst_McNumerics::lowPassOfOrderFour()
{
    Filter f(Filter::LowPass, 0, 4, 1000, 100, 0);
    const double *h = f.coefficients();
    QVERIFY(std::fabs(h[0] - 0.151365) < 1e-6 && std::fabs(h[4] - 0.151365) < 1e-6);
    QVERIFY(std::fabs(h[1] - 0.187098) < 1e-6 && std::fabs(h[3] - 0.187098) < 1e-6);
    QVERIFY(std::fabs(h[2] - 0.2) < 1e-7);
    QCOMPARE(f.order(), 4);
    QCOMPARE(f.sampleRate(), 1000.0);

    // A kind outside 0..3 designs nothing.
    Filter none(7, 0, 4, 1000, 100, 0);
    for (int k = 0; k <= 4; ++k)
        QCOMPARE(none.coefficients()[k], 0.0);
}

void tst_McNumerics::windowValues_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("expected");

    QTest::newRow("rectangle") << 0 << 11 << 3 << 1.0;
    QTest::newRow("cosine sum 4 at 0") << 4 << 11 << 0 << 0.18;
    QTest::newRow("cosine sum 5 at 0") << 5 << 11 << 0 << 0.29;
    QTest::newRow("hann middle") << 3 << 11 << 5 << 1.0;
    QTest::newRow("triangle divides by L") << 2 << 10 << 0 << 0.0;
    QTest::newRow("triangle at 5 of 10") << 2 << 10 << 5 << 1.0;
    QTest::newRow("taper head, f=2") << 1 << 25 << 1 << (1 - std::cos(3.1415926 / 3)) / 2;
    QTest::newRow("taper flat") << 1 << 25 << 12 << 1.0;
    QTest::newRow("taper tail wins") << 1 << 4 << 0 << 0.0;
    QTest::newRow("kaiser end") << 6 << 21 << 0 << 1.0 / BesselI0(7.865);
    QTest::newRow("unknown window") << 9 << 11 << 2 << 1.0;
}

void tst_McNumerics::windowValues()
{
    QFETCH(int, window);
    QFETCH(int, length);
    QFETCH(int, index);
    QFETCH(double, expected);
    QVERIFY2(std::fabs(WindowValue(window, length, index, 7.865) - expected) < 1e-9,
             qPrintable(QString::number(WindowValue(window, length, index, 7.865), 'g', 12)));
}

void tst_McNumerics::besselSeriesStopsAfter25Terms()
{
    // Small arguments converge long before the cap: I0(1) = 1.2660658777...
    QVERIFY(std::fabs(BesselI0(1.0) - 1.2660658777520082) < 1e-8);
    // A large argument is cut after 25 terms, far below the true I0(100) (about 1.07e42).
    double sum = 1, term = 1;
    for (int k = 1; k <= 25; ++k) {
        term = term * 50.0 / k;
        sum += term * term;
    }
    QCOMPARE(BesselI0(100.0), sum);
    QVERIFY(BesselI0(100.0) < 1e40);
}

void tst_McNumerics::convolutionMatchesLfilter()
{
    const auto lines = ReferenceData::keyed("fir_reference.txt");
    QVector<double> input, output;
    for (const auto &l : lines) {
        if (l.key == "input")
            input = l.values;
        else if (l.key == "output")
            output = l.values;
    }
    QCOMPARE(input.size(), 200);
    QCOMPARE(output.size(), 200);
    std::vector<float> x(input.begin(), input.end());
    Filter f(Filter::LowPass, 3, 20, 1000, 100, 0);
    f.Convolution(x.data(), int(x.size()));
    QCOMPARE(f.outputLength(), 200);
    for (int m = 0; m < 200; ++m)
        QVERIFY2(std::fabs(f.output()[m] - output[m]) < 1e-5, qPrintable(QString("sample %1").arg(m)));
    QCOMPARE(f.input()[7], x[7]);

    // A second call replaces the first one's arrays.
    const float three[25] = {1};
    f.Convolution(three, 25);
    QCOMPARE(f.outputLength(), 25);
    QVERIFY(std::fabs(f.output()[0] - f.coefficients()[0]) < 1e-12);
    QVERIFY(std::fabs(f.output()[20] - f.coefficients()[20]) < 1e-12);
    QCOMPARE(f.output()[21], 0.0);
}

void tst_McNumerics::shortInputIsNotFiltered()
{
    Filter f(Filter::LowPass, 0, 8, 1000, 100, 0);
    const float x[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    f.Convolution(x, 8);
    QCOMPARE(f.outputLength(), 8);
    for (int m = 0; m < 8; ++m)
        QCOMPARE(f.output()[m], 0.0);
    Filter empty;
    empty.Convolution(x, 8);
    QCOMPARE(empty.output()[3], 0.0);
}

void tst_McNumerics::kalmanStep()
{
    KalmanInit();
    KALMAN_PARA &k = m_parameter._MC.Kalman;
    QCOMPARE(k.Q, 0.05);
    QCOMPARE(k.P, 0.1);
    k.R = 0.1;
    // P' = 0.15, K = 0.15 / 0.25 = 0.6, X = 0.6 * 10, P = 0.15 * 0.4.
    QVERIFY(std::fabs(KalmanFilter(10.0) - 6.0) < 1e-12);
    QVERIFY(std::fabs(k.K - 0.6) < 1e-12);
    QVERIFY(std::fabs(k.P - 0.06) < 1e-12);
    // R = 0: the estimate takes the measurement.
    k.R = 0;
    QCOMPARE(KalmanFilter(-3.5), -3.5);
}

void tst_McNumerics::noiseSchedules_data()
{
    QTest::addColumn<double>("f");
    QTest::addColumn<double>("n");
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("phase");

    QTest::newRow("3.9 Hz") << 3.90625 << 10.0 << 0.04 << 5.0;
    QTest::newRow("97.7 Hz") << 97.65625 << 10.0 << 10 * 97.65625 / 200 << 5.0;
    QTest::newRow("150 Hz") << 150.0 << 10.0 << 15.0 << 0.75;
    QTest::newRow("190 Hz") << 190.0 << 10.0 << 19.0 << 0.095;
    QTest::newRow("200 Hz") << 200.0 << 10.0 << 20.0 << 1.0;
    QTest::newRow("205 Hz") << 205.0 << 10.0 << 20.5 << 102.5;
    QTest::newRow("n 0 above 5 Hz") << 50.0 << 0.0 << 0.0 << 5.0;
}

void tst_McNumerics::noiseSchedules()
{
    QFETCH(double, f);
    QFETCH(double, n);
    QFETCH(double, gain);
    QFETCH(double, phase);
    QVERIFY(std::fabs(gainNoise(f, n) - gain) < 1e-12);
    QVERIFY(std::fabs(phaseNoise(f, n) - phase) < 1e-12);
}

void tst_McNumerics::smoothingMatchesReference_data()
{
    QTest::addColumn<int>("num");
    QTest::addColumn<int>("column");
    QTest::newRow("0") << 0 << 2;
    QTest::newRow("10") << 10 << 4;
    QTest::newRow("25") << 25 << 6;
}

void tst_McNumerics::smoothingMatchesReference()
{
    QFETCH(int, num);
    QFETCH(int, column);

    const auto spectrum = ReferenceData::table("mc_response.txt");
    const auto smoothed = ReferenceData::table("mc_smoothed.txt");
    QCOMPARE(spectrum.size(), 2049);
    QCOMPARE(smoothed.size(), 2048);
    MC_PARA &mc = m_parameter._MC;
    for (int k = 0; k < 2049; ++k) {
        mc.Spectrum[0][k] = mc.Spectrum[2][k] = spectrum[k][1];
        mc.Spectrum[3][k] = spectrum[k][2];
        mc.Spectrum[1][k] = spectrum[k][3];
    }

    const SmoothedResponse out = smoothResponse(num);
    QCOMPARE(out.gainKey.size(), 2048);
    QCOMPARE(out.phaseValue.size(), 2048);
    QCOMPARE(out.gainKey.first(), 4000.0 / 4096);
    for (int i = 0; i < 2048; ++i) {
        const double g = smoothed[i][column];
        const double p = smoothed[i][column + 1];
        if (std::fabs(out.gainValue[i] - g) > 1e-9 * qMax(1.0, std::fabs(g))
            || std::fabs(out.phaseValue[i] - p) > 1e-9 * qMax(1.0, std::fabs(p)))
            QFAIL(qPrintable(QString("point %1: %2/%3, reference %4/%5")
                                 .arg(i + 1).arg(out.gainValue[i]).arg(out.phaseValue[i]).arg(g).arg(p)));
        QCOMPARE(out.phaseKey[i], smoothed[i][1]);
    }
    // Smoothing value 0 leaves gain points from 5 Hz on as measured.
    if (num == 0)
        QCOMPARE(out.gainValue[100], spectrum[101][2]);
}

void tst_McNumerics::nonFinitePointsAreSkipped()
{
    // A line of zero magnitude gives -inf dB, 0/0 gives NaN: such points drop out of their curve
    // and every other point is smoothed as if they were not there.
    MC_PARA &mc = m_parameter._MC;
    for (int k = 0; k < 2049; ++k) {
        mc.Spectrum[0][k] = mc.Spectrum[2][k] = k * 3.90625;
        mc.Spectrum[3][k] = -6.0;
        mc.Spectrum[1][k] = -45.0;
    }
    mc.Spectrum[3][10] = std::nan("");
    mc.Spectrum[3][11] = -INFINITY;
    mc.Spectrum[1][300] = INFINITY;

    const SmoothedResponse out = smoothResponse(10);
    QCOMPARE(out.gainKey.size(), 2046);
    QCOMPARE(out.phaseKey.size(), 2047);
    QVERIFY(!out.gainKey.contains(10 * 3.90625) && !out.gainKey.contains(11 * 3.90625));
    QVERIFY(!out.phaseKey.contains(300 * 3.90625));
    for (const QVector<double> *values : {&out.gainValue, &out.phaseValue})
        for (double v : *values)
            QVERIFY2(std::isfinite(v), "a smoothed point is not a number");
    // A constant curve smooths to itself once the filter has settled.
    QVERIFY(std::fabs(out.gainValue.last() + 6.0) < 1e-3);
    QVERIFY(std::fabs(out.phaseValue.last() + 45.0) < 1e-3);
}

QTEST_MAIN(tst_McNumerics)
#include "tst_mcnumerics.moc"
