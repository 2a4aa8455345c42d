#include "update/controller.h"
#include "update/terminationsignals.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <malloc.h>

int main(int argc, char *argv[])
{
#ifdef M_MMAP_THRESHOLD
    // glibc keeps freed large blocks for reuse and raises the size it hands straight back to the
    // system as they come and go; a download passes megabyte blocks between the toolkit's network
    // thread and this one, which left some 17 MB behind. A fixed threshold returns each at once.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(updater_framework);

    // Qt's own texts (standard buttons, file dialogs) in Chinese like the rest of the interface,
    // whatever the system's language; Debian ships them in qttranslations5-l10n.
    QTranslator qtTranslations;
    if (qtTranslations.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                            QStringLiteral("_"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTranslations);
    else
        qWarning() << "main: Qt's Chinese translations (qtbase_zh_CN.qm) were not found";

    QFile styleFile(QStringLiteral("://style/appstyle.qss"));
    if (styleFile.open(QIODevice::ReadOnly)) {
        QByteArray style = styleFile.readAll();
        const int nul = style.indexOf('\0');
        if (nul >= 0)
            style.truncate(nul);
        app.setStyleSheet(QString::fromUtf8(style));
        styleFile.close();
    } else {
        qWarning() << "main: Failed to open the style sheet" << styleFile.fileName();
    }

    // The updater ends only through the controller, never by closing its last window.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    QApplication::setApplicationName(QStringLiteral("Updater"));
    QApplication::setApplicationDisplayName(QStringLiteral("软件更新工具"));
    QApplication::setApplicationVersion(QStringLiteral("2.0.0.220325 Beta"));
    QApplication::setOrganizationDomain(QStringLiteral("korvane.com"));

    auto *controller = new Controller(nullptr);
    QObject::connect(controller, &Controller::finished, &app, &QCoreApplication::quit);
    TerminationSignals::quitApplicationOnSignal();

    emit controller->start();
    const int result = app.exec();
    const QString problem = controller->configProblem();
    // The controller lives until the event loop has ended; its destructor ends and joins the
    // worker thread, so the program never leaves with the update process still running.
    delete controller;
    // Without a usable configuration nothing could be checked: say why, and end with a code a
    // launching script can see.
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "updater: %s\n", problem.toLocal8Bit().constData());
        return result != 0 ? result : 1;
    }
    return result;
}
