/*
 * Runs UpdateProcess against a local HTTP server and an installed application, both set up by
 * UpdaterFixture, and checks what the user is told, which files remain and which program would
 * start. A test writes the configuration and the server's files, then calls runProcess(), which
 * drives the process in an event loop, answers its question and gathers its signals in a Run.
 * Moments lets a test change the surroundings while the question is open, during the download or
 * after the end. The manifest parser, the verifier and the size text are also tested directly. The
 * current folder, the update limits and the file-size limit belong to the whole test program, so
 * whatever changes them has to put them back.
 */
#include "peakmemory.h"
#include "testsupport.h"
#include "updaterfixture.h"
#include "update/fileclientrequest.h"
#include "update/config.h"
#include "update/packageverifier.h"
#include "update/updateprocess.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Statuses a server may answer with that are not 200, and that carry no body or one that is not
// the file asked for: an early answer, no content, an unasked part, the redirects, not modified.
const QList<int> kNot200 = {103, 204, 206, 301, 302, 304, 307};

// Every file under folder, by its path relative to folder.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    // System is needed for FIFOs and broken links to be listed, and Hidden for names with a
    // leading dot. Linked folders are not entered, so a link back to the root, such as "here" in
    // packageStaysInsideLocalRoot(), causes no loop. Folders themselves are not in the result.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The body of the last request the server answered under "echo", or "{}" when none came.
QByteArray lastEchoed()
{
    FileClientRequest last(QString(), nullptr);
    last.setPersistent(true);
    last.setEntry("last");
    // The spy has to exist before the request is sent, or it could miss the signal.
    QSignalSpy done(&last, &ClientRequest::requestFinished);
    last.post(QByteArray(), 10000);
    // The wait is longer than the 10 seconds given to the request, so the request's own end comes
    // first. A wait that runs out gives an empty array, which differs from "{}": a silent server
    // is not mistaken for one that was never asked.
    return done.wait(20000) ? UpdaterFixture::readFile(last.fileName()) : QByteArray();
}

// readConfig() with folder as the current folder, where the program looks for its configuration.
bool readConfigIn(UpdateProcess &process, const QString &folder)
{
    // The current folder is shared by the whole program, so it goes back whether the configuration
    // could be read or not.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(folder);
    const bool ok = process.readConfig();
    QDir::setCurrent(cwd);
    return ok;
}

// Runs one update process in this thread with the fixture's folder as current folder. Records the
// question, the messages and the outcome; answers the question with requestUpdater() when asked.
struct Run
{
    // Stays empty when the process ended without asking, which tests use to show that it stopped
    // before an update was offered.
    QString question;
    QStringList messages;
    QList<double> progress;
    // Stays false when the two-minute timer ended the loop, so tests check it before they rely on
    // the outcome.
    bool finished = false;
    bool success = false;
    // Holds the success text or the failure text, whichever fits the outcome.
    QString text;
    // Read after the end. It is the package after a verified download, the installed application
    // after a failed or declined one, and empty when the configuration was refused.
    QString startPath;
    QString configProblem;
    Config::Mode mode = Config::Update;
};

// Answers the question with a download, or declines it, or confirms and cancels as soon as the
// download has made some progress.
enum Answer { Confirm, Decline, CancelDuringDownload };

// What a test does to the run's surroundings at its moments.
struct Moments
{
    std::function<void()> atQuestion;     // while the question is open
    std::function<void()> duringDownload; // once, when the download has made some progress
    // After the task has finished; the process is still there (to be asked to start its program).
    std::function<void(UpdateProcess &)> atEnd;
};

// Connects everything before start(), then spins a loop until the process finishes or the timer
// fires. A returned Run is complete and does not refer to the process, which is gone by then.
Run runProcess(UpdaterFixture &fx, Answer answer = Confirm, const Moments &moments = {})
{
    Run run;
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(fx.work());
    // Parent of the process and context of its connections. It ends with this function, and so do
    // the connections whose lambdas refer to local variables.
    QObject owner;
    auto *process = new UpdateProcess(&owner);
    bool downloadSeen = false;
    QObject::connect(process, &UpdateProcess::updateProcessRequest, &owner, [&, process](const QString &info) {
        run.question = info;
        // The hook runs before the answer, so a test can change folders after the configuration
        // was checked and before the download is confirmed.
        if (moments.atQuestion)
            moments.atQuestion();
        if (answer == Decline)
            process->stop();
        else
            process->requestUpdater();
    });
    QObject::connect(process, &BusinessOperator::message, &owner, [&](const QString &m) { run.messages << m; });
    QObject::connect(process, &BusinessOperator::progress, &owner, [&, process](double f) {
        // A progress of exactly 0 or 1 does not count as part-way, and neither does a value that
        // comes when the process is no longer running.
        const bool partWay = f > 0 && f < 1 && process->isRunning();
        if (partWay && moments.duringDownload && !downloadSeen)
            moments.duringDownload();
        // Once set it stays set, so the hook runs for the first part-way value only.
        downloadSeen = downloadSeen || partWay;
        run.progress << f;
        if (answer == CancelDuringDownload && partWay)
            process->stop();
    });
    // Connected before the loop's quit, and Qt calls slots in the order of connection: the outcome
    // is recorded before the loop is told to end.
    QObject::connect(process, &BusinessOperator::afterFinished, &owner, [&, process] {
        run.finished = true;
        run.success = process->isSuccess();
        run.text = run.success ? process->successText() : process->failedText();
    });
    QEventLoop loop;
    QObject::connect(process, &BusinessOperator::afterFinished, &loop, &QEventLoop::quit);
    // A bound for a run that never ends; a 300 MB download takes a while in the sanitizer build.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    process->start();
    loop.exec();
    if (moments.atEnd)
        moments.atEnd(*process);
    run.startPath = process->startPath();
    run.configProblem = process->configProblem();
    run.mode = process->config()->mode();
    // Put back last, because the atEnd hook and the reads above still belong to the run and may
    // depend on the fixture's folder.
    QDir::setCurrent(cwd);
    return run;
}

// A FIFO that a test hands the updater where it expects a file. Should a reader block on it, the
// FIFO is opened for writing after a while and closed again, so the reader sees its end and the
// test fails instead of hanging.
class Fifo
{
public:
    // The path is kept as encoded bytes, since mkfifo() and open() take those and the thread needs
    // them for as long as the object lives.
    explicit Fifo(const QString &path) : m_path(QFile::encodeName(path))
    {
        ::mkfifo(m_path.constData(), 0644);
        // Started in the body and not in the initialiser list: the two flags are declared after
        // m_thread, and the thread reads them at once, so they must have their values first.
        m_thread = std::thread([this] {
            for (int i = 0; !m_stop; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // 150 rounds of 100 ms leave a reader about 15 seconds before the FIFO is touched.
                // A run that ignores the FIFO is normally over by then.
                if (i < 150)
                    continue;
                // With O_NONBLOCK, opening a FIFO for writing fails when nobody has it open for
                // reading. A valid descriptor therefore proves that there is a reader, and closing
                // it gives that reader its end of file.
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_readerBlocked = true;
                    ::close(fd);
                }
            }
        });
    }
    ~Fifo()
    {
        // The flag comes first, or join() would wait for ever. The thread sees it after at most
        // about one sleep of 100 ms. Destroying a thread that was not joined would end the whole
        // test program.
        m_stop = true;
        m_thread.join();
    }
    bool readerBlocked() const { return m_readerBlocked; }

private:
    QByteArray m_path;
    std::thread m_thread;
    // Both flags are atomic because one thread writes them while the other reads them.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_readerBlocked{false};
};

// A small tmpfs at path for the life of the object, when this process may mount one.
class SmallFileSystem
{
public:
    SmallFileSystem(const QString &path, const char *size) : m_path(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        // Mounting needs privileges that a test run often lacks. A failure is only remembered, and
        // the test decides whether to skip.
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, (QByteArray("size=") + size).constData()) == 0;
    }
    ~SmallFileSystem()
    {
        // Detaching takes the mount away even if a file on it is still open. A folder that was
        // never mounted is left alone.
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

// A program started as from a shell after `ulimit -f`: a file-size limit, and SIGXFSZ at its
// default action (ending the program) whatever this test process does with it, so that only the
// program's own handling of the signal keeps it alive.
class FileSizeLimitedProcess : public QProcess
{
public:
    explicit FileSizeLimitedProcess(rlim_t bytes) : m_bytes(bytes) {}

protected:
    // Runs in the child between fork and exec, so neither setting reaches the test program. The
    // signal has to be reset here because an ignored signal stays ignored across exec, and the
    // "fsize" row does ignore it in this process.
    void setupChildProcess() override
    {
        ::signal(SIGXFSZ, SIG_DFL);
        // The soft and the hard limit are both lowered, so a program without privileges cannot
        // raise its limit again.
        const struct rlimit limit = {m_bytes, m_bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }

private:
    rlim_t m_bytes;
};
} // namespace

// Lets Answer serve as a test data column. It stands outside the unnamed namespace because it
// specialises a Qt template.
Q_DECLARE_METATYPE(Answer)

class TestUpdateProcess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void sizeText_data();
    void sizeText();
    void configuration();
    void shippedSampleConfiguration();
    void unknownModeIsAConfigError();
    void twoConfigElementsAreRefused();
    void question_data();
    void question();
    void latestVersionNeedsNoQuestion();
    void failuresEndTheTask_data();
    void failuresEndTheTask();
    void downloadVerifiedAndStartable();
    void keyCheckedBeforeAnyDownload_data();
    void keyCheckedBeforeAnyDownload();
    void packageStaysInsideLocalRoot_data();
    void packageStaysInsideLocalRoot();
    void failedDownloadsLeaveNothing_data();
    void failedDownloadsLeaveNothing();
    void largePackagesKeepMemoryFlat_data();
    void largePackagesKeepMemoryFlat();
    void timeoutsAndUnknownSize();
    void verifier();
    void manifestFormat_data();
    void manifestFormat();
    void diskFailuresAreSaidAsSuch_data();
    void diskFailuresAreSaidAsSuch();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void folderSwappedDuringTheRun_data();
    void folderSwappedDuringTheRun();
};

void TestUpdateProcess::initTestCase()
{
    // Keeps code that follows XDG_CONFIG_HOME away from the settings of the user who runs the
    // tests.
    qputenv("XDG_CONFIG_HOME", TestSupport::tempDir().toUtf8());
}

void TestUpdateProcess::cleanup()
{
    // Limits a test shortened go back even when it failed: the next test runs with the program's own.
    UpdateProcess::setLimits(UpdateProcess::Limits());
}

void TestUpdateProcess::sizeText_data()
{
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0ULL << "0B";
    QTest::newRow("1023") << 1023ULL << "1023B";
    // Whole values lose their decimal: 1024 / 1024 is shown as "1KB", not as "1.0KB".
    QTest::newRow("1024") << 1024ULL << "1KB";
    QTest::newRow("1536") << 1536ULL << "1.5KB";
    // The decimal is cut, not rounded. 1048575 / 1024 is 1023.999, which rounding would turn into
    // 1024KB, a value that belongs to the next unit.
    QTest::newRow("1048575") << 1048575ULL << "1023.9KB";
    QTest::newRow("1048576") << 1048576ULL << "1MB";
    QTest::newRow("1073741824") << 1073741824ULL << "1GB";
}

void TestUpdateProcess::sizeText()
{
    QFETCH(qulonglong, bytes);
    QFETCH(QString, text);
    QCOMPARE(UpdateProcess::sizeText(bytes), text);
}

void TestUpdateProcess::configuration()
{
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    // Without a configured mode the process works in Update mode.
    fx.writeConfig({{"mode", "<remove>"}});
    UpdateProcess process;
    // The process lives on the stack here, so it must not delete itself.
    process.setAutoDelete(false);
    QVERIFY(readConfigIn(process, fx.work()));
    QCOMPARE(process.config()->mode(), Config::Update);
    QCOMPARE(process.config()->localUpdater(), QString("Package_Tool"));
    QCOMPARE(process.config()->publicKeyPath(), QString("keys/publisher.pem"));
    QCOMPARE(process.startPath(), fx.localRoot() + "/bin/run app.sh");

    // The same process reads a second configuration, whose values must replace those of the first.
    fx.writeConfig({{"mode", "Repair"}, {"localUpdater", "pkg.run"}});
    QVERIFY(readConfigIn(process, fx.work()));
    QCOMPARE(process.config()->mode(), Config::Repair);
    QCOMPARE(process.config()->localUpdater(), QString("pkg.run"));
}

void TestUpdateProcess::shippedSampleConfiguration()
{
    QTemporaryDir work;
    QVERIFY(QFile::copy(TESTS_SOURCE_DIR "/../updater/config/updaterConfig.xml", work.filePath("updaterConfig.xml")));
    UpdateProcess process;
    process.setAutoDelete(false);
    QVERIFY2(readConfigIn(process, work.path()), qPrintable(process.configProblem()));
    const Config *config = process.config();
    QVERIFY(config->remoteHost().startsWith("http://127.0.0.1:"));
    QCOMPARE(config->mode(), Config::Update);
    QVERIFY(!config->publicKeyPath().isEmpty());
    QVERIFY(!config->remoteUpdater().isEmpty());
    // A relative path in the configuration counts from the folder in which it was read, and the
    // ".." is resolved: with a work folder /tmp/w the result is /tmp/servotool/servotool.
    QCOMPARE(process.startPath(), QDir::cleanPath(work.filePath("../servotool/servotool")));
}

void TestUpdateProcess::unknownModeIsAConfigError()
{
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    // A number is not accepted as a mode, and the problem text quotes the attribute so that the
    // user can find it. The newer version on the server would lead to a question if the run got
    // past the configuration.
    fx.writeConfig({{"mode", "7"}});
    fx.writeRemoteVersion("2.0");
    const Run run = runProcess(fx);
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    QCOMPARE(run.text, QString("配置文件读取失败"));
    QVERIFY2(run.configProblem.contains("mode=\"7\""), qPrintable(run.configProblem));
    QVERIFY(run.question.isEmpty());
    QVERIFY(run.startPath.isEmpty());
}

void TestUpdateProcess::twoConfigElementsAreRefused()
{
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeConfig({}, 2);
    fx.writeRemoteVersion("2.0");
    // Has to be set before the run. It also turns the warning into a requirement, since the test
    // fails if the message never comes.
    QTest::ignoreMessage(QtWarningMsg, "UpdateProcess::readConfig: The config file is illegal");
    const Run run = runProcess(fx);
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    QCOMPARE(run.text, QString("配置文件读取失败"));
    QVERIFY(run.startPath.isEmpty());
    QVERIFY(run.question.isEmpty());
}

void TestUpdateProcess::question_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("logPath");
    QTest::addColumn<QStringList>("contains");
    QTest::addColumn<QStringList>("lacks");
    // Versions are compared as they stand: "1.2" and "1.2 " differ, so the question is asked and
    // shows the blank. No change log is configured, so neither its label nor the unfilled
    // placeholder "%3" may show.
    QTest::newRow("trailing blank differs")
        << "1.2" << "1.2 " << "Update" << ""
        << QStringList{"当前版本：</span>1.2</p>", "目标版本：</span>1.2 </p>"} << QStringList{"更新日志", "%3"};
    QTest::newRow("local version missing") << "<missing>" << "2.0" << "Update" << ""
                                           << QStringList{"当前版本：</span>未知</p>"} << QStringList{};
    // Repair asks even when both versions are equal, where Update would end without a question.
    // Its text is plain, without an html tag.
    QTest::newRow("repair asks when equal") << "2.0" << "2.0" << "Repair" << ""
                                            << QStringList{"开始修复软件，当前版本：2.0\n将安装版本：2.0"}
                                            << QStringList{"<html>", "旧"};
    QTest::newRow("repair with an older version")
        << "2.0" << "1.5" << "Repair" << "" << QStringList{"开始修复软件，当前版本：2.0\n将安装版本：1.5", "注意：所提供的版本 1.5 比当前版本 2.0 旧"}
        << QStringList{};
    // The repair text carries no html of its own, but a Qt text widget may take a string with tags
    // for rich text. The server's part is therefore escaped here as well.
    QTest::newRow("repair, server markup shown as text") << "2.0" << "2.0<img src=x>" << "Repair" << ""
                                                         << QStringList{"2.0&lt;img src=x&gt;"} << QStringList{"<img"};
    QTest::newRow("update to an older version") << "2.0" << "1.9.9" << "Update" << ""
                                                << QStringList{"注意：所提供的版本 1.9.9 比当前版本 2.0 旧"} << QStringList{};
    // Parts are compared as numbers. 10 is greater than 9, although as text "1.10" sorts before
    // "1.9", so no note about an older version appears.
    QTest::newRow("1.10 is newer than 1.9") << "1.9" << "1.10" << "Update" << "" << QStringList{} << QStringList{"旧"};
    // Missing parts count as zero, which makes 2 equal to 2.0.0.
    QTest::newRow("2 and 2.0.0 are the same release") << "2.0.0" << "2" << "Repair" << "" << QStringList{}
                                                      << QStringList{"旧"};
    // A version that is not made of numbers alone cannot be ordered. The question is still asked,
    // but without the note, although 1.0 would be below 2.0.
    QTest::newRow("versions that do not compare") << "2.0" << "1.0 beta" << "Update" << ""
                                                  << QStringList{"目标版本：</span>1.0 beta</p>"} << QStringList{"旧"};
    // The configured path is trimmed and turned to lower case before it becomes the link. The
    // empty mode leaves the fixture's own setting in place.
    QTest::newRow("change log link trimmed, lower case")
        << "1.0" << "2.0" << "" << "  Docs/ChangeLog.HTML "
        << QStringList{"<a href=\"docs/changelog.html\">", "更新日志"} << QStringList{"%3"};
    QTest::newRow("server markup escaped") << "1.0" << "2.0<img src=x>" << "Update" << ""
                                           << QStringList{"2.0&lt;img src=x&gt;"} << QStringList{"<img"};
}

void TestUpdateProcess::question()
{
    QFETCH(QString, local);
    QFETCH(QString, remote);
    QFETCH(QString, mode);
    QFETCH(QString, logPath);
    QFETCH(QStringList, contains);
    QFETCH(QStringList, lacks);
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    QMap<QString, QString> changes = {{"versionLogPath", logPath}};
    if (!mode.isEmpty())
        changes["mode"] = mode;
    fx.writeConfig(changes);
    // Removing the file tests an installation without version information, which is shown as
    // unknown and still gets its question.
    if (local == "<missing>")
        QFile::remove(fx.localRoot() + "/version.xml");
    else
        fx.writeLocalVersion(local);
    fx.writeRemoteVersion(remote);
    const Run run = runProcess(fx, Decline);
    QVERIFY(!run.question.isEmpty());
    for (const QString &part : contains)
        QVERIFY2(run.question.contains(part), qPrintable(run.question));
    for (const QString &part : lacks)
        QVERIFY2(!run.question.contains(part), qPrintable(run.question));
    QVERIFY(run.messages.contains(run.question)); // the progress dialog keeps the text
    // Declined: the task ends cancelled and the installed application is what starts.
    QVERIFY(run.finished);
    QCOMPARE(run.text, QString("取消操作"));
    QCOMPARE(run.startPath, fx.localRoot() + "/bin/run app.sh");
}

void TestUpdateProcess::latestVersionNeedsNoQuestion()
{
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeConfig();
    // The same version as the installed one. In Update mode that ends the run as a success, before
    // any question or package.
    fx.writeRemoteVersion("1.0");
    const Run run = runProcess(fx);
    QVERIFY(run.finished);
    QVERIFY(run.success);
    QVERIFY(run.question.isEmpty());
    QCOMPARE(run.text, QString("软件已是最新版本，无需更新"));
    QCOMPARE(run.startPath, fx.localRoot() + "/bin/run app.sh");
}

void TestUpdateProcess::failuresEndTheTask_data()
{
    QTest::addColumn<QString>("versionXml");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("serverDown");
    QTest::addColumn<QString>("textStart");
    QTest::newRow("version file missing") << "<missing>" << "Update" << false << "摘要文件拉取失败：";
    QTest::newRow("server down") << "" << "Update" << true << "摘要文件拉取失败：";
    // The status line's reason is chosen by the server and goes into an html text, so it must
    // arrive there escaped. This is the one row whose expected text starts with a paragraph tag.
    QTest::newRow("markup in the server's status line") << "<status>" << "Update" << false << "<p>摘要文件拉取失败：";
    // The file is properly signed, so this failure comes from its format. The first of two
    // versions is not simply taken.
    QTest::newRow("two version elements")
        << "<root><VersionInfo version=\"2\"/><VersionInfo version=\"3\"/></root>" << "Update" << false
        << "摘要文件格式错误";
    // Nothing signs an empty file: its signature is refused before its format is looked at.
    QTest::newRow("empty version file") << "" << "Update" << false << "摘要文件校验失败：签名文件无效";
    QTest::newRow("unsigned version file") << "<unsigned>" << "Update" << false << "摘要文件校验失败：签名文件拉取失败：";
    QTest::newRow("version file changed after signing") << "<altered>" << "Update" << false
                                                        << "摘要文件校验失败：签名不匹配";
    // A status other than 200 is named as such: never taken for an empty or short file that then
    // fails its signature. The server keeps a good version file and its signature all the while.
    for (int code : kNot200) {
        // With 204 the path becomes status-if/.xml/204/version.xml. The request for the version
        // file gets that status, and the expected text ends with 204. The second row of each pair
        // does the same to the signature request.
        QTest::addRow("%d for the version file", code)
            << QString("<path>status-if/.xml/%1/version.xml").arg(code) << "Update" << false
            << QString("摘要文件拉取失败：服务器回复状态 %1").arg(code);
        QTest::addRow("%d for its signature", code)
            << QString("<path>status-if/.xml.sig/%1/version.xml").arg(code) << "Update" << false
            << QString("摘要文件校验失败：签名文件拉取失败：服务器回复状态 %1").arg(code);
    }
}

void TestUpdateProcess::failuresEndTheTask()
{
    QFETCH(QString, versionXml);
    QFETCH(QString, mode);
    QFETCH(bool, serverDown);
    QFETCH(QString, textStart);
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    QMap<QString, QString> changes = {{"mode", mode}};
    // Nothing listens on this port, so the connection itself fails and no reply with a status
    // comes.
    if (serverDown)
        changes["remoteHost"] = QString("http://127.0.0.1:%1").arg(LocalHttpServer::unusedPort());
    if (versionXml == "<status>")
        changes["remoteVersionPath"] = "status/404?reason=<img src=x><b>gone</b>";
    // Drops the six characters of the "<path>" marker, and the rest is the configured path.
    if (versionXml.startsWith("<path>"))
        changes["remoteVersionPath"] = versionXml.mid(6);
    fx.writeConfig(changes);
    const QByteArray two = "<root><VersionInfo version=\"2.0\"/></root>";
    if (versionXml.startsWith("<path>")) {
        fx.writeRemoteVersionXml(two);
    } else if (versionXml == "<unsigned>") {
        fx.writeRemoteVersionXml(two, false);
    } else if (versionXml == "<altered>") {
        fx.writeRemoteVersionXml(two);
        // Overwrites the version file after it was signed. The signature on the server still
        // belongs to version 2.0, so it does not match the new content.
        UpdaterFixture::writeFile(fx.serverRoot() + "/version.xml", "<root><VersionInfo version=\"3.0\"/></root>");
    } else if (!versionXml.startsWith("<missing>") && !versionXml.startsWith("<status>")) {
        // The remaining rows hold literal content, which may be empty. For the two excluded
        // markers nothing is put on the server.
        fx.writeRemoteVersionXml(versionXml.toUtf8());
    }
    const Run run = runProcess(fx);
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    QVERIFY2(run.text.startsWith(textStart), qPrintable(run.text));
    // Holds for every row, so no failure text lets the server's tags through.
    QVERIFY2(!run.text.contains("<img") && !run.text.contains("<b>"), qPrintable(run.text));
    if (versionXml == "<status>")
        QVERIFY2(run.text.contains("&lt;img src=x&gt;"), qPrintable(run.text));
    QVERIFY(run.question.isEmpty());
    // A failed update must not keep the user from working: the installed application is what
    // starts.
    QCOMPARE(run.startPath, fx.localRoot() + "/bin/run app.sh");
}

void TestUpdateProcess::downloadVerifiedAndStartable()
{
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeConfig();
    fx.writeRemoteVersion("2.0");
    fx.writePackage(300000);
    // A package left from an earlier run must not keep an execute bit through a new download.
    QFile old(fx.packagePath());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // Gives the leftover file an execute bit, so the run starts with a runnable package in the
    // place where the new one belongs.
    old.setPermissions(old.permissions() | QFile::ExeOwner);
    const Run run = runProcess(fx);
    QVERIFY(run.finished);
    QVERIFY2(run.success, qPrintable(run.text));
    QCOMPARE(run.text, QString("更新程序下载完成，点击确认启动更新程序"));
    // After a verified download the package takes the place of the installed application as the
    // program to start. This needs its bytes to equal the server's and its execute bit to be set.
    QCOMPARE(run.startPath, fx.packagePath());
    QCOMPARE(UpdaterFixture::readFile(fx.packagePath()), UpdaterFixture::readFile(fx.serverRoot() + "/package.bin"));
    QVERIFY(QFileInfo(fx.packagePath()).permissions() & QFile::ExeOwner);
    QVERIFY(run.progress.contains(1.0));
    // The server announces the length here, so a message can show the received and the total size,
    // separated by a slash.
    QVERIFY(std::any_of(run.messages.begin(), run.messages.end(),
                        [](const QString &m) { return m.startsWith("正在下载更新包：") && m.contains("/"); }));
}

void TestUpdateProcess::keyCheckedBeforeAnyDownload_data()
{
    QTest::addColumn<QString>("keyPath");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no key file") << "keys/other.pem" << "公钥文件不存在";
    QTest::newRow("no key configured") << "<remove>" << "未配置公钥文件";
    // version.xml exists and can be read, so this row gets past the check for a missing file and
    // fails on the content.
    QTest::newRow("not an Ed25519 key") << "version.xml" << "公钥文件无效";
}

void TestUpdateProcess::keyCheckedBeforeAnyDownload()
{
    QFETCH(QString, keyPath);
    QFETCH(QString, reason);
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    // The version "file" is the server's echo: any request for it would be remembered there.
    fx.writeConfig({{"publicKeyPath", keyPath}, {"remoteVersionPath", "echo"}});
    const Run run = runProcess(fx);
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    QVERIFY2(run.text.startsWith("无法校验更新包：" + reason), qPrintable(run.text));
    // The key problem is reported as a configuration problem with the same text. Unlike an
    // unreadable configuration, it leaves the installed application startable.
    QCOMPARE(run.configProblem, run.text);
    QVERIFY(run.question.isEmpty());
    QCOMPARE(run.startPath, fx.localRoot() + "/bin/run app.sh");
    // Static, so it also applies to the request that lastEchoed() creates. It has to be set here
    // because the run may end before it turns to the server.
    ClientRequest::setHostName(fx.server().address());
    // An empty object means that the echo never answered a request: the key was refused before the
    // version file was asked for.
    QCOMPARE(lastEchoed(), QByteArray("{}"));
}

void TestUpdateProcess::packageStaysInsideLocalRoot_data()
{
    QTest::addColumn<QString>("localUpdater");
    QTest::addColumn<QString>("localRoot"); // empty: the fixture's
    QTest::addColumn<bool>("accepted");
    // Refused rows come in two kinds: paths that leave localRoot, and paths inside it that would
    // overwrite a file the updater or the application needs.
    QTest::newRow("parent folders") << "../../x" << "" << false;
    QTest::newRow("absolute path") << "<work>/x" << "" << false;
    QTest::newRow("down and back out") << "bin/../../x" << "" << false;
    QTest::newRow("a linked folder that leads out") << "out/x" << "" << false;
    // The text of this path does not match the installed application, but "here" links back to
    // localRoot. Links have to be resolved before paths are compared.
    QTest::newRow("the installed application through a link to localRoot") << "here/bin/run app.sh" << "" << false;
    QTest::newRow("the public key through a link to its folder") << "keylink/publisher.pem" << "" << false;
    QTest::newRow("the installed application") << "bin/run app.sh" << "" << false;
    QTest::newRow("the installed application, spelled otherwise") << "./bin//run app.sh" << "" << false;
    // Here localRoot is the part spelled in a roundabout way, so both sides of the comparison need
    // to be put into the same form.
    QTest::newRow("the installed application, localRoot spelled otherwise")
        << "bin/run app.sh" << "<work>/app root/../app root" << false;
    QTest::newRow("the local version file") << "version.xml" << "" << false;
    QTest::newRow("the public key") << "keys/publisher.pem" << "" << false;
    // With the work folder as localRoot, the configuration file lies inside it and would be a
    // possible target.
    QTest::newRow("the updater's configuration") << "updaterConfig.xml" << "<work>" << false;
    // The one accepted row. It shows that subfolders are allowed and that not everything is
    // refused.
    QTest::newRow("a file in a subfolder") << "bin/update.run" << "" << true;
}

void TestUpdateProcess::packageStaysInsideLocalRoot()
{
    QFETCH(QString, localUpdater);
    QFETCH(QString, localRoot);
    QFETCH(bool, accepted);
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    localUpdater.replace("<work>", fx.work());
    localRoot.replace("<work>", fx.work());
    // The three links are made for every row, before the list of files is taken, so they cannot
    // show up as a difference.
    QVERIFY(QFile::link(fx.work(), fx.localRoot() + "/out"));
    QVERIFY(QFile::link(fx.localRoot(), fx.localRoot() + "/here"));
    QVERIFY(QFile::link(fx.localRoot() + "/keys", fx.localRoot() + "/keylink"));
    QMap<QString, QString> changes = {{"localUpdater", localUpdater}};
    if (!localRoot.isEmpty())
        changes["localRoot"] = localRoot;
    fx.writeConfig(changes);
    fx.writeRemoteVersion("2.0");
    fx.writePackage(5000, false); // unsigned: once the way the installed application got deleted
    const QStringList before = filesUnder(fx.localRoot());
    const QByteArray app = UpdaterFixture::readFile(fx.localRoot() + "/bin/run app.sh");

    const Run run = runProcess(fx);
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    // No row succeeds, because the package is unsigned. An accepted path shows itself by getting
    // as far as the verification, a refused one by ending at the configuration with no question
    // and nothing to start.
    if (accepted) {
        QVERIFY2(run.text.startsWith("更新程序校验失败："), qPrintable(run.text));
        QCOMPARE(run.startPath, fx.localRoot() + "/bin/run app.sh");
    } else {
        QCOMPARE(run.text, QString("配置文件读取失败"));
        QVERIFY2(run.configProblem.contains("localUpdater"), qPrintable(run.configProblem));
        QVERIFY(run.question.isEmpty());
        QVERIFY(run.startPath.isEmpty());
    }
    QCOMPARE(filesUnder(fx.localRoot()), before);
    QCOMPARE(UpdaterFixture::readFile(fx.localRoot() + "/bin/run app.sh"), app);
    // Several rows lead to this very file: from the application folder inside work, "bin/../../x"
    // climbs back to work/x, and "out/x" reaches it through the link.
    QVERIFY(!QFile::exists(fx.work() + "/x"));
}

void TestUpdateProcess::failedDownloadsLeaveNothing_data()
{
    QTest::addColumn<QString>("remoteUpdater");
    QTest::addColumn<bool>("sign");
    QTest::addColumn<bool>("tamper");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("packageVersion"); // what the package's manifest names
    QTest::addColumn<QString>("product");
    const QString package = "files/package.bin";
    QTest::newRow("server error body") << "status/500" << true << false << Confirm << "更新程序下载失败：" << "2.0" << "Tool";
    // No length is announced, so the excess can only be noticed while the data comes in.
    QTest::newRow("body over the size cap") << "stream" << true << false << Confirm
                                            << "更新程序下载失败：回复数据超过上限" << "2.0" << "Tool";
    // 3221225472 bytes are 3 GB, far over the limit of 1 MB that the test sets.
    QTest::newRow("3 GB announced") << "stream?length=3221225472" << true << false << Confirm
                                    << "更新程序下载失败：回复数据超过上限" << "2.0" << "Tool";
    // An encoded body is refused as such. A few received bytes could unpack to far more than the
    // limit counts.
    QTest::newRow("gzip package inflating to 2 GB") << "gzip?mib=2048" << true << false << Confirm
                                                    << "更新程序下载失败：回复数据经过编码（gzip）" << "2.0" << "Tool";
    QTest::newRow("endless headers") << "endless-headers" << true << false << Confirm
                                     << "更新程序下载失败：回复头未在 10 秒内收齐" << "2.0" << "Tool";
    QTest::newRow("tampered package") << package << true << true << Confirm << "更新程序校验失败：更新包与签名清单不符" << "2.0" << "Tool";
    QTest::newRow("no manifest") << package << false << false << Confirm << "更新程序校验失败：清单文件拉取失败：" << "2.0" << "Tool";
    // The signature is good, so only the version in the manifest tells this package from the one
    // offered. Without that comparison, 1.5 would be installed as 2.0.
    QTest::newRow("older signed package replayed") << package << true << false << Confirm
                                                   << "更新程序校验失败：清单中的版本 1.5 不是所提供的版本 2.0" << "1.5" << "Tool";
    // One key may sign several products. The product name in the manifest is what keeps them apart
    // when key and version agree.
    QTest::newRow("another product's package, same key and version")
        << package << true << false << Confirm << "更新程序校验失败：清单所属的产品 Other 不是 Tool" << "2.0" << "Other";
    QTest::newRow("cancelled part-way") << "slow/package.bin" << true << false << CancelDuringDownload << "取消操作" << "2.0" << "Tool";
    // A status other than 200 is a failed download that names it: the manifest and the package
    // are on the server, only the one request is answered with the status.
    for (int code : kNot200) {
        QTest::addRow("%d for the manifest", code)
            << QString("status-if/.manifest/%1/package.bin").arg(code) << true << false << Confirm
            << QString("更新程序校验失败：清单文件拉取失败：服务器回复状态 %1").arg(code) << "2.0" << "Tool";
        QTest::addRow("%d for the package", code)
            << QString("status-if/.bin/%1/package.bin").arg(code) << true << false << Confirm
            << QString("更新程序下载失败：服务器回复状态 %1").arg(code) << "2.0" << "Tool";
    }
    // A reply that ends short without an error is an incomplete download, never a forgery: the
    // package is held against its signed size before its hash, the manifest is whole before its
    // signature is checked.
    const QString incomplete = "更新程序下载失败：下载不完整：收到 %1 字节，清单为 ";
    // Texts are compared by their beginning, so these templates can stop after the number of bytes
    // received. With 40 filled in, the text reads as 40 bytes received.
    const QString cutManifest = "更新程序校验失败：清单文件拉取失败：清单不完整或格式错误：收到 %1 字节";
    // Cut without a length, a shorter length announced, a chunk size that is not hex (the toolkit
    // takes it for the last chunk, and nothing comes through; so it does with chunked framing
    // over a plain body whose first line is not hex).
    for (const QString &framing : {QString("cut=%1"), QString("length=%1"), QString("chunked=badsize")}) {
        // "cut=%1" becomes "cut=50000" for the package. "chunked=badsize" has no place for a
        // number and is used as it is, since arg() would print a warning for it.
        const QString package = framing.contains("%1") ? framing.arg(50000) : framing;
        const QString manifest = framing.contains("%1") ? framing.arg(40) : framing;
        // Nothing comes through with the bad chunk size, so both rows of that framing expect 0
        // bytes received.
        const bool chunked = framing.startsWith("chunked");
        QTest::addRow("package framed %s", qPrintable(package))
            << QString("frame-if/.bin/%1/package.bin").arg(package) << true << false << Confirm
            << incomplete.arg(chunked ? 0 : 50000) << "2.0" << "Tool";
        QTest::addRow("manifest framed %s", qPrintable(manifest))
            << QString("frame-if/.manifest/%1/package.bin").arg(manifest) << true << false << Confirm
            << cutManifest.arg(chunked ? 0 : 40) << "2.0" << "Tool";
    }
    QTest::newRow("302 for the manifest's signature") << "status-if/.manifest.sig/302/package.bin" << true << false
                                                      << Confirm << "更新程序校验失败：签名文件拉取失败：服务器回复状态 302"
                                                      << "2.0" << "Tool";
}

void TestUpdateProcess::failedDownloadsLeaveNothing()
{
    QFETCH(QString, remoteUpdater);
    QFETCH(bool, sign);
    QFETCH(bool, tamper);
    QFETCH(Answer, answer);
    QFETCH(QString, text);
    QFETCH(QString, packageVersion);
    QFETCH(QString, product);
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeConfig({{"remoteUpdater", remoteUpdater}});
    fx.writeRemoteVersion("2.0");
    fx.writePackage(300000, sign, tamper, packageVersion, QByteArray(), product);
    // The claimed size of 1 GB is above the limit set below. A body that stays within its claim
    // must still be stopped by the limit.
    fx.writeGeneratedManifest(qint64(1) << 30);
    // A package from an earlier run: not made by this run, so never touched by it.
    QVERIFY(UpdaterFixture::writeFile(fx.packagePath(), "earlier package"));
    // Taken after the earlier package is in place. The same list at the end means that neither a
    // part file was added nor that package removed.
    const QStringList before = filesUnder(fx.localRoot());
    UpdateProcess::Limits limits;
    // 1048576 bytes leave room for the package of 300000, so rows with a real package are not
    // stopped by the limit, while the endless stream reaches it soon.
    limits.packageMaxBytes = 1 << 20;
    UpdateProcess::setLimits(limits);
    const Run run = runProcess(fx, answer);
    QVERIFY(run.finished);
    QVERIFY2(run.text.startsWith(text), qPrintable(run.text));
    QCOMPARE(run.startPath, fx.localRoot() + "/bin/run app.sh");
    // The list holds names only, so the content is compared too: a failed download must not have
    // replaced the earlier file.
    QCOMPARE(UpdaterFixture::readFile(fx.packagePath()), QByteArray("earlier package"));
    // A cancelled transfer ends on the next event-loop pass, and its part file with it.
    QTRY_COMPARE_WITH_TIMEOUT(filesUnder(fx.localRoot()), before, 10000);
}

void TestUpdateProcess::largePackagesKeepMemoryFlat_data()
{
    QTest::addColumn<QString>("remoteUpdater");
    QTest::addColumn<qint64>("signedSize"); // what the manifest claims
    QTest::addColumn<QString>("text");
    const qint64 size = 300 << 20;
    // The claim of 1 TB needs a 64-bit shift. It is far above the limit, so the text names the
    // limit, 300 shifted by 20, which is 314572800 bytes.
    QTest::newRow("endless body") << "stream" << (qint64(1) << 40)
                                  << QString("更新程序下载失败：回复数据超过上限：%1 字节").arg(size);
    // The body has exactly the signed size and passes every check on length. Only the hash over
    // the whole file can refuse it.
    QTest::newRow("junk package of its signed size") << QString("stream?length=%1").arg(size) << size
                                                     << QString("更新程序校验失败：更新包与签名清单不符，可能已被篡改");
}

void TestUpdateProcess::largePackagesKeepMemoryFlat()
{
    QFETCH(QString, remoteUpdater);
    QFETCH(qint64, signedSize);
    QFETCH(QString, text);
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeConfig({{"remoteUpdater", remoteUpdater}});
    fx.writeRemoteVersion("2.0");
    fx.writeGeneratedManifest(signedSize);
    const QStringList before = filesUnder(fx.localRoot());
    UpdateProcess::Limits limits;
    // Equal to the size of the junk package. That body must be let through, so a size of exactly
    // the limit is still allowed.
    limits.packageMaxBytes = 300 << 20;
    UpdateProcess::setLimits(limits);
    // Reset after the fixture is ready, so that only what the run itself needs counts as growth.
    PeakMemory::reset();
    const qint64 start = PeakMemory::megabytes();
    const Run run = runProcess(fx);
    const qint64 grown = PeakMemory::megabytes() - start;
    QVERIFY(run.finished);
    QCOMPARE(run.text, text);
    // 300 MB came in, went to the disk and was hashed from there, never held in memory.
    QVERIFY2(PeakMemory::below(grown, 50), qPrintable(QString("%1 MB more at the peak").arg(grown)));
    QCOMPARE(filesUnder(fx.localRoot()), before);
}

void TestUpdateProcess::timeoutsAndUnknownSize()
{
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeRemoteVersion("2.0");
    fx.writeGeneratedManifest(qint64(1) << 30);
    fx.writeConfig({{"remoteVersionPath", "stall?first=0"}});
    UpdateProcess::Limits limits;
    // The server sends nothing of the body, so half a second of silence ends the request long
    // before any default would.
    limits.versionSilenceMs = 500;
    limits.versionMaxBytes = 2 << 20; // the stalling answer announces 1 MB
    UpdateProcess::setLimits(limits);
    Run run = runProcess(fx);
    QVERIFY(run.finished);
    QCOMPARE(run.text, QString("摘要文件拉取失败：请求超时！"));

    // A trickle is never silent for long: only the overall deadline ends it.
    fx.writeConfig({{"remoteUpdater", "stream?length=1048576&chunk=1&delay=100"}});
    // Back to the defaults first, so that only the limit under test is short and the timeout
    // cannot come from the one before.
    limits = UpdateProcess::Limits();
    // A megabyte in single bytes with a delay between them cannot be complete after 1.5 seconds,
    // and each byte that arrives breaks the silence.
    limits.packageDeadlineMs = 1500;
    UpdateProcess::setLimits(limits);
    run = runProcess(fx);
    QVERIFY(run.finished);
    QCOMPARE(run.text, QString("更新程序下载失败：请求超时！"));

    // Some data arrives and then nothing more. This checks that the silence limit still holds once
    // a download has begun.
    fx.writeConfig({{"remoteUpdater", "stall?first=100"}});
    limits = UpdateProcess::Limits();
    limits.packageSilenceMs = 500;
    UpdateProcess::setLimits(limits);
    run = runProcess(fx);
    // The last run of this test needs the default limits, so they go back here and not only in
    // cleanup().
    UpdateProcess::setLimits(UpdateProcess::Limits());
    QVERIFY(run.finished);
    QCOMPARE(run.text, QString("更新程序下载失败：请求超时！"));

    // Without a Content-Length only the received size is shown, until the end makes it known.
    fx.writePackage(200000);
    // 200000 bytes in pieces of 20000 make ten pieces with a delay between them. That gives the
    // process time for more than one progress message, which the check on the count needs.
    fx.writeConfig({{"remoteUpdater", "files/package.bin?chunk=20000&delay=20&nolength=1"}});
    run = runProcess(fx);
    QVERIFY(run.finished);
    const QStringList downloads = run.messages.filter("正在下载更新包：");
    QVERIFY(downloads.size() > 1);
    // The last message is left out, because by then the size is known and a slash may appear.
    for (const QString &m : downloads.mid(0, downloads.size() - 1))
        QVERIFY2(!m.contains("/"), qPrintable(m));
}

void TestUpdateProcess::verifier()
{
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeRemoteVersion("2.0");
    const QByteArray version = UpdaterFixture::readFile(fx.serverRoot() + "/version.xml");
    const QByteArray signature = UpdaterFixture::readFile(fx.serverRoot() + "/version.xml.sig");
    const QString key = fx.localRoot() + "/keys/publisher.pem";
    // An Ed25519 signature is always 64 bytes long.
    QCOMPARE(signature.size(), 64);
    QCOMPARE(PackageVerifier::verify(version, signature, key), QString());
    QByteArray changed = version;
    // One changed byte is enough, since the signature covers the exact bytes of the file and not
    // its parsed content.
    changed[0] = '!';
    QVERIFY(PackageVerifier::verify(changed, signature, key).startsWith("签名不匹配"));
    // A signature of the wrong length has its own text. It cannot be one at all, whereas a
    // mismatch speaks of changed content.
    QCOMPARE(PackageVerifier::verify(version, signature.left(63), key), QString("签名文件无效"));
    const QString junk = fx.work() + "/junk.pem";
    QFile f(junk);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The PEM frame is correct, but four base64 characters hold three bytes, too few for an
    // Ed25519 key of 32.
    f.write("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    f.close();
    QVERIFY(PackageVerifier::verify(version, signature, junk).startsWith("公钥文件无效"));

    // The manifest the publisher's script writes is read back as written, and its hash is the
    // package file's.
    fx.writePackage(3000000, true, false, "2.0 beta");
    PackageManifest manifest;
    QCOMPARE(PackageManifest::parse(UpdaterFixture::readFile(fx.serverRoot() + "/package.bin.manifest"), &manifest),
             QString());
    QCOMPARE(manifest.version, QString("2.0 beta"));
    QCOMPARE(manifest.product, QString("Tool"));
    QCOMPARE(manifest.size, QFileInfo(fx.serverRoot() + "/package.bin").size());
    QCOMPARE(PackageVerifier::sha256OfFile(fx.serverRoot() + "/package.bin"), manifest.sha256);
    // A file that cannot be read gives an empty hash. Callers have to treat that as a failure, as
    // no real hash is empty.
    QVERIFY(PackageVerifier::sha256OfFile(fx.work() + "/none").isEmpty());

    // Told to stop, the hash ends at the next slice and gives nothing.
    QFile package(fx.serverRoot() + "/package.bin");
    QVERIFY(package.open(QIODevice::ReadOnly));
    int asked = 0;
    // The callback is asked before going on. The first call gives 1 < 2 and lets one slice
    // through, the second gives 2 < 2 and stops. The position short of the end shows that the rest
    // was not read.
    QVERIFY(PackageVerifier::sha256(&package, [&] { return ++asked < 2; }).isEmpty());
    QCOMPARE(asked, 2);
    QVERIFY(package.pos() < package.size());
    // The stopped run left the position part-way, and hashing goes on from where the device
    // stands. Without the rewind the hash would miss the beginning.
    QVERIFY(package.seek(0));
    QCOMPARE(PackageVerifier::sha256(&package, [] { return true; }), manifest.sha256);
}

void TestUpdateProcess::manifestFormat_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    // 64 hex digits make the 32 bytes of a SHA-256 hash.
    const QByteArray hash = "sha256=" + QByteArray(64, 'a') + "\n";
    QTest::newRow("well formed") << "product=Tool\nversion=2.0\nsize=10\n" + hash << true;
    // A line is split at its first equals sign, so "version=a=b" gives the version "a=b". A size
    // of 0 is allowed, only negative ones are refused.
    QTest::newRow("any order, '=' in the version") << hash + "size=0\nversion=a=b\nproduct=Tool\n" << true;
    QTest::newRow("no version") << "product=Tool\nsize=10\n" + hash << false;
    QTest::newRow("no product") << "version=2.0\nsize=10\n" + hash << false;
    // A repeated key makes the manifest invalid, so the question of which value counts does not
    // come up.
    QTest::newRow("version twice") << "product=Tool\nversion=2.0\nversion=3.0\nsize=10\n" + hash << false;
    // Unknown keys are refused and not skipped, so a new key in the manifest needs a parser that
    // knows it.
    QTest::newRow("unknown key") << "product=Tool\nversion=2.0\nsize=10\nextra=1\n" + hash << false;
    QTest::newRow("negative size") << "product=Tool\nversion=2.0\nsize=-1\n" + hash << false;
    QTest::newRow("size not a number") << "product=Tool\nversion=2.0\nsize=ten\n" + hash << false;
    QTest::newRow("short hash") << QByteArray("product=Tool\nversion=2.0\nsize=10\nsha256=abcd\n") << false;
    QTest::newRow("hash not hex") << "product=Tool\nversion=2.0\nsize=10\nsha256=" + QByteArray(64, 'g') + "\n" << false;
    QTest::newRow("line without '='") << "product=Tool\nversion=2.0\nsize=10\n" + hash + "junk\n" << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestUpdateProcess::manifestFormat()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    PackageManifest manifest;
    const QString problem = PackageManifest::parse(text, &manifest);
    // An empty text means success. Every invalid manifest gives the same general text, whatever is
    // wrong with it.
    QCOMPARE(problem.isEmpty(), valid);
    if (!valid)
        QCOMPARE(problem, QString("清单文件无效"));
    else
        QCOMPARE(manifest.sha256, QByteArray::fromHex(QByteArray(64, 'a')));
}

void TestUpdateProcess::diskFailuresAreSaidAsSuch_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("text");
    // The version file and its signature never touch the disk.
    QTest::newRow("full temporary folder") << "tmpdir" << "软件已是最新版本，无需更新";
    // A file-size limit fails the package's writes part-way as a full disk does, and the text
    // names why.
    const QString diskFailure = "更新程序下载失败：磁盘已满或不可写：";
    // The system's own wording depends on the platform and locale, so the expected text is built
    // at run time from the same error number.
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
    QTest::newRow("writes fail part-way") << "fsize" << diskFailure + tooLarge;
    // The same in the program, where the limit's signal would end it in the middle of a write.
    QTest::newRow("file-size limit in the program") << "fsize, program" << diskFailure + tooLarge;
    // Found before the download begins: the small file system of 256 KB cannot take the 600000
    // bytes in the manifest.
    QTest::newRow("less free space than the manifest's size") << "tmpfs" << "更新程序下载失败：磁盘空间不足：";
    // Room enough at the start, filled by something else during the download.
    QTest::newRow("disk fills during the download") << "fills" << diskFailure + QString::fromLocal8Bit(std::strerror(ENOSPC));
}

void TestUpdateProcess::diskFailuresAreSaidAsSuch()
{
    QFETCH(QString, failure);
    QFETCH(QString, text);
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    QMap<QString, QString> changes;
    const QString smallPath = failure == "tmpdir" ? fx.work() + "/tmp" : fx.localRoot() + "/small";
    // 1 MB holds the package of 600000 bytes, so the "fills" row passes the check at the start and
    // fails later. Declared after the fixture, the mount is taken away before the fixture goes.
    SmallFileSystem small(smallPath, failure == "fills" ? "1m" : "256k");
    // The rows with a file-size limit do not need the mount and run without privileges.
    if (!failure.startsWith("fsize") && !small.mounted())
        QSKIP("this process may not mount a tmpfs");
    // Moves the package's target onto the small file system. The rest of the installation stays on
    // the normal disk.
    if (failure == "tmpfs" || failure == "fills")
        changes["localUpdater"] = "small/Package_Tool";
    if (failure == "fills")
        changes["remoteUpdater"] = "slow/package.bin";
    Moments moments;
    const QString filler = smallPath + "/filler";
    moments.duringDownload = [filler] {
        QFile file(filler);
        // Unbuffered, so a full disk shows in the result of write() straight away. The loop ends
        // at the first block that is not written whole.
        if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            while (file.write(QByteArray(4096, 'f')) == 4096) {
            }
        }
    };
    // The filler is not in the list taken before the run, so it has to be gone before the lists
    // are compared.
    moments.atEnd = [filler](UpdateProcess &) { QFile::remove(filler); };
    // Here the folder is full before the run begins, and a run that needed temporary space would
    // fail at its first step.
    if (failure == "tmpdir") {
        QFile filler(smallPath + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        while (filler.write(QByteArray(4096, 'f')) == 4096) {
        }
    }
    fx.writeConfig(changes);
    // For the temporary folder the server offers the installed version. The run then needs just
    // the version file and its signature, and must succeed although that folder is full.
    fx.writeRemoteVersion(failure == "tmpdir" ? "1.0" : "2.0");
    fx.writePackage(600000);
    const QStringList before = filesUnder(fx.localRoot());

    const QByteArray tmpdir = qgetenv("TMPDIR");
    if (failure == "tmpdir")
        qputenv("TMPDIR", QFile::encodeName(smallPath));
    // Keeps the limits as they were, to go back to after the run.
    struct rlimit fsize = {};
    ::getrlimit(RLIMIT_FSIZE, &fsize);
    if (failure == "fsize") {
        // With the default action, a write beyond the limit would end the test program. Ignored,
        // the signal lets the write fail with EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = fsize;
        // Only the soft limit is lowered, since a process without privileges could not raise its
        // hard limit again. 100000 bytes stop the package of 600000 part-way.
        limited.rlim_cur = 100000;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    if (failure == "fsize, program") {
        // The user confirms the question and, once the download has failed, the progress dialog.
        FileSizeLimitedProcess updater(100000);
        fx.startProgram(updater, BIN_DIR "/updater_confirming", TestSupport::tempDir());
        QVERIFY(updater.waitForStarted(10000));
        QVERIFY(updater.waitForFinished(120000));
        const QString output = QString::fromUtf8(updater.readAll());
        QVERIFY2(updater.exitStatus() == QProcess::NormalExit && updater.exitCode() == 0, qPrintable(output));
        // Takes what follows the first "progress dialog: " up to the end of that line.
        const QString said = output.section("progress dialog: ", 1).section('\n', 0, 0);
        QVERIFY2(said.startsWith(text), qPrintable(output));
        // The word means tampering. A disk problem must never be presented to the user as a forged
        // package.
        QVERIFY2(!output.contains("篡改"), qPrintable(output));
        // The started application writes its marker in its own time, so the test waits for it. It
        // proves that the old version is started after the failed download.
        QVERIFY(TestSupport::waitUntil([&] { return !UpdaterFixture::markerFolder(fx.appMarker()).isEmpty(); }, 10000));
        QCOMPARE(UpdaterFixture::markerFolder(fx.appMarker()), fx.localRoot());
        QCOMPARE(filesUnder(fx.localRoot()), before);
        // Nothing has to be put back on this path, because the limit applied only to the child
        // process.
        return;
    }
    // Only the "fills" row gets the hooks. In the others the filler would take up space during the
    // download and change the failure under test.
    const Run run = runProcess(fx, Confirm, failure == "fills" ? moments : Moments());
    ::setrlimit(RLIMIT_FSIZE, &fsize);
    // The limit and TMPDIR go back before the checks, because a failing check leaves the function
    // at once.
    qputenv("TMPDIR", tmpdir);

    QVERIFY(run.finished);
    QVERIFY2(run.text.startsWith(text), qPrintable(run.text));
    QVERIFY2(!run.text.contains("篡改"), qPrintable(run.text));
    QCOMPARE(run.startPath, fx.localRoot() + "/bin/run app.sh");
    QCOMPARE(filesUnder(fx.localRoot()), before);
}

void TestUpdateProcess::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("file");     // relative to the work folder
    QTest::addColumn<QString>("kind");     // fifo, or large: a well-formed file of over a megabyte
    QTest::addColumn<QString>("text");     // how the run ends; "?" plus a text: asks that
    QTest::newRow("configuration a FIFO") << "updaterConfig.xml" << "fifo" << "配置文件读取失败";
    QTest::newRow("configuration of a megabyte") << "updaterConfig.xml" << "large" << "配置文件读取失败";
    QTest::newRow("installed version file a FIFO") << "app root/version.xml" << "fifo" << "?当前版本：</span>未知";
    QTest::newRow("installed version file of a megabyte") << "app root/version.xml" << "large"
                                                          << "?当前版本：</span>未知";
    QTest::newRow("public key a FIFO") << "app root/keys/publisher.pem" << "fifo" << "无法校验更新包：公钥文件无法读取";
    // The name has the form of the updater's own part files. It must not be opened or cleared
    // away, since it is not a regular file.
    QTest::newRow("a FIFO named like a stale part file") << "app root/Package_Tool.abcdef.part" << "fifo"
                                                         << "?目标版本：</span>2.0";
}

void TestUpdateProcess::onlyRegularFilesAreRead()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeConfig();
    fx.writeRemoteVersion("2.0");
    const QString path = fx.work() + "/" + file;
    if (kind == "large") {
        QByteArray xml = UpdaterFixture::readFile(path);
        // A file without this word stays as it is here. The comment appended next adds over 2 MB
        // either way and may stand after the root element, so the XML remains well formed and only
        // its size can be the reason for a refusal.
        xml.replace("abstract", QByteArray(2 << 20, 'a'));
        xml.append("<!-- " + QByteArray(2 << 20, ' ') + " -->");
        QVERIFY(UpdaterFixture::writeFile(path, xml));
    } else {
        // mkfifo() fails on an existing name, so the regular file has to go first.
        QFile::remove(path);
    }
    // Empty for the large files. The scoped pointer stops and joins the FIFO's thread on every way
    // out, failed checks included.
    QScopedPointer<Fifo> fifo(kind == "fifo" ? new Fifo(path) : nullptr);
    const Run run = runProcess(fx, Decline);
    QVERIFY(run.finished);
    if (fifo)
        QVERIFY2(!fifo->readerBlocked(), "the updater blocked on the FIFO");
    if (text.startsWith("?"))
        QVERIFY2(run.question.contains(text.mid(1)), qPrintable(run.question));
    else
        QVERIFY2(run.text.startsWith(text), qPrintable(run.text));
    if (kind == "fifo")
        QVERIFY(QFileInfo(path).exists()); // not the updater's to remove
}

void TestUpdateProcess::folderSwappedDuringTheRun_data()
{
    QTest::addColumn<QString>("localUpdater");
    QTest::addColumn<QString>("movedTo");    // where the folder "sub" goes
    QTest::addColumn<QString>("linkTarget"); // what "sub" becomes: a link to this
    // When: "question" while the question is open, "download" part-way through the download,
    // "start" after a verified download, before its start.
    QTest::addColumn<QString>("when");
    // After the swap, "sub/run app.sh" leads to the installed application itself, although the
    // configuration was accepted before.
    QTest::newRow("onto the installed application") << "sub/run app.sh" << "<root>/sub.away" << "<root>/bin"
                                                    << "question";
    // Through the link "sub/x" becomes a file in the work folder, outside localRoot. The check
    // near the end looks for it there.
    QTest::newRow("out of localRoot") << "sub/x" << "<root>/sub.away" << "<work>" << "question";
    // The link leads to the very folder that was opened, now outside localRoot.
    QTest::newRow("moved out and linked back at the question") << "sub/Package_Tool" << "<work>/moved"
                                                               << "<work>/moved" << "question";
    QTest::newRow("moved out and linked back during the download") << "sub/Package_Tool" << "<work>/moved"
                                                                   << "<work>/moved" << "download";
    QTest::newRow("moved out and linked back before the start") << "sub/Package_Tool" << "<work>/moved"
                                                                << "<work>/moved" << "start";
}

void TestUpdateProcess::folderSwappedDuringTheRun()
{
    QFETCH(QString, localUpdater);
    QFETCH(QString, movedTo);
    QFETCH(QString, linkTarget);
    QFETCH(QString, when);
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    // The markers stand for folders that exist only once the fixture is set up, so they cannot be
    // filled in with the data rows.
    for (QString *path : {&movedTo, &linkTarget})
        path->replace("<root>", fx.localRoot()).replace("<work>", fx.work());
    QVERIFY(QDir().mkpath(fx.localRoot() + "/sub"));
    // A download to watch, so that the folder can move while it runs.
    fx.writeConfig({{"localUpdater", localUpdater}, {"remoteUpdater", "slow/package.bin"}});
    fx.writeRemoteVersion("2.0");
    fx.writePackage(300000);
    const QByteArray app = UpdaterFixture::readFile(fx.localRoot() + "/bin/run app.sh");
    auto swap = [&] {
        // The folder has to leave before the link can take its name. The process may still hold
        // the old folder open, and that folder is now somewhere else.
        QVERIFY(QDir().rename(fx.localRoot() + "/sub", movedTo));
        QVERIFY(QFile::link(linkTarget, fx.localRoot() + "/sub"));
    };
    Moments moments;
    if (when == "question")
        moments.atQuestion = swap;
    else if (when == "download")
        moments.duringDownload = swap;
    QString startProblem;
    // Called for every row, but acts for "start" only. By then the download is verified and in
    // place, so the swap falls between that and the start.
    moments.atEnd = [&](UpdateProcess &process) {
        if (when != "start")
            return;
        swap();
        startProblem = process.startApplication();
    };
    const Run run = runProcess(fx, Confirm, moments);
    QVERIFY(run.finished);
    if (when == "start") {
        // Verified and put in place inside localRoot; its folder left afterwards, and the
        // package is not started from where it went.
        QVERIFY2(run.success, qPrintable(run.text));
        QVERIFY2(startProblem.startsWith("无法启动更新程序：") && startProblem.contains("所在目录在更新期间被更换"),
                 qPrintable(startProblem));
        // The package moved along with its folder and stays there. Only its start is refused.
        QCOMPARE(QDir(movedTo).entryList(QDir::Files | QDir::Hidden), QStringList{"Package_Tool"});
    } else {
        // Success would mean that the package was saved through the new link. The run has to fail
        // at saving, and the installed application stays the one to start.
        QVERIFY(!run.success);
        QVERIFY2(run.text.startsWith("更新程序保存失败："), qPrintable(run.text));
        QCOMPARE(run.startPath, fx.localRoot() + "/bin/run app.sh");
        // Nothing of the download is left where the folder went, nor anywhere else.
        QCOMPARE(QDir(movedTo).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    QCOMPARE(UpdaterFixture::readFile(fx.localRoot() + "/bin/run app.sh"), app);
    QVERIFY(!QFile::exists(fx.work() + "/x"));
    // Comes before the check of the package's marker, so that a program that did start cannot
    // leave its marker only afterwards.
    QVERIFY(fx.programsEnded());
    QVERIFY(!QFile::exists(fx.packageMarker()));
}

QTEST_MAIN(TestUpdateProcess)
#include "tst_updateprocess.moc"
