// The one file writer replaces a file whole or not at all. Made to fail at every point (a write
// that stops at any byte offset with a short count, an I/O error or a full disk; a failing sync,
// close, rename or create), it keeps the old file byte for byte, says why, and leaves nothing
// beside it; a file whose name fits its folder is replaced on every save.
#include <QtTest>

#include "System/safefile.h"
#include "faultlayer.h"
#include "testsupport.h"

#include <QTemporaryDir>

#include <climits>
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
