// The Kalman smoothing of the frequency-response curves against reference values computed with
// numpy (tests/data/mc/make_mc_reference.py).
#include <QtTest>

#include "MechanicalCharacteristic/mcsmoothing.h"
#include "referencedata.h"
#include "serial/parameter.h"

#include <cmath>

// Checks the filter from a single step up to whole curves. One step is worked out by hand, then
// the noise values that steer it are checked by frequency and smoothing value, and then
// smoothResponse runs over a full spectrum. The tests share the global m_parameter: they fill its
// Spectrum rows or set its Kalman fields, then call the free functions that work on it. Each curve
// test therefore writes the four rows for all 2049 bins before smoothing.
class tst_McNumerics : public QObject
{
    Q_OBJECT
private slots:
    void kalmanStep();
    void noiseSchedules_data();
    void noiseSchedules();
    void smoothingMatchesReference_data();
    void smoothingMatchesReference();
    void nonFinitePointsAreSkipped();
};

void tst_McNumerics::kalmanStep()
{
    // P and K carry over from step to step in the shared parameters, so the step starts from a
    // reset. The expected 6.0 also needs the estimate to start at 0.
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
    // P' = 0.06 + 0.05 = 0.11, so K = 0.11 / 0.11 = 1 and X = 6 + (-3.5 - 6) = -3.5.
    QCOMPARE(KalmanFilter(-3.5), -3.5);
}

void tst_McNumerics::noiseSchedules_data()
{
    QTest::addColumn<double>("f");
    QTest::addColumn<double>("n");
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("phase");

    // The low-frequency gain noise is a fixed 0.04; the f * n / 200 of the later rows would give
    // about 0.195 here.
    QTest::newRow("3.9 Hz") << 3.90625 << 10.0 << 0.04 << 5.0;
    QTest::newRow("97.7 Hz") << 97.65625 << 10.0 << 10 * 97.65625 / 200 << 5.0;
    // From here the phase noise also scales with f * n, but the divisor changes by band: 150 * 10
    // / 2000 = 0.75, 190 * 10 / 20000 = 0.095, 205 * 10 / 20 = 102.5.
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
    // The column holds the reference gain for this smoothing value, and the next one holds its
    // phase.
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
    // An unreadable file yields an empty table, so the sizes are checked before the rows are
    // indexed.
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
    // Bin 0 is not plotted, so point i belongs to bin i + 1 and the first key is 0.9765625 Hz.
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
    // Multiples of 3.90625 are exact in binary, so the contains() checks below can compare keys
    // for equality.
    for (int k = 0; k < 2049; ++k) {
        mc.Spectrum[0][k] = mc.Spectrum[2][k] = k * 3.90625;
        mc.Spectrum[3][k] = -6.0;
        mc.Spectrum[1][k] = -45.0;
    }
    mc.Spectrum[3][10] = std::nan("");
    mc.Spectrum[3][11] = -INFINITY;
    mc.Spectrum[1][300] = INFINITY;

    const SmoothedResponse out = smoothResponse(10);
    // Gain loses bins 10 and 11 and phase only bin 300, out of 2048 points, so the two curves may
    // differ in length.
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
