/*
 * Converts the inertia ratio between its 16-bit word in hundredths and decimal text, using
 * integers throughout so that no rounding error creeps in.
 */
#include "inertiaratio.h"

namespace
{
// Far above any 16-bit word, far below overflow: longer integer parts stop growing here.
constexpr qint64 kHuge = Q_INT64_C(1) << 40;
}

QString InertiaRatio::text(quint16 value)
{
    // The padding keeps the zero in 105, which would otherwise show as "1.5".
    return QString::number(value / 100) + QLatin1Char('.') + QString::number(value % 100).rightJustified(2, QLatin1Char('0'));
}

bool InertiaRatio::scaled(const QString &entry, qint64 *value)
{
    const QString t = entry.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        negative = t[i++] == QLatin1Char('-');

    qint64 whole = 0;
    int digits = 0;
    // isDigit() also accepts digits of other scripts, for which subtracting '0' gives no digit
    // value.
    for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i, ++digits)
        whole = qMin(kHuge, whole * 10 + (t[i].unicode() - '0'));

    qint64 hundredths = 0;
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        int place = 0;
        for (++i; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i, ++digits, ++place)
            if (place < 2)
                hundredths += (t[i].unicode() - '0') * (place == 0 ? 10 : 1);
    }
    // Digits on both sides of the point are counted, so "5." and ".5" pass while "." fails.
    if (digits == 0 || i != t.size())
        return false;
    const qint64 v = whole * 100 + hundredths;
    *value = negative ? -v : v;
    return true;
}
