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
#include "faultlayer.h"
#include "unprivileged.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTextCodec>
#include <QTabWidget>
#include <qcustomplot.h>

#include <memory>

#include <QDirIterator>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/statvfs.h>

using ShellFixture::child;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rows of a curve file's first channel: a capture of `count` points.
QByteArray curveRows(int count)
{
    QByteArray rows;
    for (int i = 0; i < count; ++i)
        rows += QByteArray::number(1000 + i % 2000 - i / 3) + ",NULL,NULL,NULL\n";
    return rows;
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
        // SMALL_DISK_UNMOUNTED runs the tests as a user without mount rights would.
        mounted = !qEnvironmentVariableIsSet("SMALL_DISK_UNMOUNTED")
                  && mount("tmpfs", qPrintable(dir), "tmpfs", 0, "size=4m") == 0;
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
    // Fills the disk and gives back whole pages (a tmpfs hands out 4 KiB at a time) up to
    // `bytes`.
    void leaveFree(qint64 bytes)
    {
        fill();
        QFile filler(dir + "/filler");
        filler.resize(std::max<qint64>(0, filler.size() - bytes / 4096 * 4096));
        struct statvfs disk;
        QVERIFY(statvfs(qPrintable(dir), &disk) == 0);
        QVERIFY(qint64(disk.f_bavail * disk.f_frsize) <= std::max<qint64>(bytes, 0) + 4096);
    }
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
    void wizardNeverTakesAnExistingProject_data();
    void saveWritesEveryFileOfTheProject();
    void failedSaveOffersToLeaveUnsaved_data();
    void failedSaveOffersToLeaveUnsaved();
    void wizardNeverTakesAnExistingProject();
    void endingBySignalLogsInsteadOfAsking();
    void newProjectStartsWithAnEmptyScope_data();
    void newProjectStartsWithAnEmptyScope();
    void projectOpensWithItsOwnValuesOrSaysWhy_data();
    void projectOpensWithItsOwnValuesOrSaysWhy();

private:
    // A project "Pump" with one curve, saved once, in a program folder under `programDir`.
    void openProject(const QString &programDir);
    // Makes `writer` write its file `path` as the user does.
    void runWriter(const QString &writer, const QString &path, ModalAnswerer &answerer);
    datacurve *scope() const { return qobject_cast<datacurve *>(window->pageTabs()->widget(1)); }

    MainWindow *window = nullptr;
    QString root;
};

void tst_FileSafety::initTestCase()
{
    ShellFixture::prepareWindowTests();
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
                         "采样周期(Tn/ms),1\n采样点数(N),2000\n反馈速度(rpm),NULL,NULL,NULL\n")
                     + curveRows(2000)));
    scope()->OpenDataByPro(curves);
    window->savefile();
    QVERIFY(QFile::exists(root + "/Pump/Pump.csv"));
}

void tst_FileSafety::everyWriterKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("file"); // relative to the program folder
    // bytes left on the disk; -1 read-only, -2 just too few, -3 the file itself read-only
    QTest::addColumn<int>("free");
    const struct {
        const char *name;
        int free;
    } disks[] = {{"0 bytes free", 0}, {"4 KiB free", 4096}, {"8 KiB free", 8192},
                 {"just short", -2}, {"read-only", -1}, {"file read-only", -3}};
    for (const auto &disk : disks) {
        auto row = [&disk](const char *writer, const char *file) {
            QTest::addRow("%s, %s", writer, disk.name) << QString(writer) << QString(file) << disk.free;
        };
        // A new project's file: there is no old one, and none may be left.
        if (disk.free != -3)
            row("project file", "ZOVUVORARU/New.ZTPro");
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

void tst_FileSafety::runWriter(const QString &writer, const QString &path, ModalAnswerer &answerer)
{
    parawidget *page = window->paraPage();
    if (writer == "project file") {
        OutLineChoose *wizard = window->startPage()->outLineChoose;
        wizard->show();
        child<QPushButton>(wizard, "pushButton")->click();
        child<QLineEdit>(wizard, "lineEdit")->setText(path);
        child<QPushButton>(wizard, "pushButton_8")->click();
        if (wizard->isVisible())
            wizard->close();
    } else if (writer == "parameter set") {
        window->savefile();
    } else if (writer == "curve file") {
        scope()->saveDataToPro(root + "/Pump");
    } else if (writer == "export") {
        PageFixture::chooseFile(answerer, path);
        answerer.answer("Yes"); // the dialog's own question: replace the file?
        page->saveDataFile();
    } else if (writer == "checked parameters") {
        PageFixture::chooseFile(answerer, path);
        answerer.answer("Yes");
        page->SaveCheckedPara();
    } else if (writer == "remembered paths") {
        m_parameter._ParaFilePath.SavePath = path;
        page->paraFilePath(3);
    } else if (writer == "scope settings") {
        scope()->closed();
    } else if (writer == "trigger settings") {
        TriggerSetting trigger;
        trigger.closed();
    } else if (writer == "recent projects") {
        window->startPage()->writeProPath(path);
    }
}

// Each writer on a disk with less room than its new file needs (none, a few KiB, just too few)
// or with no writes at all: the old file stays byte for byte, a box names the file and the
// cause, and nothing half-written is left beside it.
void tst_FileSafety::everyWriterKeepsTheOldFile()
{
    QFETCH(QString, writer);
    QFETCH(QString, file);
    QFETCH(int, free);
    const QString prog = TestSupport::tempDir();
    openProject(prog);
    parawidget *page = window->paraPage();
    page->pageModel()->setData(page->pageModel()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    // A changed value: the new set differs from the old one.
    CatalogueFixture::writeValue(77, "P0609");

    // The file's folder on a disk of its own, or, where the test may not mount one, behind a
    // file layer that fails the same way.
    const QString path = prog + "/" + file;
    SmallDisk disk(QFileInfo(path).absolutePath());
    std::unique_ptr<FaultLayer> layer;
    const bool fresh = writer == "project file";
    const QByteArray old = fresh                    ? QByteArray()
                           : file.endsWith(".ini") ? QByteArray("[old]\nkey=1\n")
                                                   : QByteArray("old content\r\n");
    // What the writer makes when it has room, to leave it just too little.
    ModalAnswerer answerer;
    answerer.setDefaultAnswer("OK");
    // A project file is one line: any room left is too much.
    int room = fresh ? 0 : free;
    if (!fresh && free != 0 && free != -1 && free != -3) {
        // From the same old file as the run that counts.
        putBytes(path, old);
        runWriter(writer, path, answerer);
        const qint64 size = QFileInfo(path).size();
        QVERIFY2(size > 0, qPrintable(answerer.seen().join("\n")));
        room = int(std::min<qint64>(free == -2 ? size - 1 : free, size - 1));
    }
    if (!fresh)
        putBytes(path, old);
    const QStringList before = QDir(disk.dir).entryList(QDir::Files | QDir::Hidden);
    if (free == -3) {
        // Made read-only by its user in a folder that stays writable: the rename that would
        // replace it needs only the folder.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else if (!disk.mounted) {
        layer.reset(new FaultLayer);
        layer->within = disk.dir;
        layer->kind = free == -1 ? FaultLayer::CreateFails : FaultLayer::DiskFull;
        layer->failAt = room;
    } else if (free == -1) {
        QVERIFY(disk.readOnly(true));
    } else {
        disk.leaveFree(room);
    }

    const int boxesBefore = answerer.seen().size();
    runWriter(writer, path, answerer);
    layer.reset();

    const QString cause = free == -1 ? "磁盘为只读" : free == -3 ? "没有写入权限" : "磁盘空间不足";
    const QString box = "保存失败|文件未能保存，原文件保持不变：\n" + path + "\n原因：" + cause;
    QStringList boxes = answerer.seen().mid(boxesBefore).filter("保存失败|");
    QVERIFY2(boxes.size() == 1, qPrintable(answerer.seen().join("\n")));
    QVERIFY2(boxes.first().startsWith(box), qPrintable(boxes.first()));
    if (fresh)
        QVERIFY(!QFile::exists(path));
    else
        QCOMPARE(fileBytes(path), old);
    disk.unfill();
    QVERIFY(!disk.mounted || disk.readOnly(false));
    QCOMPARE(QDir(disk.dir).entryList(QDir::Files | QDir::Hidden), before);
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
    answerer.answer("取消，保留工程");
    window->closefile();
    QCOMPARE(answerer.seen().value(0), QString("提示|是否关闭并保存当前工程？"));
    QVERIFY(answerer.seen().value(1).startsWith("保存失败|文件未能保存，原文件保持不变：\n" + set));
    QVERIFY(window->paraPage());
    QCOMPARE(PageFixture::valueOf("P0609"), 77);
    QCOMPARE(fileBytes(set), saved);

    // Leaving for another project the same way keeps it too.
    answerer.answer("Yes");
    answerer.answer("OK");
    answerer.answer("取消，保留工程");
    window->openfile();
    QCOMPARE(answerer.seen().size(), 6);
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
    QTest::addColumn<QString>("refusal"); // empty: the name saves, every time
    for (const char *via : {"wizard", "save as"}) {
        auto row = [via](const char *what, const QString &name, const char *refusal) {
            QTest::addRow("%s, %s", what, via) << name << QString(refusal);
        };
        row("247 ASCII", QString(247, 'a'), "");
        row("248 ASCII", QString(248, 'a'), "提示|项目名称过长");
        row("82 Chinese", QString(82, QChar(0x6CF5)), "");
        row("83 Chinese", QString(83, QChar(0x6CF5)), "提示|项目名称过长");
        row("backslash", "a\\b", "提示|项目名称和路径不能含有“\\”");
        row("two dots", "..", "提示|项目名称不能是“.”或“..”");
        row("one dot", ".", "提示|项目名称不能是“.”或“..”");
    }
}

// A name the project's files cannot be made from (too long, with the writer's temporary names;
// one that leads the files elsewhere) is refused in the wizard and in Save-as before anything is
// made. A name that is taken saves on every save, not only the first.
void tst_FileSafety::unfitProjectNameIsRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, refusal);
    const bool wizard = QString(QTest::currentDataTag()).endsWith("wizard");
    const QString prog = TestSupport::tempDir();
    openProject(prog);
    const QString file = root + "/" + name + ".ZTPro";
    const QStringList before = QDir(prog).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ModalAnswerer answerer;
    if (wizard) {
        answerer.setDefaultAnswer("Yes");
        OutLineChoose *wizard = window->startPage()->outLineChoose;
        wizard->show();
        child<QPushButton>(wizard, "pushButton")->click();
        child<QLineEdit>(wizard, "lineEdit")->setText(file);
        child<QPushButton>(wizard, "pushButton_8")->click();
        QCOMPARE(wizard->isVisible(), !refusal.isEmpty());
        wizard->close();
    } else {
        // A project whose path is not known: the save asks for a file.
        m_parameter._Project.ProjectFile.clear();
        answerer.answer("Yes");
        ShellFixture::answerFileDialog(answerer, file);
        answerer.setDefaultAnswer("OK");
        window->savefile();
    }
    if (!refusal.isEmpty()) {
        const QStringList boxes = answerer.seen().filter(QRegularExpression("^(提示|保存失败)\\|"));
        QCOMPARE(boxes.size(), wizard ? 1 : 2);
        QVERIFY2(boxes.last().startsWith(refusal), qPrintable(boxes.last()));
        QVERIFY(!QFile::exists(file));
        QCOMPARE(QDir(prog).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"Pump", "Pump.ZTPro"}));
        return;
    }
    answerer.setDefaultAnswer("OK");
    const int seen = answerer.seen().size();
    const QString set = root + "/" + name + "/" + name + ".korvane";
    // Saved from now on as an opened project is.
    m_parameter._Project.ProjectFile = root + "/" + name;
    for (int value : {77, 78, 79}) {
        CatalogueFixture::writeValue(value, "P0609");
        window->savefile();
        QVERIFY2(answerer.seen().size() == seen, qPrintable(answerer.seen().join("\n")));
        QVERIFY(!PageFixture::readGb2312Lines(set)
                     .filter(QRegularExpression("P0609.*【参数值】" + QString::number(value) + "【"))
                     .isEmpty());
    }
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

void tst_FileSafety::wizardNeverTakesAnExistingProject_data()
{
    QTest::addColumn<bool>("typed");
    QTest::addColumn<bool>("withProjectFile");
    QTest::newRow("typed") << true << true;
    QTest::newRow("typed, project file gone") << true << false;
    QTest::newRow("file dialog") << false << true;
}

// A new project whose files already exist would open with factory values and save them over the
// real set: the wizard refuses it, whether the path was typed or chosen in its file dialog.
void tst_FileSafety::wizardNeverTakesAnExistingProject()
{
    QFETCH(bool, typed);
    QFETCH(bool, withProjectFile);
    openProject(TestSupport::tempDir());
    CatalogueFixture::writeValue(4321 % 100, "P0609");
    window->savefile();
    const QString file = root + "/Pump.ZTPro";
    if (!withProjectFile)
        QVERIFY(QFile::remove(file));
    const QByteArray projectFile = fileBytes(file);
    const QByteArray set = fileBytes(root + "/Pump/Pump.korvane");

    ModalAnswerer answerer;
    OutLineChoose *wizard = window->startPage()->outLineChoose;
    wizard->show();
    child<QPushButton>(wizard, "pushButton")->click();
    auto *line = child<QLineEdit>(wizard, "lineEdit");
    if (typed) {
        line->setText(file);
    } else {
        ShellFixture::answerFileDialog(answerer, file);
        answerer.answer("Yes");
        child<QPushButton>(wizard, "pushButton_9")->click();
        QCOMPARE(line->text(), QString());
        line->setText(file); // and typed after all
    }
    answerer.answer("Yes");
    child<QPushButton>(wizard, "pushButton_8")->click();
    const QStringList boxes = answerer.seen().filter("提示|");
    QCOMPARE(boxes.size(), typed ? 1 : 2);
    for (const QString &box : boxes)
        QVERIFY2(box.startsWith("提示|工程已存在："), qPrintable(box));
    QVERIFY(wizard->isVisible());
    wizard->close();
    QCOMPARE(QFile::exists(file), withProjectFile);
    QCOMPARE(fileBytes(file), projectFile);
    QCOMPARE(fileBytes(root + "/Pump/Pump.korvane"), set);
    QCOMPARE(PageFixture::valueOf("P0609"), 4321 % 100);
}

// The project opens through its file: removed while the project is open, the next save makes it
// again, and the project opens from the recent list after the program was left.
void tst_FileSafety::saveWritesEveryFileOfTheProject()
{
    openProject(TestSupport::tempDir());
    const QString file = root + "/Pump.ZTPro";
    const QByteArray line = fileBytes(file);
    QVERIFY(QFile::remove(file));
    CatalogueFixture::writeValue(66, "P0609");
    ModalAnswerer answerer;
    answerer.setDefaultAnswer("OK");
    ShellFixture::action(window, "savefile")->trigger();
    QCOMPARE(answerer.seen(), QStringList());
    QCOMPARE(fileBytes(file), line);

    delete window;
    window = ShellFixture::makeWindow();
    QMetaObject::invokeMethod(window, "openfileFromPro", Q_ARG(QString, file));
    QVERIFY(window->paraPage());
    QCOMPARE(PageFixture::valueOf("P0609"), 66);
    QCOMPARE(answerer.seen(), QStringList());
}

void tst_FileSafety::failedSaveOffersToLeaveUnsaved_data()
{
    QTest::addColumn<QString>("leaving");
    QTest::addColumn<bool>("halfDone"); // the set saved, the curve file refused
    QTest::newRow("close") << "closefile" << false;
    QTest::newRow("new") << "newfile" << false;
    QTest::newRow("close, half done") << "closefile" << true;
}

// A save that cannot succeed for the whole session must not hold the project open for good:
// after the failure the user is asked, plainly, whether to close without saving; staying is
// the default, and the old files are kept either way.
void tst_FileSafety::failedSaveOffersToLeaveUnsaved()
{
    QFETCH(QString, leaving);
    QFETCH(bool, halfDone);
    openProject(TestSupport::tempDir());
    const QString set = root + "/Pump/Pump.korvane";
    const QString curves = root + "/Pump/Pump.csv";
    const QByteArray saved = fileBytes(set);
    const QByteArray savedCurves = fileBytes(curves);
    CatalogueFixture::writeValue(77, "P0609");
    FaultLayer layer;
    if (halfDone) {
        QVERIFY(QFile::setPermissions(curves, QFile::ReadOwner));
    } else {
        layer.within = root + "/Pump";
        layer.kind = FaultLayer::CreateFails;
    }

    const QString question = halfDone ? "提示|工程未能完整保存。已保存：\n" + set
                                            + "\n其余文件未能保存，原文件保持不变。"
                                      : "提示|工程未能保存，原文件保持不变。";
    for (const QString answer : {"取消，保留工程", "不保存，关闭工程"}) {
        ModalAnswerer answerer;
        answerer.answer("Yes");
        answerer.answer("OK");
        answerer.answer(answer);
        if (answer.startsWith("不保存") && leaving == "newfile")
            answerer.answer(QString()); // the start page that follows
        if (leaving == "closefile")
            window->closefile();
        else
            window->newfile();
        const QString seen = answerer.seen().join("\n");
        QVERIFY2(answerer.seen().value(1).startsWith("保存失败|"), qPrintable(seen));
        QVERIFY2(answerer.seen().value(2).startsWith(question), qPrintable(seen));
        QCOMPARE(window->paraPage() != nullptr, answer.startsWith("取消"));
        QCOMPARE(fileBytes(set) == saved, !halfDone);
        QCOMPARE(fileBytes(curves), savedCurves);
    }
}

namespace {
QStringList warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtWarningMsg)
        warnings << msg;
}
} // namespace

// Ended by a signal with the oscilloscope's settings folder full: the failed save is logged and
// the close goes on; nobody has to press OK.
void tst_FileSafety::endingBySignalLogsInsteadOfAsking()
{
    const QString prog = TestSupport::tempDir();
    openProject(prog);
    const QString ini = prog + "/curve/config/scope.ini";
    SmallDisk disk(QFileInfo(ini).absolutePath());
    std::unique_ptr<FaultLayer> layer;
    if (disk.mounted) {
        disk.fill();
    } else {
        layer.reset(new FaultLayer);
        layer->within = disk.dir;
        layer->kind = FaultLayer::DiskFull;
    }
    ModalAnswerer answerer;
    answerer.setDefaultAnswer("OK");
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    window->closeWithoutAsking();
    qInstallMessageHandler(previous);
    disk.unfill();
    QCOMPARE(answerer.seen(), QStringList());
    QVERIFY(!window->paraPage());
    QVERIFY2(!warnings.filter("文件未能保存，原文件保持不变：\n" + ini + "\n原因：磁盘空间不足").isEmpty(),
             qPrintable(warnings.join("\n")));
}

void tst_FileSafety::newProjectStartsWithAnEmptyScope_data()
{
    QTest::addColumn<QString>("leaving");
    QTest::newRow("关闭工程, then the wizard") << "closefile";
    QTest::newRow("新建工程") << "newfile";
}

// The oscilloscope page outlives a closed project; the next project must not take its curves.
void tst_FileSafety::newProjectStartsWithAnEmptyScope()
{
    QFETCH(QString, leaving);
    openProject(TestSupport::tempDir());
    auto points = [this] {
        const QCustomPlot *plot = scope()->findChild<QCustomPlot *>();
        int all = 0;
        for (int g = 0; g < plot->graphCount(); ++g)
            all += plot->graph(g)->dataCount();
        return all;
    };
    QCOMPARE(points(), 2000);
    ModalAnswerer answerer;
    answerer.answer("Yes");
    if (leaving == "closefile") {
        window->closefile();
    } else {
        answerer.answer(QString()); // the start page
        window->newfile();
    }
    QVERIFY(!window->paraPage());
    OutLineChoose *wizard = window->startPage()->outLineChoose;
    wizard->show();
    child<QPushButton>(wizard, "pushButton")->click();
    child<QLineEdit>(wizard, "lineEdit")->setText(root + "/Fan.ZTPro");
    child<QPushButton>(wizard, "pushButton_8")->click();
    QVERIFY(window->paraPage());
    window->savefile();
    QVERIFY(QFile::exists(root + "/Fan/Fan.korvane"));
    QVERIFY(!QFile::exists(root + "/Fan/Fan.csv"));
    QCOMPARE(points(), 0);
}

void tst_FileSafety::projectOpensWithItsOwnValuesOrSaysWhy_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("box"); // empty: the project opens with its values, no box
    QTest::newRow("through a link") << "link" << "";
    QTest::newRow("project file copied alone") << "copied" << "警告：|工程参数文件不存在：";
    QTest::newRow("folder renamed") << "renamed" << "警告：|工程参数文件不存在：";
    QTest::newRow("set unreadable") << "unreadable" << "警告：|工程参数文件无法读取：";
}

// A project opens with the values of its own set, or a box names the set it could not read; a
// set that is there but unreadable is never replaced by a save the user did not choose.
void tst_FileSafety::projectOpensWithItsOwnValuesOrSaysWhy()
{
    QFETCH(QString, how);
    QFETCH(QString, box);
    const QString prog = TestSupport::tempDir();
    openProject(prog);
    CatalogueFixture::writeValue(77, "P0609");
    window->savefile();
    const QString set = root + "/Pump/Pump.korvane";
    const QByteArray saved = fileBytes(set);
    delete window;
    window = ShellFixture::makeWindow();

    QString file = root + "/Pump.ZTPro";
    QString expectedSet = set;
    std::unique_ptr<Unprivileged> user;
    if (how == "link") {
        file = prog + "/elsewhere/Pump.ZTPro";
        QDir().mkpath(prog + "/elsewhere");
        QVERIFY(QFile::link(root + "/Pump.ZTPro", file));
    } else if (how == "copied") {
        file = prog + "/elsewhere/Pump.ZTPro";
        QDir().mkpath(prog + "/elsewhere");
        QVERIFY(QFile::copy(root + "/Pump.ZTPro", file));
        expectedSet = prog + "/elsewhere/Pump/Pump.korvane";
    } else if (how == "renamed") {
        QVERIFY(QDir().rename(root + "/Pump", root + "/Pump 2"));
    } else {
        // Unreadable binds root only in name: the program runs as the user the files belong to.
        QVERIFY(QFile::setPermissions(prog, Unprivileged::openFolder));
        QDirIterator all(prog, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
        QVERIFY(lchown(qPrintable(prog), 65534, 65534) == 0);
        while (all.hasNext())
            QVERIFY(lchown(qPrintable(all.next()), 65534, 65534) == 0);
        for (QString up = QFileInfo(prog).absolutePath(); up != "/"; up = QFileInfo(up).absolutePath())
            chmod(qPrintable(up), 0755);
        QVERIFY(QFile::setPermissions(set, {}));
        user.reset(new Unprivileged);
        QVERIFY(user->dropped);
    }
    ModalAnswerer answerer;
    answerer.answer("OK");
    QMetaObject::invokeMethod(window, "openfileFromPro", Q_ARG(QString, file));
    QVERIFY(window->paraPage());
    if (box.isEmpty()) {
        QCOMPARE(answerer.seen(), QStringList());
        QCOMPARE(PageFixture::valueOf("P0609"), 77);
        QCOMPARE(m_parameter._Project.ProjectFile, root + "/Pump");
        return;
    }
    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY2(answerer.seen().first().startsWith(box + "\n" + expectedSet),
             qPrintable(answerer.seen().first()));
    QVERIFY(PageFixture::valueOf("P0609") != 77);
    if (how != "unreadable")
        return;

    // 保存工程 asks before the unread set goes; No keeps it, and so does every later save.
    for (int i = 0; i < 2; ++i) {
        answerer.answer("No");
        window->savefile();
        QCOMPARE(answerer.seen().size(), 2 + i);
        QVERIFY2(answerer.seen().last().startsWith("提示|工程参数文件在打开工程时无法读取"),
                 qPrintable(answerer.seen().last()));
        // Read back as root: the user may not read it.
        user.reset();
        QCOMPARE(fileBytes(set), saved);
        user.reset(new Unprivileged);
    }
}

QTEST_MAIN(tst_FileSafety)
#include "tst_filesafety.moc"
