/*
 * Answers lookups on the parameter catalogue, either from the page's model or by direct queries on
 * m_database. A failed query looks the same as no match: empty text, zero or an invalid value.
 */
#include "para/paracatalogue.h"

#include "para/parafile.h"
#include "sql/data_sql.h"

#include <QObject>

#include <QSqlQuery>
#include <QSqlTableModel>
#include <QStringList>

namespace ParaCatalogue
{
// The match is exact and case-sensitive: "P0D" is found, "p0d" is not.
bool isDeveloperGroup(const QString &group)
{
    static const QStringList groups = {"P0D", "P10", "P11", "P14", "P15", "P1B", "P2D", "P2E"};
    return groups.contains(group);
}

QString storedNumber(const QSqlTableModel *model, int row)
{
    // The query model's own data skips the table model's cache of edits made for display.
    return model->QSqlQueryModel::data(model->index(row, NumberColumn)).toString();
}
QString choiceText(const QString &number, qint64 value)
{
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT * FROM SELECTS WHERE NUM = ?"));
    query.addBindValue(number);
    if (!query.exec())
        return QString();
    while (query.next()) {
        // Compared as numbers, so a stored "03" matches 3.
        if (query.value(2).toLongLong() == value)
            return query.value(3).toString();
    }
    return QString();
}

int groupPCount()
{
    QSqlQuery query(m_database);
    // The condition becomes GroupNO like '%P%'.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM Parameter WHERE ") + ParaFile::groupFilter(QStringLiteral("P")))
        || !query.next())
        return 0;
    return query.value(0).toInt();
}

QString valueText(const QString &number, qint64 value)
{
    const QString text = choiceText(number, value);
    if (!text.isEmpty())
        return text;
    // Value 7 gives "7-" plus the remark; ParaFile::fileNumber() takes the digits before the dash
    // and gets 7 back.
    return QString::number(value) + QObject::tr("-（不在选项列表中）");
}

QVariant storedValue(const QString &number)
{
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT CurValue FROM Parameter WHERE NUM = ?"));
    query.addBindValue(number);
    if (!query.exec() || !query.next())
        return QVariant();
    return query.value(0);
}
} // namespace ParaCatalogue
