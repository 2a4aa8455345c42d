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
#include <QTextDocument>
#include <atomic>

namespace {
std::atomic<int> s_versionTimeout{30000};
std::atomic<int> s_downloadTimeout{60000};

// A package answer is 64 bytes; the cap only keeps a wrong answer from being read whole.
constexpr qint64 kMaxSignatureFileSize = 4096;

const QString kConfigFile = QStringLiteral("updaterConfig.xml");
} // namespace

UpdateProcess::UpdateProcess(QObject *parent)
    : BusinessOperator(parent), m_config(new Config(nullptr))
{
}

UpdateProcess::~UpdateProcess()
{
    delete m_config;
}

Config *UpdateProcess::config() const
{
    return m_config;
}

void UpdateProcess::setRequestTimeouts(int versionMs, int downloadMs)
{
    s_versionTimeout = versionMs;
    s_downloadTimeout = downloadMs;
}

int UpdateProcess::versionTimeout() { return s_versionTimeout; }
int UpdateProcess::downloadTimeout() { return s_downloadTimeout; }

bool UpdateProcess::readConfig()
{
    const QList<Config *> read = XmlTool::fromXml<Config>(kConfigFile, nullptr);
    for (Config *c : read)
        c->deleteLater();
    if (read.size() != 1) {
        qWarning() << "UpdateProcess::readConfig: The config file is illegal";
        return false;
    }
    PropertyManager::copyProperties(m_config, read.first());
    if (m_config->localUpdater().isEmpty())
        m_config->setLocalUpdater("Package_" + m_config->appName());
    m_dir.setPath(m_config->localRoot());
    m_startPath = m_dir.absoluteFilePath(m_config->appExcutePath());
    return true;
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
        failWith(tr("配置文件读取失败"), "UpdateProcess::running: ");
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
    m_versionRequest->post(QByteArray(), s_versionTimeout);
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
    // The package request lives in the calling (GUI) thread; it is handed to deleteLater so that
    // whichever thread drops the last reference does not delete it under its own event loop.
    m_packageRequest = QSharedPointer<FileClientRequest>(new FileClientRequest(QString(), nullptr),
                                                         &QObject::deleteLater);
    m_packageRequest->setPersistent(true);
    connect(m_packageRequest.data(), &ClientRequest::requestSuccess, this, &UpdateProcess::onPackageReceived);
    connect(m_packageRequest.data(), &ClientRequest::requestFailed, this, &UpdateProcess::onPackageFailed);
    connect(m_packageRequest.data(), &ClientRequest::downloadProgress, this, &UpdateProcess::onPackageProgress);
    m_packageRequest->setEntry(m_config->remoteUpdater());
    if (!m_config->localUpdater().isEmpty()) {
        m_packagePath = m_dir.absoluteFilePath(m_config->localUpdater());
        // An earlier package may carry an execute bit; nothing may run before the check passes.
        if (QFile::exists(m_packagePath)) {
            QFile::setPermissions(m_packagePath, QFile::permissions(m_packagePath)
                                                     & ~(QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther));
        }
        m_packageRequest->setFileName(m_packagePath);
    }
    m_packageRequest->post(QByteArray(), s_downloadTimeout);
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
    if (!isRunning())
        return; // cancelled by the user meanwhile
    const QString text = tr("更新程序下载失败：") + (m_packageRequest ? m_packageRequest->errorString() : QString());
    failWith(text, "UpdateProcess::requestUpdater: ");
}

void UpdateProcess::onPackageReceived()
{
    if (!isRunning())
        return; // cancelled by the user meanwhile: the package is not used
    m_packagePath = m_packageRequest->fileName();
    if (!m_signatureRequest) {
        m_signatureRequest = new FileClientRequest(QString(), this);
        m_signatureRequest->setPersistent(true);
        connect(m_signatureRequest, &ClientRequest::requestSuccess, this, &UpdateProcess::onSignatureReceived);
        connect(m_signatureRequest, &ClientRequest::requestFailed, this, &UpdateProcess::onSignatureFailed);
    }
    m_signatureRequest->setEntry(m_config->remoteUpdater() + ".sig");
    emit message(tr("正在校验更新包"));
    m_signatureRequest->post(QByteArray(), s_versionTimeout);
}

void UpdateProcess::onSignatureFailed()
{
    if (!isRunning())
        return;
    failVerification(tr("签名文件拉取失败：") + m_signatureRequest->errorString());
}

void UpdateProcess::onSignatureReceived()
{
    if (!isRunning())
        return;
    QByteArray signature;
    QFile file(m_signatureRequest->fileName());
    if (file.open(QIODevice::ReadOnly))
        signature = file.read(kMaxSignatureFileSize);
    file.close();

    const QString keyPath = m_config->publicKeyPath().isEmpty() ? QString()
                                                                : m_dir.absoluteFilePath(m_config->publicKeyPath());
    const QString reason = PackageVerifier::verifyFile(m_packagePath, signature, keyPath);
    if (!reason.isEmpty()) {
        failVerification(reason);
        return;
    }
    QFile::setPermissions(m_packagePath, QFile::permissions(m_packagePath) | QFile::ExeOwner | QFile::ExeUser
                                             | QFile::ExeGroup | QFile::ExeOther);
    setSuccessText(tr("更新程序下载完成，点击确认启动更新程序"));
    m_startPath = m_packagePath;
    successAct();
}

void UpdateProcess::failVerification(const QString &reason)
{
    // A package that did not pass is never started, and is not left behind to be run by hand.
    if (!m_packagePath.isEmpty())
        QFile::remove(m_packagePath);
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
