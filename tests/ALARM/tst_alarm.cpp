// The alarm history dialog against the simulated drive, opened through the serial settings
// dialog: the read asked for by the main window, the table of the ten records with the texts of
// the shipped alarm file, the three buttons with their questions, and failures in clear boxes.
#include <QtTest>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTextBrowser>

#include "ALARM/alarm.h"
#include "System/apppath.h"
#include "linkrig.h"
#include "textfit.h"
#include "serial/linkcode.h"

namespace
{
using Record = DriveParams::AlarmRecord;

// Ten records with alarm numbers the alarm file knows. Record 0 holds the awkward values: a time
// in both words, a reversing motor, a negative current; the others alternate the signs, and the
// last one has the top terminal bit set.
Record recordFor(int i)
{
    static const quint16 codes[] = {12, 13, 23, 40, 33, 0, 10, 15, 43, 32};
    Record r;
    r.code = codes[i];
    const int sign = (i % 2) ? -1 : 1;
    r.time = quint32(864000 + 3517 * i);
    r.speed = qint16(sign * (1500 + 10 * i));
    r.currentU = qint16(sign * (250 + 3 * i));
    r.currentV = qint16(-sign * (120 + 5 * i));
    r.busVoltage = quint16(3100 + i);
    r.inputs = quint16((1u << i) | 1u);
    r.outputs = quint16(i == 9 ? 0x8001 : 0x0003 << (i % 3));
    if (i == 0) {
        r.time = 2 * 65536 + 1;
        r.speed = -100;
        r.currentU = -50;
        r.currentV = 120;
        r.busVoltage = 3105;
        r.inputs = 5;
        r.outputs = 0;
    }
    return r;
}

QStringList rowTexts(const Record &r)
{
    return {QString::number(r.code),
            QString::number(r.time / 10.0, 'f', 1),
            QString::number(r.speed),
            QString::number(r.currentU / 100.0, 'f', 2),
            QString::number(r.currentV / 100.0, 'f', 2),
            QString::number(r.busVoltage / 10.0, 'f', 1),
            QString::number(r.inputs, 2),
            QString::number(r.outputs, 2)};
}

QString shippedFile()
{
    return QStringLiteral(SERVOTOOL_BUNDLE_DIR "/ALARM/alarmTips/alarm.ini");
}

// Name and remedy as the main window reads them, by key.
QString detailsByKey(int code)
{
    QSettings s(shippedFile(), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("AlarmId:%1").arg(code));
    return QStringLiteral("警报名称：\n%1\n警报原因及处理方法：\n%2")
        .arg(s.value("name").toString(), s.value("solution").toString());
}
}

class tst_Alarm : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void readForTheMainWindowOpensWithTheHistory();
    void buttonsReadAgainAfterTheirQuestion_data();
    void buttonsReadAgainAfterTheirQuestion();
    void failuresAreReported_data();
    void failuresAreReported();
    void buttonsNeedAConnectedDrive();
    void unplugEndsTheRead();
    void rowDetailsComeFromTheAlarmFile();
    void simulatedDriveRaisesAlarmsTheFileKnows();

private:
    QTableWidget *table() const { return dlg->findChild<QTableWidget *>("tableWidget"); }
    QTextBrowser *details() const { return dlg->findChild<QTextBrowser *>("textBrowser"); }
    QPushButton *button(const char *name) const { return dlg->findChild<QPushButton *>(name); }
    QStringList row(int r) const;
    void clickRow(int r);
    bool buttonsEnabled() const;
    bool buttonsDisabled() const;

    LinkRig rig;
    class alarm *dlg = nullptr;
};

void tst_Alarm::init()
{
    AppPath::setProgramDir(QStringLiteral(SERVOTOOL_BUNDLE_DIR));
    QVERIFY(rig.start());
    for (int i = 0; i < DriveParams::AlarmRecords; ++i)
        rig.params->setAlarmRecord(i, recordFor(i));
}

void tst_Alarm::cleanup()
{
    delete dlg;
    dlg = nullptr;
    rig.stop();
    AppPath::setProgramDir(QString());
}

QStringList tst_Alarm::row(int r) const
{
    QStringList texts;
    for (int c = 1; c < 9; ++c)
        texts << (table()->item(r, c) ? table()->item(r, c)->text() : QString());
    return texts;
}

void tst_Alarm::clickRow(int r)
{
    // Any cell of the row; the code is taken from column 1.
    const QRect cell = table()->visualRect(table()->model()->index(r, 6));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cell.center());
}

bool tst_Alarm::buttonsEnabled() const
{
    return button("pushButton")->isEnabled() && button("pushButton_2")->isEnabled()
           && button("pushButton_3")->isEnabled();
}

bool tst_Alarm::buttonsDisabled() const
{
    return !button("pushButton")->isEnabled() && !button("pushButton_2")->isEnabled()
           && !button("pushButton_3")->isEnabled();
}

void tst_Alarm::readForTheMainWindowOpensWithTheHistory()
{
    QVERIFY(rig.open());
    dlg = new class alarm(rig.dialog, nullptr);
    QSignalSpy finished(dlg, &alarm::readFinished);

    // Looked at while the dialog is open, as the user sees it.
    int finishedWhenShown = -1;
    int lastSelectorWhenShown = -1;
    QList<QStringList> rows;
    QString detailText;
    ModalAnswerer answerer;
    answerer.onShown = [&](QWidget *w) {
        if (w != dlg)
            return;
        finishedWhenShown = finished.count();
        for (const DriveSim::Request &r : rig.sim->requests())
            if (r.function == 0x06 && r.address == DriveParams::RegAlarmSelect && r.value != 0)
                lastSelectorWhenShown = r.value;
        for (int r = 0; r < 10; ++r)
            rows << row(r);
        clickRow(3);
        detailText = details()->toPlainText();
        TestSupport::saveShot(dlg, QStringLiteral("alarm_history.png"));
        QCOMPARE(TextFit::cutTexts(dlg), QStringList());
    };
    answerer.answer(QString()); // closes it

    dlg->readAlarm();
    QVERIFY(!dlg->isVisible());
    QVERIFY(!m_parameter._modbus.CyclicPoll);
    QVERIFY(TestSupport::waitUntil([&] { return answerer.pending() == 0 && !dlg->isVisible(); }, 60000));

    // readFinished() first, so the main window has its actions back, then the dialog opens,
    // only once record 9 is in.
    QCOMPARE(finishedWhenShown, 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(lastSelectorWhenShown, 9);
    QCOMPARE(rows.size(), 10);
    for (int r = 0; r < 10; ++r) {
        QCOMPARE(rows[r], rowTexts(recordFor(r)));
        QCOMPARE(table()->item(r, 0)->text(), QString::number(r));
    }
    QCOMPARE(rows[0], (QStringList{"12", "13107.3", "-100", "-0.50", "1.20", "310.5", "101", "0"}));
    // Row 3 holds alarm 40: its name and remedy from the shipped file, as the main window
    // reads them by key.
    QCOMPARE(detailText, detailsByKey(40));
    QVERIFY(detailText.contains(QStringLiteral("编码器断线")));
    QTRY_VERIFY(m_parameter._modbus.CyclicPoll);
}

void tst_Alarm::buttonsReadAgainAfterTheirQuestion_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("answer"); // to the question; empty: the button asks none
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("clears");
    QTest::addColumn<int>("resets");

    QTest::newRow("update") << "pushButton" << "" << true << 0 << 0;
    QTest::newRow("clear") << "pushButton_2" << "OK" << true << 1 << 0;
    QTest::newRow("clear cancelled") << "pushButton_2" << "Cancel" << false << 0 << 0;
    QTest::newRow("reset") << "pushButton_3" << "OK" << true << 0 << 1;
    QTest::newRow("reset cancelled") << "pushButton_3" << "Cancel" << false << 0 << 0;
}

void tst_Alarm::buttonsReadAgainAfterTheirQuestion()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, answer);
    QFETCH(bool, sent);
    QFETCH(int, clears);
    QFETCH(int, resets);

    QVERIFY(rig.open());
    // A DI assignment changed on the drive shows whether the user parameters were reset.
    rig.params->setParameter(0x0104, 7);
    dlg = new class alarm(rig.dialog, nullptr);
    QSignalSpy finished(dlg, &alarm::readFinished);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));

    ModalAnswerer answerer;
    if (!answer.isEmpty())
        answerer.answer(answer);
    Record changed = recordFor(0);
    changed.code = 46;
    rig.params->setAlarmRecord(0, changed);
    const int logStart = rig.sim->requests().size();

    button(buttonName.toLatin1().constData())->click();
    QCOMPARE(answerer.pending(), 0);
    if (!sent) {
        QVERIFY(buttonsEnabled());
        QVERIFY(!m_parameter._Alarm.ReadRequest);
        QVERIFY(rig.statusPassedAfter(logStart));
        QCOMPARE(rig.countRequests(0x06, DriveParams::RegAlarmSelect, logStart), 0);
        QCOMPARE(rig.params->historyClears(), 0);
        QCOMPARE(rig.params->parameterResets(), 0);
        return;
    }

    // All three wait for the new history.
    QVERIFY(buttonsDisabled());
    QVERIFY(TestSupport::waitUntil([&] { return buttonsEnabled(); }, 60000));
    QCOMPARE(finished.count(), 0);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(rig.params->historyClears(), clears);
    QCOMPARE(rig.params->parameterResets(), resets);
    QCOMPARE(rig.params->parameter(0x0104), qint64(resets ? DriveParams::DIDOFactory[0] : 7));

    // The command goes first; the ten records are read after it.
    const QVector<DriveSim::Request> log = rig.sim->requests();
    int command = -1;
    int firstSelect = -1;
    for (int i = logStart; i < log.size(); ++i) {
        if (log[i].function != 0x06)
            continue;
        if (command < 0 && (log[i].address == 0x1201 || log[i].address == 0x1200))
            command = i;
        if (firstSelect < 0 && log[i].address == DriveParams::RegAlarmSelect)
            firstSelect = i;
    }
    QVERIFY(firstSelect >= 0);
    if (clears || resets) {
        QVERIFY(command >= 0 && command < firstSelect);
        QCOMPARE(log[command].value, quint16(2));
    } else {
        QCOMPARE(command, -1);
    }

    const QStringList expected = clears ? rowTexts(Record()) : rowTexts(changed);
    QCOMPARE(row(0), expected);
    QTRY_VERIFY(m_parameter._modbus.CyclicPoll);
}

void tst_Alarm::failuresAreReported_data()
{
    QTest::addColumn<QString>("buttonName"); // empty: the main window's read
    QTest::addColumn<int>("fault");          // 0 silent selector, else exception on 0x1201/0x1200
    QTest::addColumn<QString>("text");

    // A drive that stays silent is a lost link to the worker.
    QTest::newRow("silent drive") << "" << 0 << QStringLiteral("串口通讯中断！警报记录读取未完成！");
    QTest::newRow("clear refused") << "pushButton_2" << 0x1201 << QStringLiteral("清除警报记录失败！");
    QTest::newRow("reset refused") << "pushButton_3" << 0x1200 << QStringLiteral("用户参数复位失败！");
}

void tst_Alarm::failuresAreReported()
{
    QFETCH(QString, buttonName);
    QFETCH(int, fault);
    QFETCH(QString, text);

    QVERIFY(rig.open());
    dlg = new class alarm(rig.dialog, nullptr);
    QSignalSpy finished(dlg, &alarm::readFinished);
    ModalAnswerer answerer;

    if (fault == 0)
        rig.sim->silentOn(DriveParams::RegAlarmSelect);
    else
        rig.sim->exceptionOn(quint16(fault), 4);

    if (buttonName.isEmpty()) {
        answerer.answer(QStringLiteral("OK")); // the warning
        dlg->readAlarm();
        QVERIFY(TestSupport::waitUntil([&] { return answerer.pending() == 0; }, 60000));
        // The main window gets its actions back; the dialog does not open on nothing.
        QCOMPARE(finished.count(), 1);
        QVERIFY(!dlg->isVisible());
    } else {
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        answerer.answer(QStringLiteral("OK")); // the question
        answerer.answer(QStringLiteral("OK")); // the warning
        button(buttonName.toLatin1().constData())->click();
        QVERIFY(TestSupport::waitUntil([&] { return answerer.pending() == 0; }, 60000));
        QVERIFY(buttonsEnabled());
        QCOMPARE(finished.count(), 0);
    }
    const QString warning = answerer.seen().last();
    QVERIFY2(warning.startsWith(QStringLiteral("警告：|") + text), qPrintable(warning));
    QVERIFY(!m_parameter._Alarm.ReadRequest);
    QVERIFY(m_parameter._modbus.CyclicPoll);
}

void tst_Alarm::buttonsNeedAConnectedDrive()
{
    QVERIFY(rig.open());
    dlg = new class alarm(rig.dialog, nullptr);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    rig.dialog->findChild<QPushButton *>("close")->click();
    QTRY_VERIFY(rig.codes.contains(LinkCode::Closed));

    // Nothing is left waiting that would run when a drive is next connected.
    ModalAnswerer answerer;
    for (const char *name : {"pushButton", "pushButton_2", "pushButton_3"}) {
        answerer.answer(QStringLiteral("OK"));
        button(name)->click();
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(answerer.seen().last(), QStringLiteral("警告：|驱动器未连接，请先打开串口连接驱动器！"));
        QVERIFY(buttonsEnabled());
    }
    QCOMPARE(answerer.seen().size(), 3);
    ALARM_PARA &al = m_parameter._Alarm;
    QVERIFY(!al.ReadRequest && !al.ClearRequest && !al.ResetRequest);
    QVERIFY(m_parameter._modbus.CyclicPoll);
}

void tst_Alarm::unplugEndsTheRead()
{
    QVERIFY(rig.open());
    dlg = new class alarm(rig.dialog, nullptr);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    button("pushButton")->click();
    QVERIFY(TestSupport::waitUntil([&] { return buttonsEnabled() && row(0) == rowTexts(recordFor(0)); }, 60000));
    // A silent selector keeps the next read waiting until the cable goes.
    rig.sim->silentOn(DriveParams::RegAlarmSelect);
    const int from = rig.logSize();
    button("pushButton")->click();
    QVERIFY(!buttonsEnabled());
    QVERIFY(TestSupport::waitUntil([&] { return !rig.writes(DriveParams::RegAlarmSelect, from).isEmpty(); }, 60000));

    // The settings dialog's box about the lost port, this dialog's box and the settings dialog
    // itself come in whatever order the reports take: each is closed.
    ModalAnswerer answerer;
    answerer.setDefaultAnswer(QString());
    rig.sim->hangUp();
    auto *label = dlg->findChild<QLabel *>("label");
    QVERIFY2(TestSupport::waitUntil([&] { return buttonsEnabled(); }, 60000), qPrintable(answerer.seen().join('\n')));
    const ALARM_PARA &al = m_parameter._Alarm;
    QVERIFY(!al.ReadRequest && !al.ClearRequest && !al.ResetRequest);
    QVERIFY(m_parameter._modbus.CyclicPoll);
    // The rows of the earlier read stay, marked as not the drive's now; the lost port has its
    // one box from the settings dialog, none stacks on it from here, whatever the worker reports
    // after.
    QCOMPARE(label->text(), QStringLiteral("串口通讯中断！警报记录读取未完成！表中记录未更新！"));
    QCOMPARE(row(0), rowTexts(recordFor(0)));
    QCOMPARE(table()->item(0, 1)->foreground().color(), QColor(Qt::gray));
    TestSupport::saveShot(dlg, QStringLiteral("alarm_not_updated.png"));
    QVERIFY(rig.workerReportsDelivered());
    QVERIFY2(answerer.seen().filter(QStringLiteral("警")).isEmpty(), qPrintable(answerer.seen().join('\n')));
    QVERIFY(answerer.seen().contains(QStringLiteral("通讯断开：|请检查串口是否被拔出，确认后重新连接")));
}

void tst_Alarm::rowDetailsComeFromTheAlarmFile()
{
    dlg = new class alarm(nullptr, nullptr);
    ALARM_PARA &al = m_parameter._Alarm;
    al.Code[0] = QStringLiteral("0");
    al.Code[1] = QStringLiteral("999");
    al.Code[2] = QStringLiteral("23");
    // Filled as after a read; no job of this dialog was running, so it neither opens nor signals.
    QSignalSpy finished(dlg, &alarm::readFinished);
    dlg->readAlarmFinish(true);
    QCOMPARE(finished.count(), 0);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    QCOMPARE(dlg->findChild<QLabel *>("label")->text(), QStringLiteral("提示:0~9都为记录的历史警报！"));
    QVERIFY(table()->verticalHeader()->isHidden());

    // Alarm number 0 has a group of its own.
    clickRow(0);
    QCOMPARE(details()->toPlainText(), detailsByKey(0));
    clickRow(2);
    QCOMPARE(details()->toPlainText(), detailsByKey(23));
    // A number the file has no group for is named as unknown, never left blank or as the last.
    clickRow(1);
    QCOMPARE(details()->toPlainText(),
             QStringLiteral("警报名称：\n未知的警报代码：999（警报说明表中没有此代码）"));
    clickRow(2);
    // A missing file leaves the details as they were.
    AppPath::setProgramDir(TestSupport::tempDir());
    clickRow(0);
    QCOMPARE(details()->toPlainText(), detailsByKey(23));
}

// The history a newcomer reads from the simulated drive as it starts: every record's alarm has a
// name and a remedy in the shipped file.
void tst_Alarm::simulatedDriveRaisesAlarmsTheFileKnows()
{
    rig.stop();
    QVERIFY(rig.start());
    QVERIFY(rig.open());
    dlg = new class alarm(rig.dialog, nullptr);
    QStringList shown;
    ModalAnswerer answerer;
    answerer.onShown = [&](QWidget *w) {
        if (w != dlg)
            return;
        for (int r = 0; r < 10; ++r) {
            clickRow(r);
            shown << table()->item(r, 1)->text() + "|" + details()->toPlainText();
        }
        TestSupport::saveShot(dlg, QStringLiteral("alarm_history_simulated.png"));
    };
    answerer.answer(QString());
    dlg->readAlarm();
    QVERIFY(TestSupport::waitUntil([&] { return answerer.pending() == 0 && !dlg->isVisible(); }, 60000));

    QCOMPARE(shown.size(), 10);
    QSettings file(shippedFile(), QSettings::IniFormat);
    for (int r = 0; r < 10; ++r) {
        const int code = DriveParams::defaultAlarmRecord(r).code;
        QVERIFY2(file.childGroups().contains(QStringLiteral("AlarmId:%1").arg(code)), qPrintable(shown[r]));
        QCOMPARE(shown[r], QString::number(code) + "|" + detailsByKey(code));
        QVERIFY2(!shown[r].contains("未知"), qPrintable(shown[r]));
    }
}

QTEST_MAIN(tst_Alarm)
#include "tst_alarm.moc"
