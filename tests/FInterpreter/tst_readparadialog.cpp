// Which ticked rows a transfer takes, the result texts, and the read dialog reading ticked
// parameters from the simulated drive.
#include <QtTest>

#include "FInterpreter/readparadialog.h"
#include "FInterpreter/transferrows.h"
#include "FInterpreter/writeparadialog.h"
#include "para/downloadpara.h"
#include "transferrig.h"
#include "../para/unwritablecatalogue.h"

#include <QHash>
#include <QLabel>
#include <QProgressBar>
#include <QSet>

using namespace PageFixture;

class tst_readparadialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initParaResources(); }

    void resultTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("write");
        QTest::newRow("exception 2") << 2 << "地址错误，访问了非法地址,参数读取失败！"
                                     << "地址错误，访问了非法地址,参数写失败！";
        QTest::newRow("time-out") << 100 << "读取超时,参数读取失败！" << "读取超时,参数写失败！";
        QTest::newRow("7") << 7 << "未知错误,参数读取失败！" << "未知错误,参数写失败！";
        QTest::newRow("9") << 9 << "未知错误,参数读取失败！" << "未知错误,参数写失败！";
        QTest::newRow("50") << 50 << "未知错误,参数读取失败！" << "未知错误,参数写失败！";
        QTest::newRow("104") << 104 << "未知错误,参数读取失败！" << "未知错误,参数写失败！";
    }

    void resultTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, read);
        QFETCH(QString, write);
        QCOMPARE(Transfer::resultText(code, Transfer::Kind::Read), read);
        QCOMPARE(Transfer::resultText(code, Transfer::Kind::Download), write);
        QCOMPARE(Transfer::colouredLine("a<b", Qt::red),
                 QString("<font color=#ff0000>a&lt;b</font><font color=black> </font>"));
    }

    void rowsFollowTicksAndAccessLevel_data()
    {
        QTest::addColumn<bool>("developer");
        QTest::addColumn<bool>("factory");
        QTest::addColumn<QStringList>("taken");
        // P0001 manufacturer level, P0B05 developer level, P0D00 a developer group.
        QTest::newRow("user") << false << false << QStringList{"P0609"};
        QTest::newRow("developer") << true << false << QStringList{"P0609", "P0B05", "P0D00"};
        QTest::newRow("manufacturer") << false << true << QStringList{"P0001", "P0609"};
        QTest::newRow("both") << true << true
                              << QStringList{"P0001", "P0609", "P0B05", "P0D00"};
    }

    void rowsFollowTicksAndAccessLevel()
    {
        QFETCH(bool, developer);
        QFETCH(bool, factory);
        QFETCH(QStringList, taken);
        std::unique_ptr<parawidget> page(loadedPage());
        QSqlBugModel *model = page->pageModel();
        QVERIFY(clickTree(page.get(), "参数一览表"));
        for (const QString n : {"P0001", "P0B05", "P0D00", "P0609"})
            model->setData(model->index(rowOf(model, 1, n), 0), Qt::Checked, Qt::CheckStateRole);
        m_parameter._Access.DeveloperMode = developer;
        m_parameter._Access.FactoryMode = factory;

        QSqlTableModel own(nullptr, m_database);
        QStringList numbers;
        for (const Transfer::Row &r :
             Transfer::selectRows(model, &own, page->pageFilter(), Transfer::Kind::Read))
            numbers << model->index(r.row, 1).data().toString();
        QCOMPARE(numbers, taken);
        own.clear();
        page.reset();
        data_sql::closeDB();
    }

    void readsTickedParametersFromTheDrive()
    {
        TransferRig rig;
        QVERIFY(rig.start());
        DriveParams &drive = rig.drive->params;
        drive.setParameter(quint16(rig.address("P0003")), 1);
        drive.setParameter(quint16(rig.address("P0221")), qint64(-5));
        drive.setParameter(quint16(rig.address("P0609")), 42);
        rig.drive->sim.silentOn(quint16(rig.address("P0903")));
        // Outside the catalogue's range [1,247]: said, and not taken.
        drive.setParameter(quint16(rig.address("P0900")), 250);
        rig.tick({"P0003", "P0221", "P0609", "P0900", "P0903"});

        ReadParaDialog *dialog = rig.page->readParaDialog();
        auto *totals = dialog->findChild<QLabel *>("label_2");
        auto *confirm = dialog->findChild<QPushButton *>("pushButton");
        m_parameter._ParaTable.ReadFilter = rig.page->pageFilter();
        dialog->show();
        QVERIFY(m_parameter._ParaTransfer.ReadRequest);
        QVERIFY(!confirm->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(confirm->isEnabled(), 30000);
        QCOMPARE(totals->text(), QString("读参数总数:5  读成功数:3"));
        QCOMPARE(dialog->findChild<QProgressBar *>("progressBar")->value(), 5);

        const QStringList log = TransferRig::plain(dialog, "textBrowser").split('\n');
        QCOMPARE(log, (QStringList{"请耐心等待... ",
                                   "【参数编号】 【P0900】 【参数名称】 【伺服站号】 "
                                   "【读取值250超出范围[1,247]，未读入，保持原值】 ",
                                   "【参数编号】 【P0903】 【参数名称】 【通讯应答延时】 "
                                   "【读取超时,参数读取失败！】 "}));
        QVERIFY(dialog->findChild<QTextBrowser *>("textBrowser")->toHtml().contains("#ff0000"));

        // Values go into the catalogue (signed in decimal) and into the table; a choice shows
        // its text.
        QCOMPARE(valueOf("P0609"), 42);
        QCOMPARE(valueOf("P0221"), -5);
        QCOMPARE(valueOf("P0003"), 1);
        QCOMPARE(valueOf("P0900"), 1);
        QSqlBugModel *model = rig.model();
        QCOMPARE(model->index(rowOf(model, 1, "P0609"), 5).data().toString(), QString("42"));
        QCOMPARE(model->index(rowOf(model, 1, "P0003"), 5).data().toString(),
                 QString("1-以CW方向为正转方向"));
        QCOMPARE(m_parameter._ParaTable.CurValue.value("P0003"), QString("1-以CW方向为正转方向"));
        QTRY_VERIFY(!m_parameter._ParaTransfer.ReadRequest);
        QVERIFY(m_parameter._modbus.CyclicPoll);

        // Nothing ticked in the slice: nothing is asked of the worker.
        dialog->close();
        QVERIFY(clickTree(rig.page, "P05组 位置控制参数"));
        m_parameter._ParaTable.ReadFilter = rig.page->pageFilter();
        dialog->show();
        QVERIFY(!m_parameter._ParaTransfer.ReadRequest);
        QVERIFY(confirm->isEnabled());
        QCOMPARE(totals->text(), QString("读参数总数:0  读成功数:0"));
        QVERIFY(TransferRig::plain(dialog, "textBrowser").endsWith("选取的可读参数为0，请重新勾选！"));
        dialog->close();
    }

    void itemsAnsweringAtOnceAreHandledInOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("4") << 4;
        QTest::newRow("25") << 25;
    }

    // Every item answers at once, so the worker's progress reports queue up faster than the
    // window handles them: each is still handled once, in item order, and the bar ends full.
    void itemsAnsweringAtOnceAreHandledInOrder()
    {
        QFETCH(int, count);
        TransferRig rig;
        QVERIFY(rig.start());
        QVERIFY(clickTree(rig.page, "参数一览表"));
        QSqlBugModel *model = rig.model();
        QStringList numbers;
        for (int r = 0; r < model->rowCount() && numbers.size() < count; ++r)
            if (!TransferRig::statusRegister(model->index(r, 4).data().toInt()))
                numbers << model->index(r, 1).data().toString();
        QCOMPARE(numbers.size(), count);
        // The second and the last but one item are refused by the drive, also at once.
        const QStringList refused = {numbers.at(1), numbers.at(count - 2)};
        for (const QString &n : refused)
            rig.drive->sim.exceptionOn(quint16(rig.address(n)), 2);
        rig.tick(numbers);
        // Every level may read, so every ticked row is an item.
        m_parameter._Access.DeveloperMode = true;
        m_parameter._Access.FactoryMode = true;

        ReadParaDialog *dialog = rig.page->readParaDialog();
        auto *bar = dialog->findChild<QProgressBar *>("progressBar");
        m_parameter._ParaTable.ReadFilter = rig.page->pageFilter();
        dialog->show();
        QVERIFY(m_parameter._ParaTransfer.ReadRequest);
        // The window does not run until the worker has served the whole batch: every progress
        // report is waiting for it then, as when a busy window meets a quick drive.
        QDeadlineTimer served(30000);
        while (m_parameter._ParaTransfer.ReadRequest && !served.hasExpired())
            QThread::msleep(5);
        QVERIFY(!m_parameter._ParaTransfer.ReadRequest);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->findChild<QPushButton *>("pushButton")->isEnabled(), 30000);
        QCOMPARE(bar->maximum(), count);
        QCOMPARE(bar->value(), count);
        QCOMPARE(dialog->findChild<QLabel *>("label_2")->text(),
                 QString("读参数总数:%1  读成功数:%2").arg(count).arg(count - 2));
        QCOMPARE(int(m_parameter._ParaTransfer.ReadFail), 2);
        QStringList expected{"请耐心等待... "};
        for (const QString &n : refused) {
            const QString name = model->index(rowOf(model, 1, n), 3).data().toString();
            expected << "【参数编号】 【" + n + "】 【参数名称】 【" + name + "】 【"
                            + Transfer::resultText(2, Transfer::Kind::Read) + "】 ";
        }
        QCOMPARE(TransferRig::plain(dialog, "textBrowser").split('\n'), expected);
        dialog->close();
    }

    // A catalogue the user may not write keeps what it holds: the table shows the catalogue's
    // values, not the ones read, and the read job says once, when it ends, how many it could not
    // store.
    void unwritableCatalogueKeepsItsValuesAndSaysSoOnce()
    {
        TransferRig rig;
        QVERIFY(rig.start());
        const QStringList numbers = {"P0003", "P0221", "P0609"};
        rig.tick(numbers);
        // The ticks stay in the working copy the next connection finds.
        QVERIFY(m_database.commit());
        QMap<QString, int> held;
        for (const QString &n : numbers) {
            held[n] = valueOf(n);
            rig.drive->params.setParameter(quint16(rig.address(n)), held[n] + 1);
        }
        delete rig.page;
        rig.page = nullptr;
        data_sql::closeDB();
        {
            UnwritableCatalogue unwritable("read_unwritable");
            ModalAnswerer &answerer = unwritable.answerer;
            rig.page = new parawidget(rig.dialog);
            rig.page->loadParaTable("Data/VIVuvev_P.mdb");
            QCOMPARE(answerer.seen().size(), 1); // the catalogue cannot be written
            QSqlBugModel *model = rig.model();
            QVERIFY(clickTree(rig.page, "参数一览表"));
            const QString choiceShown = model->index(rowOf(model, 1, "P0003"), 5).data().toString();

            ReadParaDialog *dialog = rig.page->readParaDialog();
            m_parameter._ParaTable.ReadFilter = rig.page->pageFilter();
            dialog->show();
            QVERIFY(m_parameter._ParaTransfer.ReadRequest);
            QTRY_VERIFY_WITH_TIMEOUT(dialog->findChild<QPushButton *>("pushButton")->isEnabled(),
                                     30000);
            QCOMPARE(dialog->findChild<QLabel *>("label_2")->text(),
                     QString("读参数总数:3  读成功数:3"));
            QTRY_COMPARE(answerer.seen().size(), 2);
            QVERIFY2(answerer.seen().last().startsWith("Database Error|参数值未能写入参数数据库")
                         && answerer.seen().last().contains("共3次写入失败"),
                     qPrintable(answerer.seen().last()));
            for (const QString &n : numbers)
                QCOMPARE(valueOf(n), held[n]);
            QCOMPARE(model->index(rowOf(model, 1, "P0609"), 5).data().toInt(), held["P0609"]);
            QCOMPARE(model->index(rowOf(model, 1, "P0221"), 5).data().toInt(), held["P0221"]);
            QCOMPARE(model->index(rowOf(model, 1, "P0003"), 5).data().toString(), choiceShown);
            QVERIFY(!m_parameter._ParaTable.CurValue.contains("P0003")
                    || m_parameter._ParaTable.CurValue.value("P0003") == choiceShown);
            dialog->close();
            QCOMPARE(answerer.seen().size(), 2);
            delete rig.page;
            rig.page = nullptr;
            data_sql::closeDB();
        }
    }

    void closingMidBatchGivesTheLinkBack()
    {
        TransferRig rig;
        QVERIFY(rig.start());
        // Every item silent: each takes three time-outs.
        QStringList numbers = {"P0600", "P0601", "P0602", "P0603", "P0604"};
        for (const QString &n : numbers)
            rig.drive->sim.silentOn(quint16(rig.address(n)));
        rig.tick(numbers);
        ReadParaDialog *dialog = rig.page->readParaDialog();
        m_parameter._ParaTable.ReadFilter = rig.page->pageFilter();
        dialog->show();
        QVERIFY(m_parameter._ParaTransfer.ReadRequest);
        dialog->close();
        QVERIFY(!m_parameter._ParaTransfer.ReadRequest);
        QVERIFY(m_parameter._modbus.CyclicPoll);

        // A new showing starts a batch of its own, matched to its own items; while it waits for
        // the withdrawn one to settle no other work of the program runs inside it.
        rig.drive->sim.clearFaults();
        rig.drive->params.setParameter(quint16(rig.address("P0602")), 77);
        bool ran = false;
        QMetaObject::invokeMethod(rig.page, [&ran] { ran = true; }, Qt::QueuedConnection);
        dialog->show();
        QVERIFY(!ran);
        auto *confirm = dialog->findChild<QPushButton *>("pushButton");
        QTRY_VERIFY_WITH_TIMEOUT(confirm->isEnabled(), 30000);
        QCOMPARE(dialog->findChild<QLabel *>("label_2")->text(), QString("读参数总数:5  读成功数:5"));
        QCOMPARE(valueOf("P0602"), 77);
        dialog->close();
    }

    void failedOpenLeavesNothingToStart()
    {
        TransferRig rig;
        QVERIFY(rig.start(false));
        rig.tick({"P0602", "P0603"});
        // The port was being opened (1), then could not be (13).
        rig.page->GetWarming(LinkCode::Opening);
        rig.page->GetWarming(LinkCode::OpenFailed);
        QVERIFY(!rig.page->findChild<QPushButton *>("on_readallchoose")->isEnabled());
        QVERIFY(!rig.page->findChild<QPushButton *>("on_writeallchoose")->isEnabled());

        ReadParaDialog *dialog = rig.page->readParaDialog();
        m_parameter._ParaTable.ReadFilter = rig.page->pageFilter();
        dialog->show();
        QVERIFY(!m_parameter._ParaTransfer.ReadRequest);
        QVERIFY(m_parameter._modbus.CyclicPoll);
        QVERIFY(dialog->findChild<QPushButton *>("pushButton")->isEnabled());
        QCOMPARE(TransferRig::plain(dialog, "textBrowser"), QString("串口未打开！参数未读取！ "));
        dialog->close();
    }

    void unplugEndsEveryTransfer_data()
    {
        QTest::addColumn<int>("which"); // read, write, download
        QTest::addColumn<bool>("silence"); // the drive falls silent and answers again, or the port goes
        const char *names[] = {"read", "write", "download"};
        for (int which = 0; which < 3; ++which) {
            QTest::newRow(qPrintable(QString(names[which]) + " port gone")) << which << false;
            QTest::newRow(qPrintable(QString(names[which]) + " cable pulled")) << which << true;
        }
    }

    void unplugEndsEveryTransfer()
    {
        QFETCH(int, which);
        QFETCH(bool, silence);
        TransferRig rig;
        QVERIFY(rig.start());
        // A batch long enough to pull the cable in its middle.
        PageFixture::clickTree(rig.page, "参数一览表");
        QSqlBugModel *model = rig.model();
        // The status cycle's registers stay out: the drive's log tells the batch's reads apart.
        for (int r = 0; r < qMin(60, model->rowCount()); ++r)
            if (!TransferRig::statusRegister(model->index(r, 4).data().toInt()))
                model->setData(model->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        rig.drive->sim.setDelay(20);
        const QString filter = rig.page->pageFilter();
        m_parameter._ParaTable.ReadFilter = filter;
        m_parameter._ParaTable.WriteFilter = filter;
        m_parameter._ParaTable.DownloadFilter = filter;

        QDialog *dialogs[] = {rig.page->readParaDialog(), rig.page->writeParaDialog(),
                              rig.page->downloadParaDialog()};
        const char *buttons[] = {"pushButton", "pushButton", "pushButton_3"};
        const char *totalsLabels[] = {"label_2", "label_2", "label_3"};
        QDialog *dialog = dialogs[which];
        auto *job = dialog->findChild<QPushButton *>(buttons[which]);
        const int before = rig.logSize();
        dialog->show();
        if (which != 0)
            job->click();
        const PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
        QList<int> batch;
        {
            QMutexLocker lock(&m_parameter._ParaTransfer.Mutex);
            batch = which == 0 ? pt.ReadAddress : which == 1 ? pt.WriteAddress : pt.DownloadAddress;
        }
        auto *bar = dialog->findChild<QProgressBar *>("progressBar");
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 2, 30000);
        QVERIFY(!job->isEnabled());

        // The settings dialog's box about the lost port, the settings dialog itself and any box
        // of the transfer come in whatever order the reports take: each is closed.
        ModalAnswerer answerer;
        answerer.setDefaultAnswer("");
        if (silence)
            rig.sim->muteFor(30);
        else
            rig.sim->hangUp();
        auto log = [dialog] { return TransferRig::plain(dialog, "textBrowser"); };
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("串口通讯中断！"), 20000);
        QCOMPARE(job->isEnabled(), which != 2); // a download needs the link to be offered
        QVERIFY(!pt.ReadRequest && !pt.WriteRequest && !pt.DownloadRequest);
        QVERIFY(m_parameter._modbus.CyclicPoll);
        if (silence)
            QTRY_VERIFY_WITH_TIMEOUT(rig.codes.contains(LinkCode::Restored), 20000);
        // Whatever the worker reports after, and once the drive answers again, nothing of the
        // batch is called a success and nothing is added to its log.
        const QString ended = log();
        QVERIFY(rig.workerReportsDelivered(!silence));
        QCOMPARE(log(), ended);
        for (const QString &box : answerer.seen())
            QVERIFY2(!box.contains("成功"), qPrintable(box));
        QVERIFY(!ended.contains("全部写入成功"));
        QVERIFY(!ended.contains("其他错误"));
        if (which == 2 && !silence)
            QVERIFY(TransferRig::plain(dialog, "textBrowser_2").contains("通讯未连接或中断"));

        // The totals count the parameters the drive acknowledged before the line went (the reply
        // of the last request may be lost with the port), each once, and the bar stops where the
        // batch stopped. A parameter the worker wrote more than once had an answer that came after
        // the worker gave up on it (a loaded machine), and the drive answers every try: such a
        // parameter counts only if one of its answers came while a try of it waited, so it may
        // count either way.
        const quint8 function = which == 0 ? 0x03 : 0x06;
        QHash<int, int> tries;
        QSet<int> acked;
        const QVector<DriveSim::Request> requests = rig.sim->requests();
        bool answering = true;
        for (int i = before; i < requests.size(); ++i) {
            const DriveSim::Request &r = requests[i];
            answering = answering && r.answered;
            if (!batch.contains(r.address) || (r.function != function && !(which != 0 && r.function == 0x10)))
                continue;
            ++tries[r.address];
            if (answering && r.exception == 0)
                acked.insert(r.address);
        }
        int surely = 0;
        for (int address : acked)
            surely += tries.value(address) == 1;
        const QString totals = dialog->findChild<QLabel *>(totalsLabels[which])->text();
        const int counted = totals.section(':', -1).toInt();
        QVERIFY2(acked.size() >= 2 && counted <= acked.size() && counted >= surely - (silence ? 0 : 1),
                 qPrintable(QString("%1 / acknowledged %2, surely counted %3").arg(totals).arg(acked.size()).arg(surely)));
        QVERIFY2(bar->value() >= counted && bar->value() < bar->maximum(),
                 qPrintable(QString::number(bar->value())));
        dialog->close();
    }
};

QTEST_MAIN(tst_readparadialog)
#include "tst_readparadialog.moc"
