#include "notchfilter.h"
#include "ui_notchfilter.h"

#include "System/fittexts.h"
#include "para/readonlydelegate.h"
#include "reconnect.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QMessageBox>
#include <QTableWidgetItem>

namespace
{
constexpr int kValueColumn = 1;
}

NotchFilter::NotchFilter(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::NotchFilter)
{
    ui->setupUi(this);
    for (int row = 0; row < kRows; ++row)
        if (QTableWidgetItem *item = ui->tableWidget->item(row, kValueColumn))
            accepted[row] = item->text().toInt();
    auto *readOnly = new ReadOnlyDelegate;
    readOnly->setParent(this);
    ui->tableWidget->verticalHeader()->setVisible(false);
    for (int column = 0; column < ui->tableWidget->columnCount(); ++column) {
        if (column == kValueColumn)
            continue;
        ui->tableWidget->setItemDelegateForColumn(column, readOnly);
        for (int row = 0; row < ui->tableWidget->rowCount(); ++row)
            if (QTableWidgetItem *item = ui->tableWidget->item(row, column))
                item->setBackground(QBrush(QColor(222, 222, 222)));
    }
    fitTable();
    reconnect(ui->tableWidget, SIGNAL(cellChanged(int, int)), this, SLOT(OnTableEnter(int, int)));
}

NotchFilter::~NotchFilter()
{
    delete ui;
}

void NotchFilter::fitTable()
{
    QTableWidget *table = ui->tableWidget;
    FitTexts::widenColumns(table);
    // The window widens with its columns, so no name or range hides behind a scroll bar.
    int width = 2 * table->frameWidth();
    for (int column = 0; column < table->columnCount(); ++column)
        width += table->columnWidth(column);
    table->setMinimumWidth(qMax(table->minimumWidth(), width));
    FitTexts::growWindow(this);
}

bool NotchFilter::inRange(int row, int value)
{
    switch (row) {
    case 0:
    case 3:
        return value > 49 && value <= 4000;
    case 1:
    case 4:
        return value >= 0 && value <= 20;
    case 2:
    case 5:
        return value >= 0 && value <= 99;
    default:
        return false;
    }
}

// A double click needs nothing remembered: every row keeps its last accepted value.
void NotchFilter::OnTableEnter(QModelIndex index)
{
    Q_UNUSED(index)
}

void NotchFilter::OnTableEnter(int Row, int Column)
{
    if (restoring || Column != kValueColumn || Row < 0 || Row >= kRows)
        return;
    // The changed cell itself: when an edit is committed by clicking another cell, the current
    // cell has already moved on.
    QTableWidgetItem *item = ui->tableWidget->item(Row, Column);
    const int value = item ? item->text().toInt() : 0;
    if (inRange(Row, value)) {
        accepted[Row] = value;
        return;
    }
    restoring = true;
    if (item)
        item->setText(QString::number(accepted[Row]));
    else
        ui->tableWidget->setItem(Row, kValueColumn, new QTableWidgetItem(QString::number(accepted[Row])));
    restoring = false;
    // The entry arrives while the view is still committing its editor. A modal box opened in
    // there would take the editor's focus in the middle of the commit and leave the view holding
    // an editor that is gone, which the next click into the table trips over. So the warning
    // comes once the commit is over.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QMessageBox::critical(this, tr("警告："), tr("参数设置超出范围或数据类型错误，请重新输入！"),
                                  QMessageBox::Ok);
        },
        Qt::QueuedConnection);
}
