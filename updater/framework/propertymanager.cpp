/*
 * Moves values between QObject properties and generic containers by looking properties up in the
 * meta-object at run time. Writing goes through setProperty, which first turns a value of another
 * type into something the property can accept and then leaves the last conversion to
 * QMetaProperty::write; the SQL, map and hash setters feed it one entry at a time. Reading goes
 * through property for a single value, or through forEachProperty, which fills a record, hash or
 * map with the properties a filter lets through. The JSON export and the comparison of two objects
 * are both built on the hash. Nothing is kept between calls except the one-time registration of
 * the Color type.
 */
#include "propertymanager.h"

#include <QColor>
#include <QDebug>
#include <QMetaEnum>
#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>

namespace
{
// Each filter bit adds a condition, so 0 lets every property through and 3 asks for one that is
// both readable and writable.
bool passesFilter(const QMetaProperty &property, int filter)
{
    if ((filter & PropertyManager::ReadableProperties) && !property.isReadable())
        return false;
    if ((filter & PropertyManager::WritableProperties) && !property.isWritable())
        return false;
    return true;
}

// Calls visit(property) for each property of object that passes filter; nothing for no object.
template <typename Visit>
void forEachProperty(QObject *object, int filter, Visit visit)
{
    const QMetaObject *meta = object ? object->metaObject() : nullptr;
    for (int i = 0; meta && i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (passesFilter(p, filter))
            visit(p);
    }
}

// Decides which property types have their text run through numberFromText; text for a type not
// listed here goes to the write unchanged.
bool isNumberType(int type)
{
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Short:
        return true;
    default:
        return false;
    }
}

// Empty text means zero, "0x..." is hexadecimal; other text is left for the property write.
QVariant numberFromText(const QString &text)
{
    if (text.isEmpty())
        return QVariant(0);
    // "0x1F" loses its prefix and is read in base 16 as 31. Only the lower-case prefix is
    // recognised, and digits that do not parse fall through to the plain text below.
    if (text.startsWith(QLatin1String("0x"))) {
        bool ok = false;
        const qlonglong number = text.mid(2).toLongLong(&ok, 16);
        if (ok)
            return QVariant(number);
    }
    return QVariant(text);
}
} // namespace

QColor Color::toColor(bool *ok) const
{
    const QColor color(text);
    // ok may be null for a direct caller; as a registered converter, this flag is what makes the
    // conversion of a bad colour fail.
    if (ok)
        *ok = color.isValid();
    return color;
}

int PropertyManager::colorTypeId()
{
    // The static initialiser runs once, so the converters are registered a single time however
    // often this is called. Code that relies on a Color conversion has to come through here first.
    static int id = [] {
        const int type = qRegisterMetaType<Color>("Color");
        QMetaType::registerConverter<Color, QColor>(&Color::toColor);
        QMetaType::registerConverter<Color, QString>(&Color::toString);
        return type;
    }();
    return id;
}

// Looks up the property, converts the value if its type differs, then writes it. False means no
// object, an unknown or read-only property, or a value that was refused, with the exception of
// dynamic properties described below.
bool PropertyManager::setProperty(QObject *object, const QString &name, const QVariant &value, bool dynamic)
{
    QVariant converted = value;
    const QMetaObject *meta = object ? object->metaObject() : nullptr;
    if (!meta)
        return false;
    const QByteArray name8 = name.toLocal8Bit();
    const int index = meta->indexOfProperty(name8.constData());
    if (index < 0) {
        // QObject::setProperty returns false for a dynamic property even though it stores the
        // value, so false from this branch does not mean the value was lost.
        if (dynamic)
            return object->setProperty(name8.constData(), value);
        return false;
    }
    const QMetaProperty metaProperty = meta->property(index);
    if (!metaProperty.isWritable())
        return false;

    const int propertyType = metaProperty.userType();
    // A value that already has the property's type skips all conversion and goes straight to the
    // write.
    if (propertyType != converted.userType()) {
        // The property's name picks the colour route, not its type, and the match is
        // case-sensitive: "backgroundColor" takes it, "color" does not. The Color built here
        // reaches a QColor or a QString property through the registered converters.
        if (name.endsWith(QLatin1String("Color"))) {
            const int colorType = colorTypeId();
            QString text;
            if (converted.userType() == colorType)
                text = converted.value<Color>().text;
            else if (converted.canConvert<QString>())
                text = converted.toString();
            else if (converted.canConvert(colorType))
                text = converted.value<Color>().text;
            converted = QVariant::fromValue(Color{text});
        }
        if (metaProperty.isEnumType()) {
            if (converted.userType() == QMetaType::QString) {
                const QString text = converted.toString();
                bool ok = false;
                // Keys may be joined with a bar: "AlignLeft|AlignTop" gives 1 | 32 = 33 for
                // Qt::Alignment. Text that is no key is tried as a decimal number next, so "33"
                // gives the same result.
                int number = metaProperty.enumerator().keysToValue(text.toLocal8Bit().constData(), &ok);
                if (!ok)
                    number = text.toInt(&ok, 10);
                if (ok)
                    converted = QVariant(number);
            }
            converted = QVariant(converted.toInt());
            // An enumeration holds only the values it names; anything else stored in it is
            // undefined behaviour, so such a number is refused like a failed write.
            const QMetaEnum enumerator = metaProperty.enumerator();
            // Flags are exempt because a combination such as 33 has no key of its own and would be
            // refused here.
            if (!enumerator.isFlag() && !enumerator.valueToKey(converted.toInt())) {
                qWarning() << "PropertyManager::setProperty: Failed to set property" << meta->className()
                           << metaProperty.name() << metaProperty.typeName() << value << converted;
                return false;
            }
        } else if (converted.userType() == QMetaType::QString) {
            const QString text = converted.toString();
            if (propertyType == QMetaType::Bool) {
                // Case and surrounding blanks do not matter, so " Yes " counts as true. A word
                // outside both lists stays text and is left to the write.
                const QString word = text.toLower().trimmed();
                if (word == QLatin1String("1") || word == QLatin1String("true") || word == QLatin1String("yes"))
                    converted = QVariant(true);
                else if (word.isEmpty() || word == QLatin1String("0") || word == QLatin1String("false")
                         || word == QLatin1String("no"))
                    converted = QVariant(false);
            } else if (isNumberType(propertyType)) {
                converted = numberFromText(text);
            } else if (propertyType == QMetaType::QChar) {
                // One character up to 255 is taken as it stands; a wider one cannot be a char.
                if (text.size() == 1)
                    converted = QVariant::fromValue(QChar(text.at(0).unicode() <= 255 ? text.at(0).unicode() : 0));
                else
                    converted = numberFromText(text);
            }
        }
    }

    // The write does what conversion is still needed, for instance from the long long of a hex
    // number to an int property, and fails if there is none.
    if (!metaProperty.write(object, converted)) {
        qWarning() << "PropertyManager::setProperty: Failed to set property" << meta->className()
                   << metaProperty.name() << metaProperty.type() << propertyType << metaProperty.typeName()
                   << value << converted;
        return false;
    }
    return true;
}

// Copies raw values by name without the text handling of setProperty. objectName is a property
// too, so the destination also takes over the source's name. One refused property does not stop
// the rest; it only turns the result to false.
bool PropertyManager::copyProperties(QObject *destination, QObject *source)
{
    if (!destination || !source || !source->metaObject())
        return false;
    const QMetaObject *meta = source->metaObject();
    bool all = true;
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const char *name = meta->property(i).name();
        // A name the destination does not declare is stored there as a dynamic property, for which
        // Qt returns false.
        if (!destination->setProperty(name, source->property(name)))
            all = false;
    }
    return all;
}

// Reads one property as the requested type and returns an invalid QVariant when the object, the
// property or the conversion is missing. Asking for a string gives enumeration keys and true/false
// words, the forms setProperty reads back.
QVariant PropertyManager::property(QObject *object, const QString &name, int type)
{
    const QMetaObject *meta = object ? object->metaObject() : nullptr;
    if (!meta)
        return QVariant();
    const int index = meta->indexOfProperty(name.toLocal8Bit().constData());
    if (index < 0)
        return QVariant();
    const QMetaProperty metaProperty = meta->property(index);
    QVariant value = metaProperty.read(object);
    if (type == QMetaType::QString) {
        if (metaProperty.isEnumType()) {
            const QByteArray keys = metaProperty.enumerator().valueToKeys(value.toInt());
            // A number without a matching key falls through and is converted like an ordinary
            // value.
            if (!keys.isEmpty())
                return QVariant(QString::fromLocal8Bit(keys));
        } else if (metaProperty.userType() == QMetaType::Bool) {
            return QVariant(QString::fromLatin1(value.toBool() ? "true" : "false"));
        }
    }
    if (value.userType() == type)
        return value;
    if (!value.convert(type))
        return QVariant();
    return value;
}

QString PropertyManager::className(QObject *object)
{
    if (!object || !object->metaObject())
        return QString();
    return QString::fromLatin1(object->metaObject()->className());
}

// A null object prints nothing and still counts as success, so the result is true either way.
bool PropertyManager::dumpProperties(QObject *object)
{
    if (!object)
        return true;
    qDebug() << object->objectName() << "- all property:";
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; meta && i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        qDebug() << p.name() << ":" << p.read(object);
    }
    qDebug() << "_____________________";
    return true;
}

bool PropertyManager::setFieldProperty(QObject *object, const QSqlField &field, bool dynamic)
{
    return setProperty(object, field.name(), field.value(), dynamic);
}

bool PropertyManager::setProperties(QObject *object, const QSqlRecord &record, bool dynamic)
{
    bool all = true;
    // The setter stands before && all so that it still runs after an earlier failure; the other
    // way round, the first failure would skip all later fields.
    for (int i = 0; i < record.count(); ++i)
        all = setFieldProperty(object, record.field(i), dynamic) && all;
    return all;
}

bool PropertyManager::setProperties(QObject *object, const QVariantMap &values, bool dynamic)
{
    bool all = true;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        all = setProperty(object, it.key(), it.value(), dynamic) && all;
    return all;
}

// A hash has no fixed order, unlike the map overload, which goes by key. Setters that depend on
// one another cannot count on a sequence here.
bool PropertyManager::setProperties(QObject *object, const QVariantHash &values, bool dynamic)
{
    bool all = true;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        all = setProperty(object, it.key(), it.value(), dynamic) && all;
    return all;
}

QSqlRecord PropertyManager::toSqlRecord(QObject *object, int filter)
{
    QSqlRecord record;
    forEachProperty(object, filter, [&](const QMetaProperty &p) {
        const QVariant value = p.read(object);
        // Type numbers from QMetaType::User upwards have no QVariant::Type of their own, so such a
        // field is declared as a plain QVariant.
        QSqlField field(QString::fromLatin1(p.name()), QVariant::Type(value.userType() < QMetaType::User ? value.userType() : QMetaType::QVariant));
        field.setValue(value);
        record.append(field);
    });
    return record;
}

// Base class properties are visited first, so one redeclared under the same name in a derived
// class replaces the earlier entry.
QVariantHash PropertyManager::toVariantHash(QObject *object, int filter)
{
    QVariantHash hash;
    forEachProperty(object, filter, [&](const QMetaProperty &p) {
        hash.insert(QString::fromLatin1(p.name()), p.read(object));
    });
    return hash;
}

QVariantMap PropertyManager::toVariantMap(QObject *object, int filter)
{
    QVariantMap map;
    forEachProperty(object, filter, [&](const QMetaProperty &p) {
        map.insert(QString::fromLatin1(p.name()), p.read(object));
    });
    return map;
}

QJsonObject PropertyManager::toJsonObject(QObject *object, int filter)
{
    return QJsonObject::fromVariantHash(toVariantHash(object, filter));
}

// Equal means the same set of names with equal values. objectName takes part, so two objects that
// differ only in name are unequal, while two null pointers give two empty hashes and are equal.
bool PropertyManager::equalProperties(QObject *first, QObject *second)
{
    return toVariantHash(first, AllProperties) == toVariantHash(second, AllProperties);
}
