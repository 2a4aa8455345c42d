#ifndef UPDATEPROCESS_H
#define UPDATEPROCESS_H

#include "businessoperator.h"

#include <QDir>
#include <QSharedPointer>
#include <QString>
#include <functional>

class ClientRequest;
class Config;
struct PackageManifest;

// The update procedure as one task: read "updaterConfig.xml", fetch the server's version file and
// check its signature, compare it with the installed one, ask (through updateProcessRequest),
// fetch the package's signed manifest, download the package and check it against the manifest,
// and keep the path of the program the controller starts at the end.
// Lives in the controller's worker thread; requestUpdater() and startApplication() are called
// from the GUI thread while the worker has nothing in hand.
class UpdateProcess : public BusinessOperator
{
    Q_OBJECT
public:
    explicit UpdateProcess(QObject *parent = nullptr);
    ~UpdateProcess() override;

    bool readConfig();
    void requestUpdater();
    // Starts the program at the start path; why it could not be started, for the user, or an
    // empty text. Nothing is started (and nothing said) without a usable configuration. The
    // verified package is started only when packageWanted and the task ended with it; otherwise
    // the installed application.
    QString startApplication(bool packageWanted = true);
    // After a package that could not be started: the installed application instead. An empty
    // text when it started, or when the installed application was what failed already.
    QString startInstalledApplication();
    Config *config() const;
    QString startPath() const { return m_startPath; }

    // Why the configuration cannot be used, for the user (empty when it can): the file is missing
    // or malformed, the package would land outside localRoot, or the publisher's key is unusable.
    QString configProblem() const { return m_configProblem; }

    static QString sizeText(qulonglong bytes);

    // What one run allows the server: the longest silence and the longest time in all for the
    // version file and the signature (small) and for the package, and the largest size of each.
    struct Limits
    {
        int versionSilenceMs = 15000;
        int versionDeadlineMs = 30000;
        int packageSilenceMs = 60000;
        int packageDeadlineMs = 30 * 60 * 1000;
        // A version file is one element of a few hundred bytes, a signature 64 bytes, a manifest
        // four short lines.
        qint64 versionMaxBytes = 64 * 1024;
        // The configuration and the installed version file: a few kilobytes with comments.
        qint64 localXmlMaxBytes = 64 * 1024;
        qint64 signatureMaxBytes = 4 * 1024;
        // Several times the size of a full installation. The manifest's size bounds it further.
        qint64 packageMaxBytes = qint64(512) << 20;
    };
    // Set before a run starts (tests shorten them); read by the run.
    static void setLimits(const Limits &limits);

signals:
    void updateProcessRequest(QString info);

protected:
    bool running() override;
    // Cancels a package download under way, so that nothing of it is left behind.
    bool stopping() override;

protected slots:
    void finishAct() override;
    void onReceivedVersionFile();

private:
    using Body = std::function<void(const QByteArray &)>;
    using Failure = std::function<void(const QString &)>;

    void onVersionRequestFailed();
    void onVersionVerified(const QByteArray &versionFile);
    QString question(const QString &current, const QString &target) const;
    void fetchManifest();
    void onManifestVerified(const PackageManifest &manifest);
    void downloadPackage(qint64 size);
    void onPackageProgress(qulonglong byteReceived, qulonglong byteTotal);
    void onPackageReceived();
    void onPackageFailed();
    // Fetches a small file (signature, manifest) with the version file's limits; done or failed
    // runs only while the task still runs.
    void fetchSmall(const QString &entry, Body done, Failure failed);
    // Fetches entry + ".sig" and checks it against data: verified on a good signature, otherwise
    // failed with the reason.
    void checkSignature(const QByteArray &data, const QString &entry, std::function<void()> verified,
                        Failure failed);
    void failVerification(const QString &reason);
    void failWith(const QString &text, const char *logPrefix);
    QString packagePathProblem() const;
    static QStringList realPaths(const QString &path);
    QString publicKeyFile() const;
    QString installedPath() const;
    QString startProgram(const QString &path, const QString &failureText) const;
    void openPackageFolder();
    void closePackageFolder();
    QString openedFolderPath() const;
    bool packageFolderMoved() const;
    void failFolderMoved();
    QString freeSpaceProblem(qint64 size) const;
    bool reservePartFile();
    void discardPartFile();
    void releasePartLock();
    void removeStalePartFiles();
    bool packageStillWanted();

    Config *m_config;
    QDir m_dir;
    ClientRequest *m_versionRequest = nullptr;
    QSharedPointer<ClientRequest> m_packageRequest;
    // The version the question offered, from the signed version file; the manifest must name it.
    QString m_offeredVersion;
    QByteArray m_expectedSha256;
    qint64 m_expectedSize = -1;
    // Where a verified package ends up (localUpdater under localRoot), and the file of this run
    // that the download goes to until it has been verified.
    QString m_packagePath;
    QString m_partPath;
    // The package's folder, opened once its real place was checked: the part file is made,
    // written, renamed and removed relative to it, so a folder swapped for a link on the way
    // meanwhile cannot send the package elsewhere.
    int m_folderFd = -1;
    // Where the folder really was when it was opened (and its place checked).
    QString m_folderRealPath;
    QString m_partName;
    // The part file, open and locked while this run lives, so that no other run takes it for a
    // stale one.
    int m_partFd = -1;
    QString m_startPath;
    QString m_configProblem;
};

#endif // UPDATEPROCESS_H
