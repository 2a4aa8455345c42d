/*
 * Draws the red markers laid over a plot: straight lines that toggle on a click, tracers made of a
 * circle, a label and a pointer, and cursors made of one or two lines. A tracer's type, fixed at
 * construction, picks its coordinate systems there and its branch in updatePosition. The tracer
 * and cursor objects hold plain pointers to items that belong to the plot and remove them in their
 * destructors, so they must be destroyed while the plot still exists. Position updates do not
 * replot; that is left to the caller.
 */
#include "mzctracer.h"

#include <QDebug>
#include <cmath>

// ---- MzcStraightLine ---------------------------------------------------------------------------

MzcStraightLine::MzcStraightLine(QCustomPlot *parentPlot)
    : QCPItemStraightLine(parentPlot)
{
    // The plot reports clicks on all its items here, so Click has to compare the item with this
    // line.
    connect(parentPlot, &QCustomPlot::itemClick, this, &MzcStraightLine::Click);
}

void MzcStraightLine::Click(QCPAbstractItem *item, QMouseEvent *event)
{
    Q_UNUSED(event)
    if (item != this || !selectable())
        return;
    // Taken before setSelected, so that both signals carry the new state. Other selected lines are
    // left as they are.
    const bool nowSelected = !selected();
    setSelected(nowSelected); // emits selectionChanged(nowSelected)
    emit selectedLine(this, nowSelected);
    if (parentPlot())
        parentPlot()->replot(QCustomPlot::rpRefreshHint);
}

void MzcStraightLine::Press(QMouseEvent *event)
{
    Q_UNUSED(event)
    if (selectable() && !selected())
        setSelected(true);
}

// ---- MzcTracer ---------------------------------------------------------------------------------

MzcTracer::MzcTracer(QCustomPlot *plot, int type, QCPAxis *axis, QCPAxisRect *axisRect,
                     QObject *parent)
    : QObject(parent), axis(axis), type(type), plot(plot), axisRect(axisRect)
{
    // Without a plot the item pointers stay null, which is why the other methods test them before
    // use.
    if (!plot)
        return;

    const QColor colour(Qt::red);
    const QPen thin(colour, 0.5);

    tracerItem = new QCPItemTracer(plot);
    tracerItem->setStyle(QCPItemTracer::tsCircle);
    tracerItem->setPen(thin);
    tracerItem->setBrush(QBrush());

    label = new QCPItemText(plot);
    label->setLayer(QStringLiteral("overlay"));
    // Labels of the axis tracers stand outside the axis rect and would be cut off by clipping.
    label->setClipToAxisRect(false);
    label->setPadding(QMargins(2, 2, 2, 2));
    label->setBrush(QBrush());
    label->setPen(thin);
    // Once anchored, the label's coordinates are pixel offsets from the circle, so it follows each
    // move of the tracer.
    label->position->setParentAnchor(tracerItem->position, false);
    label->setFont(QFont(QStringLiteral("Arial"), 8));
    label->setColor(colour);
    label->setText(QString());

    arrow = new QCPItemLine(plot);
    arrow->setPen(QPen(QBrush(colour, Qt::SolidPattern), 0.5, Qt::SolidLine, Qt::SquareCap,
                       Qt::BevelJoin));
    arrow->setLayer(QStringLiteral("overlay"));
    arrow->setClipToAxisRect(false);
    arrow->setHead(QCPLineEnding(QCPLineEnding::esDisc, 8, 10, false));

    // How each type of tracer stands: 0 the X axis tracer at the lower edge, 1 and 2 the tracers
    // on the left axes, 3 and 4 those on the right axes, 5 the tracer on a graph.
    struct Layout {
        QCPItemPosition::PositionType typeX, typeY;
        Qt::Alignment labelAlignment;
        bool arrowFromLabel; // else the pointer starts at its own head
        QPointF arrowStart;
    };
    using P = QCPItemPosition;
    // Indexed by type. The tracer's own value is placed in plot coordinates; the other direction
    // is a share of the axis rect (types 0 and 1) or a widget pixel (2 to 4), so it does not move
    // when the axes are zoomed.
    static const Layout layouts[] = {
        {P::ptPlotCoords, P::ptAxisRectRatio, Qt::AlignTop | Qt::AlignHCenter, false, {0, 5}},
        {P::ptAxisRectRatio, P::ptPlotCoords, Qt::AlignTop | Qt::AlignRight, true, {-5, 0}},
        {P::ptAbsolute, P::ptPlotCoords, Qt::AlignTop | Qt::AlignRight, true, {-5, 0}},
        {P::ptAbsolute, P::ptPlotCoords, Qt::AlignTop | Qt::AlignLeft, true, {5, 0}},
        {P::ptAbsolute, P::ptPlotCoords, Qt::AlignTop | Qt::AlignLeft, true, {5, 0}},
        {P::ptPlotCoords, P::ptPlotCoords, Qt::AlignTop | Qt::AlignLeft, false, {10, 0}},
    };
    if (type >= 0 && type < int(sizeof(layouts) / sizeof(layouts[0]))) {
        const Layout &layout = layouts[type];
        if (type == 2)
            tracerItem->setLayer(QStringLiteral("axes"));
        tracerItem->position->setTypeX(layout.typeX);
        tracerItem->position->setTypeY(layout.typeY);

        QCPAxis *xAxisOfRect = axisRect ? axisRect->axis(QCPAxis::atBottom, 0) : nullptr;
        // The value axis of types 2 to 4, when the axis rect has it (the frequency plot has no Y3).
        auto rectAxis = [axisRect](QCPAxis::AxisType side, int index) -> QCPAxis * {
            // The count is tested first because QCPAxisRect::axis prints a debug message for an
            // index it does not have.
            return axisRect && axisRect->axisCount(side) > index ? axisRect->axis(side, index) : nullptr;
        };
        QCPAxis *value = nullptr;
        if (type == 2)
            value = rectAxis(QCPAxis::atLeft, 1);
        else if (type == 3 || type == 4)
            value = rectAxis(QCPAxis::atRight, type == 3 ? 0 : 1);
        else if (type == 5 && xAxisOfRect)
            value = axis;
        // Types 0 and 1 leave value null and keep the plot's xAxis and yAxis, which QCustomPlot
        // gives to new positions.
        if (value)
            tracerItem->position->setAxes(xAxisOfRect, value);

        tracerItem->setSize(5);
        label->setPositionAlignment(layout.labelAlignment);
        arrow->end->setParentAnchor(tracerItem->position);
        // The start offset counts from whatever is the parent here. With an offset of -5, type 1
        // has its label 5 pixels left of the circle and the pointer's start 5 further, at -10.
        arrow->start->setParentAnchor(layout.arrowFromLabel ? label->position : arrow->end);
        arrow->start->setCoords(layout.arrowStart);
    }
    setVisible(false);
}

MzcTracer::~MzcTracer()
{
    if (!plot)
        return;
    // The label and the pointer are anchored to the circle: remove them first.
    if (arrow)
        plot->removeItem(arrow);
    if (label)
        plot->removeItem(label);
    if (tracerItem)
        plot->removeItem(tracerItem);
}

void MzcTracer::setPen(const QPen &pen)
{
    if (tracerItem)
        tracerItem->setPen(pen);
    if (arrow)
        arrow->setPen(pen);
}

void MzcTracer::setBrush(const QBrush &brush)
{
    if (tracerItem)
        tracerItem->setBrush(brush);
}

void MzcTracer::setLabelPen(const QPen &pen)
{
    if (!label)
        return;
    label->setPen(pen);
    label->setBrush(QBrush());
    label->setColor(pen.color());
}

void MzcTracer::setText(const QString &text)
{
    if (label)
        label->setText(text);
}

// The flag is kept beside the items because updatePosition and isVisible read it.
void MzcTracer::setVisible(bool vis)
{
    visible = vis;
    if (tracerItem)
        tracerItem->setVisible(vis);
    if (label)
        label->setVisible(vis);
    if (arrow)
        arrow->setVisible(vis);
}

// Cuts a value to two decimals toward zero (1.239 -> 1.23, -1.239 -> -1.23); adding 0.0 turns the
// -0 of small negative values into 0 so the label never reads "-0".
static double truncateTwoDecimals(double v)
{
    return std::trunc(v * 100.0) / 100.0 + 0.0;
}

// Moves the tracer to x, y in axis units and rewrites its label. Types 0 and 5 obey visibleX,
// types 1 to 4 visibleY; the other flag is ignored.
void MzcTracer::updatePosition(double x, double y, bool visibleX, bool visibleY)
{
    if (!tracerItem || !label || !arrow)
        return;
    if (!visible)
        setVisible(true);

    // The X and axis tracers: the pointer runs from the label to the circle, the label shows the
    // tracer's own coordinate.
    auto showOnAxis = [&](double px, double py, const QPointF &labelOffset, double shown, bool vis) {
        tracerItem->position->setCoords(px, py);
        label->position->setCoords(labelOffset);
        arrow->start->setCoords(labelOffset);
        arrow->end->setCoords(0, 0);
        label->setText(QString::number(shown, 'f', 2));
        setVisible(vis);
    };
    switch (type) {
    case 0:
        showOnAxis(x, 1.0, QPointF(0, 5), x, visibleX);
        break;
    case 1:
    case 2:
        // The first argument must suit the layout of the type: 0.0 is the left edge of the axis
        // rect as a ratio, 80.0 a pixel column of the widget.
        showOnAxis(type == 1 ? 0.0 : 80.0, y, QPointF(-5, 0), y, visibleY);
        break;
    case 3:
    case 4: {
        const QRect inner = axisRect ? axisRect->rect() : QRect();
        // QRect::right() is left + width - 1, so this is the rect's width less one plus a fixed
        // offset. A rect 600 wide gives 599 + 161 = 760 for type 3 and 840 for type 4.
        const double px = inner.right() - inner.left() + (type == 3 ? 161 : 241);
        showOnAxis(px, y, QPointF(5, 0), y, visibleY);
        break;
    }
    case 5: {
        setVisible(visibleX);
        // The axis member is public, so the circle is bound again on each update and follows a
        // changed axis.
        if (axisRect && axis)
            tracerItem->position->setAxes(axisRect->axis(QCPAxis::atBottom, 0), axis);
        // The circle sits on the cut values too, so it agrees with its label but may stand just
        // under 0.01 units off the given point.
        const double tx = truncateTwoDecimals(x);
        const double ty = truncateTwoDecimals(y);
        tracerItem->position->setCoords(tx, ty);
        label->position->setCoords(10, 0);
        const QString axisLabel = axis ? axis->label() : QString();
        // With 12.349, -0.5 and an axis labelled "Y0" this reads "X:12.34,Y0:-0.5". The axis label
        // is joined after arg() has run, so a percent sign in it is not taken for a placeholder.
        label->setText(QStringLiteral("X:%1,").arg(tx) + axisLabel
                       + QStringLiteral(":%1").arg(ty));
        break;
    }
    default:
        break;
    }
}

// ---- MzcTraceLine ------------------------------------------------------------------------------

MzcTraceLine::MzcTraceLine(QCustomPlot *plot, int lineType, QObject *parent)
    : QObject(parent), lineType(lineType), plot(plot)
{
    if (!plot)
        return;
    const QPen dashed(QBrush(Qt::red, Qt::SolidPattern), 1.0, Qt::DashLine, Qt::SquareCap,
                      Qt::BevelJoin);
    auto makeLine = [&]() {
        auto *line = new MzcStraightLine(plot);
        line->setLayer(QStringLiteral("overlay"));
        line->setPen(dashed);
        line->setClipToAxisRect(true);
        // Two equal points give no direction, so nothing is drawn before updatePosition.
        line->point1->setCoords(0, 0);
        line->point2->setCoords(0, 0);
        return line;
    };
    if (lineType == 0 || lineType == 2)
        vLine = makeLine();
    if (lineType == 1 || lineType == 2)
        hLine = makeLine();
}

MzcTraceLine::~MzcTraceLine()
{
    if (!plot)
        return;
    if (vLine)
        plot->removeItem(vLine);
    if (hLine)
        plot->removeItem(hLine);
}

// A straight line item runs on beyond its two points, so the ends of the axis range only serve as
// two distinct points. A vertical line ignores y, a horizontal one x.
void MzcTraceLine::updatePosition(double x, double y)
{
    if (!plot)
        return;
    if ((lineType == 0 || lineType == 2) && vLine && plot->yAxis) {
        const QCPRange r = plot->yAxis->range();
        vLine->point1->setCoords(x, r.lower);
        vLine->point2->setCoords(x, r.upper);
    }
    if ((lineType == 1 || lineType == 2) && hLine && plot->xAxis) {
        const QCPRange r = plot->xAxis->range();
        hLine->point1->setCoords(r.lower, y);
        hLine->point2->setCoords(r.upper, y);
    }
}

// Here type is a selector, 0 vertical, 1 horizontal, 2 both. Asking for a line this cursor lacks
// gives an empty list, so the setters then do nothing.
QList<MzcStraightLine *> MzcTraceLine::linesOf(int type) const
{
    QList<MzcStraightLine *> lines;
    if ((type == 0 || type == 2) && vLine)
        lines << vLine;
    if ((type == 1 || type == 2) && hLine)
        lines << hLine;
    return lines;
}

void MzcTraceLine::setPen(const QPen &pen, int type)
{
    for (MzcStraightLine *l : linesOf(type))
        l->setPen(pen);
}

void MzcTraceLine::setSelectedPen(const QPen &pen, int type)
{
    for (MzcStraightLine *l : linesOf(type))
        l->setSelectedPen(pen);
}

void MzcTraceLine::setSelectable(bool selectable, int type)
{
    for (MzcStraightLine *l : linesOf(type))
        l->setSelectable(selectable);
}

void MzcTraceLine::setVisible(bool visible)
{
    if (vLine)
        vLine->setVisible(visible);
    if (hLine)
        hLine->setVisible(visible);
}
