#ifndef APPLICATIONCONFIGMANAGER_H
#define APPLICATIONCONFIGMANAGER_H

#include <QSettings>
#include <QString>
#include <QVariant>

// Process-wide store of small persistent values (window geometry and the like), kept in the
// user's native settings of the organisation and application set at start. Keys are built from an
// optional per-user prefix, an optional group and the caller's key. GUI thread only.
class ApplicationConfigManager
{
public:
    static ApplicationConfigManager *instance();
    virtual ~ApplicationConfigManager();

    bool setData(const QString &key, const QVariant &value, bool isPrivate = true);
    QVariant getData(const QString &key, bool isPrivate, const QVariant &defaultValue = QVariant());
    QVariant getData(const QString &key, const QVariant &defaultValue = QVariant());

    QString user() const;
    void setUser(const QString &user);
    void setGroup(const QString &group);
    void clearGroup();

protected:
    ApplicationConfigManager();
    QString getKey(const QString &key, bool isPrivate) const;

private:
    Q_DISABLE_COPY(ApplicationConfigManager)
    QString m_user;
    QSettings m_settings;
    QString m_group;
};

#endif // APPLICATIONCONFIGMANAGER_H
