#include "updateprocess.h"

#include "clientrequest.h"
#include "config.h"
#include "packageverifier.h"
#include "regularfile.h"
#include "versioninfo.h"
#include "framework/propertymanager.h"
#include "framework/xmltool.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNetworkConfigurationManager>
#include <QRandomGenerator>
#include <QTextDocument>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int kRandomPartLength = 6; // the random letters in a part file's name
// Set by tests before a run; the program keeps the defaults.
UpdateProcess::Limits s_limits;

const QString kConfigFile = QStringLiteral("updaterConfig.xml");

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Starts path detached (no arguments, no shell) in folder; 0 once it runs, otherwise the errno of
// what failed (a missing file, a foreign format, a noexec mount), which QProcess does not tell.
// Between fork and exec only async-signal-safe calls: the program has other threads.
int startDetached(const QString &path, const QString &folder)
{
    const QByteArray program = QFile::encodeName(path);
    const QByteArray directory = QFile::encodeName(folder);
    char *const argv[] = {const_cast<char *>(program.constData()), nullptr};
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (child == 0) {
        // A grandchild in a session of its own runs the program, so it outlives the updater
        // and is never left a zombie of it.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild > 0)
            ::_exit(0);
        if (grandchild == 0) {
            // The updater ignores SIGXFSZ for its own writes, and the toolkit SIGPIPE for its
            // sockets; the program starts with the defaults, as from a shell.
            ::signal(SIGXFSZ, SIG_DFL);
            ::signal(SIGPIPE, SIG_DFL);
            if (::chdir(directory.constData()) == 0)
                ::execv(program.constData(), argv);
        }
        int error = errno;
        const ssize_t written = ::write(report[1], &error, sizeof error);
        (void)written;
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes on a successful exec without a byte; a failed one writes its errno.
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    return got == ssize_t(sizeof error) ? error : 0;
}

// The labels that show the question and the progress take a text with markup as rich text, and
// look for it on the first line only: a plain text that holds a '<' anywhere is escaped instead.
QString asPlainText(const QString &text)
{
    return text.contains('<') ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}
} // namespace

UpdateProcess::UpdateProcess(QObject *parent)
    : BusinessOperator(parent), m_config(new Config(nullptr))
{
}

UpdateProcess::~UpdateProcess()
{
    discardPartFile();
    closePackageFolder();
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
    const RegularFile file = RegularFile::read(configPath, s_limits.localXmlMaxBytes);
    const QList<Config *> read =
        file.ok() ? XmlTool::fromXmlData<Config>(file.data, nullptr, &refused) : QList<Config *>();
    for (Config *c : read)
        c->deleteLater();
    if (read.size() != 1) {
        qWarning() << "UpdateProcess::readConfig: The config file is illegal";
        if (file.status == RegularFile::Missing)
            m_configProblem = tr("找不到配置文件 %1").arg(configPath);
        else if (!file.ok())
            m_configProblem = tr("%1 无法读取：%2").arg(configPath, file.problem);
        else
            m_configProblem = tr("%1 不是有效的配置文件：须为格式正确的 XML，根元素下恰有一个配置元素").arg(configPath);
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
    openPackageFolder();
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
    // A folder on the way may be a link that leads out of localRoot. Judged by the folder as it
    // was opened, which is where the package will be written.
    const QFileInfo root(m_dir.absolutePath());
    const QString realFolder = openedFolderPath();
    if (root.exists() && !realFolder.isEmpty()) {
        const QString realRoot = root.canonicalFilePath();
        if (realFolder != realRoot && !realFolder.startsWith(realRoot + '/'))
            return outside;
    }
    // Compared by where they really are: a linked folder on the way (link -> .) must not let the
    // package land on the installed application.
    const QStringList target = realPaths(m_packagePath);
    // The updater's own configuration too: a package over it would end every later run.
    const QStringList named = {m_config->appExcutePath(), m_config->localVersionPath(), m_config->publicKeyPath(),
                               QFileInfo(kConfigFile).absoluteFilePath()};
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
    // Error texts can carry what the server sent (a status line).
    setFailedText(asPlainText(text));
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
        // Kept in memory, as the signature and the manifest are: a few kilobytes that a full
        // temporary folder must not turn into a "bad signature".
        m_versionRequest = new ClientRequest(this);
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
    const QByteArray bytes = m_versionRequest->receivedData();
    // The question may show only what the publisher signed: a server cannot offer a version, or
    // send a change of it, that the publisher never made.
    checkSignature(
        bytes, m_config->remoteVersionPath(), [this, bytes] { onVersionVerified(bytes); },
        [this](const QString &reason) { failWith(tr("摘要文件校验失败：") + reason, "UpdateProcess::running: "); });
}

void UpdateProcess::onVersionVerified(const QByteArray &versionFile)
{
    const QList<VersionInfo *> remote = XmlTool::fromXmlData<VersionInfo>(versionFile, this);
    for (VersionInfo *v : remote)
        v->deleteLater();
    if (remote.size() != 1) {
        qWarning() << "UpdateProcess::onReceivedVersionFile: File format is illegal " << m_config->remoteVersionPath();
        // Without a usable version file there is nothing to ask: end, and start what is installed.
        setFailedText(tr("摘要文件格式错误"));
        failedAct();
        return;
    }
    const QString target = remote.first()->version();
    m_offeredVersion = target;

    const RegularFile localFile =
        RegularFile::read(m_dir.filePath(m_config->localVersionPath()), s_limits.localXmlMaxBytes);
    const QList<VersionInfo *> local =
        localFile.ok() ? XmlTool::fromXmlData<VersionInfo>(localFile.data, this) : QList<VersionInfo *>();
    for (VersionInfo *v : local)
        v->deleteLater();
    const QString current = local.size() == 1 ? local.first()->version() : tr("未知");

    switch (m_config->mode()) {
    case Config::Update:
        if (current == target) {
            setSuccessText(tr("软件已是最新版本，无需更新"));
            successAct();
            return;
        }
        Q_FALLTHROUGH();
    case Config::Repair: {
        const QString text = question(current, target);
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

QString UpdateProcess::question(const QString &current, const QString &target) const
{
    // A server may offer any release the publisher ever signed: one older than what is installed
    // is named as such, so that no one agrees to it unaware.
    const QString older = VersionInfo::isOlder(target, current)
                              ? tr("注意：所提供的版本 %1 比当前版本 %2 旧").arg(target, current)
                              : QString();
    if (m_config->mode() == Config::Repair) {
        QString text = tr("开始修复软件，当前版本：%1").arg(current) + tr("\n将安装版本：%1").arg(target);
        if (!older.isEmpty())
            text += '\n' + older;
        return asPlainText(text);
    }
    const QString olderParagraph =
        older.isEmpty() ? QString()
                        : QStringLiteral("<p><span style=\" font-weight:600; color:#c00000;\">%1</span></p>")
                              .arg(older.toHtmlEscaped());
    const QString link = m_config->versionLogPath().trimmed().toLower();
    const QString linkParagraph =
        link.isEmpty() ? QString()
                       : QStringLiteral("<p><a href=\"%1\"><span style=\" text-decoration: underline; "
                                        "color:#0000ff;\">更新日志</span></a></p>")
                             .arg(link.toHtmlEscaped());
    // The versions come from files (one from the server): shown as text, never as markup.
    return tr("<html><head/><body><p><span style=\" font-weight:600;\">当前版本：</span>%1</p><p><span "
              "style=\" font-weight:600;\">目标版本：</span>%2</p>%3</body></html>")
        .arg(current.toHtmlEscaped(), target.toHtmlEscaped(), olderParagraph + linkParagraph);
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
            // Only a whole manifest is held against its signature. One that is not (a reply cut
            // short or with broken framing, which the toolkit can end without an error) is a
            // failed download, not a forgery.
            PackageManifest manifest;
            if (!PackageManifest::parse(text, &manifest).isEmpty()) {
                failVerification(tr("清单文件拉取失败：") + tr("清单不完整或格式错误：收到 %1 字节").arg(text.size()));
                return;
            }
            checkSignature(
                text, entry, [this, manifest] { onManifestVerified(manifest); },
                [this](const QString &reason) { failVerification(reason); });
        },
        [this](const QString &error) { failVerification(tr("清单文件拉取失败：") + error); });
}

void UpdateProcess::onManifestVerified(const PackageManifest &manifest)
{
    // The publisher's key may sign more than one product: a package of another one is not this.
    if (manifest.product != m_config->appName()) {
        failVerification(tr("清单所属的产品 %1 不是 %2").arg(manifest.product, m_config->appName()));
        return;
    }
    // An older package the publisher once signed comes with its own manifest: it names its own
    // version, which is not the one the user agreed to.
    if (manifest.version != m_offeredVersion) {
        failVerification(tr("清单中的版本 %1 不是所提供的版本 %2").arg(manifest.version, m_offeredVersion));
        return;
    }
    m_expectedSha256 = manifest.sha256;
    m_expectedSize = manifest.size;
    downloadPackage(manifest.size);
}

void UpdateProcess::downloadPackage(qint64 size)
{
    const QString folder = QFileInfo(m_packagePath).absolutePath();
    if (m_folderFd < 0) {
        failWith(tr("更新程序下载失败：") + tr("无法在 %1 中创建文件：%2").arg(folder, tr("目录不存在")),
                 "UpdateProcess::requestUpdater: ");
        return;
    }
    if (packageFolderMoved()) {
        failFolderMoved();
        return;
    }
    // Not a byte more than the publisher signed for.
    const qint64 maxSize = qMin(size, s_limits.packageMaxBytes);
    const QString noSpace = freeSpaceProblem(maxSize);
    if (!noSpace.isEmpty()) {
        failWith(tr("更新程序下载失败：") + noSpace, "UpdateProcess::requestUpdater: ");
        return;
    }
    if (!reservePartFile()) {
        failWith(tr("更新程序下载失败：") + tr("无法在 %1 中创建文件：%2").arg(folder, errnoText()),
                 "UpdateProcess::requestUpdater: ");
        return;
    }
    m_packageRequest = QSharedPointer<ClientRequest>(new ClientRequest(nullptr), &QObject::deleteLater);
    m_packageRequest->setPersistent(true);
    connect(m_packageRequest.data(), &ClientRequest::requestSuccess, this, &UpdateProcess::onPackageReceived);
    connect(m_packageRequest.data(), &ClientRequest::requestFailed, this, &UpdateProcess::onPackageFailed);
    connect(m_packageRequest.data(), &ClientRequest::downloadProgress, this, &UpdateProcess::onPackageProgress);
    m_packageRequest->setEntry(m_config->remoteUpdater());
    // The part file as made in the opened folder, never looked up again by its path.
    auto *part = new QFile(m_packageRequest.data());
    part->setObjectName(m_partPath);
    part->open(::dup(m_partFd), QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
    m_packageRequest->setIoDevice(part);
    m_packageRequest->setMaxReceiveSize(maxSize);
    m_packageRequest->setDeadline(s_limits.packageDeadlineMs);
    m_packageRequest->post(QByteArray(), s_limits.packageSilenceMs);
}

QString UpdateProcess::freeSpaceProblem(qint64 size) const
{
    struct statvfs fs = {};
    if (::fstatvfs(m_folderFd, &fs) != 0)
        return QString(); // unknown: the writes themselves will tell
    const qulonglong available = qulonglong(fs.f_bavail) * fs.f_frsize;
    if (available >= qulonglong(size))
        return QString();
    return tr("磁盘空间不足：更新包需要 %1，%2 中只有 %3")
        .arg(sizeText(qulonglong(size)), QFileInfo(m_packagePath).absolutePath(), sizeText(available));
}

void UpdateProcess::fetchSmall(const QString &entry, Body done, Failure failed)
{
    // Not persistent: the request goes once it has been handled. The body stays in memory.
    auto *request = new ClientRequest(this);
    request->setEntry(entry);
    request->setMaxReceiveSize(s_limits.signatureMaxBytes);
    request->setDeadline(s_limits.versionDeadlineMs);
    connect(request, &ClientRequest::requestSuccess, this, [this, request, done] {
        if (!isRunning())
            return;
        done(request->receivedData());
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
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        QString random;
        for (int i = 0; i < kRandomPartLength; ++i)
            random += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)]);
        const QString name = QFileInfo(m_packagePath).fileName() + '.' + random + ".part";
        const int fd = ::openat(m_folderFd, QFile::encodeName(name).constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_partFd = fd;
            m_partName = name;
            m_partPath = QFileInfo(m_packagePath).absolutePath() + '/' + name;
            ::flock(m_partFd, LOCK_EX | LOCK_NB);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void UpdateProcess::discardPartFile()
{
    if (!m_partName.isEmpty() && m_folderFd >= 0)
        ::unlinkat(m_folderFd, QFile::encodeName(m_partName).constData(), 0);
    m_partName.clear();
    m_partPath.clear();
    releasePartLock();
}

void UpdateProcess::releasePartLock()
{
    if (m_partFd >= 0)
        ::close(m_partFd);
    m_partFd = -1;
}

void UpdateProcess::openPackageFolder()
{
    closePackageFolder();
    const QString folder = QFileInfo(m_packagePath).absolutePath();
    m_folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    m_folderRealPath = openedFolderPath();
}

void UpdateProcess::closePackageFolder()
{
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_folderFd = -1;
    m_folderRealPath.clear();
}

QString UpdateProcess::openedFolderPath() const
{
    if (m_folderFd < 0)
        return QString();
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(m_folderFd)).symLinkTarget();
}

bool UpdateProcess::packageFolderMoved() const
{
    // The opened folder must still be where it was when its place inside localRoot was checked:
    // moved out and linked back, it is the same folder by the old path, but no longer inside.
    if (m_folderFd < 0 || openedFolderPath() != m_folderRealPath)
        return true;
    // The package is started by its path: that path must still lead to the folder it went to.
    struct stat opened = {};
    struct stat now = {};
    if (::fstat(m_folderFd, &opened) != 0)
        return true;
    const QByteArray folder = QFile::encodeName(QFileInfo(m_packagePath).absolutePath());
    if (::stat(folder.constData(), &now) != 0)
        return true;
    return opened.st_dev != now.st_dev || opened.st_ino != now.st_ino;
}

void UpdateProcess::failFolderMoved()
{
    discardPartFile();
    failWith(tr("更新程序保存失败：目录 %1 在更新期间被更换").arg(QFileInfo(m_packagePath).absolutePath()),
             "UpdateProcess::requestUpdater: ");
}

void UpdateProcess::removeStalePartFiles()
{
    // Part files of this package that no running updater holds: left by a run that was killed.
    if (m_folderFd < 0)
        return;
    const QString prefix = QFileInfo(m_packagePath).fileName() + '.';
    const QString suffix = QStringLiteral(".part");
    const int listFd = ::dup(m_folderFd);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    ::rewinddir(dir);
    while (const struct dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!name.startsWith(prefix) || !name.endsWith(suffix)
            || name.size() != prefix.size() + kRandomPartLength + suffix.size())
            continue;
        // Non-blocking and not through a link: anything but a regular file of that name is not
        // ours, and is left alone without being waited on.
        const int fd = ::openat(m_folderFd, entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st = {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            qDebug().noquote() << "UpdateProcess::removeStalePartFiles: " + name;
            ::unlinkat(m_folderFd, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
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
        QPointer<ClientRequest> request = m_packageRequest.data();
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
    // A reply that ended early without an error (the connection closed with no length announced,
    // a shorter length announced, broken chunk framing) leaves the package short of its signed
    // size: an incomplete download, not a package with other bytes.
    struct stat written = {};
    if (::fstat(m_partFd, &written) == 0 && qint64(written.st_size) < m_expectedSize) {
        discardPartFile();
        failWith(tr("更新程序下载失败：") + tr("下载不完整：收到 %1 字节，清单为 %2 字节").arg(qint64(written.st_size)).arg(m_expectedSize),
                 "UpdateProcess::requestUpdater: ");
        return;
    }
    emit message(tr("正在校验更新包"));
    // Hashed from the part file as written: what is checked is exactly what will be renamed. A
    // large package takes seconds: a cancel or a signal meanwhile ends the check at the next slice.
    QFile part;
    const bool opened = part.open(::dup(m_partFd), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) && part.seek(0);
    const QByteArray sha256 = opened ? PackageVerifier::sha256(&part, [this] { return isRunning(); }) : QByteArray();
    if (!packageStillWanted())
        return;
    if (sha256.isEmpty()) {
        // A disk that fails to give back what was written is a disk fault, not tampering.
        const QString reason = part.errorString();
        discardPartFile();
        failWith(tr("更新程序下载失败：无法读取已下载的文件：%1").arg(reason), "UpdateProcess::requestUpdater: ");
        return;
    }
    if (sha256 != m_expectedSha256) {
        failVerification(tr("更新包与签名清单不符，可能已被篡改"));
        return;
    }
    part.close();
    ::fchmod(m_partFd, 0755);
    if (packageFolderMoved()) {
        failFolderMoved();
        return;
    }
    // renameat() puts the verified package in place in one step, replacing an earlier package.
    const QByteArray packageName = QFile::encodeName(QFileInfo(m_packagePath).fileName());
    if (::renameat(m_folderFd, QFile::encodeName(m_partName).constData(), m_folderFd, packageName.constData()) != 0) {
        const QString reason = errnoText();
        discardPartFile();
        failWith(tr("更新程序保存失败：%1：%2").arg(m_packagePath, reason), "UpdateProcess::requestUpdater: ");
        return;
    }
    m_partName.clear();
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

QString UpdateProcess::installedPath() const
{
    return m_dir.absoluteFilePath(m_config->appExcutePath());
}

QString UpdateProcess::startApplication(bool packageWanted)
{
    // The package only after a run that ended with it verified and was not cancelled, and only
    // when the user asked for it: otherwise what is installed.
    const bool packageEarned = state() == Finished && isSuccess() && packageWanted;
    if (!m_startPath.isEmpty() && m_startPath == m_packagePath && !packageEarned)
        m_startPath = installedPath();
    if (m_startPath.isEmpty()) {
        qWarning().noquote() << "UpdateProcess::startApplication: Failed to start process " + m_startPath;
        return QString();
    }
    if (m_startPath != m_packagePath)
        return startProgram(m_startPath, tr("无法启动软件：%1：%2"));
    if (packageFolderMoved())
        return tr("无法启动更新程序：%1：%2").arg(m_startPath, tr("所在目录在更新期间被更换"));
    return startProgram(m_startPath, tr("无法启动更新程序：%1：%2"));
}

QString UpdateProcess::startInstalledApplication()
{
    if (m_startPath.isEmpty() || m_startPath == installedPath())
        return QString();
    m_startPath = installedPath();
    return startApplication();
}

QString UpdateProcess::startProgram(const QString &path, const QString &failureText) const
{
    // The program runs in localRoot, as the installed application expects. It is started by its
    // path alone, without arguments and without a shell, so blanks or quotes in the path are safe.
    const int error = startDetached(path, m_dir.absoluteFilePath(QString()));
    if (error == 0)
        return QString();
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    qWarning().noquote() << "UpdateProcess::startApplication: Failed to start process " + path + ": " + reason;
    return failureText.arg(path, reason);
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
