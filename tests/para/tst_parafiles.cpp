// Parameter files of the page: the two file kinds written and read back as GB2312 text, the
// checks of an import (identifier, order, limits, bad lines), the remembered paths in
// "/Data/config/para.ini" and the project's parameter set.
#include <QtTest>

#include "System/apppath.h"
#include "pagefixture.h"
#include "para/parafile.h"

#include <QMessageBox>
#include <QSettings>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextCodec>

using namespace PageFixture;

namespace {
// Gives the bytes a text has inside a saved file, so a test can look for them in the raw content
// without decoding the file first.
QByteArray gb2312(const QString &text)
{
    return QTextCodec::codecForName("GB2312")->fromUnicode(text);
}

// A void wrapper, because QVERIFY returns from the function it stands in. A failed write is
// recorded here and ends this helper only; the calling test runs on and fails at its own checks.
void writeGb2312(const QString &path, const QStringList &lines)
{
    QVERIFY(writeGb2312Lines(path, lines));
}
} // namespace

// Drives one parawidget through its save and import calls and compares four outcomes: the values
// in the catalogue, the ticks, the message pane and the boxes that a ModalAnswerer answered. The
// answers and the file to choose have to be queued before the page call, since that call opens its
// dialogs itself. In seen() the file dialog comes first, which is why many tests compare from
// mid(1) on.
class tst_parafiles : public QObject
{
    Q_OBJECT

    parawidget *page = nullptr;
    // Taken from the current page, so it has to be fetched again whenever a test deletes the page
    // and makes a new one.
    QSqlBugModel *model = nullptr;
    // The program folder of the running test; the files a test writes and the page's para.ini lie
    // below it.
    QString dir;

    // Finds the message pane by its object name and returns its plain text. The pane keeps earlier
    // messages, so tests look at the end with endsWith or count occurrences instead of comparing
    // the whole text.
    QString log() const { return page->findChild<QTextBrowser *>("textBrowser")->toPlainText(); }

    // Sets a tick through the model's check-state role in column 0, as a click on the box would.
    // It first switches the page to the full parameter list, so a test that needs another group on
    // show must select it after the last call. An unknown number fails here instead of writing to
    // row -1.
    void tick(const QString &number, bool on)
    {
        QVERIFY(clickTree(page, "参数一览表"));
        const int r = rowOf(model, 1, number);
        QVERIFY(r >= 0);
        model->setData(model->index(r, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }

    // Ticks are held in m_checkState under the row's "index" value, so the number is first turned
    // into that index by a query. The column name is quoted because INDEX is an SQL keyword. A
    // number the table lacks counts as not ticked.
    bool ticked(const QString &number) const
    {
        QSqlQuery q(m_database);
        q.exec(QString("SELECT \"index\" FROM Parameter WHERE NUM = '%1'").arg(number));
        return q.next() && m_checkState.value(q.value(0).toInt()) == Qt::Checked;
    }

private slots:
    void initTestCase() { initParaResources(); }

    // Each test function and each data row gets a newly loaded page, so values and ticks set by
    // one cannot reach the next.
    void init()
    {
        page = loadedPage();
        model = page->pageModel();
        dir = AppPath::programDir();
    }

    // Runs after a failed test as well, so an early return from a check leaves no page behind. The
    // page goes before the connection its model reads from is closed.
    void cleanup()
    {
        delete page;
        page = nullptr;
        data_sql::closeDB();
    }

    // The rows fix three rules: a number is cut to five characters, so P060912 reads as P0609; a
    // tick field such as "yes" counts as ticked; and a line that lacks the value field is invalid
    // even when its number can be read.
    void linesAreParsedByTheirBrackets_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("plain") << "【参数编号】P0609【参数名称】x【参数值】20【是否已勾选】0" << true
                               << "P0609" << "20" << false;
        QTest::newRow("choice") << "【参数编号】P0000【参数名称】x【参数值】3-速度【是否已勾选】1"
                                << true << "P0000" << "3-速度" << true;
        QTest::newRow("any tick") << "【参数编号】P0000【参数名称】x【参数值】-5【是否已勾选】yes"
                                  << true << "P0000" << "-5" << true;
        QTest::newRow("long number") << "【参数编号】P060912【参数名称】x【参数值】1【是否已勾选】1"
                                     << true << "P0609" << "1" << true;
        // A short row still names its parameter; a line without brackets names none.
        QTest::newRow("short row") << "【参数编号】P0609【参数名称】x" << false << "P0609" << ""
                                   << true;
        QTest::newRow("number only") << "【参数编号】P0609" << false << "P0609" << "" << true;
        QTest::newRow("no brackets") << "P0609 20" << false << "" << "" << true;
    }

    // The number is compared for invalid lines too, because an import uses it to tell which row a
    // damaged line stands for. Value and tick are compared only for valid lines. The last check
    // reads a line of the ticked file kind, which ends after the value and has no tick field.
    void linesAreParsedByTheirBrackets()
    {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        QFETCH(QString, number);
        QFETCH(QString, value);
        QFETCH(bool, ticked);
        const ParaFile::Line l = ParaFile::parseAllLine(line);
        QCOMPARE(l.valid, valid);
        QCOMPARE(l.number, number);
        if (!valid)
            return;
        QCOMPARE(l.value, value);
        QCOMPARE(l.ticked, ticked);
        QCOMPARE(ParaFile::parseCheckedLine("【参数编号】P0609【参数名称】x【参数值】20").value,
                 QString("20"));
    }

    // A value text is a whole decimal number or a choice text; anything else is refused.
    void valueTextsAreNumbersOrRefused_data()
    {
        // A choice text is a number, a dash and a description. In "-1-反向" the first dash is the
        // sign and the second one ends the number, giving -1. Hexadecimal is accepted only in
        // front of such a dash: "0x10-十六" gives 16, while "0x10" alone is refused. 2147483647 is
        // the largest 32-bit value and passes; 99999999999 is refused with or without a
        // description.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("used"); // the part the number is read from, for the log
        QTest::newRow("decimal") << "20" << true << 20 << "20";
        QTest::newRow("negative") << "-5" << true << -5 << "-5";
        QTest::newRow("zero choice") << "0-位置模式" << true << 0 << "0";
        QTest::newRow("choice") << "3-位置<->速度" << true << 3 << "3";
        QTest::newRow("negative choice") << "-1-反向" << true << -1 << "-1";
        QTest::newRow("hex choice") << "0x10-十六" << true << 16 << "0x10";
        QTest::newRow("32-bit limit") << "2147483647" << true << 2147483647 << "2147483647";
        QTest::newRow("letters") << "abc" << false << 0 << "";
        QTest::newRow("exponent") << "1e3" << false << 0 << "";
        QTest::newRow("bare hex") << "0x10" << false << 0 << "";
        QTest::newRow("empty") << "" << false << 0 << "";
        QTest::newRow("trailing letters") << "5abc" << false << 0 << "";
        QTest::newRow("beyond 32 bits") << "99999999999" << false << 0 << "";
        QTest::newRow("choice beyond 32 bits") << "99999999999-x" << false << 0 << "";
    }

    // For a refused text only the ok flag is compared, so the value and used columns of those rows
    // play no part.
    void valueTextsAreNumbersOrRefused()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        QFETCH(QString, used);
        const ParaFile::Number n = ParaFile::fileNumber(text);
        QCOMPARE(n.ok, ok);
        if (!ok)
            return;
        QCOMPARE(n.value, value);
        QCOMPARE(n.text, used);
    }

    // Saves changed values and ticks, checks the file's bytes and lines, then loads a fresh
    // catalogue and imports the file, so what comes back can only have come from the file.
    void savedFileImportsBackIntoAFreshCatalogue()
    {
        CatalogueFixture::writeValue(55, "P0609");
        CatalogueFixture::writeValue(1, "P0000");
        // A choice parameter has its number in the table and its display text in this map.
        // writeValue is given the number alone, so the text is set here to match; the saved line
        // carries the text, "1-速度模式".
        m_parameter._ParaTable.CurValue["P0000"] = "1-速度模式";
        tick("P0609", true);
        tick("P0001", true); // manufacturer row: hidden, still written
        // Leaves the full list before saving, so the test also shows that the file holds every
        // parameter and not just the group on show.
        QVERIFY(clickTree(page, "常用参数(C)"));

        const QString file = dir + "/all.korvane";
        ModalAnswerer answerer;
        QString startDir;
        chooseFile(answerer, file);
        // chooseFile has put its own handler into onShown. It is kept and called from the new one,
        // which reads the dialog's start folder first; without the inner call the file dialog
        // would get no file.
        auto choose = answerer.onShown;
        answerer.onShown = [&](QWidget *w) {
            if (auto *d = qobject_cast<QFileDialog *>(w))
                startDir = d->directory().absolutePath();
            choose(w);
        };
        answerer.answer("OK");
        page->saveDataFile();
        // Waits until every queued answer has been used, since the confirmation box may appear
        // only after saveDataFile has returned.
        QTRY_COMPARE(answerer.pending(), 0);
        QVERIFY(answerer.seen().contains("参数保存|参数保存成功！"));
        QCOMPARE(startDir, dir + "/Data/Para"); // first use
        QVERIFY(log().endsWith("保存参数文件成功!!!"));
        // The page goes back to the communication group.
        QCOMPARE(m_parameter._ParaTable.CurGroup, QString("C"));
        QCOMPARE(visibleNumbers(page).first(), QString("C0000"));

        QFile raw(file);
        QVERIFY(raw.open(QFile::ReadOnly));
        // Read as bytes because decoding would hide what is checked here: the CR LF line ends and
        // the GB2312 encoding.
        const QByteArray bytes = raw.readAll();
        QVERIFY(bytes.startsWith("VIVuvev_P\r\n"));
        QVERIFY(bytes.contains(gb2312("【参数编号】P0609")));
        const QStringList lines = readGb2312Lines(file);
        const int parameters = CatalogueFixture::scalar("SELECT count(*) FROM Parameter").toInt();
        QCOMPARE(lines.size(), parameters + 2); // identifier, rows, the empty rest after the end
        QVERIFY(lines.contains("【参数编号】P0609【参数名称】速度一致信号阈值【参数值】55【是否已勾选】1"));
        QVERIFY(lines.contains("【参数编号】P0000【参数名称】控制模式选择【参数值】1-速度模式【是否已勾选】0"));
        QVERIFY(lines.contains("【参数编号】P0001【参数名称】电机型号代码【参数值】1001【是否已勾选】1"));
        QCOMPARE(QSettings(dir + "/Data/config/para.ini", QSettings::IniFormat)
                     .value("ParaFilePath/savepath")
                     .toString(),
                 file);

        // A fresh catalogue, then the file: values and ticks come back.
        delete page;
        // The store is reset before the new page loads. The 10 read for P0609 below shows that the
        // 55 saved earlier is gone, so the later 55 proves the import.
        resetStore();
        page = new parawidget(nullptr);
        page->loadParaTable("Data/VIVuvev_P.mdb");
        model = page->pageModel();
        QCOMPARE(valueOf("P0609"), 10);
        chooseFile(answerer, file);
        page->importDataFile();
        QCOMPARE(valueOf("P0609"), 55);
        QCOMPARE(valueOf("P0000"), 1);
        QCOMPARE(m_parameter._ParaTable.CurValue.value("P0000"), QString("1-速度模式"));
        QVERIFY(ticked("P0609") && ticked("P0001") && !ticked("P0003"));
        QCOMPARE(tickOf("P0609"), QString("1"));
        QVERIFY(log().endsWith("读取操作完成!!!"));
        QVERIFY(!log().contains("丢失"));
        QCOMPARE(m_parameter._ParaFilePath.ImportPath, file);
    }

    // Imports one crafted file that meets each check once. Empty lines and spaces after the
    // identifier are tolerated, a line without a value keeps its parameter, a value over the limit
    // and a missing parameter fall back to the factory value, and everything after the last line
    // falls back too.
    void importChecksOrderLimitsAndBadLines()
    {
        // Starting values that differ from the factory ones, so that keeping and resetting can be
        // told apart: P0001 must still be 1002 afterwards, P0003 must go from 1 to 0 and P0609
        // from 55 to 10.
        CatalogueFixture::writeValue(55, "P0609");
        CatalogueFixture::writeValue(1002, "P0001");
        CatalogueFixture::writeValue(1, "P0003");
        m_parameter._ParaTable.CurValue["P0003"] = "1-以CW方向为正转方向";
        const QString file = dir + "/crafted.korvane";
        // Lines are matched to catalogue rows in number order. P0000 takes 3; P0001 has no value
        // field; P0002 has 9 in a range of 0 to 2; P0004 then stands where P0003 is due.
        writeGb2312(file, {"",
                           "VIVuvev_P   ",
                           "【参数编号】P0000【参数名称】a【参数值】3-位置<->速度【是否已勾选】1",
                           "",
                           "【参数编号】P0001【参数名称】b",
                           "【参数编号】P0002【参数名称】c【参数值】9【是否已勾选】1",
                           "【参数编号】P0004【参数名称】d【参数值】1【是否已勾选】1"});
        ModalAnswerer answerer;
        chooseFile(answerer, file);
        answerer.answer("OK");
        page->importDataFile();

        const QString text = log();
        QCOMPARE(valueOf("P0000"), 3);
        QVERIFY(ticked("P0000"));
        // The short line stands for P0001, which keeps its value.
        QVERIFY(text.contains("参数P0001缺少参数值，已跳过，保持原值！"));
        QCOMPARE(valueOf("P0001"), 1002);
        // 9 lies above the maximum of 2, so the factory value is written, which for P0002 is also
        // 2. The line's tick is dropped along with its value.
        QVERIFY(text.contains("参数P0002当前值：9[0,2],超上限,重新赋默认值：2"));
        QVERIFY(!ticked("P0002"));
        // Line six names P0004 where P0003 stands: P0003 is missing.
        QVERIFY(text.contains("参数P0003丢失,重新赋默认值：0"));
        QCOMPARE(valueOf("P0003"), 0);
        // A reset choice parameter shows its factory choice, not the text it had.
        QCOMPARE(m_parameter._ParaTable.CurValue.value("P0003"), QString("0-以CCW方向为正转方向"));
        // Rows after the last line go back to their factory values.
        QVERIFY(text.contains("参数：P0004以及后续参数丢失，重新赋默认值：0"));
        QCOMPARE(valueOf("P0609"), 10);
        // Every row but P0000 and P0001 went back to its factory value.
        const int rows = CatalogueFixture::scalar("SELECT count(*) FROM Parameter").toInt();
        // The two counts are separate. The one invalid line is P0001, which was kept; the reset
        // ones are P0002, P0003 and all rows from P0004 on, hence the row count less two.
        QVERIFY(text.endsWith("读取操作完成，1行参数值无效，已跳过!!!"));
        QCOMPARE(answerer.seen().mid(1),
                 QStringList{"警告：|1行参数值无效，已跳过，对应参数保持原值！\n"
                             + QString::number(rows - 2)
                             + "个参数在文件中丢失或超出范围，已重新赋出厂值！"});
    }

    // Values that are no numbers are refused line by line: the parameter keeps its value and its
    // tick, and the user is told how many lines were refused. A choice text in hexadecimal
    // imports its number.
    void importRefusesValuesThatAreNoNumbers()
    {
        // One text for each way of not being a number: letters, an exponent, hexadecimal without a
        // choice text, nothing at all, digits followed by letters, and a number beyond 32 bits.
        const QMap<QString, QString> bad = {{"P0604", "abc"}, {"P0605", "1e3"},
                                            {"P0606", "0x10"}, {"P0607", ""},
                                            {"P0608", "5abc"}, {"P0609", "99999999999"}};
        CatalogueFixture::writeValue(55, "P0609");
        QStringList lines{"VIVuvev_P"};
        QSqlQuery q(m_database);
        QVERIFY(q.exec("SELECT NUM, ParaName, CurValue FROM Parameter ORDER BY NUM"));
        // Builds a complete file in number order, so no row counts as missing and nothing is
        // reset. Each line is ticked; a refused line that still passed on its tick would therefore
        // show up in the checks below.
        while (q.next()) {
            const QString number = q.value(0).toString();
            QString value = bad.value(number, q.value(2).toString());
            if (number == "P0003")
                value = "0x1-以CW方向为正转方向";
            lines << ParaFile::allRecord(number, q.value(1).toString(), value, true);
        }
        // Ends the SELECT before the import writes to the same table.
        q.finish();
        const QString file = dir + "/bad.korvane";
        writeGb2312(file, lines);
        // The values the refused parameters must still have. P0609 stands at 55, not at its
        // factory 10, so a reset in place of a skip would be noticed.
        const QMap<QString, int> before = {{"P0604", 100}, {"P0605", 6000}, {"P0606", 6000},
                                           {"P0607", 10},  {"P0608", 20},   {"P0609", 55}};

        ModalAnswerer answerer;
        chooseFile(answerer, file);
        // Puts a screenshot in front of the handler that chooseFile installed; that handler still
        // has to run, or the dialogs would not be handled.
        const auto choose = answerer.onShown;
        answerer.onShown = [&](QWidget *w) {
            if (qobject_cast<QMessageBox *>(w))
                TestSupport::saveShot(w, "para_import_refused.png");
            choose(w);
        };
        answerer.answer("OK");
        page->importDataFile();

        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            QCOMPARE(valueOf(it.key()), it.value());
            QVERIFY2(!ticked(it.key()), qPrintable(it.key()));
            QVERIFY(log().contains("参数" + it.key() + "当前值：" + bad.value(it.key())
                                   + "不是有效数值，已跳过，保持原值！"));
        }
        // A neighbour with a good line took its tick, so the six refusals did not stop the rest of
        // the file.
        QVERIFY(ticked("P0603"));
        QCOMPARE(valueOf("P0003"), 1);
        // The text is kept as the file has it, hexadecimal prefix included, while the table
        // receives the number 1.
        QCOMPARE(m_parameter._ParaTable.CurValue.value("P0003"), QString("0x1-以CW方向为正转方向"));
        QVERIFY(log().endsWith("读取操作完成，6行参数值无效，已跳过!!!"));
        page->resize(1100, 600);
        TestSupport::saveShot(page, "para_import_refused_log.png");
        QCOMPARE(answerer.seen().mid(1),
                 QStringList{"警告：|6行参数值无效，已跳过，对应参数保持原值！"});
    }

    // A damaged line stands for its own row when its number reads, and changes nothing else; a
    // line that names no parameter is skipped; a file in which no data line reads is no
    // parameter file and changes nothing. The box counts what happened.
    void damagedLinesChangeOnlyTheirOwnRows_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("imported"); // false: no parameter changes
        QTest::newRow("value and tick missing")
            << "fields" << QStringList{"警告：|1行参数值无效，已跳过，对应参数保持原值！"} << true;
        QTest::newRow("extra line naming nothing")
            << "extra" << QStringList{"警告：|1行无法识别，已跳过！"} << true;
        QTest::newRow("line naming a parameter the catalogue lacks")
            << "unknown" << QStringList{"警告：|1行无法识别，已跳过！"} << true;
        QTest::newRow("line of a megabyte")
            << "long" << QStringList{"警告：|1行无法识别，已跳过！"} << true;
        QTest::newRow("UTF-8 text")
            << "utf8" << QStringList{"警告：|文件中没有可识别的参数行，不是本程序的参数文件，未导入任何参数！"}
            << false;
    }

    // Starts from a file that imports without complaint, applies one kind of damage at or before
    // the line of P0607 and compares all values with the expected map. That the later rows still
    // match shows that an extra line does not shift the ones after it.
    void damagedLinesChangeOnlyTheirOwnRows()
    {
        QFETCH(QString, damage);
        QFETCH(QStringList, boxes);
        QFETCH(bool, imported);
        CatalogueFixture::writeValue(55, "P0607");
        // Filled by goodFile with the value each parameter should have after the import; a branch
        // below corrects it where the damage changes the outcome.
        QMap<QString, int> expected;
        QStringList lines = goodFile(&expected);
        const int at = groupPNumbers().indexOf("P0607") + 1;
        const QString file = dir + "/damaged.korvane";
        if (damage == "fields") {
            lines[at] = "【参数编号】P0607【参数名称】x";
            // A line without a value keeps what the parameter had, the 55 written above, and not
            // the value of the good file.
            expected["P0607"] = 55;
        } else if (damage == "extra") {
            lines.insert(at, "P0607 = 12");
        } else if (damage == "unknown") {
            lines.insert(at, ParaFile::allRecord("P0699", "x", "1", true));
        } else if (damage == "long") {
            // 1048576 characters after a readable number. The line is put in front of the real
            // P0607 line, which must still be imported.
            lines.insert(at, "【参数编号】P0607" + QString(1 << 20, 'x'));
        }
        // The identifier is plain ASCII and has the same bytes in UTF-8 and GB2312, so it still
        // matches; it is the data lines that become unreadable. Nothing may change, so the
        // expected values are replaced with the present ones.
        if (damage == "utf8") {
            QFile f(file);
            QVERIFY(f.open(QFile::WriteOnly));
            f.write(lines.join("\r\n").toUtf8());
            for (auto it = expected.begin(); it != expected.end(); ++it)
                it.value() = valueOf(it.key());
        } else {
            QVERIFY(writeGb2312Lines(file, lines));
        }

        ModalAnswerer answerer;
        chooseFile(answerer, file);
        const auto choose = answerer.onShown;
        answerer.onShown = [&](QWidget *w) {
            if (qobject_cast<QMessageBox *>(w))
                TestSupport::saveShot(w, "para_damaged_" + damage + ".png");
            choose(w);
        };
        answerer.setDefaultAnswer("OK");
        page->importDataFile();
        QCOMPARE(answerer.seen().mid(1), boxes);
        QCOMPARE(mismatches(expected), QStringList());
        // None of these kinds of damage may send a parameter back to its factory value; that is
        // for missing or out-of-range ones.
        QVERIFY(!log().contains("重新赋默认值"));
        // A refused line is shown by its first characters only.
        QVERIFY(log().size() < 20000);
        if (!imported)
            QVERIFY(!ticked("P0000"));
    }

    // Lines and values of a file reach the message pane as text: markup in them is shown, never
    // run (an image tag would make the pane load whatever file it names).
    void fileTextIsShownAsText()
    {
        const QString tag = "<img src=\"" + dir + "/none.png\">";
        QMap<QString, int> expected;
        QStringList lines = goodFile(&expected);
        const int at = groupPNumbers().indexOf("P0607") + 1;
        // The line of P0607 is replaced first and the tag line inserted before it afterwards; the
        // other way round, the same index would hit the tag line.
        lines[at] = ParaFile::allRecord("P0607", "x", "<b>5</b>", true);
        lines.insert(at, tag);
        const QString file = dir + "/markup.korvane";
        QVERIFY(writeGb2312Lines(file, lines));
        ModalAnswerer answerer;
        chooseFile(answerer, file);
        answerer.setDefaultAnswer("OK");
        page->importDataFile();

        auto *pane = page->findChild<QTextBrowser *>("textBrowser");
        QVERIFY(log().contains("无法识别的行，已跳过：" + ParaFile::excerpt(tag)));
        QVERIFY(log().contains("参数P0607当前值：<b>5</b>不是有效数值"));
        // Text that was inserted as text appears in toHtml with its angle brackets escaped, so a
        // bare "<img" could only come from a real image in the pane.
        QVERIFY(!pane->toHtml().contains("<img"));
        QVERIFY(!pane->toHtml().contains("<b>"));

        // A project's parameter set goes to the same pane the same way.
        page->OpenParaByPro(file);
        QVERIFY(!pane->toHtml().contains("<img"));
        // Two occurrences, one for each import: the pane still shows the first import's messages
        // when the project set is opened.
        QCOMPARE(log().count(ParaFile::excerpt(tag)), 2);
    }

    // The identifier is compared with regard to letter case, so "vivuvev_p" is refused. The file
    // has a good line that would set P0000 to 1; the value staying 0 shows that the lines after a
    // wrong identifier are not applied.
    void wrongIdentifierChangesNothing()
    {
        CatalogueFixture::writeValue(55, "P0609");
        const QString file = dir + "/wrong.korvane";
        writeGb2312(file, {"vivuvev_p", "【参数编号】P0000【参数名称】a【参数值】1【是否已勾选】1"});
        ModalAnswerer answerer;
        chooseFile(answerer, file);
        answerer.answer("OK");
        page->importDataFile();
        QVERIFY(answerer.seen().contains("警告：|参数文件ID错误！"));
        QVERIFY(log().contains("导入失败...\n参数文件ID错误！\n读取操作完成!!!"));
        QCOMPARE(valueOf("P0609"), 55);
        QCOMPARE(valueOf("P0000"), 0);

        // A cancelled dialog changes nothing either.
        chooseFile(answerer, QString());
        page->importDataFile();
        QVERIFY(log().endsWith("取消读取操作!!!"));
    }

    void tickedParametersFileSavesAndImports()
    {
        ModalAnswerer answerer;
        answerer.answer("OK");
        page->SaveCheckedPara();
        // An exact comparison: with nothing ticked, the box is the only window shown and no file
        // dialog opens.
        QCOMPARE(answerer.seen(), QStringList{"警告：|没有可保存的勾选参数！"});
        QVERIFY(log().endsWith("无保存项!!!"));

        CatalogueFixture::writeValue(20, "P0609");
        // Ticked in the order P0609, P0000, yet the file lists them by number. Its lines have no
        // tick field, since being listed means being ticked.
        tick("P0609", true);
        tick("P0000", true);
        const QString file = dir + "/ticked.pkorvane";
        chooseFile(answerer, file);
        answerer.answer("OK");
        page->SaveCheckedPara();
        QTRY_COMPARE(answerer.pending(), 0);
        QCOMPARE(readGb2312Lines(file),
                 (QStringList{"VIVuvev_P_CheckedPara",
                              "【参数编号】P0000【参数名称】控制模式选择【参数值】0-位置模式",
                              "【参数编号】P0609【参数名称】速度一致信号阈值【参数值】20", ""}));
        QCOMPARE(QSettings(dir + "/Data/config/para.ini", QSettings::IniFormat)
                     .value("ParaFilePath/savecheckedpath")
                     .toString(),
                 file);

        // Importing leaves exactly the listed parameters ticked; numbers that are not plain
        // parameter numbers select nothing.
        tick("P0003", true);
        const QString other = dir + "/other.pkorvane";
        // Five lines, five outcomes. P0903 comes twice, with 100 and then 80; "P0'%1" holds a
        // quote and a placeholder that must not disturb a query or a message; P0604 has no
        // readable number; P0609 has 101 in a range of 0 to 100.
        writeGb2312(other, {"VIVuvev_P_CheckedPara",
                            "【参数编号】P0903【参数名称】x【参数值】100",
                            "【参数编号】P0'%1【参数名称】x【参数值】1",
                            "【参数编号】P0604【参数名称】x【参数值】1e3",
                            "【参数编号】P0609【参数名称】x【参数值】101",
                            "【参数编号】P0903【参数名称】x【参数值】80"});
        chooseFile(answerer, other);
        answerer.answer("OK");
        page->importCheckedPara();
        // One invalid value (P0604), one unknown number (P0'%1) and one reset (P0609). The
        // repeated P0903 is in none of these counts and appears only in the message pane.
        QCOMPARE(answerer.seen().last(),
                 QString("警告：|1行参数值无效，已跳过，对应参数保持原值！\n"
                         "1行无法识别，已跳过！\n"
                         "1个参数在文件中丢失或超出范围，已重新赋出厂值！"));
        // P0609 is ticked although its value was out of range and reset to 10. This differs from
        // the full file's import, where an over-limit line also loses its tick. P0604, whose value
        // was refused, is not ticked.
        QVERIFY(ticked("P0903") && ticked("P0609"));
        QVERIFY(!ticked("P0003") && !ticked("P0000") && !ticked("P0604"));
        QCOMPARE(valueOf("P0604"), 100);
        QVERIFY(log().contains("参数P0604当前值：1e3不是有效数值，已跳过，保持原值！"));
        // A parameter listed twice takes its last line's value.
        QCOMPARE(valueOf("P0903"), 80);
        QVERIFY(log().contains("参数P0903重复，前一行已跳过，取最后一行的值！"));
        QVERIFY(log().contains("参数P0'%1不在参数表中，已跳过！"));
        QVERIFY(log().contains("参数P0609当前值：101[0,100],超上限,重新赋默认值：10"));
        QCOMPARE(valueOf("P0609"), 10);
        // The page ends showing the ticked parameters.
        QCOMPARE(page->pageFilter(), QString("(Sign like '%1%') AND (NUM like '%P%')"));
        QCOMPARE(visibleNumbers(page), (QStringList{"P0609", "P0903"}));
        QCOMPARE(m_parameter._ParaFilePath.ImportCheckedPath, other);

        // The same lines as UTF-8 are no parameter file: the ticks stay as they were.
        const QString utf8 = dir + "/utf8.pkorvane";
        {
            QFile f(utf8);
            QVERIFY(f.open(QFile::WriteOnly));
            f.write("VIVuvev_P_CheckedPara\r\n"
                    + QString("【参数编号】P0000【参数名称】x【参数值】1\r\n").toUtf8());
        }
        chooseFile(answerer, utf8);
        answerer.answer("OK");
        page->importCheckedPara();
        QCOMPARE(answerer.seen().last(),
                 QString("警告：|文件中没有可识别的参数行，不是本程序的参数文件，未导入任何参数！"));
        QVERIFY(ticked("P0903") && ticked("P0609") && !ticked("P0000"));

        // The next import starts at the file chosen last.
        QString startFile;
        // Replaces the earlier handler altogether: this dialog is only looked at for the file it
        // has selected and then cancelled by the empty answer below.
        answerer.onShown = [&](QWidget *w) {
            if (auto *d = qobject_cast<QFileDialog *>(w))
                startFile = d->selectedFiles().value(0);
        };
        answerer.answer(QString());
        page->importCheckedPara();
        // The path is remembered even though the import of that file was refused.
        QCOMPARE(startFile, utf8);
    }

    // A ticked file's number names exactly one parameter: a part of a number or another letter
    // case names none.
    void tickedFileNumbersMatchExactly_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("hit"); // the parameter ticked and set, or none
        QTest::newRow("exact") << "P0609" << "P0609";
        QTest::newRow("part of a number") << "P06" << "";
        QTest::newRow("lower case") << "p0609" << "";
        QTest::newRow("wildcard") << "P060_" << "";
    }

    // Imports one line with the value 7 and collects every row whose value left its default and
    // every tick. Both lists must name the hit alone or be empty, so a loose match on more rows
    // would show. An SQL LIKE would take "_" as any character and could match P0600 to P0609 for
    // "P060_".
    void tickedFileNumbersMatchExactly()
    {
        QFETCH(QString, number);
        QFETCH(QString, hit);
        const QString file = dir + "/exact.pkorvane";
        writeGb2312(file, {"VIVuvev_P_CheckedPara", "【参数编号】" + number + "【参数名称】x【参数值】7"});
        ModalAnswerer answerer;
        chooseFile(answerer, file);
        answerer.setDefaultAnswer("OK");
        page->importCheckedPara();
        QSqlQuery q(m_database);
        QVERIFY(q.exec("SELECT NUM, CurValue, DefValue FROM Parameter"));
        QStringList changed;
        QStringList tickedNumbers;
        while (q.next()) {
            // Works because the fresh catalogue starts with every value at its default, and 7
            // differs from the default 10 of P0609.
            if (q.value(1) != q.value(2))
                changed << q.value(0).toString();
        }
        q.finish();
        for (const QString &n : groupPNumbers())
            if (ticked(n))
                tickedNumbers << n;
        const QStringList expected = hit.isEmpty() ? QStringList() : QStringList{hit};
        QCOMPARE(changed, expected);
        QCOMPARE(tickedNumbers, expected);
        if (hit.isEmpty())
            QVERIFY(log().contains("参数" + number + "不在参数表中，已跳过！"));
    }

    // Saves a set into a project folder, shortens it by one parameter and opens it on a fresh
    // catalogue. The file takes the folder's name, so "pump" holds pump.korvane.
    void projectParameterSetSavesAndOpens()
    {
        const QString project = dir + "/pump";
        QDir().mkpath(project);
        CatalogueFixture::writeValue(55, "P0609");
        tick("P0609", true);
        page->saveParaToPro(project);
        const QString file = project + "/pump.korvane";
        QCOMPARE(readGb2312Lines(file).first(), QString("VIVuvev_P"));
        // The confirmation goes by itself.
        auto confirmation = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (qobject_cast<QMessageBox *>(w) && w->isVisible()
                    && w->windowTitle() == "工程项目保存")
                    return true;
            return false;
        };
        QVERIFY(confirmation());
        QTRY_VERIFY_WITH_TIMEOUT(!confirmation(), 5000);

        // Drop the last lines: those parameters go back to factory values on opening.
        QStringList lines = readGb2312Lines(file);
        // The first removal drops the empty rest after the final line end; only the next one takes
        // a parameter line. Hence exactly one parameter is reported as missing.
        lines.removeLast();
        const QString last = lines.takeLast();
        writeGb2312(file, lines);

        delete page;
        resetStore();
        page = new parawidget(nullptr);
        page->loadParaTable("Data/VIVuvev_P.mdb");
        model = page->pageModel();
        ModalAnswerer answerer;
        answerer.answer("OK");
        page->OpenParaByPro(file);
        QCOMPARE(answerer.seen(),
                 QStringList{"警告：|1个参数在文件中丢失或超出范围，已重新赋出厂值！"});
        QCOMPARE(valueOf("P0609"), 55);
        QVERIFY(ticked("P0609"));
        const QString lastNumber = ParaFile::parseAllLine(last).number;
        QVERIFY(log().contains("参数：" + lastNumber + "以及后续参数丢失，重新赋默认值："));

        // A missing set leaves the values as they are, and says so.
        answerer.answer("OK");
        page->OpenParaByPro(project + "/none.korvane");
        // Index 1 is the second box of this answerer. Opening a project set shows no file dialog,
        // so the box about the missing parameter is at index 0.
        QCOMPARE(answerer.seen().value(1), "警告：|工程参数文件不存在：\n" + project + "/none.korvane\n参数为出厂值。");
        QCOMPARE(valueOf("P0609"), 55);
    }

    // Nine rows, each way of importing with each kind of surplus content.
    void importOfAnySizeEnds_data()
    {
        QTest::addColumn<QString>("kind");    // import, project, checked
        QTest::addColumn<QString>("content"); // junk, repeated, oversized
        for (const char *kind : {"import", "project", "checked"})
            for (const char *content : {"junk", "repeated", "oversized"})
                QTest::addRow("%s, %s", kind, content) << QString(kind) << QString(content);
    }

    // A good set followed by thousands of unreadable or repeated lines imports the set and lists
    // only the first few skipped lines, then how many more; a file far larger than any parameter
    // set is refused with a box before anything is read.
    void importOfAnySizeEnds()
    {
        QFETCH(QString, kind);
        QFETCH(QString, content);
        const bool checked = kind == "checked";
        QMap<QString, int> expected;
        QStringList good = goodFile(&expected);
        if (checked) {
            // A ticked file of three parameters.
            good = QStringList{ParaFile::CheckedId};
            expected.clear();
            for (const char *number : {"P0604", "P0605", "P0609"}) {
                good << ParaFile::checkedRecord(number, "x", "7");
                expected.insert(number, 7);
            }
        }
        QStringList lines = good;
        // 3000 surplus lines stay below the size limit and test the listing of skips; 60000 lines
        // and the block added below are meant to exceed it.
        const int extra = content == "oversized" ? 60000 : 3000;
        // Repeats only data lines: 1 + i % (size - 1) leaves out the identifier at index 0. With
        // the four lines of a ticked file the index runs 1, 2, 3, 1 and so on.
        for (int i = 0; lines.size() < good.size() + extra; ++i)
            lines << (content == "junk" ? QString("第%1行不是参数行，只是一些文字而已……").arg(i)
                                        : good.at(1 + i % (good.size() - 1)));
        // 40000 lines of 91 characters, about 3.6 million more, so that even the short ticked file
        // becomes far too large.
        if (content == "oversized")
            lines << QString(QString(90, 'x') + "\n").repeated(40000);
        const QString file = dir + (checked ? "/big.pkorvane" : "/big.korvane");
        writeGb2312(file, lines);
        // Neither the factory 10 nor the 7 of the ticked file, so an oversized file that was
        // partly read would change it.
        CatalogueFixture::writeValue(55, "P0609");

        ModalAnswerer answerer;
        answerer.setDefaultAnswer("OK");
        if (kind == "project") {
            page->OpenParaByPro(file);
        } else {
            chooseFile(answerer, file);
            if (checked)
                page->importCheckedPara();
            else
                page->importDataFile();
        }
        const QString text = log();
        // Keeps the warning boxes and leaves out the file dialog, which a project set does not
        // show, so one check fits all three ways.
        const QStringList boxes = answerer.seen().filter("警告：|");
        if (content == "oversized") {
            QCOMPARE(boxes.size(), 1);
            QVERIFY2(boxes.first().startsWith("警告：|文件过大，不是参数文件，未导入任何参数："),
                     qPrintable(boxes.first()));
            QCOMPARE(valueOf("P0609"), 55);
            QVERIFY(!text.contains("已跳过"));
            return;
        }
        QCOMPARE(mismatches(expected), QStringList());
        // The skipped lines are listed up to a few, then counted.
        const QStringList logLines = text.split('\n');
        // Counts lines by how a skip message begins. The closing line with the remaining number
        // starts with "另有" and is not counted.
        const int listed =
            logLines.filter(QRegularExpression("^(无法识别的行|行过长|参数).*已跳过")).size();
        QVERIFY2(listed == ParaFile::kListedSkips, qPrintable(QString::number(listed)));
        // Listed and unlisted skips together make up the 3000 surplus lines. This holds for a
        // repeated ticked file too: 3003 data lines name three parameters, and the last line of
        // each is the one used.
        QVERIFY2(text.contains(QString("另有%1行已跳过，未逐行列出").arg(extra - listed)),
                 qPrintable(text.right(400)));
    }
};

QTEST_MAIN(tst_parafiles)
#include "tst_parafiles.moc"
