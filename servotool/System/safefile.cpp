#include "System/safefile.h"

#include "System/apppath.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QSettings>
#include <QTextStream>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace SafeFile
{
namespace
{
// The system's text for each error a user can act on, and what to tell the user.
struct KnownCause
{
    int error;
    const char *text;
};
const KnownCause kCauses[] = {
    {ENOSPC, "磁盘空间不足"},
    {EDQUOT, "磁盘空间不足"},
    {EACCES, "没有写入权限"},
    {EPERM, "没有写入权限"},
    {EROFS, "磁盘为只读"},
    {ENOENT, "文件夹不存在"},
    {ENOTDIR, "文件夹不存在"},
    {ENAMETOOLONG, "文件名过长"},
    {EIO, "磁盘读写错误"},
};

QString withCause(const char *cause, const QString &systemText)
{
    return QObject::tr(cause) + QStringLiteral("（") + systemText + QStringLiteral("）");
}

FileLayer diskLayer;
FileLayer *currentLayer = &diskLayer;
} // namespace

FileLayer::~FileLayer() = default;

int FileLayer::create(const QByteArray &path)
{
    // 0666: the user's umask decides, as for every other file the user makes.
    return ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

qint64 FileLayer::write(int fd, const char *data, qint64 size)
{
    return ::write(fd, data, size_t(size));
}

int FileLayer::sync(int fd)
{
    return ::fsync(fd);
}

int FileLayer::close(int fd)
{
    return ::close(fd);
}

int FileLayer::rename(const QByteArray &from, const QByteArray &to)
{
    return ::rename(from.constData(), to.constData());
}

int FileLayer::remove(const QByteArray &path)
{
    return ::unlink(path.constData());
}

void setFileLayer(FileLayer *layer)
{
    currentLayer = layer ? layer : &diskLayer;
}

QString causeOf(const QString &systemText, const QString &path)
{
    for (const KnownCause &known : kCauses) {
        const QString text = QString::fromLocal8Bit(std::strerror(known.error));
        if (systemText.contains(text, Qt::CaseInsensitive))
            return withCause(known.text, systemText);
    }
    // Some failures come with the toolkit's own words ("is not writable", "Failure to write
    // block"), or with none; the folder tells what is behind them.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    struct statvfs disk;
    const char *cause = nullptr;
    if (statvfs(folder.constData(), &disk) == 0 && (disk.f_flag & ST_RDONLY))
        cause = "磁盘为只读";
    else if (access(folder.constData(), W_OK) != 0 && errno == EACCES)
        cause = "没有写入权限";
    else if (statvfs(folder.constData(), &disk) == 0 && disk.f_bavail == 0)
        cause = "磁盘空间不足";
    if (!cause)
        return systemText;
    return withCause(cause, systemText);
}

QString unfitPath(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The limits are those of the file system the new folders and the file will be made on.
    QString existing = QFileInfo(absolute).absolutePath();
    while (!QFileInfo(existing).isDir() && existing != QDir::rootPath())
        existing = QFileInfo(existing).absolutePath();
    const QByteArray at = QFile::encodeName(existing);
    long nameMax = pathconf(at.constData(), _PC_NAME_MAX);
    long pathMax = pathconf(at.constData(), _PC_PATH_MAX);
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    if (pathMax <= 0)
        pathMax = PATH_MAX;
    // Names count in the bytes the file system stores: a Chinese character takes three.
    const QStringList made = absolute.mid(existing.size()).split(QLatin1Char('/'),
                                                                 Qt::SkipEmptyParts);
    for (const QString &name : made)
        if (QFile::encodeName(name).size() > nameMax)
            return QObject::tr("文件名过长（文件名最多%1字节，每个汉字占3字节）").arg(nameMax);
    const QString folder = QFileInfo(absolute).absolutePath();
    const int longest = std::max(QFile::encodeName(absolute).size(),
                                 QFile::encodeName(folder).size() + 1 + kTemporaryNameBytes);
    if (longest >= pathMax)
        return QObject::tr("路径过长（最多%1字节）").arg(pathMax - 1);
    return QString();
}

QString linkTarget(const QString &path)
{
    // As many links as the system itself follows before it gives up on a loop.
    constexpr int kMostLinks = 40;
    QString at = path;
    for (int i = 0; i < kMostLinks; ++i) {
        const QFileInfo info(at);
        if (!info.isSymLink())
            return at;
        const QString next = info.symLinkTarget();
        if (next.isEmpty())
            return at;
        at = next;
    }
    return at;
}

namespace
{
bool reportsLogged = false;

Outcome failed(const QString &path, const QString &systemText)
{
    return {false, path, causeOf(systemText, path)};
}

Outcome failedWith(const QString &path, int error)
{
    return failed(path, QString::fromLocal8Bit(std::strerror(error)));
}


// A file its user made read-only is theirs to keep: replacing it needs only the folder's
// permission, and root may write any file, so its own write bits decide, as for everyone.
bool userMayWrite(const QByteArray &target)
{
    struct stat info;
    if (::stat(target.constData(), &info) != 0)
        return true;
    if ((info.st_mode & 0222) == 0)
        return false;
    return ::access(target.constData(), W_OK) == 0 || errno != EACCES;
}

// A short name of its own beside the file, hidden from the file dialogs: ".~" and seven
// letters or digits (kTemporaryNameBytes in all).
const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

QByteArray temporaryName(const QString &folder)
{
    QByteArray name(".~");
    for (int i = 0; i < kTemporaryNameBytes - 2; ++i)
        name += kLetters[QRandomGenerator::global()->bounded(int(sizeof(kLetters)) - 1)];
    return QFile::encodeName(folder) + '/' + name;
}

bool isTemporaryName(const QString &name)
{
    if (name.size() != kTemporaryNameBytes || !name.startsWith(QLatin1String(".~")))
        return false;
    for (int i = 2; i < name.size(); ++i)
        if (!std::strchr(kLetters, name.at(i).toLatin1()) || name.at(i).toLatin1() == 0)
            return false;
    return true;
}

// A temporary file or scratch folder is locked while its save runs; one nobody holds was left
// by a save that was killed, and goes. Nothing else is touched.
void removeLeftovers(const QString &folder)
{
    const QStringList names = QDir(folder).entryList(
        {QStringLiteral(".~*")}, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!isTemporaryName(name))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        const QByteArray at = QFile::encodeName(path);
        const int fd = ::open(at.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info;
        if (::fstat(fd, &info) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (S_ISDIR(info.st_mode))
                QDir(path).removeRecursively();
            else if (S_ISREG(info.st_mode))
                ::unlink(at.constData());
        }
        ::close(fd);
    }
}

// The replaced file keeps who may read and write it.
void keepMode(int fd, const QByteArray &target)
{
    struct stat old;
    if (::stat(target.constData(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
}

// The rename itself reaches the disk only with its folder.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Writes all of `bytes`, going on after a write that took only part of them; the error that
// stopped it otherwise (0: a write that took nothing and named no error).
int writeAll(FileLayer &io, int fd, const QByteArray &bytes, qint64 *done)
{
    *done = 0;
    while (*done < bytes.size()) {
        errno = 0;
        const qint64 n = io.write(fd, bytes.constData() + *done, bytes.size() - *done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : 0;
        *done += n;
    }
    return 0;
}
} // namespace

Outcome writeBytes(const QString &path, const QByteArray &bytes)
{
    FileLayer &io = *currentLayer;
    const QString target = linkTarget(path);
    const QString folder = QFileInfo(target).absolutePath();
    const QByteArray finalName = QFile::encodeName(target);
    if (!userMayWrite(finalName))
        return failedWith(path, EACCES);

    removeLeftovers(folder);
    QByteArray temp;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 64; ++tries) {
        temp = temporaryName(folder);
        fd = io.create(temp);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return failedWith(path, errno);
    // Held until the file is renamed or removed: a save of this folder meanwhile leaves it be.
    ::flock(fd, LOCK_EX | LOCK_NB);
    keepMode(fd, finalName);

    // From here the temporary file goes again whatever fails.
    auto abandon = [&io, &temp, &fd](bool open) {
        const int error = errno;
        if (open)
            io.close(fd);
        io.remove(temp);
        errno = error;
    };
    qint64 done = 0;
    const int error = writeAll(io, fd, bytes, &done);
    if (done < bytes.size()) {
        abandon(true);
        if (error != 0)
            return failedWith(path, error);
        return failed(path, QObject::tr("只写入了%1字节，共%2字节").arg(done).arg(bytes.size()));
    }
    if (io.sync(fd) != 0) {
        abandon(true);
        return failedWith(path, errno);
    }
    // A file system may report a failed write only when the file is closed.
    if (io.close(fd) != 0) {
        abandon(false);
        return failedWith(path, errno);
    }
    if (io.rename(temp, finalName) != 0) {
        abandon(false);
        return failedWith(path, errno);
    }
    syncFolder(folder);
    return {true, path, QString()};
}

Outcome writeText(const QString &path, const std::function<bool(QTextStream &)> &fill)
{
    // The whole file is made first, so what reaches the disk can be checked against it.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QTextStream out(&buffer);
        setGb2312(out);
        if (!fill(out))
            return {false, path, QObject::tr("写入已取消")};
        out.flush();
    }
    return writeBytes(path, bytes);
}

namespace
{
// A folder of our own beside a settings file, for the settings class to work in: on the same
// disk as the file (the system's temporary folder may be full, or elsewhere), hidden, locked
// while it is used, and gone afterwards; left by a killed save, the next save removes it.
class ScratchFolder
{
public:
    explicit ScratchFolder(const QString &folder)
    {
        for (int tries = 0; tries < 64; ++tries) {
            const QByteArray name = temporaryName(folder);
            if (::mkdir(name.constData(), 0700) == 0) {
                path = QFile::decodeName(name);
                fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fd >= 0)
                    ::flock(fd, LOCK_EX | LOCK_NB);
                return;
            }
            if (errno != EEXIST)
                break;
        }
        error = errno;
    }
    ~ScratchFolder()
    {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
        if (fd >= 0)
            ::close(fd);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    QString path;
    int error = 0;

private:
    int fd = -1;
};
} // namespace

Outcome editSettings(const QString &path, const std::function<void(QSettings &)> &edit)
{
    const QString target = linkTarget(path);
    if (!userMayWrite(QFile::encodeName(target)))
        return failedWith(path, EACCES);
    // As the settings class did when it wrote in place: a missing folder is made.
    const QString folder = QFileInfo(target).absolutePath();
    QDir().mkpath(folder);
    removeLeftovers(folder);
    // The settings class writes its file itself and tells no cause when that fails; it edits a
    // scratch copy instead, and the bytes it leaves there go in place like every other file.
    QByteArray bytes;
    {
        ScratchFolder scratch(folder);
        if (scratch.path.isEmpty())
            return failedWith(path, scratch.error);
        const QString copy = scratch.path + QStringLiteral("/settings.ini");
        if (QFileInfo::exists(target)) {
            // An edit of a file that could not be read would make it anew from nothing: every
            // entry the edit does not touch would be lost.
            QFile old(target);
            if (!old.open(QIODevice::ReadOnly))
                return {false, path, QObject::tr("原文件无法读取（%1）").arg(old.errorString())};
            old.close();
            if (!QFile::copy(target, copy))
                return failed(path, QObject::tr("临时文件无法写入"));
            QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        }
        {
            QSettings settings(copy, QSettings::IniFormat);
            edit(settings);
            settings.sync();
            if (settings.status() != QSettings::NoError)
                return failed(path, QObject::tr("临时文件无法写入"));
        }
        QFile made(copy);
        if (!made.open(QIODevice::ReadOnly))
            return failed(path, made.errorString());
        bytes = made.readAll();
    }
    // A settings file read earlier in this run is read again when its size or time changes;
    // the new content is what every later reader must see.
    const Outcome outcome = writeBytes(path, bytes);
    if (outcome.ok)
        QSettings(path, QSettings::IniFormat).sync();
    return outcome;
}

bool asking()
{
    return !reportsLogged && qobject_cast<QApplication *>(QCoreApplication::instance());
}

LoggedReports::LoggedReports()
    : wasLogged(reportsLogged)
{
    reportsLogged = true;
}

LoggedReports::~LoggedReports()
{
    reportsLogged = wasLogged;
}

void report(QWidget *parent, const Outcome &outcome)
{
    const QString text = QObject::tr("文件未能保存，原文件保持不变：\n%1\n原因：%2")
                             .arg(QDir::toNativeSeparators(outcome.path), outcome.cause);
    if (asking())
        QMessageBox::critical(parent, QObject::tr("保存失败"), text, QMessageBox::Ok);
    else
        qWarning("%s", qPrintable(text));
}

bool reported(QWidget *parent, const Outcome &outcome)
{
    if (!outcome.ok)
        report(parent, outcome);
    return outcome.ok;
}
} // namespace SafeFile
