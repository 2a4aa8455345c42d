// The JOG and tuning wizard's own rules, without a drive: the form as it starts, the entry
// checks of both settings tables, the room checks of the trial moves, the way into page 3, the
// tuning presets, the worker's reports, the status monitor and closing.

#include "GAIN/atuotuneres.h"
#include "GAIN/jogandgain.h"
#include "GAIN/jogandgaintips.h"
#include "gainrig.h"
#include "para/readonlydelegate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

namespace
{
JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
const QString kRange = "警告：|参数设置超出范围或数据类型错误，请重新输入！";

// A double click on the cell remembers its value; then the new text goes in.
void edit(QTableWidget *table, int row, const QString &text)
{
    emit table->doubleClicked(table->model()->index(row, 1));
    table->setCurrentCell(row, 1);
    table->item(row, 1)->setText(text);
}
} // namespace

class tst_jogandgainpages : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startState();
    void jogTableEntries_data();
    void jogTableEntries();
    void trialTableEntries_data();
    void trialTableEntries();
    void refusedRestoreNeverLoops();
    void trialMoveRoom();
    void toPage3Conditions_data();
    void toPage3Conditions();
    void tuningPresets();
    void reports();
    void statusMonitor();
    void closeAndHide();
    void offlineStartsAreRefused();

private:
    // Page 2 with a positive limit found; `running` starts a continuous forward move.
    void toPage2(bool running);

    JogAndGain *dlg = nullptr;
    ModalAnswerer *answerer = nullptr;
    QStringList expectedBoxes;
};

void tst_jogandgainpages::init()
{
    GainRig::resetStore();
    // What the wizard hands the worker with a port open; the offline refusals have their own case.
    m_parameter._modbus.SerialOpen = true;
    m_parameter._modbus.LinkDown = false;
    answerer = new ModalAnswerer;
    answerer->setDefaultAnswer("OK");
    expectedBoxes.clear();
    dlg = new JogAndGain;
}

void tst_jogandgainpages::cleanup()
{
    delete dlg;
    const QStringList seen = answerer->seen();
    delete answerer;
    QCOMPARE(seen, expectedBoxes);
}

void tst_jogandgainpages::toPage2(bool running)
{
    jg.PositiveLimit = 40000;
    jg.CurrentPosition = 0;
    jg.NegativeLimit = 0;
    child<QPushButton>(dlg, "pushButton")->click();
    QCOMPARE(child<QTabWidget>(dlg, "tabWidget")->currentIndex(), 1);
    if (running) {
        QTest::mouseClick(child<QRadioButton>(dlg, "radioButton_2"), Qt::LeftButton);
        child<QPushButton>(dlg, "pushButton_11")->click();
        QVERIFY(!ownEnabled(child<QPushButton>(dlg, "pushButton_11")));
    }
}

void tst_jogandgainpages::startState()
{
    QCOMPARE(dlg->windowTitle(), QString("JOG运动及增益自调整"));
    // The form's size is the smallest: the window grows where the step titles would be cut.
    QVERIFY(dlg->minimumWidth() >= 960 && dlg->minimumHeight() >= 650);
    QCOMPARE(dlg->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    auto *pages = child<QTabWidget>(dlg, "tabWidget");
    QCOMPARE(pages->currentIndex(), 0);
    QVERIFY(!pages->isTabEnabled(1) && !pages->isTabEnabled(2));
    QCOMPARE(pages->tabText(0), QString("  第 一 步   "));
    QCOMPARE(pages->tabText(1), QString("    第  二  步    "));
    QCOMPARE(pages->tabText(2), QString("   第 三 步 "));
    for (const char *name : {"pushButton_5", "pushButton_6", "pushButton_7", "pushButton_8", "pushButton_9", "pushButton_10"})
        QVERIFY2(!ownEnabled(child<QPushButton>(dlg, name)), name);
    QCOMPARE(child<QPushButton>(dlg, "pushButton_11")->text(), QString("正  转"));
    QCOMPARE(child<QPushButton>(dlg, "pushButton")->text(), QString("下一步"));
    QCOMPARE(child<QPushButton>(dlg, "pushButton_3")->text(), QString("下 一 步"));
    // Enter never jogs: neither JOG button is a default button.
    for (const char *name : {"pushButton_7", "pushButton_8"})
        QVERIFY2(!child<QPushButton>(dlg, name)->isDefault() && !child<QPushButton>(dlg, name)->autoDefault(), name);
    QCOMPARE(child<QProgressBar>(dlg, "progressBar")->minimum(), -1);
    QCOMPARE(child<QSlider>(dlg, "horizontalSlider")->maximum(), 0);
    QVERIFY(child<QRadioButton>(dlg, "radioButton")->isChecked());
    QCOMPARE(child<QLineEdit>(dlg, "lineEdit_8")->text(), QString("1"));
    QCOMPARE(child<QTableWidget>(dlg, "tableWidget_5")->rowCount(), 11);
    QVERIFY(!child<QTableWidget>(dlg, "tableWidget_5")->item(0, 0));

    // Only "设定值" of the first three tables and the notch values can be edited.
    const struct { const char *table; int editable[4]; } tables[] = {
        {"tableWidget", {0, 1, 0, 0}}, {"tableWidget_2", {0, 1, 0, 0}}, {"tableWidget_3", {0, 1, 0, 0}}, {"tableWidget_4", {0, 1, 1, 1}}};
    for (const auto &t : tables) {
        auto *table = child<QTableWidget>(dlg, t.table);
        QVERIFY(!table->verticalHeader()->isVisible());
        for (int c = 0; c < 4; ++c) {
            const bool readOnly = dynamic_cast<ReadOnlyDelegate *>(table->itemDelegateForColumn(c)) != nullptr;
            QCOMPARE(readOnly, !t.editable[c]);
            if (readOnly)
                QCOMPARE(table->item(0, c)->background().color(), QColor(222, 222, 222));
        }
    }
    QCOMPARE(child<QTableWidget>(dlg, "tableWidget_2")->item(6, 2)->text(), QString("1~1050"));
    QCOMPARE(child<QTableWidget>(dlg, "tableWidget_4")->item(2, 3)->text(), QString("10"));
    QCOMPARE(child<QComboBox>(dlg, "comboBox_3")->itemText(4), QString("4-定位加补偿模式"));
}

void tst_jogandgainpages::jogTableEntries_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("speed 1") << 0 << "1" << true;
    QTest::newRow("speed 1000") << 0 << "1000" << true;
    QTest::newRow("speed 1001") << 0 << "1001" << false;
    QTest::newRow("speed no number") << 0 << "abc" << false;
    QTest::newRow("time 5000") << 1 << "5000" << true;
    QTest::newRow("time 0") << 1 << "0" << false;
    QTest::newRow("time 5001") << 1 << "5001" << false;
}

void tst_jogandgainpages::jogTableEntries()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    auto *table = child<QTableWidget>(dlg, "tableWidget");
    const QString before = table->item(row, 1)->text(); // 100 or 50
    std::atomic<quint8> &changed = row == 0 ? jg.JogSpeedChanged : jg.JogAccChanged;
    auto field = [&] { return row == 0 ? int(jg.JogSpeed) : int(jg.JogAccTime); };
    edit(table, row, text);
    if (accepted) {
        QCOMPARE(field(), text.toInt());
        QCOMPARE(table->item(row, 1)->text(), text);
    } else {
        expectedBoxes << kRange;
        // The value of the double-clicked cell goes back in and is taken like a new entry.
        QCOMPARE(table->item(row, 1)->text(), before);
        QCOMPARE(field(), before.toInt());
    }
    QCOMPARE(int(changed), 1);
}

void tst_jogandgainpages::trialTableEntries_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal"); // empty when accepted
    const QString range = kRange;
    QTest::newRow("distance 0") << 0 << "0" << "";
    QTest::newRow("distance no number counts as 0") << 0 << "x" << "";
    QTest::newRow("distance 100000 within 100 x 1000") << 0 << "100000" << "";
    QTest::newRow("distance 100001") << 0 << "100001" << "警告：|参数设置超过允许最大位移，请重新输入！";
    QTest::newRow("distance out of range") << 0 << "1048577" << range;
    QTest::newRow("speed no number") << 1 << "x" << range;
    QTest::newRow("speed above allowed") << 1 << "1001" << "警告：|参数设置超过允许最高转速，请重新输入！";
    QTest::newRow("acc time no number") << 2 << "x" << range;
    QTest::newRow("acc time 5000") << 2 << "5000" << "";
    QTest::newRow("wait no number") << 3 << "x" << "";
    QTest::newRow("allowed speed below speed") << 4 << "599" << "警告：|允许最高速度小于当前最高转速，请重新输入！";
    QTest::newRow("allowed speed equal") << 4 << "600" << "";
    QTest::newRow("allowed speed no number") << 4 << "x" << range;
    QTest::newRow("allowed load no number") << 5 << "x" << "";
    QTest::newRow("allowed load 3001") << 5 << "3001" << range;
    QTest::newRow("allowed displacement below distance") << 6 << "9" << "警告：|允许最大位移小于移动距离，请重新输入！";
    QTest::newRow("allowed displacement 10") << 6 << "10" << "";
    QTest::newRow("allowed displacement no number") << 6 << "x" << range;
}

void tst_jogandgainpages::trialTableEntries()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    auto *table = child<QTableWidget>(dlg, "tableWidget_2");
    qint32 *fields[7] = {&jg.MoveDistance, &jg.MaxMoveSpeed, &jg.AccDecTime, &jg.WaitTime,
                         &jg.AllowedMaxSpeed, &jg.AllowedMaxLoad, &jg.AllowedMaxDisplacement};
    const QString before = table->item(row, 1)->text();
    QCOMPARE(*fields[row], before.toInt()); // the form's defaults are the store's
    edit(table, row, text);
    if (refusal.isEmpty()) {
        QCOMPARE(*fields[row], text.toInt());
        QCOMPARE(jg.Settings[row + 2].Value, text.toInt());
        QCOMPARE(int(jg.SettingIndex), row + 2);
    } else {
        expectedBoxes << refusal;
        QCOMPARE(table->item(row, 1)->text(), before);
        QCOMPARE(*fields[row], before.toInt());
    }
    QCOMPARE(int(jg.SettingChanged), 1);
}

void tst_jogandgainpages::refusedRestoreNeverLoops()
{
    // The remembered value comes from a double click on a name cell (0) and is itself out of
    // range for the row edited next: one box, and the cell shows the value in use.
    auto *table = child<QTableWidget>(dlg, "tableWidget_2");
    emit table->doubleClicked(table->model()->index(1, 0));
    table->setCurrentCell(1, 1);
    table->item(1, 1)->setText("4000");
    expectedBoxes << kRange;
    QCOMPARE(table->item(1, 1)->text(), QString("600"));
    QCOMPARE(jg.MaxMoveSpeed, 600);
    QCOMPARE(int(jg.SettingChanged), 0);
}

void tst_jogandgainpages::trialMoveRoom()
{
    // Neither limit found: page 1 stays.
    child<QPushButton>(dlg, "pushButton")->click();
    expectedBoxes << "警告：|未设置正或负极限位置，请重新设置后再尝试！";
    QCOMPARE(child<QTabWidget>(dlg, "tabWidget")->currentIndex(), 0);

    // Only the negative limit found, the motor on the positive side.
    jg.PositiveLimit = 0;
    jg.NegativeLimit = -20000;
    jg.CurrentPosition = 5000;
    child<QPushButton>(dlg, "pushButton")->click();
    QCOMPARE(child<QTabWidget>(dlg, "tabWidget")->currentIndex(), 1);
    QCOMPARE(jg.Settings[2].Value, 10000);
    QCOMPARE(jg.Settings[9].Value, 1);
    QVERIFY(jg.SettingsRequest && !m_parameter._modbus.CyclicPoll);
    m_parameter._modbus.CyclicPoll = true;

    auto *forward = child<QPushButton>(dlg, "pushButton_11");
    auto *reverse = child<QPushButton>(dlg, "pushButton_12");
    forward->click();
    expectedBoxes << "警告：|移动距离过大，会超过正极限位置，请重新设置移动距离！";
    QVERIFY(!jg.RunRequest && m_parameter._modbus.CyclicPoll);
    QVERIFY(ownEnabled(forward));

    // Reverse has 25000 of room: a single move from 5000.
    reverse->click();
    QVERIFY(jg.RunRequest && !m_parameter._modbus.CyclicPoll);
    QCOMPARE(int(jg.RunCommand), 2);
    QCOMPARE(int(jg.RunMode), 0);
    QCOMPARE(jg.StartPosition.load(), 5000);
    for (QWidget *w : std::initializer_list<QWidget *>{forward, reverse, child<QRadioButton>(dlg, "radioButton"),
                                                      child<QTableWidget>(dlg, "tableWidget_2")})
        QVERIFY(!ownEnabled(w));
    QVERIFY(ownEnabled(child<QPushButton>(dlg, "pushButton_13")));

    // Paused; then a continuous move keeps the single move's start position.
    child<QPushButton>(dlg, "pushButton_13")->click();
    QVERIFY(jg.PauseRequest);
    QCOMPARE(int(jg.RunCommand), 0);
    QVERIFY(ownEnabled(forward) && ownEnabled(reverse));
    QTest::mouseClick(child<QRadioButton>(dlg, "radioButton_2"), Qt::LeftButton);
    QVERIFY(jg.RunModeChanged);
    jg.CurrentPosition = 6000;
    reverse->click();
    QCOMPARE(int(jg.RunMode), 1);
    QCOMPARE(jg.StartPosition.load(), 5000);

    // A distance beyond the room to the negative limit is refused.
    child<QPushButton>(dlg, "pushButton_13")->click();
    jg.MoveDistance = 26001;
    reverse->click();
    expectedBoxes << "警告：|移动距离过大，会超过负极限位置，请重新设置移动距离！";
}

void tst_jogandgainpages::toPage3Conditions_data()
{
    QTest::addColumn<int>("distance");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("acc");
    QTest::addColumn<int>("wait");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("distance 10000") << 10000 << 600 << 100 << 500 << false;
    QTest::newRow("distance 10001") << 10001 << 600 << 100 << 500 << true;
    QTest::newRow("speed 399") << 20000 << 399 << 100 << 500 << false;
    QTest::newRow("speed 400") << 20000 << 400 << 100 << 500 << true;
    QTest::newRow("acc 99") << 20000 << 600 << 99 << 500 << false;
    QTest::newRow("acc 401") << 20000 << 600 << 401 << 500 << false;
    QTest::newRow("acc 400") << 20000 << 600 << 400 << 500 << true;
    QTest::newRow("wait 99") << 20000 << 600 << 100 << 99 << false;
    QTest::newRow("wait 100") << 20000 << 600 << 100 << 100 << true;
}

void tst_jogandgainpages::toPage3Conditions()
{
    QFETCH(int, distance);
    QFETCH(int, speed);
    QFETCH(int, acc);
    QFETCH(int, wait);
    QFETCH(bool, accepted);
    const QString notContinuous = "警告：|伺服未进行连续运动模式，无法进行自调整！";
    toPage2(false);
    auto *next = child<QPushButton>(dlg, "pushButton_3");
    next->click(); // single mode selected
    QTest::mouseClick(child<QRadioButton>(dlg, "radioButton_2"), Qt::LeftButton);
    next->click(); // continuous, but no move started
    expectedBoxes << notContinuous << notContinuous;

    child<QPushButton>(dlg, "pushButton_11")->click();
    jg.MoveDistance = distance;
    jg.MaxMoveSpeed = speed;
    jg.AccDecTime = acc;
    jg.WaitTime = wait;
    jg.TuneStart[0].Value = 2;
    child<QComboBox>(dlg, "comboBox_2")->setCurrentIndex(2);
    next->click();
    auto *pages = child<QTabWidget>(dlg, "tabWidget");
    if (!accepted) {
        expectedBoxes << "警告：|进入自调整测试，定位运行参数需要满足以下条件：\n1.移动距离 > 10000。\n"
                         "2.最高转速 >= 400rpm。\n3.加减速时间 >= 100ms且 <= 400ms。\n4.等待时间 >= 100ms。";
        QCOMPARE(pages->currentIndex(), 1);
        return;
    }
    QCOMPARE(pages->currentIndex(), 2);
    QVERIFY(!pages->isTabEnabled(1));
    auto *inner = child<QTabWidget>(dlg, "tabWidget_2");
    QCOMPARE(inner->currentIndex(), 0);
    QVERIFY(!inner->isTabEnabled(1));
    QCOMPARE(child<QComboBox>(dlg, "comboBox_2")->currentIndex(), 0);
    QVERIFY(!ownEnabled(child<QGroupBox>(dlg, "groupBox_5")));
    QCOMPARE(int(jg.TuneStart[0].Value), 1);
    QCOMPARE(int(jg.TuneStart[1].Value), 0);
    QCOMPARE(int(jg.TuneStart[2].Value), 0);

    // Back to page 2 with the move still going.
    child<QPushButton>(dlg, "pushButton_4")->click();
    QCOMPARE(pages->currentIndex(), 1);
    QVERIFY(jg.RunRequest && !jg.PauseRequest);
}

void tst_jogandgainpages::tuningPresets()
{
    jg.MoveDistance = 20000; // long enough for tuning
    toPage2(true);
    child<QPushButton>(dlg, "pushButton_3")->click();
    QCOMPARE(child<QTabWidget>(dlg, "tabWidget")->currentIndex(), 2);
    auto *mode = child<QComboBox>(dlg, "comboBox_6");
    auto *presets = child<QGroupBox>(dlg, "groupBox_5");
    mode->setCurrentIndex(1);
    QVERIFY(ownEnabled(presets));
    mode->setCurrentIndex(0); // "未选择" leaves the presets as they were
    QVERIFY(ownEnabled(presets));

    const struct { const char *combo; int index; int entry; int value; } choices[] = {
        {"comboBox", 1, 0, 2}, {"comboBox", 0, 0, 1}, {"comboBox_2", 2, 1, 2}, {"comboBox_2", 1, 1, 1}};
    for (const auto &c : choices) {
        child<QComboBox>(dlg, c.combo)->setCurrentIndex(c.index);
        QCOMPARE(int(jg.TuneStart[c.entry].Value), c.value);
    }
    auto *overshoot = child<QCheckBox>(dlg, "checkBox");
    QTest::mouseClick(overshoot, Qt::LeftButton);
    QCOMPARE(int(jg.TuneStart[2].Value), 1);
    QTest::mouseClick(overshoot, Qt::LeftButton);
    QCOMPARE(int(jg.TuneStart[2].Value), 0);

    jg.TuneStatus = 72;
    child<QPushButton>(dlg, "pushButton_16")->click();
    QVERIFY(jg.TuneRequest);
    QCOMPARE(int(jg.TuneStatus), 0);

    // Manual mode: straight to "调整界面", no tuning.
    mode->setCurrentIndex(2);
    auto *inner = child<QTabWidget>(dlg, "tabWidget_2");
    QCOMPARE(inner->currentIndex(), 1);
    QVERIFY(!inner->isTabEnabled(0));
    QVERIFY(!ownEnabled(presets));
}

void tst_jogandgainpages::reports()
{
    dlg->show();
    auto *enableOn = child<QPushButton>(dlg, "pushButton_5");
    QVERIFY(!ownEnabled(enableOn)); // loading
    QVERIFY(jg.ReadAllRequest && !m_parameter._modbus.CyclicPoll);

    // The end of a single move re-enables the run controls only.
    child<QPushButton>(dlg, "pushButton_11")->setEnabled(false);
    jg.RunCommand = 1;
    dlg->readJogGainParaFinish(10, true, 0);
    QVERIFY(ownEnabled(child<QPushButton>(dlg, "pushButton_11")));
    QCOMPARE(int(jg.RunCommand), 0);
    QVERIFY(!ownEnabled(enableOn));

    // A failed read still ends the loading.
    dlg->readJogGainParaFinish(29, false, 0);
    QVERIFY(ownEnabled(enableOn));

    // A preparation report that a second start has overtaken shows nothing.
    auto *tips = dlg->findChild<JogAndGainTips *>();
    jg.TuneState = 2;
    dlg->readJogGainParaFinish(15, true, 0);
    QVERIFY(!tips->isVisible());
    jg.TuneState = 0;
    jg.TuneList[10].Value = 12;
    jg.TuneList[9].Value = 321;
    dlg->readJogGainParaFinish(15, true, 0);
    QVERIFY(tips->isVisible());
    QCOMPARE(child<QSpinBox>(dlg, "spinBox")->value(), 12);
    QCOMPARE(child<QProgressBar>(dlg, "progressBar")->value(), 12);
    QCOMPARE(child<QTableWidget>(dlg, "tableWidget_3")->item(0, 2)->text(), QString("321"));
    QVERIFY(!ownEnabled(child<QSpinBox>(dlg, "spinBox")));

    // Status reads: shown while the monitoring runs, not after it ended.
    for (int k = 0; k < JOGANDGAIN_PARA::TuneResultCount; ++k)
        jg.TuneResultList[k].Value = quint16(k == 4 || k == 5 ? 2 : 100 + k);
    jg.VibrationThreshold = 25;
    jg.TuneResultState = 2;
    dlg->readJogGainParaFinish(12, true, 0);
    QCOMPARE(child<QTableWidget>(dlg, "tableWidget_4")->item(2, 1)->text(), QString("101"));
    QCOMPARE(child<QTableWidget>(dlg, "tableWidget_3")->item(3, 2)->text(), QString("110"));
    QCOMPARE(child<QComboBox>(dlg, "comboBox_4")->currentIndex(), 2);
    QCOMPARE(child<QLineEdit>(dlg, "lineEdit_7")->text(), QString("111"));
    QCOMPARE(child<QDoubleSpinBox>(dlg, "doubleSpinBox")->value(), 2.5);
    jg.TuneResultState = 0;
    jg.TuneResultList[11].Value = 999;
    dlg->readJogGainParaFinish(12, true, 0);
    QCOMPARE(child<QLineEdit>(dlg, "lineEdit_7")->text(), QString("111"));

    // The final status asks for the results; their report closes the box and shows them.
    jg.TuneStatus = 80;
    dlg->readJogGainParaFinish(80, true, 1);
    QVERIFY(jg.ResultRequest);
    QCOMPARE(int(jg.TuneStatus), 0);
    auto *result = dlg->findChild<AtuoTuneRes *>();
    dlg->readJogGainParaFinish(11, true, 0);
    QVERIFY(!tips->isVisible());
    QVERIFY(result->isVisible());
    QVERIFY(ownEnabled(child<QSpinBox>(dlg, "spinBox")));
}

void tst_jogandgainpages::statusMonitor()
{
    dlg->show();
    dlg->readJogGainParaFinish(29, true, 0);
    jg.StatusWord = 0x4000; // left from before: must not end the new enable
    child<QPushButton>(dlg, "pushButton_5")->click();
    QVERIFY(jg.EnableRequest && !m_parameter._modbus.CyclicPoll);
    QCOMPARE(jg.StatusWord.load(), 0);
    // A monitor tick has run since the enable once it shows the position set now.
    jg.CurrentPosition = 1234;
    QTRY_COMPARE(child<QLineEdit>(dlg, "lineEdit_2")->text(), QString("1234"));
    auto *jogPlus = child<QPushButton>(dlg, "pushButton_7");
    QVERIFY(!ownEnabled(jogPlus));
    QVERIFY(answerer->seen().isEmpty());

    jg.PositiveLimit = 30000;
    jg.NegativeLimit = -20000;
    jg.CurrentPosition = 10000;
    jg.StatusWord = 0x8000;
    QTRY_VERIFY(ownEnabled(jogPlus));
    auto *bar = child<QSlider>(dlg, "horizontalSlider_2");
    QTRY_COMPARE(bar->sliderPosition(), -10000);
    QCOMPARE(bar->minimum(), -30000);
    QCOMPARE(bar->maximum(), 20000);
    QCOMPARE(child<QLineEdit>(dlg, "lineEdit")->text(), QString("30000"));
    QCOMPARE(child<QLineEdit>(dlg, "lineEdit_6")->text(), QString("-20000"));

    // A drive fault: back to page 1 with the servo off and a warning.
    jg.StatusWord = 0xC000;
    QTRY_VERIFY(jg.DisableRequest.load());
    expectedBoxes << "警告：|伺服故障，请重新使能";
    QTRY_COMPARE(answerer->seen(), expectedBoxes);
    QVERIFY(!ownEnabled(jogPlus));
    QVERIFY(ownEnabled(child<QPushButton>(dlg, "pushButton_5")));
    QCOMPARE(child<QLineEdit>(dlg, "lineEdit")->text(), QString("0"));
    // No second warning from ticks already under way or still coming; the ticks that do not
    // act give no event of their own: a few of them (100 ms apart) pass here.
    QTest::qWait(300);
}

void tst_jogandgainpages::closeAndHide()
{
    dlg->show();
    dlg->readJogGainParaFinish(29, true, 0);
    child<QPushButton>(dlg, "pushButton_5")->click();
    jg.StatusWord = 0x8000;
    auto *jogMinus = child<QPushButton>(dlg, "pushButton_8");
    QTRY_VERIFY(ownEnabled(jogMinus));

    // Hidden with Esc while JOG- is held: the release is sent all the same, and the close
    // sequence follows as for the close button.
    QTest::mousePress(jogMinus, Qt::LeftButton);
    QVERIFY(jg.JogActive && !jg.JogReleased);
    QCOMPARE(int(jg.JogState), 4);
    QTest::keyClick(dlg, Qt::Key_Escape);
    QVERIFY(!dlg->isVisible());
    QVERIFY(jg.JogReleased);
    QCOMPARE(int(jg.JogState), 5);
    QVERIFY(jg.CloseRequest && !jg.JogActive && !jg.JogEnabled && !m_parameter._modbus.CyclicPoll);
    QVERIFY(ownEnabled(child<QPushButton>(dlg, "pushButton_5")));
    QVERIFY(!ownEnabled(jogMinus));

    // Closing clears the requests and asks for the close sequence at once.
    dlg->show();
    jg.Running = 1;
    jg.TuneStart[0].Value = 2;
    m_parameter._modbus.CyclicPoll = true;
    dlg->close();
    QVERIFY(jg.CloseRequest && !m_parameter._modbus.CyclicPoll);
    QVERIFY(!jg.Running && !jg.JogActive && !jg.ReadAllRequest && !jg.JogEnabled);
    QCOMPARE(int(jg.TuneStart[0].Value), 1);
    QVERIFY(ownEnabled(child<QPushButton>(dlg, "pushButton_5")));
    QVERIFY(!ownEnabled(child<QPushButton>(dlg, "pushButton_6")));
    QCOMPARE(child<QTabWidget>(dlg, "tabWidget")->currentIndex(), 0);
}

// With no port open, servo on, page 2 and a trial move are refused with a box and nothing waits for a
// later link.
void tst_jogandgainpages::offlineStartsAreRefused()
{
    m_parameter._modbus.SerialOpen = false;
    const QString box = "警告：|驱动器未连接，请先打开串口连接驱动器！";
    dlg->show();
    dlg->readJogGainParaFinish(29, true, 0);
    auto *on = child<QPushButton>(dlg, "pushButton_5");
    expectedBoxes << box;
    on->click();
    QTRY_COMPARE(answerer->seen(), expectedBoxes);
    QVERIFY(!jg.EnableRequest);
    QVERIFY(ownEnabled(on));
    QVERIFY(!ownEnabled(child<QPushButton>(dlg, "pushButton_6")));

    // Page 2 sends the trial settings: refused as well.
    jg.PositiveLimit = 40000;
    expectedBoxes << box;
    child<QPushButton>(dlg, "pushButton")->click();
    QTRY_COMPARE(answerer->seen(), expectedBoxes);
    QCOMPARE(child<QTabWidget>(dlg, "tabWidget")->currentIndex(), 0);
    QVERIFY(!jg.SettingsRequest);

    // The link drops while page 2 is open.
    m_parameter._modbus.SerialOpen = true;
    m_parameter._modbus.LinkDown = false;
    toPage2(false);
    m_parameter._modbus.SerialOpen = false;
    auto *forward = child<QPushButton>(dlg, "pushButton_11");
    expectedBoxes << box;
    forward->click();
    QTRY_COMPARE(answerer->seen(), expectedBoxes);
    QVERIFY(!jg.RunRequest);
    QVERIFY(ownEnabled(forward));
}

QTEST_MAIN(tst_jogandgainpages)
#include "tst_jogandgainpages.moc"
