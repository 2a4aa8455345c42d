#ifndef PROJECTFOLDER_H
#define PROJECTFOLDER_H

#include <QString>

// Where projects are kept unless the user picks another place.
namespace ProjectFolder
{
// The default project root beside the program.
QString root();
// Creates a folder one level deep when it is missing, with the log lines of a save.
void make(const QString &folder);
}

#endif // PROJECTFOLDER_H
