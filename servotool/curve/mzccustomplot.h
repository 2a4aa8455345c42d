#ifndef MZCCUSTOMPLOT_H
#define MZCCUSTOMPLOT_H

#include <QList>
#include <QPen>
#include <QString>
#include <qcustomplot.h>

#include "curve/mzctracer.h"

// The program's chart: one axis rect `plotAxisRect` with the axes
//   X  = bottom 0, XT = top 0, Y0 = left 0, Y1 = left 1, Y2 = right 0, Y3 = right 1 (time plot only).
// Mode 0 is the oscilloscope's time plot (ms against four value axes), mode 1 the frequency plot of
// the frequency-response test (log Hz against phase and gain). It carries the four measuring cursors
// XA, XB (vertical) and YA, YB (horizontal), the tracer-mode tracers, the continuous tracer of the
// oscilloscope and the frequency tracer.
class MzcCustomPlot : public QCustomPlot
{
    Q_OBJECT
public:
    MzcCustomPlot(QWidget *parent, int mode);
    ~MzcCustomPlot() override;

    void mouseMoveEvent(QMouseEvent *event) override;

    void ContinuousTracerShow(bool isShow);
    void MCTracerShow(bool isShow);
    void updateContinuousReadout(double x);
    void updateMCReadout(double frequency);

    void setTracerVisible(bool visible)
    {
        tracerVisible = visible;
        if (tracer)
            tracer->setVisible(visible);
        for (MzcTracer *t : graphTracers)
            if (t)
                t->setVisible(visible);
        if (tracerLine) {
            if (tracerLine->vLine)
                tracerLine->vLine->setVisible(visible);
            if (tracerLine->hLine)
                tracerLine->hLine->setVisible(visible);
        }
    }

    int mode() const { return plotMode; }

    QCPAxisRect *plotAxisRect;
    bool tracerXInRange = true;
    bool tracerYInRange = true;
    QList<MzcTraceLine *> xCursorLines;
    MzcTraceLine *lineXA = nullptr;
    double valueXA = 0.0;
    bool outXA = false;
    MzcTraceLine *lineXB = nullptr;
    double valueXB = 0.0;
    bool outXB = false;
    QCPItemText *textXA = nullptr;
    QCPItemText *textXB = nullptr;
    MzcTraceLine *lineYA = nullptr;
    double valuesYA[4] = {0.0, 0.0, 0.0, 0.0};
    // Total zoom of Y0..Y3 since the plot was made, multiplied up by the range slots. Each plot
    // keeps its own: the oscilloscope and the spectrum window are zoomed independently.
    double AxisScale[4] = {1.0, 1.0, 1.0, 1.0};
    bool outYA = false;
    MzcTraceLine *lineYB = nullptr;
    double valuesYB[4] = {0.0, 0.0, 0.0, 0.0};
    bool outYB = false;
    QCPItemText *textYA = nullptr;
    QCPItemText *textYB = nullptr;
    int stateXA = 0;
    int stateXB = 0;
    int stateYA = 0;
    int stateYB = 0;
    MzcTraceLine *continuousTracerLine = nullptr;
    QCPItemText *continuousTracerText = nullptr;
    int continuousTracerPixelX = 0;
    MzcTraceLine *mcTracerLine = nullptr;
    QCPItemText *mcTracerText = nullptr;
    QPen linePen;
    QPen selectedLinePen;
    bool tracerVisible = false;
    MzcTracer *tracer = nullptr;
    MzcTracer *tracerY0 = nullptr;
    MzcTracer *tracerY1 = nullptr;
    MzcTracer *tracerY2 = nullptr;
    MzcTracer *tracerY3 = nullptr;
    QList<MzcTracer *> graphTracers;
    QList<QCPItemStraightLine *> xLineItems;
    QList<QCPItemText *> xTexts;
    QList<QCPItemStraightLine *> yLineItems;
    QList<QCPItemText *> yTexts;
    MzcTraceLine *tracerLine = nullptr;
    QMouseEvent *lastMouseEvent = nullptr;
    double readoutY0 = 0.0;
    double readoutY1 = 0.0;
    double readoutY2 = 0.0;
    double readoutY3 = 0.0;
    QString readoutText;
    int mouseX = 0;
    int mouseY = 0;
    bool xaWasShown = false;
    bool xbWasShown = false;
    bool yaWasShown = false;
    bool ybWasShown = false;
    bool cursorsActive = true;

signals:
    int MmouseMoveEvent(QMouseEvent *event);
    void showX(int Num, float xValue);
    void showY(int Num, float yValue0, float yValue1, float yValue2, float yValue3);
    void Y0ZoomAndOffset(double Zoom, double Offset);
    void Y1ZoomAndOffset(double Zoom, double Offset);
    void Y2ZoomAndOffset(double Zoom, double Offset);
    void Y3ZoomAndOffset(double Zoom, double Offset);

public slots:
    void setLine(int LineNum);
    void refreshLinePosition();
    void startXPosition();
    void startYPosition();
    void BottomrangeChanged(QCPRange newRange, QCPRange oldRange);
    void Left0rangeChanged(QCPRange newRange, QCPRange oldRange);
    void Left1rangeChanged(QCPRange newRange, QCPRange oldRange);
    void Right0rangeChanged(QCPRange newRange, QCPRange oldRange);
    void Right1rangeChanged(QCPRange newRange, QCPRange oldRange);
    void y0Reference(bool isChecked);
    void y1Reference(bool isChecked);
    void y2Reference(bool isChecked);
    void y3Reference(bool isChecked);
    void TracerShow(bool isChecked);
    void Xrecover(bool isChecked);
    void Yrecover(bool isChecked, short Num);
    void ContinuousTracerColor();
    void MCBottomrangeChanged(QCPRange newRange, QCPRange oldRange);
    void MCLeft0rangeChanged(QCPRange newRange, QCPRange oldRange);
    void MCLeft1rangeChanged(QCPRange newRange, QCPRange oldRange);

private slots:
    void selectedLine(QCPAbstractItem *item, bool isSelected);
    void selectXaxis(QCPAxis::SelectableParts X);
    void selectY0axis(QCPAxis::SelectableParts Y0);
    void selectY1axis(QCPAxis::SelectableParts Y1);
    void selectY2axis(QCPAxis::SelectableParts Y2);
    void selectY3axis(QCPAxis::SelectableParts Y3);
    void selectXTaxis(QCPAxis::SelectableParts X);

private:
    void setupTimePlot();
    void setupFrequencyPlot();
    void connectAxisSelection(bool withY3);

    QCPAxis *axisX() const { return plotAxisRect->axis(QCPAxis::atBottom, 0); }
    QCPAxis *axisXT() const { return plotAxisRect->axis(QCPAxis::atTop, 0); }
    // Value axis k (0..3) in the order Y0, Y1, Y2, Y3; null when the plot has no such axis.
    QCPAxis *axisY(int k) const;

    void createCursor(int n);
    void styleWriteBackX(MzcTraceLine *line, QCPItemText *text);
    void styleWriteBackY(MzcTraceLine *line, QCPItemText *text);
    void setCursorShown(MzcTraceLine *line, QCPItemText *text, bool shown);
    void placeX(MzcTraceLine *line, double x);
    void placeY(MzcTraceLine *line, double v);
    void emitShowY(int num, const double values[4]);
    // X cursor num (0 XA, 1 XB) to x: stored, drawn, shown and told to the panel.
    void showXCursorAt(int num, double x);
    // values[k]: the point fracNum/fracDen of the way up value axis k's view (0 without the axis).
    void setYCursorAtFraction(double *values, int fracNum, int fracDen);
    // Y cursor num (0 YA, 1 YB) told to the panel with its stored values, drawn at its value on
    // axis lineAxis and shown.
    void showYCursor(int num, int lineAxis);
    void rebindYCursors(int axisIndex);
    void clampValueAxis(QCPAxis *axis, const QCPRange &newRange);
    void scaleValueAxis(int k, const QCPRange &newRange, const QCPRange &oldRange);
    void placeContinuousTracer(double x);
    void moveFreeXCursor(MzcTraceLine *line, QCPItemText *text, double &value, bool &out, int num,
                         int pixelX);
    void moveFreeYCursor(MzcTraceLine *line, QCPItemText *text, double *values, bool &out, int num,
                         int pixelY);

    int plotMode;
};

// A bare QCustomPlot that the oscilloscope keeps beside its plot; it has no behaviour of its own.
class CurveConfig : public QCustomPlot
{
public:
    CurveConfig() : QCustomPlot(nullptr) {}
    QList<QCPGraph *> graphsList;
};

#endif // MZCCUSTOMPLOT_H
