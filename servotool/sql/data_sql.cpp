#include "data_sql.h"

#include "System/apppath.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>

data_sql m_database;

namespace {

const char kWorkingCopy[] = "/Data/Tmp/VIVuvev_P.mdb";

// The catalogue connection object, made once and kept: models and queries hold a handle to it, and
// replacing it on a reconnect would leave every existing model on a dead connection.
QSqlDatabase catalogueConnection()
{
    const QString name = QLatin1String(QSqlDatabase::defaultConnection);
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.driverName() == QLatin1String("QODBC"))
            return db;
        // Someone else's default connection on another driver: replace it.
        static_cast<QSqlDatabase &>(m_database) = QSqlDatabase();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    return QSqlDatabase::addDatabase(QStringLiteral("QODBC"));
}

// An empty or foreign file opens fine through the driver and would show as an empty table; read
// both tables once so such a file is reported instead.
QString readCheck()
{
    QSqlQuery query(m_database);
    if (!query.exec(QStringLiteral("SELECT (SELECT count(*) FROM Parameter), "
                                   "(SELECT count(*) FROM SELECTS)")))
        return query.lastError().text();
    query.finish();
    return QString();
}

void reportFailure(const QString &text)
{
    qDebug() << "Connect to Database Failed!";
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QMessageBox::critical(nullptr, QStringLiteral("Database Error"), text, QMessageBox::Ok);
    else
        qWarning() << "Database Error:" << text;
}

} // namespace

QString data_sql::workingCopyPath()
{
    return AppPath::resolve(QLatin1String(kWorkingCopy));
}

void data_sql::connectDB(QString file)
{
    const QString working = workingCopyPath();
    const QString source = AppPath::resolve(file);

    QDir().mkpath(QFileInfo(working).absolutePath());
    copyFileToPath(source, working, true);

    qDebug() << QSqlDatabase::drivers();

    QSqlDatabase db = catalogueConnection();
    if (db.isOpen()) {
        db.rollback();
        db.close();
    }
    static_cast<QSqlDatabase &>(m_database) = db;
    m_database.setDatabaseName(QStringLiteral("DRIVER={SQLite3};Database=") + working);

    // The SQLite driver would create an empty database at a missing path and report success.
    if (!QFileInfo(working).isFile()) {
        reportFailure(QObject::tr("参数数据库文件不存在：") + QDir::toNativeSeparators(working));
        return;
    }
    if (!m_database.open()) {
        reportFailure(m_database.lastError().text());
        return;
    }
    const QString error = readCheck();
    if (!error.isEmpty()) {
        m_database.close();
        reportFailure(error);
        return;
    }
    qDebug() << "Connect to Database Success!";
}

void data_sql::closeDB()
{
    if (m_database.isValid() && m_database.isOpen()) {
        // Nothing in the program commits; a transaction still pending here would keep the driver
        // from disconnecting and leave the old working copy open.
        m_database.rollback();
        m_database.close();
        qDebug() << "Database close Success!";
    }
}

void copyFileToPath(QString from, QString to, bool overwrite)
{
    if (from == to || !QFileInfo::exists(from))
        return;
    if (QFileInfo::exists(to) && overwrite)
        QFile::remove(to);
    if (QFile::copy(from, to)) {
        // The delivered file may be installed read-only; the working copy is written to.
        QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::ReadOwner
                                      | QFileDevice::WriteOwner);
    }
}

bool parameterRange(const QString &num, qint64 *min, qint64 *max)
{
    if (!m_database.isOpen())
        return false;
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT MinValue, MaxValue FROM Parameter WHERE NUM = ?"));
    query.addBindValue(num);
    if (!query.exec() || !query.next())
        return false;
    *min = query.value(0).toLongLong();
    *max = query.value(1).toLongLong();
    query.finish();
    return true;
}
