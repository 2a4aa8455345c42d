#ifndef APPPATH_H
#define APPPATH_H

#include <QString>
#include <QTextStream>

class QIODevice;

// Every file the program keeps beside itself (catalogue, settings, logs, curve data) is found
// through here, so the program works from whatever folder it is started in.
namespace AppPath
{
// The program folder: QCoreApplication::applicationDirPath() unless a test pointed it elsewhere.
QString programDir();
// Points the program folder at another place (tests use a temporary folder); empty restores.
void setProgramDir(const QString &dir);
// Joins a path given relative to the program folder ("/Data/Tmp", "Data/VIVuvev_P.mdb") to it;
// a leading slash still means "under the program folder". A path already inside the program
// folder is returned cleaned.
QString resolve(const QString &relative);
}

// Parameter, project, curve and log files are GB2312 text: the codec goes on each stream, never
// on the whole process (that would re-encode file names on Linux).
void setGb2312(QTextStream &stream);

#endif // APPPATH_H
