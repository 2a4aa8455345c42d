// The plot widget: both set-ups, range slots and their arithmetic, reference axis and recovery,
// click selection of straight lines, tracers and the continuous and frequency read-outs.
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <memory>

#include "curve/mzccustomplot.h"
#include "plottestutil.h"
#include "serial/parameter.h"
#include "testsupport.h"

using PlotTest::axis;
// Lets QSignalSpy store the event pointer that MmouseMoveEvent carries; tracerMode also registers
// the type before it creates the spy.
Q_DECLARE_METATYPE(QMouseEvent *)

class TestMzcCustomPlot : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function and each data row. Reference axis, distances and tracer
    // switches sit in a global store, so a value set by one test would otherwise reach the next.
    void init() { PlotTest::resetStore(); }

    void setup_data();
    void setup();
    void sharedTickersAndIndependentAxes();
    void unknownModeKeepsDefaultLayout();
    void axisClickSelectsWholeAxis();

    void bottomRangeClampAndCursorVisibility();
    void valueRangeClampAndZoomScales();
    void left0MovesHorizontalCursorValues();
    void eachPlotKeepsItsOwnZoom();
    void frequencyRangesStayInsideStartView();
    void referenceAxisRebinding();
    void recoverSlots();
    void recoverLockedOnY2WorkedExample();

    void clickTogglesLineSelection();

    void tracerItems();
    void traceLineItems();

    void continuousTracer();
    void continuousReadoutRules();
    void continuousTracerColour();
    void frequencyTracer();
    void tracerShowHidesAndRestoresCursors();
    void tracerMode();

    void screenshots();
};

// One row for each axis of each mode, where mode 0 is the time plot and mode 1 the frequency plot.
// An offset of 80 pushes the second axis on a side outward, clear of the first one's labels. The
// frequency mode has no Y3 row because it has no such axis.
void TestMzcCustomPlot::setup_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("tickLabels");
    QTest::addColumn<QString>("tickColour");

    // Colours are compared by name, so plain black has to go through QColor::name() to get the
    // same #rrggbb form.
    const QString plain = QColor(Qt::black).name();
    QTest::newRow("time X") << 0 << "X" << "时间(ms)" << 0.0 << 4096.0 << 0 << true << plain;
    QTest::newRow("time XT") << 0 << "XT" << "" << 0.0 << 4096.0 << 0 << false << plain;
    QTest::newRow("time Y0") << 0 << "Y0" << "Y0" << -10000.0 << 10000.0 << 0 << true << plain;
    QTest::newRow("time Y1") << 0 << "Y1" << "Y1" << -10000.0 << 10000.0 << 80 << true << "#6050f8";
    QTest::newRow("time Y2") << 0 << "Y2" << "Y2" << -10000.0 << 10000.0 << 0 << true << plain;
    QTest::newRow("time Y3") << 0 << "Y3" << "Y3" << -10000.0 << 10000.0 << 80 << true << "#6050f8";
    QTest::newRow("freq X") << 1 << "X" << "频率(Hz)" << 1.0 << 10090.0 << 20 << true << plain;
    QTest::newRow("freq XT") << 1 << "XT" << "" << 1.0 << 10090.0 << 0 << false << plain;
    QTest::newRow("freq Y0") << 1 << "Y0" << "相位角" << -180.0 << 220.0 << 20 << true << plain;
    QTest::newRow("freq Y1") << 1 << "Y1" << "增益" << -120.0 << 80.0 << 80 << true << "#6050f8";
    QTest::newRow("freq Y2") << 1 << "Y2" << "" << -180.0 << 220.0 << 0 << true << plain;
}

// Builds a new plot for each row, so the checks on the widget as a whole run again with each axis,
// while the fetched columns describe one axis.
void TestMzcCustomPlot::setup()
{
    QFETCH(int, mode);
    QFETCH(QString, name);
    MzcCustomPlot p(nullptr, mode);
    QCPAxis *a = axis(&p, name);
    QVERIFY(a);
    QCOMPARE(a->axisRect(), p.plotAxisRect);
    QFETCH(QString, label);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QCOMPARE(a->label(), label);
    QCOMPARE(a->range().lower, lower);
    QCOMPARE(a->range().upper, upper);
    QFETCH(int, offset);
    QCOMPARE(a->offset(), offset);
    QFETCH(bool, tickLabels);
    QCOMPARE(a->tickLabels(), tickLabels);
    QFETCH(QString, tickColour);
    QCOMPARE(a->tickLabelColor().name(), tickColour);
    QVERIFY(a->visible());
    QCOMPARE(a->layer()->name(), QString("axes"));
    QCOMPARE(a->grid()->layer()->name(), QString("grid"));
    // The top axis, and Y2 in the frequency plot, are left out of the font check.
    if (name != "XT" && !(mode == 1 && name == "Y2"))
        QCOMPARE(a->tickLabelFont().family(), QString("Arial"));

    // Layout and widget-wide settings of the mode.
    QCOMPARE(p.plotLayout()->elementCount(), 1);
    // The plot's own axis rect has taken the place of the one QCustomPlot creates, as the single
    // element of the layout.
    QCOMPARE(p.axisRect(), p.plotAxisRect);
    // QCustomPlot falls back on these four pointers when a call names no axes, so they must lead
    // to the new rect's axes.
    QCOMPARE(p.xAxis, axis(&p, "X"));
    QCOMPARE(p.yAxis, axis(&p, "Y0"));
    QCOMPARE(p.xAxis2, axis(&p, "XT"));
    QCOMPARE(p.yAxis2, axis(&p, "Y2"));
    // Fixed margins take effect only on sides without automatic margins, so this must be off for
    // the values below to count.
    QCOMPARE(p.plotAxisRect->autoMargins(), QCP::msNone);
    QCOMPARE(p.plotAxisRect->margins(),
             mode == 0 ? QMargins(160, 10, 160, 50) : QMargins(140, 10, 10, 60));
    QCOMPARE(p.plotAxisRect->rangeZoomFactor(Qt::Vertical), mode == 0 ? 0.9 : 0.8);
    // The totals match the number of axes listed above for each mode: X, XT and Y0 to Y3 make six,
    // and without Y3 five remain.
    QCOMPARE(p.plotAxisRect->rangeZoomAxes(Qt::Vertical).size() + p.plotAxisRect->rangeZoomAxes(Qt::Horizontal).size(),
             mode == 0 ? 6 : 5);
    QCOMPARE(p.interactions(), QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectAxes | QCP::iSelectOther);
    QCOMPARE(p.contentsMargins(), QMargins(50, 50, 50, 50));
    QCOMPARE(axis(&p, "Y3") != nullptr, mode == 0);
    QCOMPARE(axis(&p, "X")->scaleType(), mode == 0 ? QCPAxis::stLinear : QCPAxis::stLogarithmic);
    // Only the first bottom and left grids are drawn.
    QVERIFY(axis(&p, "X")->grid()->visible());
    QVERIFY(axis(&p, "Y0")->grid()->visible());

    // Graphs register with the legend, but no legend is ever drawn.
    QCPGraph *g = p.addGraph(axis(&p, "X"), axis(&p, "Y0"));
    QVERIFY(p.legend);
    // realVisibility also takes the parent and the layer into account, so it tells whether the
    // legend would be drawn, which its own visible flag alone does not.
    QVERIFY(!p.legend->realVisibility());
    QVERIFY(p.legend->itemWithPlottable(g));
}

// Tickers are shared pointers, so one object serves several axes and a step set through one axis
// holds for the others. Ranges are not shared.
void TestMzcCustomPlot::sharedTickersAndIndependentAxes()
{
    MzcCustomPlot t(nullptr, 0);
    auto ticker = qSharedPointerDynamicCast<QCPAxisTickerFixed>(axis(&t, "X")->ticker());
    QVERIFY(ticker);
    QCOMPARE(ticker->tickStep(), 1.0);
    // With ssMultiples the axis may use whole multiples of the step. A step of 1 over a range of
    // 4096 therefore does not draw thousands of ticks.
    QCOMPARE(ticker->scaleStrategy(), QCPAxisTickerFixed::ssMultiples);
    for (const char *n : {"Y0", "Y1", "Y2", "Y3"})
        QCOMPARE(axis(&t, n)->ticker().data(), ticker.data());
    ticker->setTickStep(5);
    QCOMPARE(qSharedPointerDynamicCast<QCPAxisTickerFixed>(axis(&t, "Y3")->ticker())->tickStep(), 5.0);

    // After the set-up each axis moves on its own.
    axis(&t, "Y0")->setRange(-5, 5);
    QCOMPARE(axis(&t, "Y2")->range(), QCPRange(-10000, 10000));
    axis(&t, "X")->setRange(100, 200);
    QCOMPARE(axis(&t, "XT")->range(), QCPRange(0, 4096));

    MzcCustomPlot f(nullptr, 1);
    QVERIFY(qSharedPointerDynamicCast<QCPAxisTickerLog>(axis(&f, "X")->ticker()));
    auto fixed = qSharedPointerDynamicCast<QCPAxisTickerFixed>(axis(&f, "Y0")->ticker());
    QVERIFY(fixed);
    QCOMPARE(axis(&f, "Y1")->ticker().data(), fixed.data());
    QCOMPARE(fixed->tickStep(), 20.0);
    QCOMPARE(fixed->tickCount(), 11);
    // Ticks are counted from this origin. With a step of 20 the ends of both ranges fall on ticks:
    // -180 = 60 - 12 * 20 and 220 = 60 + 8 * 20 on Y0, -120 = 60 - 9 * 20 and 80 = 60 + 20 on Y1.
    QCOMPARE(fixed->tickOrigin(), 60.0);
    qSharedPointerDynamicCast<QCPAxisTickerFixed>(axis(&f, "Y1")->ticker())->setTickStep(30);
    QCOMPARE(qSharedPointerDynamicCast<QCPAxisTickerFixed>(axis(&f, "Y0")->ticker())->tickStep(), 30.0);
    QCOMPARE(axis(&f, "Y2")->lowerEnding().style(), QCPLineEnding::esHalfBar);
    QCOMPARE(axis(&f, "X")->upperEnding().style(), QCPLineEnding::esBar);
}

// With a mode other than 0 and 1, plotAxisRect exists but belongs to no layout, and QCustomPlot's
// default rect stays in use with its unlabelled axes.
void TestMzcCustomPlot::unknownModeKeepsDefaultLayout()
{
    MzcCustomPlot p(nullptr, 2);
    QVERIFY(p.plotAxisRect);
    QVERIFY(p.axisRect() != p.plotAxisRect);
    QVERIFY(!p.plotAxisRect->layout());
    QCOMPARE(p.xAxis->label(), QString());
}

// Selecting one part of an axis is widened to the whole axis. Clearing must stay cleared, so the
// widening may not act on an empty selection.
void TestMzcCustomPlot::axisClickSelectsWholeAxis()
{
    MzcCustomPlot p(nullptr, 0);
    QVERIFY(PlotTest::layOut(&p));
    QCPAxis *y1 = axis(&p, "Y1");
    const QCPAxis::SelectableParts whole = QCPAxis::spAxis | QCPAxis::spTickLabels | QCPAxis::spAxisLabel;
    y1->setSelectedParts(QCPAxis::spTickLabels); // what a click on its tick labels does
    QCOMPARE(y1->selectedParts(), whole);
    y1->setSelectedParts(QCPAxis::spNone);
    QCOMPARE(y1->selectedParts(), QCPAxis::SelectableParts(QCPAxis::spNone));

    // A real click on the X tick labels, then one in the empty plot area.
    const QRect r = p.plotAxisRect->rect();
    // Twelve pixels below the axis rect is where the tick labels are drawn.
    PlotTest::click(&p, QPoint(r.center().x(), r.bottom() + 12));
    QCOMPARE(axis(&p, "X")->selectedParts(), whole);
    PlotTest::click(&p, r.center());
    QCOMPARE(axis(&p, "X")->selectedParts(), QCPAxis::SelectableParts(QCPAxis::spNone));
}

// X may not start below 0, and each range change decides anew whether an X cursor lies in view.
// Clamping moves the lower end alone, so the visible span shrinks from 4096 to 4046.
void TestMzcCustomPlot::bottomRangeClampAndCursorVisibility()
{
    MzcCustomPlot p(nullptr, 0);
    PlotTest::wireRanges(&p);
    QCPAxis *x = axis(&p, "X");

    // Dragged left beyond 0: X starts at 0, the upper end stays.
    x->setRange(-50, 4046);
    QCOMPARE(x->range(), QCPRange(0, 4046));

    x->setRange(0, 300);
    p.setLine(1);
    QCOMPARE(p.valueXA, 100.0);
    // XA stays at 100, one third of the earlier 0 to 300, and the new range starts at 200.
    x->setRange(200, 4296);
    QVERIFY(p.outXA);
    QVERIFY(!p.lineXA->vLine->visible());
    QVERIFY(!p.textXA->visible());
    x->setRange(0, 4096);
    QVERIFY(!p.outXA);
    QVERIFY(p.lineXA->vLine->visible());
    QVERIFY(p.textXA->visible());

    // While continuous sampling runs the X cursors are left alone.
    p.cursorsActive = false;
    x->setRange(200, 4296);
    QVERIFY(p.lineXA->vLine->visible());
    // While cursorsActive is false the range slot does not even update the flag, so outXA keeps
    // its old value although 100 is again outside the range.
    QVERIFY(!p.outXA);

    // A hidden cursor is not shown by a range change.
    p.cursorsActive = true;
    x->setRange(0, 4096);
    p.setLine(-1);
    // The range still contains XA at 100, so its hidden state comes from setLine(-1) alone.
    x->setRange(0, 2000);
    QVERIFY(!p.lineXA->vLine->visible());
}

// A value axis is limited to 2.2e9 either way, and AxisScale follows the zoom: each range change
// multiplies the scale by new span over old span.
void TestMzcCustomPlot::valueRangeClampAndZoomScales()
{
    MzcCustomPlot p(nullptr, 0);
    PlotTest::wireRanges(&p);
    QVERIFY(PlotTest::layOut(&p));
    double *S = p.AxisScale;

    for (const char *n : {"Y0", "Y1", "Y2", "Y3"}) {
        axis(&p, n)->setRange(-3e9, 3e9);
        QCOMPARE(axis(&p, n)->range(), QCPRange(-2.2e9, 2.2e9));
        axis(&p, n)->setRange(-10000, 10000);
    }
    // The wide ranges above went through the same slots, so the scales are put back to 1 before
    // the arithmetic is checked.
    std::fill(S, S + 4, 1.0);

    // Halving Y1 alone halves its scale only.
    axis(&p, "Y1")->setRange(-5000, 5000);
    // The span went from 20000 to 10000, a factor of 0.5. Undoing the zoom below multiplies by 2
    // and returns exactly to 1.
    QCOMPARE(S[1], 0.5);
    QCOMPARE(S[0], 1.0);
    axis(&p, "Y1")->setRange(-10000, 10000);
    QCOMPARE(S[1], 1.0);

    // A wheel zoom scales all four by the same factor, so their ratios stay 1.
    PlotTest::wheel(&p, p.plotAxisRect->rect().center(), 120);
    QVERIFY(S[0] < 1.0);
    for (int k = 1; k < 4; ++k)
        QVERIFY2(TestSupport::fuzzyEqual(S[k], S[0]), qPrintable(QString::number(S[k])));
    QVERIFY(TestSupport::fuzzyEqual(axis(&p, "Y3")->range().size(), axis(&p, "Y0")->range().size()));
}

// A change of Y0 recomputes the values of the horizontal cursors on the axes that are not the
// reference. Which value is kept depends on YReferenceAxis.
void TestMzcCustomPlot::left0MovesHorizontalCursorValues()
{
    MzcCustomPlot p(nullptr, 0);
    PlotTest::wireRanges(&p);
    QVERIFY(PlotTest::layOut(&p));
    p.setLine(3);
    QVERIFY(TestSupport::fuzzyEqual(p.valuesYA[0], -10000.0 / 3));
    QSignalSpy spy(&p, &MzcCustomPlot::showY);

    // Reference Y0: YA stays at its Y0 value; the others take the same height on screen.
    axis(&p, "Y0")->setRange(-5000, 5000);
    QCOMPARE(p.AxisScale[0], 0.5);
    QVERIFY(!p.outYA);
    QVERIFY(TestSupport::fuzzyEqual(p.valuesYA[1], -20000.0 / 3));
    QVERIFY(TestSupport::fuzzyEqual(p.valuesYA[3], -20000.0 / 3));
    QCOMPARE(m_parameter._DATACURVE.AxisRatio[0], 2.0);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.last().at(0).toInt(), 0);
    // Argument 0 is the cursor and argument 1 the Y0 value, so argument 2 is the value on Y1.
    QVERIFY(qAbs(spy.last().at(2).toFloat() - float(-20000.0 / 3)) < 0.01f);

    // YA at -3333.3 lies below the new lower end of 0, so it is flagged as outside and hidden; the
    // next range brings it back without a call to setLine.
    axis(&p, "Y0")->setRange(0, 5000);
    QVERIFY(p.outYA);
    QVERIFY(!p.lineYA->hLine->visible());
    axis(&p, "Y0")->setRange(-5000, 5000);
    QVERIFY(p.lineYA->hLine->visible());

    // Reference Y1: YA keeps its Y1 value; its Y0 value is recomputed.
    m_parameter._DATACURVE.YReferenceAxis = 1;
    // Put in by hand to give round numbers: 0 lies 10000 above the lower end of Y1, and 10000 *
    // 0.25 = 2500 above -2500 is 0 on Y0.
    p.valuesYA[1] = 0.0;
    axis(&p, "Y0")->setRange(-2500, 2500); // S0 = 0.25, S1 = 1
    QCOMPARE(m_parameter._DATACURVE.AxisRatio[0], 0.25);
    QVERIFY(TestSupport::fuzzyEqual(p.valuesYA[0], -2500 + 10000 * 0.25));
}

// AxisScale belongs to the plot object, while the reference axis and the distances are in the
// store that both plots share.
void TestMzcCustomPlot::eachPlotKeepsItsOwnZoom()
{
    // The oscilloscope and the spectrum window are open at the same time, each with its range
    // slots connected: zooming one must not bend the other's cursor arithmetic.
    MzcCustomPlot scope(nullptr, 0);
    MzcCustomPlot spectrum(nullptr, 0);
    PlotTest::wireRanges(&scope);
    PlotTest::wireRanges(&spectrum);
    QVERIFY(PlotTest::layOut(&scope));
    QVERIFY(PlotTest::layOut(&spectrum));
    scope.setLine(3);
    QVERIFY(TestSupport::fuzzyEqual(scope.valuesYA[0], -10000.0 / 3));

    axis(&spectrum, "Y1")->setRange(-1000, 1000); // ten-fold in
    // Panning the scope's Y0 keeps YA's height on screen: on Y1, still unzoomed there, that is
    // the same distance above the axis' lower end.
    axis(&scope, "Y0")->setRange(-9000, 11000);
    QVERIFY2(TestSupport::fuzzyEqual(scope.valuesYA[1], -10000.0 + (9000.0 - 10000.0 / 3)),
             qPrintable(QString::number(scope.valuesYA[1])));
    QVERIFY(TestSupport::fuzzyEqual(scope.valuesYA[3], scope.valuesYA[1]));
}

// The frequency plot may not be zoomed out beyond the ranges it starts with. Each end is limited
// separately, so X from 0.5 to 200 becomes 1 to 200.
void TestMzcCustomPlot::frequencyRangesStayInsideStartView()
{
    MzcCustomPlot p(nullptr, 1);
    PlotTest::wireRanges(&p);
    QVERIFY(PlotTest::layOut(&p));
    // Five notches outward from the start view, each widening the ranges, so without the limit
    // they would end far outside it.
    for (int i = 0; i < 5; ++i)
        PlotTest::wheel(&p, p.plotAxisRect->rect().center(), -120); // zoom out
    QCOMPARE(axis(&p, "X")->range(), QCPRange(1, 10090));
    QCOMPARE(axis(&p, "Y0")->range(), QCPRange(-180, 220));
    QCOMPARE(axis(&p, "Y1")->range(), QCPRange(-120, 80));

    // Zooming in is free.
    axis(&p, "Y1")->setRange(-50, 10);
    QCOMPARE(axis(&p, "Y1")->range(), QCPRange(-50, 10));
    axis(&p, "X")->setRange(0.5, 200);
    QCOMPARE(axis(&p, "X")->range(), QCPRange(1, 200));
}

// These slots move the horizontal lines to another value axis. They take a flag and act when it is
// true, so a call with false leaves the lines where they are.
void TestMzcCustomPlot::referenceAxisRebinding()
{
    MzcCustomPlot p(nullptr, 0);
    p.setLine(3);
    p.setLine(4);
    const double before = p.lineYA->hLine->point2->coords().y();

    p.y2Reference(false);
    QCOMPARE(p.lineYA->hLine->point1->valueAxis(), axis(&p, "Y0"));

    p.y2Reference(true);
    // Both points of a line must change axis together, or the line would be drawn between values
    // of two different scales. The key axis stays X.
    for (MzcTraceLine *l : {p.lineYA, p.lineYB}) {
        QCOMPARE(l->hLine->point1->valueAxis(), axis(&p, "Y2"));
        QCOMPARE(l->hLine->point2->valueAxis(), axis(&p, "Y2"));
        QCOMPARE(l->hLine->point1->keyAxis(), axis(&p, "X"));
    }
    QCOMPARE(p.lineYA->hLine->point2->coords().y(), before); // same number, now read on Y2
    p.y3Reference(true);
    QCOMPARE(p.lineYB->hLine->point1->valueAxis(), axis(&p, "Y3"));
    p.y0Reference(true);
    QCOMPARE(p.lineYB->hLine->point1->valueAxis(), axis(&p, "Y0"));

    // Without Y cursors the slots only replot.
    MzcCustomPlot empty(nullptr, 0);
    empty.y1Reference(true);
}

// The recover slots put a pair back into view. Locked, A goes to one quarter of the range and B
// follows at the stored distance; unlocked, the two go to one and two thirds.
void TestMzcCustomPlot::recoverSlots()
{
    MzcCustomPlot p(nullptr, 0);
    PlotTest::wireRanges(&p);
    p.setLine(1);
    p.setLine(2);
    QSignalSpy spy(&p, &MzcCustomPlot::showX);

    m_parameter._DATACURVE.XDistance = 10.0f;
    p.Xrecover(true);
    // 4096/4 = 1024, and the partner stands at 1024 + 10 = 1034.
    QCOMPARE(p.valueXA, 1024.0);
    QCOMPARE(p.valueXB, 1034.0);
    QCOMPARE(p.lineXB->vLine->point2->coords().x(), 1034.0);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(1).toFloat(), 1034.0f);

    p.Xrecover(false);
    QVERIFY(TestSupport::fuzzyEqual(p.valueXA, 4096.0 / 3));
    QVERIFY(TestSupport::fuzzyEqual(p.valueXB, 2 * 4096.0 / 3));

    // A locked pair does not move while XA is hidden; unlocked, XB still does.
    p.setLine(-1);
    spy.clear();
    p.Xrecover(true);
    // The locked path starts from XA, so with XA switched off it sends nothing. The unlocked path
    // treats the lines separately and reports XB alone, as cursor 1.
    QCOMPARE(spy.count(), 0);
    p.Xrecover(false);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1);

    // Locked recovery leaves a partner that is switched off where it is, hidden and unreported.
    p.setLine(1);
    p.setLine(-2);
    spy.clear();
    const double xbBefore = p.valueXB;
    p.Xrecover(true);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(p.valueXB, xbBefore);
    QVERIFY(!p.lineXB->vLine->visible());

    // Unlocked Y recovery puts the pair at one and two thirds of every value axis.
    p.setLine(3);
    p.setLine(4);
    axis(&p, "Y1")->setRange(0, 3000);
    QSignalSpy ys(&p, &MzcCustomPlot::showY);
    p.Yrecover(false, 0);
    QCOMPARE(ys.count(), 2);
    // Thirds of the Y1 range 0 to 3000. The line item is bound to Y0, so its coordinate below is
    // -10000 + 2 * 20000/3 = 3333.3 instead.
    QCOMPARE(p.valuesYA[1], 1000.0);
    QCOMPARE(p.valuesYB[1], 2000.0);
    QVERIFY(TestSupport::fuzzyEqual(p.lineYB->hLine->point2->coords().y(), 10000.0 / 3));
}

// YA goes to a quarter of the reference axis, -40000 + 80000/4 = -20000, which is 20000 above the
// lower end. On Y0 that height is 20000 * 1/4 = 5000, giving -5000; on Y1 it is 20000 * 2/4 =
// 10000, giving -10000. The distance of 10 shrinks in the same way, to 2.5 on Y0 and 5 on Y1.
void TestMzcCustomPlot::recoverLockedOnY2WorkedExample()
{
    MzcCustomPlot p(nullptr, 0);
    PlotTest::wireRanges(&p);
    p.setLine(3);
    p.setLine(4);
    axis(&p, "Y1")->setRange(-20000, 20000);
    axis(&p, "Y2")->setRange(-40000, 40000);
    double *S = p.AxisScale;
    // Set explicitly so that the numbers do not depend on earlier range changes. They match the
    // spans: 20000, 40000, 80000 and 20000.
    S[0] = 1; S[1] = 2; S[2] = 4; S[3] = 1;
    m_parameter._DATACURVE.YDistance = 10;
    p.y2Reference(true);

    QSignalSpy spy(&p, &MzcCustomPlot::showY);
    p.Yrecover(true, 2);
    QCOMPARE(spy.count(), 2);
    const QList<QVariant> a = spy.at(0), b = spy.at(1);
    QCOMPARE(a.at(0).toInt(), 0);
    QCOMPARE(a.at(1).toFloat(), -5000.0f);
    QCOMPARE(a.at(2).toFloat(), -10000.0f);
    QCOMPARE(a.at(3).toFloat(), -20000.0f);
    QCOMPARE(a.at(4).toFloat(), -5000.0f);
    QCOMPARE(b.at(0).toInt(), 1);
    QCOMPARE(b.at(1).toFloat(), -4997.5f);
    QCOMPARE(b.at(2).toFloat(), -9995.0f);
    QCOMPARE(b.at(3).toFloat(), -19990.0f);
    QCOMPARE(b.at(4).toFloat(), -4997.5f);
    QCOMPARE(p.lineYA->hLine->point2->coords().y(), -20000.0);
    QCOMPARE(p.lineYB->hLine->point2->coords().y(), -19990.0);
    QCOMPARE(p.lineYB->hLine->point2->valueAxis(), axis(&p, "Y2"));
    // The ratios of the remaining axes to the reference, in axis order: S0/S2 = 1/4, S1/S2 = 2/4
    // and S3/S2 = 1/4. Since Y2 itself is left out, index 2 belongs to Y3.
    QCOMPARE(m_parameter._DATACURVE.AxisRatio[0], 0.25);
    QCOMPARE(m_parameter._DATACURVE.AxisRatio[1], 0.5);
    QCOMPARE(m_parameter._DATACURVE.AxisRatio[2], 0.25);

    // An axis number outside 0..3 moves nothing.
    spy.clear();
    p.Yrecover(true, 7);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(p.valuesYA[2], -20000.0);
}

// A click on a line flips its selection and sends selectedLine, whose second argument is the new
// state. The plot's interactions do not include iSelectItems, so QCustomPlot does not select items
// by itself.
void TestMzcCustomPlot::clickTogglesLineSelection()
{
    MzcCustomPlot p(nullptr, 0);
    QVERIFY(PlotTest::layOut(&p));
    p.setLine(1);
    p.replot();
    auto *line = qobject_cast<MzcStraightLine *>(p.lineXA->vLine);
    QVERIFY(line);
    QSignalSpy picked(line, &MzcStraightLine::selectedLine);
    QSignalSpy changed(line, &QCPAbstractItem::selectionChanged);
    // The position stays valid for the later clicks because neither the range nor the cursor
    // moves.
    const QPoint at = PlotTest::onVertical(&p, p.valueXA);

    PlotTest::click(&p, at);
    QCOMPARE(picked.count(), 1);
    QCOMPARE(picked.last().at(1).toBool(), true);
    // One click must give one selection change; a second change would switch the line straight
    // back.
    QCOMPARE(changed.count(), 1);
    QVERIFY(line->selected());
    QCOMPARE(p.textXA->color(), QColor(Qt::red));

    PlotTest::click(&p, at);
    QCOMPARE(picked.count(), 2);
    QCOMPARE(picked.last().at(1).toBool(), false);
    QVERIFY(!line->selected());
    QCOMPARE(p.textXA->color(), QColor(Qt::blue));

    // A click beside the line, or on a line made unselectable, does nothing.
    PlotTest::click(&p, at + QPoint(40, 0));
    QCOMPARE(picked.count(), 2);
    line->setSelectable(false);
    PlotTest::click(&p, at);
    QCOMPARE(picked.count(), 2);
    QVERIFY(!line->selected());
}

// A tracer combines a point with a label and starts hidden. updatePosition moves it, writes the
// label and sets the visibility from the two flags.
void TestMzcCustomPlot::tracerItems()
{
    MzcCustomPlot p(nullptr, 0);
    for (int type = 0; type <= 6; ++type) {
        MzcTracer t(&p, type, axis(&p, "Y0"), p.plotAxisRect);
        QVERIFY(!t.isVisible());
        QVERIFY(!t.point()->visible());
        QVERIFY(!t.labelItem()->visible());
        QCOMPARE(t.labelItem()->layer()->name(), QString("overlay"));
        // Both flags are true because it depends on the type which of them counts.
        t.updatePosition(1, 1, true, true);
        QVERIFY(t.point()->visible());
    }

    MzcTracer data(&p, 5, axis(&p, "Y0"), p.plotAxisRect);
    // Positions are cut to two decimals towards zero, not rounded: 12.349 becomes 12.34 and -0.005
    // becomes 0.
    data.updatePosition(12.349, -0.005, true, true);
    QCOMPARE(data.labelItem()->text(), QString("X:12.34,Y0:0"));
    QCOMPARE(data.point()->position->coords(), QPointF(12.34, 0));
    data.updatePosition(2.5, 1, true, true);
    QCOMPARE(data.labelItem()->text(), QString("X:2.5,Y0:1"));
    data.updatePosition(-1.239, 3, true, true);
    // Cutting towards zero gives -1.23; rounding down would give -1.24.
    QCOMPARE(data.point()->position->coords().x(), -1.23);

    MzcTracer xt(&p, 0, axis(&p, "X"), p.plotAxisRect);
    xt.updatePosition(2.5, 0, true, true);
    // The x-axis tracer writes two fixed decimals, whereas the data tracer above drops the
    // trailing zero and shows 2.5.
    QCOMPARE(xt.labelItem()->text(), QString("2.50"));
    MzcTracer y2(&p, 3, axis(&p, "Y2"), p.plotAxisRect);
    QCOMPARE(y2.point()->position->valueAxis(), axis(&p, "Y2"));

    // The flags: x-axis and data tracers follow the first, value tracers the second.
    MzcTracer y0(&p, 1, axis(&p, "Y0"), p.plotAxisRect);
    xt.updatePosition(1, 1, false, true);
    data.updatePosition(1, 1, false, true);
    y0.updatePosition(1, 1, false, true);
    QVERIFY(!xt.isVisible());
    QVERIFY(!data.isVisible());
    QVERIFY(y0.isVisible());
    xt.updatePosition(1, 1, true, false);
    y0.updatePosition(1, 1, true, false);
    QVERIFY(xt.isVisible());
    QVERIFY(!y0.isVisible());

    // Items go with the tracer; a tracer without plot has none.
    const int items = p.itemCount();
    { MzcTracer gone(&p, 1, axis(&p, "Y0"), p.plotAxisRect); QCOMPARE(p.itemCount(), items + 3); }
    // The tracer added three items to the plot, and its destructor has to take the same three out
    // again.
    QCOMPARE(p.itemCount(), items);
    // Without a plot the calls below must do nothing, since there are no items to act on.
    MzcTracer none(nullptr, 0, nullptr, nullptr);
    none.setVisible(true);
    none.setPen(QPen(Qt::green));
    QVERIFY(!none.point());
}

// The type decides which items exist: 0 makes the vertical line, 2 makes both. The same numbers
// select the target in the pen setters, with 1 for the horizontal line.
void TestMzcCustomPlot::traceLineItems()
{
    MzcCustomPlot p(nullptr, 0);
    MzcTraceLine both(&p, 2);
    both.updatePosition(100, 2000);
    // The points of each line are set at the two ends of the other axis: the vertical line runs
    // over the Y0 range at x = 100, the horizontal one over the X range at y = 2000.
    QCOMPARE(both.vLine->point1->coords(), QPointF(100, -10000));
    QCOMPARE(both.vLine->point2->coords(), QPointF(100, 10000));
    QCOMPARE(both.hLine->point1->coords(), QPointF(0, 2000));
    QCOMPARE(both.hLine->point2->coords(), QPointF(4096, 2000));
    QCOMPARE(both.vLine->layer()->name(), QString("overlay"));
    QCOMPARE(both.vLine->pen().style(), Qt::DashLine);

    const QPen green(Qt::green, 3);
    // The number 3 names no line, so the call changes nothing and the vertical line keeps its red
    // pen.
    both.setPen(green, 3);
    QCOMPARE(both.vLine->pen().color(), QColor(Qt::red));
    both.setPen(green, 2);
    QCOMPARE(both.vLine->pen(), green);
    QCOMPARE(both.hLine->pen(), green);
    both.setSelectedPen(QPen(Qt::yellow), 1);
    QCOMPARE(both.hLine->selectedPen().color(), QColor(Qt::yellow));
    QVERIFY(both.vLine->selectedPen().color() != QColor(Qt::yellow));

    MzcTraceLine vertical(&p, 0);
    QVERIFY(vertical.vLine && !vertical.hLine);
    MzcTraceLine none(nullptr, 2);
    none.updatePosition(1, 1);
    none.setVisible(false);
    QVERIFY(!none.vLine);
}

// The first ContinuousTracerShow creates the line and the box even when asked to hide them; later
// calls reuse them. The switch is mirrored in the store as 0 or 1.
void TestMzcCustomPlot::continuousTracer()
{
    MzcCustomPlot p(nullptr, 0);
    QVERIFY(PlotTest::layOut(&p));
    p.ContinuousTracerShow(false);
    QVERIFY(p.continuousTracerLine);
    QCPItemText *box = p.continuousTracerText;
    QVERIFY(!box->visible());
    QCOMPARE(box->text(), QString("X:0.00\nY0:0.00 Y1:0.00\nY2:0.00 Y3:0.00"));
    QCOMPARE(m_parameter._DATACURVE.ContinuousTracerShown, quint8(0));
    p.ContinuousTracerShow(true);
    QCOMPARE(p.continuousTracerText, box);
    QVERIFY(box->visible());
    QCOMPARE(m_parameter._DATACURVE.ContinuousTracerShown, quint8(1));

    // Following the mouse: shown inside the X range, hidden outside it.
    QCPGraph *g = p.addGraph(axis(&p, "X"), axis(&p, "Y0"));
    // The box shows a channel whose axis label has text after the name, so with the bare label the
    // value would stay at 0.00.
    axis(&p, "Y0")->setLabel("Y0 速度");
    g->addData({0, 1000, 2000}, {1, 2, 3});
    PlotTest::moveMouse(&p, PlotTest::onVertical(&p, 1500));
    QVERIFY(box->visible());
    QVERIFY(qAbs(p.continuousTracerLine->vLine->point1->coords().x() - 1500) < 10);
    QVERIFY(box->text().startsWith(
        "X:" + QString::number(p.continuousTracerLine->vLine->point1->coords().x(), 'f', 2) + "\n"));
    // The mouse is near 1500, between the points at 1000 and 2000. The read-out takes the earlier
    // point and does not interpolate, so it shows 2.00.
    QVERIFY(box->text().contains("Y0:2.00 Y1:0.00"));
    // Twenty pixels from the left edge is still inside the margin of 160, hence outside the X
    // range.
    PlotTest::moveMouse(&p, QPoint(20, 300));
    QVERIFY(!box->visible());

    // New data scroll X by 50 ms: the line keeps its pixel column and reads the new time.
    PlotTest::moveMouse(&p, QPoint(300, 300));
    const double before = p.continuousTracerLine->vLine->point1->coords().x();
    axis(&p, "X")->setRange(50, 4146);
    // No mouse event comes when X scrolls, so the line's time is worked out again from the pixel
    // column remembered from the last move. The span is still 4096, so the time grows by exactly
    // 50.
    p.refreshLinePosition();
    p.replot();
    const double after = p.continuousTracerLine->vLine->point1->coords().x();
    QVERIFY(TestSupport::fuzzyEqual(after, before + 50, 1e-6));
    QCOMPARE(qRound(axis(&p, "X")->coordToPixel(after)), 300);
    QVERIFY(box->text().startsWith("X:" + QString::number(after, 'f', 2) + "\n"));
}

// The channel is recognised by how the axis label begins, in upper case. A label that does not
// match leaves its value at 0.00.
void TestMzcCustomPlot::continuousReadoutRules()
{
    MzcCustomPlot p(nullptr, 0);
    p.ContinuousTracerShow(true);
    axis(&p, "Y0")->setLabel("Y0 CH1");
    axis(&p, "Y1")->setLabel("Y1");           // bare name: value kept but not shown
    axis(&p, "Y2")->setLabel("y2 lower case"); // not a channel axis
    QCPGraph *g0 = p.addGraph(axis(&p, "X"), axis(&p, "Y0"));
    QCPGraph *g1 = p.addGraph(axis(&p, "X"), axis(&p, "Y1"));
    QCPGraph *g2 = p.addGraph(axis(&p, "X"), axis(&p, "Y2"));
    g0->addData({0, 1, 2}, {10, 20, 30});
    g1->addData({0, 1, 2}, {-1, -2, -3});
    g2->addData({0, 1, 2}, {7, 8, 9});

    // updateContinuousReadout continues the text in readoutText, so the X line is put there before
    // each call, as the tests on the box expect it in front.
    auto readout = [&](double x) {
        p.readoutText = "X:" + QString::number(x, 'f', 2) + "\n";
        p.updateContinuousReadout(x);
        return p.continuousTracerText->text();
    };
    // The value comes from the last point strictly before x: x = 1.0 reads the point at 0 and
    // gives 10, while x = 1.5 reads the point at 1 and gives 20.
    QCOMPARE(readout(1.0), QString("X:1.00\nY0:10.00 Y1:0.00\nY2:0.00 Y3:0.00"));
    QCOMPARE(p.readoutY1, -1.0);
    QCOMPARE(readout(1.5), QString("X:1.50\nY0:20.00 Y1:0.00\nY2:0.00 Y3:0.00"));
    // Before the first point there is none to step back to, so the first one is used. Behind the
    // last point, as with 2.5 below, the last one is used.
    QCOMPARE(readout(-3), QString("X:-3.00\nY0:10.00 Y1:0.00\nY2:0.00 Y3:0.00"));

    // Two graphs on one axis: the later one wins; an empty graph shows nothing and does not crash.
    QCPGraph *g3 = p.addGraph(axis(&p, "X"), axis(&p, "Y0"));
    g3->addData({0, 1, 2}, {100, 200, 300});
    QCOMPARE(readout(2.5), QString("X:2.50\nY0:300.00 Y1:0.00\nY2:0.00 Y3:0.00"));
    axis(&p, "Y3")->setLabel("Y3 CH4");
    p.addGraph(axis(&p, "X"), axis(&p, "Y3"));
    QCOMPARE(readout(2.5), QString("X:2.50\nY0:300.00 Y1:0.00\nY2:0.00 Y3:0.00"));
    MzcCustomPlot bare(nullptr, 0);
    bare.ContinuousTracerShow(true);
    bare.addGraph(axis(&bare, "X"), axis(&bare, "Y0"));
    bare.readoutText = "X:1.00\n";
    bare.updateContinuousReadout(1);
    QCOMPARE(bare.continuousTracerText->text(), QString("X:1.00\nY0:0.00 Y1:0.00\nY2:0.00 Y3:0.00"));
}

// Writing colours to the store does not change the tracer; ContinuousTracerColor applies them. The
// line colour and width also serve for the border of the box, and the colour for its text.
void TestMzcCustomPlot::continuousTracerColour()
{
    MzcCustomPlot p(nullptr, 0);
    p.ContinuousTracerColor(); // no tracer yet: nothing happens
    QVERIFY(!p.continuousTracerLine);

    p.ContinuousTracerShow(true);
    m_parameter._Cursor.TracerLineColor = Qt::red;
    m_parameter._Cursor.TracerSelectColor = Qt::green;
    m_parameter._Cursor.TracerBackColor = Qt::yellow;
    m_parameter._Cursor.TracerLineWidth = 3;
    p.ContinuousTracerColor();
    const QCPItemStraightLine *line = p.continuousTracerLine->vLine;
    QCOMPARE(line->pen().color(), QColor(Qt::red));
    QCOMPARE(line->pen().width(), 3);
    QCOMPARE(line->selectedPen().color(), QColor(Qt::green));
    QCPItemText *box = p.continuousTracerText;
    QCOMPARE(box->color(), QColor(Qt::red));
    QCOMPARE(box->pen().color(), QColor(Qt::red));
    QCOMPARE(box->pen().width(), 3);
    QCOMPARE(box->brush().color(), QColor(Qt::yellow));
}

// The frequency tracer starts at 100 Hz and adds one text row for each graph present: phase for
// the first, gain for the second. Without a graph just the frequency is shown.
void TestMzcCustomPlot::frequencyTracer()
{
    MzcCustomPlot p(nullptr, 1);
    QVERIFY(PlotTest::layOut(&p));
    p.MCTracerShow(false);
    QVERIFY(p.mcTracerLine);
    QVERIFY(!p.mcTracerText->visible());
    QCOMPARE(p.mcTracerText->text(), QString("频率:100.00\n"));
    QCOMPARE(p.mcTracerLine->vLine->point1->coords(), QPointF(100, 1.0));

    // Graph 0 empty: the read-out shows no value and the tracer never appears.
    QCPGraph *phase = p.addGraph(axis(&p, "X"), axis(&p, "Y0"));
    m_parameter._MC.TracerOn = 1;
    p.MCTracerShow(true);
    QCOMPARE(p.mcTracerText->text(), QString("频率:100.00\n相位角:0.00\n"));
    PlotTest::moveMouse(&p, PlotTest::onVertical(&p, 100));
    // An empty graph has no range of keys, so there is no place where the tracer could be shown.
    QVERIFY(!p.mcTracerLine->vLine->visible());

    for (int f = 1; f <= 500; ++f)
        phase->addData(f, -f * 0.1);
    // Here too the point before the position counts: 10.5 reads the point at 10, so the phase is
    // -10 * 0.1 = -1.00, and the gain added below is -10 * 0.01 = -0.10.
    p.updateMCReadout(10.5);
    QCOMPARE(p.mcTracerText->text(), QString("频率:10.50\n相位角:-1.00\n"));
    QCPGraph *gain = p.addGraph(axis(&p, "X"), axis(&p, "Y1"));
    for (int f = 1; f <= 500; ++f)
        gain->addData(f, -f * 0.01);
    p.updateMCReadout(10.5);
    QCOMPARE(p.mcTracerText->text(), QString("频率:10.50\n相位角:-1.00\n增益:-0.10"));

    // Shown within the keys and the X range, each widened by 0.1 Hz.
    axis(&p, "X")->setRange(1, 500);
    p.replot();
    // The keys and the range both begin at 1, so the limit lies at 0.9: 0.95 is still inside and
    // 0.85 is not.
    PlotTest::moveMouse(&p, PlotTest::onVertical(&p, 0.95));
    QVERIFY(p.mcTracerLine->vLine->visible());
    QVERIFY(p.mcTracerText->visible());
    PlotTest::moveMouse(&p, PlotTest::onVertical(&p, 0.85));
    QVERIFY(!p.mcTracerLine->vLine->visible());
    QVERIFY(!p.mcTracerText->visible());
    // Off the centre row by 40 pixels, to prove that the box follows the height of the mouse as
    // well as its frequency.
    const QPoint at = PlotTest::onVertical(&p, 50) + QPoint(0, -40);
    PlotTest::moveMouse(&p, at);
    QVERIFY(p.mcTracerText->visible());
    QCOMPARE(qRound(p.mcTracerText->position->pixelPosition().y()), at.y());
    QVERIFY(p.mcTracerText->text().startsWith("频率:"));

    // The switch puts the tracer back to 100 Hz.
    p.MCTracerShow(true);
    QCOMPARE(p.mcTracerLine->vLine->point1->coords().x(), 100.0);
}

// TracerShow(false) hides the cursors and remembers which were on; TracerShow(true) brings back
// exactly those. XB and YA are switched off beforehand and so must stay hidden.
void TestMzcCustomPlot::tracerShowHidesAndRestoresCursors()
{
    MzcCustomPlot p(nullptr, 0);
    for (int n = 1; n <= 4; ++n)
        p.setLine(n);
    p.setLine(-2);
    p.setLine(-3);
    const double ybAt = p.lineYB->hLine->point2->coords().y();

    p.TracerShow(false);
    QVERIFY(!p.cursorsActive);
    QVERIFY(p.xaWasShown && !p.xbWasShown && !p.yaWasShown && p.ybWasShown);
    QVERIFY(!p.lineXA->vLine->visible() && !p.textXA->visible());
    QVERIFY(!p.lineYB->hLine->visible() && !p.textYB->visible());

    // Wired after the cursors were hidden, so the range change below is the first that reaches the
    // slots, with cursorsActive already false.
    PlotTest::wireRanges(&p);
    axis(&p, "X")->setRange(3000, 6000);
    QVERIFY(!p.lineXA->vLine->visible()); // range changes leave the cursors alone meanwhile

    QSignalSpy spy(&p, &MzcCustomPlot::showX);
    p.TracerShow(true);
    QVERIFY(p.lineXA->vLine->visible() && p.textXA->visible());
    // The old position of XA, 4096/3, is outside the new range, so it is placed at one third of
    // it: 3000 + 3000/3 = 4000. The new position is reported once, for XA.
    QCOMPARE(p.lineXA->vLine->point2->coords().x(), 4000.0);
    QCOMPARE(p.valueXA, 4000.0);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toFloat(), 4000.0f);
    QVERIFY(p.lineYB->hLine->visible());
    // The Y ranges did not change, and YB returns to where it stood.
    QCOMPARE(p.lineYB->hLine->point2->coords().y(), ybAt);
    QVERIFY(!p.lineXB->vLine->visible());
    QVERIFY(!p.lineYA->hLine->visible());
}

// In tracer mode each mouse move updates the axis tracers, the crossed line and one tracer per
// graph.
void TestMzcCustomPlot::tracerMode()
{
    MzcCustomPlot p(nullptr, 0);
    QVERIFY(PlotTest::layOut(&p));
    QCPGraph *g = p.addGraph(axis(&p, "X"), axis(&p, "Y0"));
    // The range is wider than the data by 0.5 on both sides, so the mouse can be inside the plot
    // and outside the keys.
    axis(&p, "X")->setRange(-0.5, 2.5);
    g->addData({0, 1, 2}, {100, 200, 300});
    p.replot();
    p.setTracerVisible(true);
    qRegisterMetaType<QMouseEvent *>();
    QSignalSpy moves(&p, &MzcCustomPlot::MmouseMoveEvent);

    // TracerOn clear: every tracer shows wherever the mouse is.
    PlotTest::moveMouse(&p, PlotTest::onVertical(&p, 1.5));
    QCOMPARE(moves.count(), 1);
    QVERIFY(p.tracer && p.tracerY3 && p.tracerLine);
    QCOMPARE(p.graphTracers.size(), 1);
    QVERIFY(p.tracer->isVisible());
    QVERIFY(p.graphTracers[0]->isVisible());
    // At 1.5 the graph tracer sits on the earlier point, key 1 with the value 200.
    QVERIFY(p.graphTracers[0]->labelItem()->text().endsWith("Y0:200"));
    QVERIFY(!p.tracerLine->vLine->selectable());

    // TracerOn set and the mouse left of the X range: the x tracer hides, value tracers stay.
    m_parameter._DATACURVE.TracerOn = 1;
    // Thirty pixels left of the axis rect is outside in x, but the row is still at mid-height, so
    // the value tracers have a valid position.
    PlotTest::moveMouse(&p, QPoint(p.plotAxisRect->left() - 30, p.plotAxisRect->rect().center().y()));
    QVERIFY(!p.tracerXInRange);
    QVERIFY(!p.tracer->isVisible());
    QVERIFY(p.tracerY0->isVisible());

    // A removed graph leaves its tracer in the list, hidden.
    p.addGraph(axis(&p, "X"), axis(&p, "Y1"));
    PlotTest::moveMouse(&p, PlotTest::onVertical(&p, 1));
    // The second graph gets its tracer with the first move after it was added.
    QCOMPARE(p.graphTracers.size(), 2);
    p.removeGraph(1);
    PlotTest::moveMouse(&p, PlotTest::onVertical(&p, 1));
    // The list does not shrink with the graphs, so an index may lie beyond graphCount(); such a
    // tracer is hidden, not deleted.
    QCOMPARE(p.graphTracers.size(), 2);
    QVERIFY(!p.graphTracers[1]->isVisible());

    p.setTracerVisible(false);
    QVERIFY(!p.tracer->isVisible());
    QVERIFY(!p.tracerLine->hLine->visible());

    // The frequency plot has no Y3; tracer mode there must still work.
    MzcCustomPlot f(nullptr, 1);
    QVERIFY(PlotTest::layOut(&f));
    f.setTracerVisible(true);
    PlotTest::moveMouse(&f, f.plotAxisRect->rect().center());
    // The tracer object for Y3 is created even though this plot has no Y3 axis to give it.
    QVERIFY(f.tracerY3 && f.tracer->isVisible());
}

// Draws both modes with sample curves and saves them as pictures to be looked at; apart from the
// layout nothing is compared.
void TestMzcCustomPlot::screenshots()
{
    MzcCustomPlot time(nullptr, 0);
    QVERIFY(PlotTest::layOut(&time, 1200, 600));
    const char *labels[] = {"Y0 速度(rpm)", "Y1 转矩(%)", "Y2 位置(p)", "Y3 电流(A)"};
    const QColor colours[] = {Qt::darkGreen, Qt::blue, Qt::magenta, Qt::darkYellow};
    for (int k = 0; k < 4; ++k) {
        QCPAxis *a = axis(&time, QString("Y%1").arg(k));
        a->setLabel(labels[k]);
        QCPGraph *g = time.addGraph(axis(&time, "X"), a);
        g->setPen(QPen(colours[k], 1.5));
        // Steps of 16 over 4096 give 257 points. Dividing by k + 1 sets the amplitudes to 8000,
        // 4000, 2667 and 2000, which keeps the four curves apart.
        for (int i = 0; i <= 4096; i += 16)
            g->addData(i, 8000 * std::sin(i / 400.0 + k) / (k + 1));
    }
    time.ContinuousTracerShow(true);
    time.replot();
    PlotTest::moveMouse(&time, PlotTest::onVertical(&time, 3300));
    TestSupport::saveShot(&time, "plot_time_mode.png");

    MzcCustomPlot freq(nullptr, 1);
    QVERIFY(PlotTest::layOut(&freq, 1000, 600));
    QCPGraph *ph = freq.addGraph(axis(&freq, "X"), axis(&freq, "Y0"));
    QCPGraph *gn = freq.addGraph(axis(&freq, "X"), axis(&freq, "Y1"));
    gn->setPen(QPen(QColor("#6050F8")));
    // Multiplying by 1.05 spaces the points evenly on the logarithmic X axis.
    for (double f = 1; f <= 10000; f *= 1.05) {
        // A first-order low-pass with its corner at 300 Hz: at f = 300 the phase is -45 degrees
        // and the gain is about -3 dB.
        ph->addData(f, -180 / M_PI * std::atan(f / 300));
        gn->addData(f, -20 * std::log10(std::sqrt(1 + (f / 300) * (f / 300))));
    }
    freq.MCTracerShow(false);
    m_parameter._MC.TracerOn = 1;
    freq.MCTracerShow(true);
    freq.replot();
    // Eighty pixels above the centre row, so the box is drawn away from the middle of the plot.
    PlotTest::moveMouse(&freq, PlotTest::onVertical(&freq, 600) + QPoint(0, -80));
    TestSupport::saveShot(&freq, "plot_frequency_mode.png");
}

// Supplies the main function and the QApplication without which no plot widget can be constructed.
QTEST_MAIN(TestMzcCustomPlot)
#include "tst_mzccustomplot.moc"
