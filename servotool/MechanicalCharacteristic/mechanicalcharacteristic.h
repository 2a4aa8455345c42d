#ifndef MECHANICALCHARACTERISTIC_H
#define MECHANICALCHARACTERISTIC_H

#include <QDialog>
#include <QString>

class CurveProgress;
class FFTCalculate;
class MzcCustomPlot;
class NotchFilter;
class QCPAxis;
class QMouseEvent;
class QPushButton;

namespace Ui
{
class MechanicalCharacteristic;
}

// "伺服系统机械特性分析": measures the mechanical frequency response of the drive's speed loop.
// The drive excites the loop and records 4096 command and 4096 response samples; the worker
// uploads them into m_parameter._MC and reports MCCloseOver. The dialog then evaluates them into
// gain and phase (FFTCalculate), smooths both curves and draws them on a frequency plot. It also
// saves the raw samples to a CSV file and opens the notch-filter table.
class MechanicalCharacteristic : public QDialog
{
    Q_OBJECT

public:
    explicit MechanicalCharacteristic(QWidget *parent = nullptr);
    ~MechanicalCharacteristic() override;

    MzcCustomPlot *plot() const { return mcPlot; }
    CurveProgress *busyDialog() const { return progress; }
    NotchFilter *notchDialog() const { return notch; }

    // Writes the header and the 4096 command/response rows to `path` (GB2312 text). False when the
    // file cannot be opened.
    bool writeMCdata(const QString &path);
    // The E-stop ends a test under way: the drive's stop script follows, nothing is drawn.
    void stopMotion();

signals:
    void MCfftCal();

public slots:
    // End of the worker's frequency-response job (connected by the main window).
    void MCCloseOver();
    // The worker's link codes: a test cannot go on without the link.
    void GetWarming(int index);
    // The job ended without recordings (drive not ready, link lost); `reason` is a
    // MC_PARA::TestFailure (connected by the main window).
    void MCTestFailed(int reason);

private slots:
    void mcMouseDoubleClick(QMouseEvent *event);
    void setNotchFilter();
    void startTest();
    void stopTest();
    void overMCFFT();
    void SaveMCdata();
    void SpdCmdAmpltd(QString str);
    void CurveS(int num);
    void graph0Color();
    void graph1Color();
    void gainGraphShow(bool isShow);
    void phaseGraphShow(bool isShow);
    void Fshow(bool isShow);
    void tracerShow(bool isShow);
    void backgroundColor();
    void importData();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // The busy box has the focus during a test: Esc or its close button there is the stop button.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCPAxis *phaseAxis() const;
    QCPAxis *gainAxis() const;
    static void colourAxis(QCPAxis *axis, const QColor &colour);
    static void paintButton(QPushButton *button, const QColor &colour);
    // Asks for the colour of curve `graph`; its axis and colour button follow the choice.
    void pickGraphColour(int graph, QCPAxis *axis, QPushButton *button);
    void setIdleControls();
    // Ends a test under way without a word: closing or hiding the window.
    void endTest();
    void showFirstGainPoint();

    Ui::MechanicalCharacteristic *ui;
    MzcCustomPlot *mcPlot;
    NotchFilter *notch;
    CurveProgress *progress;
    FFTCalculate *fft;
    // From "测 试" until the worker's report: only then are the buffers this test's recordings.
    // "终 止" and closing clear it, so what the worker reports afterwards is not drawn.
    bool awaitingResult = false;
};

#endif // MECHANICALCHARACTERISTIC_H
