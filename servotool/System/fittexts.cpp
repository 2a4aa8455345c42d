/*
 * Raises minimum sizes and column widths to what the current texts need, so call these after the
 * texts are set.
 */
#include "System/fittexts.h"

#include <QHeaderView>
#include <QLayout>
#include <QTableView>
#include <QWidget>

void FitTexts::coverLayout(QWidget *widget)
{
    if (QLayout *layout = widget->layout())
        widget->setMinimumSize(widget->minimumSize().expandedTo(layout->totalMinimumSize()));
}

void FitTexts::growWindow(QWidget *window)
{
    coverLayout(window);
    // Reads the minimum just raised above; a larger window keeps its size.
    window->resize(window->size().expandedTo(window->minimumSize()));
}

void FitTexts::widenColumns(QTableView *table)
{
    QHeaderView *header = table->horizontalHeader();
    // The table's own hint is reached through its public base.
    const QAbstractItemView *view = table;
    for (int c = 0; c < header->count(); ++c) {
        const int need = qMax(view->sizeHintForColumn(c), header->sectionSizeHint(c));
        // Hints of 80 and 95 widen a 60 column to 95; one of 120 stays.
        if (table->columnWidth(c) < need)
            table->setColumnWidth(c, need);
    }
}

void FitTexts::keepWhole(QWidget *widget, int formWidth)
{
    // Starting from formWidth, not the current minimum, lets the minimum drop again after a
    // shorter text.
    widget->setMinimumWidth(qMax(formWidth, widget->sizeHint().width()));
}
