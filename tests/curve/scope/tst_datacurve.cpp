// The oscilloscope page without a drive: channel set-up, display controls, its settings file and
// its curve files.

#include "scopepage.h"

#include "paintwatch.h"

#include "curve/curveprogress.h"
#include "curve/datacurve.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QTextCodec>

using ScopePage::Fixture;

class tst_DataCurve : public QObject
{
    Q_OBJECT
private slots:
    void pureHelpers();
    void freshPageHasNoChannels();
    void channelChoiceKeepsSourceIndexAndCode();
    void zoomStepFollowsTheValue_data();
    void zoomStepFollowsTheValue();
    void zoomOffsetAndRangeFollowUp();
    void doubleClickFitsOnlyOnRightButton();
    void buttonsWithoutChannelsOrCurves();
    void capturesRefusedWithoutPort();
    void settingsFileRoundTrip();
    void settingsFileEdgeCases();
    void curveFileRoundTripThroughProject();
    void curveFileSkipsBadLines();
    void cutCurveFileIsSaid();
    void curveFileHeaderErrors_data();
    void curveFileHeaderErrors();
    void largeCurveFileLoadsWithTheProgressBox();
    void exportAndImportThroughDialogs();
    void continuousGroupsDecodeAndTrim();
    void continuousGroupsAreShownByOneReplotPerPeriod();

private:
    void writeFile(const QString &path, const QString &text)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QTextCodec::codecForName("GB2312")->fromUnicode(text));
    }
    QString readFile(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QTextCodec::codecForName("GB2312")->toUnicode(f.readAll());
    }
    // Three curves on CH1, CH2 and CH4 as a capture leaves them.
    void plotThreeCurves(Fixture &fx)
    {
        fx.choose(1, 5);
        fx.choose(2, 7);
        fx.choose(4, 9);
        const QString header = QStringLiteral(
            "文件识别标志(ID),KorVane_CurveData_PMotor\n采样模式(M),单次采样模式\n采样时间(t),x\n基础采样周期(T/us),62.5\n"
            "采样分频数(n),16\n采样周期(Tn/ms),1\n采样点数(N),3\n反馈速度(rpm),指令转矩(%),NULL,母线电压(V)\n");
        writeFile(fx.dir + "/in.csv", header + "1,0.5,NULL,1234567\n-2,1.5,NULL,0.000012\n3,2.5,NULL,-7\n");
        fx.page->OpenDataByPro(fx.dir + "/in.csv");
    }
};

void tst_DataCurve::pureHelpers()
{
    QCOMPARE(ScopeData::sourceWord(0x86, 0x83), 0x8683);
    QCOMPARE(ScopeData::sourceWord(0, 0xB3), 0xB3);
    QCOMPARE(ScopeData::pointTime(1, 1023), 63.9375);
    QCOMPARE(ScopeData::pointTime(9999, 1023), 639311.0625);
    QCOMPARE(ScopeData::ringIndex(0, 10, 0), 10);
    QCOMPARE(ScopeData::ringIndex(1014, 10, 0), 0);
    QCOMPARE(ScopeData::ringIndex(0, 0, 10), 1014);
    QCOMPARE(ScopeData::ringIndex(5, 0, 65535), (5 - 65535 % 1024 + 1024 * 64) % 1024);
    const QByteArray group = QByteArray("01000000ffffffff") + QByteArray(240, '0');
    QCOMPARE(ScopeData::groupSample(group, 0, 0), 1);
    QCOMPARE(ScopeData::groupSample(group, 0, 1), -1);
    QCOMPARE(ScopeData::groupSample(group.left(10), 0, 1), 0);
    QCOMPARE(ScopeData::groupSample(QByteArray(64, '0') + "FEFFFF7F" + QByteArray(184, '0'), 1, 0), 0x7FFFFFFE);
    QCOMPARE(ScopeData::groupSample(QByteArray("0100g000") + QByteArray(248, '0'), 0, 0), 0);
    QCOMPARE(ScopeData::realText(62.5), QString("62.5"));
    QCOMPARE(ScopeData::realText(9999 * 0.0625), QString("624.938"));
    QCOMPARE(ScopeData::realText(1234567), QString("1.23457e+06"));
    QCOMPARE(ScopeData::realText(0.000012), QString("1.2e-05"));
    QCOMPARE(ScopeData::readU16("0016"), quint16(16));
    QCOMPARE(ScopeData::readU16("-5"), quint16(0));
    QCOMPARE(ScopeData::readU16("70000"), quint16(0));
}

void tst_DataCurve::freshPageHasNoChannels()
{
    Fixture fx;
    QVERIFY(fx.build(false));
    for (int k = 1; k <= 4; ++k) {
        auto *list = fx.child<QComboBox>(qPrintable(QStringLiteral("ch%1_comboBox_2").arg(k)));
        QCOMPARE(list->count(), 50);
        QCOMPARE(list->currentIndex(), 0);
        QVERIFY(!list->isEnabled());
        QVERIFY(!fx.child<QRadioButton>(qPrintable(QStringLiteral("radioButton_CH%1").arg(k)))->isChecked());
        QCOMPARE(m_parameter._DATACURVE.ChannelIndex[k - 1], quint16(0));
    }
    QCOMPARE(fx.page->customPlot->graphCount(), 0);
    QCOMPARE(fx.child<QTabWidget>("tabWidget")->tabText(0), QString("采样数据及通道"));
    QCOMPARE(fx.child<QTabWidget>("tabWidget")->currentIndex(), 1);
    QVERIFY(!fx.button("pushButton_4")->isEnabled());
    QCOMPARE(fx.axis(0)->labelColor(), QColor(Qt::red));
    QCOMPARE(fx.axis(3)->labelColor(), QColor(207, 162, 255));
    // Showing or fitting changes nothing without a curve.
    const QCPRange before = fx.axis(0)->range();
    fx.child<QCheckBox>("ch1_checkBox")->click();
    QMouseEvent right(QEvent::MouseButtonDblClick, QPointF(10, 10), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    fx.page->My_MouseDoubleClick(&right);
    QCOMPARE(fx.axis(0)->range(), before);
}

void tst_DataCurve::channelChoiceKeepsSourceIndexAndCode()
{
    Fixture fx;
    QVERIFY(fx.build(false));
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    auto *list2 = fx.child<QComboBox>("ch2_comboBox_2");
    list2->setCurrentIndex(7);
    // An unchosen channel: the code follows, the index stays 0, the change is noted.
    QCOMPARE(dc.ChannelSource[1], quint16(0x86));
    QCOMPARE(dc.ChannelIndex[1], quint16(0));
    QCOMPARE(dc.ChannelChanged, quint8(1));
    dc.ChannelChanged = 0;
    fx.child<QRadioButton>("radioButton_CH2")->click();
    QCOMPARE(dc.ChannelIndex[1], quint16(7));
    QCOMPARE(dc.ChannelChanged, quint8(1));
    QVERIFY(list2->isEnabled());
    fx.child<QRadioButton>("radioButton_CH2")->click();
    QCOMPARE(dc.ChannelIndex[1], quint16(0));
    QCOMPARE(dc.ChannelSource[1], quint16(0x86));
    QVERIFY(!list2->isEnabled());

    // The source table as the lists offer it: names in index order, the drive's codes behind them
    // (0x8F, 0x90 and 0x9F are not used).
    auto *list4 = fx.child<QComboBox>("ch4_comboBox_2");
    const struct { int index; const char *name; quint16 code; } rows[] = {
        {0, "0-不添加", 0x00},  {1, "1-指令位置(p)", 0x80}, {15, "15-编码器单圈数据(p)", 0x8E},
        {16, "16-混合控制脉冲偏差(p)", 0x95}, {17, "17-平均负载率(H0B12)", 0x96}, {18, "18-输入指令脉冲计数器(H0B13)", 0x91},
        {22, "22-位置偏差(指令单位)", 0x97}, {29, "29-同步周期(12.5ms)", 0x9E}, {30, "30-FUNC测试1", 0xA0},
        {49, "49-SYNC与IRQ相位(us)", 0xB3}};
    for (const auto &r : rows) {
        QCOMPARE(list4->itemText(r.index), QString::fromUtf8(r.name));
        list4->setCurrentIndex(r.index);
        QCOMPARE(dc.ChannelSource[3], r.code);
    }
}

void tst_DataCurve::zoomStepFollowsTheValue_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("step");
    QTest::newRow("2") << 2.0 << 1.0;
    QTest::newRow("1.999") << 1.999 << 0.1;
    QTest::newRow("0.2") << 0.2 << 0.1;
    QTest::newRow("0.19") << 0.19 << 0.01;
    QTest::newRow("0.000002") << 0.000002 << 0.000001;
    QTest::newRow("0.0000019 keeps") << 0.0000019 << 0.5; // the step set before
}

void tst_DataCurve::zoomStepFollowsTheValue()
{
    QFETCH(double, value);
    QFETCH(double, step);
    Fixture fx;
    QVERIFY(fx.build(false));
    auto *box = fx.child<QDoubleSpinBox>("doubleSpinBox_4");
    box->setSingleStep(0.5);
    fx.page->CH2_Zoom(value);
    QVERIFY2(qAbs(box->singleStep() - step) < 1e-12, qPrintable(QString::number(box->singleStep())));
}

void tst_DataCurve::zoomOffsetAndRangeFollowUp()
{
    Fixture fx;
    QVERIFY(fx.build(false));
    QCPAxis *y1 = fx.axis(1);
    auto *zoom = fx.child<QDoubleSpinBox>("doubleSpinBox_4");
    auto *offset = fx.child<QDoubleSpinBox>("doubleSpinBox_3");
    y1->setRange(-100, 100);
    zoom->setValue(0.5); // CH2 acts on every change
    QCOMPARE(y1->range(), QCPRange(-5000, 5000));
    QCOMPARE(zoom->value(), 0.5);
    QCOMPARE(offset->value(), 0.0);
    QCOMPARE(m_parameter._DATACURVE.AxisSpan[1], 0.5);

    // One step up: 5 % of the span.
    QCPAxis *y0 = fx.axis(0);
    y0->setRange(0, 20000);
    QCOMPARE(fx.child<QDoubleSpinBox>("doubleSpinBox_2")->value(), 10000.0);
    emit fx.button("pushButton_6")->pressed();
    QCOMPARE(fx.child<QDoubleSpinBox>("doubleSpinBox_2")->value(), 11000.0);
    QCOMPARE(y0->range(), QCPRange(1000, 21000));

    // CH1's zoom box acts only when editing ends.
    auto *zoom1 = fx.child<QDoubleSpinBox>("doubleSpinBox");
    zoom1->setValue(2.0);
    QCOMPARE(y0->range(), QCPRange(1000, 21000));
    emit zoom1->editingFinished();
    QCOMPARE(y0->range(), QCPRange(-9000, 31000));
    // A zoom of 0 is refused by the axis.
    zoom1->setValue(0.0);
    emit zoom1->editingFinished();
    QCOMPARE(y0->range(), QCPRange(-9000, 31000));

    // Ticker steps: a span of 2 ticks in tenths, 2.5 in ones.
    y1->setRange(0, 2);
    QCOMPARE(qSharedPointerDynamicCast<QCPAxisTickerFixed>(y1->ticker())->tickStep(), 0.1);
    y1->setRange(0, 2.5);
    QCOMPARE(qSharedPointerDynamicCast<QCPAxisTickerFixed>(y1->ticker())->tickStep(), 1.0);

    // At the plot's clamp on both sides the boxes show 220000 and 0; a zoom then grows downwards.
    y1->setRange(-3e9, 3e9);
    QCOMPARE(zoom->value(), 220000.0);
    QCOMPARE(offset->value(), 0.0);
    const QCPRange clamped = y1->range();
    QVERIFY(clamped.upper >= 2200000000.0);
    zoom->setValue(1.0);
    const double centre = (clamped.lower + clamped.upper) / 2;
    QCOMPARE(y1->range(), QCPRange(centre - 20000, centre));
}

void tst_DataCurve::doubleClickFitsOnlyOnRightButton()
{
    Fixture fx;
    QVERIFY(fx.build(false));
    plotThreeCurves(fx);
    fx.axis(0)->setRange(-1, 1);
    QMouseEvent left(QEvent::MouseButtonDblClick, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    fx.page->My_MouseDoubleClick(&left);
    QCOMPARE(fx.axis(0)->range(), QCPRange(-1, 1));
    QMouseEvent right(QEvent::MouseButtonDblClick, QPointF(10, 10), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    fx.page->My_MouseDoubleClick(&right);
    // CH1 holds 1, -2, 3: span 5, 40 % margin on each side.
    QCOMPARE(fx.axis(0)->range(), QCPRange(-4, 5));
}

void tst_DataCurve::buttonsWithoutChannelsOrCurves()
{
    Fixture fx;
    QVERIFY(fx.build(false));
    ModalAnswerer answerer;
    answerer.answer("OK");
    fx.button("pushButton")->click();
    QCOMPARE(answerer.seen().value(0), QString("提示：|没有可用采集通道！"));
    answerer.answer("OK");
    fx.button("pushButton_10")->click();
    QCOMPARE(answerer.seen().value(1), QString("警告：|当前无可变换数据！"));
    QVERIFY(fx.button("pushButton_10")->isEnabled());
    answerer.answer("OK");
    fx.button("save_pushButton")->click();
    QCOMPARE(answerer.seen().value(2), QString("警告：|当前无可保存数据！"));

    // Period entry: out of range is refused and the previous value returns.
    auto *period = fx.child<QLineEdit>("lineEdit");
    period->setText("30");
    emit period->editingFinished();
    QCOMPARE(m_parameter._DATACURVE.FrequencyFactor, quint16(30));
    for (const char *bad : {"0", "abc"}) {
        answerer.answer("OK");
        period->setText(bad);
        emit period->editingFinished();
        QCOMPARE(period->text(), QString("30"));
    }
    QCOMPARE(answerer.seen().value(3), QString("警告：|采样周期设置范围1~9999！"));
    QCOMPARE(m_parameter._DATACURVE.FrequencyFactor, quint16(30));
}

void tst_DataCurve::capturesRefusedWithoutPort()
{
    Fixture fx;
    QVERIFY(fx.build(false));
    fx.choose(1, 5);
    ModalAnswerer answerer;
    answerer.answer("OK");
    fx.button("pushButton_2")->click();
    QCOMPARE(answerer.seen().value(0), QString("提示：|串口未建立！"));
    QCOMPARE(fx.button("pushButton_2")->text(), QString("单次采样"));
    QVERIFY(m_parameter._modbus.CyclicPoll);
    // The continuous capture checks the period first, even with no port.
    m_parameter._DATACURVE.FrequencyFactor = 29;
    answerer.answer("OK");
    fx.button("pushButton_3")->click();
    QCOMPARE(answerer.seen().value(1), QString("警告：|当前采样最小周期为60(*62.5us)！"));
    QCOMPARE(fx.child<QLineEdit>("lineEdit")->text(), QString("60"));
    QCOMPARE(m_parameter._DATACURVE.FrequencyFactor, quint16(60));
}

void tst_DataCurve::settingsFileRoundTrip()
{
    QString dir;
    {
        Fixture fx;
        QVERIFY(fx.build(false));
        dir = fx.dir;
        fx.choose(1, 5);
        fx.choose(3, 12);
        fx.child<QComboBox>("ch4_comboBox_2")->setCurrentIndex(9); // chosen source, channel off
        fx.child<QLineEdit>("lineEdit")->setText("0016");
        QSignalSpy uiClosed(fx.page, &datacurve::UIclosed);
        fx.page->closed();
        QCOMPARE(uiClosed.size(), 1);
        const QString text = readFile(dir + "/curve/config/scope.ini");
        QVERIFY(text.startsWith("[ScopeChannelSel]\r\nch1=1\r\nch2=0\r\nch3=1\r\nch4=0\r\n[ScopeColor]\r\n"));
        QVERIFY(text.contains("[ScopeChannel]\r\ncyclecount=0016\r\nmode=5\r\nch1sel=5\r\nch2sel=0\r\nch3sel=12\r\nch4sel=9\r\n"));
        QVERIFY(text.endsWith("[ScopePoints]\r\ncount=4096\r\n[ScopeFilePath]\r\npath=/Data/CurveData\r\n"));

        // A close event writes too, without the trigger dialog's signal.
        QFile::remove(dir + "/curve/config/scope.ini");
        fx.page->close();
        QVERIFY(QFile::exists(dir + "/curve/config/scope.ini"));
        QCOMPARE(uiClosed.size(), 1);

        // Without the settings folder nothing is written and nothing is signalled.
        QDir(dir + "/curve/config").removeRecursively();
        fx.page->closed();
        QCOMPARE(uiClosed.size(), 1);
        QDir().mkpath(dir + "/curve/config");
        fx.page->closed();
    }
    Fixture fx;
    QVERIFY(fx.build(false));
    QFile::copy(dir + "/curve/config/scope.ini", fx.dir + "/curve/config/scope.ini");
    ScopePage::resetStore();
    fx.page->readScopeIni();
    QVERIFY(fx.child<QRadioButton>("radioButton_CH1")->isChecked());
    QVERIFY(fx.child<QRadioButton>("radioButton_CH3")->isChecked());
    QVERIFY(!fx.child<QRadioButton>("radioButton_CH4")->isChecked());
    QCOMPARE(fx.child<QComboBox>("ch3_comboBox_2")->currentIndex(), 12);
    QCOMPARE(fx.child<QComboBox>("ch4_comboBox_2")->currentIndex(), 9);
    const DATACURVE_PARA &dc = m_parameter._DATACURVE;
    QCOMPARE(dc.ChannelIndex[0], quint16(5));
    QCOMPARE(dc.ChannelIndex[2], quint16(12));
    QCOMPARE(dc.ChannelIndex[3], quint16(0));
    QCOMPARE(dc.ChannelSource[3], quint16(0x88));
    QCOMPARE(dc.FrequencyFactor, quint16(16));
    QCOMPARE(fx.child<QLineEdit>("lineEdit")->text(), QString("0016"));
    QCOMPARE(dc.ChannelChanged, quint8(0));
}

void tst_DataCurve::settingsFileEdgeCases()
{
    struct Case
    {
        const char *text;
        const char *period;   // period field afterwards
        bool message;         // the range message was shown
        int ch2sel;
        bool ch1, ch3;
    };
    const Case cases[] = {
        {"ch1=0\nch3=1\n", "10", false, 0, false, true},                    // no header: first section
        {"[ScopeChannel]\ncyclecount=0\n", "10", true, 0, false, false},
        {"[ScopeChannel]\ncyclecount=-5\n", "10", true, 0, false, false},
        {"[ScopeChannel]\ncyclecount=abc\n", "10", true, 0, false, false},
        {"[ScopeChannel]\ncyclecount=12345\n", "1234", false, 0, false, false}, // cut to four digits
        {"[ScopeChannelSel]\nch2=word\n[ScopeChannel]\nch2sel=999\n", "10", false, 0, false, false},
        {"[ScopeChannelSel]\nch1 = 1\n  ch3=2  \n[ScopeChannel]\ncyclecount=\nch2sel=7\n", "10", false, 7, false, true},
        {"[SCOPECHANNEL]\nch1=1\n", "10", false, 0, true, false}, // unknown section: still the first one
    };
    for (const Case &c : cases) {
        Fixture fx;
        QVERIFY(fx.build(false));
        writeFile(fx.dir + "/curve/config/scope.ini", QString::fromUtf8(c.text));
        ModalAnswerer answerer;
        answerer.setDefaultAnswer("OK");
        fx.page->readScopeIni();
        QCOMPARE(fx.child<QLineEdit>("lineEdit")->text(), QString(c.period));
        QCOMPARE(answerer.seen().size(), c.message ? 1 : 0);
        if (c.message)
            QCOMPARE(answerer.seen().first(), QString("警告：|配置文件采样周期数据超范围(1~9999)！"));
        QCOMPARE(fx.child<QComboBox>("ch2_comboBox_2")->currentIndex(), c.ch2sel);
        QCOMPARE(fx.child<QRadioButton>("radioButton_CH1")->isChecked(), c.ch1);
        QCOMPARE(fx.child<QRadioButton>("radioButton_CH3")->isChecked(), c.ch3);
    }
}

void tst_DataCurve::curveFileRoundTripThroughProject()
{
    Fixture fx;
    QVERIFY(fx.build(false));
    plotThreeCurves(fx);
    QCOMPARE(m_parameter._DATACURVE.FrequencyFactor, quint16(16));
    QCOMPARE(fx.graphOf(0)->dataCount(), 3);
    QCOMPARE(fx.axis(1)->label(), QString("Y1:指令转矩(%)"));
    QCOMPARE(fx.axis(2)->label(), QString("Y2"));
    QCOMPARE(fx.axis(2)->labelColor(), QColor(Qt::green));
    QCOMPARE(fx.graphOf(3)->data()->at(1)->key, 1.0);

    const QString project = fx.dir + "/Motor1";
    QDir().mkpath(project);
    fx.page->saveDataToPro(project);
    const QString text = readFile(project + "/Motor1.csv");
    const QStringList lines = text.split("\r\n");
    QCOMPARE(lines.value(0), QString("文件识别标志(ID),KorVane_CurveData_PMotor"));
    QCOMPARE(lines.value(1), QString("采样模式(M),单次采样模式"));
    QCOMPARE(lines.value(3), QString("基础采样周期(T/us),62.5"));
    QCOMPARE(lines.value(4), QString("采样分频数(n),16"));
    QCOMPARE(lines.value(5), QString("采样周期(Tn/ms),1"));
    QCOMPARE(lines.value(6), QString("采样点数(N),3"));
    QCOMPARE(lines.value(7), QString("反馈速度(rpm),指令转矩(%),NULL,母线电压(V)"));
    QCOMPARE(lines.value(8), QString("1,0.5,NULL,1.23457e+06"));
    QCOMPARE(lines.value(9), QString("-2,1.5,NULL,1.2e-05"));

    // Opening the project clears the plot first and draws the file again.
    m_parameter._DATACURVE.FrequencyFactor = 10;
    QTest::ignoreMessage(QtDebugMsg, "采样数据模式：单次采样模式");
    fx.page->OpenDataByPro(project + "/Motor1.csv");
    QCOMPARE(m_parameter._DATACURVE.FrequencyFactor, quint16(16));
    QCOMPARE(fx.graphOf(3)->data()->at(0)->value, 1234570.0);
    QCOMPARE(fx.graphOf(1)->data()->at(2)->value, 2.5);

    // A project folder without a curve file leaves empty axes at +-10000.
    fx.page->OpenDataByPro(fx.dir + "/none/none.csv");
    for (int ch = 0; ch < 4; ++ch) {
        QCOMPARE(fx.graphOf(ch)->dataCount(), 0);
        QCOMPARE(fx.axis(ch)->range(), QCPRange(-10000, 10000));
        QCOMPARE(fx.axis(ch)->label(), QStringLiteral("Y%1").arg(ch));
    }
    // Nothing to save: the project's old curve file stays.
    fx.page->saveDataToPro(project);
    QCOMPARE(readFile(project + "/Motor1.csv"), text);
}

void tst_DataCurve::curveFileSkipsBadLines()
{
    Fixture fx;
    QVERIFY(fx.build(false));
    // Blank lines and comma-only lines anywhere, extra fields, a short row, a non-number, LF
    // or CR LF, six names of which four are taken, a hidden curve.
    plotThreeCurves(fx);
    fx.child<QCheckBox>("ch2_checkBox")->click(); // CH2's curve hidden by its show box
    const QString text = QStringLiteral(
        "\r\n,,,\r\n文件识别标志(ID),KorVane_CurveData_PMotor,extra\r\n,\r\n采样模式(M),连续采样模式\n"
        "采样时间(t),Tue\r\n基础采样周期(T/us),62.5\r\n采样分频数(n),60\r\n\r\n采样周期(Tn/ms),3.75\r\n"
        "采样点数(N),4\r\nA,B,NULL,D,E,F\r\n1,2,NULL,3,9,9\r\n,,,,\r\n4,x,NULL,6\r\n7,8\r\n10,11,NULL,12\r\n");
    writeFile(fx.dir + "/bad.csv", text);
    QTest::ignoreMessage(QtDebugMsg, "采样数据模式：连续采样模式");
    fx.page->OpenDataByPro(fx.dir + "/bad.csv");
    QCOMPARE(m_parameter._DATACURVE.FrequencyFactor, quint16(60));
    QCOMPARE(fx.graphOf(0)->dataCount(), 3); // the short row "7,8" is skipped
    QCOMPARE(fx.graphOf(0)->data()->at(2)->value, 10.0);
    QCOMPARE(fx.graphOf(0)->data()->at(2)->key, 7.5);
    QCOMPARE(fx.graphOf(1)->data()->at(1)->value, 0.0); // "x" reads as 0
    QCOMPARE(fx.graphOf(3)->dataCount(), 3);
    QVERIFY(!fx.graphOf(1)->visible());
    QCOMPARE(fx.axis(3)->label(), QString("Y3:D"));

    // Without CH1 the other present channels are still drawn.
    writeFile(fx.dir + "/noch1.csv", text.section("采样点数(N)", 0, 0)
                                         + "采样点数(N),2\r\nNULL,B\r\nNULL,5\r\nNULL,6\r\n");
    fx.page->OpenDataByPro(fx.dir + "/noch1.csv");
    QCOMPARE(fx.graphOf(1)->dataCount(), 2);
    QCOMPARE(fx.axis(0)->label(), QString("Y0"));

}

// A file cut at any byte says what is missing before it is used: nothing is drawn, so the next
// project save does not write the rows that were left back as a whole file.
void tst_DataCurve::cutCurveFileIsSaid()
{
    Fixture fx;
    QVERIFY(fx.build(false));
    plotThreeCurves(fx);
    QDir().mkpath(fx.dir + "/Cut");
    QVERIFY(fx.page->saveDataToPro(fx.dir + "/Cut"));
    const QString path = fx.dir + "/Cut/Cut.csv";
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray whole = saved.readAll();
    saved.close();
    const int names = whole.indexOf(QTextCodec::codecForName("GB2312")->fromUnicode("反馈速度"));
    QVERIFY(names > 0);
    // Inside the header, at the name line, inside it, after it, inside and between the rows,
    // and with the last line end gone.
    QList<int> cuts{0, 1, 20, names - 2, names, names + 5, whole.indexOf('\n', names) + 1};
    for (int at = whole.indexOf('\n', names) + 2; at < whole.size() - 1; at += 3)
        cuts << at;
    cuts << whole.size() - 2;
    for (int at : qAsConst(cuts)) {
        QFile cut(path);
        QVERIFY(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cut.write(whole.left(at));
        cut.close();
        ModalAnswerer answerer;
        answerer.answer("OK");
        fx.page->OpenDataByPro(path);
        // Cut inside a header line, that line's own error may be what is said.
        const QString said = at > names ? "读取失败|数据文件不完整——" : "读取失败|数据文件";
        QVERIFY2(answerer.seen().value(0).startsWith(said),
                 qPrintable(QString("cut at %1: %2").arg(at).arg(answerer.seen().join(" "))));
        for (int ch = 0; ch < 4; ++ch)
            QVERIFY(!fx.graphOf(ch) || fx.graphOf(ch)->dataCount() == 0);
        QVERIFY(fx.page->saveDataToPro(fx.dir + "/Cut"));
        QCOMPARE(QFileInfo(path).size(), qint64(at));
    }
    // The file whole again reads without a word.
    QFile again(path);
    QVERIFY(again.open(QIODevice::WriteOnly | QIODevice::Truncate));
    again.write(whole);
    again.close();
    ModalAnswerer answerer;
    fx.page->OpenDataByPro(path);
    QCOMPARE(answerer.seen(), QStringList());
    QCOMPARE(fx.graphOf(0)->dataCount(), 3);
}

void tst_DataCurve::curveFileHeaderErrors_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("message");
    QTest::newRow("no id") << 0 << "标识,KorVane_CurveData_PMotor" << "数据文件格式错误——无数据文件标识ID！";
    QTest::newRow("id case") << 0 << "文件识别标志(ID),korvane_CurveData_PMotor" << "数据文件标识ID错误！";
    QTest::newRow("blank before key") << 1 << " 采样模式(M),单次采样模式" << "数据文件格式错误——无采样模式项！";
    QTest::newRow("time") << 2 << "时间,1" << "数据文件格式错误——无采样时间项！";
    QTest::newRow("base") << 3 << "x,62.5" << "数据文件格式错误——无基础采样时间！";
    QTest::newRow("factor") << 4 << "x,16" << "数据文件格式错误——无采样分频数！";
    QTest::newRow("period") << 5 << "x,1" << "数据文件格式错误——无采样周期！";
    QTest::newRow("count") << 6 << "x,3" << "数据文件格式错误——无采样点数！";
    // Keys of points are the period's multiples, and the spectrum needs them finite and rising.
    const QString badPeriod = "数据文件格式错误——采样周期错误！";
    QTest::newRow("period nan") << 5 << "采样周期(Tn/ms),nan" << badPeriod;
    QTest::newRow("period inf") << 5 << "采样周期(Tn/ms),inf" << badPeriod;
    QTest::newRow("period 0") << 5 << "采样周期(Tn/ms),0" << badPeriod;
    QTest::newRow("period negative") << 5 << "采样周期(Tn/ms),-0.5" << badPeriod;
    QTest::newRow("period missing") << 5 << "采样周期(Tn/ms)," << badPeriod;
    const QString badValue = "数据文件格式错误——数据值错误！";
    QTest::newRow("value nan") << 8 << "nan,NULL,NULL,NULL" << badValue;
    QTest::newRow("value -inf") << 8 << "-inf,NULL,NULL,NULL" << badValue;
    // A line no curve file holds is refused before it is taken apart.
    const QString tooLong = "数据文件格式错误——数据行过长！";
    QTest::newRow("long row") << 8 << "5" + QString(",1").repeated(1000000) << tooLong;
    QTest::newRow("long names") << 7 << "A" + QString(",B").repeated(5000) << tooLong;
    QTest::newRow("long header") << 2 << "采样时间(t)," + QString(5000, 'x') << tooLong;
}

void tst_DataCurve::curveFileHeaderErrors()
{
    QFETCH(int, line);
    QFETCH(QString, replacement);
    QFETCH(QString, message);
    Fixture fx;
    QVERIFY(fx.build(false));
    QStringList lines{"文件识别标志(ID),KorVane_CurveData_PMotor", "采样模式(M),单次采样模式", "采样时间(t),x",
                      "基础采样周期(T/us),62.5", "采样分频数(n),16", "采样周期(Tn/ms),1", "采样点数(N),1", "A,NULL,NULL,NULL", "5,NULL,NULL,NULL"};
    lines[line] = replacement;
    writeFile(fx.dir + "/e.csv", lines.join("\r\n"));
    ModalAnswerer answerer;
    answerer.answer("OK");
    fx.page->OpenDataByPro(fx.dir + "/e.csv");
    QCOMPARE(answerer.seen().value(0), "读取失败|" + message);
    QCOMPARE(fx.page->customPlot->graphCount(), 0); // nothing drawn
}

void tst_DataCurve::largeCurveFileLoadsWithTheProgressBox()
{
    Fixture fx;
    QVERIFY(fx.build(false));
    const int rows = 300000;
    QString text = "文件识别标志(ID),KorVane_CurveData_PMotor\r\n采样模式(M),单次采样模式\r\n采样时间(t),x\r\n"
                   "基础采样周期(T/us),62.5\r\n采样分频数(n),16\r\n采样周期(Tn/ms),1\r\n采样点数(N),"
                   + QString::number(rows) + "\r\nA,NULL,NULL,B\r\n";
    text.reserve(text.size() + rows * 16);
    for (int r = 0; r < rows; ++r)
        text += QString::number(r % 1000) + ",NULL,NULL,-" + QString::number(r % 7) + "\r\n";
    writeFile(fx.dir + "/big.csv", text);

    // The box shows how far the reading is while the file is read, and nothing else runs inside
    // the read: work queued meanwhile waits for its end.
    auto *box = fx.page->findChild<CurveProgress *>();
    QVERIFY(box);
    auto *bar = box->findChild<QProgressBar *>("progressBar");
    QVERIFY(bar);
    QList<int> shown;
    connect(bar, &QProgressBar::valueChanged, [&](int value) {
        if (box->isVisible())
            shown << value;
    });
    bool ran = false;
    QMetaObject::invokeMethod(fx.page, [&ran] { ran = true; }, Qt::QueuedConnection);
    fx.page->OpenDataByPro(fx.dir + "/big.csv");
    QVERIFY(!ran);
    QVERIFY2(std::any_of(shown.cbegin(), shown.cend(), [](int v) { return v > 0 && v < 100; }),
             qPrintable(QString::number(shown.size())));
    QVERIFY(!box->isVisible());
    QCOMPARE(fx.graphOf(0)->dataCount(), rows);
    QCOMPARE(fx.graphOf(3)->dataCount(), rows);
    QCOMPARE((fx.graphOf(0)->data()->constEnd() - 1)->key, double(rows - 1));
}

void tst_DataCurve::exportAndImportThroughDialogs()
{
    Fixture fx;
    QVERIFY(fx.build(false));
    plotThreeCurves(fx);
    const QString target = fx.dir + "/exported.csv";
    ModalAnswerer answerer;
    // The user types the file name into the dialog and confirms it with Enter once the dialog
    // has settled; a dialog still open later is rejected so the test can never hang in it.
    answerer.onShown = [&](QWidget *w) {
        auto *dlg = qobject_cast<QFileDialog *>(w);
        if (!dlg)
            return;
        QTimer::singleShot(300, dlg, [dlg, target] {
            auto *edit = dlg->findChild<QLineEdit *>("fileNameEdit");
            edit->setText(target);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QTimer::singleShot(8000, dlg, [dlg] { dlg->reject(); });
    };
    answerer.answer("(typed)");
    fx.button("save_pushButton")->click();
    QVERIFY(QDir(fx.dir + "/Data/CurveData").exists());
    QTRY_VERIFY2(QFile::exists(target), qPrintable(answerer.seen().join(" / ")));
    QVERIFY(readFile(target).contains("\r\n反馈速度(rpm),指令转矩(%),NULL,母线电压(V)\r\n"));

    fx.page->OpenDataByPro(QString());
    QCOMPARE(fx.graphOf(0)->dataCount(), 0);
    answerer.answer("(typed)");
    fx.button("open_pushButton")->click();
    QTRY_COMPARE(fx.graphOf(0)->dataCount(), 3);
    QCOMPARE(fx.axis(0)->label(), QString("Y0:反馈速度(rpm)"));
}

void tst_DataCurve::continuousGroupsDecodeAndTrim()
{
    Fixture fx;
    QVERIFY(fx.build(false));
    plotThreeCurves(fx); // CH1 source 5, CH2 source 7 (scale 0.1), CH4 source 9
    for (int ch = 0; ch < 4; ++ch)
        fx.graphOf(ch)->data()->clear();
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    dc.FrequencyFactor = 60;
    // Old points on CH1 reaching back 10 s before the next point.
    dc.ContinuousCount = 32760;
    const double next = 32761 * 3.75;
    for (int i = 0; i < 100; ++i)
        fx.graphOf(0)->addData(next - 10000 + i * 100, 0.0);
    QByteArray group = QByteArray("01000000ffffffff") + QByteArray(48, '0');  // CH1: 1, -1, 0 ...
    group += QByteArray("0a000000f6ffffff") + QByteArray(48, '0');            // CH2: 10, -10 ...
    group += QByteArray(128, '0');
    {
        QMutexLocker lock(&dc.ContinuousMutex);
        dc.ContinuousData = {group, group};
    }
    fx.page->paintContinuousCurve();
    QVERIFY(dc.ContinuousData.isEmpty()); // every buffered group is drawn
    QCOMPARE(dc.ContinuousCount, quint32(32776));
    // The trim at point 32765 dropped what lay more than 8192 ms before it.
    const double trimAt = 32765 * 3.75;
    QCPGraph *g0 = fx.graphOf(0);
    QVERIFY(g0->data()->constBegin()->key >= trimAt - 8192.0);
    QCOMPARE(g0->data()->at(g0->dataCount() - 16)->value, 1.0);
    QCOMPARE(g0->data()->at(g0->dataCount() - 15)->value, -1.0);
    QCOMPARE(g0->data()->at(g0->dataCount() - 1)->key, 32776 * 3.75);
    QCOMPARE(fx.graphOf(1)->data()->at(1)->value, -10.0 * double(0.1f));
    QCOMPARE(fx.page->customPlot->plotAxisRect->axis(QCPAxis::atBottom, 0)->range().upper, 32776 * 3.75);
}

// Groups come faster than a screen can show them: each is drawn into the curves as it comes,
// and those of one replot period are shown by one replot.
void tst_DataCurve::continuousGroupsAreShownByOneReplotPerPeriod()
{
    Fixture fx;
    QVERIFY(fx.build(false));
    plotThreeCurves(fx);
    for (int ch = 0; ch < 4; ++ch)
        fx.graphOf(ch)->data()->clear();
    fx.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(fx.page));
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    dc.FrequencyFactor = 60;
    dc.ContinuousCount = 0;
    // The set-up's queued replots are posted calls, and the paints they ask for posted updates:
    // all are done once a call queued now has run and the posted events have been sent.
    QVERIFY(TestSupport::passedBy(qApp, 5000));
    QCoreApplication::sendPostedEvents();
    QSignalSpy replots(fx.page->customPlot, &QCustomPlot::afterReplot);
    PaintWatch watch(fx.page->customPlot);
    // Group g carries g in every sample of CH1.
    int handedOver = 0;
    auto handOver = [&] {
        QByteArray group;
        for (int j = 0; j < 8; ++j)
            group += QByteArray::number(handedOver, 16).rightJustified(2, '0') + "000000";
        group += QByteArray(192, '0');
        ++handedOver;
        QMutexLocker lock(&dc.ContinuousMutex);
        dc.ContinuousData.append(group);
    };
    // The first group after a pause is shown as it comes: drawn and painted before the page
    // gives the event loop back.
    QCOMPARE(watch.paints, 0);
    handOver();
    fx.page->paintContinuousCurve();
    QCOMPARE(replots.size(), 1);
    QCOMPARE(watch.paints, 1);
    QCOMPARE(fx.graphOf(0)->dataCount(), 8);
    // Groups that follow at once are drawn at once and shown together one period later.
    for (int g = 1; g < 5; ++g) {
        handOver();
        fx.page->paintContinuousCurve();
        QCOMPARE(fx.graphOf(0)->dataCount(), 8 * (g + 1));
    }
    QCOMPARE(replots.size(), 1);
    // A group handed over whose signal the page has not taken yet is shown by that replot too.
    handOver();
    QTRY_COMPARE_WITH_TIMEOUT(replots.size(), 2, 10000);
    QCOMPARE(fx.graphOf(0)->dataCount(), 48);
    // A replot that is not due gives no event: a stretch of the replot period passes here.
    QTest::qWait(200);
    QCOMPARE(replots.size(), 2); // nothing new, no further replot
    QCOMPARE(int(dc.ContinuousCount), 48);
    // Every group is on the curve, in the order it came.
    for (int n = 0; n < 48; ++n)
        QCOMPARE(fx.graphOf(0)->data()->at(n)->value, double(n / 8));
}

QTEST_MAIN(tst_DataCurve)
#include "tst_datacurve.moc"
