#ifndef INERTIARATIO_H
#define INERTIARATIO_H

#include <QString>

// The load-inertia ratio P0815 travels in units of 0.01 (1.05 is the word 105); the ratio fields
// show it with two decimals.
namespace InertiaRatio
{
// The word as the fields show it: 105 -> "1.05".
QString text(quint16 value);

// A typed ratio in units of 0.01, cut toward zero after the second decimal ("1.999" -> 199,
// "-0.5" -> -50). The decimal text is scaled digit by digit, so every two-decimal entry gives
// exactly its own word back. False for anything but an optional sign, digits and at most one
// point ("abc", "1,05", "1e3", "."); a number too long for any word comes back as a huge value,
// which the range check then refuses.
bool scaled(const QString &entry, qint64 *value);
}

#endif // INERTIARATIO_H
