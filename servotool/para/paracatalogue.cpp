#include "para/paracatalogue.h"

#include "sql/data_sql.h"

#include <QSqlQuery>
#include <QSqlTableModel>
#include <QStringList>

namespace ParaCatalogue
{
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
        if (query.value(2).toLongLong() == value)
            return query.value(3).toString();
    }
    return QString();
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
