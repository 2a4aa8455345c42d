// The write dialog writing ticked parameters to the simulated drive: refusals when shown, per-item
// failures with their reasons, totals, summary boxes and repeated runs.
#include <QtTest>

#include "ALARM/alarm.h"
#include "ALARM/didoconfig.h"
#include "FInterpreter/writeparadialog.h"
#include "transferrig.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

using namespace PageFixture;

// Each test builds its own TransferRig, ticks rows on the parameter page, hands the page's filter
// to the shared m_parameter and shows the write dialog, which lists what it will write. A click on
// "pushButton" starts the batch, and its outcome is read back from three sides: the dialog's log
// and totals, the message boxes ModalAnswerer recorded, and the values held by the simulated
// drive. Ticks, catalogue values and WriteFilter must be in place before the dialog is shown,
// because the list and totals are made at that moment.
class tst_writeparadialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once, ahead of the test slots.
    void initTestCase() { initParaResources(); }

    // Covers both kinds of failure: parameters refused when the dialog is shown, which are never
    // sent, and parameters sent but rejected by the drive.
    void writesTickedParametersAndReportsFailures()
    {
        TransferRig rig;
        QVERIFY(rig.start());
        // The drive is enabled: servo-off-only parameters are refused.
        rig.drive->status.setServoState(2);
        // The refusal of P0500 depends on the servo state the program holds, not on the drive
        // directly, so the dialog may be shown only after the new state has been polled.
        QTRY_COMPARE_WITH_TIMEOUT(m_parameter._ServoState.ServoStatus.load(), quint16(2), 20000);

        CatalogueFixture::writeValue(123, "P0602");
        CatalogueFixture::writeValue(456, "P0603");
        CatalogueFixture::writeValue(300, "P0604");
        CatalogueFixture::writeValue(5000, "P0605");
        CatalogueFixture::writeValue(3000, "P0606");
        // Beyond what the drive takes (exception 3), and a register the drive refuses (4).
        CatalogueFixture::writeValue(9999, "P0604");
        // This exception stays until clearFaults(), so P0603 fails in the first run and succeeds
        // in the second.
        rig.drive->sim.exceptionOn(quint16(rig.address("P0603")), 4);
        rig.tick({"P0500", "P0602", "P0603", "P0604", "P0605", "P0606", "P0E0D"});
        // A developer-level row is left out without a word.
        m_parameter._ParaTable.WriteFilter = rig.page->pageFilter();

        writeparadialog *dialog = rig.page->writeParaDialog();
        auto *confirm = dialog->findChild<QPushButton *>("pushButton");
        auto *totals = dialog->findChild<QLabel *>("label_2");
        dialog->show();
        QStringList log = TransferRig::plain(dialog, "textBrowser").split('\n');
        QCOMPARE(log.mid(0, 3),
                 (QStringList{"【需要写入伺服参数:】",
                              "【写参数号】 P0500【写参数名称】 位置指令来源【写参数】 "
                              "当前驱动器处于使能状态，该参数需要停止使能才能写入！ ",
                              "【写参数号】 P0602【写参数名称】 速度指令加速斜坡时间常数【写参数】 123 "}));
        QCOMPARE(log.last(), QString("【写参数号】 P0E0D【写参数名称】 共振频率辨识结果【写参数】 "
                                     "只读参数，无法写入！ "));
        // Seven rows are ticked; P0500 and P0E0D are refused up front, which leaves 7 - 2 = 5 to
        // write.
        QCOMPARE(totals->text(), QString("当前写参数总数:5  当前写成功数:0"));
        QVERIFY(confirm->isEnabled());
        QVERIFY(!m_parameter._ParaTransfer.WriteRequest); // showing starts nothing

        ModalAnswerer answerer;
        // The answer is queued before the click because the summary box is modal and would
        // otherwise wait for a user.
        answerer.answer("OK");
        // Marks the place in the drive's request log, so that the later check on P0500 sees only
        // what this batch sent.
        const int before = rig.drive->sim.requests().size();
        confirm->click();
        QVERIFY(!confirm->isEnabled());
        // The button is disabled for the length of the run, so its return marks the end.
        QTRY_VERIFY_WITH_TIMEOUT(confirm->isEnabled(), 30000);
        QCOMPARE(answerer.seen(), QStringList{"注意：|所选参数有写入失败的，注意查看！"});
        // Of the five, P0603 and P0604 are rejected: 5 - 2 = 3.
        QCOMPARE(totals->text(), QString("当前写参数总数:5  当前写成功数:3"));
        log = TransferRig::plain(dialog, "textBrowser").split('\n');
        const int header = log.indexOf("【当前参数第1次写入】  【写入伺服参数成功或失败:】");
        // A missing header gives -1, and entry 0 is the heading of the first list, so a valid
        // position is above 0.
        QVERIFY(header > 0);
        // Compares everything after the header, which also proves that successful writes get no
        // line of their own here.
        QCOMPARE(log.mid(header + 1),
                 (QStringList{"【写参数号】 P0603【写参数名称】 速度指令减速斜坡时间常数【写参数值】 456"
                              "【从站设备故障，从站内部处理出现异常,参数写失败！】 ",
                              "【写参数号】 P0604【写参数名称】 点动速度设定值【写参数值】 9999"
                              "【数据值错误,参数写失败！】 "}));
        DriveParams &drive = rig.drive->params;
        QCOMPARE(drive.parameter(quint16(rig.address("P0602"))), qint64(123));
        QCOMPARE(drive.parameter(quint16(rig.address("P0606"))), qint64(3000));
        QVERIFY(rig.writesTo(rig.address("P0500"), before).isEmpty());

        // A second run writes the same values again under its own number.
        rig.drive->sim.clearFaults();
        answerer.answer("OK");
        confirm->click();
        // The second summary has the same text as the first, so only the used-up answer shows that
        // a new box appeared.
        QTRY_VERIFY_WITH_TIMEOUT(confirm->isEnabled() && answerer.pending() == 0, 30000);
        QVERIFY(TransferRig::plain(dialog, "textBrowser").contains("【当前参数第2次写入】"));
        QCOMPARE(answerer.seen().last(), QString("注意：|所选参数有写入失败的，注意查看！"));
        // P0603 is now accepted, while P0604 still holds 9999 and fails again: 5 - 1 = 4.
        QCOMPARE(totals->text(), QString("当前写参数总数:5  当前写成功数:4"));
        dialog->close();
    }

    // While a write is running, four other jobs are asked for; each must be refused with a box and
    // leave no request behind, and the write must finish undisturbed.
    void otherJobsAreRefusedWhileACancelledWriteRuns()
    {
        TransferRig rig;
        QVERIFY(rig.start());
        // A write long enough to ask for other jobs in its middle.
        PageFixture::clickTree(rig.page, "参数一览表");
        QSqlBugModel *model = rig.model();
        for (int r = 0; r < qMin(60, model->rowCount()); ++r)
            model->setData(model->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        // Slows the drive so that the batch is still running when the other jobs are tried.
        rig.drive->sim.setDelay(40);
        const QString filter = rig.page->pageFilter();
        m_parameter._ParaTable.WriteFilter = filter;
        // Catalogue values taken before the run; a read that slipped through could overwrite them
        // with the drive's.
        const QMap<QString, int> kept{{"P0008", valueOf("P0008")}, {"P0012", valueOf("P0012")},
                                      {"P0100", valueOf("P0100")}};

        writeparadialog *dialog = rig.page->writeParaDialog();
        dialog->show();
        dialog->findChild<QPushButton *>("pushButton")->click();
        // Waits for real progress, so the cancel and the refusals fall inside the run and not
        // before its first item.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->findChild<QProgressBar *>("progressBar")->value() >= 2, 30000);
        // "取消" leaves the run going.
        dialog->findChild<QPushButton *>("pushButton_2")->click();
        QVERIFY(m_parameter._ParaTransfer.WriteRequest);

        ModalAnswerer answerer;
        answerer.setDefaultAnswer("");
        answerer.onShown = [](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->text().startsWith("驱动器正在进行"))
                TestSupport::saveShot(w, "job_refused.png");
        };
        const QString refusal = "提示：|驱动器正在进行参数写入，请等待其完成后再试！";
        rig.page->findChild<QPushButton *>("on_readallchoose")->click();
        rig.page->findChild<QPushButton *>("pushButton_5")->click();
        alarm alarmDialog(rig.dialog);
        alarmDialog.findChild<QPushButton *>("pushButton")->click();
        DIDOConfig dido(rig.dialog);
        dido.readConfig();
        QCOMPARE(answerer.seen(), (QStringList{refusal, refusal, refusal, refusal}));
        QVERIFY(m_parameter._ParaTransfer.WriteRequest);
        // A box alone would not prove a refusal: a request flag left set could still start the job
        // once the write ends.
        QVERIFY(!m_parameter._ParaTransfer.ReadRequest && !m_parameter._ParaTransfer.DownloadRequest);
        QVERIFY(!m_parameter._Alarm.ReadRequest && !m_parameter._DIDO.ReadRequest);

        // The write ends as if it had run alone: every item written, nothing logged against
        // another parameter, no value of the catalogue changed by a read.
        QTRY_VERIFY_WITH_TIMEOUT(!m_parameter._ParaTransfer.WriteRequest && answerer.seen().size() == 5, 60000);
        QCOMPARE(answerer.seen().last(), QString("提示：|所选参数全部写入伺服驱动器成功！"));
        const PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
        // Keeps the loop below from passing on an empty or very short batch.
        QVERIFY(pt.WriteAddress.size() > 10);
        // WriteAddress and WriteValue run in parallel: entry i of one belongs to entry i of the
        // other.
        for (int i = 0; i < pt.WriteAddress.size(); ++i)
            QCOMPARE(rig.drive->params.parameter(quint16(pt.WriteAddress.at(i))), qint64(pt.WriteValue.at(i)));
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            QCOMPARE(valueOf(it.key()), it.value());
    }

    void allWrittenAndNothingSelectable()
    {
        TransferRig rig;
        QVERIFY(rig.start());
        // P0E0D is read-only and does not count, so the total is 1 although two rows are ticked.
        rig.tick({"P0602", "P0E0D"});
        m_parameter._ParaTable.WriteFilter = rig.page->pageFilter();
        writeparadialog *dialog = rig.page->writeParaDialog();
        auto *confirm = dialog->findChild<QPushButton *>("pushButton");
        dialog->show();
        ModalAnswerer answerer;
        answerer.answer("OK");
        confirm->click();
        QTRY_VERIFY_WITH_TIMEOUT(answerer.pending() == 0 && confirm->isEnabled(), 30000);
        QCOMPARE(answerer.seen(), QStringList{"提示：|所选参数全部写入伺服驱动器成功！"});
        QVERIFY(TransferRig::plain(dialog, "textBrowser").endsWith("全部写入成功！"));
        QCOMPARE(dialog->findChild<QLabel *>("label_2")->text(),
                 QString("当前写参数总数:1  当前写成功数:1"));
        dialog->close();

        // Only a read-only row ticked: nothing can be written.
        rig.page->un_allCheck();
        rig.tick({"P0E0D"});
        m_parameter._ParaTable.WriteFilter = rig.page->pageFilter();
        // The same dialog is shown again and must rebuild its log and totals, going from 1 and 1
        // to 0 and 0.
        dialog->show();
        QVERIFY(TransferRig::plain(dialog, "textBrowser").endsWith("【选取的可写参数为0，请重新勾选！】"));
        QVERIFY(!confirm->isEnabled());
        QCOMPARE(dialog->findChild<QLabel *>("label_2")->text(),
                 QString("当前写参数总数:0  当前写成功数:0"));
        dialog->close();
    }
};

// Supplies a main() with the application object that widgets need; the moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_writeparadialog)
#include "tst_writeparadialog.moc"
