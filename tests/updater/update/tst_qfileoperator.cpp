/*
 * Exercises QFileOperator through its public calls, with real files wherever the disk is involved.
 * A test builds a small tree in its own temporary folder, runs an operation, and then compares the
 * returned bool, errorString() and what is left on disk. writeFile() prepares the input, while
 * tree() and readFile() look at the result independently of the operator. Error texts are compared
 * whole, wording and path included, so a changed message in the operator needs the same change
 * here. Each test makes its own operator, because its last error outlives later calls.
 */
#include "update/qfileoperator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// QFile::open() creates a file but not the folders above it, so those are made first. A failed
// open is recorded as a test failure and ends this helper before the write.
void writeFile(const QString &path, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A file that cannot be opened gives the same empty array as an empty file, so callers compare
// with content that is not empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below root, relative, sorted; folders end with "/".
QStringList tree(const QString &root)
{
    QStringList out;
    // Hidden is needed for a name such as .hidden to be listed. Subdirectories alone does not
    // enter linked folders, so a link shows up as one entry without its target's content.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // The slash tells a folder from a file of the same name: an empty folder sub under top
        // appears as "top/sub/".
        out << QDir(root).relativeFilePath(it.filePath()) + (it.fileInfo().isDir() ? "/" : "");
    }
    // The iterator promises no order, and the tests compare whole lists.
    out.sort();
    return out;
}
} // namespace

class TestQFileOperator : public QObject
{
    Q_OBJECT
private slots:
    void emptyArgumentsKeepTheLastError();
    void pathKindLooksAtLastComponentOnly_data();
    void pathKindLooksAtLastComponentOnly();
    void removeWithoutSelfEmptiesTheTreeOfFiles();
    void removeStopsAtHiddenFileWithFolderText();
    void removeTakesEmptyParentsAlong();
    void removeLeavesLinkedFolderAlone();
    void removeMissingFile();
    void copyOntoExistingFile();
    void copyAndMoveOntoTheSamePathDoNothing();
    void copyFolderToBackslashTarget();
    void copyMissingSourceAndMoveFolder();
    void checkDirAndUniqueDir();
};

void TestQFileOperator::emptyArgumentsKeepTheLastError()
{
    QFileOperator op;
    QCOMPARE(op.errorString(), QString());
    QVERIFY(!op.remove("/nonexistent-updater-test/file.txt", true));
    const QString before = op.errorString();
    QCOMPARE(before, QString("文件不存在，无法删除！\n/nonexistent-updater-test/file.txt"));
    // An empty path is refused with false but leaves no text of its own. The earlier failure's
    // text stays, so errorString() does not explain this refusal.
    QVERIFY(!op.remove(QString(), true));
    QVERIFY(!op.copy(QString(), "/tmp/some-target", true));
    QCOMPARE(op.errorString(), before);
    // A success does not clear the text either.
    QTemporaryDir tmp;
    QVERIFY(op.checkDir(tmp.path(), false));
    QCOMPARE(op.errorString(), before);
}

void TestQFileOperator::pathKindLooksAtLastComponentOnly_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isFile");
    // The dot belongs to the folder's name. The last component, "readme", has none, so the path
    // counts as a folder.
    QTest::newRow("file in dotted folder") << "archive.old/readme" << false;
    QTest::newRow("dotted file") << "folder/readme.txt" << true;
    // A leading dot is enough: ".config" counts as a file although nothing stands before the dot.
    QTest::newRow("hidden name") << "folder/.config" << true;
    QTest::newRow("plain folder") << "a/b/c" << false;
}

// The paths are never created here, so the answer has to come from the text alone. The two
// questions must give opposite answers for every row.
void TestQFileOperator::pathKindLooksAtLastComponentOnly()
{
    QFETCH(QString, path);
    QFETCH(bool, isFile);
    QFileOperator op;
    QCOMPARE(op.isFilePath(path), isFile);
    QCOMPARE(op.isDirPath(path), !isFile);
}

void TestQFileOperator::removeWithoutSelfEmptiesTheTreeOfFiles()
{
    QTemporaryDir tmp;
    const QString top = tmp.filePath("top");
    writeFile(top + "/a.txt");
    writeFile(top + "/sub/b.txt");
    writeFile(top + "/sub/deeper/c");
    QFileOperator op;
    // With false the named folder stays. Files go at every depth, and the subfolders remain as
    // empty ones.
    QVERIFY(op.remove(top, false));
    QCOMPARE(tree(tmp.path()), QStringList({"top/", "top/sub/", "top/sub/deeper/"}));
    QCOMPARE(op.errorString(), QString());
}

void TestQFileOperator::removeStopsAtHiddenFileWithFolderText()
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath("keep")); // stops the upward removal at the temporary folder
    const QString top = tmp.filePath("top");
    writeFile(top + "/visible.txt");
    writeFile(top + "/.hidden");
    QFileOperator op;
    // The visible file is gone by the time the call fails, and it is not brought back. The hidden
    // one is left, so the folder is not empty and cannot be removed, which is reported with the
    // text for a folder in use.
    QVERIFY(!op.remove(top, true));
    QCOMPARE(op.errorString(), "文件夹被其他程序占用，无法删除！\n" + QDir(top).absolutePath());
    QCOMPARE(tree(top), QStringList({".hidden"}));
}

void TestQFileOperator::removeTakesEmptyParentsAlong()
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath("keep"));
    writeFile(tmp.filePath("a/b/c/file"));
    QFileOperator op;
    // Removal carries on upwards while parents are empty: c goes, then b, then a. The file "keep"
    // ends it at the temporary folder.
    QVERIFY(op.remove(tmp.filePath("a/b/c"), true));
    QCOMPARE(tree(tmp.path()), QStringList({"keep"}));
}

void TestQFileOperator::removeLeavesLinkedFolderAlone()
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath("outside/precious"));
    writeFile(tmp.filePath("top/file"));
    QVERIFY(QFile::link(tmp.filePath("outside"), tmp.filePath("top/link")));
    QFileOperator op;
    // The link itself must go without being followed. Following it would empty the outside folder,
    // which the next check would notice.
    QVERIFY(op.remove(tmp.filePath("top"), false));
    QCOMPARE(readFile(tmp.filePath("outside/precious")), QByteArray("x"));
    QVERIFY(!QFileInfo(tmp.filePath("top/link")).isSymLink());
}

void TestQFileOperator::removeMissingFile()
{
    QTemporaryDir tmp;
    QFileOperator op;
    const QString path = tmp.filePath("missing.txt");
    QVERIFY(!op.remove(path, true));
    QCOMPARE(op.errorString(), "文件不存在，无法删除！\n" + path);
}

void TestQFileOperator::copyOntoExistingFile()
{
    QTemporaryDir tmp;
    const QString src = tmp.filePath("src.txt"), dst = tmp.filePath("dst.txt");
    writeFile(src, "new");
    writeFile(dst, "old");
    QFileOperator op;
    // Without permission to overwrite, the call fails and the target keeps its old content. The
    // error names both paths.
    QVERIFY(!op.copy(src, dst, false));
    QCOMPARE(op.errorString(), "文件复制失败！\n源文件" + src + "\n目标文件" + dst);
    QCOMPARE(readFile(dst), QByteArray("old"));
    QVERIFY(op.copy(src, dst, true));
    QCOMPARE(readFile(dst), QByteArray("new"));
}

void TestQFileOperator::copyAndMoveOntoTheSamePathDoNothing()
{
    QTemporaryDir tmp;
    const QString f = tmp.filePath("f.txt");
    writeFile(f, "same");
    // The folder sub does not exist, so the two spellings match only after "sub/.." is taken out
    // of the text. A copy that cleared its target first would destroy its own source here.
    const QString other = tmp.path() + "/sub/../f.txt";
    QFileOperator op;
    QVERIFY(op.copy(f, other, true));
    QVERIFY(op.move(f, other, true));
    QCOMPARE(readFile(f), QByteArray("same"));
    QCOMPARE(tree(tmp.path()), QStringList({"f.txt"}));
}

void TestQFileOperator::copyFolderToBackslashTarget()
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath("src/one.txt"), "1");
    writeFile(tmp.filePath("src/inner/two.txt"), "2");
    QFileOperator op;
    // Backslashes are ordinary name characters on Unix. They have to be turned into separators, or
    // one oddly named entry would appear in place of out/copy. Neither target folder exists
    // beforehand.
    const QString target = tmp.path() + "\\out\\copy";
    QVERIFY(op.copy(tmp.filePath("src"), target, false));
    QCOMPARE(readFile(tmp.filePath("out/copy/one.txt")), QByteArray("1"));
    QCOMPARE(readFile(tmp.filePath("out/copy/inner/two.txt")), QByteArray("2"));
}

void TestQFileOperator::copyMissingSourceAndMoveFolder()
{
    QTemporaryDir tmp;
    QFileOperator op;
    const QString missing = tmp.filePath("nothing.bin");
    QVERIFY(!op.copy(missing, tmp.filePath("x.bin"), false));
    QCOMPARE(op.errorString(), "源文件不存在，无法复制！\n源文件" + missing);
    QVERIFY(!op.move(missing, tmp.filePath("x.bin"), false));

    writeFile(tmp.filePath("keep"));
    writeFile(tmp.filePath("from/a.txt"), "a");
    writeFile(tmp.filePath("from/sub/b.txt"), "b");
    QVERIFY(op.move(tmp.filePath("from"), tmp.filePath("to"), false));
    QCOMPARE(tree(tmp.path()), QStringList({"keep", "to/", "to/a.txt", "to/sub/", "to/sub/b.txt"}));
}

void TestQFileOperator::checkDirAndUniqueDir()
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath("plainfile"));
    QFileOperator op;
    // The parent is a regular file, so the folder cannot be made even though creation is asked
    // for.
    const QString blocked = tmp.filePath("plainfile/child");
    QVERIFY(!op.checkDir(blocked, true));
    QCOMPARE(op.errorString(), "文件不存在！\n" + blocked);
    // With false a missing folder is just reported. With true both missing levels, n and m, are
    // created.
    QVERIFY(!op.dirExists(tmp.filePath("n/m"), false));
    QVERIFY(op.dirExists(tmp.filePath("n/m"), true));
    QVERIFY(op.checkDir(tmp.filePath("p/q"), true));

    const QString cwd = QDir::currentPath();
    // The name given to createUniqueDir() is relative to the current folder. That folder is put
    // back before the checks, because a failing check returns at once and would leave the process
    // inside a folder about to be deleted.
    QDir::setCurrent(tmp.path());
    QDir().mkdir("Backup");
    QDir().mkdir("Backup1");
    // Backup and Backup1 are taken, so the first free number is 2. The returned name stays
    // relative.
    const QString made = op.createUniqueDir("Backup");
    QDir::setCurrent(cwd);
    QCOMPARE(made, QString("Backup2"));
    QVERIFY(QFileInfo(tmp.filePath("Backup2")).isDir());
}

// The guiless main creates only a core application, so the test runs without a display.
QTEST_GUILESS_MAIN(TestQFileOperator)
#include "tst_qfileoperator.moc"
