/*
 * Turns ticked catalogue rows into a transfer batch and its result codes back into log text.
 * selectRows decides which page rows take part, queueTaken copies the taken ones into the lists
 * shared with the worker, and failedWrites matches the codes to page rows by position. The lists
 * and codes live in m_parameter._ParaTransfer and are touched here under its mutex. One code list
 * serves both write kinds, so starting either batch discards the results of the other.
 */
#include "transferrows.h"

#include "para/paracatalogue.h"
#include "serial/linkstate.h"
#include "serial/parameter.h"

#include <QHash>
#include <QMutexLocker>
#include <QObject>
#include <QSqlTableModel>

using namespace ParaCatalogue;

namespace Transfer
{
namespace {
QString text(QSqlTableModel *m, int row, int column)
{
    return m->index(row, column).data().toString();
}

void fetchAll(QSqlTableModel *m)
{
    // The model may load a large result in portions, and rowCount counts only the rows loaded so
    // far; without this loop later parameters would be missed.
    while (m->canFetchMore())
        m->fetchMore();
}

// The worker's lists of one write or download batch; each of the two kinds keeps its own.
struct WriteLists
{
    // The four lists run in parallel: entry k of each describes the same item, so they must be
    // cleared and appended together.
    QList<int> &row; // the page row of each item
    QList<int> &address;
    QList<int> &value;
    QList<qint16> &width;
    std::atomic<qint32> &index;
};

// Only Download is told apart; any other kind gets the write lists, so Read has no place here. The
// result holds references into the shared store, so using it needs the transfer mutex although
// obtaining it does not.
WriteLists writeLists(Kind kind)
{
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    if (kind == Kind::Download)
        return {pt.DownloadRow, pt.DownloadAddress, pt.DownloadValue, pt.DownloadWidth, pt.DownloadIndex};
    return {pt.WriteRow, pt.WriteAddress, pt.WriteValue, pt.WriteWidth, pt.WriteIndex};
}

// The worker starts at the first item with no results; the caller holds the transfer mutex.
void clearResults(const WriteLists &lists)
{
    m_parameter._ParaTransfer.ResultCode.clear();
    lists.index = 0;
}
} // namespace

QList<Row> selectRows(QSqlTableModel *page, QSqlTableModel *own, const QString &filter, Kind kind)
{
    own->setTable(QStringLiteral("Parameter"));
    own->setFilter(filter);
    own->setSort(m_parameter._ParaTable.CurGroup == QLatin1String("C") ? SeriesNumberColumn
                                                                        : NumberColumn,
                 Qt::AscendingOrder);
    own->select();
    fetchAll(page);
    const int n = page->rowCount();
    fetchAll(own);
    // Maps a parameter number to its row in `own`, so a parameter at page row 5 and own row 2 is
    // still matched. If a number occurs twice, the later row wins.
    QHash<QString, int> ownRows;
    for (int i = 0; i < own->rowCount(); ++i)
        ownRows.insert(storedNumber(own, i), i);

    const bool developer = m_parameter._Access.DeveloperMode;
    const bool factory = m_parameter._Access.FactoryMode;
    const bool servoOn = m_parameter._ServoState.ServoStatus == 2;
    QList<Row> rows;
    for (int i = 0; i < n; ++i) {
        // A parameter the fresh selection does not hold counts as not ticked.
        const int o = ownRows.value(storedNumber(page, i), -1);
        if (o < 0 || text(own, o, TickColumn) != QLatin1String("1"))
            continue;
        const QString level = text(page, i, LevelColumn);
        // The two flags are tested separately: level 2 needs DeveloperMode and level 1 needs
        // FactoryMode, so developer mode alone does not admit a level 1 row.
        if (level == QLatin1String("2") && !developer)
            continue;
        if (level == QLatin1String("1") && !factory)
            continue;
        if (!developer && isDeveloperGroup(text(page, i, GroupColumn)))
            continue;

        Row row;
        row.row = i;
        // The value comes from `own` because the page cell may hold the text of a choice, which
        // toInt would turn into 0.
        row.value = own->index(o, ValueColumn).data().toInt();
        // The refusals apply to writing only, and the read-only test comes first, so a read-only
        // row gives that reason even while the servo is on.
        if (kind != Kind::Read && text(page, i, AccessColumn) == QLatin1String("1")) {
            row.refusal = QObject::tr("只读参数，无法写入！");
        } else if (kind != Kind::Read && text(page, i, ConditionColumn) == QLatin1String("1")
                   && servoOn) {
            row.refusal = QObject::tr("当前驱动器处于使能状态，该参数需要停止使能才能写入！");
        } else {
            row.taken = true;
        }
        rows.append(row);
    }
    return rows;
}

int queueTaken(Kind kind, QSqlTableModel *page, const QList<Row> &rows)
{
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    const WriteLists lists = writeLists(kind);
    QMutexLocker lock(&pt.Mutex);
    // Clearing and refilling happen under one lock, so no other holder of the mutex sees lists of
    // unequal length or codes of an earlier batch.
    lists.row.clear();
    lists.address.clear();
    lists.value.clear();
    lists.width.clear();
    clearResults(lists);
    for (const Row &row : rows) {
        if (!row.taken)
            continue;
        // The page row is kept with the item because refused rows make positions differ: if rows
        // 2, 4 and 7 are listed and 4 is refused, item 1 is row 7.
        lists.row.append(row.row);
        lists.address.append(page->index(row.row, AddressColumn).data().toInt());
        lists.value.append(row.value);
        lists.width.append(qint16(page->index(row.row, WidthColumn).data().toInt()));
    }
    return lists.row.size();
}

void restartBatch(Kind kind)
{
    QMutexLocker lock(&m_parameter._ParaTransfer.Mutex);
    clearResults(writeLists(kind));
}

QString writeRowText(QSqlTableModel *page, int row, const QString &valueLabel, const QString &tail)
{
    return QObject::tr("【写参数号】 ") + text(page, row, NumberColumn) + QObject::tr("【写参数名称】 ")
           + text(page, row, NameColumn) + valueLabel + tail;
}

int failedWrites(Kind kind, QSqlTableModel *page, int selected, QStringList *lines)
{
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    QList<qint16> codes;
    QList<int> rows;
    {
        QMutexLocker lock(&pt.Mutex);
        // Codes and rows are copied together under the lock; the log lines are then built from the
        // copies without holding up the worker.
        codes = pt.ResultCode;
        rows = writeLists(kind).row;
    }
    int failures = 0;
    for (int i = 0; i < codes.size(); ++i) {
        if (codes.at(i) == 0)
            continue;
        ++failures;
        // A code without a matching row still counts as a failure but gets no log line.
        const int r = rows.value(i, -1);
        if (r < 0)
            continue;
        *lines << writeRowText(page, r, QObject::tr("【写参数值】 "),
                               text(page, r, ValueColumn) + QObject::tr("【")
                                   + resultText(codes.at(i), kind) + QObject::tr("】"));
    }
    // Items without a code were never reached. With 5 selected and codes 0, 3, 0 there is one
    // refusal and two unreached items, giving 3 failures; qMax keeps surplus codes from lowering
    // the count.
    return failures + qMax(0, selected - int(codes.size()));
}

int resultOf(int k)
{
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    QMutexLocker lock(&pt.Mutex);
    return pt.ResultCode.value(k, 0);
}

int acknowledged()
{
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    QMutexLocker lock(&pt.Mutex);
    // Code 0 means success, and an item not yet served has no entry, so pending items are not
    // counted.
    return int(pt.ResultCode.count(0));
}

bool lostWithLink(int k)
{
    // resultOf gives 0 for an item without a code, so a pending item is not taken for a lost one.
    return resultOf(k) != 0 && LinkState::isDown();
}

QString writeTotals(int total, int success)
{
    return QObject::tr("当前写参数总数:") + QString::number(total) + QObject::tr("  当前写成功数:")
           + QString::number(success);
}

QString resultText(int code, Kind kind)
{
    QString reason;
    // Callers pass codes of failed items; 0 has no case of its own and would read as an unknown
    // error, as do gaps such as 7 and 9.
    switch (code) {
    case 1: reason = QObject::tr("指令错误"); break;
    case 2: reason = QObject::tr("地址错误，访问了非法地址"); break;
    case 3: reason = QObject::tr("数据值错误"); break;
    case 4: reason = QObject::tr("从站设备故障，从站内部处理出现异常"); break;
    case 5: reason = QObject::tr("指令接受确认，但指令执行未完成"); break;
    case 6: reason = QObject::tr("从设备忙，无法响应指令"); break;
    case 8: reason = QObject::tr("校验码错误"); break;
    case 10: reason = QObject::tr("无访问权限"); break;
    case 11: reason = QObject::tr("数据长度不正确"); break;
    case 12: reason = QObject::tr("帧格式异常"); break;
    case 13: reason = QObject::tr("其他错误"); break;
    case 100: reason = QObject::tr("读取超时"); break;
    case 101: reason = QObject::tr("上位读串口数据为空"); break;
    case 102: reason = QObject::tr("上位读串口数据长度不对"); break;
    case 103: reason = QObject::tr("上位读串口数据错误"); break;
    default: reason = QObject::tr("未知错误"); break;
    }
    return reason + (kind == Kind::Read ? QObject::tr(",参数读取失败！") : QObject::tr(",参数写失败！"));
}

QString colouredLine(const QString &text, const QColor &colour)
{
    // Escaping keeps a "<" in the text from opening a tag. The closing black space leaves black as
    // the last format, so a plain line appended next does not take over this colour.
    return QStringLiteral("<font color=") + colour.name() + QStringLiteral(">") + text.toHtmlEscaped()
           + QStringLiteral("</font><font color=black> </font>");
}
} // namespace Transfer
