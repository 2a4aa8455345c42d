#include "System/safefile.h"

#include "System/apppath.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <cerrno>
#include <cstring>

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

} // namespace

QString causeOf(const QString &systemText, const QString &path)
{
    for (const KnownCause &known : kCauses) {
        const QString text = QString::fromLocal8Bit(std::strerror(known.error));
        if (systemText.contains(text, Qt::CaseInsensitive))
            return QObject::tr(known.text) + QStringLiteral("（") + systemText + QStringLiteral("）");
    }
    // Some failures come with the toolkit's own words ("is not writable", "Failure to write
    // block"); the folder tells what is behind them.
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
    return QObject::tr(cause) + QStringLiteral("（") + systemText + QStringLiteral("）");
}

namespace
{
Outcome failed(const QString &path, const QString &systemText)
{
    return {false, path, causeOf(systemText, path)};
}

Outcome write(const QString &path, const std::function<bool(QSaveFile &)> &fill)
{
    QSaveFile file(path);
    // Never fall back to writing over the old file in place: that is the loss this avoids.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return failed(path, file.errorString());
    if (!fill(file)) {
        file.cancelWriting();
        return {false, path, QObject::tr("写入已取消")};
    }
    // Pushed to the system here: a write that fails inside commit()'s own flush would not stop
    // it from putting the short file in place.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        const QString text = file.errorString();
        file.cancelWriting();
        return failed(path, text);
    }
    if (!file.commit())
        return failed(path, file.errorString());
    return {true, path, QString()};
}
} // namespace

Outcome writeText(const QString &path, const std::function<bool(QTextStream &)> &fill)
{
    return write(path, [&fill](QSaveFile &file) {
        QTextStream out(&file);
        setGb2312(out);
        const bool wanted = fill(out);
        out.flush();
        return wanted;
    });
}

Outcome writeBytes(const QString &path, const QByteArray &bytes)
{
    return write(path, [&bytes](QSaveFile &file) {
        file.write(bytes);
        return true;
    });
}

Outcome editSettings(const QString &path, const std::function<void(QSettings &)> &edit)
{
    // The settings class writes its file itself and tells no cause when that fails; it edits a
    // scratch copy instead, and the bytes it leaves there go in place like every other file.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return failed(path, scratch.errorString());
    const QString copy = scratch.filePath(QStringLiteral("settings.ini"));
    if (QFileInfo::exists(path))
        QFile::copy(path, copy);
    // As the settings class did when it wrote in place: a missing folder is made.
    QDir().mkpath(QFileInfo(path).absolutePath());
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
    const QByteArray bytes = made.readAll();
    made.close();
    // A settings file read earlier in this run is read again when its size or time changes;
    // the new content is what every later reader must see.
    const Outcome outcome = writeBytes(path, bytes);
    if (outcome.ok)
        QSettings(path, QSettings::IniFormat).sync();
    return outcome;
}

void report(QWidget *parent, const Outcome &outcome)
{
    const QString text = QObject::tr("文件未能保存，原文件保持不变：\n%1\n原因：%2")
                             .arg(QDir::toNativeSeparators(outcome.path), outcome.cause);
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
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
