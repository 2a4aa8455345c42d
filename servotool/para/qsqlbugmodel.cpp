#include "qsqlbugmodel.h"

#include "para/paracatalogue.h"
#include "serial/parameter.h"

#include <QColor>
#include <QSize>

using namespace ParaCatalogue;

QMap<int, int> m_checkState;

QSqlBugModel::QSqlBugModel(QObject *parent)
    : QSqlTableModel(nullptr, QSqlDatabase())
{
    Q_UNUSED(parent)
}

int QSqlBugModel::intAt(int row, int column) const
{
    return QSqlTableModel::data(index(row, column), Qt::DisplayRole).toInt();
}

int QSqlBugModel::rowKey(int row) const
{
    return intAt(row, KeyColumn);
}

QColor QSqlBugModel::background(const QModelIndex &index) const
{
    const int row = index.row();
    if (index.column() == TickColumn
        && m_parameter._ParaTable.ChangedMark.value(rowKey(row), false))
        return QColor(255, 100, 0);

    // The legend on the page shows the lighter colours; the value column is painted a shade
    // deeper so it stands out. First match wins: the level hides more than the other attributes.
    const bool valueColumn = index.column() == ValueColumn;
    if (intAt(row, LevelColumn) == 2)
        return valueColumn ? QColor(255, 152, 142) : QColor(255, 152, 162);
    if (intAt(row, LevelColumn) == 1)
        return valueColumn ? QColor(255, 255, 120) : QColor(255, 255, 147);
    if (intAt(row, AccessColumn) == 1)
        return valueColumn ? QColor(255, 180, 220) : QColor(254, 215, 255);
    if (intAt(row, EffectColumn) != 0)
        return valueColumn ? QColor(120, 255, 253) : QColor(175, 255, 253);
    return valueColumn ? QColor(180, 255, 197) : QColor(218, 255, 197);
}

QVariant QSqlBugModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || !index.model())
        return QVariant();
    if (role == Qt::BackgroundRole)
        return background(index);
    if (index.column() == ValueColumn && role == Qt::TextAlignmentRole)
        return int(Qt::AlignHCenter);
    if (index.column() != TickColumn)
        return QSqlTableModel::data(index, role);
    if (role == Qt::CheckStateRole)
        return m_checkState[rowKey(index.row())];
    if (role == Qt::SizeHintRole)
        return QSize(0, 20);
    // The tick column shows no text: code that needs the stored tick reads Sign from the catalogue.
    return QVariant();
}

bool QSqlBugModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || !index.model())
        return false;
    if (role == Qt::CheckStateRole && index.column() == TickColumn) {
        const int state = value == QVariant(int(Qt::Checked)) ? int(Qt::Checked)
                                                               : int(Qt::Unchecked);
        const int key = rowKey(index.row());
        m_checkState[key] = state;
        emit checked(index, state, key);
        return true;
    }
    if (role == Qt::BackgroundRole) {
        // The page paints a changed value; the model only records the mark and colours the tick
        // cell from it. No dataChanged: the page calls this from its dataChanged handler.
        m_parameter._ParaTable.ChangedMark[rowKey(index.row())] = true;
        return true;
    }
    return QSqlTableModel::setData(index, value, role);
}

Qt::ItemFlags QSqlBugModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() == TickColumn)
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    return QSqlTableModel::flags(index);
}
