/*
 * Maps register value types to codes, range checks and input validators, and adds helpers for
 * ordering texts and building brushes. A type name is looked up in a hash to get its code, and the
 * code then indexes typeRows or picks a switch case; the name overloads go through typeOf() and
 * the double check goes through its text form. The two validators judge a text while it is being
 * typed. The free functions keep no state: some order texts by their trailing number, the others
 * build gradient brushes and refit them to another rectangle.
 */
#include "datatypemanager.h"

#include <QCoreApplication>
#include <QIntValidator>
#include <QLinearGradient>
#include <QRadialGradient>
#include <cmath>

namespace
{
// A row's index is its type code, so rows cannot be reordered without changing isUnsigned() and
// createValidator(), which use the same numbers.
struct TypeRow
{
    const char *name;
    double low;
    double high;
};

// Inclusive ranges of the register value types, by code.
const TypeRow typeRows[] = {
    {QT_TRANSLATE_NOOP("DataTypeManager", "16位正整数"), 0, 65535},
    {QT_TRANSLATE_NOOP("DataTypeManager", "32位正整数"), 0, 4294967295.0},
    {QT_TRANSLATE_NOOP("DataTypeManager", "16位整数"), -32768, 32767},
    {QT_TRANSLATE_NOOP("DataTypeManager", "32位整数"), -2147483648.0, 2147483647.0},
    {QT_TRANSLATE_NOOP("DataTypeManager", "16位BCD正整数"), 0, 9999},
    {QT_TRANSLATE_NOOP("DataTypeManager", "32位BCD正整数"), 0, 99999999},
    {QT_TRANSLATE_NOOP("DataTypeManager", "32位浮点数"), 0, 0},
    {QT_TRANSLATE_NOOP("DataTypeManager", "布尔值"), 0, 1},
};
// Must equal the number of rows above: the constructor and isValid() bound their index with it.
const int typeCount = 8;
// The 0..0 of this row is not a range; isValid() returns before the range test for this code.
const int floatCode = 6;
} // namespace

// Names are translated once, here, so typeOf() knows them in the language installed when the
// object was built.
DataTypeManager::DataTypeManager()
{
    for (int code = 0; code < typeCount; ++code)
        types.insert(QCoreApplication::translate("DataTypeManager", typeRows[code].name), code);
}

// A name already present gets the new code. A code outside 0..7 can be stored, but isValid()
// refuses its values and createValidator() returns null for it.
bool DataTypeManager::addType(const QString &name, int code)
{
    types.insert(name, code);
    return true;
}

int DataTypeManager::typeOf(const QString &name) const
{
    return types.value(name, -1);
}

bool DataTypeManager::isValid(const QString &text, int code) const
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return false;
    if (code == floatCode)
        return true;
    // Integer types need a whole decimal number: "1e3" and "12.0" parse as doubles but stop here.
    text.toLongLong(&ok, 10);
    if (!ok)
        return false;
    // One unsigned comparison covers both ends: the -1 of an unknown name becomes 4294967295,
    // which is not below 8. It has to precede the row access.
    if (unsigned(code) >= unsigned(typeCount))
        return false;
    return value >= typeRows[code].low && value <= typeRows[code].high;
}

bool DataTypeManager::isValid(double value, int code) const
{
    // Ten significant digits write 4294967295 in full; with six it would read 4.29497e+09 and fail
    // the whole-number test.
    return isValid(QString::number(value, 'g', 10), code);
}

bool DataTypeManager::isValid(const QString &text, const QString &typeName) const
{
    return isValid(text, typeOf(typeName));
}

bool DataTypeManager::isValid(double value, const QString &typeName) const
{
    return isValid(value, typeOf(typeName));
}

bool DataTypeManager::isUnsigned(int code) const
{
    return code != 2 && code != 3 && code != floatCode;
}

bool DataTypeManager::isUnsigned(const QString &typeName) const
{
    return isUnsigned(typeOf(typeName));
}

// The new validator belongs to parent; without one the caller has to delete it. An unknown type
// gives null.
QValidator *DataTypeManager::createValidator(int code, QObject *parent) const
{
    switch (code) {
    case 0:
        return new QIntValidator(0, 65535, parent);
    case 1:
        // Beyond int: a double validator without decimals.
        return new QDoubleValidator(0, 4294967295.0, 0, parent);
    case 2:
        return new QIntValidator(-32768, 32767, parent);
    case 3:
        // Without bounds QIntValidator spans the whole int range, which is that of the signed
        // 32-bit type.
        return new QIntValidator(parent);
    case 4:
        return new QIntValidator(0, 9999, parent);
    case 5:
        return new QIntValidator(0, 99999999, parent);
    case 6:
        return new QDoubleValidator(parent);
    case 7:
        return new QIntValidator(0, 1, parent);
    default:
        return nullptr;
    }
}

QValidator *DataTypeManager::createValidator(const QString &typeName, QObject *parent) const
{
    return createValidator(typeOf(typeName), parent);
}

DoubleValidator::DoubleValidator(QObject *parent)
    : QDoubleValidator(parent)
{
}

DoubleValidator::DoubleValidator(double bottom, double top, int decimals, QObject *parent)
    : QDoubleValidator(bottom, top, decimals, parent)
{
}

QValidator::State DoubleValidator::validate(QString &input, int &) const
{
    if (input.isEmpty())
        return Intermediate;
    // A lone sign does not parse as a number, so it is let through here, and only if the range has
    // values of that sign.
    if ((input == QLatin1String("-") && bottom() < 0) || (input == QLatin1String("+") && top() > 0))
        return Intermediate;
    // "12." parses as 12 and has no digits after the dot, so the decimals test below would let it
    // pass.
    if (decimals() == 0 && input.endsWith(QLatin1Char('.')))
        return Invalid;
    bool ok = false;
    const double value = input.toDouble(&ok);
    if (!ok)
        return Invalid;
    const int dot = input.indexOf(QLatin1Char('.'));
    // With two decimals allowed, "1.234" has 5 - 1 - 1 = 3 digits after the dot and is refused.
    if (dot > 0 && input.size() - dot - 1 > decimals())
        return Invalid;
    if (value >= bottom() && value <= top())
        return Acceptable;
    // More digits move a negative value further down, so one above the top may still reach the
    // range; the next test is its mirror for positive values.
    if (value > top() && value < 0)
        return Intermediate;
    if (value > 0 && value < bottom())
        return Intermediate;
    return Invalid;
}

LengthValidator::LengthValidator(int minimum, int maximum, QObject *parent)
    : QValidator(parent), minimum(minimum), maximum(maximum)
{
}

QValidator::State LengthValidator::validate(QString &input, int &) const
{
    // Bytes are counted, not characters, so one Chinese character takes two or more. The unsigned
    // comparison turns a maximum of -1 into 4294967295.
    const unsigned bytes = unsigned(input.toLocal8Bit().size());
    // Too short is Intermediate, so typing can go on; too long is Invalid, so a line edit refuses
    // the keystroke.
    if (bytes < unsigned(minimum))
        return Intermediate;
    if (bytes > unsigned(maximum))
        return Invalid;
    return Acceptable;
}

int trailingNumber(const QString &text, QString *prefix)
{
    // Walks back over the digits: for "file10" start goes from 6 to 4, which gives the prefix
    // "file" and the number 10.
    int start = text.size();
    while (start > 0 && text.at(start - 1) >= QLatin1Char('0') && text.at(start - 1) <= QLatin1Char('9'))
        --start;
    if (prefix)
        *prefix = text.left(start);
    bool ok = false;
    const int number = text.mid(start).toInt(&ok, 10);
    return ok ? number : 0;
}

int compareNumbered(const QString &a, const QString &b)
{
    QString prefixA;
    QString prefixB;
    const int numberA = trailingNumber(a, &prefixA);
    const int numberB = trailingNumber(b, &prefixB);
    // Numbers count only between equal prefixes: "file9" and "file10" compare as 9 and 10. Leading
    // zeros do not matter, so "a07" equals "a7".
    if (prefixA == prefixB) {
        if (numberA == numberB)
            return 1;
        return numberA < numberB ? 2 : 0;
    }
    return prefixA < prefixB ? 2 : 0;
}

int compareNumberedLists(const QStringList &a, const QStringList &b)
{
    if (a.isEmpty())
        return 1;
    if (b.isEmpty())
        return 2;
    // Only the first entries decide; the checks above keep first() from being called on an empty
    // list.
    return compareNumbered(a.first(), b.first());
}

Qt::BrushStyle brushStyleOf(int fillStyle)
{
    if (fillStyle < 0)
        return Qt::NoBrush;
    // Up to 14 the numbers are those of Qt::BrushStyle and a cast is enough. Above that they
    // differ (16 is Qt's radial pattern), so ranges are mapped instead.
    if (fillStyle <= 14)
        return Qt::BrushStyle(fillStyle);
    if (fillStyle <= 22)
        return Qt::LinearGradientPattern;
    if (fillStyle <= 25)
        return Qt::RadialGradientPattern;
    return Qt::NoBrush;
}

QBrush makeFillBrush(int fillStyle, const QRectF &rect, const QColor &color1, const QColor &color2)
{
    const qreal x = rect.left();
    const qreal y = rect.top();
    const qreal w = rect.width();
    const qreal h = rect.height();
    // Two stops run from color1 to color2; three put color2 in the middle and return to color1.
    auto linear = [&](QPointF from, QPointF to, bool threeStops) {
        QLinearGradient gradient(from, to);
        gradient.setColorAt(0, color1);
        if (threeStops) {
            gradient.setColorAt(0.5, color2);
            gradient.setColorAt(1, color1);
        } else {
            gradient.setColorAt(1, color2);
        }
        return QBrush(gradient);
    };
    if (fillStyle >= 0 && fillStyle <= 14)
        return QBrush(color1, Qt::BrushStyle(fillStyle));
    switch (fillStyle) {
    case 15:
        return linear({x, y}, {x + w, y}, false);
    case 16:
        return linear({x, y}, {x + w, y}, true);
    case 17:
        return linear({x, y}, {x, y + h}, false);
    case 18:
        return linear({x, y}, {x, y + h}, true);
    case 19:
    case 23:
        return linear({x, y}, {x + w, y + h}, false);
    case 20:
        return linear({x, y}, {x + w, y + h}, true);
    case 21:
    case 24:
        return linear({x + w, y}, {x, y + h}, false);
    case 22:
        return linear({x + w, y}, {x, y + h}, true);
    case 25: {
        const QPointF centre(x + w / 2, y + h / 2);
        // Half the diagonal makes the circle pass through the corners: a 30 by 40 rectangle gives
        // 50 / 2 = 25.
        QRadialGradient gradient(centre, std::sqrt(w * w + h * h) / 2, centre);
        gradient.setColorAt(0, color2);
        gradient.setColorAt(1, color1);
        return QBrush(gradient);
    }
    default:
        return QBrush();
    }
}

QBrush fitBrushToRect(const QBrush &brush, const QRectF &rect)
{
    const QGradient *gradient = brush.gradient();
    if (!gradient)
        return brush;
    const qreal x = rect.left();
    const qreal y = rect.top();
    const qreal w = rect.width();
    const qreal h = rect.height();
    if (brush.style() == Qt::RadialGradientPattern) {
        QRadialGradient radial(*static_cast<const QRadialGradient *>(gradient));
        radial.setCenter(x + w / 2, y + h / 2);
        radial.setRadius(std::sqrt(w * w + h * h) / 2);
        QBrush fitted(radial);
        fitted.setTransform(brush.transform());
        return fitted;
    }
    if (brush.style() == Qt::LinearGradientPattern) {
        QLinearGradient linear(*static_cast<const QLinearGradient *>(gradient));
        const qreal dx = linear.finalStop().x() - linear.start().x();
        const qreal dy = linear.finalStop().y() - linear.start().y();
        // The 1 is added because qFuzzyCompare() does not work against zero, and a horizontal or
        // vertical gradient has a zero span.
        if (qFuzzyCompare(std::abs(dx) + 1, std::abs(w) + 1) && qFuzzyCompare(std::abs(dy) + 1, std::abs(h) + 1))
            return brush;
        // For a gradient from (100,0) to (0,0) and a 200 by 50 rectangle at (10,20), x is swapped
        // and y stays flat, giving (210,20) to (10,20).
        QPointF start(x, y);
        QPointF final(x + w, y + h);
        // Keep the gradient's direction on each axis; an axis it did not span stays flat.
        if (dx < 0)
            std::swap(start.rx(), final.rx());
        else if (dx < 1)
            final.setX(start.x());
        if (dy < 0)
            std::swap(start.ry(), final.ry());
        else if (dy < 1)
            final.setY(start.y());
        linear.setStart(start);
        linear.setFinalStop(final);
        QBrush fitted(linear);
        // A brush built from a gradient starts with an identity transform, so the old one is
        // carried over.
        fitted.setTransform(brush.transform());
        return fitted;
    }
    return brush;
}
