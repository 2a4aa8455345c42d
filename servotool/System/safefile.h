#ifndef SAFEFILE_H
#define SAFEFILE_H

#include <QString>

#include <functional>

class QByteArray;
class QSettings;
class QTextStream;
class QWidget;

// Every file the program writes goes through here: the content goes to a temporary file in the
// same folder, is flushed to disk and only then renamed over the old file. A kill, a full disk or
// a folder the user may not write leaves the old file as it was, and the caller is told why.
namespace SafeFile
{
struct Outcome
{
    bool ok = true;
    QString path;
    QString cause; // why the file was not written, for the user; empty when ok
};

// Writes what `write` puts on a GB2312 text stream (the format of parameter, project and curve
// files); `write` returns false to abandon the file, which then stays as it was.
Outcome writeText(const QString &path, const std::function<bool(QTextStream &)> &write);
Outcome writeBytes(const QString &path, const QByteArray &bytes);

// Applies `edit` to the INI file `path` through the settings class (which keeps its quoting and
// order) on a scratch copy, and puts the result in place as above.
Outcome editSettings(const QString &path, const std::function<void(QSettings &)> &edit);

// What to tell the user for a system error text ("No space left on device": the disk is full)
// met while writing `path`.
QString causeOf(const QString &systemText, const QString &path);

// The box that tells the user a file was not written and the old one kept.
void report(QWidget *parent, const Outcome &outcome);
// The same, when the outcome failed; gives outcome.ok.
bool reported(QWidget *parent, const Outcome &outcome);
}

#endif // SAFEFILE_H
