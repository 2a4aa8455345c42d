// The DI/DO configuration against the simulated drive, opened through the serial settings
// dialog: the read before the dialog opens, editing a terminal in its terminal dialog with the
// duplicate rule, the write of all sixteen registers in order, and refusals in clear boxes.
#include <QtTest>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "ALARM/didoconfig.h"
#include "linkrig.h"
#include "serial/linkcode.h"

namespace
{
// What the drive holds, in the order of DriveParams::DIDORegisters: DI1..DI4 functions and
// logics, DO1..DO4 functions and logics. DI4 and DO4 carry reserved functions whose names the
// two kinds share ("保留0", "保留1").
const quint16 kDrive[16] = {1, 0, 14, 20, 0, 1, 2, 4, 1, 12, 11, 14, 0, 1, 1, 0};

const QStringList kDIShown[4] = {{"伺服使能", "低电平有效"},
                                 {"不分配", "高电平有效"},
                                 {"P-OT禁止正向驱动", "上升沿有效"},
                                 {"保留0", "上/下降沿均有效"}};
const QStringList kDOShown[4] = {{"伺服就绪信号", "有效输出时为低电平"},
                                 {"故障输出信号", "有效输出时为高电平"},
                                 {"警告输出信号", "有效输出时为高电平"},
                                 {"保留1", "有效输出时为低电平"}};

const char *const kButtons[] = {"radioButton", "radioButton_2", "radioButton_3", "radioButton_4", "radioButton_5"};

// The answer for a terminal dialog whose "确认" the test presses itself: a refusal opens a
// warning inside that press, which the answerer could not reach from within its own answer.
const QString kPressedLater = QStringLiteral("(pressed later)");

void pressLater(QWidget *dialog, const char *button)
{
    QTimer::singleShot(0, dialog->findChild<QPushButton *>(button), &QPushButton::click);
}
}

class tst_DIDOConfig : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void readOpensWithTheDrivesAssignment();
    void editingATerminal_data();
    void editingATerminal();
    void writeSendsAllSixteenInOrder();
    void refusedWriteIsReported();
    void refusedReadIsReported();
    void writeNeedsAConnectedDrive();
    void unplugEndsTheWrite();

private:
    QTableWidget *table(bool outputs) const
    {
        return dlg->findChild<QTableWidget *>(outputs ? "tableWidget_2" : "tableWidget");
    }
    QStringList cells(bool outputs, int row) const;
    // Reads the drive and closes the dialog again, as "取消" does; the tables keep what was read.
    void readAndClose();
    void doubleClick(bool outputs, int row);
    // Edits one terminal through its dialog: function code, logic button, then OK.
    void edit(bool outputs, int row, int code, int logicButton, ModalAnswerer &answerer);

    LinkRig rig;
    DIDOConfig *dlg = nullptr;
};

void tst_DIDOConfig::init()
{
    QVERIFY(rig.start());
    for (int i = 0; i < 16; ++i)
        rig.params->setParameter(DriveParams::DIDORegisters[i], kDrive[i]);
    QVERIFY(rig.open());
    dlg = new DIDOConfig(rig.dialog, nullptr);
}

void tst_DIDOConfig::cleanup()
{
    delete dlg;
    dlg = nullptr;
    rig.stop();
}

QStringList tst_DIDOConfig::cells(bool outputs, int row) const
{
    QTableWidget *t = table(outputs);
    return {t->item(row, 3)->text(), t->item(row, 4)->text()};
}

void tst_DIDOConfig::readAndClose()
{
    ModalAnswerer answerer;
    answerer.answer(QStringLiteral("取消"));
    dlg->readConfig();
    QVERIFY(TestSupport::waitUntil([&] { return answerer.pending() == 0 && !dlg->isVisible(); }, 60000));
    QTRY_VERIFY(m_parameter._modbus.CyclicPoll);
}

void tst_DIDOConfig::doubleClick(bool outputs, int row)
{
    QTableWidget *t = table(outputs);
    const QRect cell = t->visualRect(t->model()->index(row, 1));
    // As the mouse does it: the first click presses the row, the second is the double click.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, cell.center());
}

void tst_DIDOConfig::edit(bool outputs, int row, int code, int logicButton, ModalAnswerer &answerer)
{
    answerer.onShown = [=](QWidget *w) {
        if (w->objectName() != QLatin1String(outputs ? "DOConfig" : "DIConfig"))
            return;
        w->findChild<QListWidget *>("listWidget")->setCurrentRow(code);
        w->findChild<QRadioButton *>(kButtons[logicButton])->setChecked(true);
        TestSupport::saveShot(w, outputs ? QStringLiteral("do_terminal.png") : QStringLiteral("di_terminal.png"));
        pressLater(w, "pushButton_2");
    };
    answerer.answer(kPressedLater);
    doubleClick(outputs, row);
    answerer.onShown = nullptr;
}

void tst_DIDOConfig::readOpensWithTheDrivesAssignment()
{
    QList<QStringList> shown;
    ModalAnswerer answerer;
    answerer.onShown = [&](QWidget *w) {
        if (w != dlg)
            return;
        for (bool outputs : {false, true})
            for (int r = 0; r < 4; ++r)
                shown << cells(outputs, r);
        TestSupport::saveShot(dlg, QStringLiteral("dido_config.png"));
    };
    answerer.answer(QStringLiteral("取消"));

    const int logStart = rig.sim->requests().size();
    dlg->readConfig();
    // Nothing is shown before the drive has answered.
    QVERIFY(!dlg->isVisible());
    QVERIFY(!m_parameter._modbus.CyclicPoll);
    QVERIFY(TestSupport::waitUntil([&] { return answerer.pending() == 0 && !dlg->isVisible(); }, 60000));

    QCOMPARE(shown.size(), 8);
    for (int r = 0; r < 4; ++r) {
        QCOMPARE(shown[r], kDIShown[r]);
        QCOMPARE(shown[4 + r], kDOShown[r]);
    }
    // Columns 0-2 stay as the form has them.
    QCOMPARE(table(false)->item(2, 0)->text(), QStringLiteral("DI3"));
    QCOMPARE(table(true)->item(3, 2)->text(), QStringLiteral("P0203"));

    // The sixteen registers were read one by one in the register order.
    QVector<quint16> reads;
    for (const DriveSim::Request &r : rig.sim->requests().mid(logStart))
        if (r.function == 0x03 && r.address >= 0x0104 && r.address <= 0x0213)
            reads << r.address;
    QCOMPARE(reads, QVector<quint16>(std::begin(DriveParams::DIDORegisters), std::end(DriveParams::DIDORegisters)));

    // Closed with "取消" and asked for again: a new read before the dialog shows.
    rig.params->setParameter(DriveParams::DIDORegisters[9], 3);
    QString doTwo;
    answerer.onShown = [&](QWidget *w) {
        if (w == dlg)
            doTwo = cells(true, 1).first();
    };
    answerer.answer(QStringLiteral("取消"));
    dlg->readConfig();
    QVERIFY(TestSupport::waitUntil([&] { return answerer.pending() == 0 && !dlg->isVisible(); }, 60000));
    QCOMPARE(doTwo, QStringLiteral("零速信号"));
    QCOMPARE(rig.countRequests(0x03, 0x0213, logStart), 2);
}

void tst_DIDOConfig::editingATerminal_data()
{
    QTest::addColumn<bool>("outputs");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("logicButton");
    QTest::addColumn<bool>("cancel");   // "取消" instead of "确认"
    QTest::addColumn<QString>("warning"); // the refusal, empty when accepted
    QTest::addColumn<QStringList>("after");

    const QString diWarning = QStringLiteral("警告：|DI输入端口功能不可重复，请重新选择设置！");
    const QString doWarning = QStringLiteral("警告：|DO输出端口功能不可重复，请重新选择设置！");
    QTest::newRow("DI2 takes DI1's function") << false << 1 << 1 << 3 << false << diWarning << kDIShown[1];
    // "保留0" came from the drive on DI4.
    QTest::newRow("duplicate read from the drive") << false << 0 << 20 << 0 << false << diWarning << kDIShown[0];
    QTest::newRow("unassigned beside unassigned")
        << false << 0 << 0 << 2 << false << QString() << QStringList{"不分配", "上升沿有效"};
    QTest::newRow("own function, other logic")
        << false << 2 << 14 << 3 << false << QString() << QStringList{"P-OT禁止正向驱动", "下降沿有效"};
    // DO4 shows "保留1" as well: inputs and outputs are compared apart.
    QTest::newRow("name shown on an output")
        << false << 0 << 21 << 1 << false << QString() << QStringList{"保留1", "高电平有效"};
    QTest::newRow("DO1 takes DO2's function") << true << 0 << 12 << 1 << false << doWarning << kDOShown[0];
    QTest::newRow("DO3 new function")
        << true << 2 << 10 << 0 << false << QString() << QStringList{"抱闸信号", "有效输出时为低电平"};
    QTest::newRow("cancel") << false << 1 << 5 << 4 << true << QString() << kDIShown[1];
}

void tst_DIDOConfig::editingATerminal()
{
    QFETCH(bool, outputs);
    QFETCH(int, row);
    QFETCH(int, code);
    QFETCH(int, logicButton);
    QFETCH(bool, cancel);
    QFETCH(QString, warning);
    QFETCH(QStringList, after);

    readAndClose();
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));

    QStringList titles;
    QList<int> rowsSeen;
    ModalAnswerer answerer;
    answerer.onShown = [&](QWidget *w) {
        auto *list = w->findChild<QListWidget *>("listWidget");
        if (!list)
            return;
        titles << w->windowTitle();
        if (titles.size() == 1) {
            list->setCurrentRow(code);
            w->findChild<QRadioButton *>(kButtons[logicButton])->setChecked(true);
            if (!cancel)
                pressLater(w, "pushButton_2");
        }
        rowsSeen << list->currentRow();
    };
    if (cancel) {
        answerer.answer(QStringLiteral("取消"));
    } else {
        answerer.answer(kPressedLater);
        if (!warning.isEmpty()) {
            answerer.answer(QStringLiteral("OK")); // the warning
            answerer.answer(QStringLiteral("取消")); // then give up on this row
        }
    }
    doubleClick(outputs, row);
    QCOMPARE(answerer.pending(), 0);

    const QString terminal = QStringLiteral("%1%2").arg(outputs ? "DO" : "DI").arg(row + 1);
    QCOMPARE(titles.first(), (outputs ? QStringLiteral("输出端子") : QStringLiteral("输入端子")) + terminal + "配置");
    if (!warning.isEmpty()) {
        QVERIFY2(answerer.seen().contains(warning), qPrintable(answerer.seen().join(" / ")));
        // Still open after the warning, with the user's choice.
        QCOMPARE(rowsSeen, (QList<int>{code, code}));
    }
    QCOMPARE(cells(outputs, row), after);
    // Nothing else changed.
    for (int r = 0; r < 4; ++r) {
        if (r != row)
            QCOMPARE(cells(outputs, r), outputs ? kDOShown[r] : kDIShown[r]);
        QCOMPARE(cells(!outputs, r), outputs ? kDIShown[r] : kDOShown[r]);
    }
    QCOMPARE(rig.countRequests(0x06, 0x0104), 0);
}

void tst_DIDOConfig::writeSendsAllSixteenInOrder()
{
    readAndClose();
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    ModalAnswerer answerer;
    edit(false, 0, 24, 1, answerer); // DI1: electronic gear switch, high level
    QCOMPARE(cells(false, 0), (QStringList{"电子齿轮切换", "高电平有效"}));

    // Cancel sends nothing.
    auto *write = dlg->findChild<QPushButton *>("pushButton");
    answerer.answer(QStringLiteral("Cancel"));
    const int cancelled = rig.logSize();
    write->click();
    QCOMPARE(answerer.pending(), 0);
    QVERIFY(rig.statusPassedAfter(cancelled));
    QVERIFY(!m_parameter._DIDO.WriteRequest);
    for (quint16 reg : DriveParams::DIDORegisters)
        QCOMPARE(rig.countRequests(0x06, reg), 0);

    const int logStart = rig.sim->requests().size();
    answerer.answer(QStringLiteral("OK")); // the question
    answerer.answer(QStringLiteral("OK")); // the success box
    write->click();
    QVERIFY(m_parameter._DIDO.WriteRequest);
    QVERIFY(!write->isEnabled());
    QVERIFY(TestSupport::waitUntil([&] { return answerer.pending() == 0; }, 60000));
    QCOMPARE(answerer.seen().count(QStringLiteral("提示：|配置写入伺服驱动器成功！")), 1);
    QVERIFY(answerer.seen().contains(QStringLiteral("提示：|是否将输入输出端子DIDO配置写入伺服驱动器")));
    QVERIFY(dlg->isVisible());
    QVERIFY(write->isEnabled());
    QVERIFY(m_parameter._modbus.CyclicPoll);

    // All sixteen, changed or not, in the register order, each taken by the drive.
    QVector<quint16> expected(std::begin(kDrive), std::end(kDrive));
    expected[0] = 24;
    expected[4] = 1;
    QVector<quint16> order;
    QVector<quint16> values;
    for (const DriveSim::Request &r : rig.sim->requests().mid(logStart)) {
        if (r.function == 0x06 && r.address >= 0x0104 && r.address <= 0x0213) {
            order << r.address;
            values << r.value;
        }
    }
    QCOMPARE(order, QVector<quint16>(std::begin(DriveParams::DIDORegisters), std::end(DriveParams::DIDORegisters)));
    QCOMPARE(values, expected);
    for (int i = 0; i < 16; ++i)
        QCOMPARE(rig.params->parameter(DriveParams::DIDORegisters[i]), qint64(expected[i]));
    QVERIFY(rig.waitForCycles(1));
}

void tst_DIDOConfig::refusedWriteIsReported()
{
    // A code the drive reported outside the table is shown as unknown and goes back unchanged;
    // this drive then refuses its own value.
    rig.params->setParameter(DriveParams::DIDORegisters[9], 45);
    readAndClose();
    QCOMPARE(cells(true, 1).first(), QStringLiteral("未知功能(45)"));
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));

    ModalAnswerer answerer;
    answerer.answer(QStringLiteral("OK")); // the question
    answerer.answer(QStringLiteral("OK")); // the failure
    const int logStart = rig.sim->requests().size();
    dlg->findChild<QPushButton *>("pushButton")->click();
    QVERIFY(TestSupport::waitUntil([&] { return answerer.pending() == 0; }, 60000));
    const QString box = answerer.seen().last();
    QVERIFY2(box.startsWith(QStringLiteral("警告：|配置写入伺服驱动器失败！")), qPrintable(box));
    QVERIFY(!answerer.seen().contains(QStringLiteral("提示：|配置写入伺服驱动器成功！")));
    QVERIFY(rig.countRequests(0x06, 0x0201, logStart) > 1);
    for (const DriveSim::Request &r : rig.sim->requests().mid(logStart))
        if (r.function == 0x06 && r.address == 0x0201)
            QCOMPARE(r.value, quint16(45));
    // Nothing after the refused register was sent.
    QCOMPARE(rig.countRequests(0x06, 0x0202, logStart), 0);
    QVERIFY(dlg->findChild<QPushButton *>("pushButton")->isEnabled());
    QVERIFY(m_parameter._modbus.CyclicPoll);
    QVERIFY(rig.waitForCycles(1));
}

void tst_DIDOConfig::refusedReadIsReported()
{
    rig.sim->exceptionOn(0x0114, 2);
    ModalAnswerer answerer;
    answerer.answer(QStringLiteral("OK"));
    dlg->readConfig();
    QVERIFY(TestSupport::waitUntil([&] { return answerer.pending() == 0; }, 60000));
    const QString box = answerer.seen().value(0);
    QVERIFY2(box.startsWith(QStringLiteral("警告：|读取驱动器输入输出（DI/DO）配置失败！")), qPrintable(box));
    // The dialog does not open on an assignment that was not read.
    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY(!dlg->isVisible());
    QVERIFY(m_parameter._modbus.CyclicPoll);
    QVERIFY(!m_parameter._DIDO.ReadRequest);
}

void tst_DIDOConfig::writeNeedsAConnectedDrive()
{
    readAndClose();
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    rig.dialog->findChild<QPushButton *>("close")->click();
    QTRY_VERIFY(rig.codes.contains(LinkCode::Closed));

    ModalAnswerer answerer;
    answerer.answer(QStringLiteral("OK"));
    dlg->findChild<QPushButton *>("pushButton")->click();
    QCOMPARE(answerer.pending(), 0);
    // No question: a write cannot go out, and none is left waiting for the next connection.
    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY2(answerer.seen().first().startsWith(QStringLiteral("警告：|驱动器未连接，配置未写入！")),
             qPrintable(answerer.seen().first()));
    QVERIFY(!m_parameter._DIDO.WriteRequest);
    QVERIFY(m_parameter._modbus.CyclicPoll);
}

void tst_DIDOConfig::unplugEndsTheWrite()
{
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    // A silent drive keeps the write on its first terminal until the cable goes.
    for (quint16 reg : DriveParams::DIDORegisters)
        rig.sim->silentOn(reg);
    auto *write = dlg->findChild<QPushButton *>("pushButton");
    ModalAnswerer answerer;
    answerer.answer(QStringLiteral("OK")); // the question
    const int from = rig.logSize();
    write->click();
    QVERIFY(!write->isEnabled());
    // Under way: the first terminal's write has reached the drive.
    QVERIFY(TestSupport::waitUntil([&] { return !rig.writes(DriveParams::DIDORegisters[0], from).isEmpty(); }, 60000));

    // The settings dialog's box about the lost port, this dialog's box and the settings dialog
    // itself come in whatever order the reports take: each is closed.
    answerer.setDefaultAnswer(QString());
    rig.sim->hangUp();
    QVERIFY2(TestSupport::waitUntil(
                 [&] {
                     return answerer.seen().contains(
                         QStringLiteral("警告：|串口通讯中断！输入输出（DI/DO）配置写入未完成！"));
                 },
                 60000),
             qPrintable(answerer.seen().join('\n')));
    QVERIFY(write->isEnabled());
    QVERIFY(!m_parameter._DIDO.WriteRequest);
    QVERIFY(m_parameter._modbus.CyclicPoll);
    // Whatever the worker reports after, the write is reported once and never as a success.
    QVERIFY(rig.workerReportsDelivered());
    for (const QString &box : answerer.seen())
        QVERIFY2(!box.contains("写入伺服驱动器成功") && !box.contains("写入伺服驱动器失败"), qPrintable(box));
}

QTEST_MAIN(tst_DIDOConfig)
#include "tst_didoconfig.moc"
