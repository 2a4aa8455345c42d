#include "GAIN/atuotuneres.h"
#include "ui_atuotuneres.h"

#include "System/fittexts.h"
#include "para/readonlydelegate.h"
#include "serial/parameter.h"

#include <QHeaderView>
#include <QTableWidgetItem>

namespace
{
// Table row r shows ResultList entry kRows[r][0]; it is hidden when that value equals TuneList
// entry kRows[r][1] (the value before tuning). The load inertia ratio 0x0303 is not among the
// values read before tuning, so its row has nothing to compare with and is always shown.
const int kRows[7][2] = {{4, 0}, {5, 1}, {6, 2}, {7, 3}, {8, 7}, {9, 8}, {10, -1}};
}

AtuoTuneRes::AtuoTuneRes(QWidget *parent) : QDialog(parent), ui(new Ui::AtuoTuneRes)
{
    ui->setupUi(this);
    ui->tableWidget->verticalHeader()->hide();
    // Lives as long as the program, like the table it serves.
    auto *readOnly = new ReadOnlyDelegate();
    for (int c = 0; c < ui->tableWidget->columnCount(); ++c)
        ui->tableWidget->setItemDelegateForColumn(c, readOnly);
    FitTexts::widenColumns(ui->tableWidget);
}

AtuoTuneRes::~AtuoTuneRes()
{
    delete ui;
}

void AtuoTuneRes::closeThis()
{
    close();
}

void AtuoTuneRes::LoadPara()
{
}

void AtuoTuneRes::showEvent(QShowEvent *event)
{
    Q_UNUSED(event)
    const JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    // Positioning time and overshoot are plain counts; vibration level and load rate are in 0.1 %.
    ui->label_3->setText(QString::number(jg.ResultList[0].Value));
    ui->label_4->setText(QString::number(jg.ResultList[1].Value * 0.1, 'f', 1));
    ui->label_6->setText(QString::number(jg.ResultList[2].Value * 0.1, 'f', 1));
    ui->label_8->setText(QString::number(jg.ResultList[3].Value));

    for (int row = 0; row < 7; ++row) {
        const quint16 tuned = jg.ResultList[kRows[row][0]].Value;
        const int before = kRows[row][1];
        if (before >= 0 && jg.TuneList[before].Value == tuned) {
            ui->tableWidget->hideRow(row);
            continue;
        }
        ui->tableWidget->showRow(row);
        ui->tableWidget->setItem(row, 2, new QTableWidgetItem(QString::number(tuned)));
    }
}

void AtuoTuneRes::closeEvent(QCloseEvent *event)
{
    Q_UNUSED(event)
    ui->label_3->setText(QStringLiteral("0"));
    ui->label_4->setText(QStringLiteral("0"));
    ui->label_6->setText(QStringLiteral("0"));
    ui->label_8->setText(QStringLiteral("0"));
}
