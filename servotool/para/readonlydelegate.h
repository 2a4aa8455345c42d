#ifndef READONLYDELEGATE_H
#define READONLYDELEGATE_H

#include <QItemDelegate>

// Makes the columns it is set on read-only: it never gives an editor, so a double click or a key
// press opens nothing. Check boxes still work, since they go through the model's check state.
class ReadOnlyDelegate : public QItemDelegate
{
public:
    explicit ReadOnlyDelegate(QObject *parent = nullptr)
        : QItemDelegate(parent)
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
};

#endif // READONLYDELEGATE_H
