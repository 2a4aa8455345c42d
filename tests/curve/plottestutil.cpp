/*
 * Drives a real plot widget from tests and turns axis values into the pixels to aim at. A test
 * would normally reset the store, build the plot, connect its range slots and lay it out before
 * asking for positions, because the coordinate helpers read the geometry left by the last layout.
 * Those positions then feed the mouse helpers, which deliver events straight to the widget.
 */
#include "plottestutil.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include "curve/mzccustomplot.h"
#include "serial/parameter.h"
#include "storereset.h"

// Only these three sections are renewed; anything else in the shared store carries over from one
// test to the next.
void PlotTest::resetStore()
{
    StoreReset::renew(m_parameter._DATACURVE);
    StoreReset::renew(m_parameter._MC);
    StoreReset::renew(m_parameter._Cursor);
}

// The signal is named by its text to pick the overload with two ranges, so a misspelt slot shows
// up only as a run-time warning. Call this once per plot: a second call would connect every slot
// twice.
void PlotTest::wireRanges(MzcCustomPlot *p)
{
    QCPAxisRect *r = p->plotAxisRect;
    if (p->mode() == 0) {
        QObject::connect(r->axis(QCPAxis::atBottom, 0), SIGNAL(rangeChanged(QCPRange,QCPRange)), p, SLOT(BottomrangeChanged(QCPRange,QCPRange)));
        QObject::connect(r->axis(QCPAxis::atLeft, 0), SIGNAL(rangeChanged(QCPRange,QCPRange)), p, SLOT(Left0rangeChanged(QCPRange,QCPRange)));
        QObject::connect(r->axis(QCPAxis::atLeft, 1), SIGNAL(rangeChanged(QCPRange,QCPRange)), p, SLOT(Left1rangeChanged(QCPRange,QCPRange)));
        QObject::connect(r->axis(QCPAxis::atRight, 0), SIGNAL(rangeChanged(QCPRange,QCPRange)), p, SLOT(Right0rangeChanged(QCPRange,QCPRange)));
        QObject::connect(r->axis(QCPAxis::atRight, 1), SIGNAL(rangeChanged(QCPRange,QCPRange)), p, SLOT(Right1rangeChanged(QCPRange,QCPRange)));
    } else {
        QObject::connect(r->axis(QCPAxis::atBottom, 0), SIGNAL(rangeChanged(QCPRange,QCPRange)), p, SLOT(MCBottomrangeChanged(QCPRange,QCPRange)));
        QObject::connect(r->axis(QCPAxis::atLeft, 0), SIGNAL(rangeChanged(QCPRange,QCPRange)), p, SLOT(MCLeft0rangeChanged(QCPRange,QCPRange)));
        QObject::connect(r->axis(QCPAxis::atLeft, 1), SIGNAL(rangeChanged(QCPRange,QCPRange)), p, SLOT(MCLeft1rangeChanged(QCPRange,QCPRange)));
    }
}

bool PlotTest::layOut(MzcCustomPlot *p, int width, int height)
{
    p->resize(width, height);
    p->show();
    if (!QTest::qWaitForWindowExposed(p))
        return false;
    // The replot runs the layout that places the axis rect, which coordToPixel depends on.
    p->replot();
    return true;
}

QCPAxis *PlotTest::axis(MzcCustomPlot *p, const QString &name)
{
    QCPAxisRect *r = p->plotAxisRect;
    if (name == "X") return r->axis(QCPAxis::atBottom, 0);
    if (name == "XT") return r->axis(QCPAxis::atTop, 0);
    if (name == "Y0") return r->axis(QCPAxis::atLeft, 0);
    if (name == "Y1") return r->axis(QCPAxis::atLeft, 1);
    if (name == "Y2") return r->axis(QCPAxis::atRight, 0);
    // Asking for an axis index that does not exist makes QCustomPlot print a debug message, so the
    // count is checked first.
    if (name == "Y3") return r->axisCount(QCPAxis::atRight) > 1 ? r->axis(QCPAxis::atRight, 1) : nullptr;
    return nullptr;
}

void PlotTest::moveMouse(MzcCustomPlot *p, QPoint pos)
{
    // No button is held, so the plot sees hovering, not a drag. sendEvent returns after the
    // handler has run, so results can be checked at once.
    QMouseEvent ev(QEvent::MouseMove, pos, p->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(p, &ev);
}

void PlotTest::click(MzcCustomPlot *p, QPoint pos)
{
    QTest::mouseClick(p, Qt::LeftButton, Qt::NoModifier, pos);
}

void PlotTest::wheel(MzcCustomPlot *p, QPoint pos, int delta)
{
    // The delta is an angle in eighths of a degree: 120 is one notch of a common wheel.
    QWheelEvent ev(QPointF(pos), QPointF(p->mapToGlobal(pos)), QPoint(), QPoint(0, delta),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(p, &ev);
}

QPoint PlotTest::onVertical(MzcCustomPlot *p, double x)
{
    const QRect r = p->plotAxisRect->rect();
    // Rounding to a whole pixel can miss the line by up to half a pixel: 400.6 becomes 401.
    return QPoint(qRound(axis(p, "X")->coordToPixel(x)), r.center().y());
}

QPoint PlotTest::onHorizontal(MzcCustomPlot *p, double y)
{
    const QRect r = p->plotAxisRect->rect();
    return QPoint(r.center().x(), qRound(axis(p, "Y0")->coordToPixel(y)));
}
