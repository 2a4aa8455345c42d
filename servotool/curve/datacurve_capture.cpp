// The oscilloscope's captures: sampling period, single capture with its upload and decoding,
// continuous capture with its scrolling chart, and the reaction to the link state.

#include "curve/datacurve.h"
#include "ui_datacurve.h"

#include "curve/curveprogress.h"
#include "curve/mzccustomplot.h"
#include "System/drivejob.h"
#include "qextserialport/win_qextserialport.h"
#include "serial/linkcode.h"
#include "serial/linkstate.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"
#include "reconnect.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QMutexLocker>

#include <chrono>

namespace
{
const QString IdleSingle = QStringLiteral("单次采样");
const QString IdleContinuous = QStringLiteral("动态采样");
const QString RunningText = QStringLiteral("正在采样...(停止)");
// Points a continuous chart keeps between trims, and the stretch of time a trim keeps.
constexpr quint32 TrimEvery = 32765;
constexpr double KeepMs = 8192.0;
constexpr double WindowMs = 4096.0;
// A screen shows a new frame every 16-17 ms; at 115200 baud a group comes every 12 ms. Replotting
// once per group kept the GUI thread busy drawing lines nobody could see. A group is shown at once
// when it comes after the plot has stood this long since its last replot, or when the oldest
// group not shown yet was handed over this long ago: on a steady stream the replots fall on
// arrivals, a few groups apart, at a pace the eye takes for smooth scrolling.
constexpr qint64 ContinuousReplotMs = 40;
// When no group comes to trigger it, the timer shows the waiting ones this much later than the
// pace: late enough to let the next arrival of a steady stream come first.
constexpr qint64 ContinuousReplotGraceMs = ContinuousReplotMs / 2;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

void datacurve::Frequency()
{
    const quint16 value = ScopeData::readU16(ui->lineEdit->text());
    if (value >= 1 && value <= 9999) {
        m_parameter._DATACURVE.FrequencyFactor = value;
        return;
    }
    QMessageBox::critical(this, tr("警告："), tr("采样周期设置范围1~9999！"), QMessageBox::Ok);
    ui->lineEdit->setText(QString::number(m_parameter._DATACURVE.FrequencyFactor));
}

// Port, link and channel checks of a start; false (after its message) when the start is refused.
bool datacurve::linkReady(const QString &channelsOffText, bool needChosenSource)
{
    MyThread *worker = serial ? serial->myThread : nullptr;
    QString refusal;
    bool anyOn = false;
    bool anySource = false;
    for (int ch = 0; ch < 4; ++ch) {
        anyOn = anyOn || channelOn(ch);
        // The single capture asks for a chosen channel with a source, the continuous one for a
        // source in any list.
        anySource = anySource || ((!needChosenSource || channelOn(ch)) && channelSource(ch) != 0);
    }
    if (!worker || !worker->portMade())
        refusal = tr("串口未建立！");
    else if (!m_parameter._modbus.SerialOpen)
        refusal = tr("串口未打开！");
    else if (!linkUp)
        refusal = tr("串口通讯中断！");
    else if (!anyOn)
        refusal = channelsOffText;
    else if (!anySource)
        refusal = tr("无可采集数据，请重新选择！");
    if (refusal.isEmpty())
        return true;
    QMessageBox::critical(this, tr("提示："), refusal, QMessageBox::Ok);
    return false;
}

void datacurve::fillSourceWords()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    dc.ScopeData[1] = dc.FrequencyFactor;
    dc.ScopeData[2] = ScopeData::sourceWord(dc.ChannelSource[0], dc.ChannelSource[1]);
    dc.ScopeData[3] = ScopeData::sourceWord(dc.ChannelSource[2], dc.ChannelSource[3]);
}

// ---- single capture ----------------------------------------------------------------------------

bool datacurve::SingleSample()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    if (ui->pushButton_2->text() != IdleSingle) {
        cancelSingleSample();
        return true;
    }
    if (!linkReady(tr("采样通道都未激活！"), true) || DriveJob::refuseBusy(this))
        return false;

    for (int ch = 0; ch < 4; ++ch)
        if (QCPGraph *g = graph(ch))
            g->data()->clear();
    customPlot->replot(QCustomPlot::rpRefreshHint);

    ui->pushButton_2->setText(RunningText);
    ui->tabWidget->setEnabled(false);
    ui->pushButton->setEnabled(false);
    ui->pushButton_3->setEnabled(false);

    dc.ProgressText = QStringLiteral("伺服数据处理中");
    curveProgress->initProgress(63);
    dc.Progress = 0;
    curveProgress->show();

    MyThread *worker = serial->myThread;
    reconnect(worker, &MyThread::SingleSampleResponse, this, &datacurve::SingleSampleResponse);

    dc.SampleSegment = 0;
    dc.UploadIdle = 0;
    dc.SingleStart = 1;
    dc.SingleArmed = 0;
    dc.UploadDone = 0;
    dc.UploadNext = 0;
    dc.SegmentStart = 1;
    dc.UploadAddress = 0xAD00;
    dc.ScopeData[0] = 10;
    fillSourceWords();
    dc.ScopeData[10] = 1;
    // The worker looks at the request flags only while the status cycle is off: last.
    m_parameter._modbus.CyclicPoll = false;
    return true;
}

void datacurve::cancelSingleSample()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    ui->pushButton_2->setText(IdleSingle);
    dc.UploadIdle = 1;
    dc.SampleSegment = 0;
    dc.Progress = 0;
    dc.UploadNext = 0;
    dc.SingleStart = 0;
    dc.SingleArmed = 0;
    dc.UploadDone = 0;
    dc.SegmentStart = 0;
    // The worker's receive buffer and request record stay the worker's: it discards stale input
    // before every request it writes.
    m_parameter._modbus.CyclicPoll = true;
    if (serial && serial->myThread)
        disconnect(serial->myThread, &MyThread::SingleSampleResponse, this, &datacurve::SingleSampleResponse);
    curveProgress->close();
    ui->tabWidget->setEnabled(true);
    ui->pushButton->setEnabled(true);
    ui->pushButton_3->setEnabled(true);
}

void datacurve::SingleSampleResponse(int status)
{
    if (status != 2)
        return;
    m_parameter._DATACURVE.ProgressText = QStringLiteral("伺服数据采集完成，上位正在获取数据中");
    if (serial && serial->myThread)
        disconnect(serial->myThread, &MyThread::SingleSampleResponse, this, &datacurve::SingleSampleResponse);
    m_parameter._DATACURVE.UploadNext = 1;
    m_parameter._modbus.CyclicPoll = false;
}

void datacurve::SingleSampleFinish()
{
    // A finish that arrives after a cancel belongs to no capture of this page.
    if (ui->pushButton_2->text() == IdleSingle)
        return;
    for (int ch = 0; ch < 4; ++ch) {
        const int s = channelSource(ch);
        if (channelOn(ch) && s != 0) {
            setAxisColor(channelAxes[ch], channelColor(ch));
            setAxisLabel(channelAxes[ch], s, axisName(ch));
            plotCapturedChannel(ch);
        } else {
            setAxisColor(channelAxes[ch], Qt::green);
            channelAxes[ch]->setLabel(axisName(ch));
        }
    }
    customPlot->rescaleAxes(true);
    customPlot->replot(QCustomPlot::rpRefreshHint);

    curveProgress->close();
    // The capture is in: the link is free for the next job.
    m_parameter._DATACURVE.UploadIdle = 1;
    m_parameter._DATACURVE.SingleArmed = 0;
    m_parameter._DATACURVE.Progress = 0;
    ui->pushButton_2->setText(IdleSingle);
    ui->tabWidget->setEnabled(true);
    ui->pushButton->setEnabled(true);
    ui->pushButton_3->setEnabled(true);
}

void datacurve::plotCapturedChannel(int ch)
{
    QCPGraph *g = ensureGraph(ch);
    QPen pen(QBrush(channelColor(ch), Qt::SolidPattern), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    g->setPen(pen);
    g->setVisible(true);
    customPlot->replot();
    unpackChannelRing(ch, channelSource(ch));
}

void datacurve::unpackChannelRing(int ch, int source)
{
    const DATACURVE_PARA &dc = m_parameter._DATACURVE;
    if (source < 0 || source >= DATACURVE_PARA::SourceCount)
        return;
    const quint16 reached = dc.TriggerPosition;
    const quint16 set = dc.TriggerPositionSet;
    const double scale = double(dc.ChannelScale[source]);
    QVector<QCPGraphData> &points = channelPoints[ch];
    points.resize(DATACURVE_PARA::RingSize);
    for (int i = 0; i < DATACURVE_PARA::RingSize; ++i) {
        const qint32 sample = dc.SampleBuffer[ch][ScopeData::ringIndex(i, reached, set)];
        points[i] = QCPGraphData(ScopeData::pointTime(dc.FrequencyFactor, quint32(i)), double(sample) * scale);
    }
    setChannelPoints(points, graph(ch), ch);
}

void datacurve::setChannelPoints(const QVector<QCPGraphData> &points, QCPGraph *g, int ch)
{
    if (!g)
        return;
    g->data()->clear();
    g->data()->set(points, true);
    if (channelCheckBoxes[ch]->isChecked())
        g->rescaleAxes(true);
    else
        g->setVisible(false);
    customPlot->replot(QCustomPlot::rpRefreshHint);
}

// ---- continuous capture ------------------------------------------------------------------------

bool datacurve::ContinuousSample()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    // The stream needs at least 30 x 62.5 us per point to keep up with the line.
    if (dc.FrequencyFactor <= 29) {
        QMessageBox::critical(this, tr("警告："), tr("当前采样最小周期为60(*62.5us)！"), QMessageBox::Ok);
        dc.FrequencyFactor = 60;
        ui->lineEdit->setText(QStringLiteral("60"));
        return false;
    }
    if (ui->pushButton_3->text() != IdleContinuous) {
        stopContinuous();
        return true;
    }
    if (!linkReady(tr("采样通道都未激活，请激活重试！"), false) || DriveJob::refuseBusy(this))
        return false;
    startContinuous();
    return true;
}

void datacurve::startContinuous()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    setCaptureControlsEnabled(false);
    emit TracerShow(false);
    dc.ContinuousCount = 0;
    continuousRunning = true;
    reconnect(this, &datacurve::refreshLinePosition, customPlot, &MzcCustomPlot::refreshLinePosition);
    ui->pushButton_3->setText(RunningText);
    continuousFirstPoint = true;

    MyThread *worker = serial->myThread;
    reconnect(worker, &MyThread::ContinuousOneGroupOver, this, &datacurve::paintContinuousCurve);
    continuousReplotEnd = 0;
    continuousOldestHandOver->store(0);
    disconnect(continuousHandOverStamp);
    continuousHandOverStamp = connect(
        worker, &MyThread::ContinuousOneGroupOver, worker,
        [oldest = continuousOldestHandOver] {
            qint64 none = 0;
            oldest->compare_exchange_strong(none, steadyMs());
        },
        Qt::DirectConnection);
    reconnect(worker, &MyThread::ContinuousOneGroupAlarm, this, &datacurve::ContinuousOneGroupAlarm);

    m_parameter._modbus.CyclicPoll = false;
    dc.ScopeData[0] = 11;
    fillSourceWords();
    dc.ContinuousStart = 1;
    dc.ContinuousFirst = 1;
    emit mStart();

    for (int ch = 0; ch < 4; ++ch) {
        const int s = channelSource(ch);
        if (channelOn(ch) && s != 0) {
            setAxisColor(channelAxes[ch], channelColor(ch));
            setAxisLabel(channelAxes[ch], s, axisName(ch));
            QCPGraph *g = ensureGraph(ch);
            g->setPen(QPen(QBrush(channelColor(ch), Qt::SolidPattern), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            g->data()->clear();
        } else {
            if (QCPGraph *g = graph(ch))
                g->data()->clear();
            setAxisColor(channelAxes[ch], Qt::green);
            channelAxes[ch]->setLabel(axisName(ch));
            channelAxes[ch]->setRange(-10, 10);
        }
    }
    showTimeAxis(false);
    // Antialiased polylines cost the GUI thread half of each replot, and curves moving across
    // the screen many times a second show no stair steps: sampling draws them plain.
    customPlot->setNotAntialiasedElements(customPlot->notAntialiasedElements() | QCP::aePlottables);
    customPlot->replot(QCustomPlot::rpRefreshHint);
}

void datacurve::showTimeAxis(bool shown)
{
    QCPAxisRect *rect = customPlot->plotAxisRect;
    QCPAxis *bottom = rect->axis(QCPAxis::atBottom, 0);
    bottom->setTickLabels(shown);
    bottom->setTicks(shown);
    rect->axis(QCPAxis::atTop, 0)->setTicks(shown);
}

// Common end of a stop and of the decode alarm: the page goes idle and asks the worker to stop.
void datacurve::endContinuousDrawing()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    dc.ContinuousStop = 1;
    dc.ContinuousStart = 0;
    dc.ContinuousRunning = 0;
    showContinuousIdle();
    // Enabled again once the worker reports the drive's acknowledgement.
    ui->pushButton_3->setEnabled(false);
}

void datacurve::showContinuousIdle()
{
    // Groups handed over or drawn but not shown yet are shown by the replot below, at once.
    if (drawContinuousGroups() || continuousReplot->isActive()) {
        continuousReplot->stop();
        emit refreshLinePosition();
    }
    if (serial && serial->myThread)
        disconnect(serial->myThread, &MyThread::ContinuousOneGroupOver, this, &datacurve::paintContinuousCurve);
    disconnect(continuousHandOverStamp);
    disconnect(this, &datacurve::refreshLinePosition, customPlot, &MzcCustomPlot::refreshLinePosition);
    setCaptureControlsEnabled(true);
    continuousRunning = false;
    ui->pushButton_3->setText(IdleContinuous);
    {
        DATACURVE_PARA &dc = m_parameter._DATACURVE;
        QMutexLocker lock(&dc.ContinuousMutex);
        dc.ContinuousData.clear();
    }
    // Every end of the sampling comes here: the stop, the decode alarm, an E-stop, a lost link.
    showTimeAxis(true);
    customPlot->setNotAntialiasedElements(customPlot->notAntialiasedElements() & ~QCP::aePlottables);
    customPlot->replot(QCustomPlot::rpRefreshHint);
    emit mStop();
}

void datacurve::stopContinuous()
{
    endContinuousDrawing();
    emit TracerShow(true);
}

void datacurve::paintContinuousCurve()
{
    if (!drawContinuousGroups())
        return;
    const qint64 now = steadyMs();
    const qint64 oldest = continuousOldestHandOver->load();
    const bool stood = continuousReplotEnd == 0 || now - continuousReplotEnd >= ContinuousReplotMs;
    const bool waited = oldest != 0 && now - oldest >= ContinuousReplotMs;
    if (stood || waited)
        showContinuousGroups();
    else if (!continuousReplot->isActive())
        continuousReplot->start(int((oldest ? oldest : now) + ContinuousReplotMs + ContinuousReplotGraceMs - now));
}

bool datacurve::drawContinuousGroups()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    bool drew = false;
    double x = 0.0;
    while (true) {
        QByteArray group;
        {
            QMutexLocker lock(&dc.ContinuousMutex);
            if (dc.ContinuousData.isEmpty())
                break;
            group = dc.ContinuousData.takeFirst();
        }
        for (int j = 0; j < 8; ++j) {
            dc.ContinuousCount += 1;
            x = ScopeData::pointTime(dc.FrequencyFactor, dc.ContinuousCount);
            for (int ch = 0; ch < 4; ++ch) {
                const int s = channelSource(ch);
                if (!channelOn(ch) || s == 0)
                    continue;
                const double value = double(ScopeData::groupSample(group, ch, j)) * double(dc.ChannelScale[s]);
                if (continuousFirstPoint)
                    continuousRange[ch] = qMakePair(value, value);
                if (QCPGraph *g = graph(ch))
                    g->addData(x, value);
                continuousRange[ch].first = qMin(continuousRange[ch].first, value);
                continuousRange[ch].second = qMax(continuousRange[ch].second, value);
            }
            continuousFirstPoint = false;
            if (dc.ContinuousCount % TrimEvery == 0) {
                for (int ch = 0; ch < 4; ++ch)
                    if (QCPGraph *g = graph(ch))
                        g->data()->removeBefore(x - KeepMs);
            }
        }
        drew = true;
    }
    if (drew)
        customPlot->plotAxisRect->axis(QCPAxis::atBottom, 0)->setRange(x, WindowMs, Qt::AlignRight);
    return drew;
}

void datacurve::showContinuousGroups()
{
    continuousReplot->stop();
    // Cleared before the groups are taken: a group handed over in between is shown now and only
    // brings the next replot forward.
    continuousOldestHandOver->store(0);
    // Groups whose signals still wait behind this replot are shown by it.
    drawContinuousGroups();
    emit refreshLinePosition();
    customPlot->replot(QCustomPlot::rpRefreshHint);
    continuousReplotEnd = steadyMs();
}

void datacurve::ContinuousOneGroupAlarm()
{
    qDebug() << "动态采样警报";
    if (serial && serial->myThread)
        disconnect(serial->myThread, &MyThread::ContinuousOneGroupAlarm, this, &datacurve::ContinuousOneGroupAlarm);
    endContinuousDrawing();
    QMessageBox::critical(this, tr("出现错误："), tr("采样数据解析出现错误，请重新尝试！"), QMessageBox::Ok);
}

void datacurve::GetWarming(const int &index)
{
    if (index == LinkCode::Opening || index == LinkCode::Restored) {
        linkUp = true;
        return;
    }
    // A read timeout the port passes on (8) is no lost link to the job windows, but a capture
    // lives on reads: it ends here too.
    if (!LinkState::isDown(index) && index != LinkCode::ReadTimeout)
        return;
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    dc.ContinuousStop = 0;
    dc.ContinuousStart = 0;
    dc.ContinuousRunning = 0;
    linkUp = false;
    m_parameter._modbus.CyclicPoll = true;
    setCaptureControlsEnabled(true);
    // Without the link a single capture cannot go on: it ends as a cancel ends it, so its
    // progress box and busy button do not wait for a click that nobody knows is needed.
    if (ui->pushButton_2->text() != IdleSingle)
        cancelSingleSample();
    // Sampling ends with the link as when the worker ends it itself: the page goes idle as after
    // the user's stop, with the main window's actions and the cursors back.
    stopContinuousSample();
}
