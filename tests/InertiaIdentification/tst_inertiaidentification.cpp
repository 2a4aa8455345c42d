// The inertia-identification wizard against the simulated drive through the real serial settings
// dialog: the nine parameters read, checked and written, the safety page's ratio read, the test
// run with its run buttons and the final ratio written.

// Presses go through the window system, as a mouse makes them: a run button acts only while the
// mouse button is down.
#define QTEST_QPA_MOUSE_HANDLING

#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <memory>

#include "drive_params.h"
#include "drive_status.h"
#include "../ALARM/linkrig.h"
#include "driverig.h"
#include "InertiaIdentification/gainrun.h"
#include "InertiaIdentification/gaintips.h"
#include "InertiaIdentification/inertiaidentification.h"
#include "InertiaIdentification/inertiaratio.h"
#include "serial/parameter.h"
#include "testsupport.h"
#include "textfit.h"

namespace
{
// A status cycle at 115200 baud takes about 1.5 s; a gain job adds a few hundred ms per item.
constexpr int kJob = 30000;

// What typing into the field and leaving it does.
void finishEditing(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    edit->setModified(true);
    emit edit->editingFinished();
}

// Waits until the worker's loop has ended and every report it made has been delivered here and
// answered.
bool workerReportsDelivered(MyThread *worker)
{
    return TestSupport::waitUntil([] { return !m_parameter._modbus.LoopRun; }, kJob)
           && TestSupport::roundTrip(worker->thread(), kJob, TestSupport::Boxes::Closed);
}
}

class tst_InertiaIdentification : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void ratioEntriesScaleExactly_data();
    void ratioEntriesScaleExactly();
    void everyRatioWordReadsBackFromItsText();
    void fieldChecks_data();
    void fieldChecks();
    void leavingARatioFieldUneditedKeepsTheRecord();
    void readGainShowsThePageOnceTheLinkRuns();
    void readFailureNamesTheItemAndStillFillsTheFields();
    void writeSendsTheRecordAndReportsTheOutcome();
    void anotherJobRefusesReadAndWrite();
    void unplugEndsTheParameterWrite();
    void wizardRunsTheTestAndWritesTheFinalRatio();
    void ratioReadFailureKeepsTheSafetyPage();
    void runButtonsWithTheSwitchOffSendNothing();
    void releasedRunButtonSendsNoRunWord();
    void goingAwayEndsTheTestRun_data();
    void goingAwayEndsTheTestRun();
    void closedLinkLeavesNoTestRunCommand();
    void finalRatioChecks_data();
    void finalRatioChecks();

private:
    // Message boxes seen so far; the wizard's own pages are modal windows too and are left out.
    QStringList boxes() const
    {
        QStringList out;
        for (const QString &s : answers->seen())
            if (!s.startsWith("GainTips|") && !s.startsWith("GainRun|") && !s.startsWith("InertiaIdentification|"))
                out << s;
        return out;
    }
    QLineEdit *edit(QWidget *page, const char *name) { return page->findChild<QLineEdit *>(name); }
    QString labelText(QWidget *page, const char *name) { return page->findChild<QLabel *>(name)->text(); }

    DriveRig *link = nullptr;
    DriveParams *params = nullptr;
    DriveStatus *status = nullptr;
    InertiaIdentification *wizard = nullptr;
    ModalAnswerer *answers = nullptr;
};

void tst_InertiaIdentification::initTestCase()
{
    Q_INIT_RESOURCE(inertia);
}

void tst_InertiaIdentification::init()
{
    StoreReset::renew(m_parameter._Gain);
    link = new DriveRig;
    QVERIFY(link->start());
    status = new DriveStatus(*link->sim);
    params = new DriveParams(*link->sim);
    wizard = new InertiaIdentification(link->dialog, nullptr);
    answers = new ModalAnswerer;
    answers->setDefaultAnswer("OK");
}

void tst_InertiaIdentification::cleanup()
{
    delete answers;
    delete wizard;
    link->endDialog();
    delete params;
    delete status;
    delete link;
    StoreReset::renew(m_parameter._Gain);
    m_parameter._modbus.CyclicPoll = true;
}

void tst_InertiaIdentification::ratioEntriesScaleExactly_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("number");
    QTest::addColumn<qint64>("scaled");

    QTest::newRow("1.05") << "1.05" << true << qint64(105);
    QTest::newRow("0.29") << "0.29" << true << qint64(29);
    QTest::newRow("1.5") << "1.5" << true << qint64(150);
    QTest::newRow("1.999 cut") << "1.999" << true << qint64(199);
    QTest::newRow("-0.5") << "-0.5" << true << qint64(-50);
    QTest::newRow("-0.009 cut toward zero") << "-0.009" << true << qint64(0);
    QTest::newRow("120.01") << "120.01" << true << qint64(12001);
    QTest::newRow("no decimals") << "7" << true << qint64(700);
    QTest::newRow("point only after") << "7." << true << qint64(700);
    QTest::newRow("point first") << ".5" << true << qint64(50);
    QTest::newRow("spaces around") << " 2.5 " << true << qint64(250);
    QTest::newRow("huge stays huge") << "99999999999999999999" << true << (qint64(1) << 40) * 100;
    QTest::newRow("letters") << "abc" << false << qint64(0);
    QTest::newRow("comma") << "1,05" << false << qint64(0);
    QTest::newRow("exponent") << "1e3" << false << qint64(0);
    QTest::newRow("two points") << "1.2.3" << false << qint64(0);
    QTest::newRow("point alone") << "." << false << qint64(0);
    QTest::newRow("sign alone") << "-" << false << qint64(0);
    QTest::newRow("trailing letters") << "5abc" << false << qint64(0);
}

void tst_InertiaIdentification::ratioEntriesScaleExactly()
{
    QFETCH(QString, entry);
    QFETCH(bool, number);
    QFETCH(qint64, scaled);
    qint64 value = 0;
    QCOMPARE(InertiaRatio::scaled(entry, &value), number);
    if (number)
        QCOMPARE(value, scaled);
}

// Every word of the range comes back from its own text.
void tst_InertiaIdentification::everyRatioWordReadsBackFromItsText()
{
    for (int v = 0; v <= 12000; ++v) {
        qint64 back = -1;
        if (!InertiaRatio::scaled(InertiaRatio::text(quint16(v)), &back) || back != v)
            QFAIL(qPrintable(QString("%1 shown as %2 reads back as %3").arg(v).arg(InertiaRatio::text(quint16(v))).arg(back)));
    }
}

void tst_InertiaIdentification::fieldChecks_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");

    QTest::newRow("P0901 31") << "lineEdit_P0901" << 1 << "31" << "" << 31 << "31";
    QTest::newRow("P0901 32") << "lineEdit_P0901" << 1 << "32" << "参数P0901设置超上限！" << 12 << "12";
    QTest::newRow("P0901 -1") << "lineEdit_P0901" << 1 << "-1" << "参数P0901设置超下限！" << 12 << "12";
    QTest::newRow("P0901 empty") << "lineEdit_P0901" << 1 << "" << "参数P0901设置不能为空！" << 12 << "12";
    QTest::newRow("P0815 120.00") << "lineEdit_P0815" << 4 << "120.00" << "" << 12000 << "120.00";
    QTest::newRow("P0815 120.01") << "lineEdit_P0815" << 4 << "120.01" << "参数P0815设置超上限！" << 100 << "1.00";
    QTest::newRow("P0815 -0.5") << "lineEdit_P0815" << 4 << "-0.5" << "参数P0815设置超下限！" << 100 << "1.00";
    QTest::newRow("P0815 empty") << "lineEdit_P0815" << 4 << "" << "参数P0815设置不能为空！" << 100 << "1.00";
    // An accepted ratio is shown as stored: cut after the second decimal, two decimals.
    QTest::newRow("P0815 1.999 cut") << "lineEdit_P0815" << 4 << "1.999" << "" << 199 << "1.99";
    QTest::newRow("P0815 1.5") << "lineEdit_P0815" << 4 << "1.5" << "" << 150 << "1.50";
    QTest::newRow("P0815 1.05") << "lineEdit_P0815" << 4 << "1.05" << "" << 105 << "1.05";
    QTest::newRow("P0815 letters") << "lineEdit_P0815" << 4 << "abc" << "参数P0815设置格式错误！" << 100 << "1.00";
    QTest::newRow("P0815 comma") << "lineEdit_P0815" << 4 << "1,05" << "参数P0815设置格式错误！" << 100 << "1.00";
    QTest::newRow("P0906 99") << "lineEdit_P0906" << 6 << "99" << "参数P0906设置超下限！" << 600 << "600";
    QTest::newRow("P0906 100") << "lineEdit_P0906" << 6 << "100" << "" << 100 << "100";
    QTest::newRow("P0906 2000") << "lineEdit_P0906" << 6 << "2000" << "" << 2000 << "2000";
    QTest::newRow("P0906 2001") << "lineEdit_P0906" << 6 << "2001" << "参数P0906设置超上限！" << 600 << "600";
    QTest::newRow("P0907 19") << "lineEdit_P0907" << 7 << "19" << "参数P0907设置超下限！" << 200 << "200";
    QTest::newRow("P0907 800") << "lineEdit_P0907" << 7 << "800" << "" << 800 << "800";
    QTest::newRow("P0908 10000") << "lineEdit_P0908" << 8 << "10000" << "" << 10000 << "10000";
    QTest::newRow("P0908 10001") << "lineEdit_P0908" << 8 << "10001" << "参数P0908设置超上限！" << 300 << "300";
    QTest::newRow("P0908 empty") << "lineEdit_P0908" << 8 << "" << "参数P0908设置不能为空！" << 300 << "300";
}

void tst_InertiaIdentification::fieldChecks()
{
    QFETCH(QString, field);
    QFETCH(int, index);
    QFETCH(QString, entry);
    QFETCH(QString, warning);
    QFETCH(int, stored);
    QFETCH(QString, shown);

    QLineEdit *e = wizard->findChild<QLineEdit *>(field);
    QVERIFY(e);
    finishEditing(e, entry);
    if (warning.isEmpty()) {
        // The field is checked inside editingFinished: a warning would have been shown and
        // answered before finishEditing returned.
        QVERIFY(boxes().isEmpty());
    } else {
        QTRY_COMPARE(boxes(), QStringList{"警告：|" + warning});
    }
    QCOMPARE(int(quint16(m_parameter._Gain.paraConfigData[index])), stored);
    QCOMPARE(e->text(), shown);
}

void tst_InertiaIdentification::leavingARatioFieldUneditedKeepsTheRecord()
{
    // Page 1 shows the drive's 105 as "1.05"; passing through the field writes nothing new.
    m_parameter._Gain.paraConfigData[4] = 105;
    QLineEdit *ratio = edit(wizard, "lineEdit_P0815");
    ratio->setText("1.05");
    emit ratio->editingFinished();
    QCOMPARE(int(m_parameter._Gain.paraConfigData[4]), 105);

    // Page 3 shows the identified ratio; only typing makes it the one to write.
    m_parameter._Gain.paraConfigData[4] = 250;
    GainRun *run = wizard->runPage();
    run->show();
    m_parameter._Gain.InertiaRatio = 317;
    QVERIFY(QMetaObject::invokeMethod(run, "DataDisplay"));
    QLineEdit *final = edit(run, "lineEdit_finalRatio");
    QCOMPARE(final->text(), QString("3.17"));
    emit final->editingFinished();
    QCOMPARE(int(m_parameter._Gain.paraConfigData[4]), 250);
    finishEditing(final, "3.17");
    QCOMPARE(int(m_parameter._Gain.paraConfigData[4]), 317);
    QVERIFY(boxes().isEmpty());
}

void tst_InertiaIdentification::readGainShowsThePageOnceTheLinkRuns()
{
    const quint16 values[9] = {1, 25, 480, 2200, 350, 1, 600, 200, 1200};
    for (int i = 0; i < 9; ++i)
        params->setParameter(DriveParams::GainRegisters[i], values[i]);

    // No open port: nothing is shown, and the request belongs to no drive: the link that opens
    // next reports it failed and reads nothing.
    wizard->readGain(true);
    // Without a port the worker's loop does not run: nothing but the events already posted here
    // could show the page.
    QVERIFY(TestSupport::roundTrip(qApp->thread(), 60000, TestSupport::Boxes::Closed));
    QVERIFY(!wizard->isVisible());
    QVERIFY(link->open());
    QTRY_VERIFY_WITH_TIMEOUT(!boxes().isEmpty(), kJob);
    QVERIFY(boxes().first().contains("读取失败"));
    QVERIFY(link->waitForCycles(1));
    for (quint16 reg : DriveParams::GainRegisters)
        QCOMPARE(link->countRequests(0x03, reg), 0);
    wizard->hide();

    // With the link open the read fills the page.
    const int boxesBefore = boxes().size();
    wizard->readGain(true);
    QTRY_VERIFY_WITH_TIMEOUT(wizard->isVisible(), kJob);
    QCOMPARE(boxes().size(), boxesBefore);
    QCOMPARE(wizard->findChild<QComboBox *>("comboBox_P0900")->currentIndex(), 1);
    QCOMPARE(wizard->findChild<QComboBox *>("comboBox_P0905")->currentIndex(), 1);
    QCOMPARE(edit(wizard, "lineEdit_P0901")->text(), QString("25"));
    QCOMPARE(edit(wizard, "lineEdit_P0800")->text(), QString("480"));
    QCOMPARE(edit(wizard, "lineEdit_P0801")->text(), QString("2200"));
    QCOMPARE(edit(wizard, "lineEdit_P0815")->text(), QString("3.50"));
    QCOMPARE(edit(wizard, "lineEdit_P0906")->text(), QString("600"));
    QCOMPARE(edit(wizard, "lineEdit_P0907")->text(), QString("200"));
    QCOMPARE(edit(wizard, "lineEdit_P0908")->text(), QString("1200"));
    // 600 rpm reached in 200 ms and braked in 200 ms.
    QCOMPARE(labelText(wizard, "label_runTime"), QString("400"));
    QCOMPARE(labelText(wizard, "label_maxSpeed"), QString("600"));
    QCOMPARE(labelText(wizard, "label_displacement"), QString("2.00"));
    QVERIFY(!edit(wizard, "lineEdit_P0800")->isEnabled());
    QVERIFY(edit(wizard, "lineEdit_P0801")->isReadOnly());
    QVERIFY(wizard->findChild<QPushButton *>("pushButton_read")->isEnabled());
    // The dialog hands the link back to the status cycle.
    QVERIFY(link->statusCycleAfter(link->sim->requests().size()));

    // A changed maximum speed updates the figures.
    finishEditing(edit(wizard, "lineEdit_P0906"), "1500");
    QCOMPARE(labelText(wizard, "label_maxSpeed"), QString("1500"));
    QCOMPARE(labelText(wizard, "label_displacement"), QString("5.00"));
    finishEditing(edit(wizard, "lineEdit_P0907"), "300");
    QCOMPARE(labelText(wizard, "label_runTime"), QString("600"));
    QCOMPARE(labelText(wizard, "label_displacement"), QString("7.50"));
    TestSupport::saveShot(wizard, "inertia_page1_parameters.png");
    QCOMPARE(TextFit::cutTexts(wizard), QStringList());
}

void tst_InertiaIdentification::readFailureNamesTheItemAndStillFillsTheFields()
{
    QVERIFY(link->open());
    params->setParameter(0x0301, 7);
    params->setParameter(0x0E30, 400);
    link->sim->silentOn(0x0E31);

    QPushButton *read = wizard->findChild<QPushButton *>("pushButton_read");
    read->click();
    QVERIFY(!read->isEnabled());
    QVERIFY(!wizard->findChild<QPushButton *>("pushButton_write")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(boxes(), QStringList{"警告：|参数【P0908】读取失败！"}, kJob);
    QTRY_VERIFY(read->isEnabled());
    QCOMPARE(edit(wizard, "lineEdit_P0901")->text(), QString("7"));
    QCOMPARE(edit(wizard, "lineEdit_P0907")->text(), QString("400"));
    // The unanswered item keeps what it held.
    QCOMPARE(edit(wizard, "lineEdit_P0908")->text(), QString("300"));
    QCOMPARE(labelText(wizard, "label_runTime"), QString("800"));
    // readpara() never shows a hidden page.
    QVERIFY(!wizard->isVisible());
}

// A parameter write of another window holds the link: the page's read and write are refused with
// a box that names it, and nothing is left asked for.
void tst_InertiaIdentification::anotherJobRefusesReadAndWrite()
{
    QVERIFY(link->open());
    link->sim->setDelay(40);
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    {
        QMutexLocker lock(&pt.Mutex);
        for (int i = 0; i < 64; ++i) {
            pt.WriteAddress.append(DriveParams::DIDORegisters[i % 16]);
            pt.WriteWidth.append(16);
            pt.WriteValue.append(DriveParams::DIDOFactory[i % 16]);
        }
    }
    m_parameter._modbus.CyclicPoll = false;
    pt.WriteRequest = true;
    for (const char *name : {"pushButton_read", "pushButton_write"}) {
        wizard->findChild<QPushButton *>(name)->click();
        QVERIFY(!m_parameter._Gain.ReadConfigRequest && !m_parameter._Gain.WriteConfigRequest);
    }
    const QString refusal = "提示：|驱动器正在进行参数写入，请等待其完成后再试！";
    QCOMPARE(boxes(), QStringList({refusal, refusal}));
    QTRY_VERIFY_WITH_TIMEOUT(!pt.WriteRequest, kJob);
    link->sim->setDelay(0);
    StoreReset::renew(pt);
}

void tst_InertiaIdentification::writeSendsTheRecordAndReportsTheOutcome()
{
    QVERIFY(link->open());
    params->setParameter(0x0305, 400);
    params->setParameter(0x0306, 1800);
    wizard->readGain(false);
    QTRY_COMPARE_WITH_TIMEOUT(edit(wizard, "lineEdit_P0800")->text(), QString("400"), kJob);

    // The drive's speed-loop values change behind the page: a write sends the ones last read.
    params->setParameter(0x0305, 999);
    finishEditing(edit(wizard, "lineEdit_P0901"), "31");
    finishEditing(edit(wizard, "lineEdit_P0815"), "2.75");
    finishEditing(edit(wizard, "lineEdit_P0906"), "1500");
    wizard->findChild<QComboBox *>("comboBox_P0905")->setCurrentIndex(1);
    QVERIFY(boxes().isEmpty());

    QPushButton *write = wizard->findChild<QPushButton *>("pushButton_write");
    write->click();
    QVERIFY(!write->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(boxes(), QStringList{"提示：|参数写入伺服驱动器成功！"}, kJob);
    QTRY_VERIFY(write->isEnabled());
    QVERIFY(wizard->findChild<QPushButton *>("pushButton_read")->isEnabled());
    QCOMPARE(params->parameter(0x0301), 31);
    QCOMPARE(params->parameter(0x0302), 275);
    QCOMPARE(params->parameter(0x0305), 400);
    QCOMPARE(params->parameter(0x0306), 1800);
    QCOMPARE(params->parameter(0x0E2E), 1);
    QCOMPARE(params->parameter(0x0E2F), 1500);
    QVERIFY(link->statusCycleAfter(link->sim->requests().size()));

    // An unanswered item is named, and the page can write again.
    link->sim->silentOn(0x0E2F);
    write->click();
    QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 2, kJob);
    // On a busy machine another echo may come too late and its parameter is named as well.
    const QString warning = boxes().last();
    QVERIFY2(warning.startsWith("警告：|参数") && warning.contains("【P0906】") && warning.endsWith("】写入失败！"),
             qPrintable(warning));
    QTRY_VERIFY(write->isEnabled());
}

void tst_InertiaIdentification::unplugEndsTheParameterWrite()
{
    QVERIFY(link->open());
    // A silent drive keeps the write on its first item until the cable goes.
    for (quint16 reg : {0x0301, 0x0302, 0x0305, 0x0306, 0x0E2E, 0x0E2F})
        link->sim->silentOn(reg);
    QPushButton *write = wizard->findChild<QPushButton *>("pushButton_write");
    wizard->show();
    const int from = link->logSize();
    write->click();
    QVERIFY(!write->isEnabled());
    // Under way: the first silent item has reached the drive.
    QTRY_VERIFY_WITH_TIMEOUT(!link->writes(0x0301, from).isEmpty(), kJob);

    // The settings dialog's box about the lost port, this page's box and the settings dialog
    // itself come in whatever order the reports take: each is closed.
    answers->setDefaultAnswer("");
    link->sim->hangUp();
    QTRY_VERIFY_WITH_TIMEOUT(boxes().contains("警告：|串口通讯中断！参数写入未完成！"), kJob);
    QTRY_VERIFY(write->isEnabled());
    QVERIFY(wizard->findChild<QPushButton *>("pushButton_read")->isEnabled());
    QVERIFY(!m_parameter._Gain.WriteConfigRequest);
    QVERIFY(m_parameter._modbus.CyclicPoll);
    // Whatever the worker reports after, the write is neither reported twice nor a success.
    QVERIFY(workerReportsDelivered(link->dialog->myThread));
    QCOMPARE(boxes().filter("写入").size(), 1);
}

void tst_InertiaIdentification::wizardRunsTheTestAndWritesTheFinalRatio()
{
    QVERIFY(link->open());
    params->setParameter(0x0302, 250);
    status->setInertiaRatio(300);
    wizard->readGain(true);
    QTRY_VERIFY_WITH_TIMEOUT(wizard->isVisible(), kJob);

    GainTips *tips = wizard->tipsPage();
    GainRun *run = wizard->runPage();
    QCOMPARE(tips->windowModality(), Qt::ApplicationModal);
    QCOMPARE(run->windowModality(), Qt::ApplicationModal);
    wizard->findChild<QPushButton *>("pushButton_next")->click();
    QVERIFY(!wizard->isVisible());
    QVERIFY(tips->isVisible());
    QVERIFY(!(tips->windowFlags() & Qt::WindowCloseButtonHint));
    TestSupport::saveShot(tips, "inertia_page2_confirm.png");

    // "取消并返回" goes back, "下一步" forth again.
    tips->findChild<QPushButton *>("pushButton_cancel")->click();
    QVERIFY(wizard->isVisible() && !tips->isVisible());
    wizard->findChild<QPushButton *>("pushButton_next")->click();

    // Confirming reads the drive's ratio; page 3 proposes it.
    params->setParameter(0x0302, 250);
    tips->findChild<QPushButton *>("pushButton_ok")->click();
    QTRY_VERIFY_WITH_TIMEOUT(run->isVisible(), kJob);
    QVERIFY(!tips->isVisible());
    QCOMPARE(m_parameter._Gain.paraConfigData[4], qint16(250));
    QLineEdit *final = edit(run, "lineEdit_finalRatio");
    QCOMPARE(final->text(), QString("2.50"));
    QVERIFY(run->findChild<QRadioButton *>("radioButton_EnaOff")->isChecked());

    // Switch on: the start sequence, then the live ratio on display.
    const int before = link->sim->requests().size();
    run->findChild<QRadioButton *>("radioButton_EnaOn")->click();
    QVERIFY(!final->isEnabled());
    QVERIFY(!run->findChild<QPushButton *>("pushButton_setRatio")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(labelText(run, "label_currentRatio"), QString("3.00"), kJob);
    auto writes = link->requests(0x06, 0x1203, before);
    QVERIFY(!writes.isEmpty());
    QCOMPARE(writes.first().value, quint16(1));

    // Holding forward: 0x0011 goes out, the drive's estimate moves and the page follows it.
    QPushButton *forward = run->findChild<QPushButton *>("pushButton_L");
    QTest::mousePress(forward, Qt::LeftButton);
    QVERIFY(m_parameter._Gain.TestRunLeft);
    QTRY_VERIFY_WITH_TIMEOUT(link->requests(0x06, 0x1203, before).size() >= 5, kJob);
    QTRY_VERIFY_WITH_TIMEOUT(final->text().toDouble() > 3.0, kJob);
    QCOMPARE(labelText(run, "label_currentRatio"), final->text());
    TestSupport::saveShot(run, "inertia_page3_running.png");
    const int letGo = link->sim->requests().size();
    QTest::mouseRelease(forward, Qt::LeftButton);
    QVERIFY(!m_parameter._Gain.TestRunLeft && !m_parameter._Gain.TestRunRight);
    // After the release the standing word and no more run commands (one pass may still be under way).
    QTRY_VERIFY_WITH_TIMEOUT(link->sim->registerValue(0x1203) == 1, kJob);
    QVERIFY(link->statusCycleAfter(link->sim->requests().size()));
    const int released = link->sim->requests().size();
    QVERIFY(link->statusCycleAfter(released));
    QVERIFY(link->statusCycleAfter(link->sim->requests().size()));
    QVERIFY(link->requests(0x06, 0x1203, released).isEmpty());
    QCOMPARE(link->requests(0x06, 0x1203, letGo).last().value, quint16(1));

    // Switch off: fields come back; the identified ratio stays shown.
    run->findChild<QRadioButton *>("radioButton_EnaOff")->click();
    QVERIFY(!m_parameter._Gain.TestRunEnable);
    QVERIFY(final->isEnabled());
    // The display timer's stop has reached its thread, and every tick it sent before is shown.
    QVERIFY(TestSupport::roundTripUnder(run, 60000, TestSupport::Boxes::Closed));
    const QString identified = final->text();
    QVERIFY(identified.toDouble() > 3.0);

    // "设定惯量比" without leaving the field writes the record's ratio, the one read on page 2.
    QPushButton *set = run->findChild<QPushButton *>("pushButton_setRatio");
    set->click();
    QTRY_COMPARE_WITH_TIMEOUT(boxes(), QStringList{"提示：|参数惯量比写入成功！"}, kJob);
    QCOMPARE(params->parameter(0x0302), 250);
    QVERIFY(set->isEnabled());

    // Leaving the field first makes the shown value the one written.
    finishEditing(final, identified);
    set->click();
    QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 2, kJob);
    qint64 shown = 0;
    QVERIFY(InertiaRatio::scaled(identified, &shown));
    QCOMPARE(params->parameter(0x0302), shown);
    QVERIFY(link->statusCycleAfter(link->sim->requests().size()));

    // "返回" goes back to page 1; "完成" ends the wizard with page 1 hidden.
    run->findChild<QPushButton *>("pushButton_return")->click();
    QVERIFY(wizard->isVisible() && !run->isVisible());
    wizard->findChild<QPushButton *>("pushButton_next")->click();
    tips->findChild<QPushButton *>("pushButton_ok")->click();
    QTRY_VERIFY_WITH_TIMEOUT(run->isVisible(), kJob);
    run->findChild<QPushButton *>("pushButton_finish")->click();
    QVERIFY(!run->isVisible() && !wizard->isVisible() && !tips->isVisible());
}

void tst_InertiaIdentification::ratioReadFailureKeepsTheSafetyPage()
{
    QVERIFY(link->open());
    link->sim->silentOn(0x0302);
    wizard->nextstep();
    GainTips *tips = wizard->tipsPage();
    QPushButton *ok = tips->findChild<QPushButton *>("pushButton_ok");
    ok->click();
    QVERIFY(!ok->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(boxes(), QStringList{"警告：|参数惯量比读取失败，请重新尝试！"}, kJob);
    QTRY_VERIFY(ok->isEnabled());
    QVERIFY(tips->isVisible());
    QVERIFY(!wizard->runPage()->isVisible());
    QVERIFY(link->statusCycleAfter(link->sim->requests().size()));
}

void tst_InertiaIdentification::runButtonsWithTheSwitchOffSendNothing()
{
    QVERIFY(link->open());
    GainRun *run = wizard->runPage();
    run->show();
    const int before = link->sim->requests().size();
    QPushButton *forward = run->findChild<QPushButton *>("pushButton_L");
    const qint64 released = forward->icon().cacheKey();
    QTest::mousePress(forward, Qt::LeftButton);
    QVERIFY(forward->icon().cacheKey() != released);
    QVERIFY(!m_parameter._Gain.TestRunLeft);
    QTest::mouseRelease(forward, Qt::LeftButton);
    QTRY_COMPARE(boxes(), QStringList{"JOG试运行|请先进行伺服使能！"});
    QPushButton *reverse = run->findChild<QPushButton *>("pushButton_R");
    QTest::mousePress(reverse, Qt::LeftButton);
    QTest::mouseRelease(reverse, Qt::LeftButton);
    QTRY_COMPARE(boxes().size(), 2);
    QVERIFY(!m_parameter._Gain.TestRunRight);
    QVERIFY(link->statusCycleAfter(link->sim->requests().size()));
    QVERIFY(link->requests(0x06, 0x1203, before).isEmpty());
    QVERIFY(link->requests(0x03, 0x2F31, before).isEmpty());
}

// Pressed and let go again and again: once the button is up, no forward word reaches the drive
// behind any other request (only one already on the line when the button came up may).
void tst_InertiaIdentification::releasedRunButtonSendsNoRunWord()
{
    QVERIFY(link->open());
    GainRun *run = wizard->runPage();
    run->show();
    run->findChild<QRadioButton *>("radioButton_EnaOn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(link->sim->registerValue(0x1203) == 1, 20000);
    QPushButton *forward = run->findChild<QPushButton *>("pushButton_L");
    for (int cycle = 0; cycle < 12; ++cycle) {
        const int pressed = link->sim->requests().size();
        QTest::mousePress(forward, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!link->requests(0x06, 0x1203, pressed).isEmpty(), 20000);
        QTest::qWait(37 * cycle % 300);
        QTest::mouseRelease(forward, Qt::LeftButton);
        const int released = link->sim->requests().size();
        QVERIFY(link->statusCycleAfter(released));
        const QVector<DriveSim::Request> after = link->sim->requests().mid(released);
        for (int i = 1; i < after.size(); ++i)
            QVERIFY2(!(after[i].function == 0x06 && after[i].address == 0x1203 && after[i].value == 0x11),
                     qPrintable(QString("cycle %1, request %2 after the release").arg(cycle).arg(i)));
    }
    run->close();
}

void tst_InertiaIdentification::goingAwayEndsTheTestRun_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close button") << "close";
    QTest::newRow("返回") << "return";
    QTest::newRow("switched off") << "off";
}

// However the test run ends while a run button is held (page 3 goes away, or the switch is
// turned off), the drive gets the servo off (0x1203 = 0) after the last run command and then
// nothing more for the test run; shown again, the page shows the test run off with its fields
// usable.
void tst_InertiaIdentification::goingAwayEndsTheTestRun()
{
    QFETCH(QString, how);
    QVERIFY(link->open());
    GainRun *run = wizard->runPage();
    run->show();
    const int before = link->sim->requests().size();
    run->findChild<QRadioButton *>("radioButton_EnaOn")->click();
    QPushButton *forward = run->findChild<QPushButton *>("pushButton_L");
    QTest::mousePress(forward, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!link->requests(0x06, 0x1203, before).isEmpty()
                                 && link->requests(0x06, 0x1203, before).last().value == 0x11, kJob);

    const int stopped = link->sim->requests().size();
    if (how == "esc")
        QTest::keyClick(run, Qt::Key_Escape);
    else if (how == "close")
        run->close();
    else if (how == "return")
        run->findChild<QPushButton *>("pushButton_return")->click();
    else {
        // The mouse lets go of the run button before it can switch the test run off.
        QTest::mouseRelease(forward, Qt::LeftButton);
        run->findChild<QRadioButton *>("radioButton_EnaOff")->click();
    }
    QCOMPARE(run->isVisible(), how == "off");
    QVERIFY(run->findChild<QRadioButton *>("radioButton_EnaOff")->isChecked());
    const GAIN_PARA &g = m_parameter._Gain;
    QVERIFY(!g.TestRunEnable && !g.TestRunLeft && !g.TestRunRight);
    QTRY_COMPARE_WITH_TIMEOUT(link->sim->registerValue(0x1203), quint16(0), kJob);
    // The servo off waits for no status pass.
    const int statusFirst = link->statusRequestsBeforeWrite(0x1203, 0, stopped);
    QVERIFY2(statusFirst >= 0 && statusFirst <= 1, qPrintable(QString::number(statusFirst)));
    const auto commands = link->requests(0x06, 0x1203, before);
    QCOMPARE(commands.last().value, quint16(0));
    // One pass may still be under way; the ones after it send nothing for the test run.
    QVERIFY(link->statusCycleAfter(link->sim->requests().size()));
    const int after = link->sim->requests().size();
    QVERIFY(link->statusCycleAfter(after));
    QVERIFY(link->statusCycleAfter(link->sim->requests().size()));
    QVERIFY(link->requests(0x06, 0x1203, after).isEmpty());
    QVERIFY(link->requests(0x03, 0x2F31, after).isEmpty());

    if (how != "off")
        run->show();
    QVERIFY(run->findChild<QRadioButton *>("radioButton_EnaOff")->isChecked());
    QVERIFY(edit(run, "lineEdit_finalRatio")->isEnabled());
    QVERIFY(run->findChild<QPushButton *>("pushButton_setRatio")->isEnabled());
    QVERIFY(!forward->isDown());
}

// A link closed during the test run leaves nothing owed: the next link gets no test-run command,
// not even the servo off the closed one could not take.
void tst_InertiaIdentification::closedLinkLeavesNoTestRunCommand()
{
    QVERIFY(link->open());
    GainRun *run = wizard->runPage();
    run->show();
    const int before = link->sim->requests().size();
    run->findChild<QRadioButton *>("radioButton_EnaOn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!link->requests(0x06, 0x1203, before).isEmpty(), kJob);

    link->dialog->findChild<QPushButton *>("close")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_parameter._modbus.SerialOpen, kJob);
    QTRY_VERIFY(run->findChild<QRadioButton *>("radioButton_EnaOff")->isChecked());
    QVERIFY(!m_parameter._Gain.TestRunEnable);
    QVERIFY(!m_parameter._Gain.TestRunServoOn);

    link->codes.clear();
    QVERIFY(link->open());
    const int reopened = link->sim->requests().size();
    QVERIFY(link->statusCycleAfter(reopened));
    QVERIFY(link->statusCycleAfter(link->sim->requests().size()));
    QVERIFY(link->requests(0x06, 0x1203, reopened).isEmpty());
}

void tst_InertiaIdentification::finalRatioChecks_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");

    QTest::newRow("120.00") << "120.00" << "" << 12000 << "120.00";
    QTest::newRow("0") << "0" << "" << 0 << "0.00";
    QTest::newRow("1.05") << "1.05" << "" << 105 << "1.05";
    QTest::newRow("1.999 cut") << "1.999" << "" << 199 << "1.99";
    QTest::newRow("letters") << "abc" << "最终惯量比设置格式错误！" << 250 << "2.50";
    QTest::newRow("120.01") << "120.01" << "最终惯量比设置超上限！" << 250 << "2.50";
    QTest::newRow("-1") << "-1" << "最终惯量比设置超下限！" << 250 << "2.50";
    QTest::newRow("empty") << "" << "最终惯量比设置不能为空！" << 250 << "2.50";
}

void tst_InertiaIdentification::finalRatioChecks()
{
    QFETCH(QString, entry);
    QFETCH(QString, warning);
    QFETCH(int, stored);
    QFETCH(QString, shown);

    m_parameter._Gain.paraConfigData[4] = 250;
    GainRun *run = wizard->runPage();
    run->show();
    QLineEdit *final = edit(run, "lineEdit_finalRatio");
    QCOMPARE(final->text(), QString("2.50"));
    finishEditing(final, entry);
    if (warning.isEmpty()) {
        // The field is checked inside editingFinished: a warning would have been shown and
        // answered before finishEditing returned.
        QVERIFY(boxes().isEmpty());
    } else {
        QTRY_COMPARE(boxes(), QStringList{"警告：|" + warning});
    }
    QCOMPARE(final->text(), shown);
    QCOMPARE(int(m_parameter._Gain.paraConfigData[4]), stored);
}

QTEST_MAIN(tst_InertiaIdentification)
#include "tst_inertiaidentification.moc"
