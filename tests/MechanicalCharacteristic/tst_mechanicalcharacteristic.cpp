// The frequency-response dialog against the simulated drive through the real serial settings
// dialog: a test refused while the drive is not ready, a full closed-loop test whose plotted gain
// and phase match the drive's linear model, the smoothing, the read-outs, the result file and the
// dialog's idle and running states.
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextCodec>

#include <complex>

#include "driverig.h"
#include "MechanicalCharacteristic/mechanicalcharacteristic.h"
#include "System/apppath.h"
#include "curve/curveprogress.h"
#include "curve/mzccustomplot.h"
#include "drive_scope.h"
#include "drive_scopemotion.h"
#include "referencedata.h"
#include "serial/parameter.h"
#include "storereset.h"
#include "testsupport.h"
#include "reconnect.h"

namespace
{
// Upload of 128 blocks at 115200 baud plus the drive's excitation; room for a loaded machine.
constexpr int kTest = 90000;
constexpr double kFs = 4000.0;

// Rebuilding the part in place is safe only while no worker thread can touch it: init runs
// before the link is made, cleanup after it has gone.
void resetMC()
{
    StoreReset::renew(m_parameter._MC);
    m_parameter._DATACURVE.Progress = 0;
    m_parameter._modbus.CyclicPoll = true;
}

// The simulated drive's mechanics: y[n] = 0.8 y[n-1] + 0.2 x[n-1].
std::complex<double> model(double f)
{
    const std::complex<double> zInverse = std::polar(1.0, -2 * M_PI * f / kFs);
    return 0.2 * zInverse / (1.0 - 0.8 * zInverse);
}

double valueAt(QCPGraph *graph, int index)
{
    return (graph->data()->constBegin() + index)->value;
}
}

class tst_MechanicalCharacteristic : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void amplitudeEntries_data();
    void amplitudeEntries();
    void idleDialogAndItsControls();
    void colourChoices();
    void startWhileOfflineIsRefused();
    void goingAwayDuringATestStopsIt_data();
    void goingAwayDuringATestStopsIt();
    void busyBoxSentAwayStopsTheTest_data();
    void busyBoxSentAwayStopsTheTest();
    void refusedWhenTheDriveIsNotReady();
    void fullTestPlotsTheDrivesResponse();
    void unplugEndsTheTest_data();
    void unplugEndsTheTest();
    void stoppedTestDrawsNothing();
    void testStartedRightAfterAStopRunsOnItsOwn();
    void lostLinkEndsTheTestWithAMessage();

private:
    template<typename T> T *child(const char *name) { return dialog->findChild<T *>(name); }
    bool openLink();
    // Shows the dialog, presses "测 试" for an excitation of `durationMs` on the drive and waits
    // until the worker polls the drive's state word. Returns the log index before the press.
    int startPollingTest(int durationMs);

    DriveRig *link = nullptr;
    ScopeMotionDrive *drive = nullptr;
    MechanicalCharacteristic *dialog = nullptr;
    ModalAnswerer *answers = nullptr;
    QString folder;
};

void tst_MechanicalCharacteristic::init()
{
    resetMC();
    folder = TestSupport::tempDir();
    // The program folder has its Data folder; "Data/MC" is made on the first save.
    QVERIFY(QDir(folder).mkpath("Data"));
    AppPath::setProgramDir(folder);
    dialog = new MechanicalCharacteristic(nullptr);
    answers = new ModalAnswerer;
    answers->setDefaultAnswer("OK");
}

void tst_MechanicalCharacteristic::cleanup()
{
    delete answers;
    delete dialog;
    if (link)
        link->endDialog();
    delete drive;
    drive = nullptr;
    delete link;
    link = nullptr;
    AppPath::setProgramDir(QString());
    resetMC();
}

bool tst_MechanicalCharacteristic::openLink()
{
    link = new DriveRig;
    if (!link->start())
        return false;
    drive = new ScopeMotionDrive(*link->sim);
    drive->scope.setTestFrequency(4000);
    // As the main window wires it.
    reconnect(link->dialog->myThread, SIGNAL(MCCloseOver()), dialog, SLOT(MCCloseOver()));
    QObject::connect(link->dialog->myThread, SIGNAL(warming(int)), dialog, SLOT(GetWarming(int)));
    reconnect(link->dialog->myThread, SIGNAL(MCTestFailed(int)), dialog, SLOT(MCTestFailed(int)));
    return link->open();
}

void tst_MechanicalCharacteristic::amplitudeEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("stored");
    QTest::newRow("1") << "1" << false << 1;
    QTest::newRow("50") << "50" << false << 50;
    QTest::newRow("0") << "0" << true << 10;
    QTest::newRow("51") << "51" << true << 10;
    QTest::newRow("letter") << "a" << true << 10;
}

void tst_MechanicalCharacteristic::amplitudeEntries()
{
    QFETCH(QString, entry);
    QFETCH(bool, refused);
    QFETCH(int, stored);
    dialog->show();
    QLineEdit *amplitude = child<QLineEdit>("lineEdit_3");
    QCOMPARE(amplitude->text(), QString("10"));
    amplitude->setText(entry);
    if (refused) {
        QTRY_COMPARE(answers->seen(), QStringList{"警告：|参数设置超出范围或数据类型错误，请重新输入！"});
        QCOMPARE(amplitude->text(), QString("10"));
    } else {
        // The entry is checked inside textChanged: a warning would have been shown and answered
        // before setText returned.
        QVERIFY(answers->seen().isEmpty());
    }
    QCOMPARE(int(m_parameter._MC.SpeedAmplitude), stored);
}

void tst_MechanicalCharacteristic::idleDialogAndItsControls()
{
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(dialog->windowTitle(), QString("伺服系统机械特性分析"));
    QVERIFY(child<QPushButton>("pushButton_3")->isEnabled());
    QVERIFY(!child<QPushButton>("pushButton_4")->isEnabled());
    QCOMPARE(child<QSpinBox>("spinBox")->value(), 10);
    MzcCustomPlot *plot = dialog->plot();
    QCOMPARE(plot->graphCount(), 2);
    QCOMPARE(plot->graph(0)->valueAxis(), plot->plotAxisRect->axis(QCPAxis::atLeft, 0));
    QCOMPARE(plot->graph(1)->valueAxis(), plot->plotAxisRect->axis(QCPAxis::atLeft, 1));
    QCOMPARE(plot->graph(1)->valueAxis()->basePen().color(), QColor(Qt::red));

    // The cursor needs curves.
    child<QCheckBox>("checkBox")->click();
    QCOMPARE(int(m_parameter._MC.TracerOn), 0);
    child<QCheckBox>("checkBox")->click();

    // Right double click restores the ranges, a left one does nothing.
    QCPAxis *bottom = plot->plotAxisRect->axis(QCPAxis::atBottom);
    bottom->setRange(10, 500);
    plot->graph(1)->valueAxis()->setRange(-40, 10);
    QTest::mouseDClick(plot, Qt::LeftButton, {}, plot->rect().center());
    QCOMPARE(bottom->range(), QCPRange(10, 500));
    QTest::mouseDClick(plot, Qt::RightButton, {}, plot->rect().center());
    QCOMPARE(bottom->range(), QCPRange(1, 10090));
    QCOMPARE(plot->graph(0)->valueAxis()->range(), QCPRange(-180, 220));
    QCOMPARE(plot->graph(1)->valueAxis()->range(), QCPRange(-120, 80));

    // Smoothing before any test draws the zero evaluation: 2048 points at 0 Hz.
    child<QSpinBox>("spinBox")->setValue(5);
    QCOMPARE(plot->graph(0)->dataCount(), 2048);
    QCOMPARE(plot->graph(1)->dataCount(), 2048);
    QCOMPARE(plot->graph(1)->data()->constBegin()->key, 0.0);

    // The file always has 4101 lines; the mode line follows the boxes as they stand.
    child<QCheckBox>("ch1_checkBox_5")->click();
    QVERIFY(!child<QCheckBox>("ch1_checkBox_4")->isChecked());
    const QString path = folder + "/open.csv";
    QVERIFY(dialog->writeMCdata(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QTextCodec::codecForName("GB2312")->toUnicode(file.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4101);
    QCOMPARE(lines[0], QString("测试模式,速度开环模式"));
    QCOMPARE(lines[5], QString("0,0"));
}

void tst_MechanicalCharacteristic::colourChoices()
{
    dialog->show();
    QColor pick;
    QStringList titles;
    answers->onShown = [&](QWidget *w) {
        if (auto *colours = qobject_cast<QColorDialog *>(w)) {
            titles << colours->windowTitle();
            colours->setCurrentColor(pick);
        }
    };
    MzcCustomPlot *plot = dialog->plot();
    const struct
    {
        const char *button;
        QColor colour;
    } choices[] = {{"gainPushButton", Qt::yellow}, {"phasePushButton", Qt::cyan}, {"backgroundPushButton", Qt::darkBlue}};
    for (const auto &c : choices) {
        pick = c.colour;
        QPushButton *button = child<QPushButton>(c.button);
        button->click();
        QTRY_COMPARE(button->palette().color(QPalette::Button), c.colour);
    }
    QCOMPARE(titles, QStringList({"曲线颜色对话框", "曲线颜色对话框", "背景颜色对话框"}));
    QCOMPARE(plot->graph(1)->pen().color(), QColor(Qt::yellow));
    QCOMPARE(plot->graph(1)->valueAxis()->tickLabelColor(), QColor(Qt::yellow));
    QCOMPARE(plot->graph(0)->pen().color(), QColor(Qt::cyan));
    QCOMPARE(plot->graph(0)->valueAxis()->labelColor(), QColor(Qt::cyan));
    QCOMPARE(plot->toPixmap(300, 200).toImage().pixelColor(2, 2), QColor(Qt::darkBlue));

    // Hiding a curve hides its graph.
    child<QCheckBox>("ch1_checkBox_2")->click();
    QVERIFY(!plot->graph(0)->visible());
    child<QCheckBox>("ch1_checkBox_2")->click();
    QVERIFY(plot->graph(0)->visible());
}

int tst_MechanicalCharacteristic::startPollingTest(int durationMs)
{
    drive->scope.setTestDurationMs(durationMs);
    dialog->show();
    const int from = link->sim->requests().size();
    child<QPushButton>("pushButton_3")->click();
    if (!TestSupport::waitUntil([&] { return link->requests(0x03, 0x2F37, from).size() >= 3; }, kTest))
        return -1;
    return from;
}

void tst_MechanicalCharacteristic::startWhileOfflineIsRefused()
{
    dialog->show();
    child<QPushButton>("pushButton_3")->click();
    QTRY_COMPARE(answers->seen(), QStringList{"警告：|驱动器未连接，请先打开串口连接驱动器！"});
    QVERIFY(!m_parameter._MC.TestRunning);
    QVERIFY(m_parameter._modbus.CyclicPoll);
    QVERIFY(!dialog->busyDialog()->isVisible());
    QVERIFY(child<QPushButton>("pushButton_3")->isEnabled());
    QVERIFY(child<QCheckBox>("ch1_checkBox_4")->isEnabled());
}

void tst_MechanicalCharacteristic::goingAwayDuringATestStopsIt_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("close button") << false;
    QTest::newRow("Esc") << true;
}

// Closed or sent away with Esc during the excitation, the window stops the test: the drive gets
// its stop script (servo off 0x2F08 = 0), the status cycle comes back, and shown again the
// window is idle.
void tst_MechanicalCharacteristic::goingAwayDuringATestStopsIt()
{
    QFETCH(bool, escape);
    QVERIFY(openLink());
    const int from = startPollingTest(600000);
    QVERIFY(from >= 0);
    QCOMPARE(int(link->writes(0x2F08, from).last().value), 1);

    const int away = link->sim->requests().size();
    if (escape)
        QTest::keyClick(dialog, Qt::Key_Escape);
    else
        dialog->close();
    QVERIFY(!dialog->isVisible());
    QVERIFY(!m_parameter._MC.TestRunning);
    QVERIFY(!dialog->busyDialog()->isVisible());
    // The stop script ends with the drive's mode word back at 40.
    QTRY_VERIFY_WITH_TIMEOUT(!link->writes(0x2F00, away).isEmpty() && link->writes(0x2F00, away).last().value == 40,
                             kTest);
    QCOMPARE(int(link->writes(0x2F08, away).last().value), 0);
    QVERIFY(link->statusCycleAfter(link->sim->requests().size()));

    dialog->show();
    QVERIFY(child<QPushButton>("pushButton_3")->isEnabled());
    QVERIFY(!child<QPushButton>("pushButton_4")->isEnabled());
    QVERIFY(child<QCheckBox>("ch1_checkBox_4")->isEnabled());
    QVERIFY(child<QCheckBox>("ch1_checkBox_5")->isEnabled());
}

void tst_MechanicalCharacteristic::busyBoxSentAwayStopsTheTest_data()
{
    goingAwayDuringATestStopsIt_data();
}

// The busy box is what has the focus during a test: Esc or its close button there stops the test
// as "终 止" does, rather than leaving the excitation on with no box to show it.
void tst_MechanicalCharacteristic::busyBoxSentAwayStopsTheTest()
{
    QFETCH(bool, escape);
    QVERIFY(openLink());
    const int from = startPollingTest(600000);
    QVERIFY(from >= 0);
    QWidget *busy = dialog->busyDialog();
    QVERIFY(busy->isVisible());

    const int away = link->sim->requests().size();
    if (escape)
        QTest::keyClick(busy, Qt::Key_Escape);
    else
        busy->close();
    QTRY_COMPARE(answers->seen(), QStringList{"提示：|机械特性测试已终止，没有新的测试结果！"});
    QVERIFY(!m_parameter._MC.TestRunning);
    QVERIFY(dialog->isVisible());
    QVERIFY(child<QPushButton>("pushButton_3")->isEnabled());
    QVERIFY(!child<QPushButton>("pushButton_4")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!link->writes(0x2F00, away).isEmpty() && link->writes(0x2F00, away).last().value == 40,
                             kTest);
    QCOMPARE(int(link->writes(0x2F08, away).last().value), 0);
}

void tst_MechanicalCharacteristic::refusedWhenTheDriveIsNotReady()
{
    QVERIFY(openLink());
    drive->motion.setReady(false);
    dialog->show();
    const int from = link->sim->requests().size();
    child<QPushButton>("pushButton_3")->click();
    QVERIFY(dialog->busyDialog()->isVisible());

    // Only the ready word was asked; the dialog says why and is ready for another try.
    QTRY_COMPARE_WITH_TIMEOUT(answers->seen(), QStringList{"警告：|伺服驱动器未就绪，机械特性测试未进行！"}, kTest);
    QVERIFY(!m_parameter._MC.TestRunning);
    QVERIFY(link->statusCycleAfter(link->sim->requests().size()));
    QVERIFY(!link->requests(0x03, 0x2F1C, from).isEmpty());
    QVERIFY(link->requests(0x06, 0x2F36, from).isEmpty());
    QCOMPARE(drive->scope.testsRun(), 0);
    QVERIFY(!dialog->busyDialog()->isVisible());
    QVERIFY(child<QPushButton>("pushButton_3")->isEnabled());
    QVERIFY(!child<QPushButton>("pushButton_4")->isEnabled());
    QVERIFY(child<QCheckBox>("ch1_checkBox_4")->isEnabled());
    QVERIFY(child<QLineEdit>("lineEdit_3")->isEnabled());
    QCOMPARE(dialog->plot()->graph(1)->dataCount(), 0);
}

void tst_MechanicalCharacteristic::fullTestPlotsTheDrivesResponse()
{
    QVERIFY(openLink());
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // Smoothing 0 leaves the gain from 5 Hz and the phase from 100 Hz as measured.
    QSpinBox *smoothing = child<QSpinBox>("spinBox");
    smoothing->setValue(0);
    child<QLineEdit>("lineEdit_3")->setText("10");

    child<QPushButton>("pushButton_3")->click();
    QVERIFY(dialog->busyDialog()->isVisible());
    QCOMPARE(m_parameter._DATACURVE.ProgressText, QString("速度闭环机械特性测试中"));
    MzcCustomPlot *plot = dialog->plot();
    QTRY_COMPARE_WITH_TIMEOUT(plot->graph(1)->dataCount(), 2048, kTest);
    QVERIFY(!dialog->busyDialog()->isVisible());
    QVERIFY(child<QPushButton>("pushButton_3")->isEnabled());
    QVERIFY(!child<QPushButton>("pushButton_4")->isEnabled());
    QCOMPARE(int(m_parameter._DATACURVE.Progress), 128);
    QCOMPARE(int(m_parameter._MC.SampleFreq), 4000);
    QCOMPARE(drive->scope.testsRun(), 1);
    QCOMPARE(plot->graph(0)->dataCount(), 2048);
    QVERIFY(link->statusCycleAfter(link->sim->requests().size()));

    // At the three excitation lines the curves are the model's response.
    QCPGraph *phase = plot->graph(0);
    QCPGraph *gain = plot->graph(1);
    for (double f : {20.0, 80.0, 320.0}) {
        const int k = qRound(f * 4096 / kFs);
        const std::complex<double> h = model(f);
        const double gainDb = 20 * std::log10(std::abs(h));
        const double phaseDeg = std::arg(h) * 180 / M_PI;
        QVERIFY2(std::fabs(valueAt(gain, k - 1) - gainDb) < 0.1,
                 qPrintable(QString("%1 Hz: gain %2 dB, model %3").arg(f).arg(valueAt(gain, k - 1)).arg(gainDb)));
        QVERIFY2(std::fabs(m_parameter._MC.Spectrum[1][k] - phaseDeg) < 0.5,
                 qPrintable(QString("%1 Hz: phase %2, model %3").arg(f).arg(m_parameter._MC.Spectrum[1][k]).arg(phaseDeg)));
        QVERIFY(std::fabs((gain->data()->constBegin() + k - 1)->key - k * kFs / 4096) < 1e-6);
    }
    QVERIFY(std::fabs(valueAt(phase, 327) - std::arg(model(320)) * 180 / M_PI) < 0.5);

    // The whole curves equal the numpy evaluation and smoothing of the same recordings, and a new
    // smoothing value redraws them without a new test.
    const auto reference = ReferenceData::table("mc_smoothed.txt");
    QCOMPARE(reference.size(), 2048);
    for (int num : {0, 10, 25}) {
        smoothing->setValue(num);
        const int column = num == 0 ? 2 : num == 10 ? 4 : 6;
        for (int i = 0; i < 2048; ++i) {
            if (std::fabs(valueAt(gain, i) - reference[i][column]) > 1e-6
                || std::fabs(valueAt(phase, i) - reference[i][column + 1]) > 1e-6)
                QFAIL(qPrintable(QString("smoothing %1, point %2: %3/%4, reference %5/%6")
                                     .arg(num).arg(i + 1).arg(valueAt(gain, i)).arg(valueAt(phase, i))
                                     .arg(reference[i][column]).arg(reference[i][column + 1])));
        }
    }
    QCOMPARE(drive->scope.testsRun(), 1);

    // Marker and read-out of the first gain point; the cursor follows the curves.
    smoothing->setValue(10);
    child<QCheckBox>("ch1_checkBox_3")->click();
    QCOMPARE(child<QLineEdit>("lineEdit_2")->text(), QString("0.98"));
    QCOMPARE(child<QLineEdit>("lineEdit")->text(), QString::number(valueAt(gain, 0), 'f', 2));
    QCOMPARE(gain->scatterStyle().shape(), QCPScatterStyle::ssPlusCircle);
    child<QCheckBox>("checkBox")->click();
    QCOMPARE(int(m_parameter._MC.TracerOn), 1);
    plot->replot();
    TestSupport::saveShot(dialog, "mechanicalcharacteristic_bode.png");
    child<QCheckBox>("ch1_checkBox_3")->click();
    QVERIFY(child<QLineEdit>("lineEdit")->text().isEmpty());
    child<QCheckBox>("ch1_checkBox")->click();
    QVERIFY(!gain->visible());

    // "保存数据": the proposed file under the program folder, GB2312, header and 4096 rows.
    answers->answer("Save");
    child<QPushButton>("pushButton_2")->click();
    const QString path = folder + "/Data/MC/ServoMCPara.csv";
    QTRY_VERIFY2(QFile::exists(path), qPrintable(answers->seen().join(';')));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QTextCodec::codecForName("GB2312")->toUnicode(file.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4101);
    QCOMPARE(lines.mid(0, 5), QStringList({"测试模式,速度闭环模式", "速度环频率,4000,Hz", "速度振幅,10,rpm",
                                           "偏移量,20,rpm", "输入,输出"}));
    const QVector<qint16> command = DriveScope::modelCommand(10, 4000);
    const QVector<qint16> response = DriveScope::modelResponse(command);
    for (int i : {0, 1, 17, 2048, 4095})
        QCOMPARE(lines[5 + i], QString("%1,%2").arg(command[i]).arg(response[i]));
}

void tst_MechanicalCharacteristic::stoppedTestDrawsNothing()
{
    QVERIFY(openLink());
    m_parameter._MC.Response[5] = 77; // what an earlier test left
    QSignalSpy reported(link->dialog->myThread, &MyThread::MCCloseOver);
    const int from = startPollingTest(600000);
    QVERIFY(from >= 0);
    child<QPushButton>("pushButton_4")->click();
    QCOMPARE(answers->seen(), QStringList{"提示：|机械特性测试已终止，没有新的测试结果！"});
    QVERIFY(!dialog->busyDialog()->isVisible());
    QVERIFY(child<QPushButton>("pushButton_3")->isEnabled());
    QVERIFY(child<QCheckBox>("ch1_checkBox_4")->isEnabled());

    // The worker still ends its job and reports; neither the earlier samples nor a part of this
    // test's are drawn as a result.
    QTRY_COMPARE_WITH_TIMEOUT(reported.count(), 1, kTest);
    // Whatever the worker reported up to a call queued to it now has been delivered and answered.
    QVERIFY(TestSupport::roundTrip(link->dialog->myThread->thread(), kTest, TestSupport::Boxes::Closed));
    QCOMPARE(dialog->plot()->graph(0)->dataCount(), 0);
    QCOMPARE(dialog->plot()->graph(1)->dataCount(), 0);
    QCOMPARE(int(m_parameter._MC.Response[5]), 77);
    QCOMPARE(answers->seen().size(), 1);
    QVERIFY(!link->requests(0x06, 0x3207, from).isEmpty());
    QVERIFY(link->statusCycleAfter(link->sim->requests().size()));
}

void tst_MechanicalCharacteristic::unplugEndsTheTest_data()
{
    QTest::addColumn<bool>("polling");
    QTest::addColumn<QString>("jobReport");
    QTest::newRow("at the start") << false << "as it comes";
    QTest::newRow("while the drive records") << true << "as it comes";
    QTest::newRow("at the start, the job's report after the code") << false << "late";
    QTest::newRow("while the drive records, the job's report after the code") << true << "late";
    // The worker had not taken the test up yet: it sets the flag back with the port, and its
    // job reports nothing.
    QTest::newRow("the job not yet taken, no report of its own") << false << "none";
}

// Wherever the test stands when the cable goes, it ends, and its window says the link was lost
// once, whatever the worker has done with its flags and in whatever order its reports come: in the
// other rows the window is busy as the cable goes, the worker gives the test up and sets its flag
// back, the operator closes the busy box, the link's code comes, and only then the job's own
// failure report, if any.
void tst_MechanicalCharacteristic::unplugEndsTheTest()
{
    QFETCH(bool, polling);
    QFETCH(QString, jobReport);
    const bool lateReport = jobReport != "as it comes";
    QVERIFY(openLink());
    if (polling) {
        QVERIFY(startPollingTest(600000) >= 0);
    } else {
        dialog->show();
        child<QPushButton>("pushButton_3")->click();
    }
    QVERIFY(dialog->busyDialog()->isVisible());
    // The settings dialog's box about the lost port, the settings dialog itself and the test's
    // own report come in whatever order the link's reports reach them: each is closed as it shows.
    answers->setDefaultAnswer("");
    MyThread *worker = link->dialog->myThread;
    QSignalSpy reports(worker, &MyThread::MCTestFailed);
    QSignalSpy codes(worker, &MyThread::warming);
    if (lateReport)
        QVERIFY(disconnect(worker, SIGNAL(MCTestFailed(int)), dialog, SLOT(MCTestFailed(int))));
    link->sim->hangUp();
    if (lateReport) {
        // Held here, without the event loop, until the worker has given the test up.
        QElapsedTimer held;
        held.start();
        while (m_parameter._MC.TestRunning && held.elapsed() < 20000)
            QThread::msleep(5);
        QVERIFY(!m_parameter._MC.TestRunning);
        dialog->busyDialog()->close();
        QVERIFY(!codes.isEmpty() || codes.wait(20000));
        QCoreApplication::processEvents();
        if (jobReport == "late")
            for (const QList<QVariant> &report : reports)
                dialog->MCTestFailed(report.at(0).toInt());
    }
    QTRY_VERIFY_WITH_TIMEOUT(answers->seen().contains("警告：|通讯中断，机械特性测试未完成！"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->busyDialog()->isVisible(), 20000);
    QVERIFY(child<QPushButton>("pushButton_3")->isEnabled());
    QVERIFY(!child<QPushButton>("pushButton_4")->isEnabled());
    QVERIFY(!m_parameter._MC.TestRunning);
    QCOMPARE(answers->seen().count("警告：|通讯中断，机械特性测试未完成！"), 1);
    QCOMPARE(dialog->plot()->graph(1)->dataCount(), 0);
}

void tst_MechanicalCharacteristic::testStartedRightAfterAStopRunsOnItsOwn()
{
    // "终 止" and at once "测 试" again, while the worker still winds the first test down: the
    // second test runs as a job of its own, from the ready word on, and what is drawn is the
    // drive's finished recording, not the first job's upload.
    QVERIFY(openLink());
    const int from = startPollingTest(3000);
    QVERIFY(from >= 0);
    child<QPushButton>("pushButton_4")->click();
    // The worker has seen the stop once it writes the stop script (0x2F08 = 0).
    auto stopScriptSent = [&] {
        for (const DriveSim::Request &r : link->writes(0x2F08, from))
            if (r.value == 0)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(stopScriptSent(), kTest);
    const int restart = link->sim->requests().size();
    child<QPushButton>("pushButton_3")->click();

    QTRY_COMPARE_WITH_TIMEOUT(dialog->plot()->graph(1)->dataCount(), 2048, kTest);
    QVERIFY(!link->requests(0x03, 0x2F1C, restart).isEmpty());
    QCOMPARE(link->requests(0x7B, 0xAD00, restart).size(), 2);
    QCOMPARE(drive->scope.testsRun(), 1);
    const QVector<qint16> response = drive->scope.testResponse();
    const QVector<qint16> command = drive->scope.testCommand();
    for (int n = 0; n < MC_PARA::SampleCount; ++n)
        if (m_parameter._MC.Response[n] != response[n] || m_parameter._MC.Command[n] != command[n])
            QFAIL(qPrintable(QString("sample %1 is not the drive's recording").arg(n)));
    QVERIFY(!m_parameter._MC.TestRunning);
    QVERIFY(!dialog->busyDialog()->isVisible());
    QCOMPARE(answers->seen(), QStringList{"提示：|机械特性测试已终止，没有新的测试结果！"});
}

void tst_MechanicalCharacteristic::lostLinkEndsTheTestWithAMessage()
{
    QVERIFY(openLink());
    QVERIFY(startPollingTest(600000) >= 0);
    link->sim->muteFor(1000000);

    // The link's own report may come with it; the dialog's says what became of the test.
    QTRY_VERIFY_WITH_TIMEOUT(answers->seen().contains("警告：|通讯中断，机械特性测试未完成！"), kTest);
    QVERIFY(!dialog->busyDialog()->isVisible());
    QVERIFY(child<QPushButton>("pushButton_3")->isEnabled());
    QVERIFY(!child<QPushButton>("pushButton_4")->isEnabled());
    QCOMPARE(dialog->plot()->graph(1)->dataCount(), 0);
    link->sim->clearFaults();
}

QTEST_MAIN(tst_MechanicalCharacteristic)
#include "tst_mechanicalcharacteristic.moc"
