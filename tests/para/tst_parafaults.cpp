// What the page does with catalogues and values that are not as the program made them: a
// catalogue whose columns stand in another order or whose values do not fit is read by column
// name and its unfit rows left out with one box; a value its choice list does not name is shown
// and saved as its number; an export typed without a suffix gets it.
#include <QtTest>

#include "System/apppath.h"
#include "pagefixture.h"
#include "para/parafile.h"

#include <QMessageBox>
#include <QSqlError>
#include <QTableView>

using namespace PageFixture;

namespace {

const char kColumns[] = "Sign, NUM, GroupNO, ParaName, Address, CurValue, DefValue, MinValue, "
                        "MaxValue, Unit, DataWidth, comParaS, \"index\", RWMode, EffectMode, "
                        "WriteMode, Authority, ComPara, ComNUM";

// Runs `statements` on the delivered catalogue of the program folder `dir`, as if it had been
// made that way elsewhere.
void alterDelivered(const QString &dir, const QStringList &statements)
{
    data_sql::connectDB("Data/VIVuvev_P.mdb");
    for (const QString &statement : statements) {
        QSqlQuery query(m_database);
        QVERIFY2(query.exec(statement), qPrintable(statement + ": " + query.lastError().text()));
    }
    data_sql::closeDB();
    QFile::remove(dir + "/Data/VIVuvev_P.mdb");
    QVERIFY(QFile::copy(dir + "/Data/Tmp/VIVuvev_P.mdb", dir + "/Data/VIVuvev_P.mdb"));
}

QStringList rebuiltAs(const QString &select)
{
    return {"CREATE TABLE P2 AS " + select, "DROP TABLE Parameter",
            "ALTER TABLE P2 RENAME TO Parameter"};
}

} // namespace

class tst_ParaFaults : public QObject
{
    Q_OBJECT

    parawidget *page = nullptr;
    QString dir;

    // A page on a program folder whose delivered catalogue was altered by `statements`.
    void loadAltered(const QStringList &statements, ModalAnswerer &answerer)
    {
        resetStore();
        data_sql::closeDB();
        dir = CatalogueFixture::makeProgramDir();
        alterDelivered(dir, statements);
        page = new parawidget(nullptr);
        answerer.setDefaultAnswer("OK");
        page->loadParaTable("Data/VIVuvev_P.mdb");
    }

    QString savedLineOf(const QString &file, const QString &number)
    {
        return readGb2312Lines(file).filter("【参数编号】" + number + "【").value(0);
    }

private slots:
    void initTestCase() { initParaResources(); }
    void cleanup()
    {
        delete page;
        page = nullptr;
        data_sql::closeDB();
    }

    void columnsAreReadByName_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::newRow("value columns swapped") << rebuiltAs(
            QString("SELECT %1 FROM Parameter").arg(kColumns).replace("CurValue, DefValue", "DefValue, CurValue"));
        QTest::newRow("extra first column")
            << rebuiltAs(QString("SELECT 7 AS Extra, %1 FROM Parameter").arg(kColumns));
    }

    // The page shows, and the project's set keeps, each value from its own column.
    void columnsAreReadByName()
    {
        QFETCH(QStringList, statements);
        ModalAnswerer answerer;
        loadAltered(statements + QStringList{"UPDATE Parameter SET CurValue = 55 WHERE NUM = 'P0609'"},
                    answerer);
        QCOMPARE(answerer.seen(), QStringList());
        QVERIFY(clickTree(page, "参数一览表"));
        QSqlBugModel *model = page->pageModel();
        const int row = rowOf(model, 1, "P0609");
        QVERIFY(row >= 0);
        QCOMPARE(model->index(row, 5).data().toInt(), 55);
        QCOMPARE(model->index(row, 6).data().toInt(), 10);
        QCOMPARE(model->index(row, 8).data().toInt(), 100);

        QDir().mkpath(dir + "/pump");
        QVERIFY(page->saveParaToPro(dir + "/pump"));
        const QString file = dir + "/pump/pump.korvane";
        QCOMPARE(savedLineOf(file, "P0609"), ParaFile::allRecord("P0609", "速度一致信号阈值", "55", false));
        QCOMPARE(numbersIn(readGb2312Lines(file)), groupPNumbers());
    }

    // Values a column cannot hold leave their rows out, named in one box; a set saved without
    // them would lose those parameters, so it is not saved over a good one.
    void unfitRowsAreNamedAndLeftOut()
    {
        ModalAnswerer answerer;
        loadAltered(rebuiltAs(QString("SELECT %1 FROM Parameter").arg(kColumns))
                        + QStringList{"UPDATE Parameter SET CurValue = 1000000000000 WHERE NUM = 'P0001'",
                                      "UPDATE Parameter SET DefValue = 12.75 WHERE NUM = 'P0002'",
                                      "UPDATE Parameter SET MinValue = NULL WHERE NUM = 'P0003'",
                                      "UPDATE Parameter SET Address = 'abc' WHERE NUM = 'P0004'"},
                    answerer);
        const QStringList boxes = answerer.seen();
        QCOMPARE(boxes.size(), 1);
        QVERIFY(clickTree(page, "参数一览表"));
        QVERIFY2(boxes.first().startsWith("Database Error|参数数据库中以下4行不可用，已不使用："),
                 qPrintable(boxes.first()));
        for (const char *number : {"P0001", "P0002", "P0003", "P0004"}) {
            QVERIFY2(boxes.first().contains(number), number);
            QCOMPARE(rowOf(page->pageModel(), 1, number), -1);
        }
        QVERIFY(rowOf(page->pageModel(), 1, "P0005") >= 0);

        const QString file = dir + "/pump/pump.korvane";
        QDir().mkpath(dir + "/pump");
        QVERIFY(writeGb2312Lines(file, {ParaFile::AllId}));
        QVERIFY(!page->saveParaToPro(dir + "/pump"));
        QCOMPARE(answerer.seen().size(), 2);
        QVERIFY2(answerer.seen().last().contains("参数数据库中有4个参数无法读取"),
                 qPrintable(answerer.seen().last()));
        QCOMPARE(readGb2312Lines(file).first(), QString(ParaFile::AllId));
        QCOMPARE(readGb2312Lines(file).size(), 2);
    }

    void hostileCatalogueIsRefused_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("named"); // rows left out; empty: the catalogue is refused
        // Made elsewhere, without the delivered table's own checks.
        const QStringList loose = rebuiltAs(QString("SELECT %1 FROM Parameter").arg(kColumns));
        QTest::newRow("duplicate number")
            << loose + QStringList{"UPDATE Parameter SET NUM = 'P0604' WHERE NUM = 'P0605'"}
            << "Database Error|参数数据库中以下2行不可用，已不使用：" << QStringList{"P0604", "P0604"};
        QTest::newRow("minimum above maximum")
            << loose + QStringList{"UPDATE Parameter SET MinValue = MaxValue + 1 WHERE NUM = 'P0609'"}
            << "Database Error|参数数据库中以下1行不可用，已不使用：" << QStringList{"P0609"};
        QTest::newRow("empty choice table") << QStringList{"DELETE FROM SELECTS"}
                                            << "Database Error|参数数据库的选项表 SELECTS 为空"
                                            << QStringList();
        QTest::newRow("empty parameter table") << QStringList{"DELETE FROM Parameter"}
                                               << "Database Error|参数数据库的参数表 Parameter 为空"
                                               << QStringList();
    }

    // A catalogue whose rows contradict each other (one number twice, a range upside down), or
    // that lacks a table's rows, is refused at open like rows of the wrong type: the rows are
    // named and left out, an empty table keeps the whole catalogue from being used, and no
    // project set is saved over a good one from it.
    void hostileCatalogueIsRefused()
    {
        QFETCH(QStringList, statements);
        QFETCH(QString, box);
        QFETCH(QStringList, named);
        ModalAnswerer answerer;
        loadAltered(statements, answerer);
        QVERIFY2(!answerer.seen().isEmpty() && answerer.seen().first().startsWith(box),
                 qPrintable(answerer.seen().join("\n")));
        for (const QString &number : named) {
            QVERIFY2(answerer.seen().first().count(number) == named.count(number),
                     qPrintable(answerer.seen().first()));
            QCOMPARE(rowOf(page->pageModel(), 1, number), -1);
        }
        if (named.isEmpty())
            QVERIFY(!m_database.isOpen());

        const QString file = dir + "/pump/pump.korvane";
        QDir().mkpath(dir + "/pump");
        QVERIFY(writeGb2312Lines(file, {ParaFile::AllId}));
        QVERIFY(!page->saveParaToPro(dir + "/pump"));
        QCOMPARE(readGb2312Lines(file).size(), 2);
    }

    // A drive may hold a value its choice list does not name: it is shown and saved as itself,
    // marked, never as another choice's text.
    void valueOutsideTheChoicesIsShownAsItself()
    {
        ModalAnswerer answerer;
        loadAltered({"UPDATE Parameter SET CurValue = 45 WHERE NUM = 'P0104'"}, answerer);
        QCOMPARE(answerer.seen(), QStringList());
        QVERIFY(clickTree(page, "参数一览表"));
        const int row = rowOf(page->pageModel(), 1, "P0104");
        QCOMPARE(page->pageModel()->index(row, 5).data().toString(), QString("45-（不在选项列表中）"));

        QDir().mkpath(dir + "/pump");
        QVERIFY(page->saveParaToPro(dir + "/pump"));
        const QString line = savedLineOf(dir + "/pump/pump.korvane", "P0104");
        QVERIFY2(line.contains("【参数值】45-（不在选项列表中）【"), qPrintable(line));
        QCOMPARE(ParaFile::fileNumber(ParaFile::parseAllLine(line).value).value, 45);
    }

    // A name typed without the suffix gets the filter's, so the import dialog lists the file.
    void exportTypedWithoutSuffixGetsIt_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("all parameters") << "korvane";
        QTest::newRow("ticked parameters") << "pkorvane";
    }

    void exportTypedWithoutSuffixGetsIt()
    {
        QFETCH(QString, kind);
        ModalAnswerer answerer;
        loadAltered({}, answerer);
        page->pageModel()->setData(page->pageModel()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
        chooseFile(answerer, dir + "/Data/mine");
        if (kind == "korvane")
            page->saveDataFile();
        else
            page->SaveCheckedPara();
        QVERIFY(!QFile::exists(dir + "/Data/mine"));
        QVERIFY(QFile::exists(dir + "/Data/mine." + kind));
    }
};

QTEST_MAIN(tst_ParaFaults)
#include "tst_parafaults.moc"
