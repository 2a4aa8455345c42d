#ifndef CONFIG_H
#define CONFIG_H

#include <QObject>
#include <QString>

// The updater's configuration, filled from the one element of "updaterConfig.xml". Local paths
// are relative to localRoot.
class Config : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString appName READ appName WRITE setAppName)
    Q_PROPERTY(QString localRoot READ localRoot WRITE setLocalRoot)
    Q_PROPERTY(QString localVersionPath READ localVersionPath WRITE setLocalVersionPath)
    Q_PROPERTY(QString appExcutePath READ appExcutePath WRITE setAppExcutePath)
    Q_PROPERTY(QString localUpdater READ localUpdater WRITE setLocalUpdater)
    Q_PROPERTY(QString remoteHost READ remoteHost WRITE setRemoteHost)
    Q_PROPERTY(QString remoteVersionPath READ remoteVersionPath WRITE setRemoteVersionPath)
    Q_PROPERTY(QString remoteUpdater READ remoteUpdater WRITE setRemoteUpdater)
    Q_PROPERTY(Mode mode READ mode WRITE setMode)
    Q_PROPERTY(QString versionLogPath READ versionLogPath WRITE setVersionLogPath)
    Q_PROPERTY(QString publicKeyPath READ publicKeyPath WRITE setPublicKeyPath)
public:
    enum Mode {
        Update = 0, // update only when the versions differ
        Repair = 1, // always offer to download and run the package
    };
    Q_ENUM(Mode)

    explicit Config(QObject *parent = nullptr) : QObject(parent) {}

    QString appName() const { return m_appName; }
    void setAppName(const QString &v) { m_appName = v; }
    QString localRoot() const { return m_localRoot; }
    void setLocalRoot(const QString &v) { m_localRoot = v; }
    QString localVersionPath() const { return m_localVersionPath; }
    void setLocalVersionPath(const QString &v) { m_localVersionPath = v; }
    QString appExcutePath() const { return m_appExcutePath; }
    void setAppExcutePath(const QString &v) { m_appExcutePath = v; }
    QString localUpdater() const { return m_localUpdater; }
    void setLocalUpdater(const QString &v) { m_localUpdater = v; }
    QString remoteHost() const { return m_remoteHost; }
    void setRemoteHost(const QString &v) { m_remoteHost = v; }
    QString remoteVersionPath() const { return m_remoteVersionPath; }
    void setRemoteVersionPath(const QString &v) { m_remoteVersionPath = v; }
    QString remoteUpdater() const { return m_remoteUpdater; }
    void setRemoteUpdater(const QString &v) { m_remoteUpdater = v; }
    Mode mode() const { return m_mode; }
    void setMode(Mode v) { m_mode = v; }
    QString versionLogPath() const { return m_versionLogPath; }
    void setVersionLogPath(const QString &v) { m_versionLogPath = v; }
    // PEM file of the publisher's Ed25519 key that every downloaded package must be signed with.
    QString publicKeyPath() const { return m_publicKeyPath; }
    void setPublicKeyPath(const QString &v) { m_publicKeyPath = v; }

private:
    QString m_appName;
    QString m_localRoot;
    QString m_localVersionPath;
    QString m_appExcutePath;
    QString m_localUpdater;
    QString m_remoteHost;
    QString m_remoteVersionPath;
    QString m_remoteUpdater;
    // Without a mode attribute the updater updates only when the versions differ.
    Mode m_mode = Update;
    QString m_versionLogPath;
    QString m_publicKeyPath;
};

#endif // CONFIG_H
