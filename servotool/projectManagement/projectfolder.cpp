#include "projectManagement/projectfolder.h"

#include "System/apppath.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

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

void tellUnwritable(QWidget *parent, const QString &path)
{
    QMessageBox::information(parent, QObject::tr("提示"),
                             QObject::tr("无法创建项目文件：%1\n请确认其所在文件夹存在且可写入！")
                                 .arg(QDir::toNativeSeparators(path)),
                             QMessageBox::Yes | QMessageBox::No);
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
