// The live spectrum window fed by the oscilloscope page: curves handed over, spectra computed in the
// window's worker thread, drawn per channel, and the window closed and opened again.

#include "../scope/scopepage.h"

#include "curve/curveprogress.h"
#include "curve/dynCurveMonitoring/dyncurvemonitoring.h"

#include <QCheckBox>
#include <QFile>
#include <QTextCodec>

#include <cmath>

using ScopePage::Fixture;

class tst_DynCurveMonitoring : public QObject
{
    Q_OBJECT
private slots:
    void spectraOfTheVisibleCurves();
    void zoomedViewAndReopen();
    void escapeClosesLikeTheCloseBox();

private:
    // A curve file with cosines on the given channels (amplitude 2, `periods` periods in 256
    // points, period factor 10: 0.625 ms per point, so fs = 1600 Hz).
    void loadCosines(Fixture &fx, const QList<int> &channels, int periods)
    {
        QString text = "文件识别标志(ID),KorVane_CurveData_PMotor\n采样模式(M),单次采样模式\n采样时间(t),x\n"
                       "基础采样周期(T/us),62.5\n采样分频数(n),10\n采样周期(Tn/ms),0.625\n采样点数(N),256\n";
        QStringList names;
        for (int ch = 0; ch < 4; ++ch)
            names << (channels.contains(ch) ? QStringLiteral("S%1").arg(ch) : "NULL");
        text += names.join(',') + "\n";
        for (int i = 0; i < 256; ++i) {
            QStringList row;
            for (int ch = 0; ch < 4; ++ch)
                row << (channels.contains(ch)
                            ? QString::number((ch + 2) * std::cos(6.283185307179586 * (periods + ch) * i / 256), 'g', 17)
                            : "NULL");
            text += row.join(',') + "\n";
        }
        QFile f(fx.dir + "/fft.csv");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QTextCodec::codecForName("GB2312")->fromUnicode(text));
        f.close();
        fx.page->OpenDataByPro(fx.dir + "/fft.csv");
    }
    static QCPAxis *valueAxis(MzcCustomPlot *plot, int d)
    {
        QCPAxisRect *r = plot->plotAxisRect;
        return d == 0 ? r->axis(QCPAxis::atLeft, 0)
               : d == 1 ? r->axis(QCPAxis::atLeft, 1)
               : d == 2 ? r->axis(QCPAxis::atRight, 0)
                        : r->axis(QCPAxis::atRight, 1);
    }
};

void tst_DynCurveMonitoring::spectraOfTheVisibleCurves()
{
    Fixture fx;
    QVERIFY(fx.build(false));
    loadCosines(fx, {0, 2}, 8);
    dynCurveMonitoring *window = fx.page->fftMonitor;
    auto *progress = window->findChild<CurveProgress *>();
    QList<int> seenProgress;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] { seenProgress << m_parameter._DATACURVE.Progress; });
    watch.start(1);

    fx.button("pushButton_10")->click();
    QCOMPARE(progress->windowTitle(), QString("数据FFT解析"));
    QVERIFY(window->isComputing() || window->isVisible());
    QVERIFY(!fx.button("pushButton_10")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 20000);
    watch.stop();
    QVERIFY(!progress->isVisible());
    QVERIFY(!window->isComputing());
    QCOMPARE(int(m_parameter._DATACURVE.Progress), 100);
    for (int v : seenProgress)
        QVERIFY2(v == 0 || v == 50 || v == 100, qPrintable(QString::number(v)));

    MzcCustomPlot *plot = window->customPlot;
    QCOMPARE(plot->graph(0)->dataCount(), 129);
    QCOMPARE(plot->graph(2)->dataCount(), 129);
    QCOMPARE(plot->graph(1)->dataCount(), 0);
    QCOMPARE(plot->graph(3)->dataCount(), 0);
    // CH1: amplitude 2 at 8 periods -> 256 at 50 Hz; CH3: amplitude 4 at 10 periods -> 512 at 62.5 Hz.
    QVERIFY(std::fabs(plot->graph(0)->data()->at(8)->key - 50.0) < 1e-9);
    QVERIFY(std::fabs(plot->graph(0)->data()->at(8)->value - 256.0) < 1e-6);
    QVERIFY(std::fabs(plot->graph(2)->data()->at(10)->value - 512.0) < 1e-6);
    QCOMPARE(plot->graph(0)->data()->at(0)->value, 0.0);
    QCOMPARE(valueAxis(plot, 0)->label(), QString("Y0:S0"));
    QCOMPARE(valueAxis(plot, 2)->label(), QString("Y2:S2"));
    QCOMPARE(valueAxis(plot, 0)->labelColor(), QColor(Qt::red));
    QCOMPARE(valueAxis(plot, 1)->label(), QString("Y1"));
    QCOMPARE(valueAxis(plot, 3)->labelColor(), QColor(Qt::green));
    QCOMPARE(plot->graph(0)->pen().color(), QColor(Qt::red));
    QVERIFY(window->findChild<QCheckBox *>("checkBox")->isEnabled());
    QVERIFY(!window->findChild<QCheckBox *>("checkBox_2")->isEnabled());
    QVERIFY(window->findChild<QCheckBox *>("checkBox_3")->isEnabled());
    QVERIFY(!window->findChild<QCheckBox *>("checkBox_4")->isEnabled());

    QVERIFY(QTest::qWaitForWindowExposed(window));
    TestSupport::saveShot(window, "spectrum_window.png");

    // The spectra are fitted as QCustomPlot's own rescale fits them.
    QCPAxis *bottom = plot->plotAxisRect->axis(QCPAxis::atBottom, 0);
    const QList<QCPRange> fitted = {bottom->range(), valueAxis(plot, 0)->range(), valueAxis(plot, 2)->range()};
    QCOMPARE(fitted.at(2), QCPRange(0, plot->graph(2)->data()->at(10)->value));
    plot->rescaleAxes(true);
    QCOMPARE(fitted, (QList<QCPRange>{bottom->range(), valueAxis(plot, 0)->range(), valueAxis(plot, 2)->range()}));

    // Unticking hides without a rescale; a right double click fits the rest, a left one nothing.
    const QCPRange before = valueAxis(plot, 0)->range();
    window->findChild<QCheckBox *>("checkBox")->click();
    QVERIFY(!plot->graph(0)->visible());
    QCOMPARE(valueAxis(plot, 0)->range(), before);
    valueAxis(plot, 2)->setRange(0, 1);
    QMouseEvent left(QEvent::MouseButtonDblClick, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    emit plot->mouseDoubleClick(&left);
    QCOMPARE(valueAxis(plot, 2)->range(), QCPRange(0, 1));
    QMouseEvent right(QEvent::MouseButtonDblClick, QPointF(5, 5), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    emit plot->mouseDoubleClick(&right);
    QVERIFY(valueAxis(plot, 2)->range().upper >= 512.0);

    window->close();
    QVERIFY(fx.button("pushButton_10")->isEnabled());
    QVERIFY(m_parameter._Fft.Data.isEmpty());
    QCOMPARE(plot->graph(2)->dataCount(), 0);
    QCOMPARE(valueAxis(plot, 2)->label(), QString("Y2"));
}

void tst_DynCurveMonitoring::zoomedViewAndReopen()
{
    Fixture fx;
    QVERIFY(fx.build(false));
    loadCosines(fx, {0, 2}, 8);
    // Only the stretch visible on the oscilloscope enters, both ends included: 0..100 ms at
    // 0.625 ms per point is 161 points (direct transform, 81 bins).
    fx.page->customPlot->plotAxisRect->axis(QCPAxis::atBottom, 0)->setRange(0, 100);
    fx.button("pushButton_10")->click();
    dynCurveMonitoring *window = fx.page->fftMonitor;
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 20000);
    QCOMPARE(window->customPlot->graph(0)->dataCount(), 81);

    // Pressing FFT again while the window is open only replaces the spectra once they are in; a
    // new request while the worker still holds the record is ignored.
    window->close();
    loadCosines(fx, {1}, 4);
    fx.page->customPlot->rescaleAxes();
    fx.button("pushButton_10")->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 20000);
    QCOMPARE(window->customPlot->graph(0)->dataCount(), 0);
    QCOMPARE(window->customPlot->graph(1)->dataCount(), 129);
    QVERIFY(window->findChild<QCheckBox *>("checkBox_2")->isEnabled());
    QVERIFY(!window->findChild<QCheckBox *>("checkBox")->isEnabled());

    // Closed while computing: the late answer is dropped and the window stays closed.
    window->close();
    loadCosines(fx, {1}, 4);
    fx.page->customPlot->rescaleAxes();
    fx.button("pushButton_10")->click();
    // The answer comes back queued: until the event loop runs, the worker holds the record.
    QVERIFY(window->isComputing());
    window->close();
    QVERIFY(fx.button("pushButton_10")->isEnabled());
    QVERIFY(!m_parameter._Fft.Data.isEmpty()); // not emptied under the worker
    fx.button("pushButton_10")->click();        // ignored while the worker holds the record
    QTRY_VERIFY_WITH_TIMEOUT(!window->isComputing(), 20000);
    // Whatever the answer queued in turn has run.
    QVERIFY(TestSupport::passedBy(qApp, 5000));
    QVERIFY(!window->isVisible());
    QVERIFY(m_parameter._Fft.Data.isEmpty());
}

void tst_DynCurveMonitoring::escapeClosesLikeTheCloseBox()
{
    Fixture fx;
    QVERIFY(fx.build(false));
    loadCosines(fx, {0}, 8);
    dynCurveMonitoring *window = fx.page->fftMonitor;
    fx.button("pushButton_10")->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 20000);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(!fx.button("pushButton_10")->isEnabled());

    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    QVERIFY(fx.button("pushButton_10")->isEnabled());
    QVERIFY(m_parameter._Fft.Data.isEmpty());
    QCOMPARE(window->customPlot->graph(0)->dataCount(), 0);

    // And it opens again from the button.
    fx.button("pushButton_10")->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 20000);
    QCOMPARE(window->customPlot->graph(0)->dataCount(), 129);
    window->close();
}

QTEST_MAIN(tst_DynCurveMonitoring)
#include "tst_dyncurvemonitoring.moc"
