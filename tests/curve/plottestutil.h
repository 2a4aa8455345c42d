#ifndef PLOTTESTUTIL_H
#define PLOTTESTUTIL_H

#include <QPoint>
#include <QString>

class MzcCustomPlot;
class QCPAxis;
class QWidget;
class QImage;

// Helpers shared by the plot tests: wiring as the owning windows do it, layout, mouse input.
namespace PlotTest
{
// Store fields the plot reads and writes, back at their start values.
void resetStore();
// Range slots connected the way the oscilloscope (mode 0) or the frequency test (mode 1) does.
void wireRanges(MzcCustomPlot *plot);
// Shows the plot at a fixed size and replots, so pixel positions are real.
bool layOut(MzcCustomPlot *plot, int width = 1000, int height = 600);
QCPAxis *axis(MzcCustomPlot *plot, const QString &name); // "X", "XT", "Y0".."Y3"
void moveMouse(MzcCustomPlot *plot, QPoint pos);
void click(MzcCustomPlot *plot, QPoint pos);
void wheel(MzcCustomPlot *plot, QPoint pos, int delta);
// Pixel in the middle of the axis rect's height on the vertical line at x (X axis units).
QPoint onVertical(MzcCustomPlot *plot, double x);
// Pixel in the middle of the axis rect's width on the horizontal line at y of Y0.
QPoint onHorizontal(MzcCustomPlot *plot, double y);
}

#endif // PLOTTESTUTIL_H
