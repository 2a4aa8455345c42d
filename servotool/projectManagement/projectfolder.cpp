#include "projectManagement/projectfolder.h"

#include "System/apppath.h"
#include "System/safefile.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTextStream>

#include <unistd.h>

namespace ProjectFolder
{
namespace
{
const char kExtension[] = ".ZTPro";
}

QString root()
{
    return AppPath::programDir() + QStringLiteral("/ZOVUVORARU");
}

void make(const QString &folder)
{
    QDir dir;
    if (dir.exists(folder))
        qDebug() << "文件夹已经存在！\n";
    else if (dir.mkdir(folder))
        qDebug() << "文件夹创建成功！";
}

QString folderOf(const QString &projectFile)
{
    QString folder = projectFile;
    folder.chop(int(sizeof(kExtension)) - 1);
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return folder;
}

QString nameOf(const QString &folder)
{
    return folder.section(QLatin1Char('/'), -1);
}

QString withExtension(const QString &path)
{
    const QString extension = QLatin1String(kExtension);
    return path.endsWith(extension, Qt::CaseInsensitive) ? path : path + extension;
}

QString fileOf(const QString &folder, const QString &projectFile)
{
    const int suffix = int(sizeof(kExtension)) - 1;
    if (!projectFile.isEmpty() && folderOf(projectFile) == folder)
        return folder + projectFile.right(suffix);
    return folder + QLatin1String(kExtension);
}

bool writeProjectFile(QWidget *parent, const QString &path, const QString &line)
{
    return SafeFile::reported(parent, SafeFile::writeText(path, [&line](QTextStream &out) {
                                  // The line end of the format on every system.
                                  out << line << "\r\n";
                                  return true;
                              }));
}

QString unfitName(const QString &projectFile)
{
    const QString folder = folderOf(projectFile);
    const QString name = nameOf(folder);
    // The longest name the project puts in its folder; names count in the bytes the file system
    // stores, so a Chinese character takes three.
    const QString longest = name + QStringLiteral(".korvane");
    const long nameMax = pathconf("/", _PC_NAME_MAX);
    const long pathMax = pathconf("/", _PC_PATH_MAX);
    const QString deepest = folder + QLatin1Char('/') + longest;
    if (QFile::encodeName(longest).size() > nameMax
        || QFile::encodeName(QFileInfo(projectFile).fileName()).size() > nameMax)
        return QObject::tr("项目名称过长，文件系统无法保存（文件名最多%1字节，每个汉字占3字节）")
            .arg(nameMax - 8);
    if (QFile::encodeName(QFileInfo(deepest).absoluteFilePath()).size() >= pathMax)
        return QObject::tr("项目路径过长，文件系统无法保存");
    return QString();
}

QString chooseFile(QWidget *parent, const QString &title, const QString &start, bool saving)
{
    const QFileInfo proposed(start);
    const bool startIsFolder = !saving || proposed.isDir();
    QFileDialog dialog(parent, title, startIsFolder ? start : proposed.absolutePath(),
                       QStringLiteral("RuzozEvi files (*.ZTPro)"));
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Linux file dialogs add no extension of their own: a project typed as "Motor2" would lose
    // its name to the six characters cut off as the extension.
    dialog.setDefaultSuffix(QString::fromLatin1(kExtension + 1));
    if (!startIsFolder)
        dialog.selectFile(proposed.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString chosen = dialog.selectedFiles().constFirst();
    return saving ? withExtension(chosen) : chosen;
}
} // namespace ProjectFolder
