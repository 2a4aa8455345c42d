/*
 * Decides whether one dotted version precedes another by comparing the parts as numbers, so 1.9 is
 * older than 1.10.
 */
#include "versioninfo.h"

#include <QStringList>
#include <algorithm>

namespace {
// The numbers of a dotted version, or an empty list when it is not one.
QList<qulonglong> dottedNumbers(const QString &version)
{
    QList<qulonglong> numbers;
    for (const QString &part : version.split('.')) {
        // The digit check rejects empty parts and the surrounding spaces toULongLong would skip;
        // ok catches numbers beyond 64 bits.
        bool digits = !part.isEmpty();
        for (const QChar c : part)
            digits = digits && c >= '0' && c <= '9';
        bool ok = false;
        const qulonglong n = part.toULongLong(&ok, 10);
        if (!digits || !ok)
            return {};
        numbers << n;
    }
    return numbers;
}
} // namespace

bool VersionInfo::isOlder(const QString &offered, const QString &current)
{
    QList<qulonglong> a = dottedNumbers(offered);
    QList<qulonglong> b = dottedNumbers(current);
    // False therefore also means "not comparable", not just equal or newer.
    if (a.isEmpty() || b.isEmpty())
        return false;
    // Zero padding makes 1.2 equal to 1.2.0, so neither is older.
    while (a.size() < b.size())
        a << 0;
    while (b.size() < a.size())
        b << 0;
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}
