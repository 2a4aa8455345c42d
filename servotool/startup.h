#ifndef STARTUP_H
#define STARTUP_H

#include <QString>
#include <QStringList>

class QApplication;
class QCoreApplication;
class QLockFile;
class WindowsMessage;

// The device-change filter main() installs on the application object.
extern WindowsMessage m_windowsMessage;

namespace Startup
{
// The lock that keeps a second copy of the program from starting, in the user's runtime folder.
// A copy that crashed leaves its lock behind; the next start sees that its process is gone and
// takes the lock over.
QString singleInstanceLockPath();
// True when this process now holds the lock, or when no lock can be made there at all (the
// program then starts unguarded rather than not at all); false only when another running copy
// holds it.
bool claimSingleInstance(QLockFile &lock);
// Start mode and start file from the command line: no argument is mode 1 with the program's own
// path, one argument is mode 2 with that path; two or more arguments count as none.
void recordStartArguments(const QStringList &arguments);
// Qt's own texts (standard buttons, file dialogs) in Chinese, like the rest of the interface,
// whatever the system's language; Debian ships them in qttranslations5-l10n. False (with a
// warning, the texts stay English) when they are not installed. Installed once per application.
bool installQtTranslations(QCoreApplication &app);
// SIGTERM, SIGINT and SIGHUP take the main window's close path without its question (motion
// windows closed, their stops written and echoed), then the event loop ends. A signal that comes
// while an event loop runs ends every loop first; the close path is then owed to finishOwedEnd().
void endOnTerminationSignals();
// Runs the close path a termination signal left owed; called once the event loop has returned.
void finishOwedEnd();
}

// Everything main() does once the application object exists: single-instance guard, log
// handler, start arguments, splash, device-change filter, event loop. Returns the event loop's
// result, or 0 when another copy is running.
int servotoolMain(QApplication &app);

#endif // STARTUP_H
