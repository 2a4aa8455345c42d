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
QByteArray gb2312(const QString &text)
{
    return QTextCodec::codecForName("GB2312")->fromUnicode(text);
}

QStringList readGb2312Lines(const QString &path)
{
    QFile f(path);
    if (!f.open(QFile::ReadOnly))
        return {};
    return QTextCodec::codecForName("GB2312")->toUnicode(f.readAll()).split("\r\n");
}

void writeGb2312(const QString &path, const QStringList &lines)
{
    QFile f(path);
    QVERIFY(f.open(QFile::WriteOnly | QFile::Truncate));
    f.write(gb2312(lines.join("\r\n") + "\r\n"));
}
} // namespace

class tst_parafiles : public QObject
{
    Q_OBJECT

    parawidget *page = nullptr;
    QSqlBugModel *model = nullptr;
    QString dir;

    QString log() const { return page->findChild<QTextBrowser *>("textBrowser")->toPlainText(); }

    void tick(const QString &number, bool on)
    {
        QVERIFY(clickTree(page, "参数一览表"));
        const int r = rowOf(model, 1, number);
        QVERIFY(r >= 0);
        model->setData(model->index(r, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }

    bool ticked(const QString &number) const
    {
        QSqlQuery q(m_database);
        q.exec(QString("SELECT \"index\" FROM Parameter WHERE NUM = '%1'").arg(number));
        return q.next() && m_checkState.value(q.value(0).toInt()) == Qt::Checked;
    }

private slots:
    void initTestCase() { initParaResources(); }

    void init()
    {
        page = loadedPage();
        model = page->pageModel();
        dir = AppPath::programDir();
    }

    void cleanup()
    {
        delete page;
        page = nullptr;
        data_sql::closeDB();
    }

    void linesAreParsedByTheirBrackets_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("plain") << "【参数编号】P0609【参数名称】x【参数值】20【是否已勾选】0" << true
                               << "P0609" << 20 << false;
        QTest::newRow("choice") << "【参数编号】P0000【参数名称】x【参数值】3-速度【是否已勾选】1"
                                << true << "P0000" << 3 << true;
        QTest::newRow("any tick") << "【参数编号】P0000【参数名称】x【参数值】-5【是否已勾选】yes"
                                  << true << "P0000" << -5 << true;
        QTest::newRow("no digits") << "【参数编号】P0000【参数名称】x【参数值】abc【是否已勾选】1"
                                   << true << "P0000" << 0 << true;
        QTest::newRow("long number") << "【参数编号】P060912【参数名称】x【参数值】1【是否已勾选】1"
                                     << true << "P0609" << 1 << true;
        QTest::newRow("short row") << "【参数编号】P0609【参数名称】x" << false << "" << 0 << true;
    }

    void linesAreParsedByTheirBrackets()
    {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        QFETCH(QString, number);
        QFETCH(int, value);
        QFETCH(bool, ticked);
        const ParaFile::Line l = ParaFile::parseAllLine(line);
        QCOMPARE(l.valid, valid);
        if (!valid)
            return;
        QCOMPARE(l.number, number);
        QCOMPARE(ParaFile::numericValue(l.value), value);
        QCOMPARE(l.ticked, ticked);
        QCOMPARE(ParaFile::choiceNumber("0x10-测试"), 16);
        QCOMPARE(ParaFile::parseCheckedLine("【参数编号】P0609【参数名称】x【参数值】20").value,
                 QString("20"));
    }

    void savedFileImportsBackIntoAFreshCatalogue()
    {
        CatalogueFixture::writeValue(55, "P0609");
        CatalogueFixture::writeValue(1, "P0000");
        m_parameter._ParaTable.CurValue["P0000"] = "1-速度模式";
        tick("P0609", true);
        tick("P0001", true); // manufacturer row: hidden, still written
        QVERIFY(clickTree(page, "常用参数(C)"));

        const QString file = dir + "/all.korvane";
        ModalAnswerer answerer;
        QString startDir;
        chooseFile(answerer, file);
        auto choose = answerer.onShown;
        answerer.onShown = [&](QWidget *w) {
            if (auto *d = qobject_cast<QFileDialog *>(w))
                startDir = d->directory().absolutePath();
            choose(w);
        };
        answerer.answer("OK");
        page->saveDataFile();
        QTRY_COMPARE(answerer.pending(), 0);
        QVERIFY(answerer.seen().contains("参数保存|参数保存成功！"));
        QCOMPARE(startDir, dir + "/Data/Para"); // first use
        QVERIFY(log().endsWith("保存参数文件成功!!!"));
        // The page goes back to the communication group.
        QCOMPARE(m_parameter._ParaTable.CurGroup, QString("C"));
        QCOMPARE(visibleNumbers(page).first(), QString("C0000"));

        QFile raw(file);
        QVERIFY(raw.open(QFile::ReadOnly));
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

    void importChecksOrderLimitsAndBadLines()
    {
        CatalogueFixture::writeValue(55, "P0609");
        CatalogueFixture::writeValue(1, "P0003");
        m_parameter._ParaTable.CurValue["P0003"] = "1-以CW方向为正转方向";
        const QString file = dir + "/crafted.korvane";
        writeGb2312(file, {"",
                           "VIVuvev_P   ",
                           "【参数编号】P0000【参数名称】a【参数值】3-位置<->速度【是否已勾选】1",
                           "",
                           "【参数编号】P0001【参数名称】b",
                           "【参数编号】P0001【参数名称】b【参数值】9999999【是否已勾选】1",
                           "【参数编号】P0002【参数名称】c【参数值】2【是否已勾选】0",
                           "【参数编号】P0004【参数名称】d【参数值】1【是否已勾选】1"});
        ModalAnswerer answerer;
        chooseFile(answerer, file);
        page->importDataFile();

        const QString text = log();
        QCOMPARE(valueOf("P0000"), 3);
        QVERIFY(ticked("P0000"));
        QVERIFY(text.contains("无效行，已跳过：【参数编号】P0001【参数名称】b"));
        QVERIFY(text.contains("参数P0001当前值：9999999[0,65535],超上限,重新赋默认值：1001"));
        QVERIFY(!ticked("P0001"));
        QVERIFY(!ticked("P0002"));
        // Line four names P0004 where P0003 stands: P0003 is missing.
        QVERIFY(text.contains("参数P0003丢失,重新赋默认值：0"));
        QCOMPARE(valueOf("P0003"), 0);
        // A reset choice parameter shows its factory choice, not the text it had.
        QCOMPARE(m_parameter._ParaTable.CurValue.value("P0003"), QString("0-以CCW方向为正转方向"));
        // Rows after the last line go back to their factory values.
        QVERIFY(text.contains("参数：P0004以及后续参数丢失，重新赋默认值：0"));
        QCOMPARE(valueOf("P0609"), 10);
        QVERIFY(text.endsWith("读取操作完成!!!"));
        QVERIFY(answerer.seen().isEmpty() || !answerer.seen().join(' ').contains("ID"));
    }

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
        QCOMPARE(answerer.seen(), QStringList{"警告：|没有可保存的勾选参数！"});
        QVERIFY(log().endsWith("无保存项!!!"));

        CatalogueFixture::writeValue(20, "P0609");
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
        writeGb2312(other, {"VIVuvev_P_CheckedPara",
                            "【参数编号】P0903【参数名称】x【参数值】100",
                            "【参数编号】P0'%1【参数名称】x【参数值】1",
                            "【参数编号】P0609【参数名称】x【参数值】101"});
        chooseFile(answerer, other);
        page->importCheckedPara();
        QVERIFY(ticked("P0903") && ticked("P0609"));
        QVERIFY(!ticked("P0003") && !ticked("P0000"));
        QCOMPARE(valueOf("P0903"), 100);
        QVERIFY(log().contains("参数P0'%1不在参数表中，已跳过！"));
        QVERIFY(log().contains("参数P0609当前值：101[0,100],超上限,重新赋默认值：10"));
        QCOMPARE(valueOf("P0609"), 10);
        // The page ends showing the ticked parameters.
        QCOMPARE(page->pageFilter(), QString("(Sign like '%1%') AND (NUM like '%P%')"));
        QCOMPARE(visibleNumbers(page), (QStringList{"P0609", "P0903"}));
        QCOMPARE(m_parameter._ParaFilePath.ImportCheckedPath, other);

        // The next import starts at the file chosen last.
        QString startFile;
        answerer.onShown = [&](QWidget *w) {
            if (auto *d = qobject_cast<QFileDialog *>(w))
                startFile = d->selectedFiles().value(0);
        };
        answerer.answer(QString());
        page->importCheckedPara();
        QCOMPARE(startFile, other);
    }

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
        lines.removeLast();
        const QString last = lines.takeLast();
        writeGb2312(file, lines);

        delete page;
        resetStore();
        page = new parawidget(nullptr);
        page->loadParaTable("Data/VIVuvev_P.mdb");
        model = page->pageModel();
        page->OpenParaByPro(file);
        QCOMPARE(valueOf("P0609"), 55);
        QVERIFY(ticked("P0609"));
        const QString lastNumber = ParaFile::parseAllLine(last).number;
        QVERIFY(log().contains("参数：" + lastNumber + "以及后续参数丢失，重新赋默认值："));

        // A missing set leaves the delivered values.
        page->OpenParaByPro(project + "/none.korvane");
        QCOMPARE(valueOf("P0609"), 55);
    }
};

QTEST_MAIN(tst_parafiles)
#include "tst_parafiles.moc"
