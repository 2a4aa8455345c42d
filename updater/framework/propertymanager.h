#ifndef PROPERTYMANAGER_H
#define PROPERTYMANAGER_H

#include <QColor>
#include <QJsonObject>
#include <QMetaType>
#include <QSqlField>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantHash>
#include <QVariantMap>

class QObject;

// A colour carried as text ("#RRGGBB", "#AARRGGBB", an SVG colour name), so that a text read from a
// file reaches a colour property through one conversion that knows colour names.
struct Color
{
    QString text;

    // Fails for text that names no colour, so a bad colour is refused rather than stored as invalid.
    QColor toColor(bool *ok) const;
    QString toString() const { return text; }
};
Q_DECLARE_METATYPE(Color)

// Reads and writes an object's Q_PROPERTYs by name. setProperty turns text (from XML attributes,
// settings, SQL fields) into the property's own type first: bool words, "0x" hex numbers,
// enumeration keys and colours.
class PropertyManager
{
public:
    // Filters for the collecting operations: bit 0 keeps readable, bit 1 writable properties.
    enum PropertyFilter { AllProperties = 0, ReadableProperties = 1, WritableProperties = 2 };

    static bool setProperty(QObject *object, const QString &name, const QVariant &value, bool dynamic = false);
    static bool copyProperties(QObject *destination, QObject *source);
    static QVariant property(QObject *object, const QString &name, int type);
    static QString className(QObject *object);
    static bool dumpProperties(QObject *object);

    static bool setFieldProperty(QObject *object, const QSqlField &field, bool dynamic = false);
    static bool setProperties(QObject *object, const QSqlRecord &record, bool dynamic = false);
    static bool setProperties(QObject *object, const QVariantMap &values, bool dynamic = false);
    static bool setProperties(QObject *object, const QVariantHash &values, bool dynamic = false);

    static QSqlRecord toSqlRecord(QObject *object, int filter = AllProperties);
    static QVariantHash toVariantHash(QObject *object, int filter = AllProperties);
    static QVariantMap toVariantMap(QObject *object, int filter = AllProperties);
    static QJsonObject toJsonObject(QObject *object, int filter = AllProperties);
    static bool equalProperties(QObject *first, QObject *second);

    // Type number of Color, registered (with its conversions to QColor and QString) on first use.
    static int colorTypeId();
};

#endif // PROPERTYMANAGER_H
