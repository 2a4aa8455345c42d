#ifndef UPDATEPROCESS_H
#define UPDATEPROCESS_H

#include "businessoperator.h"

#include <QDir>
#include <QSharedPointer>
#include <QString>

class Config;
class FileClientRequest;

// The update procedure as one task: read "updaterConfig.xml", fetch the server's version file,
// compare it with the installed one, ask (through updateProcessRequest), download the package,
// verify its signature, and keep the path of the program the controller starts at the end.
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
    void startApplication();
    Config *config() const;
    QString startPath() const { return m_startPath; }

    static QString sizeText(qulonglong bytes);

    // Longest silence allowed while fetching the version file and signature, and while
    // downloading the package, in milliseconds.
    static void setRequestTimeouts(int versionMs, int downloadMs);
    static int versionTimeout();
    static int downloadTimeout();

signals:
    void updateProcessRequest(QString info);

protected:
    bool running() override;

protected slots:
    void finishAct() override;
    void onReceivedVersionFile();

private:
    void onVersionRequestFailed();
    void onPackageProgress(qulonglong byteReceived, qulonglong byteTotal);
    void onPackageReceived();
    void onPackageFailed();
    void onSignatureReceived();
    void onSignatureFailed();
    void failVerification(const QString &reason);
    void failWith(const QString &text, const char *logPrefix);

    Config *m_config;
    QDir m_dir;
    FileClientRequest *m_versionRequest = nullptr;
    QSharedPointer<FileClientRequest> m_packageRequest;
    FileClientRequest *m_signatureRequest = nullptr;
    QString m_packagePath;
    QString m_startPath;
};

#endif // UPDATEPROCESS_H
