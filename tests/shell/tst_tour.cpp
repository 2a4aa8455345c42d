// A user's tour of the main window against the simulated drive, with Qt's Chinese texts loaded as
// the program does: connect to a typed device path, hover the window, pull the cable and plug it
// back in under the same path, make a project typed without its extension, save, close and
// reopen it from the start page's list, and exit. With TOUR_SHOTS_DIR set, each step's screen
// is saved there (run under Xvfb for pictures of the real windows).
#include <QtTest>

#include "drive_status.h"
#include "drivesim.h"
#include "enterservo.h"
#include "logmessage.h"
#include "projectManagement/outlinechoose.h"
#include "serial/serialportsetup_dialog.h"
#include "shellfixture.h"
#include "sql/data_sql.h"
#include "startup.h"

#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

#include <memory>

using ShellFixture::action;
using ShellFixture::child;
using ShellFixture::shoot;

namespace {

QString qtText(const char *text)
{
    return QCoreApplication::translate("QPlatformTheme", text);
}

} // namespace

class tst_Tour : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void tour();

private:
    // A drive plugged in under the symlink `port`, as a USB adapter appears under its fixed
    // name in /dev/serial/by-id.
    void plugIn();

    QString port;
    std::unique_ptr<DriveSim> sim;
    std::unique_ptr<DriveStatus> drive;
};

void tst_Tour::initTestCase()
{
    ShellFixture::prepareWindowTests();
    QVERIFY(Startup::installQtTranslations(*qApp));
}

void tst_Tour::plugIn()
{
    drive.reset();
    sim = std::make_unique<DriveSim>(1);
    QVERIFY(sim->start());
    drive = std::make_unique<DriveStatus>(*sim);
    drive->setServoState(1);
    drive->setDriveModel(750);
    QFile::remove(port);
    QVERIFY(QFile::link(sim->slavePath(), port));
}

void tst_Tour::tour()
{
    ShellFixture::resetStore();
    const QString programDir = CatalogueFixture::makeProgramDir();
    const QString root = programDir + "/ZOVUVORARU";
    const QtMessageHandler previous = qInstallMessageHandler(logMessageHandler);
    port = TestSupport::tempDir() + "/ttyUSB-drive";
    plugIn();

    MainWindow *window = ShellFixture::makeWindow();
    window->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    serialportsetup_Dialog *serial = window->serialDialog();
    auto *portBox = child<QComboBox>(serial, "serial");
    auto *openButton = child<QPushButton>(serial, "openserial");
    ModalAnswerer answerer;

    // Connect: the settings dialog, the device path typed in.
    answerer.onShown = [&](QWidget *w) {
        if (w != serial)
            return;
        portBox->setCurrentText(port);
        child<QComboBox>(serial, "BaudRate")->setCurrentIndex(6);
        shoot("01-settings-typed-path", serial, false);
        openButton->click();
    };
    answerer.answer("#none");
    action(window, "comconfig")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(m_linkStateAction->text(), QString("驱动器当前连接状态：在线"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(child<QWidget>(window, "driveModelLabel")->property("text").toString(),
                              QString("驱动器型号：750"), 20000);

    // The pointer over the window: its status tip shows, the drive state stays.
    QCursor::setPos(window->geometry().center());
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(window, &enter);
    QTRY_COMPARE(window->statusBar()->currentMessage(), QString("Korvane伺服驱动器调试软件"));
    for (const char *name : {"servoStateButton", "alarmLabel", "runModeLabel"})
        QVERIFY2(child<QWidget>(window, name)->isVisible(), name);
    shoot("02-connected-hover", window);

    // The cable pulled: the box, then the settings dialog with the typed path still chosen.
    answerer.onShown = [&](QWidget *w) {
        if (w == serial) {
            QCOMPARE(portBox->currentText(), port);
            shoot("04-settings-after-unplug", serial, false);
            plugIn();
            // Pressed once the dialog has taken the closed port back, as a user can.
            auto *press = new QTimer(serial);
            connect(press, &QTimer::timeout, press, [press, openButton] {
                if (!openButton->isEnabled())
                    return;
                press->deleteLater();
                openButton->click();
            });
            press->start(50);
        } else {
            shoot("03-unplugged-box", w, false);
        }
    };
    answerer.answer(qtText("OK"));
    answerer.answer("#none");
    sim->hangUp();
    // Plugged back in under the same name, connected again without typing.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_linkStateAction->text(), QString("驱动器当前连接状态：在线"), 20000);
    QCOMPARE(portBox->currentText(), port);
    shoot("05-reconnected", window);
    child<QPushButton>(serial, "close")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_parameter._modbus.SerialOpen, 20000);

    // A new project from the start page, its name typed in the wizard's file dialog without the
    // extension.
    answerer.onShown = [](QWidget *w) { shoot("06-start-page", w, false); };
    answerer.answer("新 项 目 工 程");
    window->newfile();
    OutLineChoose *wizard = window->startPage()->outLineChoose;
    QTRY_VERIFY(wizard->isVisible());
    child<QPushButton>(wizard, "pushButton")->click();
    ShellFixture::answerFileDialog(answerer, root + "/TourC");
    auto answerDialog = answerer.onShown;
    answerer.onShown = [answerDialog](QWidget *w) {
        answerDialog(w);
        shoot("07-file-dialog", w, false);
    };
    child<QPushButton>(wizard, "pushButton_9")->click();
    QCOMPARE(child<QLineEdit>(wizard, "lineEdit")->text(), root + "/TourC.ZTPro");
    shoot("08-wizard", wizard);
    child<QPushButton>(wizard, "pushButton_8")->click();
    QVERIFY(window->paraPage());
    window->savefile();
    QVERIFY(QFile::exists(root + "/TourC/TourC.korvane"));

    // Closed, then opened again from the start page's list.
    answerer.onShown = nullptr;
    answerer.answer(qtText("&Yes"));
    window->closefile();
    QVERIFY(!window->paraPage());
    EnterServo *page = window->startPage();
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page));
    auto *tree = page->findChild<QTreeView *>("treeView");
    QCOMPARE(tree->model()->index(0, 0).data().toString(), root + "/TourC.ZTPro");
    shoot("09-recent-list", page, false);
    QMetaObject::invokeMethod(page, "On_doubleClicked", Q_ARG(QModelIndex, tree->model()->index(0, 1)));
    QVERIFY(window->paraPage());
    QCOMPARE(m_parameter._Project.ProjectFile, root + "/TourC");
    shoot("10-reopened", window);

    // Exit, with the project open.
    answerer.onShown = [](QWidget *w) { shoot("11-exit", w, false); };
    answerer.answer(qtText("&Yes"));
    QVERIFY(window->close());
    delete window;
    QCoreApplication::processEvents();
    qInstallMessageHandler(previous);
    drive.reset();
    sim.reset();

    const QString warnings = ShellFixture::warningLog(programDir);
    const QString dir = qEnvironmentVariable("TOUR_SHOTS_DIR");
    QFile copy(dir + "/Warning.txt");
    if (!dir.isEmpty() && copy.open(QIODevice::WriteOnly))
        copy.write(warnings.toUtf8());
    for (const QString &fault : ShellFixture::exitFaults())
        QVERIFY2(!warnings.contains(fault), qPrintable(warnings));
}

QTEST_MAIN(tst_Tour)
#include "tst_tour.moc"
