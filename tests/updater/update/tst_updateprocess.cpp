#include "testsupport.h"
#include "updaterfixture.h"
#include "update/config.h"
#include "update/packageverifier.h"
#include "update/updateprocess.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Runs one update process in this thread with the fixture's folder as current folder. Records the
// question, the messages and the outcome; answers the question with requestUpdater() when asked.
struct Run
{
    QString question;
    QStringList messages;
    QList<double> progress;
    bool finished = false;
    bool success = false;
    QString text;
    QString startPath;
    Config::Mode mode = Config::Update;
};

Run runProcess(UpdaterFixture &fx, bool confirm = true)
{
    Run run;
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(fx.work());
    QObject owner;
    auto *process = new UpdateProcess(&owner);
    QObject::connect(process, &UpdateProcess::updateProcessRequest, &owner, [&, process](const QString &info) {
        run.question = info;
        if (confirm)
            process->requestUpdater();
        else
            process->stop();
    });
    QObject::connect(process, &BusinessOperator::message, &owner, [&](const QString &m) { run.messages << m; });
    QObject::connect(process, &BusinessOperator::progress, &owner, [&](double f) { run.progress << f; });
    QObject::connect(process, &BusinessOperator::afterFinished, &owner, [&, process] {
        run.finished = true;
        run.success = process->isSuccess();
        run.text = run.success ? process->successText() : process->failedText();
    });
    process->start();
    for (int i = 0; i < 3000 && !run.finished; ++i)
        QTest::qWait(10);
    run.startPath = process->startPath();
    run.mode = process->config()->mode();
    QDir::setCurrent(cwd);
    return run;
}
} // namespace

class TestUpdateProcess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sizeText_data();
    void sizeText();
    void configuration();
    void twoConfigElementsAreRefused();
    void question_data();
    void question();
    void latestVersionNeedsNoQuestion();
    void failuresEndTheTask_data();
    void failuresEndTheTask();
    void downloadVerifiedAndStartable();
    void verificationFailures_data();
    void verificationFailures();
    void timeoutsAndUnknownSize();
    void verifier();
};

void TestUpdateProcess::initTestCase()
{
    qputenv("XDG_CONFIG_HOME", TestSupport::tempDir().toUtf8());
}

void TestUpdateProcess::sizeText_data()
{
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0ULL << "0B";
    QTest::newRow("1023") << 1023ULL << "1023B";
    QTest::newRow("1024") << 1024ULL << "1KB";
    QTest::newRow("1536") << 1536ULL << "1.5KB";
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
    fx.writeConfig({{"mode", "<remove>"}});
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(fx.work());
    UpdateProcess process;
    process.setAutoDelete(false);
    const bool ok = process.readConfig();
    QDir::setCurrent(cwd);
    QVERIFY(ok);
    QCOMPARE(process.config()->mode(), Config::Update);
    QCOMPARE(process.config()->localUpdater(), QString("Package_Tool"));
    QCOMPARE(process.config()->publicKeyPath(), QString("keys/publisher.pem"));
    QCOMPARE(process.startPath(), fx.localRoot() + "/bin/run app.sh");

    fx.writeConfig({{"mode", "Repair"}, {"localUpdater", "pkg.run"}});
    QDir::setCurrent(fx.work());
    QVERIFY(process.readConfig());
    QDir::setCurrent(cwd);
    QCOMPARE(process.config()->mode(), Config::Repair);
    QCOMPARE(process.config()->localUpdater(), QString("pkg.run"));
}

void TestUpdateProcess::twoConfigElementsAreRefused()
{
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeConfig({}, 2);
    fx.writeRemoteVersion("2.0");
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
    QTest::newRow("trailing blank differs")
        << "1.2" << "1.2 " << "Update" << ""
        << QStringList{"当前版本：</span>1.2</p>", "目标版本：</span>1.2 </p>"} << QStringList{"更新日志", "%3"};
    QTest::newRow("local version missing") << "<missing>" << "2.0" << "Update" << ""
                                           << QStringList{"当前版本：</span>未知</p>"} << QStringList{};
    QTest::newRow("repair asks when equal") << "2.0" << "2.0" << "Repair" << ""
                                            << QStringList{"开始修复软件，当前版本：2.0"} << QStringList{"<html>"};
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
    if (local == "<missing>")
        QFile::remove(fx.localRoot() + "/version.xml");
    else
        fx.writeLocalVersion(local);
    fx.writeRemoteVersion(remote);
    const Run run = runProcess(fx, false);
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
    QTest::newRow("markup in the server's status line") << "<status>" << "Update" << false << "<p>摘要文件拉取失败：";
    QTest::newRow("two version elements")
        << "<root><VersionInfo version=\"2\"/><VersionInfo version=\"3\"/></root>" << "Update" << false
        << "摘要文件格式错误";
    QTest::newRow("empty version file") << "" << "Update" << false << "摘要文件格式错误";
    QTest::newRow("unknown mode") << "<root><VersionInfo version=\"2\"/></root>" << "7" << false << "未知的修复模式";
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
    if (serverDown)
        changes["remoteHost"] = QString("http://127.0.0.1:%1").arg(LocalHttpServer::unusedPort());
    if (versionXml == "<status>")
        changes["remoteVersionPath"] = "status/404?reason=<img src=x><b>gone</b>";
    fx.writeConfig(changes);
    if (!versionXml.startsWith("<missing>") && !versionXml.startsWith("<status>"))
        fx.writeRemoteVersionXml(versionXml.toUtf8());
    const Run run = runProcess(fx);
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    QVERIFY2(run.text.startsWith(textStart), qPrintable(run.text));
    QVERIFY2(!run.text.contains("<img") && !run.text.contains("<b>"), qPrintable(run.text));
    if (versionXml == "<status>")
        QVERIFY2(run.text.contains("&lt;img src=x&gt;"), qPrintable(run.text));
    QVERIFY(run.question.isEmpty());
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
    old.setPermissions(old.permissions() | QFile::ExeOwner);
    const Run run = runProcess(fx);
    QVERIFY(run.finished);
    QVERIFY2(run.success, qPrintable(run.text));
    QCOMPARE(run.text, QString("更新程序下载完成，点击确认启动更新程序"));
    QCOMPARE(run.startPath, fx.packagePath());
    QCOMPARE(UpdaterFixture::readFile(fx.packagePath()), UpdaterFixture::readFile(fx.serverRoot() + "/package.bin"));
    QVERIFY(QFileInfo(fx.packagePath()).permissions() & QFile::ExeOwner);
    QVERIFY(run.progress.contains(1.0));
    QVERIFY(std::any_of(run.messages.begin(), run.messages.end(),
                        [](const QString &m) { return m.startsWith("正在下载更新包：") && m.contains("/"); }));
}

void TestUpdateProcess::verificationFailures_data()
{
    QTest::addColumn<bool>("sign");
    QTest::addColumn<bool>("tamper");
    QTest::addColumn<QString>("keyPath");
    QTest::addColumn<QString>("reason");
    QTest::newRow("tampered package") << true << true << "keys/publisher.pem" << "签名不匹配";
    QTest::newRow("no signature") << false << false << "keys/publisher.pem" << "签名文件拉取失败：";
    QTest::newRow("no key file") << true << false << "keys/other.pem" << "公钥文件不存在";
    QTest::newRow("no key configured") << true << false << "<remove>" << "未配置公钥文件";
}

void TestUpdateProcess::verificationFailures()
{
    QFETCH(bool, sign);
    QFETCH(bool, tamper);
    QFETCH(QString, keyPath);
    QFETCH(QString, reason);
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeConfig({{"publicKeyPath", keyPath}});
    fx.writeRemoteVersion("2.0");
    fx.writePackage(5000, sign, tamper);
    const Run run = runProcess(fx);
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    QVERIFY2(run.text.startsWith("更新程序校验失败：" + reason), qPrintable(run.text));
    QCOMPARE(run.startPath, fx.localRoot() + "/bin/run app.sh");
    QVERIFY(!QFile::exists(fx.packagePath()));
}

void TestUpdateProcess::timeoutsAndUnknownSize()
{
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeRemoteVersion("2.0");
    fx.writeConfig({{"remoteVersionPath", "stall?first=0"}});
    UpdateProcess::setRequestTimeouts(500, 60000);
    Run run = runProcess(fx);
    QVERIFY(run.finished);
    QCOMPARE(run.text, QString("摘要文件拉取失败：请求超时！"));

    fx.writeConfig({{"remoteUpdater", "stall?first=100"}});
    UpdateProcess::setRequestTimeouts(30000, 500);
    run = runProcess(fx);
    UpdateProcess::setRequestTimeouts(30000, 60000);
    QVERIFY(run.finished);
    QCOMPARE(run.text, QString("更新程序下载失败：请求超时！"));

    // Without a Content-Length only the received size is shown, until the end makes it known.
    fx.writePackage(200000);
    fx.writeConfig({{"remoteUpdater", "files/package.bin?chunk=20000&delay=20&nolength=1"}});
    run = runProcess(fx);
    QVERIFY(run.finished);
    const QStringList downloads = run.messages.filter("正在下载更新包：");
    QVERIFY(downloads.size() > 1);
    for (const QString &m : downloads.mid(0, downloads.size() - 1))
        QVERIFY2(!m.contains("/"), qPrintable(m));
}

void TestUpdateProcess::verifier()
{
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writePackage(1000);
    const QByteArray package = UpdaterFixture::readFile(fx.serverRoot() + "/package.bin");
    const QByteArray signature = UpdaterFixture::readFile(fx.serverRoot() + "/package.bin.sig");
    const QString key = fx.localRoot() + "/keys/publisher.pem";
    QCOMPARE(signature.size(), 64);
    QCOMPARE(PackageVerifier::verify(package, signature, key), QString());
    QByteArray changed = package;
    changed[0] = '!';
    QVERIFY(PackageVerifier::verify(changed, signature, key).startsWith("签名不匹配"));
    QCOMPARE(PackageVerifier::verify(package, signature.left(63), key), QString("签名文件无效"));
    const QString junk = fx.work() + "/junk.pem";
    QFile f(junk);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    f.close();
    QVERIFY(PackageVerifier::verify(package, signature, junk).startsWith("公钥文件无效"));
}

QTEST_MAIN(TestUpdateProcess)
#include "tst_updateprocess.moc"
