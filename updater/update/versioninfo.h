#ifndef VERSIONINFO_H
#define VERSIONINFO_H

#include <QObject>
#include <QString>

// One version file: the version text (compared as an exact string) and a short abstract.
class VersionInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString version READ version WRITE setVersion)
    Q_PROPERTY(QString updaterAbstract READ updaterAbstract WRITE setUpdaterAbstract)
public:
    explicit VersionInfo(QObject *parent = nullptr) : QObject(parent) {}

    QString version() const { return m_version; }
    void setVersion(const QString &v) { m_version = v; }
    QString updaterAbstract() const { return m_updaterAbstract; }
    void setUpdaterAbstract(const QString &v) { m_updaterAbstract = v; }

    // Whether offered is an older release than current, for versions made of dotted numbers
    // ("1.10" is newer than "1.9", "2" and "2.0.0" are one release). Versions of any other form
    // do not compare and are never called older.
    static bool isOlder(const QString &offered, const QString &current);

private:
    QString m_version;
    QString m_updaterAbstract;
};

#endif // VERSIONINFO_H
