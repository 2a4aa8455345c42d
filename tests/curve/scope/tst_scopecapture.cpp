// Captures of the oscilloscope page against the simulated drive: the link opened through the serial
// settings dialog, the page wired as the main window wires it.

#include "scopepage.h"

#include "curve/curveprogress.h"
#include "curve/triggersetting.h"

#include <QLineEdit>
#include <QTextCodec>

using ScopePage::Fixture;

namespace
{
const int kCapture = 60000; // a whole upload on a loaded machine
const QString IdleSingle = QStringLiteral("单次采样");
const QString Running = QStringLiteral("正在采样...(停止)");

QList<QPair<quint16, quint16>> writes(const DriveSim &sim, quint16 from, quint16 to)
{
    QList<QPair<quint16, quint16>> out;
    for (const DriveSim::Request &r : sim.requests())
        // The status cycle's own sampler stop (0x3214 = 2) is not part of a capture's request.
        if (r.function == 0x06 && r.address >= from && r.address <= to && !(r.address == 0x3214 && r.value == 2))
            out.append({r.address, r.value});
    return out;
}
// Requests of one kind the drive got from log index `from` on.
int readsAfter(const DriveSim &sim, int from, quint16 reg)
{
    int n = 0;
    for (const DriveSim::Request &r : sim.requests().mid(from))
        n += r.function == 0x03 && r.address == reg;
    return n;
}
int writesAfter(const DriveSim &sim, int from, quint16 reg, quint16 value)
{
    int n = 0;
    for (const DriveSim::Request &r : sim.requests().mid(from))
        n += r.function == 0x06 && r.address == reg && r.value == value;
    return n;
}
// The time axis with its ticks and times (bottom), and the ticks of the top axis.
bool timeAxisShown(Fixture &fx)
{
    QCPAxisRect *rect = fx.page->customPlot->plotAxisRect;
    QCPAxis *bottom = rect->axis(QCPAxis::atBottom, 0);
    return bottom->tickLabels() && bottom->ticks() && rect->axis(QCPAxis::atTop, 0)->ticks();
}
// Continuous sampling of the feedback speed on `channel` at period 60, the shortest the page
// takes, started with the page's button.
void startStreaming(Fixture &fx, int channel)
{
    fx.choose(channel, 5);
    m_parameter._DATACURVE.FrequencyFactor = 60;
    fx.button("pushButton_3")->click();
}
} // namespace

class tst_ScopeCapture : public QObject
{
    Q_OBJECT
private slots:
    void singleCaptureWithTriggerShowsTheDrivesRecording();
    void singleCaptureOfOneChannelUploadsBothSegments();
    void cancelLeavesTheCaptureIdle();
    void continuousCaptureDrawsGroupsAndStops();
    void undecodableStreamStopsWithAMessage();
    void eStopShowsTheSamplingStopped();
    void linkDownFreesTheButtons();
    void unplugEndsTheSingleCapture_data();
    void unplugEndsTheSingleCapture();
    void closingThePageStopsTheStream();
};

void tst_ScopeCapture::singleCaptureWithTriggerShowsTheDrivesRecording()
{
    Fixture fx;
    QVERIFY(fx.build(true));
    fx.choose(1, 5);  // feedback speed, code 0x84
    fx.choose(2, 7);  // commanded torque, code 0x86, scale 0.1
    fx.choose(3, 10); // U current, code 0x89, scale 0.01
    fx.choose(4, 1);  // commanded position, code 0x80

    // Trigger: channel 1 rising edge, condition A, position 30 %.
    ModalAnswerer answerer;
    answerer.onShown = [](QWidget *w) {
        if (!qobject_cast<TriggerSetting *>(w))
            return;
        w->findChild<QComboBox *>("comboBox")->setCurrentIndex(1);
        w->findChild<QComboBox *>("comboBox_5")->setCurrentIndex(1);
        auto *position = w->findChild<QLineEdit *>("lineEdit_3");
        position->setText("30");
        emit position->editingFinished();
    };
    answerer.answer("确定");
    fx.button("pushButton")->click();
    QCOMPARE(m_parameter._DATACURVE.ScopeData[4], 0x0100);
    // The position typed is held now and goes out with the next OK.
    answerer.answer("确定");
    fx.button("pushButton")->click();
    QCOMPARE(m_parameter._DATACURVE.ScopeData[9], 300);

    fx.sim->clearLog();
    auto *progress = fx.page->findChild<CurveProgress *>();
    fx.button("pushButton_2")->click();
    QCOMPARE(fx.button("pushButton_2")->text(), Running);
    QVERIFY(progress->isVisible());
    QVERIFY(!fx.button("pushButton_3")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(fx.button("pushButton_2")->text(), IdleSingle, kCapture);
    QVERIFY(!progress->isVisible());
    QVERIFY(fx.button("pushButton_3")->isEnabled());
    QCOMPARE(int(m_parameter._DATACURVE.Progress), 0);

    const QList<QPair<quint16, quint16>> words = writes(*fx.sim, 0x320A, 0x3214);
    const QList<QPair<quint16, quint16>> expected{{0x320A, 10}, {0x320B, 10},    {0x320C, 0x8486}, {0x320D, 0x8980},
                                                  {0x320E, 0x0100}, {0x320F, 0}, {0x3210, 0},      {0x3211, 0},
                                                  {0x3212, 0},      {0x3213, 300}, {0x3214, 1}};
    QCOMPARE(words.mid(0, 11), expected);

    // Every point is the drive's recording, rotated by the trigger positions and scaled.
    const quint16 reached = m_parameter._DATACURVE.TriggerPosition;
    const quint16 set = m_parameter._DATACURVE.TriggerPositionSet;
    QCOMPARE(set, quint16(300));
    const double scales[4] = {1.0, double(0.1f), double(0.01f), 1.0};
    const QString labels[4] = {"Y0:反馈速度(rpm)", "Y1:指令转矩(%)", "Y2:U相反馈电流(A)", "Y3:指令位置(p)"};
    for (int ch = 0; ch < 4; ++ch) {
        QCPGraph *g = fx.graphOf(ch);
        QVERIFY(g);
        QCOMPARE(g->dataCount(), 1024);
        QCOMPARE(fx.axis(ch)->label(), labels[ch]);
        for (int i = 0; i < 1024; i += 37) {
            const double want = fx.drive->scope.captureSample(ch, ScopeData::ringIndex(i, reached, set)) * scales[ch];
            QCOMPARE(g->data()->at(i)->value, want);
            QCOMPARE(g->data()->at(i)->key, i * 0.625);
        }
        QVERIFY(g->data()->at(1023)->value != 0.0);
    }
    // The pattern carries the source code in bits 16..23: a wrong channel or segment shows here.
    const qint32 raw = qint32(fx.graphOf(3)->data()->at(1)->value);
    QCOMPARE((qAbs(raw) >> 16) & 0xFF, 0x80);
    QCOMPARE((qAbs(raw) >> 24) & 0x7, 4);

    fx.page->resize(1330, 577);
    fx.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(fx.page));
    fx.page->customPlot->replot();
    TestSupport::saveShot(fx.page, "scope_single_capture.png");
}

void tst_ScopeCapture::singleCaptureOfOneChannelUploadsBothSegments()
{
    Fixture fx;
    QVERIFY(fx.build(true));
    fx.choose(3, 5);
    fx.child<QCheckBox>("ch3_checkBox")->setChecked(false); // decoded, then hidden
    fx.button("pushButton_2")->click();
    QTRY_COMPARE_WITH_TIMEOUT(fx.button("pushButton_2")->text(), IdleSingle, kCapture);
    // Every block of both segments; a busy machine may ask for one again after a late reply.
    QVERIFY(fx.drive->blocksServed(0) >= 64);
    QVERIFY(fx.drive->blocksServed(1) >= 64);
    QCOMPARE(fx.graphOf(2)->dataCount(), 1024);
    QVERIFY(!fx.graphOf(2)->visible());
    for (int ch : {0, 1, 3}) {
        QCOMPARE(fx.axis(ch)->label(), QStringLiteral("Y%1").arg(ch));
        QCOMPARE(fx.axis(ch)->labelColor(), QColor(Qt::green));
        QVERIFY(!fx.graphOf(ch) || fx.graphOf(ch)->dataCount() == 0);
    }
    // Saved after the capture, the file says how it was taken.
    fx.page->saveDataToPro(fx.dir);
    const QString name = fx.dir.mid(fx.dir.lastIndexOf('/') + 1);
    QFile file(fx.dir + "/" + name + ".csv");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains(QTextCodec::codecForName("GB2312")->fromUnicode("采样模式(M),单次采样模式\r\n")));
    QVERIFY(text.contains("NULL,NULL,"));
}

void tst_ScopeCapture::cancelLeavesTheCaptureIdle()
{
    Fixture fx;
    QVERIFY(fx.build(true));
    fx.drive->scope.setCaptureTimeMs(4000);
    // A channel on without a source is no channel to capture.
    fx.choose(1, 0);
    ModalAnswerer answerer;
    answerer.answer("OK");
    fx.button("pushButton_2")->click();
    QCOMPARE(answerer.seen().value(0), QString("提示：|无可采集数据，请重新选择！"));
    QCOMPARE(fx.button("pushButton_2")->text(), IdleSingle);
    fx.choose(1, 5);
    fx.button("pushButton_2")->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_parameter._DATACURVE.SingleArmed.load(), 20000);
    const int cancelled = fx.sim->requests().size();
    fx.button("pushButton_2")->click();
    QCOMPARE(fx.button("pushButton_2")->text(), IdleSingle);
    QVERIFY(m_parameter._modbus.CyclicPoll);
    QVERIFY(m_parameter._DATACURVE.UploadIdle.load());
    QVERIFY(!fx.page->findChild<CurveProgress *>()->isVisible());
    QVERIFY(fx.button("pushButton_3")->isEnabled());
    // The drive's recording ends (finished, or stopped by the status cycle's sampler stop), and
    // two status passes start after that (an upload would be served in the first): nothing is
    // uploaded or plotted.
    QVERIFY(TestSupport::waitUntil([&] {
        return fx.drive->scope.captureCount() > 0 || writesAfter(*fx.sim, cancelled, 0x3214, 2) > 0;
    }, kCapture));
    const int over = fx.sim->requests().size();
    QVERIFY(TestSupport::waitUntil([&] { return readsAfter(*fx.sim, over, 0x2F3D) >= 2; }, kCapture));
    QCOMPARE(fx.drive->blocksServed(0), 0);
    QVERIFY(!fx.graphOf(0) || fx.graphOf(0)->dataCount() == 0);
}

void tst_ScopeCapture::continuousCaptureDrawsGroupsAndStops()
{
    Fixture fx;
    QVERIFY(fx.build(true));
    fx.choose(1, 5);
    fx.choose(2, 7);
    auto *period = fx.child<QLineEdit>("lineEdit");
    period->setText("60");
    emit period->editingFinished();
    QSignalSpy tracer(fx.page, &datacurve::TracerShow);

    fx.button("pushButton_3")->click();
    QCOMPARE(fx.button("pushButton_3")->text(), Running);
    QVERIFY(!fx.button("pushButton_2")->isEnabled());
    QCOMPARE(tracer.size(), 1);
    QCOMPARE(tracer.first().first().toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(fx.graphOf(0) && fx.graphOf(0)->dataCount() >= 160, 30000);

    // Point n is sample n % 8 of group n / 8; at period 60 each point is 3.75 ms further on.
    QCPGraph *g0 = fx.graphOf(0);
    QCPGraph *g1 = fx.graphOf(1);
    for (int n : {0, 1, 7, 8, 100, 159}) {
        const QByteArray hex = fx.drive->scope.groupData(n / 8).toHex();
        QCOMPARE(g0->data()->at(n)->value, double(ScopeData::groupSample(hex, 0, n % 8)));
        QCOMPARE(g1->data()->at(n)->value, ScopeData::groupSample(hex, 1, n % 8) * double(0.1f));
        QCOMPARE(g0->data()->at(n)->key, (n + 1) * 3.75);
    }
    // The newest 4096 ms are shown (the plot keeps the time axis at 0 or above).
    const QCPRange x = fx.page->customPlot->plotAxisRect->axis(QCPAxis::atBottom, 0)->range();
    const double newest = g0->data()->at(g0->dataCount() - 1)->key;
    QCOMPARE(x.upper, newest);
    QCOMPARE(x.lower, qMax(0.0, newest - 4096.0));
    // The scrolling time axis runs without ticks and times, the curves are drawn plain.
    QVERIFY(!timeAxisShown(fx));
    QVERIFY(fx.page->customPlot->notAntialiasedElements().testFlag(QCP::aePlottables));

    // A right double click fits the chosen channels to what they showed since the start.
    QMouseEvent right(QEvent::MouseButtonDblClick, QPointF(10, 10), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    fx.page->My_MouseDoubleClick(&right);
    bool found = false;
    const QCPRange values = g0->getValueRange(found);
    QVERIFY(fx.axis(0)->range().lower <= values.lower && fx.axis(0)->range().upper >= values.upper);
    QCOMPARE(fx.axis(2)->range(), QCPRange(-10, 10)); // CH3 has no source

    fx.page->resize(1330, 577);
    fx.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(fx.page));
    fx.page->customPlot->replot();
    TestSupport::saveShot(fx.page, "scope_continuous_capture.png");

    // Stop: idle at once, the button waits for the drive's acknowledgement.
    QSignalSpy stopped(fx.serial->myThread, &MyThread::stopContinuousSample);
    fx.button("pushButton_3")->click();
    QCOMPARE(fx.button("pushButton_3")->text(), QString("动态采样"));
    QCOMPARE(tracer.last().first().toBool(), true);
    QVERIFY(fx.button("pushButton_2")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(fx.button("pushButton_3")->isEnabled(), 20000);
    QCOMPARE(stopped.size(), 1);
    QVERIFY(!fx.drive->scope.streaming());
    QVERIFY(timeAxisShown(fx));
    QVERIFY(!fx.page->customPlot->notAntialiasedElements().testFlag(QCP::aePlottables));
    const int kept = g0->dataCount();
    QVERIFY(TestSupport::roundTrip(fx.serial->myThread->thread(), 60000, TestSupport::Boxes::Closed));
    QCOMPARE(g0->dataCount(), kept); // the curves stay, nothing more arrives
    QVERIFY(writes(*fx.sim, 0x320A, 0x320A).contains({0x320A, 11}));

    // Saved after a continuous capture the file says so.
    fx.page->saveDataToPro(fx.dir);
    QFile file(fx.dir + "/" + fx.dir.mid(fx.dir.lastIndexOf('/') + 1) + ".csv");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains(QTextCodec::codecForName("GB2312")->fromUnicode("采样模式(M),连续采样模式")));
}

void tst_ScopeCapture::undecodableStreamStopsWithAMessage()
{
    Fixture fx;
    QVERIFY(fx.build(true));
    fx.drive->scope.setWrongGroupHeaders(3);
    ModalAnswerer answerer;
    answerer.setDefaultAnswer("OK");
    startStreaming(fx, 1);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen().size(), 1, 20000);
    QCOMPARE(answerer.seen().first(), QString("出现错误：|采样数据解析出现错误，请重新尝试！"));
    QCOMPARE(fx.button("pushButton_3")->text(), QString("动态采样"));
    QTRY_VERIFY_WITH_TIMEOUT(fx.button("pushButton_3")->isEnabled(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!fx.drive->scope.streaming(), 20000);
    QVERIFY(TestSupport::roundTrip(fx.serial->myThread->thread(), 60000, TestSupport::Boxes::Closed));
    QCOMPARE(answerer.seen().size(), 1); // once per start
}

// An E-stop ends continuous sampling in the worker; the page shows it stopped as after its own
// stop button, and a start from there runs again.
void tst_ScopeCapture::eStopShowsTheSamplingStopped()
{
    Fixture fx;
    QVERIFY(fx.build(true));
    startStreaming(fx, 1);
    QTRY_VERIFY_WITH_TIMEOUT(fx.graphOf(0) && fx.graphOf(0)->dataCount() > 0, 20000);
    QSignalSpy tracer(fx.page, &datacurve::TracerShow);

    m_parameter._EStop.StopRequest = true;
    QTRY_VERIFY_WITH_TIMEOUT(!fx.drive->scope.streaming(), 20000);
    // The drive stops streaming before the worker's report of it reaches the page.
    QTRY_COMPARE_WITH_TIMEOUT(fx.button("pushButton_3")->text(), QString("动态采样"), 20000);
    QVERIFY(fx.button("pushButton_3")->isEnabled());
    QCOMPARE(fx.sim->registerValue(m_parameter._EStop.Register), quint16(1));
    QVERIFY(fx.button("pushButton_2")->isEnabled());
    QVERIFY(timeAxisShown(fx));
    QCOMPARE(tracer.size(), 1);
    QCOMPARE(tracer.first().first().toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(m_parameter._modbus.CyclicPoll, 20000);
    const int kept = fx.graphOf(0)->dataCount();
    QVERIFY(TestSupport::roundTrip(fx.serial->myThread->thread(), 60000, TestSupport::Boxes::Closed));
    QCOMPARE(fx.graphOf(0)->dataCount(), kept);

    fx.button("pushButton_3")->click();
    QCOMPARE(fx.button("pushButton_3")->text(), Running);
    QTRY_VERIFY_WITH_TIMEOUT(fx.drive->scope.streaming(), 20000);
    fx.button("pushButton_3")->click();
    QTRY_VERIFY_WITH_TIMEOUT(fx.button("pushButton_3")->isEnabled(), 20000);
}

void tst_ScopeCapture::linkDownFreesTheButtons()
{
    Fixture fx;
    QVERIFY(fx.build(true));
    startStreaming(fx, 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_parameter._DATACURVE.ContinuousRunning.load(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(fx.graphOf(0) && fx.graphOf(0)->dataCount() > 0, 20000);
    QSignalSpy tracer(fx.page, &datacurve::TracerShow);
    QVERIFY(!timeAxisShown(fx));
    fx.page->GetWarming(11);
    QCOMPARE(fx.button("pushButton_3")->text(), QString("动态采样"));
    QVERIFY(timeAxisShown(fx));
    QVERIFY(fx.button("pushButton_3")->isEnabled());
    QVERIFY(fx.button("pushButton_2")->isEnabled());
    QVERIFY(m_parameter._modbus.CyclicPoll);
    QVERIFY(!m_parameter._DATACURVE.ContinuousRunning.load());
    // Idle as after the user's stop: the main window's actions and the cursors come back.
    QCOMPARE(tracer.size(), 1);
    QCOMPARE(tracer.first().first().toBool(), true);

    // A curve reopened after the lost link has its time axis with ticks and times.
    fx.page->saveDataToPro(fx.dir);
    fx.page->OpenDataByPro(fx.dir + "/" + fx.dir.mid(fx.dir.lastIndexOf('/') + 1) + ".csv");
    QVERIFY(fx.graphOf(0)->dataCount() > 0);
    QVERIFY(timeAxisShown(fx));

    ModalAnswerer answerer;
    answerer.answer("OK");
    fx.button("pushButton_2")->click();
    QCOMPARE(answerer.seen().value(0), QString("提示：|串口通讯中断！"));
    fx.page->GetWarming(12);
    // The drive still streams until it is told to stop; the status cycle's stop write does that.
    QTRY_VERIFY_WITH_TIMEOUT(!fx.drive->scope.streaming(), 20000);
    // Stream bytes still on the line may have cost a status reply or two; once the line is quiet
    // the link is usable again: two status requests after the stream's end, the second asked
    // after the first's wait was over.
    const int quietFrom = fx.sim->requests().size();
    QVERIFY(TestSupport::waitUntil([&] {
        int status = 0;
        for (const DriveSim::Request &r : fx.sim->requests().mid(quietFrom))
            status += SimDrive::isStatusRequest(r);
        return status >= 2;
    }, kCapture));
    fx.page->GetWarming(12);
    fx.button("pushButton_2")->click();
    QTRY_COMPARE_WITH_TIMEOUT(fx.button("pushButton_2")->text(), IdleSingle, kCapture);
    QCOMPARE(fx.graphOf(0)->dataCount(), 1024);
}

void tst_ScopeCapture::unplugEndsTheSingleCapture_data()
{
    // Unplugged while the drive records, and while the page reads the recording.
    QTest::addColumn<bool>("duringUpload");
    QTest::newRow("recording") << false;
    QTest::newRow("upload") << true;
}

void tst_ScopeCapture::unplugEndsTheSingleCapture()
{
    QFETCH(bool, duringUpload);
    Fixture fx;
    QVERIFY(fx.build(true));
    fx.drive->scope.setCaptureTimeMs(duringUpload ? 0 : 60000);
    if (duringUpload)
        fx.sim->setDelay(30); // an upload long enough to pull the cable in the middle
    fx.choose(1, 5);
    fx.button("pushButton_2")->click();
    auto *progress = fx.page->findChild<CurveProgress *>();
    QVERIFY(progress->isVisible());
    if (duringUpload)
        QTRY_VERIFY_WITH_TIMEOUT(m_parameter._DATACURVE.Progress > 2, kCapture);
    else
        QTRY_VERIFY_WITH_TIMEOUT(m_parameter._DATACURVE.SingleArmed.load(), 20000);

    // The settings dialog tells the user about the lost port and comes back for another one.
    ModalAnswerer answerer;
    answerer.answer("OK");
    answerer.answer("");
    fx.sim->hangUp();
    QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 20000);
    QCOMPARE(fx.button("pushButton_2")->text(), IdleSingle);
    for (const char *name : {"pushButton", "pushButton_3"})
        QVERIFY2(fx.button(name)->isEnabled(), name);
    QVERIFY(fx.child<QWidget>("tabWidget")->isEnabled());
    QVERIFY(!m_parameter._DATACURVE.SingleArmed.load());
    QVERIFY(!m_parameter._DATACURVE.UploadNext.load());
    // A new start says why it cannot run.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 20000);
    const int seen = answerer.seen().size();
    answerer.answer("OK");
    fx.button("pushButton_2")->click();
    QCOMPARE(answerer.seen().size(), seen + 1);
    QVERIFY2(answerer.seen().last().startsWith("提示：|串口"), qPrintable(answerer.seen().last()));
}

void tst_ScopeCapture::closingThePageStopsTheStream()
{
    Fixture fx;
    QVERIFY(fx.build(true));
    startStreaming(fx, 2);
    QTRY_VERIFY_WITH_TIMEOUT(fx.drive->scope.streaming(), 20000);
    fx.page->close();
    QCOMPARE(fx.button("pushButton_3")->text(), QString("动态采样"));
    QTRY_VERIFY_WITH_TIMEOUT(!fx.drive->scope.streaming(), 20000);
    // The settings written on the way hold the set-up after the stop.
    QFile file(fx.dir + "/curve/config/scope.ini");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("ch2=1\r\n"));
    QVERIFY(text.contains("cyclecount=10\r\n")); // the field, not the factor set behind its back
}

QTEST_MAIN(tst_ScopeCapture)
#include "tst_scopecapture.moc"
