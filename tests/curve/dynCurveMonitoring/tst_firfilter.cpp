// The FIR filter design against reference values computed with scipy
// (tests/data/mc/make_mc_reference.py).
#include <QtTest>

#include "curve/dynCurveMonitoring/filter.h"
#include "../../MechanicalCharacteristic/referencedata.h"

#include <cmath>
#include <vector>

// Checks the FIR design, its window functions, its Bessel series and its convolution, each against
// numbers obtained independently of the code under test. Two tests read the same keyed reference
// file: one takes its pairs of design and tap lines, the other its recorded input and output. The
// rest use closed-form values worked out by hand. The slots share no state, since each builds its
// own filters, so they can run in any order.
class tst_FirFilter : public QObject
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
};

void tst_FirFilter::firTapsMatchScipy()
{
    const auto lines = ReferenceData::keyed("fir_reference.txt");
    // Eleven designs at two lines each make 22, the least the file can hold; a missing or empty
    // file stops here.
    QVERIFY(lines.size() >= 22);
    int cases = 0;
    // The taps are taken from the line right after their "case" line, so the loop ends one short
    // to keep i + 1 in range.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].key != "case")
            continue;
        const QVector<double> &design = lines[i].values;
        const QVector<double> &taps = lines[i + 1].values;
        const int order = int(design[2]);
        // This must come before the loop below, which reads taps up to index order: order 20 needs
        // 21 values.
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
    // Without this count, a file with no "case" lines would pass with nothing compared.
    QCOMPARE(cases, 11);
}

void tst_FirFilter::lowPassOfOrderFour()
{
    Filter f(Filter::LowPass, 0, 4, 1000, 100, 0);
    const double *h = f.coefficients();
    // An ideal low-pass at 100 of 1000 Hz has taps sin(0.2 pi m) / (pi m), m counted from the
    // middle: m = 1 gives 0.187098, m = 2 gives 0.151365, and the limit at m = 0 is 0.2.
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

void tst_FirFilter::windowValues_data()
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
    // This row tells the divisor: 1 - |1 - 2*5/10| is 1, while dividing by L - 1 = 9 would give
    // about 0.889.
    QTest::newRow("triangle at 5 of 10") << 2 << 10 << 5 << 1.0;
    // The shortened pi is needed here: the exact one would move the expected 0.25 by about 8e-9,
    // more than the 1e-9 allowed.
    QTest::newRow("taper head, f=2") << 1 << 25 << 1 << (1 - std::cos(3.1415926 / 3)) / 2;
    QTest::newRow("taper flat") << 1 << 25 << 12 << 1.0;
    QTest::newRow("taper tail wins") << 1 << 4 << 0 << 0.0;
    // At the edge the numerator is I0(0) = 1, which leaves the reciprocal of I0 at the shape value
    // that windowValues passes.
    QTest::newRow("kaiser end") << 6 << 21 << 0 << 1.0 / BesselI0(7.865);
    QTest::newRow("unknown window") << 9 << 11 << 2 << 1.0;
}

void tst_FirFilter::windowValues()
{
    QFETCH(int, window);
    QFETCH(int, length);
    QFETCH(int, index);
    QFETCH(double, expected);
    QVERIFY2(std::fabs(WindowValue(window, length, index, 7.865) - expected) < 1e-9,
             qPrintable(QString::number(WindowValue(window, length, index, 7.865), 'g', 12)));
}

void tst_FirFilter::besselSeriesStopsAfter25Terms()
{
    // Small arguments converge long before the cap: I0(1) = 1.2660658777...
    QVERIFY(std::fabs(BesselI0(1.0) - 1.2660658777520082) < 1e-8);
    // A large argument is cut after 25 terms, far below the true I0(100) (about 1.07e42).
    double sum = 1, term = 1;
    // Each term is (x/2)^k / k! with x/2 = 50, built from the one before, and the series adds its
    // square.
    for (int k = 1; k <= 25; ++k) {
        term = term * 50.0 / k;
        sum += term * term;
    }
    QCOMPARE(BesselI0(100.0), sum);
    QVERIFY(BesselI0(100.0) < 1e40);
}

void tst_FirFilter::convolutionMatchesLfilter()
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
    // These arguments must describe the design that produced the file's "output" line, or no
    // sample would agree.
    Filter f(Filter::LowPass, 3, 20, 1000, 100, 0);
    f.Convolution(x.data(), int(x.size()));
    QCOMPARE(f.outputLength(), 200);
    for (int m = 0; m < 200; ++m)
        QVERIFY2(std::fabs(f.output()[m] - output[m]) < 1e-5, qPrintable(QString("sample %1").arg(m)));
    QCOMPARE(f.input()[7], x[7]);

    // A second call replaces the first one's arrays.
    const float three[25] = {1};
    // A unit impulse plays the taps back: samples 0 to 20 are the 21 coefficients, and from 21 on
    // the output must be exactly zero, with nothing left from the first call.
    f.Convolution(three, 25);
    QCOMPARE(f.outputLength(), 25);
    QVERIFY(std::fabs(f.output()[0] - f.coefficients()[0]) < 1e-12);
    QVERIFY(std::fabs(f.output()[20] - f.coefficients()[20]) < 1e-12);
    QCOMPARE(f.output()[21], 0.0);
}

void tst_FirFilter::shortInputIsNotFiltered()
{
    // Order 8 means nine taps, so eight samples are one too few: the length is still reported, but
    // the output is all zeros.
    Filter f(Filter::LowPass, 0, 8, 1000, 100, 0);
    const float x[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    f.Convolution(x, 8);
    QCOMPARE(f.outputLength(), 8);
    for (int m = 0; m < 8; ++m)
        QCOMPARE(f.output()[m], 0.0);
    // A default-built filter also gives a readable output array of zeros.
    Filter empty;
    empty.Convolution(x, 8);
    QCOMPARE(empty.output()[3], 0.0);
}

QTEST_MAIN(tst_FirFilter)
#include "tst_firfilter.moc"
