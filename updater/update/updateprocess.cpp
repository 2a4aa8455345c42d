#include "updateprocess.h"

#include "config.h"
#include "fileclientrequest.h"
#include "packageverifier.h"
#include "versioninfo.h"
#include "framework/propertymanager.h"
#include "framework/xmltool.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNetworkConfigurationManager>
#include <QProcess>
#include <QTemporaryFile>
#include <QTextDocument>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
// Set by tests before a run; the program keeps the defaults.
UpdateProcess::Limits s_limits;

const QString kConfigFile = QStringLiteral("updaterConfig.xml");
} // namespace

UpdateProcess::UpdateProcess(QObject *parent)
    : BusinessOperator(parent), m_config(new Config(nullptr))
{
}

UpdateProcess::~UpdateProcess()
{
    discardPartFile();
    delete m_config;
}

Config *UpdateProcess::config() const
{
    return m_config;
}

void UpdateProcess::setLimits(const Limits &limits) { s_limits = limits; }

bool UpdateProcess::readConfig()
{
    m_configProblem.clear();
    const QString configPath = QFileInfo(kConfigFile).absoluteFilePath();
    QStringList refused;
    const QList<Config *> read = XmlTool::fromXml<Config>(kConfigFile, nullptr, &refused);
    for (Config *c : read)
        c->deleteLater();
    if (read.size() != 1) {
        qWarning() << "UpdateProcess::readConfig: The config file is illegal";
        m_configProblem = QFileInfo::exists(configPath)
                              ? tr("%1 不是有效的配置文件：须为格式正确的 XML，根元素下恰有一个配置元素").arg(configPath)
                              : tr("找不到配置文件 %1").arg(configPath);
        return false;
    }
    // A setting the configuration could not take (a mode that is neither Update nor Repair) would
    // otherwise run with its default in its place.
    if (!refused.isEmpty()) {
        qWarning().noquote() << "UpdateProcess::readConfig: The config file is illegal: " + refused.join(' ');
        m_configProblem = tr("%1 中的设置无效：%2").arg(configPath, refused.join(QStringLiteral("，")));
        return false;
    }
    PropertyManager::copyProperties(m_config, read.first());
    if (m_config->localUpdater().isEmpty())
        m_config->setLocalUpdater("Package_" + m_config->appName());
    m_dir.setPath(m_config->localRoot());
    m_startPath = m_dir.absoluteFilePath(m_config->appExcutePath());
    m_packagePath = m_dir.absoluteFilePath(QDir::cleanPath(m_config->localUpdater()));
    m_configProblem = packagePathProblem();
    if (!m_configProblem.isEmpty()) {
        qWarning().noquote() << "UpdateProcess::readConfig: The package path is refused: " + m_config->localUpdater();
        // Refused like an unreadable file: nothing of this configuration is started.
        m_startPath.clear();
        return false;
    }
    return true;
}

QString UpdateProcess::packagePathProblem() const
{
    // The downloaded package replaces the file at its path once verified: that path must lie in
    // localRoot and must not be one of the installed files the configuration names.
    const QString name = m_config->localUpdater();
    const QString clean = QDir::cleanPath(name);
    const QString outside = tr("localUpdater 须为 localRoot 之内的相对路径：%1").arg(name);
    if (QDir::isAbsolutePath(name) || clean == "." || clean == ".." || clean.startsWith("../"))
        return outside;
    // A folder on the way may be a link that leads out of localRoot.
    const QFileInfo root(m_dir.absolutePath());
    const QFileInfo folder(QFileInfo(m_packagePath).absolutePath());
    if (root.exists() && folder.exists()) {
        const QString realRoot = root.canonicalFilePath();
        const QString realFolder = folder.canonicalFilePath();
        if (realFolder != realRoot && !realFolder.startsWith(realRoot + '/'))
            return outside;
    }
    // Compared by where they really are: a linked folder on the way (link -> .) must not let the
    // package land on the installed application.
    const QStringList target = realPaths(m_packagePath);
    const QStringList named = {m_config->appExcutePath(), m_config->localVersionPath(), m_config->publicKeyPath()};
    for (const QString &path : named) {
        if (path.isEmpty())
            continue;
        for (const QString &real : realPaths(m_dir.absoluteFilePath(path))) {
            if (target.contains(real))
                return tr("localUpdater 不能指向配置中的其他文件：%1").arg(name);
        }
    }
    return QString();
}

QStringList UpdateProcess::realPaths(const QString &path)
{
    // The path as written, the path through its folder's real location, and, for an existing
    // file that is a link, the file it leads to.
    QStringList paths{QDir::cleanPath(path)};
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (!folder.isEmpty())
        paths << folder + '/' + info.fileName();
    const QString file = info.canonicalFilePath();
    if (!file.isEmpty())
        paths << file;
    return paths;
}

QString UpdateProcess::publicKeyFile() const
{
    return m_config->publicKeyPath().isEmpty() ? QString() : m_dir.absoluteFilePath(m_config->publicKeyPath());
}

void UpdateProcess::failWith(const QString &text, const char *logPrefix)
{
    // Error texts can carry what the server sent (a status line); the progress dialog shows them
    // in a label that would take markup as rich text, so such a text is shown as plain text.
    setFailedText(Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text);
    qDebug().noquote() << logPrefix + text;
    failedAct();
}

bool UpdateProcess::running()
{
    if (!readConfig()) {
        m_configProblem = tr("配置文件读取失败") + QStringLiteral("：") + m_configProblem;
        failWith(tr("配置文件读取失败"), "UpdateProcess::running: ");
        return false;
    }
    removeStalePartFiles();
    // Without a usable key no package could ever be started: say so before downloading anything.
    const QString keyProblem = PackageVerifier::checkKey(publicKeyFile());
    if (!keyProblem.isEmpty()) {
        m_configProblem = tr("无法校验更新包：") + keyProblem;
        failWith(m_configProblem, "UpdateProcess::running: ");
        return false;
    }

    // The bearer API is deprecated in Qt 5.15 but is still the toolkit's only online test.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QNetworkConfigurationManager network;
    const bool online = network.isOnline();
    QT_WARNING_POP
    if (!online) {
        // Only noted: the version request below fails by itself without a network.
        setFailedText(tr("无网络连接"));
        qDebug().noquote() << "UpdateProcess::running: " + failedText();
    }

    ClientRequest::setHostName(m_config->remoteHost());
    if (!m_versionRequest) {
        m_versionRequest = new FileClientRequest(QString(), this);
        m_versionRequest->setPersistent(true);
        connect(m_versionRequest, &ClientRequest::requestSuccess, this, &UpdateProcess::onReceivedVersionFile);
        connect(m_versionRequest, &ClientRequest::requestFailed, this, &UpdateProcess::onVersionRequestFailed);
    }
    m_versionRequest->setEntry(m_config->remoteVersionPath());
    m_versionRequest->setMaxReceiveSize(s_limits.versionMaxBytes);
    m_versionRequest->setDeadline(s_limits.versionDeadlineMs);
    m_versionRequest->post(QByteArray(), s_limits.versionSilenceMs);
    return true;
}

void UpdateProcess::onVersionRequestFailed()
{
    failWith(tr("摘要文件拉取失败：") + m_versionRequest->errorString(), "UpdateProcess::running: ");
}

void UpdateProcess::onReceivedVersionFile()
{
    if (!m_versionRequest) {
        qWarning() << "UpdateProcess::onReceivedVersionFile: versionFileRequest is nullptr";
        return;
    }
    const QString fileName = m_versionRequest->fileName();
    QFile file(fileName);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.read(s_limits.versionMaxBytes) : QByteArray();
    file.close();
    // The question may show only what the publisher signed: a server cannot offer a version, or
    // send a change of it, that the publisher never made.
    checkSignature(
        bytes, m_config->remoteVersionPath(), [this, fileName] { onVersionVerified(fileName); },
        [this](const QString &reason) { failWith(tr("摘要文件校验失败：") + reason, "UpdateProcess::running: "); });
}

void UpdateProcess::onVersionVerified(const QString &fileName)
{
    const QList<VersionInfo *> remote = XmlTool::fromXml<VersionInfo>(fileName, this);
    for (VersionInfo *v : remote)
        v->deleteLater();
    if (remote.size() != 1) {
        qWarning() << "UpdateProcess::onReceivedVersionFile: File format is illegal " << fileName;
        // Without a usable version file there is nothing to ask: end, and start what is installed.
        setFailedText(tr("摘要文件格式错误"));
        failedAct();
        return;
    }
    const QString target = remote.first()->version();
    m_offeredVersion = target;

    const QList<VersionInfo *> local = XmlTool::fromXml<VersionInfo>(m_dir.filePath(m_config->localVersionPath()), this);
    const QString current = local.size() == 1 ? local.first()->version() : tr("未知");

    switch (m_config->mode()) {
    case Config::Update: {
        if (current == target) {
            setSuccessText(tr("软件已是最新版本，无需更新"));
            successAct();
            return;
        }
        const QString link = m_config->versionLogPath().trimmed().toLower();
        const QString linkParagraph =
            link.isEmpty() ? QString()
                           : QStringLiteral("<p><a href=\"%1\"><span style=\" text-decoration: underline; "
                                            "color:#0000ff;\">更新日志</span></a></p>")
                                 .arg(link.toHtmlEscaped());
        // The versions come from files (one from the server): shown as text, never as markup.
        const QString text =
            tr("<html><head/><body><p><span style=\" font-weight:600;\">当前版本：</span>%1</p><p><span "
               "style=\" font-weight:600;\">目标版本：</span>%2</p>%3</body></html>")
                .arg(current.toHtmlEscaped(), target.toHtmlEscaped(), linkParagraph);
        emit message(text);
        emit updateProcessRequest(text);
        break;
    }
    case Config::Repair: {
        const QString text = tr("开始修复软件，当前版本：%1").arg(current);
        emit message(text);
        emit updateProcessRequest(text);
        break;
    }
    default:
        qWarning() << "UpdateProcess::onReceivedVersionFile: Unkown mode" << m_config->mode();
        setFailedText(tr("未知的修复模式"));
        failedAct();
        break;
    }
}

void UpdateProcess::requestUpdater()
{
    // Called from the GUI thread while the question closes; the rest runs in the task's thread.
    QMetaObject::invokeMethod(this, &UpdateProcess::fetchManifest, Qt::QueuedConnection);
}

void UpdateProcess::fetchManifest()
{
    if (!isRunning())
        return;
    emit message(tr("正在获取更新包清单"));
    const QString entry = m_config->remoteUpdater() + ".manifest";
    fetchSmall(
        entry,
        [this, entry](const QByteArray &text) {
            checkSignature(
                text, entry, [this, text] { onManifestVerified(text); },
                [this](const QString &reason) { failVerification(reason); });
        },
        [this](const QString &error) { failVerification(tr("清单文件拉取失败：") + error); });
}

void UpdateProcess::onManifestVerified(const QByteArray &text)
{
    PackageManifest manifest;
    const QString problem = PackageManifest::parse(text, &manifest);
    if (!problem.isEmpty()) {
        failVerification(problem);
        return;
    }
    // An older package the publisher once signed comes with its own manifest: it names its own
    // version, which is not the one the user agreed to.
    if (manifest.version != m_offeredVersion) {
        failVerification(tr("清单中的版本 %1 不是所提供的版本 %2").arg(manifest.version, m_offeredVersion));
        return;
    }
    m_expectedSha256 = manifest.sha256;
    downloadPackage(manifest.size);
}

void UpdateProcess::downloadPackage(qint64 size)
{
    m_packageRequest = QSharedPointer<FileClientRequest>(new FileClientRequest(QString(), nullptr),
                                                         &QObject::deleteLater);
    m_packageRequest->setPersistent(true);
    connect(m_packageRequest.data(), &ClientRequest::requestSuccess, this, &UpdateProcess::onPackageReceived);
    connect(m_packageRequest.data(), &ClientRequest::requestFailed, this, &UpdateProcess::onPackageFailed);
    connect(m_packageRequest.data(), &ClientRequest::downloadProgress, this, &UpdateProcess::onPackageProgress);
    m_packageRequest->setEntry(m_config->remoteUpdater());
    if (!reservePartFile()) {
        failWith(tr("更新程序下载失败：") + tr("无法在 %1 中创建文件").arg(QFileInfo(m_packagePath).absolutePath()),
                 "UpdateProcess::requestUpdater: ");
        return;
    }
    m_packageRequest->setFileName(m_partPath);
    // Not a byte more than the publisher signed for.
    m_packageRequest->setMaxReceiveSize(qMin(size, s_limits.packageMaxBytes));
    m_packageRequest->setDeadline(s_limits.packageDeadlineMs);
    m_packageRequest->post(QByteArray(), s_limits.packageSilenceMs);
}

void UpdateProcess::fetchSmall(const QString &entry, Body done, Failure failed)
{
    // Not persistent: the request and its temporary file go once it has been handled.
    auto *request = new FileClientRequest(QString(), this);
    request->setEntry(entry);
    request->setMaxReceiveSize(s_limits.signatureMaxBytes);
    request->setDeadline(s_limits.versionDeadlineMs);
    connect(request, &ClientRequest::requestSuccess, this, [this, request, done] {
        if (!isRunning())
            return;
        QFile file(request->fileName());
        done(file.open(QIODevice::ReadOnly) ? file.read(s_limits.signatureMaxBytes) : QByteArray());
    });
    connect(request, &ClientRequest::requestFailed, this, [this, request, failed] {
        if (isRunning())
            failed(request->errorString());
    });
    request->post(QByteArray(), s_limits.versionSilenceMs);
}

void UpdateProcess::checkSignature(const QByteArray &data, const QString &entry, std::function<void()> verified,
                                   Failure failed)
{
    fetchSmall(
        entry + ".sig",
        [this, data, verified, failed](const QByteArray &signature) {
            const QString reason = PackageVerifier::verify(data, signature, publicKeyFile());
            if (reason.isEmpty())
                verified();
            else
                failed(reason);
        },
        [failed](const QString &error) { failed(tr("签名文件拉取失败：") + error); });
}

bool UpdateProcess::reservePartFile()
{
    // A file of this run's own beside the package: the download never writes over a file that it
    // did not make, and the package's own name only ever receives a verified package.
    QTemporaryFile part(m_packagePath + ".XXXXXX.part");
    if (!part.open())
        return false;
    part.setAutoRemove(false);
    m_partPath = part.fileName();
    // Held locked while this run lives, so that another run never takes it for a stale one.
    m_partLock = ::open(QFile::encodeName(m_partPath).constData(), O_RDONLY | O_CLOEXEC);
    if (m_partLock >= 0)
        ::flock(m_partLock, LOCK_EX | LOCK_NB);
    return true;
}

void UpdateProcess::discardPartFile()
{
    if (!m_partPath.isEmpty())
        QFile::remove(m_partPath);
    m_partPath.clear();
    releasePartLock();
}

void UpdateProcess::releasePartLock()
{
    if (m_partLock >= 0)
        ::close(m_partLock);
    m_partLock = -1;
}

void UpdateProcess::removeStalePartFiles()
{
    // Part files of this package that no running updater holds: left by a run that was killed.
    const QFileInfo package(m_packagePath);
    const QString prefix = package.fileName() + '.';
    const QString suffix = QStringLiteral(".part");
    constexpr int kRandomPartLength = 6; // the XXXXXX of the part file's name
    const QDir folder = package.absoluteDir();
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!name.startsWith(prefix) || !name.endsWith(suffix)
            || name.size() != prefix.size() + kRandomPartLength + suffix.size())
            continue;
        const QString path = folder.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            qDebug().noquote() << "UpdateProcess::removeStalePartFiles: " + path;
            QFile::remove(path);
        }
        ::close(fd);
    }
}

bool UpdateProcess::packageStillWanted()
{
    // Cancelled by the user meanwhile: the download's outcome is not used, and nothing of it kept.
    if (isRunning())
        return true;
    discardPartFile();
    return false;
}

bool UpdateProcess::stopping()
{
    // The user cancelled: the download ends here rather than running on unseen and leaving its
    // part behind when the program quits.
    if (m_packageRequest) {
        QPointer<FileClientRequest> request = m_packageRequest.data();
        QMetaObject::invokeMethod(request, [request] {
            if (request && request->isRunning())
                request->cancel();
        });
    }
    return true;
}

void UpdateProcess::onPackageProgress(qulonglong byteReceived, qulonglong byteTotal)
{
    if (!isRunning())
        return;
    // Without a Content-Length the total arrives as all bits set (or 0): show what came so far.
    if (byteTotal == ~0ULL || byteTotal == 0) {
        emit message(tr("正在下载更新包：") + sizeText(byteReceived));
        return;
    }
    emit message(tr("正在下载更新包：") + sizeText(byteReceived) + "/" + sizeText(byteTotal));
    emit progress(double(byteReceived) / double(byteTotal));
}

void UpdateProcess::onPackageFailed()
{
    discardPartFile();
    if (!isRunning())
        return; // cancelled by the user meanwhile
    const QString text = tr("更新程序下载失败：") + (m_packageRequest ? m_packageRequest->errorString() : QString());
    failWith(text, "UpdateProcess::requestUpdater: ");
}

void UpdateProcess::onPackageReceived()
{
    if (!packageStillWanted())
        return;
    emit message(tr("正在校验更新包"));
    // Hashed from the file itself: what is checked is exactly what will be started.
    if (PackageVerifier::sha256OfFile(m_partPath) != m_expectedSha256) {
        failVerification(tr("更新包与签名清单不符，可能已被篡改"));
        return;
    }
    QFile::setPermissions(m_partPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                          | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::ExeOther);
    // rename() puts the verified package in place in one step, replacing an earlier package.
    if (std::rename(QFile::encodeName(m_partPath).constData(), QFile::encodeName(m_packagePath).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        discardPartFile();
        failWith(tr("更新程序保存失败：%1：%2").arg(m_packagePath, reason), "UpdateProcess::requestUpdater: ");
        return;
    }
    m_partPath.clear();
    releasePartLock();
    setSuccessText(tr("更新程序下载完成，点击确认启动更新程序"));
    m_startPath = m_packagePath;
    successAct();
}

void UpdateProcess::failVerification(const QString &reason)
{
    // A package that did not pass is never started, and is not left behind to be run by hand.
    discardPartFile();
    failWith(tr("更新程序校验失败：") + reason, "UpdateProcess::requestUpdater: ");
}

void UpdateProcess::finishAct()
{
    qDebug() << "UpdateProcess::finishAct： ";
    qDebug().noquote() << (isSuccess() ? successText() : failedText());
    BusinessOperator::finishAct();
}

void UpdateProcess::startApplication()
{
    // The program runs in localRoot, as the installed application expects. It is started by its
    // path alone, without arguments and without a shell, so blanks or quotes in the path are safe.
    const QString workingDir = m_dir.absoluteFilePath(QString());
    if (m_startPath.isEmpty() || !QProcess::startDetached(m_startPath, QStringList(), workingDir))
        qWarning().noquote() << "UpdateProcess::startApplication: Failed to start process " + m_startPath;
}

QString UpdateProcess::sizeText(qulonglong bytes)
{
    // One decimal, cut (not rounded): 1048575 bytes is 1023.9KB.
    auto scaled = [bytes](qulonglong unit) {
        return QString::number(double((bytes * 10) / unit) / 10.0, 'g', 6);
    };
    if (bytes < 1024ULL)
        return QString::number(bytes) + "B";
    if (bytes < 1048576ULL)
        return scaled(1024ULL) + "KB";
    if (bytes < 1073741824ULL)
        return scaled(1048576ULL) + "MB";
    return scaled(1073741824ULL) + "GB";
}
