#ifndef SHOTS_H
#define SHOTS_H

#include <QDir>
#include <QString>

// Where window screenshots go for a person to look at; empty when the folder cannot be made.
inline QString shotPath(const QString &name)
{
    const QString dir = QStringLiteral("/work/shots");
    if (!QDir().mkpath(dir))
        return QString();
    return dir + QLatin1Char('/') + name;
}

#endif // SHOTS_H
