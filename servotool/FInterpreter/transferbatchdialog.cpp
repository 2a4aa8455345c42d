/*
 * Carries a write batch from selection to its single end report. queueBatch fills the shared
 * transfer lists, beginRun resets the results and sets `running`, and takesProgress and
 * takesFinish let worker reports through only while that flag stands. A lost link noticed in any
 * of the report handlers goes to endOnLostLink, which the derived dialog supplies.
 */
#include "transferbatchdialog.h"

#include "System/drivejob.h"
#include "serial/linkstate.h"
#include "serial/parameter.h"
#include "sql/data_sql.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlTableModel>
#include <QTextBrowser>

TransferBatchDialog::TransferBatchDialog(Transfer::Kind kind, QSqlTableModel *pageModel,
                                         QWidget *parent)
    : QDialog(parent)
    , pageModel(pageModel)
    , ownModel(new QSqlTableModel(this, m_database))
    , kind(kind)
{
}

void TransferBatchDialog::GetWarming(int index)
{
    if (LinkState::isDown(index))
        endOnLostLink();
}

bool TransferBatchDialog::refuseWhileOtherJob(QTextBrowser *log, QPushButton *start)
{
    const DriveJob::Job other = DriveJob::running();
    if (other == DriveJob::Job::None)
        return false;
    log->clear();
    log->append(Transfer::colouredLine(DriveJob::refusalText(other), Qt::red));
    start->setEnabled(false);
    // A zero count also stops a derived dialog that checks it from starting an earlier selection.
    selected = 0;
    return true;
}

QList<Transfer::Row> TransferBatchDialog::queueBatch(const QString &filter)
{
    const QList<Transfer::Row> rows = Transfer::selectRows(pageModel, ownModel, filter, kind);
    pageRows = pageModel->rowCount();
    // Only taken rows count here, so `selected` can be smaller than the list returned, which keeps
    // refused rows for the log.
    selected = Transfer::queueTaken(kind, pageModel, rows);
    // Its statement must not outlive the selection: the catalogue is closed under it later.
    ownModel->clear();
    return rows;
}

void TransferBatchDialog::beginRun(QProgressBar *bar, QPushButton *start)
{
    ++runs;
    bar->setValue(0);
    // The reset comes before the caller raises its request; done later, it could wipe codes the
    // worker had already stored.
    Transfer::restartBatch(kind);
    start->setEnabled(false);
    m_parameter._modbus.CyclicPoll = false;
    running = true;
}

bool TransferBatchDialog::takesProgress(int value)
{
    // A batch the link ended keeps its bar where the drive last answered.
    if (!running)
        return false;
    // Reports count items from 1, so a value of 3 concerns index 2, while 0 names no item.
    if (value > 0 && Transfer::lostWithLink(value - 1)) {
        endOnLostLink();
        return false;
    }
    return true;
}

bool TransferBatchDialog::takesFinish()
{
    // A batch ended by a lost link has been reported already.
    if (!running)
        return false;
    if (LinkState::isDown()) {
        endOnLostLink();
        return false;
    }
    // Cleared before the caller shows its result, so a link loss arriving while a message box is
    // open finds no batch to end.
    running = false;
    return true;
}

int TransferBatchDialog::logFailures(QTextBrowser *log, QLabel *totals)
{
    QStringList lines;
    const int failures = Transfer::failedWrites(kind, pageModel, selected, &lines);
    for (const QString &line : lines)
        log->append(Transfer::colouredLine(line, Qt::red));
    totals->setText(Transfer::writeTotals(selected, selected - failures));
    return failures;
}
