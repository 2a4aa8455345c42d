// The parameter page on the delivered catalogue: set-up, group tree and filters, search, access
// levels, value editing with its limits and change marks, ticks, transfer buttons and the
// description panel.
#include <QtTest>

#include "pagefixture.h"
#include "para/comboxdelegate.h"
#include "para/readonlydelegate.h"
#include "unwritablecatalogue.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QTabWidget>
#include <QTextBrowser>

using namespace PageFixture;

class tst_parawidget : public QObject
{
    Q_OBJECT

    parawidget *page = nullptr;
    QSqlBugModel *model = nullptr;
    QTableView *view = nullptr;

    QString cell(const QString &number, int column)
    {
        const int r = rowOf(model, 1, number);
        return r < 0 ? QString() : model->index(r, column).data().toString();
    }

private slots:
    void initTestCase() { initParaResources(); }

    void init()
    {
        page = loadedPage();
        model = page->pageModel();
        view = page->findChild<QTableView *>("para_tableView");
        QVERIFY(model);
    }

    void cleanup()
    {
        delete page;
        page = nullptr;
        data_sql::closeDB();
    }

    void loadShowsTheCommunicationGroupWithItsColumns()
    {
        const QStringList titles = {"选择", "参数编号", "参数名称", "参数值",
                                    "出厂值", "最小值", "最大值", "单位"};
        QStringList shown;
        for (int c = 0; c < model->columnCount(); ++c)
            if (!view->isColumnHidden(c))
                shown << model->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(shown, titles);
        QCOMPARE(view->columnWidth(0), 40);
        QCOMPARE(view->columnWidth(1), 100);
        QCOMPARE(view->columnWidth(3), 200);
        QCOMPARE(view->columnWidth(5), 300);
        QCOMPARE(view->columnWidth(9), 200);
        QCOMPARE(view->verticalHeader()->defaultSectionSize(), 21);

        // A fresh load ends on "常用参数(C)": communication numbers in number order.
        QCOMPARE(m_parameter._ParaTable.CurGroup, QString("C"));
        QCOMPARE(m_parameter._ParaTable.GroupKind, QString("C"));
        QCOMPARE(page->pageFilter(), QString("ComPara like '%C%'"));
        const QStringList numbers = visibleNumbers(page);
        QVERIFY(numbers.size() > 10);
        QCOMPARE(numbers.first(), QString("C0000"));
        QVERIFY(std::is_sorted(numbers.begin(), numbers.end()));
        QCOMPARE(m_parameter._ParaTable.ComParaMap.value("C0001"), QString("P0003"));

        // Choice parameters show their text; every load starts unticked.
        QCOMPARE(m_parameter._ParaTable.CurValue.value("P0000"), QString("0-位置模式"));
        QCOMPARE(tickOf("P0003"), QString("0"));

        // Only the tick and the value column can be edited.
        for (int c = 0; c < model->columnCount(); ++c) {
            const bool readOnly = dynamic_cast<ReadOnlyDelegate *>(view->itemDelegateForColumn(c));
            QCOMPARE(readOnly, c != 0 && c != 5);
        }

        // A second load keeps the model and starts again from the delivered values.
        CatalogueFixture::writeValue(55, "P0609");
        page->loadParaTable("Data/VIVuvev_P.mdb");
        QCOMPARE(page->pageModel(), model);
        QCOMPARE(valueOf("P0609"), 10);
    }

    // A catalogue the user may not write: the load says so in one box, an edit the catalogue
    // did not take goes back to the catalogue's value with a box of its own, and ticking a whole
    // slice reports its failures once.
    void unwritableCatalogueShowsWhatItHolds()
    {
        delete page;
        page = nullptr;
        data_sql::closeDB();
        {
            UnwritableCatalogue unwritable("para_unwritable");
            ModalAnswerer &answerer = unwritable.answerer;
            const QString &tmp = unwritable.locked.folder;
            resetStore();
            page = new parawidget(nullptr);
            page->loadParaTable("Data/VIVuvev_P.mdb");
            model = page->pageModel();
            QCOMPARE(answerer.seen().size(), 1);
            QVERIFY2(answerer.seen().first().startsWith(
                         "Database Error|参数数据库无法写入：文件夹 " + QDir::toNativeSeparators(tmp)
                         + " 没有写入权限，修改的参数值将不能保存！"),
                     qPrintable(answerer.seen().first()));

            QVERIFY(clickTree(page, "P06组 速度控制参数"));
            const QModelIndex plain = model->index(rowOf(model, 1, "P0605"), 5);
            model->setData(plain, 6001, Qt::EditRole);
            page->OnIndexChangeSlot(plain, false);
            QCOMPARE(answerer.seen().size(), 2);
            QVERIFY(answerer.seen().last().startsWith("Database Error|参数值未能写入参数数据库"));
            QCOMPARE(plain.data().toString(), QString("6000"));
            QCOMPARE(valueOf("P0605"), 6000);

            const QModelIndex choice = model->index(rowOf(model, 1, "P0600"), 5);
            model->setData(choice, "3-通讯给定", Qt::EditRole);
            page->OnIndexChangeSlot(choice, true);
            QCOMPARE(answerer.seen().size(), 3);
            QCOMPARE(choice.data().toString(), QString("1-数字给定"));
            QCOMPARE(m_parameter._ParaTable.CurValue.value("P0600"), QString("1-数字给定"));

            page->findChild<QPushButton *>("on_allCheck")->click();
            QCOMPARE(answerer.seen().size(), 4);
            QVERIFY(answerer.seen().last().contains("次写入失败"));
            delete page;
            page = nullptr;
            data_sql::closeDB();
        }
    }

    void treeLinesSelectGroupsByAccessLevel()
    {
        QVERIFY(clickTree(page, "驱动器参数(P)"));
        QCOMPARE(page->pageFilter(), QString("GroupNO like '%P%'"));
        QCOMPARE(m_parameter._ParaTable.GroupKind, QString("N"));
        QVERIFY(m_parameter._ParaTable.ComParaMap.isEmpty());
        QStringList numbers = visibleNumbers(page);
        // User level: developer groups, manufacturer and developer rows stay hidden.
        QVERIFY(numbers.contains("P0003"));
        QVERIFY(!numbers.contains("P0D00"));
        QVERIFY(!numbers.contains("P0001")); // manufacturer level
        QVERIFY(!numbers.contains("P0B05")); // developer level
        QVERIFY(numbers.contains("P0E00"));

        // Line 17 of the reduced tree is P13, of the full tree P10.
        page->selectGroup(17);
        QCOMPARE(m_parameter._ParaTable.CurGroup, QString("P13"));
        m_parameter._Access.DeveloperMode = true;
        page->tableFlash();
        page->selectGroup(17);
        QCOMPARE(m_parameter._ParaTable.CurGroup, QString("P10"));
        QVERIFY(visibleNumbers(page).contains("P1000"));

        // The developer level alone does not show manufacturer rows.
        QVERIFY(clickTree(page, "参数一览表"));
        QCOMPARE(page->pageFilter(), QString("GroupNO like '%%'"));
        numbers = visibleNumbers(page);
        QVERIFY(numbers.contains("P0D00"));
        QVERIFY(numbers.contains("P0B05"));
        QVERIFY(!numbers.contains("P0001"));
        m_parameter._Access.FactoryMode = true;
        page->tableFlash();
        QVERIFY(visibleNumbers(page).contains("P0001"));

        // Repeated shows rebuild the trees without changing what a line selects.
        page->show();
        page->hide();
        page->show();
        QVERIFY(clickTree(page, "P05组 位置控制参数"));
        QCOMPARE(m_parameter._ParaTable.CurGroup, QString("P05"));
        // An access change while P05 is shown filters on the number.
        page->tableFlash();
        QCOMPARE(page->pageFilter(), QString("NUM like '%P05%'"));
        QVERIFY(visibleNumbers(page).contains("P0502"));
    }

    void searchFiltersOnTheNumber()
    {
        auto *edit = page->findChild<QLineEdit *>("lineEdit");
        ModalAnswerer answerer;
        answerer.answer("OK");
        edit->clear();
        page->querytable();
        QCOMPARE(answerer.seen(), QStringList{"警告：|搜索内容不能为空！"});
        QCOMPARE(page->pageFilter(), QString("ComPara like '%C%'"));
        QVERIFY(edit->isEnabled());

        // From the communication group the search lists parameter numbers and stays in "C".
        edit->setText("P060");
        page->querytable();
        QCOMPARE(m_parameter._ParaTable.CurGroup, QString("C"));
        QStringList numbers = visibleNumbers(page);
        QVERIFY(numbers.contains("P0601"));
        QVERIFY(!numbers.contains("C0017"));
        QVERIFY(std::all_of(numbers.begin(), numbers.end(),
                            [](const QString &n) { return n.contains("P060"); }));

        // A quote is part of the text, not of the statement.
        edit->setText("P0' OR '1'='1");
        page->querytable();
        QVERIFY(model->lastError().type() == QSqlError::NoError);
        QCOMPARE(model->rowCount(), 0);
    }

    void typedValuesAreCheckedAgainstTheLimits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("stored");
        QTest::newRow("below") << "-1" << "参数设置|参数设置超下限，请重新输入！" << 0;
        QTest::newRow("above") << "101" << "参数设置|参数设置超上限，请重新输入！" << 0;
        QTest::newRow("minimum") << "0" << QString() << 0;
        QTest::newRow("maximum") << "100" << QString() << 100;
    }

    void typedValuesAreCheckedAgainstTheLimits()
    {
        QFETCH(QString, typed);
        QFETCH(QString, box);
        QFETCH(int, stored);
        // P0903 runs from 0 to 100 with factory value 0.
        QVERIFY(clickTree(page, "P09组 通讯控制参数"));
        const int r = rowOf(model, 1, "P0903");
        QVERIFY(r >= 0);
        const QModelIndex value = model->index(r, 5);
        ModalAnswerer answerer;
        answerer.answer("OK");
        model->setData(value, typed, Qt::EditRole);
        page->OnIndexChangeSlot(value, false);
        QCOMPARE(answerer.seen(), box.isEmpty() ? QStringList() : QStringList{box});
        QCOMPARE(valueOf("P0903"), stored);
        // A refused value is replaced by the stored one.
        QCOMPARE(model->data(value).toInt(), stored);
    }

    void changeMarkFollowsTheFactoryValue()
    {
        QVERIFY(clickTree(page, "P06组 速度控制参数"));
        const int r = rowOf(model, 1, "P0609"); // factory value 10
        const int key = model->index(r, 12).data().toInt();
        model->setData(model->index(r, 5), 20, Qt::EditRole);
        QVERIFY(m_parameter._ParaTable.ChangedMark.value(key));
        QCOMPARE(model->index(r, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 100, 0));
        model->setData(model->index(r, 5), 10, Qt::EditRole);
        QVERIFY(!m_parameter._ParaTable.ChangedMark.value(key));

        // Choices: the number in front of the text counts; "0x" marks hexadecimal.
        QVERIFY(clickTree(page, "P00组 基本参数"));
        const int c = rowOf(model, 1, "P0000"); // factory value 0
        const int ckey = model->index(c, 12).data().toInt();
        model->setData(model->index(c, 5), "1-速度模式", Qt::EditRole);
        page->OnIndexChangeSlot(model->index(c, 5), true);
        QVERIFY(m_parameter._ParaTable.ChangedMark.value(ckey));
        QCOMPARE(valueOf("P0000"), 1);
        QCOMPARE(m_parameter._ParaTable.CurValue.value("P0000"), QString("1-速度模式"));
        model->setData(model->index(c, 5), "0x0-位置模式", Qt::EditRole);
        page->OnIndexChangeSlot(model->index(c, 5), true);
        QVERIFY(!m_parameter._ParaTable.ChangedMark.value(ckey));
        model->setData(model->index(c, 5), "0x10-测试", Qt::EditRole);
        page->OnIndexChangeSlot(model->index(c, 5), true);
        QCOMPARE(valueOf("P0000"), 16);
    }

    void editInTheCommunicationGroupWritesTheMappedParameter()
    {
        // C0002 stands for P000A (maximum speed).
        const int r = rowOf(model, 1, "C0002");
        QVERIFY(r >= 0);
        const int before = valueOf("P000A");
        model->setData(model->index(r, 5), before - 1, Qt::EditRole);
        page->OnIndexChangeSlot(model->index(r, 5), false);
        QCOMPARE(valueOf("P000A"), before - 1);
    }

    void ticksReachTheCatalogueAndShowTicked()
    {
        const int r = rowOf(model, 1, "C0001"); // P0003
        model->setData(model->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(tickOf("P0003"), QString("1"));
        model->setData(model->index(r, 0), Qt::Unchecked, Qt::CheckStateRole);
        QCOMPARE(tickOf("P0003"), QString("0"));

        // Tick all covers the whole slice, rows hidden by the access level included.
        QVERIFY(clickTree(page, "P00组 基本参数"));
        const int slice = model->rowCount();
        page->on_allCheck();
        QCOMPARE(CatalogueFixture::scalar(
                     "SELECT count(*) FROM Parameter WHERE Sign = 1 AND GroupNO = 'P00'")
                     .toInt(),
                 slice);
        QCOMPARE(tickOf("P0001"), QString("1")); // manufacturer row, hidden
        QCOMPARE(model->rowCount(), slice);

        // Show ticked in group "C": ticked members of the series, by communication number.
        QVERIFY(clickTree(page, "常用参数(C)"));
        page->showChecked();
        QCOMPARE(page->pageFilter(), QString("(Sign like '%1%') AND (comParaS like '%C%')"));
        QCOMPARE(visibleNumbers(page), (QStringList{"C0000", "C0001", "C0002", "C0003"}));

        // The transfer buttons hand the filter on; the download button needs no link.
        ModalAnswerer answerer;
        answerer.answer(QString());
        answerer.answer(QString());
        page->ReadPara();
        QCOMPARE(m_parameter._ParaTable.ReadFilter, page->pageFilter());
        auto *download = page->findChild<QPushButton *>("pushButton_5");
        QVERIFY(download->isEnabled());
        download->click();
        QCOMPARE(m_parameter._ParaTable.DownloadFilter, page->pageFilter());
        QCOMPARE(answerer.seen(), (QStringList{"ReadParaDialog|参数读取", "downloadPara|参数下载"}));
        QVERIFY(!m_parameter._ParaTransfer.ReadRequest);

        page->un_allCheck();
        QCOMPARE(CatalogueFixture::scalar("SELECT count(*) FROM Parameter WHERE Sign = 1").toInt(),
                 slice - 4);
    }

    void transferButtonsFollowTheLink()
    {
        auto *read = page->findChild<QPushButton *>("on_readallchoose");
        auto *write = page->findChild<QPushButton *>("on_writeallchoose");
        QVERIFY(!read->isEnabled() && !write->isEnabled());
        page->GetWarming(1);
        QVERIFY(read->isEnabled() && write->isEnabled());
        page->GetWarming(12);
        QVERIFY(read->isEnabled());
        page->GetWarming(995);
        QVERIFY(!read->isEnabled() && !write->isEnabled());
    }

    void descriptionPanelShowsHelpAndAttributes()
    {
        auto *text = page->findChild<QTextBrowser *>("textBrowser_2");
        auto lines = [text] { return text->toPlainText().split('\n'); };
        QVERIFY(!dynamic_cast<ComboxDelegate *>(view->itemDelegateForColumn(5)));

        QVERIFY(clickTree(page, "P00组 基本参数"));
        page->OnTableClicked(model->index(rowOf(model, 1, "P0007"), 3));
        QCOMPARE(lines(), (QStringList{"参数P0007-外置制动电阻功率:", "参数说明：****", "参数属性：",
                                       "1.参数可读写性：可读写", "2.写生效方式：立即生效",
                                       "3.写生效状态：随时可写",
                                       "4.参数可写权限：用户权限（无需厂家密码P0014，只可驱动器面板操作）"}));
        QCOMPARE(page->findChild<QTabWidget *>("tabWidget")->currentIndex(), 1);
        QVERIFY(dynamic_cast<ComboxDelegate *>(view->itemDelegateForColumn(5)));

        // A group the file does not describe; a read-only parameter.
        QVERIFY(clickTree(page, "P0E组 自适应调整参数"));
        page->OnTableClicked(model->index(rowOf(model, 1, "P0E0D"), 1));
        QCOMPARE(lines(), (QStringList{"参数P0E0D-共振频率辨识结果:", "参数属性：",
                                       "1.参数可读写性：只读"}));
    }

    // A picture of the page for a person to look at.
    void longActionsLetNoOtherWorkIn_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("load") << 0;
        QTest::newRow("tick all") << 1;
        QTest::newRow("untick all") << 2;
        QTest::newRow("search") << 3;
        QTest::newRow("show ticked") << 4;
    }

    // A page action runs to its end before anything queued behind it: a click, a link report or
    // a project being closed never runs inside it (it would find the page half done, or gone).
    void longActionsLetNoOtherWorkIn()
    {
        QFETCH(int, action);
        QVERIFY(clickTree(page, "参数一览表"));
        page->findChild<QLineEdit *>("lineEdit")->setText("P06");
        bool ran = false;
        QMetaObject::invokeMethod(page, [&ran] { ran = true; }, Qt::QueuedConnection);
        switch (action) {
        case 0: page->loadParaTable(QStringLiteral("Data/VIVuvev_P.mdb")); break;
        case 1: page->on_allCheck(); break;
        case 2: page->un_allCheck(); break;
        case 3: page->querytable(); break;
        case 4: page->showChecked(); break;
        }
        QVERIFY(!ran);
        QTRY_VERIFY(ran);
    }

    void screenshot()
    {
        QVERIFY(clickTree(page, "P00组 基本参数"));
        model->setData(model->index(rowOf(model, 1, "P0003"), 0), Qt::Checked, Qt::CheckStateRole);
        model->setData(model->index(rowOf(model, 1, "P000A"), 5), 5000, Qt::EditRole);
        page->resize(1200, 700);
        page->show();
        page->OnTableClicked(model->index(rowOf(model, 1, "P0000"), 3));
        QTest::qWait(50);
        TestSupport::saveShot(page, "parawidget.png");
    }
};

QTEST_MAIN(tst_parawidget)
#include "tst_parawidget.moc"
