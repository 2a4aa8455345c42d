// The splash: a fixed, frameless window that stays 1500 ms and then builds and shows the main
// window once, with the start mode main() recorded.
#include <QtTest>

#include "shellfixture.h"
#include "sql/data_sql.h"
#include "welcometokorvaneservo.h"

#include <QElapsedTimer>
#include <QTabWidget>

class tst_Splash : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void showsTheMainWindowAfterItsTime();
    void startsWithTheProjectFromTheCommandLine();
};

void tst_Splash::initTestCase()
{
    ShellFixture::prepareWindowTests();
}

void tst_Splash::showsTheMainWindowAfterItsTime()
{
    ShellFixture::resetStore();
    CatalogueFixture::makeProgramDir();
    m_parameter._Project.StartMode = 1;

    auto *splash = new WelcomeToKorvaneServo(nullptr);
    QCOMPARE(splash->minimumSize(), QSize(500, 240));
    QCOMPARE(splash->maximumSize(), QSize(500, 240));
    QVERIFY(splash->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(splash->windowTitle(), QString("Korvane伺服驱动器调试软件"));

    QElapsedTimer clock;
    clock.start();
    splash->show();
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    TestSupport::saveShot(splash, "splash.png");
    QVERIFY(!splash->mainWindow);
    QTRY_VERIFY_WITH_TIMEOUT(splash->mainWindow && splash->mainWindow->isVisible(), 10000);
    QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!splash->isVisible());
    MainWindow *window = splash->mainWindow;
    QVERIFY(!window->paraPage());

    // Only the splash's own close builds the window; a second close builds no other.
    splash->close();
    QCOMPARE(splash->mainWindow, window);
    int windows = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        windows += qobject_cast<MainWindow *>(w) != nullptr;
    QCOMPARE(windows, 1);

    // The splash deletes the window with itself.
    QPointer<MainWindow> guard(window);
    delete splash;
    QVERIFY(guard.isNull());
}

void tst_Splash::startsWithTheProjectFromTheCommandLine()
{
    ShellFixture::resetStore();
    const QString dir = CatalogueFixture::makeProgramDir();
    // A project file beside its (still empty) folder; the content does not matter.
    QDir().mkpath(dir + "/p");
    QFile file(dir + "/p/Test.ZTPro");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    m_parameter._Project.StartMode = 2;
    m_parameter._Project.StartFile = dir + "/p/Test.ZTPro";

    // The folder holds no parameter set yet: the open says so.
    ModalAnswerer answerer;
    answerer.answer("OK");
    WelcomeToKorvaneServo splash(nullptr);
    splash.show();
    QTRY_VERIFY_WITH_TIMEOUT(splash.mainWindow && splash.mainWindow->isVisible(), 10000);
    QTRY_COMPARE(answerer.seen().size(), 1);
    QVERIFY(answerer.seen().first().startsWith("警告：|工程参数文件不存在："));
    MainWindow *window = splash.mainWindow;
    QVERIFY(window->paraPage());
    QCOMPARE(window->pageTabs()->tabText(0), QString("参数"));
    QCOMPARE(m_parameter._Project.ProjectFile, dir + "/p/Test");
    QCOMPARE(m_parameter._Project.ProjectDir, dir + "/p/Test.ZTPro");
    data_sql::closeDB();
}

QTEST_MAIN(tst_Splash)
#include "tst_splash.moc"
