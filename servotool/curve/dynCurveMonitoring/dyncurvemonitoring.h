#ifndef DYNCURVEMONITORING_H
#define DYNCURVEMONITORING_H

#include <QDialog>
#include <QVector>

class CurveProgress;
class FFTCalculate;
class MzcCustomPlot;
class QMouseEvent;
class QThread;
class Ui_dynCurveMonitoring;

// The live spectrum window: the amplitude spectra of the oscilloscope's curves over the visible
// stretch of time. The oscilloscope hands the curves over in m_parameter._Fft; one spectrum per
// channel is computed by FFTCalculate in the window's own worker thread, asked and answered by
// queued signals.
class dynCurveMonitoring : public QDialog
{
    Q_OBJECT
public:
    explicit dynCurveMonitoring(QWidget *parent);
    ~dynCurveMonitoring() override;

    // True from the request to the worker until its answer is in: m_parameter._Fft belongs to
    // the worker meanwhile and nobody else may touch it.
    bool isComputing() const { return computing; }

    MzcCustomPlot *customPlot;

signals:
    void fftCal(int j);
    void closeFFT();

public slots:
    void FFTCurve();
    // Esc hides a dialog through reject() without a close event: it closes the window instead,
    // so the oscilloscope gets its FFT button back.
    void reject() override;

private slots:
    void mouseMoveEvent(QMouseEvent *event) override;
    void overFFT(int j);
    void showFFT0(bool isChecked);
    void showFFT1(bool isChecked);
    void showFFT2(bool isChecked);
    void showFFT3(bool isChecked);
    void fftMouseDoubleClick(QMouseEvent *event);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setupPlot();
    void colourAxis(int d, const QColor &colour);
    void showGraph(int d, bool visible);
    void resetDisplay();
    // The axes as rescaleAxes(true) sets them, for the spectra just shown on the graphs listed.
    void fitAxes(const QVector<int> &shown);

    Ui_dynCurveMonitoring *ui;
    CurveProgress *curveProgress;
    FFTCalculate *fftCalculate;
    QThread *fftThread;
    QVector<int> fftChannels;
    bool computing = false;
    // The window was closed while the worker computed: its answer is thrown away.
    bool discardAnswer = false;
};

#endif // DYNCURVEMONITORING_H
