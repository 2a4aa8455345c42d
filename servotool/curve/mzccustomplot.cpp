/*
 * Draws either a time plot with four value axes or a frequency plot with phase and gain, and lays
 * measuring cursors and tracers over it. Mouse moves are turned into axis coordinates, stored as
 * cursor values, drawn and reported through showX and showY. The range handlers keep a zoom factor
 * per value axis, which carries a cursor's height from one axis to another. State numbers record
 * which cursors are switched on, and the out flags which of them lie outside the view. Distances,
 * lock switches and tracer switches come from the shared m_parameter.
 */
#include "curve/mzccustomplot.h"

#include <QDebug>

#include "serial/parameter.h"

namespace {

// Value axes may be zoomed far, but not beyond what the drive's 32-bit values can reach.
constexpr double ValueAxisLimit = 2.2e9;

// Frequency plot limits: the start view is also the widest view.
constexpr double FreqLower = 1.0, FreqUpper = 10090.0;
constexpr double PhaseLower = -180.0, PhaseUpper = 220.0;
constexpr double GainLower = -120.0, GainUpper = 80.0;

// The legend of our plots is never shown, but graphs still register with it; it therefore belongs
// to the plot without standing in any layout or on any layer.
class DetachedLegend : public QCPLegend
{
public:
    explicit DetachedLegend(QCustomPlot *plot)
    {
        // The parent plot is set by hand because this legend enters no layout, and it is the
        // layout that would otherwise hand an element its plot.
        initializeParentPlot(plot);
        setVisible(false);
    }
};

QPen greyDotPen()
{
    return QPen(QBrush(QColor(50, 50, 50, 255), Qt::SolidPattern), 1.0, Qt::DotLine,
                Qt::SquareCap, Qt::BevelJoin);
}

QFont axisFont()
{
    return QFont(QStringLiteral("Arial"), 7);
}

void setAxisFont(QCPAxis *axis)
{
    // Both fonts are set, since a selected axis draws its labels with the second one and would
    // otherwise change size on a click.
    axis->setTickLabelFont(axisFont());
    axis->setSelectedTickLabelFont(axisFont());
}

// Grey dotted grid lines, with the sub-grid between them.
void setDottedGrid(QCPAxis *axis)
{
    axis->grid()->setPen(greyDotPen());
    axis->grid()->setSubGridPen(greyDotPen());
    axis->grid()->setSubGridVisible(true);
}

// The frequency plot's axes end in bars at both ends.
void setBarEndings(QCPAxis *axis)
{
    axis->setUpperEnding(QCPLineEnding(QCPLineEnding::esBar, 8, 10, false));
    axis->setLowerEnding(QCPLineEnding(QCPLineEnding::esBar, 8, 10, false));
}

// Puts the plot's one axis rect alone into its layout with a full axes box, a second value axis
// on the left (and on the right too, when asked) and fixed margins.
void layOutAxisRect(QCustomPlot *plot, QCPAxisRect *rect, bool secondRightAxis, const QMargins &margins)
{
    // Clearing removes the axis rect that QCustomPlot creates by itself, so the one passed in is
    // the only one left. The full axes box then also links the left range to the right and the
    // bottom range to the top; both set-up methods cut these links again.
    plot->plotLayout()->clear();
    rect->setupFullAxesBox(true);
    rect->axis(QCPAxis::atRight, 0)->setTickLabels(true);
    rect->addAxis(QCPAxis::atLeft)->setTickLabelColor(QColor("#6050F8"));
    if (secondRightAxis)
        rect->addAxis(QCPAxis::atRight)->setTickLabelColor(QColor("#6050F8"));
    plot->plotLayout()->addElement(rect);
    plot->plotLayout()->setRowSpacing(0);
    plot->setContentsMargins(50, 50, 50, 50);
    // Automatic margins must be off, or the next layout pass would replace the fixed ones. The
    // fixed margins leave room for the axes that stand outside the rect by their offset: 160
    // pixels hold an axis moved out by 80 with its labels.
    rect->setAutoMargins(QCP::msNone);
    rect->setMargins(margins);

    for (QCPAxisRect *r : plot->axisRects()) {
        for (QCPAxis *axis : r->axes()) {
            // Axes added later start on the plot's current layer. Moving all of them to the named
            // layers keeps the grid lines beneath the graphs and the axes above them.
            axis->setLayer(QStringLiteral("axes"));
            axis->grid()->setLayer(QStringLiteral("grid"));
        }
    }
}

// A read-out box of a cursor or tracer: drawn over everything, also outside the axis rect.
QCPItemText *newReadoutText(QCustomPlot *plot, const QPen &pen, const QColor &color)
{
    // The plot owns the item once it is constructed, which is why the destructor deletes the lines
    // and tracers but none of these texts.
    auto *text = new QCPItemText(plot);
    text->setLayer(QStringLiteral("overlay"));
    text->setClipToAxisRect(false);
    text->setPadding(QMargins(4, 2, 4, 2));
    text->setPen(pen);
    text->setFont(QFont(QStringLiteral("Arial"), 8));
    text->setColor(color);
    text->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    return text;
}

// The point of a graph that a read-out shows for x: the last point whose key is below x, or the
// first point when none is. False for a graph without points.
bool valueAt(QCPGraph *graph, double x, double *value)
{
    // With keys 0, 1 and 2, x = 1.5 reads the point at 1, while x = 1 reads the point at 0, since
    // the key must lie below x. An x of -1 reads the first point and an x of 10 the last. On false
    // the target keeps its old value, so callers set it beforehand.
    if (!graph || graph->data()->isEmpty())
        return false;
    auto it = graph->data()->findBegin(x, true);
    if (it == graph->data()->constEnd())
        return false;
    *value = it->value;
    return true;
}

// The point num/den of the way up a range: cursors start at a third and two thirds of the view,
// a recovered locked pair at a quarter.
double atFraction(const QCPRange &r, int num, int den)
{
    // A view of 0..4096 gives 1365.3 for 1/3 and 2730.7 for 2/3; a value axis of -10000..10000
    // gives -5000 for 1/4. The fraction is taken in axis units, not in pixels.
    return r.lower + num * (r.upper - r.lower) / den;
}

void setItemsVisible(MzcTraceLine *line, QCPItemText *text, bool visible)
{
    // Either pointer may be null, so callers can pass cursors that have not been created yet.
    if (line)
        line->setVisible(visible);
    if (text)
        text->setVisible(visible);
}

} // namespace

MzcCustomPlot::MzcCustomPlot(QWidget *parent, int mode)
    : QCustomPlot(parent), plotMode(mode)
{
    readoutText = tr("X:");
    plotAxisRect = new QCPAxisRect(this, true);
    // The pointer is replaced before a set-up method clears the default layout. The default legend
    // goes with that layout, and its removal then does not touch the new pointer.
    legend = new DetachedLegend(this);
    linePen = QPen(QBrush(Qt::blue, Qt::SolidPattern), 2);
    selectedLinePen = QPen(QBrush(Qt::red, Qt::SolidPattern), 2);

    if (mode == 0)
        setupTimePlot();
    else if (mode == 1)
        setupFrequencyPlot();
}

MzcCustomPlot::~MzcCustomPlot()
{
    // Tracers and cursor lines remove their items from the plot, which is still whole here.
    QList<QObject *> helpers{lineXA, lineXB, lineYA, lineYB, continuousTracerLine, mcTracerLine,
                             tracerLine, tracer, tracerY0, tracerY1, tracerY2, tracerY3};
    for (MzcTracer *t : graphTracers)
        helpers << t;
    // Helpers that were never used are still null in this list, and deleting null does nothing.
    qDeleteAll(helpers);
    delete legend; // clears the plot's legend pointer
    if (!plotAxisRect->layout())
        delete plotAxisRect; // a plot of unknown mode never took its axis rect into the layout
}

// Index 0 is the inner left axis, 1 the outer left, 2 the inner right and 3 the outer right. An
// axis that does not exist gives null: the frequency plot has no axis 3. Callers that loop over
// all four therefore test the pointer and use 0 in its place.
QCPAxis *MzcCustomPlot::axisY(int k) const
{
    switch (k) {
    case 0: return plotAxisRect->axisCount(QCPAxis::atLeft) > 0 ? plotAxisRect->axis(QCPAxis::atLeft, 0) : nullptr;
    case 1: return plotAxisRect->axisCount(QCPAxis::atLeft) > 1 ? plotAxisRect->axis(QCPAxis::atLeft, 1) : nullptr;
    case 2: return plotAxisRect->axisCount(QCPAxis::atRight) > 0 ? plotAxisRect->axis(QCPAxis::atRight, 0) : nullptr;
    case 3: return plotAxisRect->axisCount(QCPAxis::atRight) > 1 ? plotAxisRect->axis(QCPAxis::atRight, 1) : nullptr;
    default: return nullptr;
    }
}

// ---- set-up ------------------------------------------------------------------------------------

void MzcCustomPlot::setupTimePlot()
{
    layOutAxisRect(this, plotAxisRect, true, QMargins(160, 10, 160, 50));

    QCPAxis *x = axisX();
    QCPAxis *xt = axisXT();
    QCPAxis *y0 = axisY(0);
    QCPAxis *y1 = axisY(1);
    QCPAxis *y2 = axisY(2);
    QCPAxis *y3 = axisY(3);

    x->setLabel(tr("时间(ms)"));
    x->setLabelPadding(15);

    QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
    ticker->setTickStep(1.0);
    // Steps may only be whole multiples of 1, so ticks stay on whole numbers however far the view
    // is zoomed in. The axes that are given this ticker share one object, and a later change to it
    // would reach all of them.
    ticker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    xAxis->setTicker(ticker);
    yAxis->setTicker(ticker);

    setDottedGrid(y0);

    y1->setTicker(ticker);
    y2->setTicker(ticker);
    y3->setTicker(ticker);

    x->setNumberFormat(QStringLiteral("gbc"));
    x->setRange(0, 4096);
    setAxisFont(x);
    setDottedGrid(xt);
    setDottedGrid(x);

    for (QCPAxis *axis : {y0, y2, y1, y3}) {
        // The four axes start from the same span. Their zoom factors can then be compared with
        // each other, which the conversions between axes in Left0rangeChanged and in the locked
        // pair build on.
        axis->setRange(-10000, 10000);
        setAxisFont(axis);
    }

    // The second axis on each side stands outside the first.
    y1->setOffset(80);
    y3->setOffset(80);

    y2->setLabelPadding(0);
    y2->setLabel(tr("Y2"));
    y3->setLabelPadding(0);
    y3->setLabel(tr("Y3"));
    y0->setLabelPadding(0);
    y0->setLabel(tr("Y0"));
    y1->setLabelPadding(0);
    y1->setLabel(tr("Y1"));

    const QList<QCPAxis *> moving{y0, y1, y2, y3, x, xt};
    plotAxisRect->setRangeZoomAxes(moving);
    plotAxisRect->setRangeDragAxes(moving);

    y0->grid()->setZeroLinePen(Qt::NoPen);
    xt->grid()->setZeroLinePen(Qt::NoPen);
    x->grid()->setZeroLinePen(Qt::NoPen);

    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectAxes | QCP::iSelectOther);
    x->setRangeLower(0);
    // One wheel step inwards leaves 90 percent of the span: 4096 becomes 3686.4.
    plotAxisRect->setRangeZoomFactor(0.9);

    // From here on the axes move independently; drag and zoom still move them all together.
    disconnect(y0, SIGNAL(rangeChanged(QCPRange)), y2, SLOT(setRange(QCPRange)));
    disconnect(x, SIGNAL(rangeChanged(QCPRange)), xt, SLOT(setRange(QCPRange)));

    connectAxisSelection(true);
}

void MzcCustomPlot::setupFrequencyPlot()
{
    layOutAxisRect(this, plotAxisRect, false, QMargins(140, 10, 10, 60));

    QCPAxis *x = axisX();
    QCPAxis *xt = axisXT();
    QCPAxis *y0 = axisY(0);
    QCPAxis *y1 = axisY(1);
    QCPAxis *y2 = axisY(2);

    x->setLabel(tr("频率(Hz)"));
    x->setLabelPadding(0);

    QSharedPointer<QCPAxisTickerFixed> fixed(new QCPAxisTickerFixed);
    fixed->setTickStep(1.0);
    fixed->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);

    x->setNumberPrecision(0);
    // Scientific format with powers of ten written as exponents, without decimals because of the
    // precision of 0: the decade labels then read as plain powers of ten.
    x->setNumberFormat(QStringLiteral("eb"));
    x->setRange(FreqLower, FreqUpper);
    setAxisFont(x);
    setDottedGrid(x);

    x->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
    // A logarithmic axis cannot show zero or negative values, so the range set above must start
    // over zero. FreqLower = 1 ensures that, and MCBottomrangeChanged holds it later.
    x->setScaleType(QCPAxis::stLogarithmic);
    x->setOffset(20);
    setBarEndings(x);

    y0->setRange(PhaseLower, PhaseUpper);
    setAxisFont(y0);
    y0->setOffset(20);
    y0->grid()->setZeroLinePen(Qt::NoPen);
    y0->grid()->setPen(greyDotPen());

    fixed->setTickStep(40);
    y0->setTicker(fixed);
    // Count and origin apply to the gain axis too, as the ticker is shared. Both start views then
    // carry 11 ticks at the same heights: phase from -180 to 220 by 40, gain from -120 to 80 by
    // 20. A phase step of 40 remains possible after the step is set to 20, because multiples are
    // allowed, and the origin 60 lies on both rows.
    y0->ticker()->setTickCount(11);
    y0->ticker()->setTickOrigin(60);

    setBarEndings(y0);
    y2->setLowerEnding(QCPLineEnding(QCPLineEnding::esHalfBar, 8, 10, false));

    y1->setRange(GainLower, GainUpper);
    setAxisFont(y1);
    y1->setOffset(80);

    // Phase and gain share one ticker: step 20 in the end.
    fixed->setTickStep(20);
    y1->setTicker(fixed);

    setBarEndings(y1);

    y0->setLabelPadding(1);
    y0->setLabel(tr("相位角"));
    y1->setLabelPadding(1);
    y1->setLabel(tr("增益"));

    const QList<QCPAxis *> moving{y0, y1, y2, x, xt};
    plotAxisRect->setRangeZoomAxes(moving);
    plotAxisRect->setRangeDragAxes(moving);

    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectAxes | QCP::iSelectOther);
    plotAxisRect->setRangeZoomFactor(0.8);

    disconnect(y0, SIGNAL(rangeChanged(QCPRange)), y2, SLOT(setRange(QCPRange)));
    disconnect(x, SIGNAL(rangeChanged(QCPRange)), xt, SLOT(setRange(QCPRange)));

    connectAxisSelection(false);
}

void MzcCustomPlot::connectAxisSelection(bool withY3)
{
    // Both axes boxes have these five axes. The fourth value axis is connected only on request,
    // because in the frequency plot axisY(3) is null and there is nothing to connect.
    connect(axisX(), &QCPAxis::selectionChanged, this, &MzcCustomPlot::selectXaxis);
    connect(axisXT(), &QCPAxis::selectionChanged, this, &MzcCustomPlot::selectXTaxis);
    connect(axisY(0), &QCPAxis::selectionChanged, this, &MzcCustomPlot::selectY0axis);
    connect(axisY(1), &QCPAxis::selectionChanged, this, &MzcCustomPlot::selectY1axis);
    connect(axisY(2), &QCPAxis::selectionChanged, this, &MzcCustomPlot::selectY2axis);
    if (withY3)
        connect(axisY(3), &QCPAxis::selectionChanged, this, &MzcCustomPlot::selectY3axis);
}

// A click on any part of an axis selects the whole axis.
static void selectWholeAxis(QCPAxis *axis, QCPAxis::SelectableParts parts)
{
    if (!axis)
        return;
    // Setting the parts makes the axis signal its selection again, which leads back here. The
    // second pass asks for the parts already set, so nothing changes and the chain ends.
    axis->setSelectedParts(parts != QCPAxis::spNone
                               ? QCPAxis::SelectableParts(QCPAxis::spAxis | QCPAxis::spTickLabels
                                                          | QCPAxis::spAxisLabel)
                               : QCPAxis::SelectableParts(QCPAxis::spNone));
}

void MzcCustomPlot::selectXaxis(QCPAxis::SelectableParts X) { selectWholeAxis(axisX(), X); }
void MzcCustomPlot::selectY0axis(QCPAxis::SelectableParts Y0) { selectWholeAxis(axisY(0), Y0); }
void MzcCustomPlot::selectY1axis(QCPAxis::SelectableParts Y1) { selectWholeAxis(axisY(1), Y1); }
void MzcCustomPlot::selectY2axis(QCPAxis::SelectableParts Y2) { selectWholeAxis(axisY(2), Y2); }
void MzcCustomPlot::selectY3axis(QCPAxis::SelectableParts Y3) { selectWholeAxis(axisY(3), Y3); }
void MzcCustomPlot::selectXTaxis(QCPAxis::SelectableParts X) { selectWholeAxis(axisXT(), X); }

// ---- cursor helpers ----------------------------------------------------------------------------

// A vertical cursor's first point carries its label at the lower edge of the axis rect.
void MzcCustomPlot::placeX(MzcTraceLine *line, double x)
{
    if (!line)
        return;
    line->updatePosition(x, 0.0);
    // Done after updatePosition, so the label's anchor ends at ratio 1.0, the lower edge, whatever
    // the update left there. The x stays in axis units and so follows drag and zoom.
    if (line->vLine)
        line->vLine->point1->setCoords(x, 1.0);
}

// A horizontal cursor's first point carries its label at the left edge of the axis rect.
void MzcCustomPlot::placeY(MzcTraceLine *line, double v)
{
    if (!line)
        return;
    // The value is read in units of the axis the line is bound to, see rebindYCursors. A caller
    // with four values must therefore pass the one of that axis.
    line->updatePosition(0.0, v);
    if (line->hLine)
        line->hLine->point1->setCoords(0.0, v);
}

void MzcCustomPlot::setCursorShown(MzcTraceLine *line, QCPItemText *text, bool shown)
{
    setItemsVisible(line, text, shown);
}

void MzcCustomPlot::emitShowY(int num, const double values[4])
{
    // num is 0 for YA and 1 for YB, and the values go out in the order Y0 to Y3. They are narrowed
    // to float for the signal only: above 16777216 a float no longer holds every whole number,
    // while the stored doubles still do.
    emit showY(num, float(values[0]), float(values[1]), float(values[2]), float(values[3]));
}

void MzcCustomPlot::showXCursorAt(int num, double x)
{
    // num 0 is XA, 1 is XB. The value is stored before the signal goes out, so a slot that reads
    // it back finds the new one. The switch state and the out flag are left alone; callers check
    // the state first.
    MzcTraceLine *line = num == 0 ? lineXA : lineXB;
    (num == 0 ? valueXA : valueXB) = x;
    placeX(line, x);
    emit showX(num, float(x));
    setItemsVisible(line, num == 0 ? textXA : textXB, true);
}

void MzcCustomPlot::setYCursorAtFraction(double *values, int fracNum, int fracDen)
{
    // Each axis takes the fraction of its own range, so the four values mark one height on the
    // screen. At 1/3, an axis of -10000..10000 gives -3333.3 and one of -10..10 gives -3.33. The
    // array must hold four values.
    for (int k = 0; k < 4; ++k) {
        QCPAxis *a = axisY(k);
        values[k] = a ? atFraction(a->range(), fracNum, fracDen) : 0.0;
    }
}

void MzcCustomPlot::showYCursor(int num, int lineAxis)
{
    // All four values are reported, but the line has only one height: lineAxis picks the value it
    // is drawn with and must name the axis the line is bound to.
    const double *values = num == 0 ? valuesYA : valuesYB;
    MzcTraceLine *line = num == 0 ? lineYA : lineYB;
    emitShowY(num, values);
    placeY(line, values[lineAxis]);
    setItemsVisible(line, num == 0 ? textYA : textYB, true);
}

void MzcCustomPlot::styleWriteBackX(MzcTraceLine *line, QCPItemText *text)
{
    if (!line || !line->vLine || !text)
        return;
    // Copies the style from the plot to the shared parameters, not the other way round. XA and XB
    // write the same fields, so these hold the style of whichever cursor was handled last.
    CURSOR_PARA &c = m_parameter._Cursor;
    c.VernierXLineColor = line->vLine->pen().color();
    c.VernierXSelectColor = line->vLine->selectedPen().color();
    c.VernierXBackColor = text->brush().color();
    c.VernierXLineWidth = line->vLine->pen().width();
}

void MzcCustomPlot::styleWriteBackY(MzcTraceLine *line, QCPItemText *text)
{
    if (!line || !line->hLine || !text)
        return;
    // The Y cursors have fields of their own, so their style does not overwrite that of the X
    // cursors.
    CURSOR_PARA &c = m_parameter._Cursor;
    c.VernierYLineColor = line->hLine->pen().color();
    c.VernierYSelectColor = line->hLine->selectedPen().color();
    c.VernierYBackColor = text->brush().color();
    c.VernierYLineWidth = line->hLine->pen().width();
}

// ---- measuring cursors -------------------------------------------------------------------------

void MzcCustomPlot::createCursor(int n)
{
    // n must be 1 to 4, for XA, XB, YA and YB, because it indexes the label names below. Type 0
    // makes a vertical line and type 1 a horizontal one, and only the matching line item is used
    // afterwards.
    const bool isX = n <= 2;
    const int type = isX ? 0 : 1;
    auto *line = new MzcTraceLine(this, type, nullptr);
    line->setSelectable(true, type);
    line->setSelectedPen(selectedLinePen, type);
    line->setPen(linePen, type);
    MzcStraightLine *item = isX ? line->vLine : line->hLine;
    connect(item, &MzcStraightLine::selectedLine, this, &MzcCustomPlot::selectedLine);
    (isX ? xLineItems : yLineItems).append(item);

    double x = 0.0;
    double values[4] = {0.0, 0.0, 0.0, 0.0};
    if (isX) {
        x = atFraction(axisX()->range(), n == 1 ? 1 : 2, 3);
        line->updatePosition(x, 0);
    } else {
        // YA starts at a third and YB at two thirds of every value axis. The line itself is placed
        // with the Y0 value.
        setYCursorAtFraction(values, n == 3 ? 1 : 2, 3);
        line->updatePosition(0, values[0]);
    }

    // Pointer and value are stored before the signal is sent, so a slot called directly already
    // sees the finished cursor.
    switch (n) {
    case 1: lineXA = line; valueXA = x; emit showX(0, float(x)); break;
    case 2: lineXB = line; valueXB = x; emit showX(1, float(x)); break;
    case 3: lineYA = line; std::copy(values, values + 4, valuesYA); emitShowY(0, valuesYA); break;
    case 4: lineYB = line; std::copy(values, values + 4, valuesYB); emitShowY(1, valuesYB); break;
    }

    // The text is appended in the same order as its line, so index i means the same cursor in both
    // lists. selectedLine depends on this when it highlights the text that belongs to a line.
    QCPItemText *text = newReadoutText(this, linePen, Qt::blue);
    (isX ? xTexts : yTexts).append(text);
    static const char *const names[] = {"XA", "XB", "YA", "YB"};
    text->setText(tr(names[n - 1]));
    text->setPositionAlignment(Qt::AlignTop | Qt::AlignHCenter);
    if (!isX)
        text->setRotation(90);

    // The label hangs from the line's first point: at the lower edge of the axis rect under a
    // vertical cursor, at its left edge beside a horizontal one.
    if (isX) {
        // The type comes first because changing it converts the coordinates already stored; a
        // ratio set earlier would be recalculated. Only this one direction becomes a ratio, the
        // other stays in axis units.
        item->point1->setTypeY(QCPItemPosition::ptAxisRectRatio);
        item->point1->setCoords(x, 1.0);
    } else {
        item->point1->setTypeX(QCPItemPosition::ptAxisRectRatio);
        item->point1->setCoords(0.0, values[0]);
    }
    // With a parent anchor the position counts in pixels from that anchor, so (0, 0) sits exactly
    // on point1 and moves with it without further calls.
    text->position->setParentAnchor(item->point1, false);
    text->position->setCoords(0, 0);

    // A new cursor stands at a fraction of the current view and is therefore inside it, hence the
    // cleared out flags.
    switch (n) {
    case 1: textXA = text; styleWriteBackX(line, text); outXA = false; break;
    case 2: textXB = text; styleWriteBackX(line, text); outXB = false; break;
    case 3: textYA = text; styleWriteBackY(line, text); outYA = false; break;
    case 4: textYB = text; styleWriteBackY(line, text); outYB = false; break;
    }
    setItemsVisible(line, text, true);
}

// 1..4 switch XA, XB, YA, YB on (a cursor shown before comes back where it was, with the panel
// told its values and the plot's style), -1..-4 switch them off (the panel shows 0).
void MzcCustomPlot::setLine(int LineNum)
{
    // The signed number itself is stored as the state, so the other methods recognise a cursor as
    // on by stateXA == 1, stateXB == 2, stateYA == 3 or stateYB == 4. For -3, YA is hidden, showY
    // sends four zeros for num 0 and stateYA becomes -3. Numbers outside this range do nothing.
    const int n = qAbs(LineNum);
    if (n < 1 || n > 4)
        return;
    const bool on = LineNum > 0;
    MzcTraceLine *const lines[] = {lineXA, lineXB, lineYA, lineYB};
    QCPItemText *const texts[] = {textXA, textXB, textYA, textYB};
    const bool outs[] = {outXA, outXB, outYA, outYB};
    int *const states[] = {&stateXA, &stateXB, &stateYA, &stateYB};
    MzcTraceLine *line = lines[n - 1];
    QCPItemText *text = texts[n - 1];

    if (line) {
        if (n <= 2) {
            styleWriteBackX(line, text);
            emit showX(n - 1, on ? float(n == 1 ? valueXA : valueXB) : 0.0f);
        } else {
            styleWriteBackY(line, text);
            static const double none[4] = {0.0, 0.0, 0.0, 0.0};
            emitShowY(n - 3, on ? (n == 3 ? valuesYA : valuesYB) : none);
        }
        // A cursor switched on while its position is outside the view stays hidden; the range
        // handlers show it once the view reaches it again.
        setCursorShown(line, text, on && !outs[n - 1]);
    } else if (on) {
        // Cursors are created on the first request to show them. Switching off one that was never
        // created only records the state.
        createCursor(n);
    }
    *states[n - 1] = LineNum;
    replot(QCustomPlot::rpRefreshHint);
}

void MzcCustomPlot::startXPosition()
{
    if (!lineXA || !lineXB || !lineXA->vLine)
        return;
    // XB is set from where XA is drawn: with XA at 1000 and a distance of 250 it goes to 1250.
    // Nothing happens until both cursors have been created, and XA itself does not move.
    valueXB = lineXA->vLine->point1->coords().x() + m_parameter._DATACURVE.XDistance;
    placeX(lineXB, valueXB);
    emit showX(1, float(valueXB));
    replot(QCustomPlot::rpRefreshHint);
}

void MzcCustomPlot::startYPosition()
{
    if (!lineYA || !lineYB || !lineYA->hLine)
        return;
    const double d = m_parameter._DATACURVE.YDistance;
    const double y = lineYA->hLine->point1->coords().y();
    valuesYB[0] = y + d;
    // The other axes take YA's height on screen and add the distance in their own units.
    const double p = lineYA->hLine->point1->pixelPosition().y();
    for (int k = 1; k < 4; ++k) {
        QCPAxis *a = axisY(k);
        valuesYB[k] = (a ? a->pixelToCoord(p) : 0.0) + d;
    }
    placeY(lineYB, y + d);
    emitShowY(1, valuesYB);
    replot(QCustomPlot::rpRefreshHint);
}

void MzcCustomPlot::selectedLine(QCPAbstractItem *item, bool isSelected)
{
    // An item of another type gives null here. It then matches no line in the lists and counts as
    // picked in neither pair.
    auto *line = qobject_cast<QCPItemStraightLine *>(item);
    const bool pickedX = line && xLineItems.contains(line);
    const bool pickedY = line && yLineItems.contains(line);
    const bool xLocked = m_parameter._DATACURVE.XDistanceOn;
    const bool yLocked = m_parameter._DATACURVE.YDistanceOn;

    auto highlight = [this](QCPItemText *t) {
        t->setPen(selectedLinePen);
        t->setColor(selectedLinePen.color());
    };
    auto reset = [this](QCPItemText *t) {
        t->setPen(linePen);
        t->setColor(linePen.color());
    };

    // With a locked pair, a click on XA highlights both texts and also selects XB. mouseMoveEvent
    // moves a locked pair only while both lines are selected, so without this step the pair would
    // stand still. Without the lock, each line other than the clicked one is deselected.
    auto pickPair = [&](QList<QCPItemStraightLine *> &items, QList<QCPItemText *> &texts,
                        bool locked, bool picked) {
        for (int i = 0; i < items.size() && i < texts.size(); ++i) {
            if (items[i] == line) {
                highlight(texts[i]);
            } else if (locked && picked) {
                highlight(texts[i]); // the partner joins the selection
                items[i]->setSelected(true);
            } else if (locked) {
                // a locked pair keeps its selection when the other pair is clicked
            } else {
                reset(texts[i]);
                items[i]->setSelected(false);
            }
        }
    };
    // A locked pair is released as a whole, whichever line reported the deselection. Without the
    // lock only the text of the reporting line needs its normal colours back, as the line is
    // already deselected.
    auto dropPair = [&](QList<QCPItemStraightLine *> &items, QList<QCPItemText *> &texts,
                        bool locked) {
        for (int i = 0; i < items.size() && i < texts.size(); ++i) {
            if (locked) {
                reset(texts[i]);
                items[i]->setSelected(false);
            } else if (items[i] == line) {
                reset(texts[i]);
            }
        }
    };

    if (isSelected) {
        if (xLineItems.isEmpty() && yLineItems.isEmpty()) {
            replot(QCustomPlot::rpRefreshHint);
            return;
        }
        pickPair(xLineItems, xTexts, xLocked, pickedX);
        pickPair(yLineItems, yTexts, yLocked, pickedY);
        replot(QCustomPlot::rpRefreshHint);
    } else {
        dropPair(xLineItems, xTexts, xLocked);
        dropPair(yLineItems, yTexts, yLocked);
    }
}

// ---- ranges ------------------------------------------------------------------------------------

void MzcCustomPlot::clampValueAxis(QCPAxis *axis, const QCPRange &newRange)
{
    if (!axis)
        return;
    // The setter changes the range and can bring the handler back in. A bound exactly at the limit
    // fails these strict comparisons, so the second pass changes nothing more.
    if (newRange.upper > ValueAxisLimit)
        axis->setRangeUpper(ValueAxisLimit);
    if (newRange.lower < -ValueAxisLimit)
        axis->setRangeLower(-ValueAxisLimit);
}

void MzcCustomPlot::scaleValueAxis(int k, const QCPRange &newRange, const QCPRange &oldRange)
{
    // The factors multiply up, so each holds the current span relative to the starting one.
    // Zooming from 20000 to 18000 multiplies by 0.9, and dragging, which keeps the span,
    // multiplies by 1. An old span of zero is skipped to avoid the division.
    const double oldSize = oldRange.upper - oldRange.lower;
    if (oldSize != 0.0)
        AxisScale[k] *= (newRange.upper - newRange.lower) / oldSize;
}

void MzcCustomPlot::BottomrangeChanged(QCPRange newRange, QCPRange oldRange)
{
    Q_UNUSED(oldRange)
    if (newRange.lower < 0)
        axisX()->setRangeLower(0);
    // TracerShow has hidden the cursors, and a change of the view must not bring them back.
    if (!cursorsActive)
        return;
    // Only the visibility follows the view: the stored position stays, so a cursor that was
    // scrolled out returns at the same place. A cursor exactly on a bound still counts as inside.
    auto follow = [&](MzcTraceLine *line, QCPItemText *text, double value, bool &out) {
        out = value > newRange.upper || value < newRange.lower;
        setItemsVisible(line, text, !out);
        replot(QCustomPlot::rpRefreshHint);
    };
    // The state test keeps a cursor that was switched off from reappearing when the view moves
    // over it.
    if (lineXA && stateXA == 1)
        follow(lineXA, textXA, valueXA, outXA);
    if (lineXB && stateXB == 2)
        follow(lineXB, textXB, valueXB, outXB);
}

void MzcCustomPlot::Left0rangeChanged(QCPRange newRange, QCPRange oldRange)
{
    scaleValueAxis(0, newRange, oldRange);
    clampValueAxis(axisY(0), newRange);

    // Read after scaleValueAxis above, so the ratios already contain this zoom step.
    const double *S = AxisScale;
    const int r = m_parameter._DATACURVE.YReferenceAxis;
    auto lowerOf = [this](int k) {
        QCPAxis *a = axisY(k);
        return a ? a->range().lower : 0.0;
    };

    auto follow = [&](MzcTraceLine *line, QCPItemText *text, double *values, bool &out, int num) {
        if (r == 0) {
            // The cursor is drawn on Y0 and moved with it: carry its height over to the others.
            out = values[0] > newRange.upper || values[0] < newRange.lower;
            setItemsVisible(line, text, !out);
            // AxisRatio has three places, for the axes other than the reference in rising order;
            // with Y0 as reference they hold the ratios of Y1, Y2 and Y3.
            for (int k = 1; k < 4; ++k)
                m_parameter._DATACURVE.AxisRatio[k - 1] = S[k] / S[0];
            // Converts a height by its distance from the lower edge. With Y0 showing 0..1000, Y1
            // showing 0..100 and S[1]/S[0] = 0.1, a Y0 value of 250 becomes 25 on Y1. This matches
            // the screen as long as the ratio of the factors equals the ratio of the spans.
            for (int k = 1; k < 4; ++k)
                values[k] = lowerOf(k) + (values[0] - newRange.lower) * S[k] / S[0];
            emitShowY(num, values);
        } else if (r >= 1 && r <= 3) {
            // The cursor stays where it is on its reference axis; only its Y0 value changes.
            m_parameter._DATACURVE.AxisRatio[0] = S[0] / S[r];
            // The same conversion the other way: 25 on a Y1 of 0..100 gives 250 on a Y0 of
            // 0..1000. The line needs no new placing, because its own axis has not moved.
            values[0] = lowerOf(0) + (values[r] - lowerOf(r)) * S[0] / S[r];
            emitShowY(num, values);
        }
        replot(QCustomPlot::rpRefreshHint);
    };
    if (lineYA && stateYA == 3)
        follow(lineYA, textYA, valuesYA, outYA, 0);
    if (lineYB && stateYB == 4)
        follow(lineYB, textYB, valuesYB, outYB, 1);
}

// Keeps the zoom factor of Y1 and its limit. The factor is used later, when a Y0 change or a
// locked pair converts between the axes.
void MzcCustomPlot::Left1rangeChanged(QCPRange newRange, QCPRange oldRange)
{
    scaleValueAxis(1, newRange, oldRange);
    clampValueAxis(axisY(1), newRange);
}

void MzcCustomPlot::Right0rangeChanged(QCPRange newRange, QCPRange oldRange)
{
    scaleValueAxis(2, newRange, oldRange);
    clampValueAxis(axisY(2), newRange);
}

void MzcCustomPlot::Right1rangeChanged(QCPRange newRange, QCPRange oldRange)
{
    scaleValueAxis(3, newRange, oldRange);
    clampValueAxis(axisY(3), newRange);
}

// Pulls back only the bound that went too far, so dragging against a limit narrows the view
// instead of stopping it: a phase view dragged to -160..240 ends as -160..220.
static void clampToLimits(QCPAxis *axis, const QCPRange &newRange, double lower, double upper)
{
    if (!axis)
        return;
    if (newRange.lower < lower)
        axis->setRangeLower(lower);
    if (newRange.upper > upper)
        axis->setRangeUpper(upper);
}

void MzcCustomPlot::MCBottomrangeChanged(QCPRange newRange, QCPRange oldRange)
{
    Q_UNUSED(oldRange)
    clampToLimits(axisX(), newRange, FreqLower, FreqUpper);
}

void MzcCustomPlot::MCLeft0rangeChanged(QCPRange newRange, QCPRange oldRange)
{
    Q_UNUSED(oldRange)
    clampToLimits(axisY(0), newRange, PhaseLower, PhaseUpper);
}

void MzcCustomPlot::MCLeft1rangeChanged(QCPRange newRange, QCPRange oldRange)
{
    Q_UNUSED(oldRange)
    clampToLimits(axisY(1), newRange, GainLower, GainUpper);
}

// ---- reference axis and recovery ---------------------------------------------------------------

void MzcCustomPlot::rebindYCursors(int axisIndex)
{
    // An axis that the plot does not have leaves both cursors on their present one.
    QCPAxis *value = axisY(axisIndex);
    if (!value)
        return;
    for (MzcTraceLine *line : {lineYA, lineYB}) {
        if (line && line->hLine) {
            // Both points need the same axes, or the line would no longer be horizontal. The
            // coordinates are not converted: a line at 500 on the old axis stands at 500 on the
            // new one until placeY gives it a value in the new units.
            line->hLine->point1->setAxes(axisX(), value);
            line->hLine->point2->setAxes(axisX(), value);
        }
    }
}

void MzcCustomPlot::y0Reference(bool isChecked)
{
    // An unchecked signal does not rebind anything. When one button of a group goes off as another
    // goes on, only the new reference takes effect.
    if (isChecked)
        rebindYCursors(0);
    replot(QCustomPlot::rpRefreshHint);
}

void MzcCustomPlot::y1Reference(bool isChecked)
{
    if (isChecked)
        rebindYCursors(1);
    replot(QCustomPlot::rpRefreshHint);
}

void MzcCustomPlot::y2Reference(bool isChecked)
{
    if (isChecked)
        rebindYCursors(2);
    replot(QCustomPlot::rpRefreshHint);
}

void MzcCustomPlot::y3Reference(bool isChecked)
{
    if (isChecked)
        rebindYCursors(3);
    replot(QCustomPlot::rpRefreshHint);
}

void MzcCustomPlot::Xrecover(bool isChecked)
{
    const bool xaShown = lineXA && stateXA == 1;
    const bool xbShown = lineXB && stateXB == 2;
    // The view is read once, so both cursors are placed by the same range even if a slot of showX
    // changes it meanwhile.
    const QCPRange r = axisX()->range();
    if (isChecked) {
        if (xaShown) {
            // The locked pair starts from a quarter to leave room for the distance. In a view of
            // 0..4096 with a distance of 500, XA goes to 1024 and XB to 1524. The pair is built
            // from XA, so with XA off XB is left where it is.
            showXCursorAt(0, atFraction(r, 1, 4));
            if (xbShown) // a partner switched off stays off
                showXCursorAt(1, valueXA + m_parameter._DATACURVE.XDistance);
        }
    } else {
        // Without the lock each cursor returns on its own to the place createCursor gives it.
        if (xaShown)
            showXCursorAt(0, atFraction(r, 1, 3));
        if (xbShown)
            showXCursorAt(1, atFraction(r, 2, 3));
    }
    replot(QCustomPlot::rpRefreshHint);
}

void MzcCustomPlot::Yrecover(bool isChecked, short Num)
{
    const bool yaShown = lineYA && stateYA == 3;
    const bool ybShown = lineYB && stateYB == 4;
    if (isChecked) {
        if (yaShown) {
            const int r = Num;
            if (r >= 0 && r <= 3) {
                const double *S = AxisScale;
                const double d = m_parameter._DATACURVE.YDistance;
                setYCursorAtFraction(valuesYA, 1, 4);
                // j counts only the axes that are not the reference. With r = 2 the three places
                // receive the ratios of Y0, Y1 and Y3, in this order.
                int j = 0;
                for (int k = 0; k < 4; ++k)
                    if (k != r)
                        m_parameter._DATACURVE.AxisRatio[j++] = S[k] / S[r];
                showYCursor(0, r);
                if (ybShown) { // a partner switched off stays off
                    // The distance is in units of the reference axis and is scaled for the others.
                    // With r = 1, a distance of 4, S[0] = 1 and S[1] = 0.5, YB lies 4 above YA on
                    // Y1 and 8 above it on Y0, which is the same distance on screen.
                    for (int k = 0; k < 4; ++k)
                        valuesYB[k] = k == r ? valuesYA[r] + d : valuesYA[k] + d * S[k] / S[r];
                    showYCursor(1, r);
                }
            }
        }
    } else {
        if (yaShown) {
            // The unlocked pair is placed with its Y0 values, as shown by the 0 passed as line
            // axis.
            setYCursorAtFraction(valuesYA, 1, 3);
            showYCursor(0, 0);
        }
        if (ybShown) {
            setYCursorAtFraction(valuesYB, 2, 3);
            showYCursor(1, 0);
        }
    }
    replot(QCustomPlot::rpRefreshHint);
}

// ---- continuous and frequency tracers ----------------------------------------------------------

void MzcCustomPlot::ContinuousTracerShow(bool isShow)
{
    // The flag is what mouseMoveEvent and refreshLinePosition test, so it is stored even before
    // the line exists. The line is created on the first call, also when that call hides it, and is
    // only shown or hidden afterwards.
    m_parameter._DATACURVE.ContinuousTracerShown = isShow;
    if (!continuousTracerLine) {
        continuousTracerLine = new MzcTraceLine(this, 0, nullptr);
        continuousTracerLine->setPen(linePen, 0);

        continuousTracerText = newReadoutText(this, linePen, Qt::blue);

        // The read-out hangs from the line's lower end.
        QCPItemPosition *foot = continuousTracerLine->vLine->point1;
        foot->setTypeX(QCPItemPosition::ptPlotCoords);
        foot->setTypeY(QCPItemPosition::ptAxisRectRatio);
        // Anchored to the foot, the text moves whenever placeX moves the line, and no other code
        // has to position it.
        continuousTracerText->position->setParentAnchor(foot, false);

        continuousTracerText->setText(QStringLiteral("X:0.00\nY0:0.00 Y1:0.00\nY2:0.00 Y3:0.00"));
        continuousTracerText->setPositionAlignment(Qt::AlignTop | Qt::AlignHCenter);
    }
    setItemsVisible(continuousTracerLine, continuousTracerText, isShow);
    replot(QCustomPlot::rpRefreshHint);
}

void MzcCustomPlot::ContinuousTracerColor()
{
    // Styles an existing tracer only. ContinuousTracerShow creates it with the plot's standard
    // pen, so this call has to come after the first show to have an effect.
    if (!continuousTracerLine)
        return;
    const CURSOR_PARA &c = m_parameter._Cursor;
    QPen pen;
    pen.setBrush(QBrush(c.TracerLineColor, Qt::SolidPattern));
    pen.setWidth(c.TracerLineWidth);
    QPen selected;
    selected.setBrush(QBrush(c.TracerSelectColor, Qt::SolidPattern));
    selected.setWidth(c.TracerLineWidth);

    continuousTracerLine->setPen(pen, 0);
    continuousTracerLine->setSelectedPen(selected, 0);
    continuousTracerText->setColor(c.TracerLineColor);
    continuousTracerText->setPen(pen);
    continuousTracerText->setSelectedPen(selected);
    continuousTracerText->setBrush(QBrush(c.TracerBackColor, Qt::SolidPattern));
    replot(QCustomPlot::rpRefreshHint);
}

// Appends to readoutText, which must already hold a fresh X line. placeContinuousTracer sets it
// just before the call; without that the text would grow with each update.
void MzcCustomPlot::updateContinuousReadout(double x)
{
    bool found[4] = {false, false, false, false};
    double *readouts[4] = {&readoutY0, &readoutY1, &readoutY2, &readoutY3};
    for (int i = 0; i < graphCount(); ++i) {
        QCPGraph *g = graph(i);
        if (!g->valueAxis())
            continue;
        const QString label = g->valueAxis()->label();
        static const QStringList prefixes{QStringLiteral("Y0"), QStringLiteral("Y1"),
                                          QStringLiteral("Y2"), QStringLiteral("Y3")};
        // The channel is found by the first two letters of the axis label. "Y1" followed by a
        // channel name is shown as Y1, a bare "Y1" prints 0.00, and a label with another start is
        // passed over.
        const int k = prefixes.indexOf(label.left(2));
        if (k < 0)
            continue;
        // When several graphs share an axis, the last one that has points supplies the value
        // shown.
        double v = 0.0;
        if (!valueAt(g, x, &v))
            continue; // a graph without points shows no value
        *readouts[k] = v;
        // An axis that carries only its bare name has no channel on it: its value is not shown.
        found[k] = label.size() > 2;
    }
    // An axis without a graph, without points or without a channel name reads 0.00, so a value
    // left in readouts from an earlier position is not printed.
    auto show = [&](int k) {
        return found[k] ? QString::number(*readouts[k], 'f', 2) : QStringLiteral("0.00");
    };
    readoutText += QStringLiteral("Y0:") + show(0) + QStringLiteral(" Y1:") + show(1)
                   + QStringLiteral("\nY2:") + show(2) + QStringLiteral(" Y3:") + show(3);
    if (continuousTracerText)
        continuousTracerText->setText(readoutText);
}

void MzcCustomPlot::MCTracerShow(bool isShow)
{
    if (!mcTracerLine) {
        mcTracerLine = new MzcTraceLine(this, 0, nullptr);
        const QPen blue(QBrush(Qt::blue, Qt::SolidPattern), 1.0, Qt::SolidLine, Qt::SquareCap,
                        Qt::BevelJoin);
        mcTracerLine->setPen(blue, 0);
        mcTracerLine->setSelectedPen(blue, 0);

        mcTracerText = newReadoutText(this, blue, Qt::red);

        QCPItemPosition *foot = mcTracerLine->vLine->point1;
        foot->setTypeX(QCPItemPosition::ptPlotCoords);
        foot->setTypeY(QCPItemPosition::ptAxisRectRatio);

        mcTracerText->setPositionAlignment(Qt::AlignBottom | Qt::AlignRight);
        mcTracerText->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    // The tracer starts at 100 Hz each time it is shown or hidden, until a mouse move takes it
    // over.
    placeX(mcTracerLine, 100);
    updateMCReadout(100);
    // This text has no parent anchor, so it needs its own coordinates. A height of 1000 is far
    // above the phase limit of 220, which keeps the box away from the curves until the mouse
    // places it.
    mcTracerText->position->setCoords(100, 1000);
    setItemsVisible(mcTracerLine, mcTracerText, isShow);
    replot(QCustomPlot::rpRefreshHint);
}

void MzcCustomPlot::updateMCReadout(double frequency)
{
    QString text = tr("频率:") + QString::number(frequency, 'f', 2) + QLatin1Char('\n');
    auto valueText = [&](int i) {
        double v = 0.0;
        return valueAt(graph(i), frequency, &v) ? QString::number(v, 'f', 2)
                                                 : QStringLiteral("0.00");
    };
    // Graph 0 is read as phase and graph 1 as gain; further graphs are ignored. Without graphs
    // only the frequency line is shown, and a graph without points reads 0.00.
    for (int i = 0; i < graphCount(); ++i) {
        if (i == 0)
            text += tr("相位角:") + valueText(0) + QLatin1Char('\n');
        else if (i == 1)
            text += tr("增益:") + valueText(1);
    }
    if (mcTracerText)
        mcTracerText->setText(text);
}

void MzcCustomPlot::TracerShow(bool isChecked)
{
    // Set before the cursors are touched, so that BottomrangeChanged leaves the X cursors alone
    // while they are hidden.
    cursorsActive = isChecked;
    if (!isChecked) {
        // Returns whether the cursor was visible, and only those marked here are shown again
        // later. The marks are taken anew at each hiding, so hide and show calls should alternate.
        auto hideIfShown = [](MzcTraceLine *line, QCPItemStraightLine *item, QCPItemText *text) {
            if (!line || !item || !item->visible())
                return false;
            setItemsVisible(line, text, false);
            return true;
        };
        xaWasShown = hideIfShown(lineXA, lineXA ? lineXA->vLine : nullptr, textXA);
        xbWasShown = hideIfShown(lineXB, lineXB ? lineXB->vLine : nullptr, textXB);
        yaWasShown = hideIfShown(lineYA, lineYA ? lineYA->hLine : nullptr, textYA);
        ybWasShown = hideIfShown(lineYB, lineYB ? lineYB->hLine : nullptr, textYB);
    } else {
        const QCPRange r = axisX()->range();
        // The X cursors come back at their default places; the stored positions follow them and
        // the panel is told, so its read-outs match the lines drawn.
        if (xaWasShown && lineXA)
            showXCursorAt(0, atFraction(r, 1, 3));
        if (xbWasShown && lineXB)
            showXCursorAt(1, atFraction(r, 2, 3));
        // The Y cursors keep their place and values, so they are only made visible and no signal
        // is needed.
        if (yaWasShown && lineYA)
            setItemsVisible(lineYA, textYA, true);
        if (ybWasShown && lineYB)
            setItemsVisible(lineYB, textYB, true);
    }
    replot(QCustomPlot::rpRefreshHint);
}

// ---- mouse -------------------------------------------------------------------------------------

void MzcCustomPlot::placeContinuousTracer(double x)
{
    placeX(continuousTracerLine, x);
    // An assignment, not an addition: it starts the text over, and updateContinuousReadout appends
    // the four channel values to it.
    readoutText = tr("X:") + QString::number(x, 'f', 2) + QLatin1Char('\n');
    updateContinuousReadout(x);
}

void MzcCustomPlot::moveFreeXCursor(MzcTraceLine *line, QCPItemText *text, double &value,
                                    bool &out, int num, int pixelX)
{
    // The value is stored and reported even when the mouse has left the view. The cursor is then
    // hidden, and because it stays selected it reappears as soon as the mouse comes back.
    const double x = axisX()->pixelToCoord(pixelX);
    value = x;
    placeX(line, x);
    emit showX(num, float(x));
    out = !axisX()->range().contains(x);
    setItemsVisible(line, text, !out);
    replot(QCustomPlot::rpRefreshHint);
}

void MzcCustomPlot::moveFreeYCursor(MzcTraceLine *line, QCPItemText *text, double *values,
                                    bool &out, int num, int pixelY)
{
    // All four axes convert the same pixel row, so their values differ but mean one height on the
    // screen. No zoom factor is needed for a free cursor.
    for (int k = 0; k < 4; ++k) {
        QCPAxis *a = axisY(k);
        values[k] = a ? a->pixelToCoord(pixelY) : 0.0;
    }
    placeY(line, values[0]);
    emitShowY(num, values);
    out = !axisY(0)->range().contains(values[0]);
    setItemsVisible(line, text, !out);
    replot(QCustomPlot::rpRefreshHint);
}

void MzcCustomPlot::mouseMoveEvent(QMouseEvent *event)
{
    // The base class comes first because it carries out a running drag. The pixel conversions
    // below then use the range that results from this move.
    QCustomPlot::mouseMoveEvent(event);
    emit MmouseMoveEvent(event);
    lastMouseEvent = event;

    const QPoint pos = event->localPos().toPoint();
    const DATACURVE_PARA &dc = m_parameter._DATACURVE;
    QCPAxis *x = axisX();

    // Tracer mode: crosshair, axis tracers and one tracer per graph.
    if (tracerVisible) {
        mouseX = pos.x();
        mouseY = pos.y();
        const float fx = float(x->pixelToCoord(mouseX));
        float fy[4];
        for (int k = 0; k < 4; ++k) {
            QCPAxis *a = axisY(k);
            fy[k] = a ? float(a->pixelToCoord(mouseY)) : 0.0f;
        }
        // With TracerOn set, the tracers learn whether the mouse is inside the X and Y0 ranges.
        // Otherwise both flags are forced to true, so the position is not limited.
        if (dc.TracerOn) {
            tracerXInRange = x->range().contains(fx);
            tracerYInRange = axisY(0)->range().contains(fy[0]);
        } else {
            tracerXInRange = true;
            tracerYInRange = true;
        }

        // The tracers are created on the first move in this mode and reused afterwards, which
        // spares plots that never use it.
        if (!tracer)
            tracer = new MzcTracer(this, 0, x, plotAxisRect, nullptr);
        if (!tracerY0)
            tracerY0 = new MzcTracer(this, 1, axisY(0), plotAxisRect, nullptr);
        if (!tracerY1)
            tracerY1 = new MzcTracer(this, 2, axisY(1), plotAxisRect, nullptr);
        if (!tracerY2)
            tracerY2 = new MzcTracer(this, 3, axisY(2), plotAxisRect, nullptr);
        if (!tracerY3)
            tracerY3 = new MzcTracer(this, 4, axisY(3), plotAxisRect, nullptr);
        tracer->updatePosition(fx, fy[0], tracerXInRange, tracerYInRange);
        tracerY0->updatePosition(fx, fy[0], tracerXInRange, tracerYInRange);
        tracerY1->updatePosition(fx, fy[1], tracerXInRange, tracerYInRange);
        tracerY2->updatePosition(fx, fy[2], tracerXInRange, tracerYInRange);
        tracerY3->updatePosition(fx, fy[3], tracerXInRange, tracerYInRange);

        const int g = graphCount();
        // Tracer i belongs to graph i. The list grows with the graphs but never shrinks: when four
        // graphs become two, tracers 2 and 3 are hidden and wait for the next increase.
        while (graphTracers.size() < g) {
            QCPGraph *gr = graph(graphTracers.size());
            graphTracers.append(new MzcTracer(this, 5, gr->valueAxis(), plotAxisRect, nullptr));
        }
        for (int i = g; i < graphTracers.size(); ++i)
            graphTracers[i]->setVisible(false);
        for (int i = 0; i < g; ++i) {
            QCPGraph *gr = graph(i);
            MzcTracer *t = graphTracers[i];
            // The graph at this index may have been replaced since the tracer was made, so axis
            // and pens are taken from it at each move.
            t->axis = gr->valueAxis();
            t->setVisible(true);
            t->setPen(gr->pen());
            t->setBrush(QBrush());
            t->setLabelPen(gr->pen());
            double y = 0.0;
            if (!valueAt(gr, fx, &y) || !t->axis) {
                t->setVisible(false); // nothing to mark on a graph without points
                continue;
            }
            const bool inRange = gr->visible() && gr->keyAxis()->range().contains(fx)
                                 && gr->valueAxis()->range().contains(y);
            t->updatePosition(fx, y, inRange, tracerYInRange);
        }

        if (!tracerLine)
            tracerLine = new MzcTraceLine(this, 2, nullptr);
        tracerLine->updatePosition(fx, fy[0]);
        // The crosshair always lies under the mouse, so it must not be selectable, or it could
        // take the clicks meant for a cursor.
        tracerLine->setSelectable(false, 2);
        replot(QCustomPlot::rpRefreshHint);
    }

    // X cursors: a selected cursor follows the mouse; a locked pair moves only as a whole. A cursor
    // switched off in the panel stays off even when its line is still selected.
    const bool xaFollows = lineXA && stateXA == 1 && lineXA->vLine->selected();
    const bool xbFollows = lineXB && stateXB == 2 && lineXB->vLine->selected();
    if (!dc.XDistanceOn) {
        if (xaFollows)
            moveFreeXCursor(lineXA, textXA, valueXA, outXA, 0, pos.x());
        if (xbFollows)
            moveFreeXCursor(lineXB, textXB, valueXB, outXB, 1, pos.x());
    } else if (xaFollows && xbFollows) {
        // The mouse leads XA, and XB follows at the fixed distance. With the mouse at 1000 and a
        // distance of 250, XB goes to 1250; in a view that ends at 1200 XB is hidden alone while
        // XA stays visible.
        const double xa = x->pixelToCoord(pos.x());
        valueXA = xa;
        placeX(lineXA, xa);
        emit showX(0, float(xa));
        valueXB = xa + dc.XDistance;
        placeX(lineXB, valueXB);
        emit showX(1, float(valueXB));
        outXA = !x->range().contains(xa);
        outXB = !x->range().contains(xa + dc.XDistance);
        setItemsVisible(lineXA, textXA, !outXA);
        setItemsVisible(lineXB, textXB, !outXB);
        replot(QCustomPlot::rpRefreshHint);
    }

    // Y cursors; a locked pair keeps its distance on the reference axis and carries it over to
    // the other axes in proportion to their zoom.
    const bool yaFollows = lineYA && stateYA == 3 && lineYA->hLine->selected();
    const bool ybFollows = lineYB && stateYB == 4 && lineYB->hLine->selected();
    if (!dc.YDistanceOn) {
        if (yaFollows)
            moveFreeYCursor(lineYA, textYA, valuesYA, outYA, 0, pos.y());
        if (ybFollows)
            moveFreeYCursor(lineYB, textYB, valuesYB, outYB, 1, pos.y());
    } else if (yaFollows && ybFollows) {
        const int r = dc.YReferenceAxis;
        if (r >= 0 && r <= 3 && axisY(r)) {
            const double d = dc.YDistance;
            const double *S = AxisScale;
            // The mouse height on each axis becomes YA. YB is then derived by the same rule as in
            // Yrecover, with the distance unscaled on the reference axis and scaled on the others.
            double at[4];
            for (int k = 0; k < 4; ++k) {
                QCPAxis *a = axisY(k);
                at[k] = a ? a->pixelToCoord(pos.y()) : 0.0;
            }
            std::copy(at, at + 4, valuesYA);
            placeY(lineYA, valuesYA[r]);
            emitShowY(0, valuesYA);
            int j = 0;
            for (int k = 0; k < 4; ++k)
                if (k != r)
                    m_parameter._DATACURVE.AxisRatio[j++] = S[k] / S[r];
            for (int k = 0; k < 4; ++k)
                valuesYB[k] = k == r ? at[r] + d : at[k] + d * S[k] / S[r];
            // Drawn with the value of axis r, so both lines must already be bound to that axis by
            // the matching reference slot.
            placeY(lineYB, valuesYB[r]);
            emitShowY(1, valuesYB);
            // The reference axis alone decides the visibility, since the lines are drawn in its
            // units.
            const QCPRange rr = axisY(r)->range();
            outYA = !rr.contains(at[r]);
            outYB = !rr.contains(at[r] + d);
            setItemsVisible(lineYA, textYA, !outYA);
            setItemsVisible(lineYB, textYB, !outYB);
        }
        replot(QCustomPlot::rpRefreshHint);
    }

    // Continuous tracer of the oscilloscope.
    if (dc.ContinuousTracerShown && continuousTracerLine) {
        // The pixel is kept, not the coordinate, so refreshLinePosition can find the new x under
        // the same spot of the screen.
        continuousTracerPixelX = pos.x();
        const double cx = x->pixelToCoord(continuousTracerPixelX);
        placeContinuousTracer(cx);
        setItemsVisible(continuousTracerLine, continuousTracerText, x->range().contains(cx));
        replot(QCustomPlot::rpRefreshHint);
    }

    // Frequency tracer of the frequency-response plot.
    if (m_parameter._MC.TracerOn && mcTracerLine) {
        const double f = x->pixelToCoord(pos.x());
        placeX(mcTracerLine, f);
        updateMCReadout(f);
        // The box takes the height of the mouse, while the line takes only its frequency.
        mcTracerText->position->setCoords(f, axisY(0)->pixelToCoord(pos.y()));
        // 0.1 Hz of slack so the first and last measured frequencies can still be reached.
        bool visible = false;
        if (graphCount() > 0 && !graph(0)->data()->isEmpty()) {
            const QCPRange r = x->range();
            // Graph data is sorted by key, so the first and last points are the lowest and highest
            // frequencies. For data from 10 to 1000 Hz the tracer shows between 9.9 and 1000.1 Hz.
            // The test for an empty graph comes first because there is no last point to step back
            // to.
            const double first = graph(0)->data()->constBegin()->key;
            const double last = (graph(0)->data()->constEnd() - 1)->key;
            visible = f >= r.lower - 0.1 && f <= r.upper + 0.1 && f >= first - 0.1
                      && f <= last + 0.1;
        }
        setItemsVisible(mcTracerLine, mcTracerText, visible);
        replot(QCustomPlot::rpRefreshHint);
    }
}

void MzcCustomPlot::refreshLinePosition()
{
    if (!m_parameter._DATACURVE.ContinuousTracerShown || !continuousTracerLine)
        return;
    // Converts the stored pixel with the present range, so after a zoom or new data the line stays
    // in place on screen while its x and the values read there are renewed. The visibility from
    // the last mouse move is kept, and no replot is requested here.
    placeContinuousTracer(axisX()->pixelToCoord(continuousTracerPixelX));
}
