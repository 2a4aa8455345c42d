/*
 * Turns short keys into full settings paths and reads or writes them through one QSettings object.
 * getKey() builds the path for both directions, so a value is found again only under the user,
 * group and isPrivate flag it was stored with. User and group are state of the shared instance:
 * setting them affects later calls from everywhere until they are changed again.
 */
#include "applicationconfigmanager.h"

#include <QDebug>

ApplicationConfigManager *ApplicationConfigManager::instance()
{
    // Never deleted: QSettings writes back on its own deferred sync and at its destruction would
    // need a live application object, which is gone at static destruction time.
    static ApplicationConfigManager *manager = new ApplicationConfigManager;
    return manager;
}

ApplicationConfigManager::ApplicationConfigManager() = default;

ApplicationConfigManager::~ApplicationConfigManager() = default;

// With user "u1", group "Main" and key "size", a private value is kept under "User/u1/Main/size"
// and a shared one under "Main/size".
QString ApplicationConfigManager::getKey(const QString &key, bool isPrivate) const
{
    QString prefix;
    if (isPrivate)
        prefix = QStringLiteral("User/") + m_user + QLatin1Char('/');
    if (!m_group.isEmpty())
        prefix += m_group + QLatin1Char('/');
    // An empty result is the failure sign both callers test for, so a prefix is never used as a
    // key by itself.
    if (key.isEmpty()) {
        qWarning() << "ApplicationConfigManager::getKey: The key is empty";
        return QString();
    }
    return prefix + key;
}

bool ApplicationConfigManager::setData(const QString &key, const QVariant &value, bool isPrivate)
{
    const QString fullKey = getKey(key, isPrivate);
    if (fullKey.isEmpty()) {
        qWarning() << "ApplicationConfigManager::setData: Failed to getkey." << "\r\n--key:" << key
                   << "\r\n--value:" << value << "\r\n--isPrivate:" << (isPrivate ? "true" : "false");
        return false;
    }
    m_settings.setValue(fullKey, value);
    // True means the key was accepted; QSettings writes to disk later, so a failed write is not
    // reported here.
    return true;
}

QVariant ApplicationConfigManager::getData(const QString &key, bool isPrivate, const QVariant &defaultValue)
{
    const QString fullKey = getKey(key, isPrivate);
    if (fullKey.isEmpty()) {
        qWarning() << "ApplicationConfigManager::getData: Failed to getkey." << "\r\n--key:" << key
                   << "\r\n--defaultValue:" << defaultValue << "\r\n--isPrivate:" << (isPrivate ? "true" : "false");
        return QVariant();
    }
    return m_settings.value(fullKey, defaultValue);
}

// A bool, number or string literal as second argument selects the other overload and is taken as
// isPrivate; wrap a default of such a type in QVariant.
QVariant ApplicationConfigManager::getData(const QString &key, const QVariant &defaultValue)
{
    return getData(key, true, defaultValue);
}

QString ApplicationConfigManager::user() const
{
    return m_user;
}

void ApplicationConfigManager::setUser(const QString &user)
{
    m_user = user;
}

void ApplicationConfigManager::setGroup(const QString &group)
{
    m_group = group;
}

void ApplicationConfigManager::clearGroup()
{
    m_group.clear();
}
