#ifndef MZCTRACER_H
#define MZCTRACER_H

#include <QObject>
#include <qcustomplot.h>

// A straight line that the user can pick up with a click. QCustomPlot's own item selection is
// switched off on our plots (iSelectItems is not an interaction), so each line toggles itself when
// the plot reports a click on it and tells its owner through selectedLine.
class MzcStraightLine : public QCPItemStraightLine
{
    Q_OBJECT
public:
    explicit MzcStraightLine(QCustomPlot *parentPlot);

signals:
    void selectedLine(QCPAbstractItem *item, bool isSelected);

private slots:
    void Click(QCPAbstractItem *item, QMouseEvent *event);
    void Press(QMouseEvent *event);
};

// Tracer: a circle on one point, a value label and a short pointer from the label to the point.
// Types: 0 x-axis tracer, 1 Y0, 2 Y1, 3 Y2, 4 Y3 tracer, 5 data tracer on `axis`.
class MzcTracer : public QObject
{
    Q_OBJECT
public:
    MzcTracer(QCustomPlot *plot, int type, QCPAxis *axis, QCPAxisRect *axisRect,
              QObject *parent = nullptr);
    ~MzcTracer() override;

    void setPen(const QPen &pen);
    void setBrush(const QBrush &brush);
    void setLabelPen(const QPen &pen);
    void setText(const QString &text);
    void setVisible(bool visible);
    void updatePosition(double x, double y, bool visibleX, bool visibleY);

    bool isVisible() const { return visible; }
    int tracerType() const { return type; }
    QCPItemTracer *point() const { return tracerItem; }
    QCPItemText *labelItem() const { return label; }
    QCPItemLine *arrowItem() const { return arrow; }

    QCPAxis *axis;

private:
    bool visible = true;
    int type;
    QCustomPlot *plot;
    QCPItemTracer *tracerItem = nullptr;
    QCPItemText *label = nullptr;
    QCPItemLine *arrow = nullptr;
    QCPAxisRect *axisRect;
};

// Cursor line: a vertical (lineType 0), a horizontal (1) or both (2) straight lines through a point.
class MzcTraceLine : public QObject
{
    Q_OBJECT
public:
    MzcTraceLine(QCustomPlot *plot, int lineType, QObject *parent = nullptr);
    ~MzcTraceLine() override;

    void updatePosition(double x, double y);
    void setPen(const QPen &pen, int lineType);
    void setSelectedPen(const QPen &pen, int lineType);
    void setSelectable(bool selectable, int lineType);
    void setVisible(bool visible);

    MzcStraightLine *vLine = nullptr;
    MzcStraightLine *hLine = nullptr;
    int lineType;
    QCustomPlot *plot;

private:
    QList<MzcStraightLine *> linesOf(int type) const;
};

#endif // MZCTRACER_H
