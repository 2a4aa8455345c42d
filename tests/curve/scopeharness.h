#ifndef SCOPEHARNESS_H
#define SCOPEHARNESS_H

#include <QWidget>

class MzcCustomPlot;
class Vernier;

// Stands in for the oscilloscope page: owns a time plot and a cursor panel and wires them exactly
// as the page does (the panel and the plot never call each other).
class ScopeHarness : public QWidget
{
    Q_OBJECT
public:
    ScopeHarness();

    MzcCustomPlot *plot;
    Vernier *vernier;

signals:
    void setLine(int LineNum);

public slots:
    void XAshow(bool isShow) { emit setLine(isShow ? 1 : -1); }
    void XBshow(bool isShow) { emit setLine(isShow ? 2 : -2); }
    void YAshow(bool isShow) { emit setLine(isShow ? 3 : -3); }
    void YBshow(bool isShow) { emit setLine(isShow ? 4 : -4); }
    void setVernier();
    void setLineSty();
};

#endif // SCOPEHARNESS_H
