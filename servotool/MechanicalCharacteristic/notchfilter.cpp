#include "notchfilter.h"
#include "ui_notchfilter.h"

#include "System/fittexts.h"
#include "para/readonlydelegate.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QMessageBox>
#include <QTableWidgetItem>

namespace
{
constexpr int kValueColumn = 1;
constexpr int kRows = 6;
}

NotchFilter::NotchFilter(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::NotchFilter)
{
    ui->setupUi(this);
    remembered = 1;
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
    disconnect(ui->tableWidget, SIGNAL(cellChanged(int, int)), this, SLOT(OnTableEnter(int, int)));
    connect(ui->tableWidget, SIGNAL(cellChanged(int, int)), this, SLOT(OnTableEnter(int, int)));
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

// The table reports the double click before it opens the editor, so this is the value before
// the edit.
void NotchFilter::OnTableEnter(QModelIndex index)
{
    remembered = index.data(Qt::DisplayRole).toString().toInt();
}

void NotchFilter::OnTableEnter(int Row, int Column)
{
    if (restoring || Column != kValueColumn || Row < 0 || Row >= kRows)
        return;
    // The changed cell itself: when an edit is committed by clicking another cell, the current
    // cell has already moved on.
    QTableWidgetItem *item = ui->tableWidget->item(Row, Column);
    const int value = item ? item->text().toInt() : 0;
    if (inRange(Row, value))
        return;
    QMessageBox::critical(this, tr("警告："), tr("参数设置超出范围或数据类型错误，请重新输入！"), QMessageBox::Ok);
    restoring = true;
    ui->tableWidget->setItem(Row, kValueColumn, new QTableWidgetItem(QString::number(remembered)));
    restoring = false;
}
