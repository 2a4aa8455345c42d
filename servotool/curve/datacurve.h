#ifndef DATACURVE_H
#define DATACURVE_H

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>
#include <QWidget>

#include <qcustomplot.h>

#include <atomic>
#include <memory>

class CurveProgress;
class MzcCustomPlot;
class QCheckBox;
class QCloseEvent;
class QDoubleSpinBox;
class QMouseEvent;
class QPalette;
class QTextStream;
class QThread;
class QTimer;
class TriggerSetting;
class Ui_datacurve;
class Vernier;
class dynCurveMonitoring;
class serialportsetup_Dialog;
class tracerColorDialog;

// Pure pieces of the oscilloscope: sample decoding and the text forms of its files.
namespace ScopeData
{
// Request word of two channels' sources: (first << 8) | (second & 0xFF), first taken mod 0x10000.
qint32 sourceWord(quint16 firstCode, quint16 secondCode);
// Time in ms of point `index` at period `factor` (62.5 us units): integer product, then x 0.0625.
double pointTime(quint16 factor, quint32 index);
// Ring position shown as point i after a capture whose trigger was reached at `reached` and set
// at `set`: (i + reached - set) mod 1024, always 0..1023.
int ringIndex(int point, quint16 reached, quint16 set);
// Sample j (0..7) of channel k (0..3) of one continuous group given as 256 hex characters
// (little-endian int32 at byte 32k + 4j); 0 when the text is too short or not hex.
qint32 groupSample(const QByteArray &hexGroup, int channel, int j);
// A real as the curve files write it: printf's %g, 6 significant digits, C locale.
QString realText(double value);
// A decimal unsigned 16-bit number; 0 for an empty, non-numeric or larger text.
quint16 readU16(const QString &text);
// The first `count` fields of a comma-separated line, empty ones kept; fewer when the line has
// fewer. The rest of the line is not taken apart.
QStringList leadingFields(const QString &line, int count);
}

// The oscilloscope page: up to four drive signals (CH1..CH4) captured by the drive's own sampler,
// once (optionally on a trigger) or continuously, shown on the time plot with cursors and a
// spectrum view, and saved to or loaded from curve files. It sends no frames: requests go through
// m_parameter._DATACURVE and the worker reached through the serial settings dialog.
class datacurve : public QWidget
{
    Q_OBJECT
public:
    datacurve(serialportsetup_Dialog *serial, QWidget *parent = nullptr);
    ~datacurve() override;

    // Settings file "curve/config/scope.ini": read once after construction.
    void readScopeIni();
    // Curve file of a project: written on project save, read on project open.
    // False, after a box saying why, when the curve file was not written.
    bool saveDataToPro(const QString &path);
    void OpenDataByPro(const QString &file);

    dynCurveMonitoring *fftMonitor;
    MzcCustomPlot *customPlot;

signals:
    void setLine(int LineNum);
    void refreshLinePosition();
    void mStart();
    void mStop();
    void TracerShow(bool isChecked);
    void FFTCurve();
    void UIclosed();

public slots:
    void setLineSty();
    void closed();
    void GetWarming(const int &index);
    void ch1_pushButton_choose();
    void ch2_pushButton_choose();
    void ch3_pushButton_choose();
    void ch4_pushButton_choose();
    void ch1_curve_show(int index);
    void ch2_curve_show(int index);
    void ch3_curve_show(int index);
    void ch4_curve_show(int index);
    void SingleSampleFinish();
    void ch1_check(bool isable);
    void ch2_check(bool isable);
    void ch3_check(bool isable);
    void ch4_check(bool isable);
    void OpenData();
    void My_MouseDoubleClick(QMouseEvent *event);
    void CH1_Choose(bool ischeck);
    void CH2_Choose(bool ischeck);
    void CH3_Choose(bool ischeck);
    void CH4_Choose(bool ischeck);
    void OpenTrigger();
    bool SingleSample();
    bool ContinuousSample();
    void SingleSampleResponse(int status);
    void Frequency();
    void GridVisible(bool isVisible);
    void setVernier();
    void XAshow(bool isShow);
    void XBshow(bool isShow);
    void YAshow(bool isShow);
    void YBshow(bool isShow);
    void paintContinuousCurve();
    void ContinuousTracer(bool isChecked);
    void curveRefresh();
    void saveData();
    void PaintOpenData();
    void BackgroundSet();
    void FFT();
    void closeFFT();
    void tracerColor();
    void ContinuousOneGroupAlarm();
    void CH1_Zoom();
    void CH2_Zoom(double size);
    void CH3_Zoom(double size);
    void CH4_Zoom(double size);
    void CH1_Offset(double offset);
    void CH2_Offset(double offset);
    void CH3_Offset(double offset);
    void CH4_Offset(double offset);
    void Left0rangeChanged(QCPRange newRange, QCPRange oldRange);
    void Left1rangeChanged(QCPRange newRange, QCPRange oldRange);
    void Right0rangeChanged(QCPRange newRange, QCPRange oldRange);
    void Right1rangeChanged(QCPRange newRange, QCPRange oldRange);
    void stopContinuousSample();
    void disconnectserial();
    void CH1_OffsetUp();
    void CH2_OffsetUp();
    void CH3_OffsetUp();
    void CH4_OffsetUp();
    void CH1_OffsetDown();
    void CH2_OffsetDown();
    void CH3_OffsetDown();
    void CH4_OffsetDown();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Set-up.
    void initPage();
    void setupPlot();

    // Channel controls (index 0..3 = CH1..CH4).
    void chooseChannel(int ch, bool ischeck);
    void showSource(int ch, int index);
    void chooseColour(int ch, const QColor &start);
    void checkChannel(int ch, bool isable);
    void zoomChannel(int ch, double v);
    void offsetChannel(int ch, double offset);
    void stepOffset(int ch, double direction);
    void followRange(int ch, const QCPRange &newRange);
    void setChannelEnabled(int ch, bool enabled);
    void setChannel1Enabled(bool enabled) { setChannelEnabled(0, enabled); }
    void setChannel2Enabled(bool enabled) { setChannelEnabled(1, enabled); }
    void setChannel3Enabled(bool enabled) { setChannelEnabled(2, enabled); }
    void setChannel4Enabled(bool enabled) { setChannelEnabled(3, enabled); }
    void setCaptureControlsEnabled(bool enabled);
    void setAxisColor(QCPAxis *axis, const QColor &color);
    void setAxisLabel(QCPAxis *axis, int sourceIndex, const QString &label);

    // Widgets and objects of a channel.
    QCPGraph *&graph(int ch);
    QCPGraph *ensureGraph(int ch);
    QColor channelColor(int ch) const;
    bool channelOn(int ch) const;
    int channelSource(int ch) const;
    QDoubleSpinBox *zoomBox(int ch) const;
    QDoubleSpinBox *offsetBox(int ch) const;
    void connectZoomAndOffset(int ch, bool on);
    static QString axisName(int ch);

    // Captures.
    bool linkReady(const QString &channelsOffText, bool needChosenSource);
    void fillSourceWords();
    void plotCapturedChannel(int ch);
    void unpackChannelRing(int ch, int source);
    void setChannelPoints(const QVector<QCPGraphData> &points, QCPGraph *g, int ch);
    void cancelSingleSample();
    void startContinuous();
    void stopContinuous();
    void endContinuousDrawing();
    // The page's side of an ended continuous capture: controls free, button idle, drawing over.
    void showContinuousIdle();
    // Draws the groups the worker has handed over into the graphs; false when there were none.
    bool drawContinuousGroups();
    // Shows the groups drawn since the last replot, and any still waiting: the tracer follows,
    // the plot is replotted.
    void showContinuousGroups();
    // Ticks and times of the time axis: hidden while the chart scrolls, shown otherwise.
    void showTimeAxis(bool shown);

    // Files.
    QStringList channelNamesForWriting(int *pointCount);
    // Writes the curve file (GB2312) to fileName; a file that cannot be opened is left alone.
    bool writeCurveFile(const QString &fileName, const QStringList &names, int pointCount);
    bool readCurveFile(const QString &fileName);
    // What is missing from a curve file read to its end (`lines` counted lines, the header's
    // point count, whether its last line was ended); empty when it is whole.
    static QString incompleteFile(int lines, qint64 pointCount, bool lastLineEnded);
    bool writeScopeIni();
    static QString scopeIniPath();

    Ui_datacurve *ui;
    QList<QPalette *> channelPalettes;
    QList<QCPAxis *> channelAxes;
    QList<QCheckBox *> channelCheckBoxes;
    TriggerSetting *triggerDialog;
    tracerColorDialog *tracerColorDlg;
    QVector<QVector<QCPGraphData>> channelPoints;
    QCPGraph *mainGraph0 = nullptr;
    QCPGraph *mainGraph1 = nullptr;
    QCPGraph *mainGraph2 = nullptr;
    QCPGraph *mainGraph3 = nullptr;
    QPair<double, double> continuousRange[4]{{-10, 10}, {-10, 10}, {-10, 10}, {-10, 10}};
    CurveProgress *curveProgress;
    Vernier *vernier;
    serialportsetup_Dialog *serial;
    QTimer *refreshTimer;
    // Continuous groups are drawn as they come and shown by a replot once the plot has stood for
    // a while: at once when a group comes after that, else by this timer.
    QTimer *continuousReplot = nullptr;
    qint64 continuousReplotEnd = 0; // steady clock, ms; 0 before the first replot of a sampling
    // When the worker handed over the oldest group not shown yet (steady clock, ms; 0: none). It
    // is set in the worker's thread as the group is handed over, so a group that came while the
    // GUI thread was busy counts from its hand-over, not from when the page got to it.
    std::shared_ptr<std::atomic<qint64>> continuousOldestHandOver = std::make_shared<std::atomic<qint64>>(0);
    QMetaObject::Connection continuousHandOverStamp;
    QThread *timerThread;
    bool linkUp = true;
    bool continuousRunning = false;
    bool continuousFirstPoint = true;

    // Loaded curve file.
    QString openName[4];
    uint openChannelCount = 0;
    double openPeriod = 0.0;
    QVector<double> openData[4];

    QPalette *paletteStore[4];
};

#endif // DATACURVE_H
