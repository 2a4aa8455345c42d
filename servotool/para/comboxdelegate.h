#ifndef COMBOXDELEGATE_H
#define COMBOXDELEGATE_H

#include <QItemDelegate>
#include <QSqlDatabase>
#include <QStringList>

class QSqlRelationalTableModel;
class QSqlTableModel;

// Editor of the parameter table's value column: a parameter with choices in the catalogue table
// "SELECTS" is edited with a drop-down list of its choice texts, any other with the plain editor.
// The choices are read again for every operation, so the list always matches the catalogue.
class ComboxDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    // `list` is accepted for the page's call and not used; `model` is the page model (not owned).
    ComboxDelegate(QStringList list, QSqlTableModel *model, QSqlDatabase db,
                   QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

signals:
    // An edit went into the cell; `isCombox` is true when it was picked from the choice list.
    void CurrentIndexChangeSignal(const QModelIndex &index, bool isCombox);

public slots:
    void dothis(int index);

private:
    // Selects the choices of the row's parameter; true when it has any.
    bool loadChoices(const QModelIndex &index) const;

    QSqlTableModel *pageModel;
    QSqlDatabase database;
    QSqlRelationalTableModel *choiceModel;
};

#endif // COMBOXDELEGATE_H
