/*
 * Gives a request the file it writes to and later moves that file to its final place. Both
 * constructors end in setFileName(), which picks a named or a temporary file and hands it to
 * setIoDevice(), so the stored file and the request's device change together. fileSaveAs() acts on
 * that same file.
 */
#include "fileclientrequest.h"
#include "fileclientrequest_p.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

FileClientRequest::FileClientRequest(const QString &fileName, QObject *parent)
    : FileClientRequest(*new FileClientRequestPrivate(this), parent, fileName)
{
}

FileClientRequest::FileClientRequest(FileClientRequestPrivate &d, QObject *parent, const QString &fileName)
    : ClientRequest(d, parent)
{
    setFileName(fileName);
}

void FileClientRequest::setFileName(const QString &name)
{
    Q_D(FileClientRequest);
    if (d->file && d->file->fileName() == name)
        return;
    // deleteLater() keeps the old object alive until after setIoDevice() below has replaced it.
    if (d->file) {
        d->file->close();
        d->file->deleteLater();
    }
    if (name.isEmpty())
        d->file = new QTemporaryFile(this);
    else
        d->file = new QFile(name, this);
    setIoDevice(d->file);
}

QString FileClientRequest::fileName() const
{
    Q_D(const FileClientRequest);
    return d->file ? d->file->fileName() : QString();
}

bool FileClientRequest::fileSaveAs(const QString &path)
{
    Q_D(FileClientRequest);
    if (!d->file) {
        qWarning() << "FileClientRequest::fileSaveAs: File device is nullptr";
        return false;
    }
    const QDir folder = QFileInfo(path).absoluteDir();
    if (!folder.exists() && !QDir().mkpath(folder.absolutePath())) {
        qWarning().noquote() << "UpdateProcess::updateAbstractFile: "
                                 + QCoreApplication::translate("FileClientRequest", "目录创建失败")
                                 + folder.filePath("./");
        return false;
    }
    // QFile::rename() refuses an existing target, so a file already at path gives false.
    const bool moved = d->file->rename(path);
    if (moved) {
        // A temporary file removes itself under its current name, which is now the new path.
        if (auto *temporary = qobject_cast<QTemporaryFile *>(d->file))
            temporary->setAutoRemove(false);
    }
    return moved;
}
