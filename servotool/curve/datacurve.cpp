// The oscilloscope page: construction, channel set-up and display controls, the settings file and
// the hand-over to the spectrum window. Captures are in datacurve_capture.cpp, curve files in
// datacurve_files.cpp.

#include "System/timerthread.h"
#include "System/motionsafety.h"
#include "curve/datacurve.h"
#include "ui_datacurve.h"

#include "System/apppath.h"
#include "System/safefile.h"
#include "curve/curveprogress.h"
#include "curve/dynCurveMonitoring/dyncurvemonitoring.h"
#include "curve/mzccustomplot.h"
#include "curve/tracercolordialog.h"
#include "curve/triggersetting.h"
#include "curve/vernier.h"
#include "curve/verniersettingdialog.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"
#include "reconnect.h"

#include <QFileInfo>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDebug>
#include <QFile>
#include <QGridLayout>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace ScopeData
{
// Packs the low bytes of two codes into one 16-bit value: the modulo drops the first code's upper
// byte after the shift, the mask drops the second's. For 0x1234 and 0x5678 the shift gives
// 0x123400, the modulo 0x3400, and the result is 0x3478.
qint32 sourceWord(quint16 firstCode, quint16 secondCode)
{
    return qint32((quint32(firstCode) << 8) % 0x10000u) | (secondCode & 0xFF);
}

// The product is formed in 64 bits because a 16-bit factor times a 32-bit index can overflow 32.
// It needs at most 48 bits, so the double holds it exactly, and so does the scaling by 1/16.
// Factor 2 at index 8 gives 1.0.
double pointTime(quint16 factor, quint32 index) { return double(quint64(factor) * index) * 0.0625; }

// Maps a point number to its slot in the ring, shifted by the distance between the two positions.
// The remainder in C++ keeps the sign of the dividend, so a negative one gets a full ring added:
// in a ring of 100, point 0 with reached 10 and set 30 gives -20 and then slot 80.
int ringIndex(int point, quint16 reached, quint16 set)
{
    const int ring = DATACURVE_PARA::RingSize;
    const int i = (point + int(reached) - int(set)) % ring;
    return i < 0 ? i + ring : i;
}

// Read in place: 32 samples of every group pass here while the stream runs, and taking each one's
// eight characters apart into byte arrays of their own cost the GUI thread an allocation apiece.
qint32 groupSample(const QByteArray &hexGroup, int channel, int j)
{
    // A group holds four channels of 64 characters, each with eight samples of eight hex digits.
    // Channel 1, sample 2 starts at 64 + 16 = 80 and needs a group of at least 88 characters.
    const int offset = 64 * channel + 8 * j;
    // A wrong channel or sample number, a short group and a character that is no hex digit all
    // give 0, which a caller cannot tell from a sample that really is 0.
    if (channel < 0 || channel > 3 || j < 0 || j > 7 || hexGroup.size() < offset + 8)
        return 0;
    const char *text = hexGroup.constData() + offset;
    // The digits are checked beforehand because strtoul itself would accept leading blanks or a
    // sign and stop quietly at a bad character. The cast is needed since isxdigit is undefined for
    // negative char values.
    if (!std::all_of(text, text + 8, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
        return 0;
    // The ninth byte stays zero and ends the string for strtoul. The text FEFFFFFF is read as
    // 0xFEFFFFFF, swapped to 0xFFFFFFFE and returned as -2.
    char digits[9] = {};
    std::memcpy(digits, text, 8);
    // The text gives the bytes least significant first: read as one number it comes byte-swapped.
    return qint32(qbswap(quint32(std::strtoul(digits, nullptr, 16))));
}

// Six significant digits; large or very small values switch to exponent form, so 1234567 becomes
// 1.23457e+06.
QString realText(double value) { return QString::number(value, 'g', 6); }

// Returns 0 for text that is not a whole decimal number from 0 to 65535, so "70000", "-1", "12x"
// and an empty string all read as 0. A caller for whom 0 is a valid value cannot detect bad input
// this way.
quint16 readU16(const QString &text)
{
    bool ok = false;
    const uint v = text.toUInt(&ok, 10);
    return ok && v <= 0xFFFF ? quint16(v) : 0;
}

// Cuts off at most count comma-separated fields and ignores the rest of the line: "a,b,c" with
// count 2 gives "a" and "b". A shorter line gives fewer fields, so callers must check the size
// before indexing; an empty line still gives one empty field.
QStringList leadingFields(const QString &line, int count)
{
    QStringList fields;
    int from = 0;
    while (fields.size() < count) {
        const int comma = line.indexOf(QLatin1Char(','), from);
        // A length of -1 makes mid take the remainder of the line, which is the case for the last
        // field.
        fields << line.mid(from, comma < 0 ? -1 : comma - from);
        if (comma < 0)
            break;
        from = comma + 1;
    }
    return fields;
}
} // namespace ScopeData

namespace
{
// closeEvent compares the start button's text with this one to learn whether sampling runs, so the
// button has to show exactly this string during that time.
const QString RunningText = QStringLiteral("正在采样...(停止)");
} // namespace

// The page's own icons live in the core library's resources: registered once, before the first
// form that shows them.
static void registerCurveResources()
{
    // Q_INIT_RESOURCE declares an outside function and must not be used inside a namespace, so
    // this helper stands at file level.
    Q_INIT_RESOURCE(curve);
}

// The order of construction matters: initPage comes last because it and setupPlot use the form,
// the plot, the cursor window and its settings dialog, and connect signals between them.
datacurve::datacurve(serialportsetup_Dialog *serial, QWidget *parent)
    : QWidget(parent), fftMonitor(nullptr), customPlot(nullptr), ui(new Ui_datacurve), triggerDialog(nullptr),
      tracerColorDlg(nullptr), curveProgress(nullptr), vernier(nullptr), serial(serial), refreshTimer(nullptr),
      timerThread(nullptr)
{
    // The initialiser of the static runs on the first construction and not again for later pages.
    // The comma expression drops the void result of the call and leaves a value to store.
    static const bool resources = (registerCurveResources(), true);
    Q_UNUSED(resources)
    for (int k = 0; k < 4; ++k)
        paletteStore[k] = new QPalette;
    ui->setupUi(this);
    // The sampling period is a count of base periods.
    MotionSafety::numbersOnly(ui->lineEdit);

    // The destructor does not delete the plot: adding it to the grid layout in setupPlot makes it
    // a child of CurveWidget, which then owns it.
    customPlot = new MzcCustomPlot(nullptr, 0);

    tracerColorDlg = new tracerColorDialog(this);
    reconnect(tracerColorDlg, &tracerColorDialog::_finished, customPlot, &MzcCustomPlot::ContinuousTracerColor);

    fftMonitor = new dynCurveMonitoring(this);
    reconnect(this, &datacurve::FFTCurve, fftMonitor, &dynCurveMonitoring::FFTCurve);
    reconnect(fftMonitor, &dynCurveMonitoring::closeFFT, this, &datacurve::closeFFT);

    // Not given the page as parent, unlike the other dialogs here, so the destructor deletes it by
    // hand.
    triggerDialog = new TriggerSetting(nullptr);
    reconnect(this, &datacurve::UIclosed, triggerDialog, &TriggerSetting::closed);

    curveProgress = new CurveProgress(this);
    vernier = new Vernier(this);

    // The refresh timer ticks in a thread of its own; the page only starts and stops it by signal.
    refreshTimer = new QTimer;
    timerThread = new QThread(this);
    TimerThread::host(refreshTimer, timerThread, 1000, false);
    reconnect(refreshTimer, SIGNAL(timeout()), this, SLOT(curveRefresh()));
    reconnect(this, SIGNAL(mStart()), refreshTimer, SLOT(start()));
    reconnect(this, SIGNAL(mStop()), refreshTimer, SLOT(stop()));

    continuousReplot = new QTimer(this);
    // Single shot means that every further round has to be started anew, so a slow redraw cannot
    // pile up timeouts behind it.
    continuousReplot->setSingleShot(true);
    continuousReplot->setTimerType(Qt::PreciseTimer);
    connect(continuousReplot, &QTimer::timeout, this, &datacurve::showContinuousGroups);

    initPage();
}

datacurve::~datacurve()
{
    // Cut before anything is torn down, so that this connection cannot call into a half-destroyed
    // page.
    disconnect(continuousHandOverStamp);
    delete ui;
    // followRange tests this pointer and returns early on null, so a range signal that still
    // arrives during destruction does not touch the deleted form.
    ui = nullptr;
    // The thread has to end before the timer is deleted, because a QTimer may not be destroyed
    // from outside while its own thread can still be serving it. The thread object itself is a
    // child of the page and goes with it.
    TimerThread::finish(timerThread);
    delete refreshTimer;
    delete triggerDialog;
    for (QPalette *p : paletteStore)
        delete p;
}

void datacurve::initPage()
{
    ui->tabWidget->setTabText(0, tr("采样数据及通道"));
    ui->tabWidget->setTabText(1, tr("通道配置"));
    ui->groupBox->setTitle(tr("采样设置"));
    ui->tabWidget->setContentsMargins(0, 0, 0, 0);

    const QList<QPushButton *> swatches{ui->ch1_pushButton, ui->ch2_pushButton, ui->ch3_pushButton, ui->ch4_pushButton};
    // channelPalettes lists pointers that paletteStore owns. Its index is the channel number, 0
    // for the controls named ch1, as in all the per-channel lists below.
    channelPalettes.clear();
    for (int k = 0; k < 4; ++k) {
        *paletteStore[k] = swatches[k]->palette();
        channelPalettes.append(paletteStore[k]);
    }
    QCPAxisRect *rect = customPlot->plotAxisRect;
    // Channels 0 and 1 use the two left axes, 2 and 3 the two right ones. The second axis on each
    // side must already exist in the plot, since the code below uses these pointers without a
    // check.
    channelAxes = {rect->axis(QCPAxis::atLeft, 0), rect->axis(QCPAxis::atLeft, 1), rect->axis(QCPAxis::atRight, 0),
                   rect->axis(QCPAxis::atRight, 1)};
    channelCheckBoxes = {ui->ch1_checkBox, ui->ch2_checkBox, ui->ch3_checkBox, ui->ch4_checkBox};

    const QColor defaults[4] = {Qt::red, Qt::green, Qt::yellow, QColor(207, 162, 255)};
    for (int k = 0; k < 4; ++k) {
        // All three colour groups get the colour, so a swatch keeps it while its channel is
        // switched off and the button is disabled.
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            channelPalettes[k]->setBrush(g, QPalette::Button, QBrush(defaults[k], Qt::SolidPattern));
        swatches[k]->setPalette(*channelPalettes[k]);
        // A flat button does not paint its own background in most styles; the automatic fill is
        // what brings the palette's Button colour onto the screen.
        swatches[k]->setAutoFillBackground(true);
        swatches[k]->setFlat(true);
    }

    ui->pushButton_4->setEnabled(false);
    for (int k = 0; k < 4; ++k)
        setChannelEnabled(k, false);

    ui->radioButton_2->setChecked(true);
    GridVisible(true);
    // GridVisible has just turned on the grid of the top axis, which draws the vertical lines. The
    // grid of the bottom axis stays off so that there is no second set.
    rect->axis(QCPAxis::atBottom, 0)->grid()->setVisible(false);
    rect->axis(QCPAxis::atLeft, 0)->grid()->setAntialiasedZeroLine(true);

    // Has to follow the palettes and channelAxes, since it colours each channel's axis from them.
    setupPlot();

    // The lists are filled in the order of ChannelName, which lets a list's index serve directly
    // as the source index in showSource and setAxisLabel.
    const QList<QComboBox *> lists{ui->ch1_comboBox_2, ui->ch2_comboBox_2, ui->ch3_comboBox_2, ui->ch4_comboBox_2};
    for (QComboBox *list : lists)
        list->insertItems(0, m_parameter._DATACURVE.ChannelName);
}

void datacurve::setupPlot()
{
    customPlot->setTracerVisible(false);
    customPlot->setBackground(QBrush(Qt::black));
    for (int k = 0; k < 4; ++k)
        setAxisColor(channelAxes[k], channelColor(k));
    QCPAxisRect *rect = customPlot->plotAxisRect;
    setAxisColor(rect->axis(QCPAxis::atBottom, 0), Qt::green);
    setAxisColor(rect->axis(QCPAxis::atTop, 0), Qt::green);

    connect(customPlot, SIGNAL(mouseDoubleClick(QMouseEvent*)), this, SLOT(My_MouseDoubleClick(QMouseEvent*)));

    auto *grid = new QGridLayout(ui->CurveWidget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(customPlot);
    channelPoints.resize(4);
    // Gives the axis numbers a decimal point whatever locale the system uses.
    customPlot->setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));

    // Both the serial dialog and its worker may be null; the page is then built all the same, but
    // receives no signals about the end of a capture or a lost connection.
    MyThread *worker = serial ? serial->myThread : nullptr;
    if (worker) {
        reconnect(worker, &MyThread::SingleSampleFinish, this, &datacurve::SingleSampleFinish);
        reconnect(worker, &MyThread::stopContinuousSample, this, &datacurve::stopContinuousSample);
    }
    if (serial) {
        reconnect(serial, &serialportsetup_Dialog::disconnectserial, this, &datacurve::disconnectserial);
    }
    // The cursor window and the plot do not know each other: switching a cursor on or off passes
    // through the page, which turns it into a setLine code, while positions and reference choices
    // go straight across. The plot reports cursor positions back through showX and showY.
    reconnect(vernier, &Vernier::isXA, this, &datacurve::XAshow);
    reconnect(vernier, &Vernier::isXB, this, &datacurve::XBshow);
    reconnect(vernier, &Vernier::isYA, this, &datacurve::YAshow);
    reconnect(vernier, &Vernier::isYB, this, &datacurve::YBshow);
    reconnect(vernier, &Vernier::startXPosition, customPlot, &MzcCustomPlot::startXPosition);
    reconnect(vernier, &Vernier::startYPosition, customPlot, &MzcCustomPlot::startYPosition);
    reconnect(vernier, &Vernier::y0Reference, customPlot, &MzcCustomPlot::y0Reference);
    reconnect(vernier, &Vernier::y1Reference, customPlot, &MzcCustomPlot::y1Reference);
    reconnect(vernier, &Vernier::y2Reference, customPlot, &MzcCustomPlot::y2Reference);
    reconnect(vernier, &Vernier::y3Reference, customPlot, &MzcCustomPlot::y3Reference);
    reconnect(vernier, &Vernier::XisRecover, customPlot, &MzcCustomPlot::Xrecover);
    reconnect(vernier, &Vernier::YisRecover, customPlot, &MzcCustomPlot::Yrecover);
    reconnect(this, &datacurve::setLine, customPlot, &MzcCustomPlot::setLine);
    reconnect(customPlot, &MzcCustomPlot::showX, vernier, &Vernier::showX);
    reconnect(customPlot, &MzcCustomPlot::showY, vernier, &Vernier::showY);
    reconnect(vernier->settingDialog, &vernierSettingDialog::_finished, this, &datacurve::setLineSty);

    // The plot's own range handlers first (they clamp the value axes and keep the cursors), the
    // page's second.
    const struct { QCPAxis *axis; const char *slot; } own[] = {
        {rect->axis(QCPAxis::atBottom, 0), SLOT(BottomrangeChanged(QCPRange,QCPRange))},
        {channelAxes[0], SLOT(Left0rangeChanged(QCPRange,QCPRange))},
        {channelAxes[1], SLOT(Left1rangeChanged(QCPRange,QCPRange))},
        {channelAxes[2], SLOT(Right0rangeChanged(QCPRange,QCPRange))},
        {channelAxes[3], SLOT(Right1rangeChanged(QCPRange,QCPRange))},
    };
    // Slots run in the order in which they were connected, so this loop has to stay ahead of the
    // one that connects the page to the same signals.
    for (const auto &c : own) {
        reconnect(c.axis, SIGNAL(rangeChanged(QCPRange,QCPRange)), customPlot, c.slot);
    }
    reconnect(this, &datacurve::TracerShow, customPlot, &MzcCustomPlot::TracerShow);
    // Starts at 1 because entry 0 is the time axis, for which the page has no handler. Entries 1
    // to 4 reach followRange for channels 0 to 3; the slot names are the same in the plot and the
    // page.
    for (int k = 1; k < 5; ++k) {
        const char *slot = own[k].slot;
        reconnect(own[k].axis, SIGNAL(rangeChanged(QCPRange,QCPRange)), this, slot);
    }
}

// ---- channel helpers ---------------------------------------------------------------------------

QCPGraph *&datacurve::graph(int ch)
{
    // Returns a reference to the member pointer, so that ensureGraph can store a new graph through
    // it. A number outside 0 to 2 selects the last channel.
    switch (ch) {
    case 0: return mainGraph0;
    case 1: return mainGraph1;
    case 2: return mainGraph2;
    default: return mainGraph3;
    }
}

// Creates a channel's graph on first use and returns the same one afterwards. The graphs share the
// bottom axis for time, while each has its channel's own value axis.
QCPGraph *datacurve::ensureGraph(int ch)
{
    QCPGraph *&g = graph(ch);
    if (!g)
        g = customPlot->addGraph(customPlot->plotAxisRect->axis(QCPAxis::atBottom, 0), channelAxes[ch]);
    return g;
}

QColor datacurve::channelColor(int ch) const { return channelPalettes[ch]->color(QPalette::Button); }

// The channel number is not checked here or in the helpers below; it must be 0 to 3.
bool datacurve::channelOn(int ch) const
{
    const QRadioButton *buttons[4] = {ui->radioButton_CH1, ui->radioButton_CH2, ui->radioButton_CH3, ui->radioButton_CH4};
    return buttons[ch]->isChecked();
}

// A list without a selection reports -1, which becomes 0, the index that the page treats as no
// source.
int datacurve::channelSource(int ch) const
{
    const QComboBox *lists[4] = {ui->ch1_comboBox_2, ui->ch2_comboBox_2, ui->ch3_comboBox_2, ui->ch4_comboBox_2};
    return qMax(0, lists[ch]->currentIndex());
}

QDoubleSpinBox *datacurve::zoomBox(int ch) const
{
    // The form numbers its spin boxes irregularly, with zoom on boxes 1, 4, 6 and 8 and offset on
    // 2, 3, 5 and 7. Going through these two helpers keeps a channel from getting its neighbour's
    // box.
    QDoubleSpinBox *boxes[4] = {ui->doubleSpinBox, ui->doubleSpinBox_4, ui->doubleSpinBox_6, ui->doubleSpinBox_8};
    return boxes[ch];
}

QDoubleSpinBox *datacurve::offsetBox(int ch) const
{
    QDoubleSpinBox *boxes[4] = {ui->doubleSpinBox_2, ui->doubleSpinBox_3, ui->doubleSpinBox_5, ui->doubleSpinBox_7};
    return boxes[ch];
}

QString datacurve::axisName(int ch) { return QStringLiteral("Y") + QString::number(ch); }

void datacurve::setChannelEnabled(int ch, bool enabled)
{
    // The channel's radio button is left out on purpose of this table: it is what channelOn reads,
    // and disabling it would leave no way to switch the channel on again.
    QWidget *widgets[4][4] = {{ui->ch1_checkBox, ui->ch1_pushButton, ui->label_5, ui->ch1_comboBox_2},
                              {ui->ch2_checkBox, ui->ch2_pushButton, ui->label_6, ui->ch2_comboBox_2},
                              {ui->ch3_checkBox, ui->ch3_pushButton, ui->label_8, ui->ch3_comboBox_2},
                              {ui->ch4_checkBox, ui->ch4_pushButton, ui->label_9, ui->ch4_comboBox_2}};
    for (QWidget *w : widgets[ch])
        w->setEnabled(enabled);
}

void datacurve::setCaptureControlsEnabled(bool enabled)
{
    // The casts give the braces a single element type, without which the loop would not compile.
    // pushButton_3 is not in the list, as other slots enable it separately.
    for (QWidget *w : {static_cast<QWidget *>(ui->tabWidget), static_cast<QWidget *>(ui->pushButton_2),
                       static_cast<QWidget *>(ui->pushButton), static_cast<QWidget *>(ui->pushButton_9),
                       static_cast<QWidget *>(ui->pushButton_10), static_cast<QWidget *>(ui->open_pushButton),
                       static_cast<QWidget *>(ui->save_pushButton)})
        w->setEnabled(enabled);
}

void datacurve::setAxisColor(QCPAxis *axis, const QColor &color)
{
    axis->setBasePen(QPen(color));
    axis->setTickPen(QPen(color));
    axis->setSubTickPen(QPen(color));
    axis->setLabelColor(color);
    axis->setTickLabelColor(color);
}

void datacurve::setAxisLabel(QCPAxis *axis, int sourceIndex, const QString &label)
{
    const QStringList &names = m_parameter._DATACURVE.ChannelName;
    // Index 0 and indexes past the list give the bare label. Otherwise the part of the name after
    // its last hyphen is added, so a name "12-Speed" with label "Y0" shows as "Y0:Speed"; without
    // a hyphen lastIndexOf returns -1 and the whole name is taken.
    if (sourceIndex > 0 && sourceIndex < names.size()) {
        const QString &name = names.at(sourceIndex);
        axis->setLabel(label + QLatin1Char(':') + name.mid(name.lastIndexOf(QLatin1Char('-')) + 1));
    } else {
        axis->setLabel(label);
    }
}

// ---- channel choice and sources ----------------------------------------------------------------

void datacurve::chooseChannel(int ch, bool ischeck)
{
    setChannelEnabled(ch, ischeck);
    // Raised on every call, even if the channel's state is as before, which is why readScopeIni
    // clears the flag when it has finished.
    m_parameter._DATACURVE.ChannelChanged = 1;
    m_parameter._DATACURVE.ChannelIndex[ch] = ischeck ? quint16(channelSource(ch)) : 0;
}

void datacurve::CH1_Choose(bool ischeck) { chooseChannel(0, ischeck); }
void datacurve::CH2_Choose(bool ischeck) { chooseChannel(1, ischeck); }
void datacurve::CH3_Choose(bool ischeck) { chooseChannel(2, ischeck); }
void datacurve::CH4_Choose(bool ischeck) { chooseChannel(3, ischeck); }

void datacurve::showSource(int ch, int index)
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    // A list with no selection passes -1; without this test it would index ChannelCode out of
    // bounds.
    if (index < 0 || index >= DATACURVE_PARA::SourceCount)
        return;
    dc.ChannelSource[ch] = dc.ChannelCode[index];
    // Has to come before the index is overwritten below. A channel that is off has index 0, so
    // choosing a source other than 0 for it raises the flag as well, while the stored index stays
    // 0.
    if (index != dc.ChannelIndex[ch])
        dc.ChannelChanged = 1;
    dc.ChannelIndex[ch] = channelOn(ch) ? quint16(index) : 0;
}

void datacurve::ch1_curve_show(int index) { showSource(0, index); }
void datacurve::ch2_curve_show(int index) { showSource(1, index); }
void datacurve::ch3_curve_show(int index) { showSource(2, index); }
void datacurve::ch4_curve_show(int index) { showSource(3, index); }

void datacurve::chooseColour(int ch, const QColor &start)
{
    const QColor colour = QColorDialog::getColor(start, this, tr("颜色对话框"), QColorDialog::ShowAlphaChannel);
    // Cancelling the dialog returns an invalid colour, and the channel then keeps the one it has.
    if (!colour.isValid())
        return;
    const QList<QPushButton *> swatches{ui->ch1_pushButton, ui->ch2_pushButton, ui->ch3_pushButton, ui->ch4_pushButton};
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        channelPalettes[ch]->setBrush(g, QPalette::Button, QBrush(colour, Qt::SolidPattern));
    swatches[ch]->setPalette(*channelPalettes[ch]);
    setAxisColor(channelAxes[ch], channelPalettes[ch]->color(QPalette::Button));
    // The channel may have no graph yet; the palette keeps the colour, and channelColor reads it
    // from there.
    if (QCPGraph *g = graph(ch))
        g->setPen(QPen(QBrush(colour, Qt::SolidPattern), 1));
    customPlot->replot();
}

void datacurve::ch1_pushButton_choose() { chooseColour(0, Qt::red); }
void datacurve::ch2_pushButton_choose() { chooseColour(1, Qt::green); }
void datacurve::ch3_pushButton_choose() { chooseColour(2, Qt::yellow); }
void datacurve::ch4_pushButton_choose() { chooseColour(3, Qt::blue); }

void datacurve::checkChannel(int ch, bool isable)
{
    QCPGraph *g = graph(ch);
    if (!g)
        return;
    g->setVisible(isable);
    // The argument lets the axes only grow, so showing one channel does not cut the shared time
    // axis short for the others.
    if (isable)
        g->rescaleAxes(true);
    customPlot->replot();
}

void datacurve::ch1_check(bool isable) { checkChannel(0, isable); }
void datacurve::ch2_check(bool isable) { checkChannel(1, isable); }
void datacurve::ch3_check(bool isable) { checkChannel(2, isable); }
void datacurve::ch4_check(bool isable) { checkChannel(3, isable); }

// ---- zoom and offset ---------------------------------------------------------------------------

// Value axes span the plot's clamp of +-2.2e9 at most; zoom 1 shows 20000 display units.
static constexpr double AxisClamp = 2200000000.0;
static constexpr double UnitSpan = 20000.0;

void datacurve::zoomChannel(int ch, double v)
{
    QDoubleSpinBox *box = zoomBox(ch);
    double step = -1.0;
    // The limits fall, so the first one reached decides and the step is half of it: zoom 3 steps
    // by 1, zoom 0.5 by 0.1. Below the smallest limit the box keeps the step it had.
    for (double limit : {2.0, 0.2, 0.02, 0.002, 0.0002, 0.00002, 0.000002}) {
        if (v >= limit) {
            step = limit / 2.0;
            break;
        }
    }
    if (step > 0)
        box->setSingleStep(step);

    QCPAxis *axis = channelAxes[ch];
    const double span = v * UnitSpan;
    const double centre = (axis->range().lower + axis->range().upper) / 2.0;
    // An axis whose upper end has reached the clamp gets its new span below the old centre, not
    // around it: from the full range, zoom 1 gives -20000 to 0. Otherwise the centre is kept, so
    // zoom 0.5 around 100 gives -4900 to 5100.
    if (axis->range().upper >= AxisClamp)
        axis->setRange(centre - span, centre);
    else
        axis->setRange(centre - span / 2.0, centre + span / 2.0);
    customPlot->replot();
}

// Takes no value and reads the box itself, unlike the other three; connectZoomAndOffset
// accordingly has no zoom slot for channel 0.
void datacurve::CH1_Zoom() { zoomChannel(0, ui->doubleSpinBox->value()); }
void datacurve::CH2_Zoom(double size) { zoomChannel(1, size); }
void datacurve::CH3_Zoom(double size) { zoomChannel(2, size); }
void datacurve::CH4_Zoom(double size) { zoomChannel(3, size); }

void datacurve::offsetChannel(int ch, double offset)
{
    // The axis moves by the difference from the stored offset, so the store must match the axis
    // centre, which followRange sees to. With 100 stored, an offset of 150 moves -900..1100 to
    // -850..1150. The difference is taken first because the range change can make followRange
    // rewrite the stored value.
    const double d = offset - m_parameter._DATACURVE.ChannelOffset[ch];
    QCPAxis *axis = channelAxes[ch];
    axis->setRange(axis->range().lower + d, axis->range().upper + d);
    customPlot->replot();
    m_parameter._DATACURVE.ChannelOffset[ch] = offset;
}

void datacurve::CH1_Offset(double offset) { offsetChannel(0, offset); }
void datacurve::CH2_Offset(double offset) { offsetChannel(1, offset); }
void datacurve::CH3_Offset(double offset) { offsetChannel(2, offset); }
void datacurve::CH4_Offset(double offset) { offsetChannel(3, offset); }

void datacurve::stepOffset(int ch, double direction)
{
    const QCPRange r = channelAxes[ch]->range();
    // Moves by 5% of the visible span, so a range of 0 to 2000 steps by 100. Writing the box
    // instead of the axis lets its valueChanged signal do the move and keeps box and axis
    // together, within the limits of the box.
    offsetBox(ch)->setValue(offsetBox(ch)->value() + direction * (r.upper - r.lower) * 0.05);
}

void datacurve::CH1_OffsetUp() { stepOffset(0, 1.0); }
void datacurve::CH2_OffsetUp() { stepOffset(1, 1.0); }
void datacurve::CH3_OffsetUp() { stepOffset(2, 1.0); }
void datacurve::CH4_OffsetUp() { stepOffset(3, 1.0); }
void datacurve::CH1_OffsetDown() { stepOffset(0, -1.0); }
void datacurve::CH2_OffsetDown() { stepOffset(1, -1.0); }
void datacurve::CH3_OffsetDown() { stepOffset(2, -1.0); }
void datacurve::CH4_OffsetDown() { stepOffset(3, -1.0); }

// Calls must come in pairs, off and then on: Qt does not merge repeated connections, so connecting
// twice would run the slot twice for each change.
void datacurve::connectZoomAndOffset(int ch, bool on)
{
    static const char *const offsetSlots[4] = {SLOT(CH1_Offset(double)), SLOT(CH2_Offset(double)),
                                               SLOT(CH3_Offset(double)), SLOT(CH4_Offset(double))};
    static const char *const zoomSlots[4] = {nullptr, SLOT(CH2_Zoom(double)), SLOT(CH3_Zoom(double)),
                                             SLOT(CH4_Zoom(double))};
    if (on) {
        connect(offsetBox(ch), SIGNAL(valueChanged(double)), this, offsetSlots[ch]);
        if (zoomSlots[ch])
            connect(zoomBox(ch), SIGNAL(valueChanged(double)), this, zoomSlots[ch]);
    } else {
        disconnect(offsetBox(ch), SIGNAL(valueChanged(double)), this, offsetSlots[ch]);
        if (zoomSlots[ch])
            disconnect(zoomBox(ch), SIGNAL(valueChanged(double)), this, zoomSlots[ch]);
    }
}

void datacurve::followRange(int ch, const QCPRange &newRange)
{
    if (!ui)
        return; // the page is going
    // Writing the boxes must not move the axis again.
    connectZoomAndOffset(ch, false);
    double zoom, offset;
    // An axis at or past both clamps is recorded as the full range: 4.4e9 / 20000 = 220000,
    // centred on 0.
    if (newRange.upper >= AxisClamp && newRange.lower <= -AxisClamp) {
        zoom = 220000.0;
        offset = 0.0;
    } else {
        // The reverse of zoomChannel and offsetChannel: a range of -5000 to 15000 gives zoom 1 and
        // offset 5000.
        zoom = (newRange.upper - newRange.lower) / UnitSpan;
        offset = (newRange.upper + newRange.lower) / 2.0;
    }
    // The store gets the exact values, whereas the boxes round to their number of decimals;
    // reading them back from the boxes would let the offset drift.
    m_parameter._DATACURVE.AxisSpan[ch] = zoom;
    m_parameter._DATACURVE.ChannelOffset[ch] = offset;

    QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
    // Up to a span of 2 the tick steps are powers of 0.1 and can become finer with the zoom. Above
    // that they are whole multiples of 1, which keeps the ticks on whole numbers.
    if (newRange.upper - newRange.lower <= 2.0) {
        ticker->setTickStep(0.1);
        ticker->setScaleStrategy(QCPAxisTickerFixed::ssPowers);
    } else {
        ticker->setTickStep(1.0);
        ticker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    }
    channelAxes[ch]->setTicker(ticker);
    zoomBox(ch)->setValue(zoom);
    offsetBox(ch)->setValue(offset);
    connectZoomAndOffset(ch, true);
}

void datacurve::Left0rangeChanged(QCPRange newRange, QCPRange) { followRange(0, newRange); }
void datacurve::Left1rangeChanged(QCPRange newRange, QCPRange) { followRange(1, newRange); }
void datacurve::Right0rangeChanged(QCPRange newRange, QCPRange) { followRange(2, newRange); }
void datacurve::Right1rangeChanged(QCPRange newRange, QCPRange) { followRange(3, newRange); }

// ---- grid, background, cursors -----------------------------------------------------------------

void datacurve::GridVisible(bool isVisible)
{
    QCPAxisRect *rect = customPlot->plotAxisRect;
    rect->axis(QCPAxis::atLeft, 0)->grid()->setVisible(isVisible);
    rect->axis(QCPAxis::atTop, 0)->grid()->setVisible(isVisible);
    customPlot->replot();
    ui->pushButton_5->setEnabled(isVisible);
}

void datacurve::BackgroundSet()
{
    const QColor colour = QColorDialog::getColor(Qt::red, this, tr("背景颜色对话框"), QColorDialog::ShowAlphaChannel);
    if (!colour.isValid())
        return;
    customPlot->setBackground(QBrush(colour, Qt::SolidPattern));
    customPlot->replot();
}

void datacurve::ContinuousTracer(bool isChecked)
{
    // The cursor is switched before its colour button, because tracerColor reads the cursor's line
    // and text.
    customPlot->ContinuousTracerShow(isChecked);
    ui->pushButton_4->setEnabled(isChecked);
}

void datacurve::tracerColor()
{
    // The button is enabled only once the dynamic cursor exists.
    if (customPlot->continuousTracerLine && customPlot->continuousTracerText) {
        // The cursor's present look goes into the shared record before the dialog runs. When the
        // dialog reports _finished, the plot's ContinuousTracerColor is called.
        CURSOR_PARA &c = m_parameter._Cursor;
        QCPItemStraightLine *line = customPlot->continuousTracerLine->vLine;
        if (line) {
            c.TracerLineColor = line->pen().color();
            c.TracerSelectColor = line->selectedPen().color();
            c.TracerLineWidth = line->pen().width();
        }
        c.TracerBackColor = customPlot->continuousTracerText->brush().color();
    }
    tracerColorDlg->exec();
}

void datacurve::setVernier() { vernier->show(); }

// setLine carries the cursor and its state in one number: 1 to 4 stand for XA, XB, YA and YB, and
// a negative sign hides the cursor.
void datacurve::XAshow(bool isShow) { emit setLine(isShow ? 1 : -1); }
void datacurve::XBshow(bool isShow) { emit setLine(isShow ? 2 : -2); }
void datacurve::YAshow(bool isShow) { emit setLine(isShow ? 3 : -3); }
void datacurve::YBshow(bool isShow) { emit setLine(isShow ? 4 : -4); }

void datacurve::setLineSty()
{
    const CURSOR_PARA &c = m_parameter._Cursor;
    // axis: 0 for the X cursor pair, 1 for the Y pair; each pair has its own colours and width.
    auto style = [](std::initializer_list<MzcTraceLine *> lines, std::initializer_list<QCPItemText *> texts,
                    int axis, const QColor &colour, const QColor &selectColour, const QColor &back,
                    int width) {
        const QPen pen(QBrush(colour, Qt::SolidPattern), width);
        const QPen selected(QBrush(selectColour, Qt::SolidPattern), width);
        for (MzcTraceLine *line : lines) {
            // A cursor that has no line or text is passed over, so the style can be applied while
            // some of them are missing.
            if (!line)
                continue;
            line->setPen(pen, axis);
            line->setSelectedPen(selected, axis);
        }
        for (QCPItemText *t : texts) {
            if (!t)
                continue;
            t->setColor(colour);
            t->setPen(pen);
            t->setSelectedPen(selected);
            t->setBrush(QBrush(back, Qt::SolidPattern));
        }
    };
    style({customPlot->lineXA, customPlot->lineXB}, {customPlot->textXA, customPlot->textXB}, 0,
          c.VernierXLineColor, c.VernierXSelectColor, c.VernierXBackColor, c.VernierXLineWidth);
    style({customPlot->lineYA, customPlot->lineYB}, {customPlot->textYA, customPlot->textYB}, 1,
          c.VernierYLineColor, c.VernierYSelectColor, c.VernierYBackColor, c.VernierYLineWidth);
    customPlot->replot();
}

void datacurve::My_MouseDoubleClick(QMouseEvent *event)
{
    if (!event || event->button() != Qt::RightButton)
        return;
    auto fit = [this](int ch, double lo, double hi) {
        // Leaves 40% of the curve's height free on both sides, so values from 0 to 100 show as -40
        // to 140. With equal limits the range has no size, and QCustomPlot ignores such a range,
        // leaving the axis as it was.
        const double margin = 0.4 * (hi - lo);
        channelAxes[ch]->setRange(lo - margin, hi + margin);
    };
    if (continuousRunning) {
        // While continuous sampling runs, the limits come from continuousRange and the time axis
        // is set to a fixed width; channels without a source are left alone.
        customPlot->plotAxisRect->axis(QCPAxis::atBottom, 0)->setRange(0, 4096);
        for (int ch = 0; ch < 4; ++ch)
            if (channelOn(ch) && channelSource(ch) != 0)
                fit(ch, continuousRange[ch].first, continuousRange[ch].second);
    } else {
        // The argument restricts the fit to visible graphs. The loop after it sets the value axes
        // again with the margin, for hidden graphs too, and the time axis keeps the result of this
        // call.
        customPlot->rescaleAxes(true);
        for (int ch = 0; ch < 4; ++ch) {
            QCPGraph *g = graph(ch);
            if (!g || g->dataCount() == 0)
                continue;
            bool found = false;
            // found stays false if the graph has points but no usable value among them, and the
            // axis is then not touched.
            const QCPRange r = g->getValueRange(found);
            if (found)
                fit(ch, r.lower, r.upper);
        }
    }
    customPlot->replot();
}

void datacurve::OpenTrigger()
{
    for (int ch = 0; ch < 4; ++ch) {
        if (channelOn(ch)) {
            // One active channel is enough; returning here keeps the dialog from opening again for
            // the next one.
            triggerDialog->exec();
            return;
        }
    }
    QMessageBox::information(this, tr("提示："), tr("没有可用采集通道！"), QMessageBox::Ok);
}

void datacurve::closeFFT() { ui->pushButton_10->setEnabled(true); }

void datacurve::disconnectserial() { ui->pushButton_3->setEnabled(true); }

void datacurve::stopContinuousSample()
{
    // Still drawing: the sampling ended without the page's stop button (an E-stop, a lost link)
    // and there is no stop left to acknowledge. The page goes idle as after its own stop button.
    if (continuousRunning) {
        showContinuousIdle();
        emit TracerShow(true);
    }
    ui->pushButton_3->setEnabled(true);
}

void datacurve::curveRefresh() {}

// ---- spectrum ----------------------------------------------------------------------------------

void datacurve::FFT()
{
    // The hand-over record belongs to the spectrum worker until its answer is in.
    if (fftMonitor->isComputing())
        return;
    FFT_PARA &f = m_parameter._Fft;
    // Data gets an entry just for graphs that have points, while Name and Color keep four places
    // by channel. With graphs 0 and 2 filled, Data[1] belongs to Name[2]; the name "NULL" marks
    // the channels that were left out.
    f.Data.clear();
    bool any = false;
    for (int d = 0; d < 4; ++d) {
        QCPGraph *g = graph(d);
        if (g && g->dataCount() > 0) {
            f.Name[d] = g->valueAxis()->label();
            // A copy that shares the points until the graph changes them.
            f.Data.append(QSharedPointer<const QCPGraphDataContainer>(new QCPGraphDataContainer(*g->data())));
            f.Color[d] = g->pen().color();
            // Graphs from ensureGraph share the bottom axis, so each pass writes the same limits:
            // the part of the time axis now in view, not the extent of the data.
            f.RangeLower = g->keyAxis()->range().lower;
            f.RangeUpper = g->keyAxis()->range().upper;
            any = true;
        } else {
            f.Name[d] = QStringLiteral("NULL");
            f.Color[d] = QColor(Qt::green);
        }
    }
    if (!any) {
        QMessageBox::critical(this, tr("警告："), tr("当前无可变换数据！"), QMessageBox::Ok);
        return;
    }
    emit FFTCurve();
    // The button stays off until the spectrum window reports closeFFT.
    ui->pushButton_10->setEnabled(false);
}

// ---- settings file -----------------------------------------------------------------------------

QString datacurve::scopeIniPath() { return AppPath::resolve(QStringLiteral("curve/config/scope.ini")); }

// Returns true only if the file was written in full; closed relies on this before it lets the
// trigger dialog continue.
bool datacurve::writeScopeIni()
{
    const QRadioButton *choice[4] = {ui->radioButton_CH1, ui->radioButton_CH2, ui->radioButton_CH3, ui->radioButton_CH4};
    const QComboBox *lists[4] = {ui->ch1_comboBox_2, ui->ch2_comboBox_2, ui->ch3_comboBox_2, ui->ch4_comboBox_2};
    QStringList lines{QStringLiteral("[ScopeChannelSel]")};
    for (int k = 0; k < 4; ++k)
        lines << QStringLiteral("ch%1=%2").arg(k + 1).arg(choice[k]->isChecked() ? 1 : 0);
    // Fixed values that do not follow the colours chosen on the page. readScopeIni knows the
    // section name but takes nothing from its lines.
    lines << QStringLiteral("[ScopeColor]") << QStringLiteral("ch1=62580") << QStringLiteral("ch2=255")
          << QStringLiteral("ch3=8388736") << QStringLiteral("ch4=65535") << QStringLiteral("back=0");
    lines << QStringLiteral("[ScopeChannel]") << QStringLiteral("cyclecount=") + ui->lineEdit->text()
          << QStringLiteral("mode=5");
    // A list without a selection is written as -1, which readU16 turns into 0 when the file is
    // read again.
    for (int k = 0; k < 4; ++k)
        lines << QStringLiteral("ch%1sel=%2").arg(k + 1).arg(lists[k]->currentIndex());
    lines << QStringLiteral("[ScopePoints]") << QStringLiteral("count=4096") << QStringLiteral("[ScopeFilePath]")
          << QStringLiteral("path=/Data/CurveData");

    // The settings folder comes with the program; without it the page keeps its defaults, as the
    // reader does, and nothing is written.
    if (!QFileInfo(QFileInfo(scopeIniPath()).absolutePath()).isDir())
        return false;
    return SafeFile::reported(this, SafeFile::writeText(scopeIniPath(), [&lines](QTextStream &out) {
                                  for (const QString &line : lines)
                                      out << line << "\r\n";
                                  return true;
                              }));
}

void datacurve::closed()
{
    // Only a complete set-up file lets the trigger dialog save its own.
    if (writeScopeIni())
        emit UIclosed();
}

void datacurve::closeEvent(QCloseEvent *event)
{
    // Sampling is ended before the settings are saved and the page goes away.
    if (ui->pushButton_3->text() == RunningText)
        ContinuousSample();
    // The result is not used: the page closes even if its settings could not be saved.
    writeScopeIni();
    event->accept();
}

void datacurve::readScopeIni()
{
    QFile file(scopeIniPath());
    // Without a file the page keeps its present settings, and ChannelChanged is not cleared
    // either.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    setGb2312(in);
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    static const QStringList sections{QStringLiteral("[ScopeChannelSel]"), QStringLiteral("[ScopeColor]"),
                                      QStringLiteral("[ScopeChannel]"), QStringLiteral("[ScopePoints]"),
                                      QStringLiteral("[ScopeFilePath]")};
    QRadioButton *choice[4] = {ui->radioButton_CH1, ui->radioButton_CH2, ui->radioButton_CH3, ui->radioButton_CH4};
    QComboBox *lists[4] = {ui->ch1_comboBox_2, ui->ch2_comboBox_2, ui->ch3_comboBox_2, ui->ch4_comboBox_2};
    // Lines ahead of any section header are treated as channel selection.
    QString section = sections.first();
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty())
            continue;
        if (sections.contains(line)) {
            section = line;
            continue;
        }
        // Empty parts are dropped, so "ch1=" yields one part and is skipped below, while from
        // "a=b=c" the value taken is "b".
        const QStringList parts = line.split(QLatin1Char('='), Qt::SkipEmptyParts);
        // A key without a value says nothing; it is skipped.
        if (parts.size() < 2)
            continue;
        const QString &key = parts[0];
        const QString &value = parts[1];
        if (section == sections[0]) {
            for (int k = 0; k < 4; ++k) {
                if (key != QStringLiteral("ch%1").arg(k + 1))
                    continue;
                // Any value other than exactly "0" switches the channel on.
                const bool on = value != QLatin1String("0");
                // Takes the source from whatever the list shows at this moment. In a file from
                // writeScopeIni the source lines come later and correct it through showSource;
                // with the sections the other way round the list would already be set, so both
                // orders end the same.
                chooseChannel(k, on);
                choice[k]->setChecked(on);
            }
        } else if (section == sections[2]) {
            if (key == QLatin1String("cyclecount")) {
                ui->lineEdit->setText(value);
                const quint16 factor = ScopeData::readU16(ui->lineEdit->text());
                // Unreadable text arrives from readU16 as 0 and so fails the same test as a number
                // out of range. The field then returns to the factor still in the store, which was
                // not touched.
                if (factor >= 1 && factor <= 9999) {
                    dc.FrequencyFactor = factor;
                } else {
                    QMessageBox::critical(this, tr("警告："), tr("配置文件采样周期数据超范围(1~9999)！"), QMessageBox::Ok);
                    ui->lineEdit->setText(QString::number(dc.FrequencyFactor));
                }
            }
            for (int k = 0; k < 4; ++k) {
                if (key != QStringLiteral("ch%1sel").arg(k + 1))
                    continue;
                quint16 v = ScopeData::readU16(value);
                // An index past the end of the list, for instance from a file saved with a longer
                // source list, falls back to 0.
                if (v >= lists[k]->count())
                    v = 0;
                dc.ChannelIndex[k] = v;
                lists[k]->setCurrentIndex(v);
                // Called directly because setCurrentIndex sends no signal if the index is already
                // selected. It also fills ChannelSource and puts the index back to 0 for a channel
                // that is off.
                showSource(k, v);
            }
        }
    }
    file.close();
    // chooseChannel and showSource raise the flag while the lines are read; clearing it at the end
    // keeps loading the settings from counting as a change of channels.
    dc.ChannelChanged = 0;
}
