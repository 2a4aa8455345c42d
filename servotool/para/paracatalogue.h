#ifndef PARACATALOGUE_H
#define PARACATALOGUE_H

#include <QString>
#include <QVariant>

class QSqlTableModel;

// The catalogue's Parameter table as the parameter page's model holds it: one layout for the
// page, its delegates and the transfer dialogs.
namespace ParaCatalogue
{
enum Column {
    TickColumn = 0,
    NumberColumn = 1,
    GroupColumn = 2,
    NameColumn = 3,
    AddressColumn = 4, // the value's first Modbus register
    ValueColumn = 5,
    FactoryColumn = 6,
    MinColumn = 7,
    MaxColumn = 8,
    UnitColumn = 9,
    WidthColumn = 10, // bits of the value: 16, 32 or 64
    KeyColumn = 12,
    AccessColumn = 13,
    EffectColumn = 14,
    ConditionColumn = 15,
    LevelColumn = 16,
    SeriesMarkColumn = 17,
    SeriesNumberColumn = 18
};

// Groups only the developer level may see; their rows stay hidden and out of every transfer
// without it.
bool isDeveloperGroup(const QString &group);

// The parameter number the catalogue holds for `row` of a model on table "Parameter", whatever
// the table shows in its place (the communication group shows series numbers in that column).
// Everything that goes back to the catalogue or to the drive finds its parameter by this number.
QString storedNumber(const QSqlTableModel *model, int row);

// The choice text the catalogue gives value `value` of parameter `number`; empty when the
// parameter has no such choice.
QString choiceText(const QString &number, qint64 value);
// How many parameters of group P the catalogue holds: the lines a whole parameter set has.
int groupPCount();
// The text the table shows and the files carry for value `value` of a parameter with choices:
// its choice text, or, for a value the list does not name, the number marked as such (which a
// file brings back as that number).
QString valueText(const QString &number, qint64 value);
// The value the catalogue holds for parameter `number`; invalid when it holds none.
QVariant storedValue(const QString &number);
} // namespace ParaCatalogue

#endif // PARACATALOGUE_H
