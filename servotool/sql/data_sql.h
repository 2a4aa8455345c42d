#ifndef DATA_SQL_H
#define DATA_SQL_H

#include <QSqlDatabase>
#include <QString>

// The catalogue connection. The program never works on the delivered catalogue itself: every
// connect copies it over a working copy in "Data/Tmp" and opens that, and nothing ever commits,
// so a run's edits are thrown away by rollback() and the next connect.
//
// The connection is the program's default one: every model and query made without naming a
// database uses it. Before closeDB(), finish every statement on it (clear or delete the models
// and queries), or the ODBC driver cannot disconnect cleanly.
class data_sql : public QSqlDatabase
{
public:
    // Copies `file` (relative to the program folder) to "Data/Tmp/VIVuvev_P.mdb" and opens the
    // copy. A catalogue that cannot be opened or read is reported in the "Database Error" box.
    static void connectDB(QString file);
    // Closes the connection if it is open, discarding pending changes.
    static void closeDB();

    // The working copy for the current program folder.
    static QString workingCopyPath();
};

// The one program-wide catalogue connection.
extern data_sql m_database;

// The inclusive range of parameter `num` (for example "P0604") as the catalogue gives it. False
// when the catalogue is not open or holds no such parameter.
bool parameterRange(const QString &num, qint64 *min, qint64 *max);

// Copies `from` to `to`; an existing `to` is replaced when `overwrite` is set. Does nothing when
// the two are the same path or `from` does not exist.
void copyFileToPath(QString from, QString to, bool overwrite);

#endif // DATA_SQL_H
