#include "data_sql.h"

#include "System/apppath.h"
#include "System/safefile.h"
#include "sql/cataloguecheck.h"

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

void showError(const QString &text)
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QMessageBox::critical(nullptr, QStringLiteral("Database Error"), text, QMessageBox::Ok);
    else
        qWarning() << "Database Error:" << text;
}

void reportFailure(const QString &text)
{
    qDebug() << "Connect to Database Failed!";
    // Left named, a model made later would open the connection, and the driver would make an
    // empty database at the working path that every later start took for the catalogue.
    m_database.setDatabaseName(QString());
    showError(text);
}

// Failed writes of the batch now running: how many, and what the first one said.
int batchDepth = 0;
int batchFailures = 0;
QString batchFirstFailure;

bool writeFailed = false;
QStringList refused;

void reportWriteFailure(const QString &text)
{
    writeFailed = true;
    qWarning() << "Database Error:" << text;
    if (batchDepth == 0) {
        showError(text);
        return;
    }
    if (batchFailures++ == 0)
        batchFirstFailure = text;
}

QString failedWriteText(const QSqlQuery &query)
{
    return QObject::tr("参数值未能写入参数数据库，修改不会保存：") + query.lastError().text();
}

// Why the catalogue at `working` takes no write: the folder or the file the user may not write,
// else the driver's text.
QString unwritableText(const QString &working, const QString &driverText)
{
    const QFileInfo file(working);
    const QFileInfo folder(file.absolutePath());
    const QString prefix = QObject::tr("参数数据库无法写入：");
    const QString suffix = QObject::tr(" 没有写入权限，修改的参数值将不能保存！");
    if (!folder.isWritable())
        return prefix + QObject::tr("文件夹 ") + QDir::toNativeSeparators(folder.absoluteFilePath())
               + suffix;
    if (file.exists() && !file.isWritable())
        return prefix + QObject::tr("文件 ") + QDir::toNativeSeparators(working) + suffix;
    return prefix + driverText;
}

// One write that changes nothing, rolled back at once: the catalogue must take the user's values,
// and a folder or file the user may not write only shows when something is written.
QString writeCheck()
{
    m_database.transaction();
    QSqlQuery query(m_database);
    const bool ok = query.exec(QStringLiteral(
        "UPDATE Parameter SET CurValue = CurValue WHERE \"index\" = "
        "(SELECT min(\"index\") FROM Parameter)"));
    const QString error = query.lastError().text();
    query.finish();
    m_database.rollback();
    return ok ? QString() : error;
}

} // namespace

namespace {
// The copy of copyFileToPath; why it failed, empty when it did not.
QString copyFile(const QString &from, const QString &to, bool overwrite)
{
    if (from == to || !QFileInfo::exists(from))
        return QString();
    if (QFileInfo::exists(to) && overwrite)
        QFile::remove(to);
    QFile source(from);
    if (!source.copy(to))
        return SafeFile::causeOf(source.errorString(), to);
    // The delivered file may be installed read-only; the working copy is written to.
    QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::ReadOwner
                                  | QFileDevice::WriteOwner);
    return QString();
}
} // namespace

CatalogueWriteBatch::CatalogueWriteBatch()
{
    ++batchDepth;
}

CatalogueWriteBatch::~CatalogueWriteBatch()
{
    if (--batchDepth > 0 || batchFailures == 0)
        return;
    QString text = batchFirstFailure;
    if (batchFailures > 1)
        text += QObject::tr("\n共%1次写入失败。").arg(batchFailures);
    batchFailures = 0;
    batchFirstFailure.clear();
    showError(text);
}

QString data_sql::workingCopyPath()
{
    return AppPath::resolve(QLatin1String(kWorkingCopy));
}

void data_sql::connectDB(QString file)
{
    const QString working = workingCopyPath();
    const QString source = AppPath::resolve(file);

    writeFailed = false;
    refused.clear();
    QDir().mkpath(QFileInfo(working).absolutePath());
    const QString copyError = copyFile(source, working, true);

    QSqlDatabase db = catalogueConnection();
    if (db.isOpen()) {
        db.rollback();
        db.close();
    }
    static_cast<QSqlDatabase &>(m_database) = db;
    m_database.setDatabaseName(QStringLiteral("DRIVER={SQLite3};Database=") + working);

    // The SQLite driver would create an empty database at a missing path and report success.
    if (!QFileInfo(working).isFile()) {
        if (QFileInfo(source).isFile())
            reportFailure(unwritableText(working, copyError));
        else
            reportFailure(QObject::tr("参数数据库文件不存在：") + QDir::toNativeSeparators(source));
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
    // The page and every transfer read the table by position: the working copy is put in the
    // order they read, and rows whose values do not fit are left out and named.
    const CatalogueCheck::Result fit = CatalogueCheck::normalise(m_database);
    if (!fit.error.isEmpty()) {
        m_database.close();
        reportFailure(fit.error);
        return;
    }
    refused = fit.refusedRows;
    if (!fit.refusedRows.isEmpty() || !fit.refusedChoices.isEmpty())
        showError(CatalogueCheck::refusedText(fit));
    qDebug() << "Connect to Database Success!";
    const QString writeError = writeCheck();
    if (!writeError.isEmpty())
        reportWriteFailure(unwritableText(working, writeError));
}

namespace {
// One UPDATE of the catalogue with its two bound values, in the pending transaction.
bool store(const QString &statement, const QVariant &value, const QVariant &key)
{
    m_database.transaction();
    QSqlQuery query(m_database);
    query.prepare(statement);
    query.addBindValue(value);
    query.addBindValue(key);
    if (query.exec())
        return true;
    reportWriteFailure(failedWriteText(query));
    return false;
}
} // namespace

bool data_sql::storeValue(qint64 value, const QString &number)
{
    return store(QStringLiteral("UPDATE Parameter SET CurValue= ? WHERE NUM = ?"), value, number);
}

bool data_sql::storeTick(int state, int key)
{
    // "index" is a reserved word of the catalogue's engine.
    return store(QStringLiteral("UPDATE Parameter SET Sign= ? WHERE \"index\" = ?"), state, key);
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
    copyFile(from, to, overwrite);
}

bool data_sql::writesRefused()
{
    return writeFailed;
}

QStringList data_sql::refusedRows()
{
    return refused;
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
