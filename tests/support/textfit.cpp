/*
 * Reports texts that are wider than the space their widgets give them. cutTexts() activates the
 * root's layout first, because the widths it reads are only right once the layout has placed the
 * children. It then passes each descendant visible to the root to the check for its class. Each
 * check works out the pixels the style leaves for text, compares them with the text's width in the
 * widget's own font, and appends what does not fit to one shared list.
 */
#include "textfit.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>

namespace
{
// Text with line breaks is drawn line by line, so its widest line decides; an empty text gives 0.
int widest(const QFontMetrics &fm, const QString &text)
{
    int w = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        w = qMax(w, fm.horizontalAdvance(line));
    return w;
}

QString entry(const QWidget *w, const QString &text)
{
    return w->objectName() + QStringLiteral(": ") + text;
}

void checkLabel(QLabel *label, QStringList &cut)
{
    const QString text = label->text();
    if (text.trimmed().isEmpty() || label->wordWrap() || Qt::mightBeRichText(text))
        return;
    // The margin lies on both sides, the indent on one. With a negative indent QLabel itself
    // indents a framed label by half the width of "x", and an unframed one not at all.
    int room = label->contentsRect().width() - 2 * label->margin();
    if (label->indent() > 0)
        room -= label->indent();
    else if (label->indent() < 0 && label->frameWidth() > 0)
        room -= label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    if (widest(label->fontMetrics(), text) > room)
        cut << entry(label, text);
}

void checkButton(QPushButton *button, QStringList &cut)
{
    QString text = button->text();
    // The ampersand marks the shortcut letter and is not drawn, so measuring it would report texts
    // that fit.
    text.remove(QLatin1Char('&'));
    if (text.trimmed().isEmpty())
        return;
    QStyleOptionButton option;
    option.initFrom(button);
    option.features = button->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
    int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    // An icon shares the contents with the text: a 16 pixel icon and the 4 pixel gap reduce 100
    // pixels of room to 80.
    if (!button->icon().isNull())
        room -= button->iconSize().width() + 4;
    if (widest(button->fontMetrics(), text) > room)
        cut << entry(button, text);
}

void checkCombo(QComboBox *combo, QStringList &cut)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    // The edit field leaves out the arrow and the frame, the part the text cannot use.
    const int room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
    for (int i = 0; i < combo->count(); ++i)
        if (combo->fontMetrics().horizontalAdvance(combo->itemText(i)) > room)
            cut << entry(combo, combo->itemText(i));
}

void checkTabs(QTabBar *bar, QStringList &cut)
{
    // On a west or east bar the text runs along the tab's height, so that side must hold it.
    const bool vertical = bar->shape() == QTabBar::RoundedWest || bar->shape() == QTabBar::RoundedEast
                          || bar->shape() == QTabBar::TriangularWest || bar->shape() == QTabBar::TriangularEast;
    const int padding = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
    for (int i = 0; i < bar->count(); ++i) {
        const int need = bar->fontMetrics().horizontalAdvance(bar->tabText(i)) + padding;
        const QSize have = bar->tabRect(i).size();
        if ((vertical ? have.height() : have.width()) < need)
            cut << entry(bar->parentWidget() ? bar->parentWidget() : bar, bar->tabText(i));
    }
}

void checkTable(QTableView *view, QStringList &cut)
{
    QHeaderView *header = view->horizontalHeader();
    QAbstractItemModel *model = view->model();
    if (!model)
        return;
    const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // Both sides count: a focus margin of 2 gives 2 * (2 + 1) = 6, so a 95 pixel text needs 101
    // and is cut in a column of 100.
    const int cellMargin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    for (int c = 0; c < model->columnCount(); ++c) {
        if (view->isColumnHidden(c))
            continue;
        const int width = view->columnWidth(c);
        const QString title = model->headerData(c, Qt::Horizontal).toString();
        if (header->isVisible() && header->fontMetrics().horizontalAdvance(title) + 2 * headerMargin > width)
            cut << entry(view, title);
        for (int r = 0; r < model->rowCount(); ++r) {
            const QString text = model->index(r, c).data().toString();
            if (!view->isRowHidden(r) && view->fontMetrics().horizontalAdvance(text) + cellMargin > width)
                cut << entry(view, text);
        }
    }
}
} // namespace

QStringList TextFit::cutTexts(QWidget *root)
{
    QStringList cut;
    // Measured as the window is laid out when it is shown.
    if (QLayout *layout = root->layout())
        layout->activate();
    // The search goes through all levels but leaves out the root itself. isVisibleTo() tells what
    // would show if the root were shown, so the root need not be on screen.
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(root))
            continue;
        if (auto *label = qobject_cast<QLabel *>(w))
            checkLabel(label, cut);
        else if (auto *button = qobject_cast<QPushButton *>(w))
            checkButton(button, cut);
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            checkCombo(combo, cut);
        else if (auto *bar = qobject_cast<QTabBar *>(w))
            checkTabs(bar, cut);
        else if (auto *table = qobject_cast<QTableView *>(w))
            checkTable(table, cut);
    }
    return cut;
}
