/*
 * Exercises the parameter catalogue connection end to end: opening it through a working copy,
 * writing values and ticks, and reporting failures in message boxes. Most tests set up a program
 * folder with a fixture helper, go through data_sql and then look at the result over the shared
 * m_database or over models on the default connection. Changes stay pending in a transaction until
 * commit, and connecting again starts from the delivered file when there is one. Models are
 * therefore cleared before a rollback or close, and cleanup() closes the connection between tests.
 */
#include <QtTest>

#include "../para/catalogue_fixture.h"
#include "sql/data_sql.h"
#include "System/apppath.h"
#include "testsupport.h"
#include "unprivileged.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>

using namespace CatalogueFixture;


class tst_datasql : public QObject
{
    Q_OBJECT

private:
    // Every box the connection shows is closed and recorded.
    QStringList boxesDuring(const std::function<void()> &action)
    {
        // The answerer polls from a timer, so it also runs inside the event loop of a box that
        // blocks the action. It must live for the whole action, and an entry for a message box
        // reads "title|text".
        ModalAnswerer answerer;
        // An empty answer rejects the dialog instead of looking for a button, so the texts on the
        // buttons do not matter here.
        answerer.setDefaultAnswer(QString());
        action();
        return answerer.seen();
    }

private slots:
    // QtTest calls this after each test function and each data row, also when a failed check has
    // returned early, so an open connection does not leak into the next one.
    void cleanup()
    {
        data_sql::closeDB();
        AppPath::setProgramDir(QString());
    }

    void connectCopiesIntoTmpAndOpensTheCopy()
    {
        const QString dir = makeProgramDir();
        // The folder must be absent first, or the checks below would not show that connecting
        // creates it.
        QVERIFY(!QFileInfo::exists(dir + "/Data/Tmp"));

        const QStringList boxes = boxesDuring([] { data_sql::connectDB("Data/VIVuvev_P.mdb"); });
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));

        const QString working = dir + "/Data/Tmp/VIVuvev_P.mdb";
        QVERIFY(QFileInfo(working).isFile());
        QCOMPARE(data_sql::workingCopyPath(), working);
        QVERIFY(m_database.isOpen());
        QCOMPARE(m_database.driverName(), QStringLiteral("QODBC"));
        QCOMPARE(m_database.connectionName(), QLatin1String(QSqlDatabase::defaultConnection));
        // The database name is a whole ODBC connection string, not a path; the file is opened with
        // the SQLite3 driver in spite of its .mdb ending.
        QCOMPARE(m_database.databaseName(), "DRIVER={SQLite3};Database=" + working);

        // A model made without naming a database lands on the catalogue, Chinese texts intact.
        QSqlTableModel model;
        model.setTable("Parameter");
        model.setFilter("NUM like '%P0000%'");
        QVERIFY(model.select());
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0, 3)).toString(), QStringLiteral("控制模式选择"));
        // Lets go of the model's query before the same table is written and the connection closed.
        model.clear();

        // Working on the copy: the delivered file is untouched by writes.
        QVERIFY(writeValue(5, "P0000"));
        // Makes the 5 lasting in the working copy. Without the commit, the 0 read after the
        // reconnect could come from a lost transaction and would say nothing about a fresh copy.
        m_database.commit();
        QCOMPARE(scalar("SELECT CurValue FROM Parameter WHERE NUM = 'P0000'").toInt(), 5);
        data_sql::closeDB();
        QCOMPARE(QFileInfo(dir + "/Data/VIVuvev_P.mdb").size(),
                 QFileInfo(deliveredCatalogue()).size());
        data_sql::connectDB("Data/VIVuvev_P.mdb");
        // The committed 5 is gone: connecting replaced the working copy with the delivered file,
        // where the value is 0.
        QCOMPARE(scalar("SELECT CurValue FROM Parameter WHERE NUM = 'P0000'").toInt(), 0);
    }

    void missingCatalogueIsReported_data()
    {
        QTest::addColumn<QByteArray>("delivered");
        QTest::newRow("no delivered file, no working copy") << QByteArray();
        QTest::newRow("delivered file is not a catalogue") << QByteArray("not a database\n");
    }

    void missingCatalogueIsReported()
    {
        QFETCH(QByteArray, delivered);
        const QString dir = makeProgramDir(false);
        // The empty row leaves the folder without a delivered file; the other puts plain text
        // where the catalogue belongs.
        if (!delivered.isEmpty()) {
            QFile file(dir + "/Data/VIVuvev_P.mdb");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(delivered);
        }

        const QStringList boxes = boxesDuring([] { data_sql::connectDB("Data/VIVuvev_P.mdb"); });
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes.first().startsWith("Database Error|"));
        // The whole text is compared only for the missing file; for the unreadable one the title
        // is enough.
        if (delivered.isEmpty())
            QCOMPARE(boxes.first(), "Database Error|参数数据库文件不存在："
                                        + QDir::toNativeSeparators(dir + "/Data/VIVuvev_P.mdb"));
        QVERIFY(!m_database.isOpen());

        // Models on the failed connection stay empty, and nothing crashes; the driver must not
        // make itself an empty database at the working path when a model opens the connection.
        {
            // QSqlTableModel takes the default connection, and asking Qt for that one tries to
            // open it if it is closed. The inner block ends the model before closeDB() below.
            QSqlTableModel model;
            model.setTable("Parameter");
            model.select();
            QCOMPARE(model.rowCount(), 0);
        }
        if (delivered.isEmpty())
            QVERIFY(!QFileInfo::exists(dir + "/Data/Tmp/VIVuvev_P.mdb"));

        // The next start says the same.
        data_sql::closeDB();
        // Comparing the whole lists checks both that one box comes again and that its text is the
        // same.
        QCOMPARE(boxesDuring([] { data_sql::connectDB("Data/VIVuvev_P.mdb"); }), boxes);
    }

    // A working folder the user may not write to: the catalogue cannot keep a single value, so
    // the connection says so at once, naming the folder and the permission; every write that
    // fails afterwards is reported too, one box per user action.
    void unwritableWorkingFolderIsReported_data()
    {
        QTest::addColumn<bool>("staleCopy");
        QTest::newRow("stale working copy") << true;
        QTest::newRow("no working copy") << false;
    }

    void unwritableWorkingFolderIsReported()
    {
        QFETCH(bool, staleCopy);
        const QString dir = connectFresh();
        data_sql::closeDB();
        // The connect above left a working copy behind. It has to be removed before the folder is
        // locked, since deleting a file needs write permission on its folder.
        if (!staleCopy)
            QVERIFY(QFile::remove(dir + "/Data/Tmp/VIVuvev_P.mdb"));
        const QString tmp = Unprivileged::lockWorkingFolder(dir);
        const QString expected = "Database Error|参数数据库无法写入：文件夹 "
                                 + QDir::toNativeSeparators(tmp)
                                 + " 没有写入权限，修改的参数值将不能保存！";
        QStringList boxes;
        {
            // Lives through the connect, the refused writes and the close, and ends before the
            // folder gets its permissions back.
            Unprivileged user;
            boxes = boxesDuring([] { data_sql::connectDB("Data/VIVuvev_P.mdb"); });
            QCOMPARE(boxes, QStringList{expected});
            // Only this row has a working copy whose table can be read back after the refused
            // write.
            if (staleCopy) {
                // The user's edit is refused with a box, and the catalogue keeps its value.
                boxes = boxesDuring([] { QVERIFY(!data_sql::storeValue(6001, "P0605")); });
                QCOMPARE(boxes.size(), 1);
                QVERIFY2(boxes.first().startsWith("Database Error|参数值未能写入参数数据库，"),
                         qPrintable(boxes.first()));
                QCOMPARE(scalar("SELECT CurValue FROM Parameter WHERE NUM = 'P0605'").toInt(), 6000);
                // The writes of one action fail in one box.
                boxes = boxesDuring([] {
                    // Failures are gathered while the batch lives: two values and one tick fail,
                    // and a single box names 3 failed writes. The batch ends inside the action, so
                    // that box is still recorded.
                    CatalogueWriteBatch batch;
                    QVERIFY(!data_sql::storeValue(1, "P0605"));
                    QVERIFY(!data_sql::storeTick(2, 1));
                    QVERIFY(!data_sql::storeValue(2, "P0606"));
                });
                QCOMPARE(boxes.size(), 1);
                QVERIFY2(boxes.first().contains("共3次写入失败"), qPrintable(boxes.first()));
            }
            data_sql::closeDB();
        }
        QFile::setPermissions(tmp, Unprivileged::openFolder);

        // A writable folder again: nothing to report, and values are kept.
        QCOMPARE(boxesDuring([] { data_sql::connectDB("Data/VIVuvev_P.mdb"); }), QStringList());
        QVERIFY(data_sql::storeValue(6001, "P0605"));
        QCOMPARE(scalar("SELECT CurValue FROM Parameter WHERE NUM = 'P0605'").toInt(), 6001);
    }

    void missingDeliveredFileOpensTheOldWorkingCopySilently()
    {
        const QString dir = connectFresh();
        data_sql::closeDB();
        QVERIFY(QFile::remove(dir + "/Data/VIVuvev_P.mdb"));

        const QStringList boxes = boxesDuring([] { data_sql::connectDB("Data/VIVuvev_P.mdb"); });
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
        QVERIFY(m_database.isOpen());
        // Rows in the table show that the old copy was opened, not a new empty database.
        QVERIFY(scalar("SELECT count(*) FROM Parameter").toInt() > 0);
    }

    // The page and the file imports write values; models selected afterwards see them while the
    // change is pending, and closing the project (rollback, close) or setting the page up again
    // (a fresh working copy) loses them.
    void pendingValueIsSeenAndThenDiscarded_data()
    {
        QTest::addColumn<bool>("rollback");
        QTest::newRow("rollback and close") << true;
        QTest::newRow("second set-up without rollback") << false;
    }

    void pendingValueIsSeenAndThenDiscarded()
    {
        QFETCH(bool, rollback);
        connectFresh();
        QSqlTableModel model;
        model.setTable("Parameter");
        model.setFilter("NUM like '%P0604%'");
        QVERIFY(model.select());
        QCOMPARE(model.data(model.index(0, 5)).toInt(), 100);

        QVERIFY(writeValue(-1234, "P0604"));
        // The model holds the rows of its last select, so it has to select again to see the new
        // value.
        QVERIFY(model.select());
        QCOMPARE(model.data(model.index(0, 5)).toInt(), -1234);
        // A second model shares the default connection and so the open transaction; that is why it
        // finds the uncommitted -1234.
        QSqlTableModel other;
        other.setTable("Parameter");
        other.setFilter("CurValue = -1234");
        QVERIFY(other.select());
        QCOMPARE(other.rowCount(), 1);

        model.clear();
        other.clear();
        // The second row goes straight to the close with the change still pending; both rows must
        // end at the delivered 100.
        if (rollback)
            m_database.rollback();
        data_sql::closeDB();
        QVERIFY(!m_database.isOpen());
        data_sql::connectDB("Data/VIVuvev_P.mdb");
        QCOMPARE(scalar("SELECT CurValue FROM Parameter WHERE NUM = 'P0604'").toInt(), 100);
    }

    void tickIsStoredAsYesNo()
    {
        connectFresh();
        // The column name is quoted because INDEX is an SQL keyword. A missing row would give 0,
        // which the check on both keys catches.
        const int key = scalar("SELECT \"index\" FROM Parameter WHERE NUM = 'P0302'").toInt();
        const int commonKey = scalar("SELECT \"index\" FROM Parameter WHERE NUM = 'P0E2F'").toInt();
        QVERIFY(key > 0 && commonKey > 0);

        // The tick is written as 2, the number of Qt::Checked, yet reads back as 1, which the
        // filters on Sign look for.
        QVERIFY(writeTick(2, key));
        QVERIFY(writeTick(2, commonKey));

        QSqlTableModel model;
        model.setTable("Parameter");
        model.setFilter("Sign like '%1%'");
        // Column 1 is NUM, sorted as text: P0302 comes before P0E2F because '3' sorts before 'E'.
        model.setSort(1, Qt::AscendingOrder);
        QVERIFY(model.select());
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("P0302"));
        QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("1"));
        QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("P0E2F"));

        // P0302 is in the communication series, P0E2F is not.
        model.setFilter("(Sign like '%1%') AND (comParaS like '%C%')");
        QVERIFY(model.select());
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("P0302"));
        model.setFilter("(Sign like '%1%') AND (NUM like '%P%')");
        QVERIFY(model.select());
        QCOMPARE(model.rowCount(), 2);

        QVERIFY(writeTick(0, key));
        QCOMPARE(scalar("SELECT Sign FROM Parameter WHERE NUM = 'P0302'").toString(),
                 QStringLiteral("0"));
        model.clear();
        m_database.rollback();
        // One tick was set back to 0 and the other never committed, so after the rollback no row
        // is ticked.
        QCOMPARE(scalar("SELECT count(*) FROM Parameter WHERE Sign <> 0").toInt(), 0);
    }

    // The page's filters, each against what the rows must satisfy.
    void filtersSelectTheirSlices_data()
    {
        QTest::addColumn<QString>("filter");
        // Holds a second condition that picks the same rows as the filter, worded differently; it
        // does not pick the rows left over.
        QTest::addColumn<QString>("complement");
        QTest::newRow("group") << "GroupNO like '%P0E%'" << "substr(NUM, 1, 3) = 'P0E'";
        QTest::newRow("all P groups") << "GroupNO like '%P%'" << "1";
        // The pattern '%%' matches any text, and the condition 1 is true for each row, so the
        // whole table is expected.
        QTest::newRow("every group") << "GroupNO like '%%'" << "1";
        QTest::newRow("series C") << "ComPara like '%C%'" << "ComNUM <> ''";
        QTest::newRow("number") << "NUM like '%P05%'" << "substr(NUM, 1, 3) = 'P05'";
        QTest::newRow("developer-only group") << "GroupNO like '%P1B%'" << "substr(NUM, 1, 3) = 'P1B'";
    }

    void filtersSelectTheirSlices()
    {
        QFETCH(QString, filter);
        QFETCH(QString, complement);
        connectFresh();
        QSqlTableModel model;
        model.setTable("Parameter");
        model.setFilter(filter);
        model.setSort(1, Qt::AscendingOrder);
        QVERIFY2(model.select(), qPrintable(model.lastError().text()));
        // The model loads long results in blocks, and rowCount() counts only the rows loaded so
        // far.
        while (model.canFetchMore())
            model.fetchMore();
        const int expected = scalar("SELECT count(*) FROM Parameter WHERE " + complement).toInt();
        // Keeps a filter that finds nothing from passing as 0 equal to 0.
        QVERIFY(expected > 0);
        QCOMPARE(model.rowCount(), expected);
        model.clear();
    }

    void choicesOfOneParameterInValueOrder()
    {
        connectFresh();
        QSqlTableModel choices;
        choices.setTable("SELECTS");
        choices.setFilter("NUM like '%P0000%'");
        choices.setSort(2, Qt::AscendingOrder);
        QVERIFY(choices.select());
        // Nine choices with the values 0 to 8, so the last one sits in row 8.
        QCOMPARE(choices.rowCount(), 9);
        QCOMPARE(choices.data(choices.index(0, 3)).toString(), QStringLiteral("0-位置模式"));
        QCOMPARE(choices.data(choices.index(8, 3)).toString(), QStringLiteral("8-EtherCat总线模式"));
        // A numeric parameter has no choices.
        choices.setFilter("NUM like '%P0001%'");
        QVERIFY(choices.select());
        QCOMPARE(choices.rowCount(), 0);
        choices.clear();
    }

    // Models and queries keep their connection across a close and a fresh connect, as the page
    // model does across project changes.
    void modelsSurviveReconnect()
    {
        connectFresh();
        QSqlTableModel model;
        model.setTable("Parameter");
        QVERIFY(model.select());
        model.clear();
        data_sql::closeDB();
        data_sql::connectDB("Data/VIVuvev_P.mdb");
        // clear() also dropped the table name, so it is set again. The model itself still holds
        // the connection it was made with, which must work after the reconnect.
        model.setTable("Parameter");
        model.setFilter("NUM like '%P0604%'");
        QVERIFY2(model.select(), qPrintable(model.lastError().text()));
        QCOMPARE(model.rowCount(), 1);
        model.clear();
    }

    void copyFileToPathRules()
    {
        const QString dir = TestSupport::tempDir();
        // A failed QVERIFY in here marks the test as failed but returns only from the lambda.
        auto write = [](const QString &path, const QByteArray &data) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(data);
        };
        auto read = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        write(dir + "/a", "new");
        write(dir + "/b", "old");
        // The last argument allows overwriting: with false an existing target keeps its content.
        copyFileToPath(dir + "/a", dir + "/b", false);
        QCOMPARE(read(dir + "/b"), QByteArray("old"));
        copyFileToPath(dir + "/a", dir + "/b", true);
        QCOMPARE(read(dir + "/b"), QByteArray("new"));
        // A missing source must leave the target alone, so the target may not be removed before
        // the source is known to exist.
        copyFileToPath(dir + "/missing", dir + "/b", true);
        QCOMPARE(read(dir + "/b"), QByteArray("new"));
        // Source and target are the same file: removing the target first would destroy the only
        // copy.
        copyFileToPath(dir + "/a", dir + "/a", true);
        QCOMPARE(read(dir + "/a"), QByteArray("new"));

        // A read-only delivered file still gives a writable working copy.
        QFile::setPermissions(dir + "/a", QFileDevice::ReadOwner);
        // QFile::copy carries the source's permissions over, so a plain copy of this file would be
        // read-only and take no values.
        copyFileToPath(dir + "/a", dir + "/c", true);
        QVERIFY(QFileInfo(dir + "/c").isWritable());
    }
};

// Message boxes and the answerer need a QApplication, which this macro creates when widgets are
// linked. The moc include after it is needed because the Q_OBJECT class is defined in a source
// file.
QTEST_MAIN(tst_datasql)
#include "tst_datasql.moc"
