#ifndef TRANSFERROWS_H
#define TRANSFERROWS_H

#include <QColor>
#include <QList>
#include <QString>

class QSqlTableModel;

// What the read, write and download dialogs share: which ticked rows of the catalogue take part
// in a transfer, the texts of the worker's result codes and the markup of a coloured log line.
namespace Transfer
{
enum class Kind { Read, Write, Download };

// One row the rule looked at and either took or refused (only the write and download dialogs
// refuse rows: read-only, or writable only with the servo off while it is on).
struct Row
{
    int row = 0;      // index in the page model (and in the selection model)
    bool taken = false;
    QString refusal;  // the reason shown for a refused row
};

// Reloads `own` on table "Parameter" with `filter`, sorted like the page (by the communication
// number in group "C", else by the parameter number), and walks the page model's rows: a row is
// considered when `own` shows it ticked, the access level permits its permission level and, below
// the developer level, its group is not one of the developer groups. Skipped rows leave no entry.
QList<Row> selectRows(QSqlTableModel *page, QSqlTableModel *own, const QString &filter, Kind kind);

// Text for a failed item: the reason for `code` followed by ",参数读取失败！" (read) or
// ",参数写失败！" (write, download).
QString resultText(int code, Kind kind);

// A rich-text log paragraph in `colour`; the text is shown as it stands (catalogue texts such as
// "3-位置<->速度" hold markup characters).
QString colouredLine(const QString &text, const QColor &colour);
}

#endif // TRANSFERROWS_H
