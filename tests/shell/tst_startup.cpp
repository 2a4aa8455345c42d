// Start-up: one running copy at a time (with a crashed copy's lock taken over), the start
// arguments, the log files and the desktop's project-file association.
#include <QtTest>

#include <QAbstractButton>

#include "System/apppath.h"
#include "logmessage.h"
#include "projectfiletype.h"
#include "serial/parameter.h"
#include "shellfixture.h"
#include "startup.h"

#include <QApplication>
#include <QDirIterator>
#include <QLockFile>
#include <QProcess>
#include <QTextCodec>

#include <algorithm>
#include <csignal>
#include <unistd.h>

class tst_Startup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void secondInstanceIsTurnedAway();
    void staleLockIsTakenOver();
    void startArguments_data();
    void startArguments();
    void levelsGoToTheirFiles();
    void recordLayoutAndDailyFolders();
    void projectFileTypeIsRegistered();
    void programStartsItsMainWindow();
    void terminationDuringTheStartEndsCleanly_data();
    void startPrintsNoWarnings_data();
    void startPrintsNoWarnings();
    void terminationDuringTheStartEndsCleanly();

private:
    QString programDir;
};

void tst_Startup::initTestCase()
{
    ShellFixture::isolateUserFolders();
}

void tst_Startup::init()
{
    programDir = TestSupport::tempDir();
    AppPath::setProgramDir(programDir);
}

void tst_Startup::secondInstanceIsTurnedAway()
{
    QLockFile first(Startup::singleInstanceLockPath());
    QVERIFY(Startup::claimSingleInstance(first));

    // Qt's own texts are in Chinese like the program's: the box's button reads "确定".
    ModalAnswerer answerer;
    QStringList buttons;
    answerer.onShown = [&buttons](QWidget *box) {
        for (const QAbstractButton *b : box->findChildren<QAbstractButton *>())
            buttons << b->text();
    };
    answerer.answer("确定");
    m_parameter._Project.StartMode = 1;
    QCOMPARE(servotoolMain(*qobject_cast<QApplication *>(qApp)), 0);
    QCOMPARE(answerer.seen(), QStringList({"提示|程序运行中！"}));
    QCOMPARE(buttons, QStringList({"确定"}));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("取消"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "File &name:"), QString("文件名称(&N)："));
    // Nothing else was started: no main window, no log folder.
    QVERIFY(QApplication::topLevelWidgets().isEmpty()
            || std::none_of(QApplication::topLevelWidgets().cbegin(),
                            QApplication::topLevelWidgets().cend(),
                            [](QWidget *w) { return w->isVisible(); }));
    QVERIFY(!QDir(programDir + "/LOG").exists());
    // The first copy still holds its lock.
    QVERIFY(first.isLocked());
    QLockFile again(Startup::singleInstanceLockPath());
    QVERIFY(!Startup::claimSingleInstance(again));
}

void tst_Startup::staleLockIsTakenOver()
{
    // A lock as a copy that crashed leaves it: written by a process that is gone.
    const QString path = Startup::singleInstanceLockPath();
    QByteArray content;
    {
        QLockFile own(path);
        QVERIFY(own.tryLock(0));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        content = file.readAll();
        own.unlock();
    }
    QProcess gone;
    gone.start("true", QStringList());
    QVERIFY(gone.waitForStarted());
    const qint64 deadPid = gone.processId();
    QVERIFY(gone.waitForFinished());
    QList<QByteArray> lines = content.split('\n');
    lines[0] = QByteArray::number(deadPid);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines.join('\n'));
    }
    QLockFile next(path);
    QVERIFY(Startup::claimSingleInstance(next));
    QVERIFY(next.isLocked());
}

void tst_Startup::startArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("file");
    QTest::newRow("none") << QStringList({"/opt/st/servotool"}) << 1 << "/opt/st/servotool";
    QTest::newRow("project") << QStringList({"/opt/st/servotool", "/home/u/项目.ZTPro"}) << 2
                             << "/home/u/项目.ZTPro";
    QTest::newRow("two count as none") << QStringList({"/opt/st/servotool", "a.ZTPro", "b.ZTPro"})
                                       << 1 << "";
}

void tst_Startup::startArguments()
{
    QFETCH(QStringList, arguments);
    m_parameter._Project = PROJECT_PARA();
    Startup::recordStartArguments(arguments);
    QFETCH(int, mode);
    QCOMPARE(m_parameter._Project.StartMode, mode);
    QTEST(m_parameter._Project.StartFile, "file");
}

namespace {
QString readGb2312(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QTextCodec::codecForName("GB2312")->toUnicode(file.readAll());
}
}

void tst_Startup::levelsGoToTheirFiles()
{
    const QMessageLogContext here("drive.cpp", 42, "void Drive::poll()", "default");
    const QMessageLogContext bare;
    logMessageHandler(QtDebugMsg, here, "debug 1");
    logMessageHandler(QtInfoMsg, here, "info 2");
    logMessageHandler(QtWarningMsg, here, "warning 50% of %2");
    logMessageHandler(QtCriticalMsg, here, "critical");
    logMessageHandler(QtWarningMsg, bare, "");

    const QString folder = logFolder(QDate::currentDate());
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
             QStringList({"Critical.LOG", "Info.LOG", "Warning.LOG"}));
    // An info record uses the warning line's layout.
    const QString info = readGb2312(folder + "/Info.LOG");
    QVERIFY2(info.contains("日志消息：Warning:info 2(drive.cpp:42,void Drive::poll())\n"), qPrintable(info));
    QVERIFY(!info.contains("debug 1"));
    // A message with placeholders of its own comes out as written.
    const QString warning = readGb2312(folder + "/Warning.LOG");
    QVERIFY2(warning.contains("日志消息：Warning:warning 50% of %2(drive.cpp:42,void Drive::poll())"),
             qPrintable(warning));
    // A context without file or function, and an empty message, still make a whole record.
    QCOMPARE(warning.count("日志产生时间："), 2);
    QVERIFY(warning.contains("日志消息：Warning:(:0,)\n\r\n"));
    QVERIFY(readGb2312(folder + "/Critical.LOG").contains("Critical:critical(drive.cpp:42,"));

    // Messages of the program go through the installed handler.
    QtMessageHandler previous = qInstallMessageHandler(logMessageHandler);
    qWarning("installed");
    qInstallMessageHandler(previous);
    QVERIFY(readGb2312(folder + "/Warning.LOG").contains("Warning:installed("));
}

void tst_Startup::recordLayoutAndDailyFolders()
{
    const QDateTime evening(QDate(2024, 3, 9), QTime(23, 59, 59));
    const QDateTime morning(QDate(2024, 3, 10), QTime(0, 0, 1));
    writeLogAt("Warning:电机过热(a.cpp:7,f)\n", "Warning", evening);
    writeLogAt("Warning:second(b.cpp:8,g)\n", "Warning", morning);
    writeLogAt("Debug:only console(c.cpp:9,h)\n", "Debug", morning);

    const QString first = programDir + "/LOG/2024-03-09/Warning.LOG";
    const QString second = programDir + "/LOG/2024-03-10/Warning.LOG";
    QFile file(first);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray expected = QTextCodec::codecForName("GB2312")->fromUnicode(
        QString("日志产生时间：2024-03-09 23:59:59\r\n日志消息：Warning:电机过热(a.cpp:7,f)\n\r\n")
        + QString(55, '-') + "\r\n");
    QCOMPARE(file.readAll(), expected);
    QVERIFY(readGb2312(second).contains("second"));
    QCOMPARE(QDir(programDir + "/LOG/2024-03-10").entryList(QDir::Files), QStringList({"Warning.LOG"}));
}

void tst_Startup::projectFileTypeIsRegistered()
{
    const QString program = programDir + "/servo tool/servotool";
    registerProjectFileType(program, "VIVuvev", ".ZTPro", "Korvane伺服调试工程文件");
    const QString mime = ProjectFileType::mimeFile("VIVuvev");
    const QString desktop = ProjectFileType::desktopFile("VIVuvev");
    QVERIFY(mime.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));

    QFile mimeFile(mime);
    QVERIFY(mimeFile.open(QIODevice::ReadOnly));
    const QString mimeText = QString::fromUtf8(mimeFile.readAll());
    QVERIFY(mimeText.contains("<mime-type type=\"application/x-vivuvev\">"));
    QVERIFY(mimeText.contains("<glob pattern=\"*.ZTPro\"/>"));
    QVERIFY(mimeText.contains("<comment>Korvane伺服调试工程文件</comment>"));
    QFile desktopFile(desktop);
    QVERIFY(desktopFile.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(desktopFile.readAll());
    QVERIFY2(entry.contains("Exec=\"" + program + "\" %f\n"), qPrintable(entry));
    QVERIFY(entry.contains("MimeType=application/x-vivuvev;\n"));
    mimeFile.close();
    desktopFile.close();

    // Unchanged content is not rewritten; deleted entries come back at the next start.
    const QDateTime written = QFileInfo(desktop).lastModified();
    QTest::qWait(20);
    registerProjectFileType(program, "VIVuvev", ".ZTPro", "Korvane伺服调试工程文件");
    QCOMPARE(QFileInfo(desktop).lastModified(), written);
    QFile::remove(mime);
    QFile::remove(desktop);
    registerProjectFileType(program, "VIVuvev", ".ZTPro", "Korvane伺服调试工程文件");
    QVERIFY(QFile::exists(mime));
    QVERIFY(QFile::exists(desktop));

    // A data folder that cannot be written is no error.
    const QString blocked = TestSupport::tempDir() + "/file";
    QFile(blocked).open(QIODevice::WriteOnly);
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", blocked.toUtf8());
    registerProjectFileType(program, "VIVuvev", ".ZTPro", "x");
    qputenv("XDG_DATA_HOME", saved);
}

void tst_Startup::programStartsItsMainWindow()
{
    const QString program = SERVOTOOL_BUNDLE_DIR "/servotool";
    if (!QFileInfo(program).isExecutable())
        QSKIP("the program is not built");
    const QString dataHome = TestSupport::tempDir();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", TestSupport::tempDir());
    env.insert("XDG_DATA_HOME", dataHome);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProgram(program);
    process.start();
    QVERIFY(process.waitForStarted());
    // The main window registers the project file type as it is built, after the splash.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dataHome + "/applications/vivuvev.desktop"), 30000);
    QCOMPARE(process.state(), QProcess::Running);
    process.kill();
    process.waitForFinished();
}

namespace {
// A copy of the built program folder as the build makes it, so that a run's logs, working copy
// and recent list are its own.
QString copyOfProgram()
{
    const QString from = SERVOTOOL_BUNDLE_DIR;
    const QString to = TestSupport::tempDir() + "/servotool";
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        // Left by runs of the built program in place: logs, working copy, curves, recent list and
        // projects.
        static const char *const leftByRuns[] = {"/LOG/", "/Data/Tmp/", "/Data/CurveData/",
                                                 "/projectManagement/", "/ZOVUVORARU/"};
        const QString inside = file.mid(from.size());
        if (std::any_of(std::begin(leftByRuns), std::end(leftByRuns),
                        [&inside](const char *folder) { return inside.startsWith(folder); }))
            continue;
        QDir().mkpath(QFileInfo(target).path());
        // The program itself is never written: a hard link spares copying it for every run.
        const bool program = file == from + "/servotool";
        if (!(program && ::link(QFile::encodeName(file), QFile::encodeName(target)) == 0)
            && !QFile::copy(file, target))
            return QString();
    }
    QFile::setPermissions(to + "/servotool", QFile::permissions(from + "/servotool"));
    // The build makes them empty.
    QDir().mkpath(to + "/Data/Tmp");
    QDir().mkpath(to + "/Data/CurveData");
    return to;
}

// A copy of the program with the project folder a user's first project makes; the project file
// itself only when `made`.
struct ProgramCopy
{
    QString dir;
    QString project;
    QString dataHome;

    bool make(bool made)
    {
        dir = copyOfProgram();
        project = dir + "/ZOVUVORARU/Start.ZTPro";
        dataHome = TestSupport::tempDir();
        return !dir.isEmpty() && QDir().mkpath(dir + "/ZOVUVORARU")
               && (!made || QFile(project).open(QIODevice::WriteOnly));
    }
};

// The program as a user starts it, without a display.
void startProgram(QProcess &process, const QString &dir, const QStringList &arguments,
                  const QString &dataHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", TestSupport::tempDir());
    env.insert("XDG_DATA_HOME", dataHome);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    process.setProgram(dir + "/servotool");
    process.setArguments(arguments);
    process.start();
}
}

void tst_Startup::terminationDuringTheStartEndsCleanly_data()
{
    // The moment of the signal: the file the start has just made ("" at once), and a pause after
    // it; `missing` names a project file that is not there, whose box is open during the start.
    QTest::addColumn<QString>("made");
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<bool>("missing");
    QTest::newRow("before the splash") << "" << 0 << false;
    QTest::newRow("splash") << "" << 700 << false;
    QTest::newRow("main window being built") << "desktop" << 0 << false;
    QTest::newRow("project being opened") << "Data/Tmp/VIVuvev_P.mdb" << 0 << false;
    QTest::newRow("project opened") << "Data/Tmp/VIVuvev_P.mdb" << 100 << false;
    QTest::newRow("started") << "Data/Tmp/VIVuvev_P.mdb" << 1500 << false;
    QTest::newRow("box of a missing project") << "desktop" << 1000 << true;
}

// A termination signal at any moment of a start with a project argument ends the program by its
// own way out: no crash, exit code 0.
void tst_Startup::terminationDuringTheStartEndsCleanly()
{
    QFETCH(QString, made);
    QFETCH(int, afterMs);
    QFETCH(bool, missing);
    if (!QFileInfo(SERVOTOOL_BUNDLE_DIR "/servotool").isExecutable())
        QSKIP("the program is not built");
    ProgramCopy copy;
    QVERIFY(copy.make(!missing));
    const QString watched = made == "desktop" ? copy.dataHome + "/applications/vivuvev.desktop"
                                              : copy.dir + "/" + made;

    QProcess process;
    startProgram(process, copy.dir, {copy.project}, copy.dataHome);
    QVERIFY(process.waitForStarted());
    if (!made.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(watched), 30000);
    if (afterMs > 0)
        QTest::qWait(afterMs);
    QCOMPARE(process.state(), QProcess::Running);
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY2(process.waitForFinished(30000), "the program did not end");
    // A signal that comes before main() has set up its handlers ends the process by the signal's
    // own action: nothing of the program exists yet.
    if (made.isEmpty() && afterMs == 0 && process.exitStatus() == QProcess::CrashExit
        && process.exitCode() == SIGTERM)
        return;
    QVERIFY2(process.exitStatus() == QProcess::NormalExit,
             qPrintable("ended by signal " + QString::number(process.exitCode())));
    QCOMPARE(process.exitCode(), 0);
}

void tst_Startup::startPrintsNoWarnings_data()
{
    QTest::addColumn<bool>("withProject");
    QTest::newRow("no project") << false;
    QTest::newRow("project") << true;
}

// A start as a user makes it, and the way out, write no warning or error record: every message
// of the toolkit goes through the program's log handler into the level files.
void tst_Startup::startPrintsNoWarnings()
{
    QFETCH(bool, withProject);
    if (!QFileInfo(SERVOTOOL_BUNDLE_DIR "/servotool").isExecutable())
        QSKIP("the program is not built");
    ProgramCopy copy;
    QVERIFY(copy.make(true));
    const QString &dir = copy.dir;
    QProcess process;
    startProgram(process, dir, withProject ? QStringList{copy.project} : QStringList(), copy.dataHome);
    QVERIFY(process.waitForStarted());
    // The recent list is written as the main window is built (and again for the project).
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir + "/projectManagement/ProPath.ini"), 30000);
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    const QString folder = dir + "/LOG/" + QDate::currentDate().toString("yyyy-MM-dd");
    for (const QString &level : {"Warning", "Critical", "Fatal", "Info"}) {
        const QString text = readGb2312(folder + "/" + level + ".LOG");
        QStringList records;
        for (const QString &record : text.split(QString(55, '-'), Qt::SkipEmptyParts))
            // Raising a window is a window system's service the display-less platform has not.
            if (!record.trimmed().isEmpty() && !record.contains("This plugin does not support"))
                records << record.trimmed();
        QVERIFY2(records.isEmpty(), qPrintable(level + ":\n" + records.join("\n")));
    }
}

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
