/*
 * Checks MessageListWidget, which shows coloured lines and opens the path named in a line, and
 * FileBrowserWidget, which fills a field from a file dialog. Neither is allowed to reach the
 * desktop: a URL handler collects what would be opened, and hooks stand in for the dialogs. One
 * real file is created up front, because whether a line opens depends on its path existing. The
 * list of opened paths is emptied before each test function and data row.
 */
#include "framework/filebrowserwidget.h"
#include "framework/messagelistwidget.h"
#include "testsupport.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// The static local makes one directory serve all callers, so the paths in the data table match the
// file made in initTestCase().
static QString baseDir()
{
    static const QString dir = TestSupport::tempDir();
    return dir;
}

class tst_MessageList : public QObject
{
    Q_OBJECT
public slots:
    // Called by QDesktopServices by its name, as registered in initTestCase(), so renaming it
    // means changing that string too.
    void openUrl(const QUrl &url) { opened << url.toLocalFile(); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init() { opened.clear(); }
    void colours();
    void appendExtendsTheLastLine();
    void openExplorer_data();
    void openExplorer();
    void doubleClickOpens();
    void browserForm();
    void browserHooks();
    void saveFilters_data();
    void saveFilters();

private:
    QStringList opened;
    // The one file that exists for the whole run; it is created empty.
    QString file;
};

void tst_MessageList::initTestCase()
{
    Q_INIT_RESOURCE(updater_framework);
    // Opening is intercepted: a test never starts the desktop's file handler.
    QDesktopServices::setUrlHandler("file", this, "openUrl");
    // The folder must be created first, as opening a file for writing does not create missing
    // directories.
    file = baseDir() + "/out/a.csv";
    QDir().mkpath(baseDir() + "/out");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

void tst_MessageList::cleanupTestCase()
{
    // The registration is global to the process and refers to this object, so it is withdrawn when
    // the tests are done.
    QDesktopServices::unsetUrlHandler("file");
}

void tst_MessageList::colours()
{
    MessageListWidget list;
    // An invalid colour means that the row has no background at all. The entries of the array
    // below are evaluated in order, so they stand in the same order as the rows of the list.
    struct Row { QListWidgetItem *item; QColor colour; };
    const Row rows[] = {
        {list.insertMessage("plain"), QColor()},
        {list.insertSuccess("ok"), QColor(0, 255, 0)},
        {list.insertFailed("failed"), QColor(255, 0, 0)},
        {list.insertWarning("warn"), QColor(255, 255, 0)},
        {list.insertError("error"), QColor(255, 0, 0)},
        {list.insertSummary("sum"), QColor(25, 179, 255)},
        {list.insertMessage("unknown type", 7), QColor()},
    };
    QCOMPARE(list.count(), 7);
    for (const Row &row : rows) {
        const QVariant background = row.item->data(Qt::BackgroundRole);
        if (!row.colour.isValid()) {
            QVERIFY2(!background.isValid(), qPrintable(row.item->text()));
        } else {
            const QBrush brush = background.value<QBrush>();
            // The style is checked as well because a brush with a colour but no pattern paints
            // nothing.
            QCOMPARE(brush.style(), Qt::SolidPattern);
            QCOMPARE(brush.color(), row.colour);
        }
    }
    QCOMPARE(list.item(6), rows[6].item); // appended as the last row
}

void tst_MessageList::appendExtendsTheLastLine()
{
    MessageListWidget list;
    // With no line to extend, the call returns null and does not start a new row.
    QCOMPARE(list.appendMessage("x"), nullptr);
    QCOMPARE(list.count(), 0);
    list.insertMessage("one");
    list.insertMessage("two");
    QListWidgetItem *third = list.insertWarning("three");
    // The last item itself is changed and returned, so pointers to it stay valid and the row count
    // stays at 3.
    QCOMPARE(list.appendMessage(" done"), third);
    QCOMPARE(third->text(), QString("three done"));
    QCOMPARE(list.item(1)->text(), QString("two"));
    QCOMPARE(list.count(), 3);
}

void tst_MessageList::openExplorer_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("opens");
    const QString path = baseDir() + "/out/a.csv";
    QTest::newRow("label and path") << "导出完成: " + path << true;
    QTest::newRow("path alone") << path << true;
    QTest::newRow("folder") << "目录: " + baseDir() + "/out" << true;
    QTest::newRow("curly quotes") << QString("完成: \u201C%1\u201D").arg(path) << true;
    QTest::newRow("straight quotes") << QString("完成: \"%1\"").arg(path) << true;
    // With several labels the path is what follows the last one. In the quoted rows above, the
    // quotes are not part of the path.
    QTest::newRow("two labels") << "完成: 文件: " + path << true;
    QTest::newRow("full-width colon does not split") << QString("完成\uFF1A") + path << false;
    QTest::newRow("missing file") << "完成: " + baseDir() + "/out/none.csv" << false;
    QTest::newRow("no path") << "just words" << false;
}

void tst_MessageList::openExplorer()
{
    QFETCH(QString, line);
    QFETCH(bool, opens);
    MessageListWidget list;
    list.openExplorer(list.insertMessage(line));
    list.openExplorer(nullptr);
    QCOMPARE(opened.size(), opens ? 1 : 0);
    // The folder row opens ".../out" and the others ".../out/a.csv". Both are a beginning of the
    // file's path, so one check covers them.
    if (opens)
        QVERIFY(file.startsWith(opened.first()));
}

void tst_MessageList::doubleClickOpens()
{
    MessageListWidget list;
    list.insertMessage("first line");
    QListWidgetItem *item = list.insertSuccess("导出完成: " + file);
    list.show();
    // Item positions are reliable once the window is up, and the click below is aimed at the
    // middle of the second row.
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const QPoint centre = list.visualItemRect(item).center();
    // Mouse events go to the viewport, which is the part that receives them. The single click must
    // not open anything: one entry is expected after both.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QCOMPARE(opened, QStringList{file});
}

void tst_MessageList::browserForm()
{
    FileBrowserWidget browser;
    auto *edit = browser.findChild<QLineEdit *>("lineEditFileName");
    auto *button = browser.findChild<QPushButton *>("pushButtonBrowse");
    QVERIFY(edit && button);
    QCOMPARE(button->size(), QSize(28, 28));
    QCOMPARE(button->toolTip(), QString("浏览文件"));
    QVERIFY(!button->icon().isNull());
    QCOMPARE(browser.browseMode(), int(FileBrowserWidget::OpenFile));
    // Null, not just empty: no filter has been set yet.
    QVERIFY(browser.nameFilter().isNull());

    QSignalSpy changed(&browser, &FileBrowserWidget::fileNameChanged);
    browser.setFileName("/tmp/x.txt");
    QCOMPARE(browser.fileName(), QString("/tmp/x.txt"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toString(), QString("/tmp/x.txt"));
}

void tst_MessageList::browserHooks()
{
    FileBrowserWidget browser;
    auto *button = browser.findChild<QPushButton *>("pushButtonBrowse");
    QList<FileBrowserWidget *> callers;
    QString answer;
    // Builds a hook that puts its tag before the answer, so the field shows which of the three was
    // called. The tag is copied because the parameter is gone when the hook runs, while the answer
    // is captured by reference so that later changes count. An empty answer acts as a cancelled
    // dialog.
    auto hook = [&](const QString &tag) {
        return [&, tag](FileBrowserWidget *w) { callers << w; return answer.isEmpty() ? QString() : tag + answer; };
    };
    browser.setOpenFileHook(hook("open:"));
    browser.setSaveFileHook(hook("save:"));
    browser.setDirectoryHook(hook("dir:"));
    QSignalSpy changed(&browser, &FileBrowserWidget::fileNameChanged);

    answer = "a";
    button->click();
    QCOMPARE(browser.fileName(), QString("open:a"));
    browser.setBrowseMode(FileBrowserWidget::SaveFile);
    button->click();
    QCOMPARE(browser.fileName(), QString("save:a"));
    browser.setBrowseMode(FileBrowserWidget::Directory);
    button->click();
    QCOMPARE(browser.fileName(), QString("dir:a"));
    QCOMPARE(callers.size(), 3);
    QCOMPARE(callers.first(), &browser);
    QCOMPARE(changed.count(), 3);

    // Cancelled: the field stays and nothing is emitted.
    answer.clear();
    button->click();
    QCOMPARE(browser.fileName(), QString("dir:a"));
    QCOMPARE(changed.count(), 3);

    // An unknown mode does nothing at all.
    browser.setBrowseMode(5);
    button->click();
    // Three answered clicks and the cancelled one make four; the click in mode 5 calls no hook.
    QCOMPARE(callers.size(), 4);
}

void tst_MessageList::saveFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("offered");
    QTest::newRow("configurations") << "Files (*.wmr *.ztr)" << "WM组态(*.wmr);;ZT组态(*.ztr)";
    // The pair of extensions decides the result: "*.csv" with "*.bin" offers the csv entry alone,
    // while "*.csv" with "*.zip" in the next row gives two log entries.
    QTest::newRow("recipes") << "(*.csv *.bin)" << "配方(*.csv)";
    QTest::newRow("logs among others") << "All (*.*);;Logs (*.zip *.csv)" << "WM日志(*.zip);;ZT日志(*.csv)";
    // A filter with none of these pairs is handed back unchanged.
    QTest::newRow("anything else") << "Text (*.txt)" << "Text (*.txt)";
}

void tst_MessageList::saveFilters()
{
    QFETCH(QString, filter);
    QFETCH(QString, offered);
    QCOMPARE(FileBrowserWidget::saveFilterFor(filter), offered);
}

// Q_OBJECT is used in a .cpp file here, so the generated moc code has to be included at its end.
QTEST_MAIN(tst_MessageList)
#include "tst_messagelist.moc"
