#ifndef ALARMTEXT_H
#define ALARMTEXT_H

#include <QList>
#include <QString>
#include <QtGlobal>

class QTextStream;

// Texts of the alarm history, kept free of widgets: the cells of one history record and the
// name and remedy of an alarm number from the alarm text file.
namespace AlarmText
{
// Fault time, stored in 0.1 s as an unsigned 32-bit count: seconds with one decimal.
QString time(qint32 raw);
// Motor speed in rpm, signed.
QString speed(qint16 raw);
// Phase current, stored in 0.01 A, signed: amperes with two decimals.
QString current(qint16 raw);
// Bus voltage, stored in 0.1 V: volts with one decimal.
QString busVoltage(quint16 raw);
// Terminal word: one binary digit per terminal, no leading zeros ("0" for none).
QString terminals(qint32 raw);

// Undoes the escapes of the settings class's INI values: "\xHHHH" (as many hex digits as follow)
// for characters outside Latin-1, "\\", "\"", "\n", "\t", "\r", "\a", "\b", "\f", "\v", "\0",
// and drops the quotes around a quoted value. The alarm text file stores its Chinese texts this
// way so that the main window, which reads it by key without a text codec, gets them right.
QString unescapeIni(const QString &value);
// The value of a "key=value" line: the second of the parts between "=" signs, empty parts
// dropped, escapes undone. Empty when there is none.
QString lineValue(const QString &line);

struct DetailLine
{
    bool isSolution; // false: the alarm's name; true: its cause and remedy
    QString text;
};

struct Details
{
    bool found = false;      // the group header was found; the details are replaced
    QList<DetailLine> lines; // what follows the last header found, in order
};

// Looks the alarm number up in the alarm text file by line position: after the group header
// "[AlarmId:<code>]" (`header`, already built) the five lines Priority, ClearAble, AutoClear,
// effectTime and type are passed over, the sixth non-blank line gives the name and the seventh
// the cause and remedy. Blank lines do not count.
Details lookup(QTextStream &in, const QString &header);
}

#endif // ALARMTEXT_H
