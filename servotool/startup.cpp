#include "startup.h"

#include "System/terminationsignals.h"
#include "System/windowsmessage.h"
#include "mainwindow.h"
#include "logmessage.h"
#include "serial/parameter.h"
#include "welcometokorvaneservo.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QLockFile>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTranslator>

WindowsMessage m_windowsMessage;

namespace {
const char kInstanceKey[] = "FmtLeqw_Ltxjh";
}

QString Startup::singleInstanceLockPath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + QLatin1Char('/') + QLatin1String(kInstanceKey) + QStringLiteral(".lock");
}

bool Startup::claimSingleInstance(QLockFile &lock)
{
    // Only a lock whose process is gone is stale: a copy that has run for hours still holds it.
    lock.setStaleLockTime(0);
    if (lock.tryLock(0))
        return true;
    return lock.error() != QLockFile::LockFailedError;
}

void Startup::recordStartArguments(const QStringList &arguments)
{
    if (arguments.size() == 1) {
        m_parameter._Project.StartMode = 1;
        m_parameter._Project.StartFile = arguments.at(0);
    } else if (arguments.size() == 2) {
        m_parameter._Project.StartMode = 2;
        m_parameter._Project.StartFile = arguments.at(1);
    }
}

bool Startup::installQtTranslations(QCoreApplication &app)
{
    const QString name = QStringLiteral("qtTranslations");
    if (app.findChild<QTranslator *>(name))
        return true;
    auto *translator = new QTranslator(&app);
    translator->setObjectName(name);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        qWarning("Qt's Chinese translations (qtbase_zh_CN.qm) were not found");
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    return true;
}

namespace {
// A termination signal came while an event loop ran; the close path is still owed.
bool endOwed = false;
bool ending = false;

void closeMainWindows()
{
    if (ending)
        return;
    ending = true;
    // Collected first: the close path deletes pages that are top-level widgets too.
    QList<QPointer<MainWindow>> windows;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *main = qobject_cast<MainWindow *>(window))
            windows << main;
    for (const QPointer<MainWindow> &main : windows)
        if (main)
            main->closeWithoutAsking();
    ending = false;
}
}

void Startup::endOnTerminationSignals()
{
    TerminationSignals::install([] {
        // Inside an event loop anything may be under way below us: the main window being built,
        // a box or dialog waiting inside one of its slots. Every loop is ended instead, and the
        // close path runs once all of them have returned (finishOwedEnd).
        if (QThread::currentThread()->loopLevel() > 0) {
            endOwed = true;
            QCoreApplication::quit();
            return;
        }
        closeMainWindows();
        QCoreApplication::quit();
    });
}

void Startup::finishOwedEnd()
{
    if (!endOwed)
        return;
    endOwed = false;
    closeMainWindows();
}

int servotoolMain(QApplication &app)
{
    // Before the first box: its buttons must speak the interface's language.
    Startup::installQtTranslations(app);
    QLockFile lock(Startup::singleInstanceLockPath());
    if (!Startup::claimSingleInstance(lock)) {
        QMessageBox::information(nullptr, QApplication::translate("main", "提示"),
                                 QApplication::translate("main", "程序运行中！"), QMessageBox::Ok);
        return 0;
    }
    qInstallMessageHandler(logMessageHandler);
    Startup::recordStartArguments(app.arguments());

    Startup::endOnTerminationSignals();
    WelcomeToKorvaneServo splash(nullptr);
    splash.show();
    app.installNativeEventFilter(&m_windowsMessage);
    const int result = app.exec();
    Startup::finishOwedEnd();
    app.removeNativeEventFilter(&m_windowsMessage);
    return result;
}
