// The updater from start to end. Runs that need no answer from the user start the real program
// (build/bundle/updater/updater) in a prepared folder. Runs that ask the user drive the same
// controller in this process, where ModalAnswerer answers the question box and the test presses
// the progress dialog's buttons; the installed application and the package are real scripts
// started detached, each writing a marker.
#include "testsupport.h"
#include "updaterfixture.h"
#include "framework/progressdialog.h"
#include "update/controller.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace {

ProgressDialog *progressDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<ProgressDialog *>(w))
            return d;
    }
    return nullptr;
}

QString markerFolder(const QString &marker)
{
    return QString::fromUtf8(UpdaterFixture::readFile(marker)).trimmed();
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
    void cancelDuringDownload();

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
    QTest::addColumn<QString>("remote");    // remote version, "<missing>" for no version file
    QTest::addColumn<bool>("serverDown");
    QTest::addColumn<int>("configElements");
    QTest::addColumn<bool>("appStarts");
    QTest::newRow("versions equal") << "1.0" << false << 1 << true;
    QTest::newRow("server down") << "2.0" << true << 1 << true;
    QTest::newRow("version file missing") << "<missing>" << false << 1 << true;
    QTest::newRow("two elements in the configuration") << "1.0" << false << 2 << false;
}

void TestUpdater::realProgramWithoutQuestion()
{
    QFETCH(QString, remote);
    QFETCH(bool, serverDown);
    QFETCH(int, configElements);
    QFETCH(bool, appStarts);
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    QMap<QString, QString> changes;
    if (serverDown)
        changes["remoteHost"] = QString("http://127.0.0.1:%1").arg(LocalHttpServer::unusedPort());
    fx.writeConfig(changes, configElements);
    if (remote != "<missing>")
        fx.writeRemoteVersion(remote);

    QProcess updater;
    updater.setWorkingDirectory(fx.work());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", m_config);
    updater.setProcessEnvironment(env);
    updater.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    updater.start(UPDATER_BUNDLE_DIR "/updater", QStringList());
    QVERIFY(updater.waitForStarted(10000));
    qint64 markerAt = -1;
    while (updater.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
        updater.waitForFinished(20);
        if (markerAt < 0 && QFile::exists(fx.appMarker()))
            markerAt = clock.elapsed();
    }
    const qint64 endAt = clock.elapsed();
    const QByteArray output = updater.readAll();
    QVERIFY2(updater.state() == QProcess::NotRunning, "the updater did not end by itself");
    QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
    QCOMPARE(updater.exitCode(), 0);

    if (appStarts) {
        QVERIFY(TestSupport::waitUntil([&] { return !markerFolder(fx.appMarker()).isEmpty(); }, 10000));
        QCOMPARE(markerFolder(fx.appMarker()), fx.localRoot());
        // The updater stays about a second after the start (the shell writes the marker a moment
        // after it was started).
        if (markerAt >= 0)
            QVERIFY2(endAt - markerAt >= 500, qPrintable(QString::number(endAt - markerAt)));
    } else {
        QTest::qWait(500);
        QVERIFY2(!QFile::exists(fx.appMarker()), output.constData());
        QVERIFY(output.contains("UpdateProcess::readConfig: The config file is illegal"));
    }
    QVERIFY(!QFile::exists(fx.packageMarker()));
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
    fx.writePackage(600000);

    ModalAnswerer answerer;
    QString asked, title;
    answerer.onShown = [&](QWidget *box) {
        QTest::qWait(400); // the box opens with a short animation; its text comes at the end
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
    QVERIFY(TestSupport::waitUntil([&] { return !markerFolder(fx.packageMarker()).isEmpty(); }, 10000));
    QCOMPARE(markerFolder(fx.packageMarker()), fx.localRoot());
    QVERIFY(!QFile::exists(fx.appMarker()));
    delete controller;
    QDir::setCurrent(m_cwd);
}

void TestUpdater::failedVerificationStartsInstalledApplication_data()
{
    QTest::addColumn<bool>("sign");
    QTest::addColumn<bool>("tamper");
    QTest::addColumn<QString>("text");
    QTest::newRow("tampered package") << true << true << "更新程序校验失败：签名不匹配";
    QTest::newRow("missing signature") << false << false << "更新程序校验失败：签名文件拉取失败：";
}

void TestUpdater::failedVerificationStartsInstalledApplication()
{
    QFETCH(bool, sign);
    QFETCH(bool, tamper);
    QFETCH(QString, text);
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeConfig();
    fx.writeRemoteVersion("2.0");
    fx.writePackage(50000, sign, tamper);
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

    confirm->click();
    QVERIFY(finished.wait(10000));
    QVERIFY(TestSupport::waitUntil([&] { return !markerFolder(fx.appMarker()).isEmpty(); }, 10000));
    QCOMPARE(markerFolder(fx.appMarker()), fx.localRoot());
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
    QVERIFY(TestSupport::waitUntil([&] { return !markerFolder(fx.appMarker()).isEmpty(); }, 10000));
    QVERIFY(!progressDialog()->isVisible());
    QVERIFY(!QFile::exists(fx.packagePath()));
    delete controller;
    QDir::setCurrent(m_cwd);
}

void TestUpdater::cancelDuringDownload()
{
    UpdaterFixture fx;
    QVERIFY(fx.setUp());
    fx.writeConfig({{"remoteUpdater", "slow/package.bin"}});
    fx.writeRemoteVersion("2.0");
    fx.writePackage(600000);
    ModalAnswerer answerer;
    answerer.answer("确认");
    Controller *controller = startController(fx);
    QSignalSpy finished(controller, &Controller::finished);
    QVERIFY(TestSupport::waitUntil([] { return progressDialog() && progressDialog()->isVisible(); }, 30000));
    ProgressDialog *dialog = progressDialog();
    QVERIFY(TestSupport::waitUntil([&] { return dialog->findChild<QProgressBar *>("progressBar")->value() > 0; }, 30000));
    dialog->findChild<QPushButton *>("pushButtonCancel")->click();
    QVERIFY(!dialog->isVisible());
    QVERIFY(finished.wait(10000));
    QVERIFY(TestSupport::waitUntil([&] { return !markerFolder(fx.appMarker()).isEmpty(); }, 10000));
    // The download may still come in, but the package is never started.
    QTest::qWait(2500);
    QVERIFY(!QFile::exists(fx.packageMarker()));
    QVERIFY(!(QFileInfo(fx.packagePath()).permissions() & QFile::ExeOwner));
    delete controller;
    QDir::setCurrent(m_cwd);
}

QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
