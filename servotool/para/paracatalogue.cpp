#include "para/paracatalogue.h"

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
} // namespace ParaCatalogue
