#include "transferrows.h"

#include "para/paracatalogue.h"
#include "serial/parameter.h"

#include <QHash>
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
    while (m->canFetchMore())
        m->fetchMore();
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
        if (level == QLatin1String("2") && !developer)
            continue;
        if (level == QLatin1String("1") && !factory)
            continue;
        if (!developer && isDeveloperGroup(text(page, i, GroupColumn)))
            continue;

        Row row;
        row.row = i;
        row.value = own->index(o, ValueColumn).data().toInt();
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

QString resultText(int code, Kind kind)
{
    QString reason;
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
    return QStringLiteral("<font color=") + colour.name() + QStringLiteral(">") + text.toHtmlEscaped()
           + QStringLiteral("</font><font color=black> </font>");
}
} // namespace Transfer
