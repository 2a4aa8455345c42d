#include "qfileoperator.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Hidden and system entries are deliberately left out: a folder that still holds one cannot be
// removed, which is reported instead of deleting what the user cannot see.
static const QDir::Filters kEntryFilter = QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot;

QFileOperator::QFileOperator() = default;

void QFileOperator::setError(const QString &text)
{
    m_errorString = text;
    qWarning().noquote() << text;
}

bool QFileOperator::dirExists(const QString &path, bool create)
{
    QDir dir(path);
    if (dir.exists())
        return true;
    if (!create)
        return false;
    return dir.mkpath(dir.absolutePath());
}

bool QFileOperator::checkDir(const QString &path, bool create)
{
    QDir dir(path);
    if (dir.exists())
        return true;
    if (create && dir.mkpath("./"))
        return true;
    setError(tr("文件不存在！\n") + path);
    return false;
}

bool QFileOperator::isFilePath(const QString &path)
{
    return QFileInfo(path).fileName().indexOf('.', 0, Qt::CaseSensitive) >= 0;
}

bool QFileOperator::isDirPath(const QString &path)
{
    return !isFilePath(path);
}

bool QFileOperator::fileExists(const QString &path)
{
    return QFile::exists(path);
}

QString QFileOperator::createUniqueDir(const QString &name)
{
    QDir dir(QDir::currentPath());
    QString candidate = name;
    for (qulonglong n = 1; dir.exists(candidate); ++n)
        candidate = name + QString::number(n);
    dir.mkpath(candidate);
    return candidate;
}

QString QFileOperator::errorString() const
{
    return m_errorString;
}

bool QFileOperator::remove(const QString &path, bool removeSelf)
{
    if (path.isEmpty())
        return false;

    // A link to a folder is removed as a link: following it would empty a folder outside the tree.
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        QDir dir(path);
        const QFileInfoList entries = dir.entryInfoList(kEntryFilter, QDir::NoSort);
        for (const QFileInfo &entry : entries) {
            if (!remove(entry.absoluteFilePath(), removeSelf))
                return false;
        }
        // rmpath also takes away each enclosing folder that this leaves empty, upwards.
        if (removeSelf && dir.exists() && !dir.rmpath("./")) {
            setError(tr("文件夹被其他程序占用，无法删除！\n") + dir.absolutePath());
            return false;
        }
        return true;
    }

    if (!info.exists() && !info.isSymLink()) {
        setError(tr("文件不存在，无法删除！\n") + path);
        return false;
    }
    if (!QFile::remove(path)) {
        setError(tr("文件被其他程序占用，无法删除！\n") + path);
        return false;
    }
    return true;
}

bool QFileOperator::copy(const QString &source, const QString &target, bool overwrite)
{
    if (QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath())
        return true;
    if (source.isEmpty())
        return false;

    const QFileInfo info(source);
    if (info.isDir()) {
        // A target written Windows-style names the same folder here as the entries below it.
        QString base = target;
        base.replace('\\', '/');
        if (!checkDir(base, true))
            return false;
        if (!base.endsWith('/'))
            base += '/';
        const QFileInfoList entries = QDir(source).entryInfoList(kEntryFilter, QDir::NoSort);
        for (const QFileInfo &entry : entries) {
            if (!copy(entry.absoluteFilePath(), base + entry.fileName(), overwrite))
                return false;
        }
        return true;
    }

    if (!QFile::exists(source)) {
        setError(tr("源文件不存在，无法复制！\n") + tr("源文件") + source);
        return false;
    }
    if (overwrite && QFile::exists(target))
        QFile::remove(target); // a failure shows up as a failed copy below
    if (!QFile::copy(source, target)) {
        setError(tr("文件复制失败！\n") + tr("源文件") + source + "\n" + tr("目标文件") + target);
        return false;
    }
    return true;
}

bool QFileOperator::move(const QString &source, const QString &target, bool overwrite)
{
    if (QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath())
        return true;
    if (!copy(source, target, overwrite))
        return false;
    return remove(source, true);
}
