#include "projectManagement/projectfolder.h"

#include "System/apppath.h"
#include "System/safefile.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTextStream>


namespace ProjectFolder
{
namespace
{
const char kExtension[] = ".ZTPro";

// The project file, its parameter set and its curve file.
QStringList filesOf(const QString &projectFile)
{
    const QString folder = folderOf(projectFile);
    const QString inFolder = folder + QLatin1Char('/') + nameOf(folder);
    return {projectFile, inFolder + QStringLiteral(".korvane"), inFolder + QStringLiteral(".csv")};
}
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
    // The folder is found again from the file's path with every "\" read as a separator: a
    // name holding one would save into a folder that is not there.
    if (projectFile.contains(QLatin1Char('\\')))
        return QObject::tr("项目名称和路径不能含有“\\”");
    const QString folder = folderOf(projectFile);
    const QString name = nameOf(folder);
    // "." and ".." name the folder the project file lies in, or the one above it.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QObject::tr("项目名称不能是“.”或“..”");
    // Every file the project is saved in, as the writer makes it.
    for (const QString &file : filesOf(projectFile)) {
        const QString unfit = SafeFile::unfitPath(file);
        if (!unfit.isEmpty())
            return QObject::tr("项目名称过长，文件系统无法保存：") + unfit;
    }
    return QString();
}

QString existingFile(const QString &projectFile)
{
    for (const QString &file : filesOf(projectFile))
        if (QFileInfo::exists(file))
            return file;
    return QString();
}

QString chooseFile(QWidget *parent, const QString &title, const QString &start, bool saving,
                   bool confirmReplace)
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
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmReplace);
    if (!startIsFolder)
        dialog.selectFile(proposed.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString chosen = dialog.selectedFiles().constFirst();
    return saving ? withExtension(chosen) : chosen;
}
} // namespace ProjectFolder
