// The download dialog loading ticked catalogue values into the simulated drive: the list and its
// refusals, the servo state box, the run with its totals and boxes, and the soft restart after it.
#include <QtTest>

#include "../FInterpreter/transferrig.h"
#include "para/downloadpara.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>

using namespace PageFixture;

// Each test calls prepare() for a new rig with its own page and simulated drive, then works the
// dialog through its buttons and reads its text boxes and total label. Results are checked on both
// sides: what the dialog reports and what the drive received.
class tst_downloadpara : public QObject
{
    Q_OBJECT

    std::unique_ptr<TransferRig> rig;
    downloadPara *dialog = nullptr;
    QPushButton *load = nullptr;

    QString log() const { return TransferRig::plain(dialog, "textBrowser"); }
    QString state() const { return TransferRig::plain(dialog, "textBrowser_2"); }

    // The parameters are ticked before the page's filter is copied to the store and the dialog is
    // fetched. A failed check returns from here only and leaves `dialog` null.
    void prepare(const QStringList &ticked, bool open = true)
    {
        rig = std::make_unique<TransferRig>();
        QVERIFY(rig->start(open));
        rig->tick(ticked);
        m_parameter._ParaTable.DownloadFilter = rig->page->pageFilter();
        dialog = rig->page->downloadParaDialog();
        load = dialog->findChild<QPushButton *>("pushButton_3");
    }

    // The table shows catalogue values written behind its back only after a reselect.
    void refresh()
    {
        QVERIFY(clickTree(rig->page, "参数一览表"));
        // The filter is copied again because choosing a tree line can change what the page
        // selects.
        m_parameter._ParaTable.DownloadFilter = rig->page->pageFilter();
    }

private slots:
    void initTestCase() { initParaResources(); }

    void cleanup()
    {
        // `dialog` is null when prepare() stopped early. Otherwise it is closed while the rig it
        // works with still exists, and the pointer is cleared before the rig goes.
        if (dialog)
            dialog->close();
        dialog = nullptr;
        rig.reset();
    }

    void loadsTheSetAndRestartsTheDrive()
    {
        // P0E0D is read-only: it is listed with a refusal but not counted, so three ticks give a
        // total of 2.
        prepare({"P0602", "P0605", "P0E0D"});
        CatalogueFixture::writeValue(250, "P0602");
        CatalogueFixture::writeValue(4500, "P0605");
        refresh();
        dialog->show();
        QCOMPARE(log().split('\n'),
                 (QStringList{"#" + QString(28, QChar(0x2193)) + "# ", "【需要载入伺服参数如下:】 ",
                              "P0602:速度指令加速斜坡时间常数:250 ", "P0605:正向速度限制:4500 ",
                              "P0E0D:共振频率辨识结果:只读参数，无法写入！ "}));
        QCOMPARE(state(), QString("伺服未就绪 \n可载入参数！ "));
        QCOMPARE(dialog->findChild<QLabel *>("label_3")->text(),
                 QString("当前写参数总数:2  当前写成功数:0"));
        QVERIFY(load->isEnabled());

        ModalAnswerer answerer;
        // The answer is queued before the click, so that it is ready when the closing box appears.
        answerer.answer("OK");
        const int restarts = rig->drive->status.restarts();
        load->click();
        // The button is enabled before the run too, so that alone would not show the end. The
        // answer still pending keeps the condition false until the box has been dealt with.
        QTRY_VERIFY_WITH_TIMEOUT(load->isEnabled() && answerer.pending() == 0, 30000);
        QCOMPARE(answerer.seen(), QStringList{"提示：|所选参数全部下载成功！"});
        QCOMPARE(rig->drive->params.parameter(quint16(rig->address("P0602"))), qint64(250));
        QCOMPARE(rig->drive->params.parameter(quint16(rig->address("P0605"))), qint64(4500));
        // Compared with the count taken before the click: the run must cause exactly one restart.
        QCOMPARE(rig->drive->status.restarts(), restarts + 1);
        QVERIFY2(log().contains("【当前参数第1次写入】 【伺服参数下载结果:】 \n全部写入成功！\n#"),
                 qPrintable(log()));
        QCOMPARE(dialog->findChild<QLabel *>("label_3")->text(),
                 QString("当前写参数总数:2  当前写成功数:2"));
        QVERIFY(!m_parameter._ParaTransfer.DownloadOK);

        TestSupport::saveShot(dialog, "downloadpara.png");
    }

    void failuresAndARefusedRestartAreReported()
    {
        prepare({"P0602", "P0603", "P0604", "P0605", "P0606"});
        CatalogueFixture::writeValue(9999, "P0604"); // beyond what the drive takes
        // Two writes fail in different ways: P0603 gets Modbus exception 6, device busy, and P0604
        // is refused for its value of 9999. That leaves 5 - 2 = 3 successes. The exception on
        // 0x1200 makes the restart fail as well.
        rig->drive->sim.exceptionOn(quint16(rig->address("P0603")), 6);
        rig->drive->sim.exceptionOn(0x1200, 4);
        refresh();
        dialog->show();
        ModalAnswerer answerer;
        answerer.answer("OK");
        // The second answer is for the restart warning: a restart is attempted even though some
        // writes failed.
        answerer.answer("OK");
        load->click();
        QTRY_VERIFY_WITH_TIMEOUT(load->isEnabled() && answerer.pending() == 0, 30000);
        QCOMPARE(answerer.seen(), (QStringList{"注意：|所选参数有下载失败的，注意查看！",
                                               "警告：|伺服软重启失败，请注意单独手动重启！"}));
        QCOMPARE(dialog->findChild<QLabel *>("label_3")->text(),
                 QString("当前写参数总数:5  当前写成功数:3"));
        QVERIFY(log().contains("【写参数号】 P0603【写参数名称】 速度指令减速斜坡时间常数【写参数值】 0"
                               "【从设备忙，无法响应指令,参数写失败！】"));
        QVERIFY(log().contains("【写参数号】 P0604【写参数名称】 点动速度设定值【写参数值】 9999"
                               "【数据值错误,参数写失败！】"));

        // Without the restart box ticked no restart is asked for; a second run gets number 2.
        rig->drive->sim.clearFaults();
        dialog->findChild<QCheckBox *>("checkBox")->click();
        QVERIFY(!m_parameter._ParaTransfer.RestartAfterDownload);
        // Marks the end of the request log, so that the restart attempt of the first run is not
        // counted against the second.
        const int before = rig->drive->sim.requests().size();
        answerer.answer("OK");
        load->click();
        QTRY_VERIFY_WITH_TIMEOUT(load->isEnabled() && answerer.pending() == 0, 30000);
        QVERIFY(log().contains("【当前参数第2次写入】"));
        // seen() keeps growing: two boxes from the first run and one from this make 3.
        QCOMPARE(answerer.seen().size(), 3); // no restart warning
        QVERIFY(rig->writesTo(0x1200, before).isEmpty());
        // The box writes to the shared store, so it is ticked again to leave the setting as it was
        // found.
        dialog->findChild<QCheckBox *>("checkBox")->click();
    }

    void servoStateAndClosedPortGuardTheButton()
    {
        prepare({"P0500", "P0602"});
        rig->drive->status.setServoState(2);
        // The state travels from the drive to the store by polling, so the dialog is shown only
        // once the 2 has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(m_parameter._ServoState.ServoStatus.load(), quint16(2), 20000);
        ModalAnswerer answerer;
        answerer.answer("OK");
        dialog->show();
        QTRY_COMPARE(answerer.seen(),
                     QStringList{"警告：|伺服该状态下，有些参数写入保护，请先断开伺服使能！"});
        QVERIFY(log().contains("P0500:位置指令来源:当前驱动器处于使能状态，该参数需要停止使能才能写入！"));
        QCOMPARE(state(), QString("伺服运行使能 \n注意：伺服该状态下，有些参数写入保护，请先断开伺服使能！ "));
        auto *stateBox = dialog->findChild<QTextBrowser *>("textBrowser_2");
        // On showing, the note is black and comes with a warning box. A refresh changes the colour
        // and must not raise a second box, hence the count still at 1.
        QVERIFY(stateBox->toHtml().contains("color:#000000;\">注意"));
        dialog->findChild<QPushButton *>("pushButton_4")->click(); // refresh: red, no box
        QVERIFY(!stateBox->toHtml().contains("color:#000000;\">注意"));
        QCOMPARE(answerer.seen().size(), 1);
        dialog->close();

        // The port closed: no download can start.
        m_parameter._ServoState.ServoStatus = 7;
        rig->dialog->findChild<QPushButton *>("close")->click();
        // The port has to be reported closed before the dialog is shown, since the button and text
        // are checked right after show(). Refreshing must not enable the button either.
        QTRY_VERIFY(!m_parameter._modbus.SerialOpen);
        dialog->show();
        QVERIFY(!load->isEnabled());
        QCOMPARE(state(), QString("通讯未连接或中断，请刷新状态或退出确认情况并重连！ "));
        dialog->findChild<QPushButton *>("pushButton_4")->click();
        QVERIFY(!load->isEnabled());
    }

    void nothingSelectableKeepsTheButtonDisabled()
    {
        // With only a read-only parameter ticked the writable total is 0. The refusal must be the
        // last entry before the closing line of 28 arrows, and a refresh must not enable the
        // button.
        prepare({"P0E0D"});
        dialog->show();
        QVERIFY(log().endsWith("【选取的可写参数为0，请重新勾选或加载参数文件！】\n#"
                               + QString(28, QChar(0x2191)) + "# "));
        QVERIFY(!load->isEnabled());
        dialog->findChild<QPushButton *>("pushButton_4")->click();
        QVERIFY(!load->isEnabled());
    }
};

QTEST_MAIN(tst_downloadpara)
#include "tst_downloadpara.moc"
