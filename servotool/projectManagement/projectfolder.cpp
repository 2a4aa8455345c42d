#include "projectManagement/projectfolder.h"

#include "System/apppath.h"

#include <QDebug>
#include <QDir>

namespace ProjectFolder
{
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
} // namespace ProjectFolder
