/*
 * Turns raw alarm record words into display text and pulls one alarm's name and remedy out of the
 * alarm text stream. The lookup walks the stream once, counting non-blank lines after the header,
 * and passes the two text lines through the value splitter, which in turn undoes the escapes. No
 * state is kept between calls, but the lookup consumes the stream from its current position to the
 * end.
 */
#include "ALARM/alarmtext.h"

#include <QStringList>
#include <QTextStream>

QString AlarmText::time(qint32 raw)
{
    // The unsigned cast keeps a count with the top bit set positive: raw -1 gives 429496729.5.
    return QString::number(quint32(raw) / 10.0, 'f', 1);
}

QString AlarmText::speed(qint16 raw)
{
    return QString::number(raw);
}

QString AlarmText::current(qint16 raw)
{
    return QString::number(raw / 100.0, 'f', 2);
}

QString AlarmText::busVoltage(quint16 raw)
{
    return QString::number(raw / 10.0, 'f', 1);
}

QString AlarmText::terminals(qint32 raw)
{
    // Without the cast a set top bit would print as a minus sign; 5 gives "101".
    return QString::number(quint32(raw), 2);
}

namespace
{
int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}
} // namespace

QString AlarmText::unescapeIni(const QString &value)
{
    QString out;
    out.reserve(value.size());
    const int n = value.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('"'))
            continue;
        // A backslash that ends the value has nothing to escape and is kept as text.
        if (c != QLatin1Char('\\') || i + 1 >= n) {
            out += c;
            continue;
        }
        const QChar e = value.at(++i);
        switch (e.unicode()) {
        case 'x': {
            // As the settings class reads it: every hex digit that follows belongs to the code.
            uint code = 0;
            int digits = 0;
            while (i + 1 < n && hexValue(value.at(i + 1)) >= 0) {
                // Digits are taken greedily, so "\x41g" gives "A" and "g", but "\x41b" is the
                // single code 0x041B.
                code = (code << 4) | uint(hexValue(value.at(++i)));
                ++digits;
            }
            if (digits > 0)
                out += QChar(ushort(code & 0xFFFF));
            break;
        }
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 'a': out += QLatin1Char('\a'); break;
        case 'b': out += QLatin1Char('\b'); break;
        case 'f': out += QLatin1Char('\f'); break;
        case 'v': out += QLatin1Char('\v'); break;
        case '0': out += QChar(0); break;
        default: out += e; break; // "\\", "\"", "\'", "\?" and anything else stand for themselves
        }
    }
    return out;
}

QString AlarmText::lineValue(const QString &line)
{
    // A later "=" cuts the text short: "name=a=b" yields "a".
    const QStringList parts = line.trimmed().split(QLatin1Char('='), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return QString();
    return unescapeIni(parts.at(1).trimmed());
}

AlarmText::Details AlarmText::lookup(QTextStream &in, const QString &header)
{
    // Position after the header: 2..6 the five lines passed over, 7 the name, 8 the remedy.
    enum { Idle = 0, AfterHeader = 2, NameLine = 7, SolutionLine = 8, Done = 9 };
    Details details;
    int position = Idle;
    QString line;
    while (in.readLineInto(&line)) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Tested before the position, so a repeated header restarts the count and its lines
        // replace the earlier ones.
        if (trimmed == header) {
            details.found = true;
            details.lines.clear();
            position = AfterHeader;
        } else if (position >= AfterHeader && position < NameLine) {
            // Five lines take the position from 2 to 7.
            ++position;
        } else if (position == NameLine) {
            details.lines.append({false, lineValue(trimmed)});
            position = SolutionLine;
        } else if (position == SolutionLine) {
            details.lines.append({true, lineValue(trimmed)});
            position = Done;
        } else {
            position = Idle;
        }
    }
    return details;
}
