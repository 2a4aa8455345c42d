#ifndef QSQLBUGMODEL_H
#define QSQLBUGMODEL_H

#include <QMap>
#include <QSqlTableModel>

// Tick state of every parameter, by parameter key (catalogue column 12) to the check state (0 or
// 2). Shared by every model so ticks stay with their parameters across filters and sorts; a key
// without an entry counts as unticked.
extern QMap<int, int> m_checkState;

// The parameter table's model: table "Parameter" of the catalogue with a tick box in column 0,
// cell backgrounds from the parameter's attributes and a centred value column.
//
// The tick lives in m_checkState, not in the catalogue: a change is announced with `checked` and
// the page writes the catalogue's Sign column itself.
class QSqlBugModel : public QSqlTableModel
{
    Q_OBJECT

public:
    // Always on the default (catalogue) connection and without a parent: the page owns the model
    // for its whole life and hands it to the transfer dialogs.
    explicit QSqlBugModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // A tick changed: `data` is the new state (0 or 2), `str` the row's parameter key.
    void checked(const QModelIndex &index, int data, int str);
    void signels();

private:
    int rowKey(int row) const;
    int intAt(int row, int column) const;
    QColor background(const QModelIndex &index) const;
};

#endif // QSQLBUGMODEL_H
