// A whole session through the program's own log handler: a project opened, its pages and the
// scope, spectrum and tuning windows used, the project saved and the program closed. Nothing of
// it may leave a warning about the catalogue connection or about timers in Warning.LOG.
#include <QtTest>

#include "logmessage.h"
#include "shellfixture.h"
#include "sql/data_sql.h"

#include <QDialog>
#include <QTabWidget>

class tst_CleanExit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void openSaveAndExitLeaveNoWarnings();
};

void tst_CleanExit::initTestCase()
{
    ShellFixture::prepareWindowTests();
}

void tst_CleanExit::openSaveAndExitLeaveNoWarnings()
{
    ShellFixture::resetStore();
    const QString programDir = CatalogueFixture::makeProgramDir();
    const QtMessageHandler previous = qInstallMessageHandler(logMessageHandler);

    // A project as the wizard leaves it, saved once so there is something to open.
    const QString projectFile = programDir + "/ZOVUVORARU/Tour.ZTPro";
    QDir().mkpath(programDir + "/ZOVUVORARU");
    QFile(projectFile).open(QIODevice::WriteOnly);
    ModalAnswerer answerer;
    answerer.answer("OK"); // its set is not made yet: the open says so
    MainWindow *window = ShellFixture::makeWindow(2, projectFile);
    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY(window->paraPage());

    // The scope page with its refresh and read-out timers running (as during a continuous
    // capture and a read), the spectrum window and the tuning dialog with its monitor running.
    window->curve();
    QWidget *scope = window->pageTabs()->widget(1);
    QVERIFY(scope);
    auto *spectrum = scope->findChild<QDialog *>("dynCurveMonitoring");
    QVERIFY(spectrum);
    spectrum->show();
    auto *progress = scope->findChild<QDialog *>("CurveProgress");
    QVERIFY(progress);
    QVERIFY(QMetaObject::invokeMethod(scope, "mStart"));
    QVERIFY(QMetaObject::invokeMethod(progress, "Start"));
    auto *tuning = window->findChild<QDialog *>("JogAndGain");
    QVERIFY(tuning);
    tuning->show();
    QVERIFY(QMetaObject::invokeMethod(tuning, "monitorStart"));
    // The timers' starts went to their threads queued: they run once those threads caught up, and
    // no tick they sent before is still on the way.
    QVERIFY(TestSupport::roundTripUnder(window, 30000));

    window->savefile();
    QVERIFY(QFile::exists(programDir + "/ZOVUVORARU/Tour/Tour.korvane"));

    answerer.answer("Yes");
    QVERIFY(window->close());
    delete window;
    QCoreApplication::processEvents();
    qInstallMessageHandler(previous);

    const QString warnings = ShellFixture::warningLog(programDir);
    for (const QString &fault : ShellFixture::exitFaults())
        QVERIFY2(!warnings.contains(fault), qPrintable(warnings));
}

QTEST_MAIN(tst_CleanExit)
#include "tst_cleanexit.moc"
