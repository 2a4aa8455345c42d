#ifndef SAFEFILE_H
#define SAFEFILE_H

#include <QByteArray>
#include <QString>

#include <functional>

class QSettings;
class QTextStream;
class QWidget;

// Every file the program writes goes through here: the content goes to a temporary file in the
// same folder, is flushed to disk and only then renamed over the old file. The old file is
// replaced only when every byte given was written: a kill, a full disk (also one with a little
// room left), a failing disk or a folder the user may not write leaves the old file as it was,
// removes the temporary one and tells the caller why.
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

// The temporary file's name is this long whatever the file's own name, so a file whose name
// fits its folder can be replaced on every save.
constexpr int kTemporaryNameBytes = 9;

// Why the file system cannot hold a file at `path` (its name or its whole path too long for the
// file system of the nearest folder that exists); empty when it can.
QString unfitPath(const QString &path);

// What to tell the user for a system error text ("No space left on device": the disk is full)
// met while writing `path`.
QString causeOf(const QString &systemText, const QString &path);

// The file `path` stands for: a link followed to its end (a link to a link too), so a write
// replaces the file and leaves every link a link. `path` itself when it is no link.
QString linkTarget(const QString &path);

// Whether a failure may be told in a box: not while the program ends by a signal, when nobody
// may be there to press OK and the end must not wait; it is logged then.
bool asking();
class LoggedReports
{
public:
    LoggedReports();
    ~LoggedReports();
    LoggedReports(const LoggedReports &) = delete;
    LoggedReports &operator=(const LoggedReports &) = delete;

private:
    bool wasLogged;
};

// The box that tells the user a file was not written and the old one kept.
void report(QWidget *parent, const Outcome &outcome);
// The same, when the outcome failed; gives outcome.ok.
bool reported(QWidget *parent, const Outcome &outcome);

// The system calls the writer makes, each as the system has it: -1 with errno set on failure,
// and a write may take fewer bytes than given. The program writes through the disk's own; a
// test puts one in between that fails where it is told to.
class FileLayer
{
public:
    virtual ~FileLayer();
    // Creates a new file for writing only; fails with EEXIST when `path` exists.
    virtual int create(const QByteArray &path);
    virtual qint64 write(int fd, const char *data, qint64 size);
    virtual int sync(int fd);
    virtual int close(int fd);
    // Replaces `to` with `from` in one step.
    virtual int rename(const QByteArray &from, const QByteArray &to);
    virtual int remove(const QByteArray &path);
};
// Every later write goes through `layer` (not owned); nullptr gives the disk's back.
void setFileLayer(FileLayer *layer);
}

#endif // SAFEFILE_H
