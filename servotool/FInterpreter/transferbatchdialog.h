#ifndef TRANSFERBATCHDIALOG_H
#define TRANSFERBATCHDIALOG_H

#include "FInterpreter/transferrows.h"

#include <QDialog>
#include <QList>

class QLabel;
class QProgressBar;
class QPushButton;
class QSqlTableModel;
class QTextBrowser;

// What the write and download dialogs share: one batch of ticked parameters queued with the
// worker, started again from its first item on each run, and its end reported once, whether the
// worker finished it or the link went.
class TransferBatchDialog : public QDialog
{
    Q_OBJECT

public:
    TransferBatchDialog(Transfer::Kind kind, QSqlTableModel *pageModel, QWidget *parent);

public slots:
    void GetWarming(int index);

protected:
    // While another job holds the drive its lists and results are not this dialog's to reset:
    // the log says which job runs and the start button stays off. True when refused.
    bool refuseWhileOtherJob(QTextBrowser *log, QPushButton *start);
    // Selects the ticked rows by `filter` and queues the taken ones as this dialog's batch; gives
    // every row looked at, taken or refused.
    QList<Transfer::Row> queueBatch(const QString &filter);
    // Starts a run of the queued batch from its first item; the caller then raises its request.
    void beginRun(QProgressBar *bar, QPushButton *start);
    // Whether a progress report belongs to the running batch; one the lost link made ends it.
    bool takesProgress(int value);
    // Whether the worker's finish report ends the running batch here; once the link is lost, the
    // batch ends as lost instead.
    bool takesFinish();
    // Logs the items that failed in red and shows the totals; gives the number of failures.
    int logFailures(QTextBrowser *log, QLabel *totals);
    // Ends the running batch because the link went: nothing of it is left to send or called a success.
    virtual void endOnLostLink() = 0;

    QSqlTableModel *pageModel;
    QSqlTableModel *ownModel;
    int runs = 0;
    int pageRows = 0;
    int selected = 0;
    // A batch of this dialog is with the worker; its end is reported once.
    bool running = false;

private:
    Transfer::Kind kind;
};

#endif // TRANSFERBATCHDIALOG_H
