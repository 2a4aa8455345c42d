#ifndef MONITORFORMAT_H
#define MONITORFORMAT_H

#include <QString>
#include <QtGlobal>

// Texts of the status monitor's value windows, kept free of widgets so they can be checked on
// their own.
namespace MonitorFormat
{
// Monitor items offered in every window; the position in the list picks the display format.
enum { ItemCount = 26 };

// Register of a monitor item text such as "P1352 AI1采样电压": the two group digits are
// hexadecimal (high byte), the two number digits decimal (low byte), so P1352 is 0x1334.
// Returns -1 for a text that does not start with "Pggnn".
int registerOf(const QString &itemText);

// The reading `raw` (the register's 16 bits as 0..65535) as window text for the item at
// `position`, scaled and with its unit; `turns` is the (translated) unit of the multi-turn
// position. An empty string for a position outside the list.
QString format(int position, qint32 raw, const QString &turns);
}

#endif // MONITORFORMAT_H
