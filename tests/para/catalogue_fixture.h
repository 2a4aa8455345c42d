#ifndef CATALOGUE_FIXTURE_H
#define CATALOGUE_FIXTURE_H

// A program folder for catalogue tests: a fresh temporary folder holding a copy of the catalogue
// the build delivers, with AppPath pointed at it.

#include "System/apppath.h"
#include "sql/data_sql.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QVariant>

namespace CatalogueFixture {

inline QString deliveredCatalogue()
{
    return QStringLiteral(SERVOTOOL_BUNDLE_DIR "/Data/VIVuvev_P.mdb");
}

// Makes the folder (without Data/Tmp, which the connection must create itself) and points the
// program folder at it. With `withCatalogue` false the folder has no catalogue at all.
inline QString makeProgramDir(bool withCatalogue = true)
{
    const QString dir = TestSupport::tempDir();
    QDir().mkpath(dir + "/Data");
    if (withCatalogue)
        QFile::copy(deliveredCatalogue(), dir + "/Data/VIVuvev_P.mdb");
    AppPath::setProgramDir(dir);
    return dir;
}

// A fresh program folder with the catalogue connected.
inline QString connectFresh()
{
    data_sql::closeDB();
    const QString dir = makeProgramDir();
    data_sql::connectDB(QStringLiteral("Data/VIVuvev_P.mdb"));
    return dir;
}

// One value from the catalogue, or an invalid QVariant.
inline QVariant scalar(const QString &sql)
{
    QSqlQuery query(m_database);
    if (!query.exec(sql) || !query.next())
        return QVariant();
    return query.value(0);
}

// The catalogue's own writes, as the page and the transfer dialogs make them.
inline bool writeValue(int value, const QString &number)
{
    return data_sql::storeValue(value, number);
}

inline bool writeTick(int state, int key)
{
    return data_sql::storeTick(state, key);
}

} // namespace CatalogueFixture

#endif // CATALOGUE_FIXTURE_H
