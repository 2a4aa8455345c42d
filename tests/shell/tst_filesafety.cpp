// Every file the program writes is replaced whole or not at all: on a full disk and on a disk that
// takes no writes, each writer keeps the old file and says so in a box naming the file and the
// cause. A project save that failed keeps the project open; a save with nothing whole to save is
// refused; a value typed without Enter is saved by the menu's save.
#include <QtTest>

#include "../para/pagefixture.h"
#include "curve/datacurve.h"
#include "curve/triggersetting.h"
#include "enterservo.h"
#include "para/parafile.h"
#include "para/parawidget.h"
#include "projectManagement/outlinechoose.h"
#include "shellfixture.h"
#include "sql/data_sql.h"
#include "System/apppath.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTextCodec>
#include <QTabWidget>
#include <qcustomplot.h>

#include <memory>

#include <sys/mount.h>

using ShellFixture::child;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void putBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// A small disk of its own, so it can be filled or made read-only without touching the machine's.
struct SmallDisk
{
    QString dir;
    bool mounted = false;
    explicit SmallDisk(const QString &at = TestSupport::tempDir())
        : dir(at)
    {
        QDir().mkpath(dir);
        mounted = mount("tmpfs", qPrintable(dir), "tmpfs", 0, "size=4m") == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            umount2(qPrintable(dir), MNT_DETACH);
    }
    bool readOnly(bool on)
    {
        return mount("tmpfs", qPrintable(dir), "tmpfs", MS_REMOUNT | (on ? MS_RDONLY : 0),
                     "size=4m")
               == 0;
    }
    // Takes every free block; removing the filler gives them back.
    void fill()
    {
        QFile filler(dir + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
    }
    void unfill() { QFile::remove(dir + "/filler"); }
};

} // namespace

class tst_FileSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void everyWriterKeepsTheOldFile_data();
    void everyWriterKeepsTheOldFile();
    void failedSaveKeepsTheProjectOpen();
    void saveWithNothingWholeIsRefused_data();
    void saveWithNothingWholeIsRefused();
    void menuSaveTakesTheOpenEditor();
    void unfitProjectNameIsRefused_data();
    void unfitProjectNameIsRefused();
    void wizardStaysInFrontOfItsFileDialog();

private:
    // A project "Pump" with one curve, saved once, in a program folder under `programDir`.
    void openProject(const QString &programDir);
    datacurve *scope() const { return qobject_cast<datacurve *>(window->pageTabs()->widget(1)); }

    MainWindow *window = nullptr;
    QString root;
};

void tst_FileSafety::initTestCase()
{
    initShellResources();
    ShellFixture::isolateUserFolders();
    qApp->setQuitOnLastWindowClosed(false);
}

void tst_FileSafety::cleanup()
{
    delete window;
    window = nullptr;
    data_sql::closeDB();
}

void tst_FileSafety::openProject(const QString &programDir)
{
    ShellFixture::resetStore();
    PageFixture::resetStore();
    data_sql::closeDB();
    QDir().mkpath(programDir + "/Data");
    QFile::copy(CatalogueFixture::deliveredCatalogue(), programDir + "/Data/VIVuvev_P.mdb");
    AppPath::setProgramDir(programDir);
    root = programDir + "/ZOVUVORARU";
    window = ShellFixture::makeWindow();
    OutLineChoose *wizard = window->startPage()->outLineChoose;
    wizard->show();
    child<QPushButton>(wizard, "pushButton")->click();
    child<QLineEdit>(wizard, "lineEdit")->setText(root + "/Pump.ZTPro");
    child<QPushButton>(wizard, "pushButton_8")->click();
    QVERIFY(window->paraPage());
    window->savefile();
    QVERIFY(scope());
    // Curves on the oscilloscope page, so the project also has a curve file to write.
    const QString curves = programDir + "/in.csv";
    putBytes(curves, QTextCodec::codecForName("GB2312")->fromUnicode(QStringLiteral(
                         "文件识别标志(ID),KorVane_CurveData_PMotor\n采样模式(M),单次采样模式\n"
                         "采样时间(t),x\n基础采样周期(T/us),62.5\n采样分频数(n),16\n"
                         "采样周期(Tn/ms),1\n采样点数(N),3\n反馈速度(rpm),NULL,NULL,NULL\n"
                         "1,NULL,NULL,NULL\n-2,NULL,NULL,NULL\n3,NULL,NULL,NULL\n")));
    scope()->OpenDataByPro(curves);
    window->savefile();
    QVERIFY(QFile::exists(root + "/Pump/Pump.csv"));
}

void tst_FileSafety::everyWriterKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("file"); // relative to the program folder
    for (const char *disk : {"full", "read-only"}) {
        auto row = [disk](const char *writer, const char *file) {
            QTest::addRow("%s, %s", writer, disk) << QString(writer) << QString(file);
        };
        row("project file", "ZOVUVORARU/Pump.ZTPro");
        row("parameter set", "ZOVUVORARU/Pump/Pump.korvane");
        row("curve file", "ZOVUVORARU/Pump/Pump.csv");
        row("export", "Data/Para/all.korvane");
        row("checked parameters", "Data/Para/ticked.pkorvane");
        row("remembered paths", "Data/config/para.ini");
        row("scope settings", "curve/config/scope.ini");
        row("trigger settings", "curve/config/trigger.ini");
        row("recent projects", "projectManagement/ProPath.ini");
    }
}

void tst_FileSafety::everyWriterKeepsTheOldFile()
{
    QFETCH(QString, writer);
    QFETCH(QString, file);
    const bool full = QString(QTest::currentDataTag()).endsWith("full");
    const QString prog = TestSupport::tempDir();
    openProject(prog);
    parawidget *page = window->paraPage();
    page->pageModel()->setData(page->pageModel()->index(0, 0), Qt::Checked, Qt::CheckStateRole);

    // The file's folder on a disk of its own.
    const QString path = prog + "/" + file;
    SmallDisk disk(QFileInfo(path).absolutePath());
    if (!disk.mounted)
        QSKIP("needs a tmpfs of its own (root with mount rights)");
    const QByteArray old = file.endsWith(".ini") ? QByteArray("[old]\nkey=1\n")
                                                 : QByteArray("old content\r\n");
    putBytes(path, old);
    if (full)
        disk.fill();
    else
        QVERIFY(disk.readOnly(true));

    ModalAnswerer answerer;
    answerer.setDefaultAnswer("OK");
    if (writer == "project file") {
        OutLineChoose *wizard = window->startPage()->outLineChoose;
        wizard->show();
        child<QPushButton>(wizard, "pushButton")->click();
        child<QLineEdit>(wizard, "lineEdit")->setText(path);
        child<QPushButton>(wizard, "pushButton_8")->click();
        QVERIFY(wizard->isVisible());
        wizard->close();
    } else if (writer == "parameter set") {
        window->savefile();
    } else if (writer == "curve file") {
        QVERIFY(!scope()->saveDataToPro(root + "/Pump"));
    } else if (writer == "export") {
        PageFixture::chooseFile(answerer, path);
        answerer.answer("Yes"); // the dialog's own question: replace the file?
        page->saveDataFile();
    } else if (writer == "checked parameters") {
        PageFixture::chooseFile(answerer, path);
        answerer.answer("Yes");
        page->SaveCheckedPara();
    } else if (writer == "remembered paths") {
        m_parameter._ParaFilePath.SavePath = prog + "/x.korvane";
        page->paraFilePath(3);
    } else if (writer == "scope settings") {
        scope()->closed();
    } else if (writer == "trigger settings") {
        TriggerSetting trigger;
        trigger.closed();
    } else if (writer == "recent projects") {
        window->startPage()->writeProPath(prog + "/other.ZTPro");
    }

    const QString cause = full ? "磁盘空间不足" : "磁盘为只读";
    const QString box = "保存失败|文件未能保存，原文件保持不变：\n" + path + "\n原因：" + cause;
    QStringList boxes = answerer.seen().filter("保存失败|");
    QVERIFY2(boxes.size() == 1, qPrintable(answerer.seen().join("\n")));
    QVERIFY2(boxes.first().startsWith(box), qPrintable(boxes.first()));
    QCOMPARE(fileBytes(path), old);
    // Nothing half-written is left beside it.
    disk.unfill();
    QVERIFY(disk.readOnly(false));
    const QStringList beside = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files);
    for (const QString &name : beside)
        QVERIFY2(!name.contains(QFileInfo(path).fileName() + "."), qPrintable(name));
}

void tst_FileSafety::failedSaveKeepsTheProjectOpen()
{
    openProject(TestSupport::tempDir());
    const QString set = root + "/Pump/Pump.korvane";
    const QByteArray saved = fileBytes(set);
    SmallDisk disk(root + "/Pump");
    if (!disk.mounted)
        QSKIP("needs a tmpfs of its own (root with mount rights)");
    putBytes(set, saved);
    CatalogueFixture::writeValue(77, "P0609");
    QVERIFY(disk.readOnly(true));

    // Close with save, answered Yes: the save fails, the box says so and the project stays.
    ModalAnswerer answerer;
    answerer.answer("Yes");
    answerer.answer("OK");
    window->closefile();
    QCOMPARE(answerer.seen().value(0), QString("提示|是否关闭并保存当前工程？"));
    QVERIFY(answerer.seen().value(1).startsWith("保存失败|文件未能保存，原文件保持不变：\n" + set));
    QVERIFY(window->paraPage());
    QCOMPARE(PageFixture::valueOf("P0609"), 77);
    QCOMPARE(fileBytes(set), saved);

    // Leaving for another project the same way keeps it too.
    answerer.answer("Yes");
    answerer.answer("OK");
    window->openfile();
    QCOMPARE(answerer.seen().size(), 4);
    QVERIFY(window->paraPage());
    QCOMPARE(PageFixture::valueOf("P0609"), 77);

    // Writable again, the same close saves and closes.
    QVERIFY(disk.readOnly(false));
    answerer.answer("Yes");
    window->closefile();
    QVERIFY(!window->paraPage());
    QVERIFY(fileBytes(set) != saved);
    QVERIFY(!PageFixture::readGb2312Lines(set).filter(QRegularExpression("P0609.*【参数值】77【")).isEmpty());
}

void tst_FileSafety::saveWithNothingWholeIsRefused_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("cause");
    QTest::newRow("catalogue missing") << "missing" << "参数数据库未打开";
    QTest::newRow("no room for the working copy") << "no room" << "参数数据库未打开";
    QTest::newRow("catalogue takes no values") << "unwritable" << "参数数据库未能写入全部参数值";
}

// A good project set is never replaced by one with fewer parameters than the catalogue holds, or
// with values the catalogue did not take from it.
void tst_FileSafety::saveWithNothingWholeIsRefused()
{
    QFETCH(QString, fault);
    QFETCH(QString, cause);
    const QString prog = TestSupport::tempDir();
    openProject(prog);
    CatalogueFixture::writeValue(77, "P0609");
    window->savefile();
    const QString set = root + "/Pump/Pump.korvane";
    const QByteArray good = fileBytes(set);
    QCOMPARE(PageFixture::numbersIn(PageFixture::readGb2312Lines(set)).size(),
             PageFixture::groupPNumbers().size());

    ModalAnswerer answerer;
    answerer.setDefaultAnswer("OK");
    if (fault == "missing") {
        QFile::remove(prog + "/Data/VIVuvev_P.mdb");
        QFile::remove(prog + "/Data/Tmp/VIVuvev_P.mdb");
    }
    // The catalogue's working folder on a disk of its own: full, or taking no writes (the
    // catalogue then opens, but takes none of the project's values).
    std::unique_ptr<SmallDisk> tmp;
    if (fault != "missing") {
        const QByteArray copy = fileBytes(prog + "/Data/Tmp/VIVuvev_P.mdb");
        tmp.reset(new SmallDisk(prog + "/Data/Tmp"));
        if (!tmp->mounted)
            QSKIP("needs a tmpfs of its own (root with mount rights)");
        if (fault == "no room") {
            tmp->fill();
        } else {
            putBytes(prog + "/Data/Tmp/VIVuvev_P.mdb", copy);
            QVERIFY(tmp->readOnly(true));
        }
    }
    // Reopening the project: the catalogue is set up again and the set read back into it.
    answerer.answer("No");
    QMetaObject::invokeMethod(window, "openfileFromPro", Q_ARG(QString, root + "/Pump.ZTPro"));
    answerer.answer("Yes");
    QMetaObject::invokeMethod(window, "openfileFromPro", Q_ARG(QString, root + "/Pump.ZTPro"));
    if (fault == "no room") {
        // The connection names why the working copy could not be made.
        QVERIFY2(!answerer.seen().filter("Database Error|参数数据库无法写入：磁盘空间不足").isEmpty(),
                 qPrintable(answerer.seen().join("\n")));
        tmp->unfill();
    }
    const int before = answerer.seen().size();
    window->savefile();
    const QStringList boxes = answerer.seen().mid(before);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith("保存失败|文件未能保存，原文件保持不变：\n" + set + "\n原因：" + cause),
             qPrintable(boxes.first()));
    QCOMPARE(fileBytes(set), good);
    QVERIFY(window->paraPage());

    // The page's export is refused the same way.
    const QString exported = prog + "/Data/Para/all.korvane";
    PageFixture::chooseFile(answerer, exported);
    window->paraPage()->saveDataFile();
    QVERIFY(answerer.seen().last().startsWith("保存失败|文件未能保存，原文件保持不变：\n" + exported));
    QVERIFY(!QFile::exists(exported));
    delete window;
    window = nullptr;
    data_sql::closeDB();
}

// Typed into a cell and left without Enter (0 … 100), the value is the user's: 工程 → 保存工程
// saves it.
void tst_FileSafety::menuSaveTakesTheOpenEditor()
{
    openProject(TestSupport::tempDir());
    parawidget *page = window->paraPage();
    window->show();
    QVERIFY(PageFixture::clickTree(page, "参数一览表"));
    auto *view = page->findChild<QTableView *>("para_tableView");
    // Edited as the user does it, on the page as the window shows it.
    QTRY_VERIFY(view->isVisible());
    const int row = PageFixture::rowOf(page->pageModel(), 1, "P0609");
    QVERIFY(row >= 0);
    const QModelIndex cell = page->pageModel()->index(row, 5);
    view->scrollTo(cell);
    QTRY_VERIFY(view->viewport()->rect().contains(view->visualRect(cell).center()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
    view->edit(cell);
    QLineEdit *editor = nullptr;
    for (auto *line : view->viewport()->findChildren<QLineEdit *>())
        if (line->isVisible())
            editor = line;
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "87");

    ShellFixture::action(window, "savefile")->trigger();
    const QStringList lines = PageFixture::readGb2312Lines(root + "/Pump/Pump.korvane");
    QVERIFY2(!lines.filter(QRegularExpression("P0609.*【参数值】87【")).isEmpty(),
             qPrintable(lines.filter("P0609").join("\n")));
    QCOMPARE(PageFixture::valueOf("P0609"), 87);
}

void tst_FileSafety::unfitProjectNameIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fits");
    QTest::newRow("247 ASCII") << QString(247, 'a') << true;
    QTest::newRow("248 ASCII") << QString(248, 'a') << false;
    QTest::newRow("82 Chinese") << QString(82, QChar(0x6CF5)) << true;
    QTest::newRow("83 Chinese") << QString(83, QChar(0x6CF5)) << false;
}

// A name whose project file fits but whose parameter set (one level deeper, longer) would not is
// refused in the wizard before anything is made.
void tst_FileSafety::unfitProjectNameIsRefused()
{
    QFETCH(QString, name);
    QFETCH(bool, fits);
    openProject(TestSupport::tempDir());
    const QString file = root + "/" + name + ".ZTPro";
    ModalAnswerer answerer;
    answerer.setDefaultAnswer("Yes");
    OutLineChoose *wizard = window->startPage()->outLineChoose;
    wizard->show();
    child<QPushButton>(wizard, "pushButton")->click();
    child<QLineEdit>(wizard, "lineEdit")->setText(file);
    child<QPushButton>(wizard, "pushButton_8")->click();
    if (!fits) {
        QCOMPARE(answerer.seen().size(), 1);
        QVERIFY2(answerer.seen().first().startsWith("提示|项目名称过长"),
                 qPrintable(answerer.seen().first()));
        QVERIFY(wizard->isVisible());
        QVERIFY(!QFile::exists(file));
        wizard->close();
        return;
    }
    QVERIFY(answerer.seen().isEmpty());
    CatalogueFixture::writeValue(77, "P0609");
    window->savefile();
    QCOMPARE(answerer.seen(), QStringList());
    const QString set = root + "/" + name + "/" + name + ".korvane";
    QCOMPARE(PageFixture::numbersIn(PageFixture::readGb2312Lines(set)).size(),
             PageFixture::groupPNumbers().size());
}

// The wizard's own file dialog closes back to the wizard, not to the main window behind it.
void tst_FileSafety::wizardStaysInFrontOfItsFileDialog()
{
    openProject(TestSupport::tempDir());
    OutLineChoose *wizard = window->startPage()->outLineChoose;
    window->startPage()->hide();
    wizard->show();
    ModalAnswerer answerer;
    ShellFixture::answerFileDialog(answerer, root + "/Other.ZTPro");
    child<QPushButton>(wizard, "pushButton_9")->click();
    QCOMPARE(child<QLineEdit>(wizard, "lineEdit")->text(), root + "/Other.ZTPro");
    QTRY_COMPARE(QApplication::activeWindow(), wizard);
    QVERIFY(wizard->isVisible());
    wizard->close();
}

QTEST_MAIN(tst_FileSafety)
#include "tst_filesafety.moc"
