#ifndef TRANSFERROWS_H
#define TRANSFERROWS_H

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class QSqlTableModel;

// What the read, write and download dialogs share: which ticked rows of the catalogue take part
// in a transfer, how a write or download batch is handed to the worker and judged, the texts of
// the worker's result codes and the markup of a coloured log line.
namespace Transfer
{
enum class Kind { Read, Write, Download };

// One row the rule looked at and either took or refused (only the write and download dialogs
// refuse rows: read-only, or writable only with the servo off while it is on).
struct Row
{
    int row = 0;      // index in the page model
    int value = 0;    // the parameter's current value in the catalogue
    bool taken = false;
    QString refusal;  // the reason shown for a refused row
};

// Reloads `own` on table "Parameter" with `filter` and walks the page model's rows in the order
// the table shows them: a row is considered when `own` holds its parameter ticked, the access
// level permits its permission level and, below the developer level, its group is not one of the
// developer groups. Skipped rows leave no entry. Tick and value are looked up by the row's
// parameter number, so the two models may be sorted differently (a search in the communication
// group sorts the page by number while the group's sort is by series number).
QList<Row> selectRows(QSqlTableModel *page, QSqlTableModel *own, const QString &filter, Kind kind);

// Starts a new write or download batch (`kind`) with the worker: the earlier batch of that kind
// and the result codes go, and every taken row of `rows` is queued with its address and width
// from the page and its value from the catalogue. Returns the number of items queued.
int queueTaken(Kind kind, QSqlTableModel *page, const QList<Row> &rows);
// Starts the queued write or download batch (`kind`) again from its first item: the result codes
// of an earlier run go.
void restartBatch(Kind kind);

// A log line about page row `row` of a write or download: its number and name, then
// `valueLabel` and `tail`.
QString writeRowText(QSqlTableModel *page, int row, const QString &valueLabel, const QString &tail);

// The failed items of the finished write or download batch (`kind`) of `selected` items: a log
// line for each item the drive refused, and their number with the items the worker never got to
// (a batch ended early did not reach the drive with them either).
int failedWrites(Kind kind, QSqlTableModel *page, int selected, QStringList *lines);

// The result code of item `k` of the running batch, 0 while it has none yet.
int resultOf(int k);
// Items of the running batch the drive acknowledged so far.
int acknowledged();
// A batch's progress report of item `k` that the lost link made: the item failed and the link is
// down, so it was not the drive's answer (the worker fails every item it can no longer send).
bool lostWithLink(int k);

// The totals line of a write or download dialog.
QString writeTotals(int total, int success);

// Text for a failed item: the reason for `code` followed by ",参数读取失败！" (read) or
// ",参数写失败！" (write, download).
QString resultText(int code, Kind kind);

// A rich-text log paragraph in `colour`; the text is shown as it stands (catalogue texts such as
// "3-位置<->速度" hold markup characters).
QString colouredLine(const QString &text, const QColor &colour);
}

#endif // TRANSFERROWS_H
