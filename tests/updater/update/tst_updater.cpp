// The updater from start to end. Runs that need no answer from the user start the real program
// (build/bundle/updater/updater) in a prepared folder. Runs that ask the user drive the same
// controller in this process, where ModalAnswerer answers the question box and the test presses
// the progress dialog's buttons; the installed application and the package are real scripts
// started detached, each writing a marker.
#include "peakmemory.h"
#include "testsupport.h"
#include "updaterfixture.h"
#include "framework/progressdialog.h"
#include "update/controller.h"
#include "update/updateprocess.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {
using Attributes = QMap<QString, QString>;

// A box opens with a short animation and gets its text back at the end of it.
bool boxOpened(QWidget *box)
{
    return TestSupport::waitUntil([box] {
        auto *animation = box->findChild<QAbstractAnimation *>();
        return !animation || animation->state() == QAbstractAnimation::Stopped;
    }, 10000);
}

ProgressDialog *progressDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<ProgressDialog *>(w))
            return d;
    }
    return nullptr;
}

// Part files of the package in folder.
QStringList partFiles(const QString &folder)
{
    return QDir(folder).entryList({"Package_Tool.*.part"}, QDir::Files | QDir::Hidden);
}

// The largest child this test has waited for so far, in MB.
long largestChildMegabytes()
{
    struct rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void realProgramWithoutQuestion_data();
    void realProgramWithoutQuestion();
    void confirmedUpdateStartsVerifiedPackage();
    void failedVerificationStartsInstalledApplication_data();
    void failedVerificationStartsInstalledApplication();
    void declinedQuestionStartsInstalledApplication();
    void cancelDuringDownload_data();
    void cancelDuringDownload();
    void programThatCannotStartIsSaid_data();
    void programThatCannotStartIsSaid();
    void signalDuringDownload_data();
    void signalDuringDownload();

private:
    // Starts the controller in fx's folder and returns it; the caller deletes it.
    Controller *startController(UpdaterFixture &fx);
    QString m_cwd;
    QString m_config;
};

void TestUpdater::initTestCase()
{
    Q_INIT_RESOURCE(updater_framework);
    // Styled like the real program, so the screenshots show what the user sees.
    QFile style(":/style/appstyle.qss");
    if (style.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    m_config = TestSupport::tempDir();
    qputenv("XDG_CONFIG_HOME", m_config.toUtf8());
    m_cwd = QDir::currentPath();
}

void TestUpdater::realProgramWithoutQuestion_data()
{
    // What the server or the configuration holds; "<default>" keeps the fixture's own.
    QTest::addColumn<QString>("remoteVersionPath");
    QTest::addColumn<QByteArray>("remoteVersionXml");    // empty: no version file on the server
    QTest::addColumn<QByteArray>("configXml");           // replaces updaterConfig.xml; "-" removes it
    QTest::addColumn<Attributes>("config");  // changed attributes
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("appStarts");
    QTest::addColumn<QString>("says");                   // a line the program writes
    const QString files = "files/version.xml";
    const QByteArray latest = "<root><VersionInfo version=\"1.0\"/></root>";
    auto nested = [](int depth) {
        return "<root>" + QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth) + "</root>";
    };
    const Attributes none;
    const QString down = QString("http://127.0.0.1:%1").arg(LocalHttpServer::unusedPort());

    QTest::newRow("versions equal") << files << latest << QByteArray() << none << 0 << true << "软件已是最新版本";
    QTest::newRow("server down") << files << latest << QByteArray() << Attributes{{"remoteHost", down}}
                                 << 0 << true << "摘要文件拉取失败：";
    QTest::newRow("version file missing") << files << QByteArray() << QByteArray() << none << 0 << true
                                          << "摘要文件拉取失败：";
    QTest::newRow("version file nested 9000 deep (63 kB)") << files << nested(9000) << QByteArray() << none << 0
                                                           << true << "摘要文件格式错误";
    QTest::newRow("version file nested 100000 deep (700 kB)") << files << nested(100000) << QByteArray() << none
                                                              << 0 << true << "摘要文件拉取失败：回复数据超过上限";
    QTest::newRow("endless version file") << "stream" << QByteArray() << QByteArray() << none << 0 << true
                                          << "摘要文件拉取失败：回复数据超过上限：65536 字节";
    QTest::newRow("3 GB Content-Length") << "stream?length=3221225472" << QByteArray() << QByteArray() << none << 0
                                         << true << "摘要文件拉取失败：回复数据超过上限";
    QTest::newRow("gzip version file, 2 MB inflating to 2 GB") << "gzip?mib=2048" << QByteArray() << QByteArray()
                                                               << none << 0 << true
                                                               << "摘要文件拉取失败：回复数据经过编码（gzip）";
    QTest::newRow("endless headers") << "endless-headers" << QByteArray() << QByteArray() << none << 0 << true
                                     << "摘要文件拉取失败：回复头未在 10 秒内收齐";
    QTest::newRow("endless chunk-size line") << "endless-chunk-size" << QByteArray() << QByteArray() << none << 0
                                             << true << "摘要文件拉取失败：回复数据未在 10 秒内开始";
    QTest::newRow("trickle, one byte every 200 ms") << "stream?length=60000&chunk=1&delay=200" << QByteArray()
                                                    << QByteArray() << none << 0 << true << "摘要文件拉取失败：请求超时";
    QTest::newRow("version file answered with a redirect") << "status-if/.xml/301/version.xml" << latest
                                                           << QByteArray() << none << 0 << true
                                                           << "摘要文件拉取失败：服务器回复状态 301 Moved Permanently";
    QTest::newRow("no configuration") << files << latest << QByteArray("-") << none << 1 << false
                                      << "updater: 配置文件读取失败：找不到配置文件";
    QTest::newRow("two elements in the configuration") << files << latest << QByteArray("<two>") << none << 1
                                                        << false << "updater: 配置文件读取失败：";
    QTest::newRow("configuration nested 100000 deep") << files << latest << nested(100000) << none << 1 << false
                                                      << "updater: 配置文件读取失败：";
    QTest::newRow("unknown mode 9") << files << latest << QByteArray() << Attributes{{"mode", "9"}} << 1 << false
                                    << "updater: 配置文件读取失败：";
    QTest::newRow("localUpdater outside localRoot")
        << files << latest << QByteArray() << Attributes{{"localUpdater", "../../x"}} << 1 << false
        << "updater: 配置文件读取失败：localUpdater";
    QTest::newRow("localUpdater naming the installed application")
        << files << latest << QByteArray() << Attributes{{"localUpdater", "bin/run app.sh"}} << 1
        << false << "updater: 配置文件读取失败：localUpdater";
    QTest::newRow("localUpdater through a link to localRoot, naming the installed application")
        << files << latest << QByteArray() << Attributes{{"localUpdater", "here/bin/run app.sh"}} << 1
        << false << "updater: 配置文件读取失败：localUpdater";
    QTest::newRow("public key missing")
        << files << latest << QByteArray() << Attributes{{"publicKeyPath", "keys/none.pem"}} << 1
        << true << "updater: 无法校验更新包：公钥文件不存在";
}

void TestUpdater::realProgramWithoutQuestion()
{
    QFETCH(QString, remoteVersionPath);
    QFETCH(QByteArray, remoteVersionXml);
    QFETCH(QByteArray, configXml);
    QFETCH(Attributes, config);
    QFETCH(int, exitCode);
    QFETCH(bool, appStarts);
    QFETCH(QString, says);
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    config["remoteVersionPath"] = remoteVersionPath;
    fx.writeConfig(config, configXml == "<two>" ? 2 : 1);
    const QString configPath = fx.work() + "/updaterConfig.xml";
    if (configXml == "-")
        QFile::remove(configPath);
    else if (!configXml.isEmpty() && configXml != "<two>")
        UpdaterFixture::writeFile(configPath, configXml);
    if (!remoteVersionXml.isEmpty())
        fx.writeRemoteVersionXml(remoteVersionXml);
    fx.writePackage(5000, false);
    QVERIFY(QFile::link(fx.localRoot(), fx.localRoot() + "/here"));
    const QString app = fx.localRoot() + "/bin/run app.sh";
    const QByteArray appBefore = UpdaterFixture::readFile(app);

    QProcess updater;
    QElapsedTimer clock;
    clock.start();
    fx.startProgram(updater, UPDATER_BUNDLE_DIR "/updater", m_config);
    QVERIFY(updater.waitForStarted(10000));
    qint64 markerAt = -1;
    while (updater.state() != QProcess::NotRunning && clock.elapsed() < 120000) {
        updater.waitForFinished(20);
        if (markerAt < 0 && QFile::exists(fx.appMarker()))
            markerAt = clock.elapsed();
    }
    const qint64 endAt = clock.elapsed();
    const QByteArray output = updater.readAll();
    QVERIFY2(updater.state() == QProcess::NotRunning, "the updater did not end by itself");
    QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
    QVERIFY2(updater.exitCode() == exitCode, output.constData());
    QVERIFY2(QString::fromUtf8(output).contains(says), output.constData());
    // A normal run says what it does and nothing of the toolkit's or the window base's own.
    for (const char *noise : {"Widget::setTopLevelStrategy", "QObject::", "QMetaObject::", "QWidget::"})
        QVERIFY2(!output.contains(noise), output.constData());
    // The largest child this test has waited for, the updater included: whatever the server or
    // the configuration holds, the updater stays small.
    QVERIFY2(PeakMemory::below(largestChildMegabytes(), 100), qPrintable(QString("%1 MB").arg(largestChildMegabytes())));

    if (appStarts) {
        QVERIFY(TestSupport::waitUntil([&] { return !UpdaterFixture::markerFolder(fx.appMarker()).isEmpty(); }, 10000));
        QCOMPARE(UpdaterFixture::markerFolder(fx.appMarker()), fx.localRoot());
        // Started as from a shell: what the updater ignores for its own sake, the program does not.
        const QByteArray ignored = UpdaterFixture::readFile(fx.appMarker() + ".signals").split(':').value(1).trimmed();
        bool parsed = false;
        const qulonglong mask = ignored.toULongLong(&parsed, 16);
        QVERIFY2(parsed && !(mask & (1ULL << (SIGXFSZ - 1))) && !(mask & (1ULL << (SIGPIPE - 1))), ignored.constData());
        // The updater stays about a second after the start (the shell writes the marker a moment
        // after it was started).
        if (markerAt >= 0)
            QVERIFY2(endAt - markerAt >= 500, qPrintable(QString::number(endAt - markerAt)));
    }
    // The updater has ended: whatever it started has written its marker once it no longer runs.
    QVERIFY(fx.programsEnded());
    if (!appStarts)
        QVERIFY2(!QFile::exists(fx.appMarker()), output.constData());
    QVERIFY(!QFile::exists(fx.packageMarker()));
    QCOMPARE(UpdaterFixture::readFile(app), appBefore);
    QVERIFY(!QFile::exists(fx.work() + "/x") && !QFile::exists(QFileInfo(fx.work()).dir().filePath("x")));
}

Controller *TestUpdater::startController(UpdaterFixture &fx)
{
    QDir::setCurrent(fx.work());
    auto *controller = new Controller(nullptr);
    emit controller->start();
    return controller;
}

void TestUpdater::confirmedUpdateStartsVerifiedPackage()
{
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeConfig({{"remoteUpdater", "slow/package.bin"}, {"versionLogPath", "https://example.org/Log.html"}});
    fx.writeRemoteVersion("2.0 <b>beta</b>");
    fx.writePackage(600000, true, false, "2.0 <b>beta</b>");

    ModalAnswerer answerer;
    QString asked, title;
    answerer.onShown = [&](QWidget *box) {
        QVERIFY(boxOpened(box));
        asked = box->property("text").toString();
        title = box->windowTitle();
        TestSupport::saveShot(box, "updater_question.png");
    };
    answerer.answer("确认");
    Controller *controller = startController(fx);
    QSignalSpy finished(controller, &Controller::finished);

    QVERIFY(TestSupport::waitUntil([] { return progressDialog() && progressDialog()->isVisible(); }, 30000));
    QCOMPARE(title, QString("Tool<更新确认>"));
    QVERIFY(asked.contains("当前版本：</span>1.0"));
    QVERIFY(asked.contains("2.0 &lt;b&gt;beta&lt;/b&gt;"));
    QVERIFY(asked.contains("https://example.org/log.html"));

    ProgressDialog *dialog = progressDialog();
    auto *bar = dialog->findChild<QProgressBar *>("progressBar");
    auto *label = dialog->findChild<QLabel *>("labelStatus");
    auto *confirm = dialog->findChild<QPushButton *>("pushButtonConfirm");
    QCOMPARE(dialog->windowTitle(), QString("Tool<更新>"));
    QVERIFY(!confirm->isEnabled());
    // Part-way through the download: bar and byte counts move, confirm stays disabled.
    QVERIFY(TestSupport::waitUntil([&] { return bar->value() > 5 && bar->value() < 95; }, 30000));
    QVERIFY2(label->text().startsWith("正在下载更新包："), qPrintable(label->text()));
    QVERIFY(!confirm->isEnabled());
    TestSupport::saveShot(dialog, "updater_download.png");

    QVERIFY(TestSupport::waitUntil([&] { return confirm->isEnabled(); }, 60000));
    QCOMPARE(label->text(), QString("更新程序下载完成，点击确认启动更新程序"));
    QCOMPARE(bar->value(), 100);
    QVERIFY(QFileInfo(fx.packagePath()).permissions() & QFile::ExeOwner);
    TestSupport::saveShot(dialog, "updater_done.png");
    QVERIFY(finished.isEmpty());
    QVERIFY(!QFile::exists(fx.packageMarker()));

    confirm->click();
    QVERIFY(finished.wait(10000));
    QVERIFY(TestSupport::waitUntil([&] { return !UpdaterFixture::markerFolder(fx.packageMarker()).isEmpty(); }, 10000));
    QCOMPARE(UpdaterFixture::markerFolder(fx.packageMarker()), fx.localRoot());
    QVERIFY(!QFile::exists(fx.appMarker()));
    delete controller;
    QDir::setCurrent(m_cwd);
}

void TestUpdater::failedVerificationStartsInstalledApplication_data()
{
    QTest::addColumn<bool>("sign");
    QTest::addColumn<bool>("tamper");
    QTest::addColumn<QString>("packageVersion"); // what the package's signed manifest names
    QTest::addColumn<QString>("text");
    QTest::newRow("tampered package") << true << true << "2.0" << "更新程序校验失败：更新包与签名清单不符";
    QTest::newRow("missing manifest") << false << false << "2.0" << "更新程序校验失败：清单文件拉取失败：";
    // The server offers 2.0 (signed) but sends the package the publisher once signed for 1.5.
    QTest::newRow("older signed package replayed") << true << false << "1.5"
                                                   << "更新程序校验失败：清单中的版本 1.5 不是所提供的版本 2.0";
}

void TestUpdater::failedVerificationStartsInstalledApplication()
{
    QFETCH(bool, sign);
    QFETCH(bool, tamper);
    QFETCH(QString, packageVersion);
    QFETCH(QString, text);
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeConfig();
    fx.writeRemoteVersion("2.0");
    fx.writePackage(50000, sign, tamper, packageVersion);
    PeakMemory::reset();
    ModalAnswerer answerer;
    answerer.answer("确认");
    Controller *controller = startController(fx);
    QSignalSpy finished(controller, &Controller::finished);

    QVERIFY(TestSupport::waitUntil([] { return progressDialog() && progressDialog()->isVisible(); }, 30000));
    ProgressDialog *dialog = progressDialog();
    auto *confirm = dialog->findChild<QPushButton *>("pushButtonConfirm");
    auto *label = dialog->findChild<QLabel *>("labelStatus");
    QVERIFY(TestSupport::waitUntil([&] { return confirm->isEnabled(); }, 60000));
    QVERIFY2(label->text().startsWith(text), qPrintable(label->text()));
    QCOMPARE(dialog->findChild<QProgressBar *>("progressBar")->value(), 0);
    if (tamper)
        TestSupport::saveShot(dialog, "updater_tampered.png");
    QVERIFY(!QFile::exists(fx.packagePath()));
    QVERIFY2(PeakMemory::below(PeakMemory::megabytes(), 100), qPrintable(QString("%1 MB").arg(PeakMemory::megabytes())));

    confirm->click();
    QVERIFY(finished.wait(10000));
    QVERIFY(TestSupport::waitUntil([&] { return !UpdaterFixture::markerFolder(fx.appMarker()).isEmpty(); }, 10000));
    QCOMPARE(UpdaterFixture::markerFolder(fx.appMarker()), fx.localRoot());
    QVERIFY(!QFile::exists(fx.packageMarker()));
    delete controller;
    QDir::setCurrent(m_cwd);
}

void TestUpdater::declinedQuestionStartsInstalledApplication()
{
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeConfig();
    fx.writeRemoteVersion("2.0");
    fx.writePackage(5000);
    ModalAnswerer answerer;
    answerer.answer("取消");
    Controller *controller = startController(fx);
    QSignalSpy finished(controller, &Controller::finished);
    QVERIFY(finished.wait(30000));
    QCOMPARE(answerer.pending(), 0);
    QVERIFY(TestSupport::waitUntil([&] { return !UpdaterFixture::markerFolder(fx.appMarker()).isEmpty(); }, 10000));
    QVERIFY(!progressDialog()->isVisible());
    QVERIFY(!QFile::exists(fx.packagePath()));
    delete controller;
    QDir::setCurrent(m_cwd);
}

void TestUpdater::cancelDuringDownload_data()
{
    // When the user presses 取消: while the package streams in, as the package check begins (the
    // worker then hashes while the stop is pending), or as the check has passed (the worker has
    // ended the task, the window has not heard of it yet).
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("tamper");
    QTest::newRow("during the download") << "download" << false;
    QTest::newRow("as the package check begins") << "check" << false;
    QTest::newRow("as the package check begins, package changed") << "check" << true;
    QTest::newRow("as the package check has passed") << "checked" << false;
}

void TestUpdater::cancelDuringDownload()
{
    QFETCH(QString, moment);
    QFETCH(bool, tamper);
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeConfig({{"remoteUpdater", moment == "download" ? "slow/package.bin" : "files/package.bin"}});
    fx.writeRemoteVersion("2.0");
    fx.writePackage(600000, true, tamper);
    ModalAnswerer answerer;
    answerer.answer("确认");
    Controller *controller = startController(fx);
    // A row that fails leaves no window behind for the next one.
    const auto cleanup = qScopeGuard([&] {
        delete controller;
        QDir::setCurrent(m_cwd);
    });
    QSignalSpy finished(controller, &Controller::finished);
    // The controller's window, still hidden; the moments of the worker are watched from before the
    // question is answered, so none can pass unseen.
    ProgressDialog *dialog = progressDialog();
    QVERIFY(dialog);
    auto *cancel = dialog->findChild<QPushButton *>("pushButtonCancel");
    // At a moment of the worker: it waits there until the click has been handled in this thread.
    auto clickFromWorker = [cancel] {
        QMetaObject::invokeMethod(cancel, [cancel] { cancel->click(); }, Qt::BlockingQueuedConnection);
    };
    UpdateProcess *process = controller->process();
    // Queued after the controller's own handling of the end, which starts the programs.
    bool endHandled = false;
    connect(process, &BusinessOperator::afterFinished, dialog, [&endHandled] { endHandled = true; },
            Qt::QueuedConnection);
    if (moment == "check") {
        connect(process, &BusinessOperator::message, process, [clickFromWorker](const QString &text) {
            if (text == "正在校验更新包")
                clickFromWorker();
        }, Qt::DirectConnection);
    }
    if (moment == "checked")
        connect(process, &BusinessOperator::success, process, clickFromWorker, Qt::DirectConnection);
    if (moment == "download") {
        QVERIFY(TestSupport::waitUntil([&] { return dialog->findChild<QProgressBar *>("progressBar")->value() > 0; }, 30000));
        cancel->click();
    }
    QVERIFY(finished.wait(30000));
    QVERIFY(!dialog->isVisible());
    QVERIFY(TestSupport::waitUntil([&] { return !UpdaterFixture::markerFolder(fx.appMarker()).isEmpty(); }, 10000));
    // The download ends with the cancel: nothing of it is started, and the installed application
    // once. The controller has handled the end of the task, and what it started has ended.
    QVERIFY(TestSupport::waitUntil([&] { return endHandled; }, 30000));
    QVERIFY(fx.programsEnded());
    QVERIFY(!QFile::exists(fx.packageMarker()));
    QCOMPARE(UpdaterFixture::markerStarts(fx.appMarker()), 1);
    QCOMPARE(UpdaterFixture::markerFolder(fx.appMarker()), fx.localRoot());
    if (moment != "checked") {
        // Nothing of the download is left; a package that had passed stays, verified, unused.
        QVERIFY(!QFile::exists(fx.packagePath()));
        QCOMPARE(QDir(fx.localRoot()).entryList(QDir::Files | QDir::Hidden), QStringList{"version.xml"});
    }
}

void TestUpdater::programThatCannotStartIsSaid_data()
{
    QTest::addColumn<QByteArray>("package");   // empty: the versions are equal, nothing is downloaded
    QTest::addColumn<bool>("appInstalled");
    QTest::addColumn<QStringList>("boxes");     // the start and the end of each box's text, in order
    QTest::addColumn<bool>("appStarts");
    const QString foreign = QString::fromLocal8Bit(std::strerror(ENOEXEC));
    const QString missing = QString::fromLocal8Bit(std::strerror(ENOENT));
    QTest::newRow("package of a foreign format") << QByteArray("\x01\x02 not a program\n") << true
                                                 << QStringList{"无法启动更新程序：", foreign} << true;
    QTest::newRow("package and installed application both fail")
        << QByteArray("\x01\x02 not a program\n") << false
        << QStringList{"无法启动更新程序：", foreign, "无法启动软件：", missing} << false;
    QTest::newRow("installed application missing") << QByteArray() << false << QStringList{"无法启动软件：", missing}
                                                   << false;
}

void TestUpdater::programThatCannotStartIsSaid()
{
    QFETCH(QByteArray, package);
    QFETCH(bool, appInstalled);
    QFETCH(QStringList, boxes);
    QFETCH(bool, appStarts);
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeConfig();
    if (!appInstalled)
        QFile::remove(fx.localRoot() + "/bin/run app.sh");
    fx.writeRemoteVersion(package.isEmpty() ? "1.0" : "2.0");
    fx.writePackage(5000);
    if (!package.isEmpty()) {
        // The publisher signed it: it passes every check and still cannot be run.
        fx.writePackage(0, true, false, "2.0", package);
    }
    ModalAnswerer answerer;
    QStringList texts;
    answerer.onShown = [&](QWidget *box) {
        QVERIFY(boxOpened(box));
        texts << box->property("text").toString();
        if (texts.size() == 2)
            TestSupport::saveShot(box, "updater_cannot_start.png");
    };
    answerer.setDefaultAnswer("确认");
    Controller *controller = startController(fx);
    QSignalSpy finished(controller, &Controller::finished);
    if (!package.isEmpty()) {
        QVERIFY(TestSupport::waitUntil([] { return progressDialog() && progressDialog()->isVisible(); }, 30000));
        auto *confirm = progressDialog()->findChild<QPushButton *>("pushButtonConfirm");
        QVERIFY(TestSupport::waitUntil([&] { return confirm->isEnabled(); }, 60000));
        confirm->click();
    }
    QVERIFY(finished.wait(30000));
    // The question (when there is one) came first; then one box for each program that failed.
    const QStringList said = package.isEmpty() ? texts : texts.mid(1);
    QCOMPARE(said.size() * 2, boxes.size());
    for (int i = 0; i < said.size(); ++i) {
        QVERIFY2(said.at(i).startsWith(boxes.at(2 * i)), qPrintable(said.at(i)));
        QVERIFY2(said.at(i).endsWith(boxes.at(2 * i + 1)), qPrintable(said.at(i)));
    }
    if (appStarts)
        QVERIFY(TestSupport::waitUntil([&] { return !UpdaterFixture::markerFolder(fx.appMarker()).isEmpty(); }, 10000));
    delete controller;
    QDir::setCurrent(m_cwd);
}

void TestUpdater::signalDuringDownload_data()
{
    QTest::addColumn<int>("signal");
    // When it comes: "download" while the package streams into its part file, "question" while
    // the question is open, "check" while the downloaded package is being checked, "last box"
    // while a box says that the downloaded package cannot start.
    QTest::addColumn<QString>("when");
    QTest::newRow("SIGTERM") << int(SIGTERM) << "download";
    QTest::newRow("SIGINT") << int(SIGINT) << "download";
    QTest::newRow("SIGHUP") << int(SIGHUP) << "download";
    QTest::newRow("SIGKILL, then a later run") << int(SIGKILL) << "download";
    QTest::newRow("SIGTERM at the question") << int(SIGTERM) << "question";
    QTest::newRow("SIGTERM during the package check") << int(SIGTERM) << "check";
    QTest::newRow("SIGINT during the package check") << int(SIGINT) << "check";
    QTest::newRow("SIGHUP during the package check") << int(SIGHUP) << "check";
    QTest::newRow("SIGTERM at the box saying the package cannot start") << int(SIGTERM) << "last box";
    QTest::newRow("SIGINT at the box saying the package cannot start") << int(SIGINT) << "last box";
    QTest::newRow("SIGHUP at the box saying the package cannot start") << int(SIGHUP) << "last box";
}

void TestUpdater::signalDuringDownload()
{
    QFETCH(int, signal);
    QFETCH(QString, when);
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeRemoteVersion("2.0");
    if (when == "last box") {
        // The publisher signed it: it passes every check and still cannot be run.
        fx.writeConfig();
        fx.writePackage(0, true, false, "2.0", QByteArray("\x01\x02 not a program\n"));
    } else {
        fx.writeConfig({{"remoteUpdater", when == "check" ? "files/package.bin" : "slow/package.bin"}});
        fx.writePackage(2000000);
    }

    // The updater with the user's answers given by the helper, signalled at the chosen moment.
    QProcess updater;
    QByteArray output;
    const QStringList options = when == "question" ? QStringList{"--hold-question"}
                                : when == "last box" ? QStringList{"--hold-box"}
                                : when == "check"    ? QStringList{"--hold-check"}
                                                     : QStringList();
    fx.startProgram(updater, BIN_DIR "/updater_confirming", m_config, options);
    QVERIFY(updater.waitForStarted(10000));
    QVERIFY2(TestSupport::waitUntil([&] {
        output += updater.readAll();
            if (when == "question")
            return output.contains("question open");
        if (when == "last box")
            return output.contains("box open: 无法启动更新程序：");
        if (when == "check")
            return output.contains("checking package");
        const QStringList parts = partFiles(fx.localRoot());
        return !parts.isEmpty() && QFileInfo(fx.localRoot() + "/" + parts.first()).size() > 0;
    }, 60000), output.constData());
    ::kill(pid_t(updater.processId()), signal);
    QVERIFY(updater.waitForFinished(30000));
    output += updater.readAll();
    // The check stopped where it stood: the package was not taken after the hold.
    if (when == "check")
        QVERIFY2(!output.contains("更新程序下载完成"), output.constData());
    // The question takes the always-on-top place from the progress window, which is not shown yet.
    QVERIFY2(!output.contains("Widget::setTopLevelStrategy"), output.constData());
    if (signal == SIGKILL) {
        QCOMPARE(partFiles(fx.localRoot()).size(), 1);
        // A later run (nothing to update) removes what the killed one left.
        fx.writeRemoteVersion("1.0");
        QProcess later;
        fx.startProgram(later, UPDATER_BUNDLE_DIR "/updater", m_config);
        QVERIFY(later.waitForFinished(60000));
        QVERIFY(TestSupport::waitUntil([&] { return !UpdaterFixture::markerFolder(fx.appMarker()).isEmpty(); }, 10000));
    } else {
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        QVERIFY2(output.contains("ending on a signal"), output.constData());
    }
    QCOMPARE(partFiles(fx.localRoot()), QStringList());
    // A package that was verified stays where it was put; nothing else of a download does.
    QCOMPARE(QFile::exists(fx.packagePath()), when == "last box");
    if (signal != SIGKILL)
        QCOMPARE(QDir(fx.work() + "/tmp").entryList(QDir::NoDotAndDotDot | QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(fx.programsEnded());
    QVERIFY(!QFile::exists(fx.packageMarker()));
    // Ended by a signal, nothing is started: neither what was downloaded nor what is installed.
    if (signal != SIGKILL)
        QVERIFY2(!QFile::exists(fx.appMarker()), output.constData());
    QVERIFY2(PeakMemory::below(largestChildMegabytes(), 100), qPrintable(QString("%1 MB").arg(largestChildMegabytes())));
}

QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
