#ifndef PROJECTFILETYPE_H
#define PROJECTFILETYPE_H

#include <QString>

// Makes the desktop open project files with this program: a MIME type for files ending in
// `extension` ("*.ZTPro") and an application entry that opens them with `programPath`, both in
// the user's XDG data folder ($XDG_DATA_HOME, else ~/.local/share). Written at every start, so a
// moved program folder is picked up; files already holding the same content are left alone, and
// a folder that cannot be written leaves the association as it was.
void registerProjectFileType(const QString &programPath, const QString &identifier,
                             const QString &extension, const QString &description);

namespace ProjectFileType
{
QString dataHome();
QString mimeType(const QString &identifier);
QString mimeFile(const QString &identifier);
QString desktopFile(const QString &identifier);
}

#endif // PROJECTFILETYPE_H
