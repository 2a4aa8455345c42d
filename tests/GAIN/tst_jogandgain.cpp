// The JOG and tuning wizard against the simulated drive's trial mode, through the serial
// settings dialog: reading the drive's settings, servo on, JOG with the limit positions
// following, single and continuous positioning trials, auto-tuning to its two end states with
// the progress box and the result dialog, a lost enable, a cancelled tuning and closing mid-move.

#include "GAIN/atuotuneres.h"
#include "GAIN/jogandgain.h"
#include "GAIN/jogandgaintips.h"
#include "gainrig.h"
#include "textfit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

// A check that fails names any box nobody expected: it is often the reason.
#define CHECK(condition) QVERIFY2(condition, qPrintable(boxNote()))

namespace
{
JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;

QString cell(QObject *dlg, const char *table, int row, int column)
{
    QTableWidgetItem *item = child<QTableWidget>(dlg, table)->item(row, column);
    return item ? item->text() : QString();
}

void setCell(QObject *dlg, const char *table, int row, const QString &text)
{
    auto *t = child<QTableWidget>(dlg, table);
    t->setCurrentCell(row, 1);
    t->item(row, 1)->setText(text);
}
} // namespace

class tst_jogandgain : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readAllShowsTheDriveSettings();
    void jogFindsTheLimits();
    void singleAndContinuousTrials();
    void moveNotDoneGivesTheButtonsBack();
    void autoTuning_data();
    void autoTuning();
    void cancelStopsTheTuning_data();
    void cancelStopsTheTuning();
    void lostEnableWarnsAndCanBeRenewed();
    void unplugEndsTheTuning();
    void goingAwayMidMoveStopsTheMotor_data();
    void goingAwayMidMoveStopsTheMotor();
    void closedAfterTheLinkWentAsksNothingOfTheNextLink();

private:
    // Shows the wizard and waits for the drive's settings to be read.
    bool showAndRead();
    // Servo on, then JOG+ to at least `plus` and JOG- to at most `minus` (0.0001 rev). The
    // release comes a little late, so the limits lie further out, never nearer.
    bool enableAndJog(int plus, int minus);
    bool hold(QPushButton *button, const std::function<bool()> &until);
    // On to page 2 with both limits found.
    bool toPage2();
    // A continuous forward move on page 2, then page 3 with the auto-tuning preset `loadMode`.
    bool continuousToPage3();
    bool startTuning();
    // A tuning that never finishes on its own, its progress followed by the page.
    bool tuningUnderWay();

    // Waits for `done`, and gives up as soon as a box nobody expected shows: the run goes on
    // without waiting out the time, and the failure names the box.
    bool waitFor(const std::function<bool()> &done, int ms)
    {
        return TestSupport::waitUntil([&] { return done() || !unexpectedBoxes().isEmpty(); }, ms)
               && unexpectedBoxes().isEmpty();
    }
    // The boxes seen that no step of the test expected, in the order they came.
    QStringList unexpectedBoxes() const
    {
        QStringList left = expectedBoxes;
        QStringList unexpected;
        for (const QString &box : answerer->seen())
            if (!left.removeOne(box))
                unexpected << box;
        return unexpected;
    }
    QString boxNote() const
    {
        const QStringList unexpected = unexpectedBoxes();
        return unexpected.isEmpty() ? QString() : "unexpected box: " + unexpected.join(" / ");
    }

    GainRig rig;
    ModalAnswerer *answerer = nullptr;
    QStringList expectedBoxes;
    JogAndGain *dlg = nullptr;
    DriveMotion *motion = nullptr;
};

void tst_jogandgain::init()
{
    // A box nobody expected is answered (so the run goes on) and fails the test at its end.
    answerer = new ModalAnswerer;
    answerer->setDefaultAnswer("OK");
    expectedBoxes.clear();
    CHECK(rig.open());
    motion = &rig.drive->motion;
    dlg = new JogAndGain;
    connect(rig.dialog->myThread, &MyThread::readJogGainParaFinish, dlg, &JogAndGain::readJogGainParaFinish);
    connect(rig.dialog->myThread, &MyThread::warming, dlg, &JogAndGain::GetWarming);
}

void tst_jogandgain::cleanup()
{
    delete dlg;
    dlg = nullptr;
    rig.stop();
    const QStringList seen = answerer->seen();
    delete answerer;
    QCOMPARE(seen, expectedBoxes);
}

bool tst_jogandgain::showAndRead()
{
    dlg->show();
    if (!QTest::qWaitForWindowExposed(dlg))
        return false;
    return waitFor([&] { return child<QPushButton>(dlg, "pushButton_5")->isEnabled(); }, 30000);
}

bool tst_jogandgain::hold(QPushButton *button, const std::function<bool()> &until)
{
    QTest::mousePress(button, Qt::LeftButton);
    const bool reached = waitFor(until, 20000);
    const int released = rig.logSize();
    QTest::mouseRelease(button, Qt::LeftButton);
    // The release is over when the drive has the JOG stop and has come to rest, and the worker
    // has handed the link back to the status cycle.
    return reached && waitFor([&] {
        for (const DriveSim::Request &r : rig.writes(0x2F0B, released))
            if (r.value == 0)
                return !motion->moving() && !jg.JogActive && m_parameter._modbus.CyclicPoll;
        return false;
    }, 20000);
}

bool tst_jogandgain::enableAndJog(int plus, int minus)
{
    child<QPushButton>(dlg, "pushButton_5")->click();
    auto *jogPlus = child<QPushButton>(dlg, "pushButton_7");
    auto *jogMinus = child<QPushButton>(dlg, "pushButton_8");
    if (!waitFor([&] { return jogPlus->isEnabled() && jogMinus->isEnabled(); }, 30000))
        return false;
    // A faster JOG (200 rpm: 333 units of 0.0001 rev in 100 ms), written by the next status pass.
    setCell(dlg, "tableWidget", 0, "200");
    if (!waitFor([&] { return motion->reg(0x2F09) == 200; }, 30000))
        return false;
    return hold(jogPlus, [&] { return motion->position() >= plus; })
           && hold(jogMinus, [&] { return motion->position() <= minus; });
}

bool tst_jogandgain::toPage2()
{
    // The limits the worker read after the last release are in the store once the monitor shows them.
    if (!waitFor([&] { return child<QLineEdit>(dlg, "lineEdit")->text() == QString::number(motion->positiveLimit())
                              && child<QLineEdit>(dlg, "lineEdit_3")->text() == QString::number(motion->negativeLimit()); }, 10000))
        return false;
    child<QPushButton>(dlg, "pushButton")->click();
    return child<QTabWidget>(dlg, "tabWidget")->currentIndex() == 1
           && waitFor([] { return !jg.SettingsRequest && m_parameter._modbus.CyclicPoll; }, 30000);
}

bool tst_jogandgain::continuousToPage3()
{
    QTest::mouseClick(child<QRadioButton>(dlg, "radioButton_2"), Qt::LeftButton);
    child<QPushButton>(dlg, "pushButton_11")->click();
    if (!waitFor([&] { return jg.Running && motion->moving(); }, 30000))
        return false;
    child<QPushButton>(dlg, "pushButton_3")->click();
    if (child<QTabWidget>(dlg, "tabWidget")->currentIndex() != 2)
        return false;
    child<QComboBox>(dlg, "comboBox_6")->setCurrentIndex(1);
    return child<QGroupBox>(dlg, "groupBox_5")->isEnabled();
}

bool tst_jogandgain::startTuning()
{
    child<QPushButton>(dlg, "pushButton_16")->click();
    auto *tips = dlg->findChild<JogAndGainTips *>();
    return waitFor([&] { return tips->isVisible(); }, 30000);
}

void tst_jogandgain::readAllShowsTheDriveSettings()
{
    const quint16 trial[][2] = {{0x2F09, 321}, {0x2F0A, 77}, {0x2F14, 0x3039}, {0x2F15, 1}, {0x2F1E, 850},
                                {0x2F1F, 120}, {0x2F18, 640}, {0x2F19, 2100}, {0x2F1A, 1700}, {0x2F1B, 35}};
    for (const auto &p : trial)
        CHECK(motion->handleWrite(p[0], p[1]));
    rig.sim->setRegister(0x0300, 3);   // tuning mode
    rig.sim->setRegister(0x0301, 17);  // rigidity
    rig.sim->setRegister(0x0E2D, 2);   // online inertia mode
    rig.sim->setRegister(0x0302, 250); // inertia ratio
    rig.sim->setRegister(0x0E00, 1);   // adaptive filter mode
    rig.sim->setRegister(0x0E24, 35);  // vibration threshold, 0.1 %
    for (int n = 0; n < 12; ++n)
        rig.sim->setRegister(quint16(0x0E01 + n), quint16(100 + n));

    CHECK(showAndRead());
    QCOMPARE(cell(dlg, "tableWidget", 0, 1), QString("321"));
    QCOMPARE(cell(dlg, "tableWidget", 1, 1), QString("77"));
    const QStringList trialShown{"77881", "850", "120", "640", "2100", "1700", "35"};
    for (int r = 0; r < 7; ++r)
        QCOMPARE(cell(dlg, "tableWidget_2", r, 1), trialShown[r]);
    QCOMPARE(child<QComboBox>(dlg, "comboBox_3")->currentIndex(), 3);
    QCOMPARE(child<QSpinBox>(dlg, "spinBox")->value(), 17);
    QCOMPARE(child<QProgressBar>(dlg, "progressBar")->value(), 17);
    QCOMPARE(child<QSlider>(dlg, "horizontalSlider_3")->value(), 17);
    QCOMPARE(child<QComboBox>(dlg, "comboBox_4")->currentIndex(), 2);
    QCOMPARE(cell(dlg, "tableWidget_3", 0, 2), QString("250"));
    QCOMPARE(child<QComboBox>(dlg, "comboBox_5")->currentIndex(), 1);
    QCOMPARE(child<QDoubleSpinBox>(dlg, "doubleSpinBox")->value(), 3.5);
    QCOMPARE(cell(dlg, "tableWidget_4", 0, 1), QString("100"));
    QCOMPARE(cell(dlg, "tableWidget_4", 3, 3), QString("111"));
    // Filling ran no entry checks, and the checks are connected again exactly once.
    CHECK(!jg.JogSpeedChanged && !jg.SettingChanged);
    QSignalSpy changed(child<QTableWidget>(dlg, "tableWidget"), &QTableWidget::cellChanged);
    setCell(dlg, "tableWidget", 1, "60");
    QCOMPARE(changed.count(), 1);
    CHECK(jg.JogAccChanged);
    CHECK(waitFor([&] { return motion->reg(0x2F0A) == 60; }, 30000));
    // Still on page 1, servo off.
    QCOMPARE(child<QTabWidget>(dlg, "tabWidget")->currentIndex(), 0);
    CHECK(!child<QPushButton>(dlg, "pushButton_6")->isEnabled());
}

void tst_jogandgain::jogFindsTheLimits()
{
    CHECK(showAndRead());
    CHECK(enableAndJog(8000, -3000));
    CHECK(motion->trialMode());
    CHECK(!motion->moving());
    const int positive = motion->positiveLimit();
    const int negative = motion->negativeLimit();
    CHECK(positive >= 8000);
    CHECK(negative <= -3000);

    // The monitor shows what the worker read after the release, on both pages' boxes and bars.
    // The last JOG poll may already hold the stopped position and the negative limit; the
    // positive limit of the first JOG comes with the next status pass.
    auto *plusBox = child<QLineEdit>(dlg, "lineEdit");
    auto *minusBox = child<QLineEdit>(dlg, "lineEdit_3");
    auto *positionBox = child<QLineEdit>(dlg, "lineEdit_2");
    CHECK(waitFor([&] { return plusBox->text() == QString::number(positive)
                               && minusBox->text() == QString::number(negative)
                               && positionBox->text() == QString::number(motion->position()); }, 10000));
    QCOMPARE(child<QLineEdit>(dlg, "lineEdit_4")->text(), QString::number(positive));
    QCOMPARE(child<QLineEdit>(dlg, "lineEdit_6")->text(), QString::number(negative));
    auto *bar = child<QSlider>(dlg, "horizontalSlider");
    QCOMPARE(bar->minimum(), -positive);
    QCOMPARE(bar->maximum(), -negative);
    QCOMPARE(bar->sliderPosition(), -motion->position());
    QCOMPARE(child<QSlider>(dlg, "horizontalSlider_2")->minimum(), -positive);

    // Each direction went through the unlock and the JOG word, and ended with its stop.
    const QVector<DriveSim::Request> jog = rig.writes(0x2F0B);
    QVector<int> words;
    for (const DriveSim::Request &r : jog)
        if (words.isEmpty() || words.last() != r.value)
            words.append(r.value);
    CHECK(words.contains(1) && words.contains(2));
    QCOMPARE(words.last(), 0);
    CHECK(waitFor([&] { return !rig.writes(0x2F1D).isEmpty() && rig.writes(0x2F1D).last().value == 0; }, 20000));
    TestSupport::saveShot(dlg, "jogandgain_jog.png");
    QCOMPARE(TextFit::cutTexts(dlg), QStringList());

    // On to page 2: the seven trial settings go to the drive at once.
    const int from = rig.logSize();
    CHECK(toPage2());
    const QVector<DriveSim::Request> log = rig.sim->requests();
    QList<int> order;
    for (int i = from; i < log.size(); ++i)
        if ((log[i].function == 0x06 || log[i].function == 0x10) && log[i].address >= 0x2F0C && log[i].address <= 0x2F1F
            && !order.contains(log[i].address))
            order.append(log[i].address);
    QCOMPARE(order.mid(0, 11), QList<int>({0x2F1D, 0x2F17, 0x2F14, 0x2F1E, 0x2F1F, 0x2F18, 0x2F19, 0x2F1A, 0x2F1B, 0x2F0C, 0x2F0D}));
    QCOMPARE(rig.writes(0x2F14, from).first().function, quint8(0x10));
    CHECK(!child<QTabWidget>(dlg, "tabWidget")->isTabEnabled(0));
}

void tst_jogandgain::singleAndContinuousTrials()
{
    CHECK(showAndRead());
    CHECK(enableAndJog(12000, -1000));
    CHECK(toPage2());
    auto *forward = child<QPushButton>(dlg, "pushButton_11");
    auto *reverse = child<QPushButton>(dlg, "pushButton_12");
    auto *table = child<QTableWidget>(dlg, "tableWidget_2");

    // Single forward move: out by the distance, back to the start, then the controls return.
    const int start = motion->position();
    int from = rig.logSize();
    forward->click();
    CHECK(!forward->isEnabled() && !reverse->isEnabled() && !table->isEnabled());
    QCOMPARE(jg.StartPosition.load(), jg.CurrentPosition.load());
    CHECK(waitFor([&] { return qAbs(motion->position() - start) > 4000; }, 20000));
    CHECK(waitFor([&] { return child<QLineEdit>(dlg, "lineEdit_5")->text().toInt() > start + 2000; }, 5000));
    TestSupport::saveShot(dlg, "jogandgain_trial_single.png");
    CHECK(waitFor([&] { return forward->isEnabled(); }, 30000));
    QCOMPARE(motion->movesCompleted(), 1);
    QCOMPARE(motion->position(), start);
    CHECK(reverse->isEnabled() && table->isEnabled());
    QCOMPARE(int(jg.RunCommand), 0);
    QCOMPARE(int(rig.writes(0x2F16, from).first().value), 0);
    QCOMPARE(int(rig.writes(0x2F17, from).first().value), 1);
    QCOMPARE(int(rig.writes(0x2F17, from).last().value), 0);

    // Continuous: it keeps going out and back until paused.
    QTest::mouseClick(child<QRadioButton>(dlg, "radioButton_2"), Qt::LeftButton);
    CHECK(waitFor([&] { return motion->reg(0x2F16) == 1; }, 30000));
    const qint32 startKept = jg.StartPosition;
    from = rig.logSize();
    forward->click();
    QCOMPARE(jg.StartPosition.load(), startKept);
    CHECK(waitFor([&] { return motion->position() > start + 8000; }, 20000));
    CHECK(waitFor([&] { return motion->position() < start + 2000; }, 20000));
    CHECK(waitFor([&] { return motion->position() > start + 8000; }, 20000));
    CHECK(jg.Running);
    CHECK(!forward->isEnabled());
    TestSupport::saveShot(dlg, "jogandgain_trial.png");
    QCOMPARE(int(rig.writes(0x2F16, from).first().value), 1);
    QCOMPARE(int(rig.writes(0x2F17, from).first().value), 1);

    child<QPushButton>(dlg, "pushButton_13")->click();
    CHECK(forward->isEnabled() && reverse->isEnabled() && table->isEnabled());
    CHECK(waitFor([] { return !jg.Running && m_parameter._modbus.CyclicPoll; }, 20000));
    CHECK(!motion->moving());
    QCOMPARE(int(rig.writes(0x2F17).last().value), 0);
}

// A single move the drive takes but never makes ends at its time-out as not done: the run buttons
// come back and the log says why.
void tst_jogandgain::moveNotDoneGivesTheButtonsBack()
{
    CHECK(showAndRead());
    CHECK(enableAndJog(12000, -1000));
    CHECK(toPage2());
    auto *forward = child<QPushButton>(dlg, "pushButton_11");
    auto *reverse = child<QPushButton>(dlg, "pushButton_12");
    motion->setStartDelayMs(1000000);

    QTest::ignoreMessage(QtWarningMsg, "定位运行未完成：电机未回到起始位置。");
    forward->click();
    CHECK(!forward->isEnabled() && !reverse->isEnabled());
    CHECK(waitFor([&] { return forward->isEnabled(); }, 30000));
    CHECK(reverse->isEnabled() && child<QTableWidget>(dlg, "tableWidget_2")->isEnabled());
    QCOMPARE(motion->movesCompleted(), 0);
    QCOMPARE(int(jg.RunCommand), 0);
    QCOMPARE(int(rig.writes(0x2F17).last().value), 0);
}

void tst_jogandgain::autoTuning_data()
{
    QTest::addColumn<int>("outcome");
    QTest::newRow("tuned") << 72;
    QTest::newRow("failed") << 80;
}

void tst_jogandgain::autoTuning()
{
    QFETCH(int, outcome);
    motion->setTuneOutcome(quint16(outcome));
    motion->setTuneTimeMs(1500);
    // A move long enough for tuning, and the gains before tuning.
    CHECK(motion->handleWrite(0x2F14, 12000));
    for (int i = 0; i < JOGANDGAIN_PARA::TuneListCount; ++i)
        rig.sim->setRegister(jg.TuneList[i].Register, quint16(500 + i));
    rig.sim->setRegister(0x0303, 444);

    CHECK(showAndRead());
    QCOMPARE(cell(dlg, "tableWidget_2", 0, 1), QString("12000"));
    CHECK(enableAndJog(13000, -500));
    CHECK(toPage2());
    CHECK(continuousToPage3());
    child<QComboBox>(dlg, "comboBox")->setCurrentIndex(1);   // positioning load mode: 2
    child<QComboBox>(dlg, "comboBox_2")->setCurrentIndex(2); // high response
    QTest::mouseClick(child<QCheckBox>(dlg, "checkBox"), Qt::LeftButton);
    // What the dialog shows on the preparation report, before the status reports move it on.
    QString inertiaShown;
    connect(rig.dialog->myThread, &MyThread::readJogGainParaFinish, dlg, [&](int num) {
        if (num == 15)
            inertiaShown = cell(dlg, "tableWidget_3", 0, 2);
    });
    const int from = rig.logSize();
    CHECK(startTuning());

    // The presets went out, then the start of the tuning; the values before tuning are shown.
    QCOMPARE(int(rig.writes(0x0E25, from).first().value), 2);
    QCOMPARE(int(rig.writes(0x0E23, from).first().value), 2);
    QCOMPARE(int(rig.writes(0x2F20, from).first().value), 1);
    QCOMPARE(int(rig.writes(0x2F21, from).first().value), 1);
    QCOMPARE(child<QTabWidget>(dlg, "tabWidget_2")->currentIndex(), 1);
    CHECK(!child<QSpinBox>(dlg, "spinBox")->isEnabled());
    QCOMPARE(inertiaShown, QString("509")); // 0x0302
    auto *tips = dlg->findChild<JogAndGainTips *>();
    TestSupport::saveShot(tips, "jogandgaintips_tuning.png");
    TestSupport::saveShot(dlg, "jogandgain_tuning.png");
    QCOMPARE(TextFit::cutTexts(dlg), QStringList());

    // The drive's final status leads to the results and the result dialog.
    auto *result = dlg->findChild<AtuoTuneRes *>();
    CHECK(waitFor([&] { return result->isVisible(); }, 60000));
    CHECK(!tips->isVisible());
    CHECK(child<QSpinBox>(dlg, "spinBox")->isEnabled());
    QCOMPARE(int(rig.writes(0x2F21).last().value), 0);
    CHECK(!jg.ResultRequest);
    CHECK(jg.Running); // the continuous move goes on
    auto *heading = child<QLabel>(result, "label");
    auto *gains = child<QTableWidget>(result, "tableWidget");
    // What the drive means by 80 is not known here: both end states get the one fixed heading.
    CHECK(heading->text().contains("自调整已完成"));
    CHECK(!heading->text().contains("失败"));
    if (outcome == 72) {
        QCOMPARE(child<QLabel>(result, "label_3")->text(), QString("35"));
        QCOMPARE(child<QLabel>(result, "label_4")->text(), QString("1.2"));
        QCOMPARE(child<QLabel>(result, "label_6")->text(), QString("24.0"));
        QCOMPARE(child<QLabel>(result, "label_8")->text(), QString("3"));
        for (int row = 0; row < 7; ++row) {
            CHECK(!gains->isRowHidden(row));
            QCOMPARE(gains->item(row, 2)->text(), QString::number(DriveMotion::TunedGains[row][1]));
        }
        TestSupport::saveShot(result, "atuotuneres_tuned.png");
        QCOMPARE(TextFit::cutTexts(result), QStringList());
    } else {
        for (int row = 0; row < 6; ++row)
            CHECK(gains->isRowHidden(row));
        QCOMPARE(gains->item(6, 2)->text(), QString("444"));
        TestSupport::saveShot(result, "atuotuneres_failed.png");
    }

    // Page 2 again, where the move is paused.
    result->close();
    child<QPushButton>(dlg, "pushButton_4")->click();
    QCOMPARE(child<QTabWidget>(dlg, "tabWidget")->currentIndex(), 1);
    child<QPushButton>(dlg, "pushButton_13")->click();
    CHECK(waitFor([&] { return !jg.Running && !motion->moving(); }, 20000));
}

bool tst_jogandgain::tuningUnderWay()
{
    motion->setTuneTimeMs(600000);
    return motion->handleWrite(0x2F14, 12000) && showAndRead() && enableAndJog(13000, -500) && toPage2()
           && continuousToPage3() && startTuning()
           && waitFor([] { return jg.TuneResultState != 0; }, 20000);
}

void tst_jogandgain::cancelStopsTheTuning_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel button") << "cancel";
    QTest::newRow("Esc on the progress box") << "esc box";
    QTest::newRow("Esc on the wizard") << "esc wizard";
}

void tst_jogandgain::cancelStopsTheTuning()
{
    QFETCH(QString, how);
    CHECK(tuningUnderWay());

    const int from = rig.logSize();
    auto *tips = dlg->findChild<JogAndGainTips *>();
    if (how == "esc box")
        QTest::keyClick(tips, Qt::Key_Escape);
    else if (how == "esc wizard")
        QTest::keyClick(dlg, Qt::Key_Escape);
    else
        child<QPushButton>(tips, "pushButton")->click();
    CHECK(!tips->isVisible());
    QCOMPARE(dlg->isVisible(), how != "esc wizard");
    QCOMPARE(child<QTabWidget>(dlg, "tabWidget")->currentIndex(), 0);
    QCOMPARE(child<QLineEdit>(dlg, "lineEdit_2")->text(), QString("0"));
    CHECK(child<QPushButton>(dlg, "pushButton_5")->isEnabled());

    // The tuning stop goes out before the drive leaves its trial mode.
    CHECK(waitFor([&] { return !motion->trialMode() && m_parameter._modbus.CyclicPoll; }, 20000));
    CHECK(waitFor([] { return !jg.CloseRequest && !jg.DisableRequest; }, 20000));
    CHECK(!motion->moving());
    const QVector<DriveSim::Request> stop = rig.writes(0x2F21, from);
    const QVector<DriveSim::Request> leave = rig.writes(0x2F08, from);
    CHECK(!stop.isEmpty() && !leave.isEmpty());
    QCOMPARE(int(stop.first().value), 0);
    QCOMPARE(int(leave.first().value), 0);
    CHECK(stop.first().timeMs <= leave.first().timeMs);
    QCOMPARE(int(motion->reg(0x2F21)), 0);
    CHECK(!jg.TuneCancel);
}

void tst_jogandgain::unplugEndsTheTuning()
{
    CHECK(tuningUnderWay());

    // The settings dialog's box about the lost port and the wizard's box, then the settings
    // dialog itself.
    answerer->answer("OK");
    answerer->answer("OK");
    answerer->answer("");
    rig.sim->hangUp();
    auto *tips = dlg->findChild<JogAndGainTips *>();
    QTRY_VERIFY_WITH_TIMEOUT(!tips->isVisible(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(answerer->pending(), 0, 20000);
    QVERIFY2(answerer->seen().contains("警告：|串口通讯中断！自动调整未完成，请重连后确认伺服状态！"),
             qPrintable(answerer->seen().join('\n')));
    for (const char *name : {"pushButton_17", "pushButton_18"})
        QVERIFY2(child<QPushButton>(dlg, name)->isEnabled(), name);
    CHECK(!jg.TuneRequest && !jg.TuneState && !jg.TuneResultState);
    // No result dialog claims a tuning that never ended, whatever the worker reported last: its
    // loop has ended, a call queued to it after that has come back, and no box is open.
    QVERIFY(TestSupport::waitUntil([] { return !m_parameter._modbus.LoopRun; }, 20000));
    QVERIFY(TestSupport::roundTrip(rig.dialog->myThread->thread(), 20000, TestSupport::Boxes::Closed));
    CHECK(!dlg->findChild<AtuoTuneRes *>()->isVisible());
    expectedBoxes = answerer->seen();
}

void tst_jogandgain::lostEnableWarnsAndCanBeRenewed()
{
    CHECK(showAndRead());
    child<QPushButton>(dlg, "pushButton_5")->click();
    auto *jogPlus = child<QPushButton>(dlg, "pushButton_7");
    CHECK(waitFor([&] { return jogPlus->isEnabled(); }, 30000));

    // The drive drops the trial mode by itself: its status word reads 0x4000.
    expectedBoxes << "警告：|伺服使能断开，请重新使能！";
    CHECK(motion->handleWrite(0x2F08, 0));
    CHECK(waitFor([&] { return answerer->seen().size() == 1; }, 30000));
    QCOMPARE(answerer->seen(), expectedBoxes);
    CHECK(!jogPlus->isEnabled());
    CHECK(child<QPushButton>(dlg, "pushButton_5")->isEnabled());
    CHECK(!child<QPushButton>(dlg, "pushButton_6")->isEnabled());
    CHECK(waitFor([] { return !jg.JogEnabled && m_parameter._modbus.CyclicPoll; }, 20000));

    // Enabling again works: the old status word does not end it at the first tick.
    child<QPushButton>(dlg, "pushButton_5")->click();
    CHECK(waitFor([&] { return jogPlus->isEnabled(); }, 30000));
    // The ticks that follow give no event of their own: a few of them (100 ms apart) pass here.
    QTest::qWait(500);
    QCOMPARE(answerer->seen().size(), 1);
    CHECK(motion->trialMode());
}

void tst_jogandgain::goingAwayMidMoveStopsTheMotor_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("close button") << false;
    QTest::newRow("Esc") << true;
}

// Closed or sent away with Esc, the wizard stops the move, switches the servo off and leaves the
// trial mode; shown again it starts from servo off on page 1.
void tst_jogandgain::goingAwayMidMoveStopsTheMotor()
{
    QFETCH(bool, escape);
    CHECK(showAndRead());
    CHECK(enableAndJog(12000, -1000));
    CHECK(toPage2());
    QTest::mouseClick(child<QRadioButton>(dlg, "radioButton_2"), Qt::LeftButton);
    child<QPushButton>(dlg, "pushButton_11")->click();
    CHECK(waitFor([&] { return jg.Running && motion->moving(); }, 30000));

    const int from = rig.logSize();
    if (escape)
        QTest::keyClick(dlg, Qt::Key_Escape);
    else
        dlg->close();
    CHECK(!dlg->isVisible());
    CHECK(!jg.Running && !jg.JogEnabled);
    QCOMPARE(child<QTabWidget>(dlg, "tabWidget")->currentIndex(), 0);
    CHECK(ownEnabled(child<QPushButton>(dlg, "pushButton_11")));
    CHECK(!child<QPushButton>(dlg, "pushButton_6")->isEnabled());
    // The close sequence reaches the drive without waiting for another window's request.
    CHECK(waitFor([&] { return !motion->moving() && !motion->trialMode(); }, 20000));
    CHECK(waitFor([] { return !jg.CloseRequest && m_parameter._modbus.CyclicPoll; }, 20000));
    QCOMPARE(int(motion->reg(0x2F00)), 40);
    CHECK(rig.statusCycleAfter(rig.logSize()));
    const QVector<DriveSim::Request> enable = rig.writes(0x2F08, from);
    CHECK(!enable.isEmpty());
    for (const DriveSim::Request &r : enable)
        QCOMPARE(int(r.value), 0);
    CHECK(rig.writes(0x2F17, from).last().value == 0);

    CHECK(showAndRead());
    QCOMPARE(child<QTabWidget>(dlg, "tabWidget")->currentIndex(), 0);
    CHECK(!child<QPushButton>(dlg, "pushButton_6")->isEnabled());
    CHECK(!child<QPushButton>(dlg, "pushButton_7")->isEnabled());
    QCOMPARE(child<QLineEdit>(dlg, "lineEdit_2")->text(), QString("0"));
    QCOMPARE(child<QSlider>(dlg, "horizontalSlider")->maximum(), 0);
    QCOMPARE(child<QSlider>(dlg, "horizontalSlider")->minimum(), 0);
}

// The port closed from the settings while the wizard jogs: the JOG stop and the trial mode's end
// reach the drive, echoed, before the port closes. Closed after its link went, the wizard leaves
// no close sequence waiting: the next link gets none of it.
void tst_jogandgain::closedAfterTheLinkWentAsksNothingOfTheNextLink()
{
    CHECK(showAndRead());
    child<QPushButton>(dlg, "pushButton_5")->click();
    auto *jogPlus = child<QPushButton>(dlg, "pushButton_7");
    CHECK(waitFor([&] { return jogPlus->isEnabled(); }, 30000));
    QTest::mousePress(jogPlus, Qt::LeftButton);
    CHECK(waitFor([&] { return motion->moving(); }, 30000));

    const int closing = rig.logSize();
    rig.dialog->findChild<QPushButton *>("close")->click();
    CHECK(waitFor([] { return !m_parameter._modbus.SerialOpen; }, 20000));
    CHECK(!motion->moving());
    CHECK(!motion->trialMode());
    QCOMPARE(int(motion->reg(0x2F00)), 40);
    for (quint16 reg : {quint16(0x2F0B), quint16(0x2F08), quint16(0x2F00)}) {
        const QVector<DriveSim::Request> stop = rig.writes(reg, closing);
        QVERIFY2(!stop.isEmpty() && stop.last().answered && !stop.last().exception, qPrintable(QString::number(reg, 16)));
    }
    QTest::mouseRelease(jogPlus, Qt::LeftButton);
    dlg->close();
    CHECK(!jg.CloseRequest && !jg.DisableRequest && !jg.TuneCancel);
    CHECK(m_parameter._modbus.CyclicPoll);

    rig.codes.clear();
    CHECK(rig.open());
    const int from = rig.logSize();
    CHECK(rig.waitForCycles(2));
    for (quint16 reg : {quint16(0x2F1D), quint16(0x2F08), quint16(0x2F00), quint16(jg.RunRegister)})
        QVERIFY2(rig.writes(reg, from).isEmpty(), qPrintable(QString::number(reg, 16)));
}

QTEST_MAIN(tst_jogandgain)
#include "tst_jogandgain.moc"
