/*
 * Builds a widget that holds a plot and a cursor panel and passes signals between them. A switch
 * in the panel reaches one of the four show slots, leaves as a signed number through setLine and
 * makes the plot show or hide that cursor. The plot answers with showX and showY, which go
 * straight back to the panel. Styling takes another path: when the panel's settings dialog
 * finishes, setLineSty reads the pens and colours from the global m_parameter and applies them to
 * the plot's items.
 */
#include "scopeharness.h"

#include <QVBoxLayout>

#include "curve/mzccustomplot.h"
#include "curve/vernier.h"
#include "curve/verniersettingdialog.h"
#include "serial/parameter.h"
#include "reconnect.h"

// The plot starts without a parent; adding it to the layout installed on this widget makes the
// widget its owner. The vernier gets its parent directly.
ScopeHarness::ScopeHarness()
    : plot(new MzcCustomPlot(nullptr, 0)), vernier(new Vernier(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot);

    QCPAxisRect *r = plot->plotAxisRect;
    // SLOT() yields a string, so the table can pair an axis with a slot, but a misspelt signature
    // shows up at run time, not at compile time.
    const struct { QCPAxis *axis; const char *slot; } ranges[] = {
        {r->axis(QCPAxis::atBottom, 0), SLOT(BottomrangeChanged(QCPRange,QCPRange))},
        {r->axis(QCPAxis::atLeft, 0), SLOT(Left0rangeChanged(QCPRange,QCPRange))},
        {r->axis(QCPAxis::atLeft, 1), SLOT(Left1rangeChanged(QCPRange,QCPRange))},
        {r->axis(QCPAxis::atRight, 0), SLOT(Right0rangeChanged(QCPRange,QCPRange))},
        {r->axis(QCPAxis::atRight, 1), SLOT(Right1rangeChanged(QCPRange,QCPRange))},
    };
    for (const auto &c : ranges) {
        reconnect(c.axis, SIGNAL(rangeChanged(QCPRange,QCPRange)), plot, c.slot);
    }
    plot->setTracerVisible(false);

    connect(vernier, &Vernier::isXA, this, &ScopeHarness::XAshow);
    connect(vernier, &Vernier::isXB, this, &ScopeHarness::XBshow);
    connect(vernier, &Vernier::isYA, this, &ScopeHarness::YAshow);
    connect(vernier, &Vernier::isYB, this, &ScopeHarness::YBshow);
    connect(this, &ScopeHarness::setLine, plot, &MzcCustomPlot::setLine);
    connect(vernier, &Vernier::startXPosition, plot, &MzcCustomPlot::startXPosition);
    connect(vernier, &Vernier::startYPosition, plot, &MzcCustomPlot::startYPosition);
    connect(vernier, &Vernier::y0Reference, plot, &MzcCustomPlot::y0Reference);
    connect(vernier, &Vernier::y1Reference, plot, &MzcCustomPlot::y1Reference);
    connect(vernier, &Vernier::y2Reference, plot, &MzcCustomPlot::y2Reference);
    connect(vernier, &Vernier::y3Reference, plot, &MzcCustomPlot::y3Reference);
    connect(vernier, &Vernier::XisRecover, plot, &MzcCustomPlot::Xrecover);
    connect(vernier, &Vernier::YisRecover, plot, &MzcCustomPlot::Yrecover);
    connect(plot, &MzcCustomPlot::showX, vernier, &Vernier::showX);
    connect(plot, &MzcCustomPlot::showY, vernier, &Vernier::showY);
    connect(vernier->settingDialog, &vernierSettingDialog::_finished, this, &ScopeHarness::setLineSty);
}

void ScopeHarness::setVernier()
{
    vernier->show();
}

void ScopeHarness::setLineSty()
{
    const CURSOR_PARA &c = m_parameter._Cursor;
    const QPen xPen(c.VernierXLineColor, c.VernierXLineWidth);
    const QPen xSelected(c.VernierXSelectColor, c.VernierXLineWidth);
    const QPen yPen(c.VernierYLineColor, c.VernierYLineWidth);
    const QPen ySelected(c.VernierYSelectColor, c.VernierYLineWidth);
    for (MzcTraceLine *line : {plot->lineXA, plot->lineXB}) {
        line->setPen(xPen, 0);
        line->setSelectedPen(xSelected, 0);
    }
    for (QCPItemText *t : {plot->textXA, plot->textXB}) {
        t->setColor(c.VernierXLineColor);
        t->setPen(xPen);
        t->setSelectedPen(xSelected);
        t->setBrush(c.VernierXBackColor);
    }
    for (MzcTraceLine *line : {plot->lineYA, plot->lineYB}) {
        // The second argument picks the item: 1 addresses hLine, where the X cursors above pass 0
        // for vLine.
        line->setPen(yPen, 1);
        line->setSelectedPen(ySelected, 1);
    }
    for (QCPItemText *t : {plot->textYA, plot->textYB}) {
        t->setColor(c.VernierYLineColor);
        t->setPen(yPen);
        t->setSelectedPen(ySelected);
        t->setBrush(c.VernierYBackColor);
    }
    // The item setters do not redraw, so one replot after both pairs is enough.
    plot->replot(QCustomPlot::rpRefreshHint);
}
