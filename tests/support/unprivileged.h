#ifndef UNPRIVILEGED_H
#define UNPRIVILEGED_H

#include <QFile>
#include <QFileDevice>
#include <QString>

#include <unistd.h>

// Folder permissions do not bind root: while one of these lives, a test run as root acts as the
// unprivileged user "nobody", as the program runs at a service engineer's laptop. Real and
// effective ids both change (Qt's permission checks use the real one); the saved ids stay root,
// so the test can come back.
struct Unprivileged
{
    Unprivileged()
    {
        if (geteuid() == 0)
            dropped = setresgid(65534, 65534, 0) == 0 && setresuid(65534, 65534, 0) == 0;
    }
    ~Unprivileged()
    {
        if (dropped && setresuid(0, 0, 0) == 0)
            (void)setresgid(0, 0, 0);
    }
    Unprivileged(const Unprivileged &) = delete;
    Unprivileged &operator=(const Unprivileged &) = delete;
    bool dropped = false;

    // A folder anyone may read and enter, and only its owner write; without the owner's write.
    static constexpr QFileDevice::Permissions openFolder =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::ExeOther;
    static constexpr QFileDevice::Permissions readOnlyFolder =
        openFolder & ~QFileDevice::Permissions(QFileDevice::WriteOwner);

    // Leaves the program folder and its Data folder open to "nobody" and takes the owner's write
    // from the catalogue's working folder; returns that folder.
    static QString lockWorkingFolder(const QString &programDir)
    {
        const QString tmp = programDir + "/Data/Tmp";
        for (const QString &folder : {programDir, programDir + "/Data"})
            QFile::setPermissions(folder, openFolder);
        QFile::setPermissions(tmp, readOnlyFolder);
        return tmp;
    }
};

#endif // UNPRIVILEGED_H
