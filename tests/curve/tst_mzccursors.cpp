// The four measuring cursors of the plot: switching, selection by click, fixed distances and
// dragging with the mouse.
#include <QSignalSpy>
#include <QtTest>

#include "curve/mzccustomplot.h"
#include "plottestutil.h"
#include "serial/parameter.h"
#include "testsupport.h"

using PlotTest::axis;

// Cursors are addressed by number: 1 is XA, 2 is XB, 3 is YA and 4 is YB. A positive number shows
// the cursor and a negative one hides it, and the matching state field keeps the signed number.
class TestMzcCursors : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. The store is global, and
    // selectionFollowsClicks, for one, ends with both distance locks still on.
    void init() { PlotTest::resetStore(); }

    void setLineShowsHidesAndReshows_data();
    void setLineShowsHidesAndReshows();
    void setLineIgnoresOtherNumbers();
    void outOfViewCursorStaysInvisible();
    void selectionFollowsClicks();
    void labelsFollowTheirOwnLines();
    void startPositions();
    void freeDragging();
    void lockedXPairDragging();
    void lockedYPairDragging();

private:
    std::unique_ptr<MzcCustomPlot> makePlot();
};

// Builds a wired, laid-out plot whose ranges put one and two thirds on round numbers: X gives 100
// and 200, Y3 gives 100 + 30/3 = 110 and 120. It returns null when the layout fails, because
// QVERIFY cannot be used in a function that returns a value; callers must check the pointer.
std::unique_ptr<MzcCustomPlot> TestMzcCursors::makePlot()
{
    auto p = std::make_unique<MzcCustomPlot>(nullptr, 0);
    // Wired before the ranges are set, so the calls below already run through the range slots and
    // change AxisScale. A test that depends on exact scales has to write them itself.
    PlotTest::wireRanges(p.get());
    if (!PlotTest::layOut(p.get()))
        return nullptr;
    axis(p.get(), "X")->setRange(0, 300);
    axis(p.get(), "Y0")->setRange(-30, 30);
    axis(p.get(), "Y1")->setRange(0, 3000);
    axis(p.get(), "Y2")->setRange(-3, 3);
    axis(p.get(), "Y3")->setRange(100, 130);
    p->replot();
    return p;
}

// X rows hold one position and Y rows hold four, because a horizontal cursor has a separate value
// on each value axis. New cursors start at one third (A) or two thirds (B) of the range: on Y0,
// -30 + 60/3 = -10 and -30 + 40 = 10.
void TestMzcCursors::setLineShowsHidesAndReshows_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QVector<double>>("place"); // X: x; Y: values on Y0..Y3
    QTest::newRow("XA") << 1 << QVector<double>{100};
    QTest::newRow("XB") << 2 << QVector<double>{200};
    QTest::newRow("YA") << 3 << QVector<double>{-10, 1000, -1, 110};
    QTest::newRow("YB") << 4 << QVector<double>{10, 2000, 1, 120};
}

// Takes one cursor through show, hide and show again. The spy count rises by one at each step, so
// the three reports can be compared by index.
void TestMzcCursors::setLineShowsHidesAndReshows()
{
    QFETCH(int, n);
    QFETCH(QVector<double>, place);
    auto p = makePlot();
    QVERIFY(p);
    const bool isX = n <= 2;
    // The number carried as the first signal argument: 0 for the A cursor of a pair, 1 for the B
    // cursor.
    const int num = (n == 1 || n == 3) ? 0 : 1;
    QSignalSpy sx(p.get(), &MzcCustomPlot::showX);
    QSignalSpy sy(p.get(), &MzcCustomPlot::showY);
    QSignalSpy &spy = isX ? sx : sy;
    // These tables hold the addresses of the members, not their values, because the plot creates a
    // cursor's items at the first setLine for it. Copying the pointers here would keep the values
    // from before that.
    MzcTraceLine *const *lines[] = {&p->lineXA, &p->lineXB, &p->lineYA, &p->lineYB};
    QCPItemText *const *texts[] = {&p->textXA, &p->textXB, &p->textYA, &p->textYB};
    int *const states[] = {&p->stateXA, &p->stateXB, &p->stateYA, &p->stateYB};

    p->setLine(n);
    p->replot();
    MzcTraceLine *line = *lines[n - 1];
    QCPItemText *text = *texts[n - 1];
    QVERIFY(line && text);
    QCPItemStraightLine *item = isX ? static_cast<QCPItemStraightLine *>(line->vLine) : line->hLine;
    QCOMPARE(*states[n - 1], n);
    QVERIFY(item->visible() && text->visible());
    QVERIFY(item->selectable());
    QCOMPARE(item->pen().color(), QColor(Qt::blue));
    QCOMPARE(item->selectedPen().color(), QColor(Qt::red));
    QCOMPARE(text->text(), QString(QStringList{"XA", "XB", "YA", "YB"}.at(n - 1)));
    QCOMPARE(text->rotation(), isX ? 0.0 : 90.0);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), num);
    // Argument 0 is the cursor number, so place[i] is matched with argument i + 1. The comparison
    // is done in float.
    for (int i = 0; i < place.size(); ++i)
        QVERIFY2(qAbs(spy.at(0).at(i + 1).toFloat() - float(place[i])) < 1e-3f, qPrintable(QString::number(i)));

    // The label sits on the line at the lower (X) or left (Y) edge of the axis rect.
    const QPointF at = text->position->pixelPosition();
    const QRect rect = p->plotAxisRect->rect();
    if (isX) {
        // QRect::bottom() is top + height - 1, so the lower edge is one pixel further down.
        // QRect::left() needs no such correction.
        QCOMPARE(qRound(at.y()), rect.bottom() + 1);
        QCOMPARE(qRound(at.x()), qRound(axis(p.get(), "X")->coordToPixel(place[0])));
    } else {
        QCOMPARE(qRound(at.x()), rect.left());
        QCOMPARE(qRound(at.y()), qRound(axis(p.get(), "Y0")->coordToPixel(place[0])));
    }

    // The pair's style goes to the store for the style dialog.
    const CURSOR_PARA &c = m_parameter._Cursor;
    QCOMPARE(isX ? c.VernierXLineColor : c.VernierYLineColor, QColor(Qt::blue));
    QCOMPARE(isX ? c.VernierXSelectColor : c.VernierYSelectColor, QColor(Qt::red));
    QCOMPARE(isX ? c.VernierXBackColor : c.VernierYBackColor, QColor(Qt::white));
    QCOMPARE(isX ? c.VernierXLineWidth : c.VernierYLineWidth, 2);

    p->setLine(-n);
    QCOMPARE(*states[n - 1], -n);
    QVERIFY(!item->visible() && !text->visible());
    QCOMPARE(spy.count(), 2);
    // Hiding also sends a report, with zero for each value. The loop starts at 1 to skip the
    // cursor number.
    for (int i = 1; i < spy.at(1).size(); ++i)
        QCOMPARE(spy.at(1).at(i).toFloat(), 0.0f);

    // Shown again where it was, reporting its stored position; no second line is made.
    const int items = p->itemCount();
    p->setLine(n);
    QCOMPARE(p->itemCount(), items);
    QCOMPARE(*lines[n - 1], line);
    QVERIFY(item->visible() && text->visible());
    QCOMPARE(spy.count(), 3);
    // The zeros sent on hiding did not overwrite the stored position: the third report equals the
    // first in full.
    QCOMPARE(spy.at(2), spy.at(0));
}

void TestMzcCursors::setLineIgnoresOtherNumbers()
{
    auto p = makePlot();
    QVERIFY(p);
    QSignalSpy sx(p.get(), &MzcCustomPlot::showX);
    QSignalSpy sy(p.get(), &MzcCustomPlot::showY);
    const int items = p->itemCount();
    for (int n : {0, 5, -5, 100})
        p->setLine(n);
    p->setLine(-2); // never created: only the state is kept
    QCOMPARE(p->stateXB, -2);
    QVERIFY(!p->lineXB);
    QCOMPARE(p->itemCount(), items);
    // Hiding a cursor that was not created sends no report either, unlike hiding one that exists.
    QCOMPARE(sx.count() + sy.count(), 0);
}

// The state says what the panel asked for and outXA says whether the position lies in the range;
// the items are drawn when both agree. XA sits at 100, so the range 150 to 300 puts it outside.
void TestMzcCursors::outOfViewCursorStaysInvisible()
{
    auto p = makePlot();
    QVERIFY(p);
    p->setLine(1);
    axis(p.get(), "X")->setRange(150, 300);
    QVERIFY(p->outXA);
    p->setLine(-1);
    QSignalSpy sx(p.get(), &MzcCustomPlot::showX);
    p->setLine(1);
    QCOMPARE(p->stateXA, 1);
    // Switching it on still reports the position, so the panel gets 100 although nothing is drawn.
    QCOMPARE(sx.count(), 1);
    QCOMPARE(sx.at(0).at(1).toFloat(), 100.0f);
    QVERIFY(!p->lineXA->vLine->visible());
    QVERIFY(!p->textXA->visible());
}

void TestMzcCursors::selectionFollowsClicks()
{
    auto p = makePlot();
    QVERIFY(p);
    for (int n = 1; n <= 4; ++n)
        p->setLine(n);
    p->replot();
    // Both click points can be computed once because no range changes in this test. Moving 37
    // pixels sideways stays on the same row, so the click still hits the horizontal line.
    const QPoint onXA = PlotTest::onVertical(p.get(), p->valueXA);
    const QPoint onYA = PlotTest::onHorizontal(p.get(), p->valuesYA[0]) + QPoint(37, 0);

    // Unlocked: one cursor selected at a time across both pairs.
    PlotTest::click(p.get(), onXA);
    QVERIFY(p->lineXA->vLine->selected());
    QCOMPARE(p->textXA->color(), QColor(Qt::red));
    PlotTest::click(p.get(), onYA);
    QVERIFY(p->lineYA->hLine->selected());
    QVERIFY(!p->lineXA->vLine->selected());
    QCOMPARE(p->textXA->color(), QColor(Qt::blue));
    QCOMPARE(p->textYA->color(), QColor(Qt::red));
    QCOMPARE(p->textYA->pen().color(), QColor(Qt::red));
    PlotTest::click(p.get(), onYA);
    QVERIFY(!p->lineYA->hLine->selected());
    QCOMPARE(p->textYA->color(), QColor(Qt::blue));

    // Locked X pair: a click on either line takes or drops both. The unlocked Y pair is dropped;
    // a locked one would keep its selection.
    m_parameter._DATACURVE.XDistanceOn = 1;
    // YA was dropped by the last click, so this one selects it again. The following click on XA
    // then has a Y selection to clear.
    PlotTest::click(p.get(), onYA);
    PlotTest::click(p.get(), onXA);
    QVERIFY(p->lineXA->vLine->selected());
    QVERIFY(p->lineXB->vLine->selected());
    QCOMPARE(p->textXB->color(), QColor(Qt::red));
    QVERIFY(!p->lineYA->hLine->selected());
    QCOMPARE(p->textYA->color(), QColor(Qt::blue));
    m_parameter._DATACURVE.YDistanceOn = 1;
    PlotTest::click(p.get(), onYA); // takes YA and YB, leaves the X pair
    QVERIFY(p->lineYB->hLine->selected());
    QVERIFY(p->lineXA->vLine->selected());
    // Dropping any line releases every locked pair.
    PlotTest::click(p.get(), PlotTest::onVertical(p.get(), p->valueXB));
    // XB was selected as part of the locked pair, so the click counts as dropping it. That
    // releases XA and also the locked Y pair, which was not clicked.
    QVERIFY(!p->lineXA->vLine->selected());
    QVERIFY(!p->lineYB->hLine->selected());
    QCOMPARE(p->textYB->color(), QColor(Qt::blue));
    PlotTest::click(p.get(), PlotTest::onVertical(p.get(), p->valueXB));
    QVERIFY(p->lineXA->vLine->selected());
    QVERIFY(!p->lineYA->hLine->selected());
    PlotTest::click(p.get(), onXA);
    QVERIFY(!p->lineXA->vLine->selected());
    QVERIFY(!p->lineXB->vLine->selected());
    QCOMPARE(p->textXA->color(), QColor(Qt::blue));
    QCOMPARE(p->textXB->color(), QColor(Qt::blue));
}

// Creates XB before XA, so index 0 in xLineItems and xTexts belongs to XB. The two lists run in
// parallel in order of creation, and a label must be found by that index, not by the cursor's
// number.
void TestMzcCursors::labelsFollowTheirOwnLines()
{
    auto p = makePlot();
    QVERIFY(p);
    p->setLine(2);
    p->setLine(1);
    p->replot();
    QCOMPARE(p->xLineItems.at(0), p->lineXB->vLine);
    QCOMPARE(p->xTexts.at(0), p->textXB);
    QCOMPARE(p->xLineItems.at(1), p->lineXA->vLine);
    PlotTest::click(p.get(), PlotTest::onVertical(p.get(), p->valueXA));
    QCOMPARE(p->textXA->color(), QColor(Qt::red));
    QCOMPARE(p->textXB->color(), QColor(Qt::blue));
}

// The start slots leave the A cursor in place and put B at A plus the stored distance. With X from
// 0 to 120, XA is at 120/3 = 40 and XB lands on 40 + 10 = 50; one report is sent, for cursor 1.
void TestMzcCursors::startPositions()
{
    auto p = makePlot();
    QVERIFY(p);
    axis(p.get(), "X")->setRange(0, 120);
    for (int n = 1; n <= 4; ++n)
        p->setLine(n);
    p->replot();
    QCOMPARE(p->valueXA, 40.0);
    m_parameter._DATACURVE.XDistance = 10.0f;
    QSignalSpy sx(p.get(), &MzcCustomPlot::showX);
    p->startXPosition();
    QCOMPARE(p->valueXB, 50.0);
    QCOMPARE(sx.count(), 1);
    QCOMPARE(sx.at(0).at(0).toInt(), 1);
    QCOMPARE(sx.at(0).at(1).toFloat(), 50.0f);
    // A straight line item extends without end through its two points, so the value 1.0 is just an
    // anchor and the key 50 decides where the line stands.
    QCOMPARE(p->lineXB->vLine->point1->coords(), QPointF(50, 1.0));
    QCOMPARE(p->valueXA, 40.0);

    // YB: YA's value on each axis plus the distance in that axis's own units.
    m_parameter._DATACURVE.YDistance = 4.0f;
    QSignalSpy sy(p.get(), &MzcCustomPlot::showY);
    p->startYPosition();
    QCOMPARE(sy.count(), 1);
    QCOMPARE(p->valuesYB[0], -10.0 + 4);
    // The tolerance is one five-hundredth of the axis span: 6 on Y1, 0.012 on Y2 and 0.06 on Y3.
    // Y0 has to be exact.
    QVERIFY(qAbs(p->valuesYB[1] - (1000 + 4)) < 3000.0 / 500);
    QVERIFY(qAbs(p->valuesYB[2] - (-1 + 4)) < 6.0 / 500);
    QVERIFY(qAbs(p->valuesYB[3] - (110 + 4)) < 30.0 / 500);
    QCOMPARE(p->lineYB->hLine->point1->coords(), QPointF(0, -6));
    QCOMPARE(p->valuesYA[0], -10.0);
}

// Dragging works by click and move: one click picks a line up, moves without a held button carry
// it, and a second click drops it.
void TestMzcCursors::freeDragging()
{
    auto p = makePlot();
    QVERIFY(p);
    for (int n = 1; n <= 4; ++n)
        p->setLine(n);
    p->replot();
    QSignalSpy sx(p.get(), &MzcCustomPlot::showX);
    QSignalSpy sy(p.get(), &MzcCustomPlot::showY);

    // XA picked up: follows the mouse, reports every move, hides beyond the right end of X.
    PlotTest::click(p.get(), PlotTest::onVertical(p.get(), p->valueXA));
    sx.clear();
    const QRect rect = p->plotAxisRect->rect();
    // The point lies 40 pixels right of the axis rect. pixelToCoord extrapolates there, so the
    // reported position is above 300 and not cut off at the end of the range.
    const QPoint outside(rect.right() + 40, rect.center().y());
    PlotTest::moveMouse(p.get(), outside);
    QCOMPARE(sx.count(), 1);
    const float reported = sx.at(0).at(1).toFloat();
    QVERIFY(reported > 300);
    QCOMPARE(reported, float(axis(p.get(), "X")->pixelToCoord(outside.x())));
    QVERIFY(p->outXA);
    QVERIFY(!p->lineXA->vLine->visible() && !p->textXA->visible());
    PlotTest::moveMouse(p.get(), PlotTest::onVertical(p.get(), 250));
    QVERIFY(!p->outXA);
    QVERIFY(p->lineXA->vLine->visible() && p->textXA->visible());
    // Mouse points are whole pixels, so the position can miss 250 by a fraction of a unit.
    QVERIFY(qAbs(p->valueXA - 250) < 1);
    QVERIFY(qAbs(p->lineXA->vLine->point2->coords().x() - p->valueXA) < 1e-9);
    QCOMPARE(sy.count(), 0);

    // Dropped: it stays where it is.
    PlotTest::click(p.get(), PlotTest::onVertical(p.get(), p->valueXA));
    const double dropped = p->valueXA;
    PlotTest::moveMouse(p.get(), PlotTest::onVertical(p.get(), 120));
    QCOMPARE(p->valueXA, dropped);

    // YA picked up: its value on every axis is the mouse's row on that axis.
    PlotTest::click(p.get(), PlotTest::onHorizontal(p.get(), p->valuesYA[0]) + QPoint(37, 0));
    sy.clear();
    const QPoint row = PlotTest::onHorizontal(p.get(), 20);
    PlotTest::moveMouse(p.get(), row);
    QCOMPARE(sy.count(), 1);
    // The four values come from the same pixel row, each converted by its own axis, so argument k
    // + 1 belongs to Yk.
    for (int k = 0; k < 4; ++k)
        QCOMPARE(sy.at(0).at(k + 1).toFloat(),
                 float(axis(p.get(), QString("Y%1").arg(k))->pixelToCoord(row.y())));

    // A cursor switched off in the panel stays off even while its line is still selected.
    p->setLine(-3);
    sy.clear();
    PlotTest::moveMouse(p.get(), PlotTest::onHorizontal(p.get(), 5));
    QCOMPARE(sy.count(), 0);
    QVERIFY(!p->lineYA->hLine->visible());
}

// A locked pair moves when both lines are selected. XA is therefore picked before the lock is
// switched on, which leaves XB unselected and the pair at rest.
void TestMzcCursors::lockedXPairDragging()
{
    auto p = makePlot();
    QVERIFY(p);
    axis(p.get(), "X")->setRange(0, 100);
    p->setLine(1);
    p->setLine(2);
    p->replot();
    m_parameter._DATACURVE.XDistance = 10.0f;

    // Only XA picked while the lock comes on: nothing moves.
    PlotTest::click(p.get(), PlotTest::onVertical(p.get(), p->valueXA));
    m_parameter._DATACURVE.XDistanceOn = 1;
    QSignalSpy sx(p.get(), &MzcCustomPlot::showX);
    PlotTest::moveMouse(p.get(), PlotTest::onVertical(p.get(), 60));
    QCOMPARE(sx.count(), 0);

    // Both picked: XA at the mouse, XB 10 further; XB beyond the range hides, XA stays.
    PlotTest::click(p.get(), PlotTest::onVertical(p.get(), p->valueXA)); // drops both
    PlotTest::click(p.get(), PlotTest::onVertical(p.get(), p->valueXA)); // takes both
    QVERIFY(p->lineXB->vLine->selected());
    PlotTest::moveMouse(p.get(), PlotTest::onVertical(p.get(), 95));
    // One move sends two reports, XA first and XB second. At 95 the partner belongs at 105, beyond
    // the upper end of 100; moving back to 30 brings it to 40 and into view again.
    QCOMPARE(sx.count(), 2);
    QVERIFY(qAbs(p->valueXA - 95) < 0.5);
    QCOMPARE(p->valueXB, p->valueXA + 10);
    QCOMPARE(sx.at(1).at(1).toFloat(), float(p->valueXB));
    QVERIFY(!p->outXA && p->lineXA->vLine->visible());
    QVERIFY(p->outXB && !p->lineXB->vLine->visible() && !p->textXB->visible());
    PlotTest::moveMouse(p.get(), PlotTest::onVertical(p.get(), 30));
    QVERIFY(p->lineXB->vLine->visible());
}

// The distance counts in units of the reference axis and is converted for the others by the ratio
// of scales. With S0 = 1, S1 = 2 and a distance of 4 on Y1, the distance on Y0 is 4 * 1/2 = 2 and
// AxisRatio[0] is 0.5.
void TestMzcCursors::lockedYPairDragging()
{
    auto p = makePlot();
    QVERIFY(p);
    p->setLine(3);
    p->setLine(4);
    p->replot();
    double *S = p->AxisScale;
    // Written after makePlot, whose range changes have already altered the scales. A later
    // setRange on these axes would change them again.
    S[0] = 1.0;
    S[1] = 2.0;
    m_parameter._DATACURVE.YDistance = 4.0f;
    m_parameter._DATACURVE.YDistanceOn = 1;
    PlotTest::click(p.get(), PlotTest::onHorizontal(p.get(), p->valuesYA[0]) + QPoint(37, 0));
    QVERIFY(p->lineYA->hLine->selected() && p->lineYB->hLine->selected());
    m_parameter._DATACURVE.YReferenceAxis = 1;
    // Setting YReferenceAxis affects the arithmetic; this call binds the line items to Y1. Both
    // are needed for the item's coordinate to equal valuesYB[1].
    p->y1Reference(true);
    QSignalSpy sy(p.get(), &MzcCustomPlot::showY);
    PlotTest::moveMouse(p.get(), PlotTest::onHorizontal(p.get(), 0));
    QCOMPARE(sy.count(), 2);
    QVERIFY(TestSupport::fuzzyEqual(p->valuesYB[1] - p->valuesYA[1], 4.0));
    QVERIFY(TestSupport::fuzzyEqual(p->valuesYB[0] - p->valuesYA[0], 2.0));
    QCOMPARE(m_parameter._DATACURVE.AxisRatio[0], 0.5);
    QCOMPARE(p->lineYB->hLine->point2->coords().y(), p->valuesYB[1]);
    QVERIFY(p->lineYA->hLine->visible() && p->lineYB->hLine->visible());
}

// Generates a main with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestMzcCursors)
#include "tst_mzccursors.moc"
