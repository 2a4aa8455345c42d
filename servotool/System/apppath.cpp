/*
 * Builds paths from one base folder: the override when set, else the executable's folder, else the
 * current directory while no QCoreApplication exists.
 */
#include "apppath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextCodec>

namespace {
QString &overrideDir()
{
    static QString dir;
    return dir;
}
}

QString AppPath::programDir()
{
    if (!overrideDir().isEmpty())
        return overrideDir();
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

void AppPath::setProgramDir(const QString &dir)
{
    // Stored as an absolute path, so a later change of the working directory does not move it.
    overrideDir() = dir.isEmpty() ? QString() : QDir::cleanPath(QDir(dir).absolutePath());
}

QString AppPath::resolve(const QString &relative)
{
    const QString base = programDir();
    if (relative.isEmpty())
        return base;
    // The added slash keeps siblings out: with base /opt/app, /opt/app2/x does not match and
    // becomes /opt/app/opt/app2/x.
    if (relative.startsWith(base + "/") || relative == base)
        return QDir::cleanPath(relative);
    QString rel = relative;
    while (rel.startsWith('/') || rel.startsWith('\\'))
        rel.remove(0, 1);
    rel.replace('\\', '/');
    return QDir::cleanPath(base + "/" + rel);
}

void setGb2312(QTextStream &stream)
{
    if (QTextCodec *codec = QTextCodec::codecForName("GB2312"))
        stream.setCodec(codec);
}
