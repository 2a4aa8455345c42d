/*
 * Shows the amplitude spectra of up to four curves on one frequency axis, with the transforms done
 * outside the GUI thread. FFTCurve() labels the axes from m_parameter._Fft, notes which channel
 * each curve belongs to and sends the request; overFFT() takes the answer, puts the spectra into
 * the graphs, fits the axes and opens the window. The computing flag, set by the one and cleared
 * by the other, guards the record that both threads use. Closing the window in between only marks
 * the answer as unwanted, and overFFT() then empties the curves from the record.
 */
#include "curve/dynCurveMonitoring/dyncurvemonitoring.h"
#include "ui_dyncurvemonitoring.h"

#include "curve/curveprogress.h"
#include "curve/dynCurveMonitoring/fftcalculate.h"
#include "curve/mzccustomplot.h"
#include "serial/parameter.h"
#include "reconnect.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QThread>

namespace
{
// Channels 0 and 1 scale on the left, the others on the right. The plot must already hold two axes
// on each side: QCustomPlot gives null for an index it does not have, and the callers count on a
// real axis.
QCPAxis *valueAxis(MzcCustomPlot *plot, int d)
{
    QCPAxisRect *rect = plot->plotAxisRect;
    switch (d) {
    case 0: return rect->axis(QCPAxis::atLeft, 0);
    case 1: return rect->axis(QCPAxis::atLeft, 1);
    case 2: return rect->axis(QCPAxis::atRight, 0);
    default: return rect->axis(QCPAxis::atRight, 1);
    }
}

void paintAxis(QCPAxis *axis, const QColor &colour)
{
    axis->setBasePen(QPen(colour));
    axis->setTickPen(QPen(colour));
    axis->setSubTickPen(QPen(colour));
    axis->setLabelColor(colour);
    axis->setTickLabelColor(colour);
}
} // namespace

dynCurveMonitoring::dynCurveMonitoring(QWidget *parent)
    : QDialog(parent), customPlot(nullptr), ui(new Ui_dynCurveMonitoring), curveProgress(nullptr),
      fftCalculate(nullptr), fftThread(nullptr)
{
    ui->setupUi(this);
    customPlot = new MzcCustomPlot(nullptr, 0);
    curveProgress = new CurveProgress(this);
    // Made without a parent: Qt refuses to move an object that has one to another thread. The
    // destructor deletes it by hand.
    fftCalculate = new FFTCalculate(nullptr);
    fftThread = new QThread(this);
    fftCalculate->moveToThread(fftThread);
    fftThread->start(QThread::InheritPriority);
    reconnect(this, &dynCurveMonitoring::fftCal, fftCalculate, &FFTCalculate::fftCal);
    reconnect(fftCalculate, &FFTCalculate::overFFT, this, &dynCurveMonitoring::overFFT);
    setFixedSize(1200, 550);
    setupPlot();
}

dynCurveMonitoring::~dynCurveMonitoring()
{
    // quit() takes effect only when a running transform returns to the thread's event loop, so
    // wait() can last until that request is finished.
    fftThread->quit();
    fftThread->wait();
    // The thread has ended: the transform object can go from here.
    delete fftCalculate;
    delete ui;
}

void dynCurveMonitoring::setupPlot()
{
    customPlot->setTracerVisible(false);
    customPlot->setBackground(QBrush(Qt::black));
    auto *grid = new QGridLayout(ui->Dcurvewidget);
    grid->setContentsMargins(0, 0, 0, 0);
    // The layout makes the plot a child of the widget it fills, which from then on deletes it.
    grid->addWidget(customPlot);
    customPlot->setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    customPlot->legend->setVisible(false);
    QCPAxisRect *rect = customPlot->plotAxisRect;
    QCPAxis *bottom = rect->axis(QCPAxis::atBottom, 0);
    bottom->setLabel(tr("频率(Hz)"));
    for (int d = 0; d < 4; ++d)
        paintAxis(valueAxis(customPlot, d), Qt::green);
    paintAxis(bottom, Qt::green);
    paintAxis(rect->axis(QCPAxis::atTop, 0), Qt::green);
    // Added in channel order, so graph(d) is channel d's curve on its own value axis; the rest of
    // the class counts on this.
    for (int d = 0; d < 4; ++d)
        customPlot->addGraph(bottom, valueAxis(customPlot, d));

    reconnect(customPlot, SIGNAL(MmouseMoveEvent(QMouseEvent*)), this, SLOT(mouseMoveEvent(QMouseEvent*)));
    const struct { QCPAxis *axis; const char *slot; } ranges[] = {
        {bottom, SLOT(BottomrangeChanged(QCPRange,QCPRange))},
        {valueAxis(customPlot, 0), SLOT(Left0rangeChanged(QCPRange,QCPRange))},
        {valueAxis(customPlot, 1), SLOT(Left1rangeChanged(QCPRange,QCPRange))},
        {valueAxis(customPlot, 2), SLOT(Right0rangeChanged(QCPRange,QCPRange))},
        {valueAxis(customPlot, 3), SLOT(Right1rangeChanged(QCPRange,QCPRange))},
    };
    for (const auto &c : ranges) {
        reconnect(c.axis, SIGNAL(rangeChanged(QCPRange,QCPRange)), customPlot, c.slot);
    }
    reconnect(customPlot, SIGNAL(mouseDoubleClick(QMouseEvent*)), this, SLOT(fftMouseDoubleClick(QMouseEvent*)));
}

void dynCurveMonitoring::mouseMoveEvent(QMouseEvent *) {}

void dynCurveMonitoring::showEvent(QShowEvent *) {}

void dynCurveMonitoring::colourAxis(int d, const QColor &colour) { paintAxis(valueAxis(customPlot, d), colour); }

void dynCurveMonitoring::FFTCurve()
{
    if (computing)
        return; // the worker still owns the hand-over record
    QCheckBox *boxes[4] = {ui->checkBox, ui->checkBox_2, ui->checkBox_3, ui->checkBox_4};
    // Off until overFFT() has a spectrum for the channel, and checked because a new spectrum is
    // shown at first.
    for (QCheckBox *box : boxes) {
        box->setEnabled(false);
        box->setChecked(true);
    }
    fftChannels.clear();

    FFT_PARA &f = m_parameter._Fft;
    m_parameter._DATACURVE.ProgressText = QStringLiteral("      采集数据FFT分析中");
    m_parameter._DATACURVE.Progress = 0;
    curveProgress->setWindowTitle(tr("数据FFT解析"));
    curveProgress->initProgress(100);
    curveProgress->show();

    for (int d = 0; d < 4; ++d)
        colourAxis(d, f.Color[d]);
    // Entries of f.Data are paired with the named channels in order, without gaps. With names A,
    // NULL, B, NULL and two entries, k ends at 2 and fftChannels is {0, 2}.
    int k = 0;
    for (int d = 0; d < 4; ++d) {
        if (f.Name[d] != QLatin1String("NULL") && k < f.Data.size()) {
            valueAxis(customPlot, d)->setLabel(f.Name[d]);
            customPlot->graph(d)->setPen(QPen(QBrush(f.Color[d], Qt::SolidPattern), 1));
            fftChannels.append(d);
            ++k;
        } else {
            colourAxis(d, Qt::green);
            valueAxis(customPlot, d)->setLabel(QStringLiteral("Y") + QString::number(d));
        }
    }
    // Set before the signal, as the worker may begin on the record the moment it is sent.
    computing = true;
    discardAnswer = false;
    // A count of 0 is sent as well: the answer then brings no spectra but still ends the round.
    emit fftCal(k);
}

void dynCurveMonitoring::overFFT(int j)
{
    computing = false;
    // The window was closed during the work, so closeEvent() left the curves to be emptied here,
    // and nothing is shown.
    if (discardAnswer) {
        discardAnswer = false;
        m_parameter._Fft.Data.clear();
        m_parameter._DATACURVE.Progress = 0;
        curveProgress->close();
        return;
    }
    QCheckBox *boxes[4] = {ui->checkBox, ui->checkBox_2, ui->checkBox_3, ui->checkBox_4};
    const FFT_PARA &f = m_parameter._Fft;
    QVector<int> shown;
    // Spectrum i belongs to the i-th channel noted by FFTCurve(), not to channel i: with {0, 2},
    // spectrum 1 goes to graph 2.
    for (int i = 0; i < j && i < fftChannels.size() && i < f.Spectrum.size(); ++i) {
        const int d = fftChannels.at(i);
        QCPGraph *g = customPlot->graph(d);
        // The graph shares the worker's points until it changes them.
        *g->data() = *f.Spectrum.at(i);
        g->setVisible(true);
        boxes[d]->setEnabled(true);
        shown.append(i);
    }
    curveProgress->close();
    fitAxes(shown);
    customPlot->replot();
    show();
}

void dynCurveMonitoring::fitAxes(const QVector<int> &shown)
{
    // A spectrum's keys run from 0 up and its values from 0 (bin 0 is set to 0) to the peak the
    // worker noted as it formed them: the ranges come without a pass over the points, which for
    // long curves costs as much as a transform. Any other graph holding points, a spectrum that
    // ends in NaN (its keys end at the last number), or a range of one value (which QCustomPlot
    // centres), is left to QCustomPlot.
    bool others = false;
    for (int d = 0; d < 4; ++d) {
        bool listed = false;
        for (int i : shown)
            listed = listed || fftChannels.at(i) == d;
        const QCPGraphDataContainer &points = *customPlot->graph(d)->data();
        if (listed)
            others = others || (!points.isEmpty() && qIsNaN((points.constEnd() - 1)->value));
        else
            others = others || (customPlot->graph(d)->visible() && !points.isEmpty());
    }
    if (others) {
        customPlot->rescaleAxes(true);
        return;
    }
    QCPRange keys;
    bool anyKeys = false;
    for (int i : shown) {
        const int d = fftChannels.at(i);
        const QCPGraphDataContainer &points = *customPlot->graph(d)->data();
        if (points.isEmpty())
            continue;
        const QCPRange range(points.constBegin()->key, (points.constEnd() - 1)->key);
        if (anyKeys)
            keys.expand(range);
        else
            keys = range;
        anyKeys = true;
        // Indexed by spectrum, not by channel. The worker does not change the peak meanwhile: it
        // rests until this thread sends the next request.
        const QCPRange values(0.0, fftCalculate->peak(i));
        // A peak of 0 gives the range 0 to 0, which is not valid and goes to rescale().
        if (QCPRange::validRange(values))
            valueAxis(customPlot, d)->setRange(values);
        else
            valueAxis(customPlot, d)->rescale(true);
    }
    // The channels share this axis, so it takes the span of all their keys together.
    QCPAxis *bottom = customPlot->plotAxisRect->axis(QCPAxis::atBottom, 0);
    if (anyKeys && QCPRange::validRange(keys))
        bottom->setRange(keys);
    else if (anyKeys)
        bottom->rescale(true);
}

void dynCurveMonitoring::showGraph(int d, bool visible)
{
    customPlot->graph(d)->setVisible(visible);
    customPlot->replot();
}

void dynCurveMonitoring::showFFT0(bool isChecked) { showGraph(0, isChecked); }
void dynCurveMonitoring::showFFT1(bool isChecked) { showGraph(1, isChecked); }
void dynCurveMonitoring::showFFT2(bool isChecked) { showGraph(2, isChecked); }
void dynCurveMonitoring::showFFT3(bool isChecked) { showGraph(3, isChecked); }

// A double click of the right button brings the shown graphs back into full view; hidden ones do
// not count.
void dynCurveMonitoring::fftMouseDoubleClick(QMouseEvent *event)
{
    if (!event || event->button() != Qt::RightButton)
        return;
    customPlot->rescaleAxes(true);
    customPlot->replot();
}

void dynCurveMonitoring::resetDisplay()
{
    for (int d = 0; d < 4; ++d) {
        colourAxis(d, Qt::green);
        valueAxis(customPlot, d)->setLabel(QStringLiteral("Y") + QString::number(d));
        // Let go of the spectra shared with the worker: emptying them in place would first copy
        // them all, and the memory, kept by the graph, would be given back only by the next
        // spectrum, on the way to showing it.
        *customPlot->graph(d)->data() = QCPGraphDataContainer();
    }
}

void dynCurveMonitoring::reject()
{
    close();
}

void dynCurveMonitoring::closeEvent(QCloseEvent *event)
{
    if (computing) {
        // The worker still reads the hand-over record: its answer empties it when it comes.
        discardAnswer = true;
    } else {
        m_parameter._DATACURVE.Progress = 0;
        m_parameter._Fft.Data.clear();
    }
    // Touches only the graphs and axes, not the record, so it may run while the worker still
    // computes.
    resetDisplay();
    event->accept();
    // The record can still be with the worker at this point: a receiver must ask isComputing()
    // before it hands over new curves.
    emit closeFFT();
}
