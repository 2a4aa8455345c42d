/*
 * Edits one parameter value inside the table cell. createEditor() chooses between a drop-down and
 * the plain editor, updateEditorGeometry() preselects the stored value and opens the list, and
 * setModelData() writes the picked text back and tells listeners. These steps all go through
 * loadChoices(), which refills the single choiceModel they share, so its rows belong to whichever
 * index was loaded last.
 */
#include "comboxdelegate.h"

#include "para/paracatalogue.h"
#include "para/parafile.h"

#include <QComboBox>
#include <QSqlRelationalTableModel>
#include <QSqlTableModel>

using namespace ParaCatalogue;

namespace {
// Positions in table SELECTS; ParaCatalogue::choiceText() reads the same two columns by number.
enum ChoiceColumn { ChoiceValueColumn = 2, ChoiceTextColumn = 3 };
} // namespace

ComboxDelegate::ComboxDelegate(QStringList list, QSqlTableModel *model, QSqlDatabase db,
                               QObject *parent)
    : QItemDelegate(parent)
    , pageModel(model)
    , database(db)
    , choiceModel(new QSqlRelationalTableModel(this, db))
{
    Q_UNUSED(list)
    choiceModel->setTable(QStringLiteral("SELECTS"));
}

// Const because the view's editor calls are const, yet it refilters the shared choiceModel each
// time.
bool ComboxDelegate::loadChoices(const QModelIndex &index) const
{
    if (!pageModel || !index.isValid())
        return false;
    // The communication group shows series numbers in column 1; the choices belong to the
    // parameter the row holds.
    QString number = storedNumber(pageModel, index.row());
    // An empty number would match every choice of the catalogue.
    if (number.isEmpty())
        return false;

    // Number P0102 becomes the condition NUM like '%P0102%', a contains match rather than an
    // equality.
    choiceModel->setFilter(ParaFile::numberFilter(number));
    choiceModel->setSort(ChoiceValueColumn, Qt::AscendingOrder);
    choiceModel->select();
    // Some database drivers cannot report a result's size and deliver rows in blocks; without this
    // loop rowCount() and the list would stop after the first block.
    while (choiceModel->canFetchMore())
        choiceModel->fetchMore();
    return choiceModel->rowCount() > 0;
}

QWidget *ComboxDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    if (!loadChoices(index))
        return QItemDelegate::createEditor(parent, option, index);
    auto *box = new QComboBox(parent);
    box->setEditable(false);
    for (int i = 0; i < choiceModel->rowCount(); ++i)
        box->addItem(choiceModel->data(choiceModel->index(i, ChoiceTextColumn)).toString());
    return box;
}

void ComboxDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    editor->setGeometry(option.rect);
    auto *box = qobject_cast<QComboBox *>(editor);
    if (box && loadChoices(index)) {
        // A value that matches no choice leaves the list on its first item.
        box->setCurrentText(
            pageModel->data(pageModel->index(index.row(), ValueColumn), Qt::EditRole).toString());
        box->showPopup();
    }
}

// Leaving the drop-down alone also keeps a later refresh of the cell from replacing the user's
// pick.
void ComboxDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // With choices the current item was set when the editor was placed.
    if (!qobject_cast<QComboBox *>(editor) || !loadChoices(index))
        QItemDelegate::setEditorData(editor, index);
}

void ComboxDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                  const QModelIndex &index) const
{
    // The signal is a non-const member, so emitting it from this const override needs the cast.
    auto *self = const_cast<ComboxDelegate *>(this);
    auto *box = qobject_cast<QComboBox *>(editor);
    if (!box || !loadChoices(index)) {
        QItemDelegate::setModelData(editor, model, index);
        emit self->CurrentIndexChangeSignal(index, false);
        return;
    }
    const QString text = box->currentText();
    // The cell is written before the signal goes out, so a receiver reads the new value; an empty
    // text leaves the cell as it was.
    if (!text.isEmpty())
        model->setData(index, text, Qt::EditRole);
    emit self->CurrentIndexChangeSignal(index, true);
}

void ComboxDelegate::dothis(int index)
{
    Q_UNUSED(index)
}
