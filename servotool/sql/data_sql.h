#ifndef DATA_SQL_H
#define DATA_SQL_H

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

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
    // copy. A catalogue that is missing, cannot be opened or read, or cannot be written is
    // reported in the "Database Error" box; a missing one leaves nothing behind that a later
    // open could take for a catalogue.
    static void connectDB(QString file);
    // Closes the connection if it is open, discarding pending changes.
    static void closeDB();

    // The catalogue's two writes, each in the pending transaction: a parameter's value by its
    // number, a row's tick by its key. A write that fails is reported in a box, at once or, inside
    // a CatalogueWriteBatch, when the batch ends; false then.
    static bool storeValue(qint64 value, const QString &number);
    static bool storeTick(int state, int key);

    // The working copy for the current program folder.
    static QString workingCopyPath();

    // Since the last connect, a write of the catalogue failed (the connect's own check included):
    // the values on the page are then not all the user's, and saving them would put others in
    // place of a good parameter set.
    static bool writesRefused();
    // Rows of the delivered catalogue left out at the last connect because their values do not
    // fit their columns; a parameter set saved without them would lose those parameters.
    static QStringList refusedRows();
};

// Gathers the failed catalogue writes of one user action (a load, an import, ticking a whole
// slice), so that they are reported in one box when the outermost batch ends.
class CatalogueWriteBatch
{
public:
    CatalogueWriteBatch();
    ~CatalogueWriteBatch();
    CatalogueWriteBatch(const CatalogueWriteBatch &) = delete;
    CatalogueWriteBatch &operator=(const CatalogueWriteBatch &) = delete;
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
