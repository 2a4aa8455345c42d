// The one file writer replaces a file whole or not at all. Made to fail at every point (a write
// that stops at any byte offset with a short count, an I/O error or a full disk; a failing sync,
// close, rename or create), it keeps the old file byte for byte, says why, and leaves nothing
// beside it; a file whose name fits its folder is replaced on every save.
#include <QtTest>

#include "System/safefile.h"
#include "faultlayer.h"
#include "testsupport.h"
#include "unprivileged.h"

#include <QSettings>
#include <QTemporaryDir>

#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray randomBytes(QRandomGenerator &random, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// What the user is told for each fault.
QString causeWord(FaultLayer::Kind kind)
{
    switch (kind) {
    case FaultLayer::DiskFull:
        return "磁盘空间不足";
    case FaultLayer::ShortWrite:
        return "只写入了";
    case FaultLayer::RenameFails:
        return "没有写入权限";
    case FaultLayer::CreateFails:
        return "磁盘为只读";
    default:
        return "磁盘读写错误";
    }
}

} // namespace

class tst_SafeFile : public QObject
{
    Q_OBJECT

private slots:
    // Random contents, random fault points and kinds, one after the other on the same file: after
    // every step the file holds the last content written whole, and a failed step said why.
    void everyFaultKeepsTheOldFile()
    {
        const quint32 seed = qEnvironmentVariableIsSet("SAFEFILE_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("SAFEFILE_SEED"))
                                 : QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        QTemporaryDir dir;
        const QString path = dir.filePath("Pump.korvane");
        FaultLayer layer;
        QByteArray kept;
        bool exists = false;
        const int sizes[] = {0, 1, 100, 4096, 16384, 17720, 70000};
        for (int step = 0; step < 400; ++step) {
            const int size = random.bounded(3) == 0
                                 ? sizes[random.bounded(int(std::size(sizes)))]
                                 : random.bounded(40000);
            const QByteArray content = randomBytes(random, size);
            layer.kind = FaultLayer::Kind(random.bounded(FaultLayer::CreateFails + 1));
            layer.failAt = random.bounded(size + 1);
            layer.pieces = random.bounded(2) ? &random : nullptr;
            const bool stops = layer.kind == FaultLayer::ShortWrite
                               || layer.kind == FaultLayer::WriteError
                               || layer.kind == FaultLayer::DiskFull;
            const bool fault = layer.kind != FaultLayer::None && !(stops && layer.failAt >= size);

            const SafeFile::Outcome outcome = SafeFile::writeBytes(path, content);
            const QString where = QString("seed %1 (SAFEFILE_SEED), step %2, kind %3, at %4 of %5")
                                      .arg(seed).arg(step).arg(layer.kind).arg(layer.failAt).arg(size);
            QVERIFY2(outcome.ok == !fault, qPrintable(where + ": " + outcome.cause));
            QCOMPARE(outcome.path, path);
            if (fault) {
                QVERIFY2(outcome.cause.contains(causeWord(layer.kind)),
                         qPrintable(where + ": " + outcome.cause));
            } else {
                kept = content;
                exists = true;
            }
            QVERIFY2(QFileInfo::exists(path) == exists, qPrintable(where));
            QVERIFY2(fileBytes(path) == kept, qPrintable(where));
            const QStringList beside = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
            QVERIFY2(beside == (exists ? QStringList{"Pump.korvane"} : QStringList()),
                     qPrintable(where + ": " + beside.join(", ")));
        }
    }

    // The box names the file and the cause.
    void failureIsSaid()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Pump.csv");
        FaultLayer layer;
        layer.kind = FaultLayer::DiskFull;
        layer.failAt = 8192;
        ModalAnswerer answerer;
        answerer.setDefaultAnswer("OK");
        QVERIFY(!SafeFile::reported(nullptr, SafeFile::writeBytes(path, QByteArray(17720, 'x'))));
        QCOMPARE(answerer.seen().size(), 1);
        QVERIFY2(answerer.seen().first().startsWith(
                     "保存失败|文件未能保存，原文件保持不变：\n" + path + "\n原因：磁盘空间不足"),
                 qPrintable(answerer.seen().first()));
        QVERIFY(!QFile::exists(path));
    }

    // The temporary name does not grow with the file's: the longest name the folder takes is
    // replaced as often as it is saved. One byte more is refused for what it is.
    void longestNameSavesAlways()
    {
        QTemporaryDir dir;
        const long nameMax = pathconf(qPrintable(dir.path()), _PC_NAME_MAX);
        const QString name = QString(int(nameMax) - 8, 'a') + ".korvane";
        const QString path = dir.filePath(name);
        QCOMPARE(SafeFile::unfitPath(path), QString());
        for (const char *content : {"first", "second", "third"}) {
            const SafeFile::Outcome outcome = SafeFile::writeBytes(path, content);
            QVERIFY2(outcome.ok, qPrintable(outcome.cause));
            QCOMPARE(fileBytes(path), QByteArray(content));
        }

        const QString longer = dir.filePath("b" + name);
        QVERIFY(SafeFile::unfitPath(longer).startsWith("文件名过长"));
        const SafeFile::Outcome outcome = SafeFile::writeBytes(longer, "x");
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.cause.startsWith("文件名过长"), qPrintable(outcome.cause));
        // A folder still to be made counts too.
        QVERIFY(SafeFile::unfitPath(dir.filePath(QString(int(nameMax) + 1, 'c') + "/a.csv"))
                    .startsWith("文件名过长"));
    }

    // A link to a link to the file stays a link to a link: the file at the end is replaced.
    void linksAreFollowedToTheEnd()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("real/Pump.korvane");
        QDir().mkpath(dir.filePath("real"));
        QVERIFY(SafeFile::writeBytes(file, "old").ok);
        QVERIFY(QFile::link(file, dir.filePath("first")));
        QVERIFY(QFile::link(dir.filePath("first"), dir.filePath("second")));
        QVERIFY(SafeFile::writeBytes(dir.filePath("second"), "new").ok);
        QCOMPARE(fileBytes(file), QByteArray("new"));
        QVERIFY(QFileInfo(dir.filePath("second")).isSymLink());
        QVERIFY(QFileInfo(dir.filePath("first")).isSymLink());
        QCOMPARE(SafeFile::linkTarget(dir.filePath("second")), file);
    }

    // What a killed save leaves beside its file (a temporary file, a settings scratch folder)
    // goes at the next save of that folder; a save still under way there, and names that are not
    // ours, stay.
    void leftoversGoAtTheNextSave()
    {
        QTemporaryDir dir;
        auto make = [&dir](const QString &name) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(5000, 'x'));
        };
        make(".~abc1234");
        QDir().mkpath(dir.filePath(".~scratch"));
        make(".~scratch/settings.ini");
        make(".~kept");
        make(".~ABC1234");
        make(".~live123");
        // A save under way in the folder holds its file locked.
        const int live = open(qPrintable(dir.filePath(".~live123")), O_RDONLY);
        QVERIFY(live >= 0);
        QCOMPARE(flock(live, LOCK_EX | LOCK_NB), 0);

        QVERIFY(SafeFile::writeBytes(dir.filePath("Pump.csv"), "new").ok);
        auto beside = [&dir] {
            QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden
                                                           | QDir::NoDotAndDotDot);
            names.sort();
            return names;
        };
        QCOMPARE(beside(), (QStringList{".~ABC1234", ".~kept", ".~live123", "Pump.csv"}));
        close(live);
        QVERIFY(SafeFile::editSettings(dir.filePath("para.ini"),
                                       [](QSettings &s) { s.setValue("a", 1); }).ok);
        QCOMPARE(beside(), (QStringList{".~ABC1234", ".~kept", "Pump.csv", "para.ini"}));
    }

    // Settings are edited beside their file: the system's temporary folder plays no part, and a
    // file that cannot be read is not made anew from nothing.
    void settingsAreEditedBesideTheirFile()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("ProPath.ini");
        // The system's temporary folder unusable: here a file stands where it should be.
        const QByteArray tmp = qgetenv("TMPDIR");
        QVERIFY(SafeFile::writeBytes(dir.filePath("not a folder"), "x").ok);
        qputenv("TMPDIR", dir.filePath("not a folder").toUtf8());
        const SafeFile::Outcome outcome = SafeFile::editSettings(ini, [](QSettings &s) {
            s.setValue("PRO_0/PATH", "a");
            s.setValue("PRO_1/PATH", "b");
        });
        qputenv("TMPDIR", tmp);
        QVERIFY2(outcome.ok, qPrintable(outcome.cause));
        QCOMPARE(QSettings(ini, QSettings::IniFormat).value("PRO_1/PATH").toString(), QString("b"));

        // Unreadable to its user (who may still write it): the edit is refused, the file kept.
        QVERIFY(QFile::setPermissions(dir.path(), Unprivileged::openFolder));
        QVERIFY(chown(qPrintable(dir.path()), 65534, 65534) == 0);
        QVERIFY(chown(qPrintable(ini), 65534, 65534) == 0);
        QVERIFY(QFile::setPermissions(ini, QFile::WriteOwner));
        for (QString up = QFileInfo(dir.path()).absolutePath(); up != "/"; up = QFileInfo(up).absolutePath())
            chmod(qPrintable(up), 0755);
        const QByteArray before = fileBytes(ini);
        SafeFile::Outcome refused;
        {
            Unprivileged user;
            QVERIFY(user.dropped || geteuid() != 0);
            refused = SafeFile::editSettings(ini, [](QSettings &s) { s.setValue("PRO_2/PATH", "c"); });
        }
        QVERIFY(!refused.ok);
        QVERIFY2(refused.cause.startsWith("原文件无法读取"), qPrintable(refused.cause));
        QCOMPARE(fileBytes(ini), before);
    }

    // A replaced file keeps who may read and write it.
    void replacedFileKeepsItsMode()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("scope.ini");
        QVERIFY(SafeFile::writeBytes(path, "a").ok);
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(SafeFile::writeBytes(path, "b").ok);
        struct stat info;
        QCOMPARE(stat(qPrintable(path), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }
};

QTEST_MAIN(tst_SafeFile)
#include "tst_safefile.moc"
