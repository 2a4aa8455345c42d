#include "mechanicalcharacteristic.h"
#include "ui_mechanicalcharacteristic.h"

#include "MechanicalCharacteristic/mcsmoothing.h"
#include "MechanicalCharacteristic/notchfilter.h"
#include "System/apppath.h"
#include "System/drivejob.h"
#include "System/motionsafety.h"
#include "System/safefile.h"
#include "curve/curveprogress.h"
#include "curve/dynCurveMonitoring/fftcalculate.h"
#include "curve/mzccustomplot.h"
#include "serial/linkstate.h"
#include "serial/parameter.h"
#include "reconnect.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QTextStream>

namespace
{
// Limits of the frequency plot: 1 to 10090 Hz, -180 to 220 degrees, -120 to 80 dB.
const QCPRange kFrequencyRange(1, 10090);
const QCPRange kPhaseRange(-180, 220);
const QCPRange kGainRange(-120, 80);
const QColor kFrameColour(50, 50, 50);
// The gain marker sits on the first point only: no graph has this many points.
constexpr int kMarkerSkip = 4096;
}

MechanicalCharacteristic::MechanicalCharacteristic(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::MechanicalCharacteristic)
    , mcPlot(new MzcCustomPlot(nullptr, 1))
    , notch(new NotchFilter(this))
    , progress(new CurveProgress(this))
    , fft(new FFTCalculate(nullptr))
{
    ui->setupUi(this);
    // Amplitude and offset in rpm, current excitation in percent: whole numbers.
    for (QLineEdit *field : {ui->lineEdit_3, ui->lineEdit_4, ui->lineEdit_5})
        MotionSafety::numbersOnly(field);
    progress->installEventFilter(this);

    reconnect(this, &MechanicalCharacteristic::MCfftCal, fft, &FFTCalculate::MCfftCal);
    reconnect(fft, &FFTCalculate::overMCFFT, this, &MechanicalCharacteristic::overMCFFT);

    mcPlot->setTracerVisible(false);
    mcPlot->MCTracerShow(false);

    mcPlot->setBackground(QBrush(Qt::black));
    auto *layout = new QGridLayout(ui->MCwidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mcPlot);
    mcPlot->setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    if (mcPlot->legend)
        mcPlot->legend->setVisible(false);

    QCPAxisRect *rect = mcPlot->plotAxisRect;
    colourAxis(phaseAxis(), Qt::green);
    colourAxis(gainAxis(), Qt::red);
    colourAxis(rect->axis(QCPAxis::atBottom), Qt::green);
    for (QCPAxis *frame : {rect->axis(QCPAxis::atRight), rect->axis(QCPAxis::atTop)}) {
        if (!frame)
            continue;
        colourAxis(frame, kFrameColour);
        frame->setTicks(false);
        frame->setBasePen(QPen(QBrush(kFrameColour), 4, Qt::SolidLine));
    }
    phaseAxis()->setSubTicks(false);
    gainAxis()->setSubTicks(false);

    paintButton(ui->phasePushButton, Qt::green);
    paintButton(ui->gainPushButton, Qt::red);
    paintButton(ui->backgroundPushButton, Qt::black);

    QCPAxis *bottom = rect->axis(QCPAxis::atBottom);
    mcPlot->addGraph(bottom, phaseAxis());
    mcPlot->addGraph(bottom, gainAxis());

    using RangeSignal = void (QCPAxis::*)(const QCPRange &, const QCPRange &);
    const RangeSignal rangeChanged = &QCPAxis::rangeChanged;
    reconnect(bottom, rangeChanged, mcPlot, &MzcCustomPlot::MCBottomrangeChanged);
    reconnect(phaseAxis(), rangeChanged, mcPlot, &MzcCustomPlot::MCLeft0rangeChanged);
    reconnect(gainAxis(), rangeChanged, mcPlot, &MzcCustomPlot::MCLeft1rangeChanged);
    reconnect(mcPlot, &QCustomPlot::mouseDoubleClick, this, &MechanicalCharacteristic::mcMouseDoubleClick);
    MotionSafety::noDefaultButtons(this);
}

MechanicalCharacteristic::~MechanicalCharacteristic()
{
    delete fft;
    delete ui;
}

QCPAxis *MechanicalCharacteristic::phaseAxis() const
{
    return mcPlot->plotAxisRect->axis(QCPAxis::atLeft, 0);
}

QCPAxis *MechanicalCharacteristic::gainAxis() const
{
    return mcPlot->plotAxisRect->axis(QCPAxis::atLeft, 1);
}

void MechanicalCharacteristic::colourAxis(QCPAxis *axis, const QColor &colour)
{
    if (!axis)
        return;
    axis->setBasePen(QPen(colour));
    axis->setLabelColor(colour);
    axis->setTickLabelColor(colour);
    axis->setTickPen(QPen(colour));
    axis->setSubTickPen(QPen(colour));
}

void MechanicalCharacteristic::paintButton(QPushButton *button, const QColor &colour)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::Active, QPalette::Button, colour);
    palette.setColor(QPalette::Inactive, QPalette::Button, colour);
    palette.setColor(QPalette::Disabled, QPalette::Button, colour);
    button->setPalette(palette);
    button->setAutoFillBackground(true);
}

// ---- test ----------------------------------------------------------------------------------------

void MechanicalCharacteristic::startTest()
{
    if (MotionSafety::refuseMotion(this) || DriveJob::refuseBusy(this))
        return;
    const bool closedLoop = ui->ch1_checkBox_4->isChecked();
    ui->pushButton_3->setEnabled(false);
    ui->pushButton_4->setEnabled(true);
    ui->ch1_checkBox_4->setEnabled(false);
    ui->ch1_checkBox_5->setEnabled(false);
    (closedLoop ? ui->lineEdit_3 : ui->lineEdit_5)->setEnabled(false);

    MC_PARA &mc = m_parameter._MC;
    mc.ClosedLoop = closedLoop ? 1 : 0;
    mc.ReadyValue = 0;
    mc.TestState = 0;
    mc.UploadSegment = 0;
    m_parameter._modbus.CyclicPoll = false;
    awaitingResult = true;
    // Last: from here the request belongs to the worker.
    mc.TestRunning = 1;

    // A closed-loop test uploads two recordings of 64 blocks.
    const int maximum = closedLoop ? 127 : 63;
    m_parameter._DATACURVE.ProgressText = closedLoop ? tr("速度闭环机械特性测试中") : tr("速度开环机械特性测试中");
    progress->initProgress(maximum);

    mcPlot->graph(0)->data()->clear();
    mcPlot->graph(1)->data()->clear();
    mcPlot->replot(QCustomPlot::rpRefreshHint);
    progress->show();
}

void MechanicalCharacteristic::setIdleControls()
{
    ui->pushButton_3->setEnabled(true);
    ui->pushButton_4->setEnabled(false);
    ui->ch1_checkBox_4->setEnabled(true);
    ui->ch1_checkBox_5->setEnabled(true);
    (ui->ch1_checkBox_4->isChecked() ? ui->lineEdit_3 : ui->lineEdit_5)->setEnabled(true);
}

// "终 止": the test ends and the user is told that it leaves no new result.
void MechanicalCharacteristic::stopTest()
{
    const bool wasRunning = awaitingResult;
    endTest();
    if (wasRunning)
        QMessageBox::information(this, tr("提示："), tr("机械特性测试已终止，没有新的测试结果！"), QMessageBox::Ok);
}

void MechanicalCharacteristic::endTest()
{
    setIdleControls();
    // The worker sees the cleared flag at its next state poll, writes its stop script and still
    // reports MCCloseOver; that report is not drawn.
    awaitingResult = false;
    m_parameter._MC.TestRunning = 0;
    m_parameter._modbus.CyclicPoll = true;
    progress->close();
}

bool MechanicalCharacteristic::eventFilter(QObject *watched, QEvent *event)
{
    // The box hides itself here; every other hiding of it (a finished, stopped or failed test)
    // clears the test first. Queued, the box's own hiding is over before "终 止" tells the user.
    // A box hidden with the link gone is no stop of the operator's: the test failed.
    if (watched == progress && event->type() == QEvent::Hide && awaitingResult
        && (m_parameter._MC.TestRunning || LinkState::isDown()))
        QMetaObject::invokeMethod(this, [this] {
            if (!awaitingResult)
                return;
            if (LinkState::isDown())
                MCTestFailed(MC_PARA::TestLinkLost);
            else
                stopTest();
        }, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

void MechanicalCharacteristic::stopMotion()
{
    if (ui->pushButton_4->isEnabled())
        endTest();
}

void MechanicalCharacteristic::GetWarming(int index)
{
    // Whichever comes first, this code or the worker's own failure report, ends the test once and
    // says the link was lost; the busy box and the stop button do not stay behind. The worker may
    // have set TestRunning back with the port, and the busy box may be gone by now: the test is
    // this window's own until its result or its failure has been taken.
    if (LinkState::isDown(index))
        MCTestFailed(MC_PARA::TestLinkLost);
}

void MechanicalCharacteristic::MCCloseOver()
{
    // The worker clears TestRunning before it reports a finished test. Still set, it belongs to
    // a test started after "终 止": this report is the stopped job's, and the new test goes on.
    if (awaitingResult && m_parameter._MC.TestRunning)
        return;
    setIdleControls();
    progress->close();
    // After "终 止" the buffers hold the previous test's samples, or a part of this one's.
    if (!awaitingResult)
        return;
    awaitingResult = false;
    emit MCfftCal();
}

void MechanicalCharacteristic::MCTestFailed(int reason)
{
    if (!awaitingResult)
        return;
    endTest();
    const QString why = reason == MC_PARA::DriveNotReady ? tr("伺服驱动器未就绪，机械特性测试未进行！")
                                                         : tr("通讯中断，机械特性测试未完成！");
    QMessageBox::warning(this, tr("警告："), why, QMessageBox::Ok);
}

void MechanicalCharacteristic::overMCFFT()
{
    mcPlot->graph(0)->setPen(QPen(QBrush(phaseAxis()->basePen().color()), 1, Qt::SolidLine));
    mcPlot->graph(1)->setPen(QPen(QBrush(gainAxis()->basePen().color()), 1, Qt::SolidLine));
    CurveS(ui->spinBox->value());
}

void MechanicalCharacteristic::SpdCmdAmpltd(QString str)
{
    bool ok = false;
    const int value = str.toInt(&ok);
    if (ok && value >= 1 && value <= 50) {
        m_parameter._MC.SpeedAmplitude = quint16(value);
        return;
    }
    QMessageBox::critical(this, tr("警告："), tr("参数设置超出范围或数据类型错误，请重新输入！"), QMessageBox::Ok);
    ui->lineEdit_3->setText(QString::number(m_parameter._MC.SpeedAmplitude));
}

// ---- curves ---------------------------------------------------------------------------------------

void MechanicalCharacteristic::CurveS(int num)
{
    QCPGraph *phase = mcPlot->graph(0);
    QCPGraph *gain = mcPlot->graph(1);
    phase->data()->clear();
    gain->data()->clear();

    const SmoothedResponse curves = smoothResponse(num);
    gain->addData(curves.gainKey, curves.gainValue);
    phase->addData(curves.phaseKey, curves.phaseValue);

    if (ui->ch1_checkBox_3->isChecked())
        showFirstGainPoint();
    tracerShow(ui->checkBox->isChecked());
    mcPlot->replot(QCustomPlot::rpRefreshHint);
}

void MechanicalCharacteristic::showFirstGainPoint()
{
    QCPGraph *gain = mcPlot->graph(1);
    if (gain->data()->isEmpty())
        return;
    const auto first = gain->data()->constBegin();
    ui->lineEdit->setText(QString::number(first->value, 'f', 2));
    ui->lineEdit_2->setText(QString::number(first->key, 'f', 2));
}

void MechanicalCharacteristic::graph0Color()
{
    pickGraphColour(0, phaseAxis(), ui->phasePushButton);
}

void MechanicalCharacteristic::graph1Color()
{
    pickGraphColour(1, gainAxis(), ui->gainPushButton);
}

void MechanicalCharacteristic::pickGraphColour(int graph, QCPAxis *axis, QPushButton *button)
{
    const QColor colour = QColorDialog::getColor(axis->basePen().color(), this, tr("曲线颜色对话框"),
                                                 QColorDialog::ShowAlphaChannel);
    if (!colour.isValid())
        return;
    paintButton(button, colour);
    colourAxis(axis, colour);
    mcPlot->graph(graph)->setPen(QPen(QBrush(colour), 1, Qt::SolidLine));
    mcPlot->replot(QCustomPlot::rpRefreshHint);
}

void MechanicalCharacteristic::backgroundColor()
{
    const QColor current = ui->backgroundPushButton->palette().color(QPalette::Button);
    const QColor colour = QColorDialog::getColor(current, this, tr("背景颜色对话框"), QColorDialog::ShowAlphaChannel);
    if (!colour.isValid())
        return;
    paintButton(ui->backgroundPushButton, colour);
    mcPlot->setBackground(QBrush(colour, Qt::SolidPattern));
    mcPlot->replot(QCustomPlot::rpRefreshHint);
}

void MechanicalCharacteristic::gainGraphShow(bool isShow)
{
    mcPlot->graph(1)->setVisible(isShow);
    mcPlot->replot(QCustomPlot::rpRefreshHint);
}

void MechanicalCharacteristic::phaseGraphShow(bool isShow)
{
    mcPlot->graph(0)->setVisible(isShow);
    mcPlot->replot(QCustomPlot::rpRefreshHint);
}

void MechanicalCharacteristic::Fshow(bool isShow)
{
    QCPGraph *gain = mcPlot->graph(1);
    if (isShow) {
        gain->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssPlusCircle, QPen(Qt::red), QBrush(Qt::blue), 10));
        gain->setScatterSkip(kMarkerSkip);
        showFirstGainPoint();
    } else {
        gain->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone, 6));
        ui->lineEdit->clear();
        ui->lineEdit_2->clear();
    }
    mcPlot->replot(QCustomPlot::rpRefreshHint);
}

void MechanicalCharacteristic::tracerShow(bool isShow)
{
    if (mcPlot->graph(0)->data()->isEmpty())
        return;
    mcPlot->MCTracerShow(isShow);
    m_parameter._MC.TracerOn = isShow ? 1 : 0;
}

void MechanicalCharacteristic::mcMouseDoubleClick(QMouseEvent *event)
{
    if (!event || event->button() != Qt::RightButton)
        return;
    mcPlot->plotAxisRect->axis(QCPAxis::atBottom)->setRange(kFrequencyRange);
    phaseAxis()->setRange(kPhaseRange);
    gainAxis()->setRange(kGainRange);
    mcPlot->replot(QCustomPlot::rpRefreshHint);
}

void MechanicalCharacteristic::setNotchFilter()
{
    notch->exec();
}

// ---- result file ----------------------------------------------------------------------------------

void MechanicalCharacteristic::SaveMCdata()
{
    const QString folder = AppPath::resolve(QStringLiteral("/Data/MC"));
    QDir dir(folder);
    if (dir.exists())
        qDebug() << "MC folder exists" << folder;
    else
        qDebug() << "MC folder created" << folder << QDir().mkdir(folder);

    const QString path = QFileDialog::getSaveFileName(nullptr, tr("保存数据"), folder + QStringLiteral("/ServoMCPara.csv"),
                                                      QStringLiteral("ServoMCPara files (*.csv)"));
    if (path.isEmpty())
        return;
    writeMCdata(path);
}

bool MechanicalCharacteristic::writeMCdata(const QString &path)
{
    // The mode line tells the boxes as they stand now, not the mode the samples were taken in.
    QString mode;
    if (ui->ch1_checkBox_4->isChecked())
        mode = tr("速度闭环模式");
    else if (ui->ch1_checkBox_5->isChecked())
        mode = tr("速度开环模式");
    else
        mode = tr("未知模式");
    const SafeFile::Outcome outcome = SafeFile::writeText(path, [&mode](QTextStream &out) {
        const MC_PARA &mc = m_parameter._MC;
        out << tr("测试模式") << ',' << mode << '\n';
        out << tr("速度环频率") << ',' << uint(mc.SampleFreq.load()) << ',' << "Hz" << '\n';
        out << tr("速度振幅") << ',' << uint(mc.SpeedAmplitude) << ',' << "rpm" << '\n';
        // The offset field is not sent to the drive; the file records the form's fixed 20 rpm.
        out << tr("偏移量") << ',' << "20" << ',' << "rpm" << '\n';
        out << tr("输入") << ',' << tr("输出") << '\n';
        for (int i = 0; i < MC_PARA::SampleCount; ++i)
            out << int(mc.Command[i]) << ',' << int(mc.Response[i]) << '\n';
        return true;
    });
    return SafeFile::reported(this, outcome);
}

void MechanicalCharacteristic::importData()
{
}

// ---- show and close ------------------------------------------------------------------------------

void MechanicalCharacteristic::showEvent(QShowEvent *event)
{
    ui->lineEdit_3->setText(QString::number(m_parameter._MC.SpeedAmplitude));
    ui->lineEdit->clear();
    ui->lineEdit_2->clear();
    ui->ch1_checkBox_3->setChecked(false);
    mcPlot->replot(QCustomPlot::rpRefreshHint);
    QDialog::showEvent(event);
}

void MechanicalCharacteristic::closeEvent(QCloseEvent *event)
{
    mcPlot->graph(0)->data()->clear();
    mcPlot->graph(1)->data()->clear();
    mcPlot->replot(QCustomPlot::rpRefreshHint);
    endTest();
    QDialog::closeEvent(event);
}

// Esc or the owner hides the window without a close event: a test under way stops as with the
// stop button, so the drive's excitation never outlives its window.
void MechanicalCharacteristic::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (ui->pushButton_4->isEnabled())
        endTest();
}
