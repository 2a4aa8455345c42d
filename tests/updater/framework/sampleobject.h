/*
 * Gives reflection tests a QObject whose properties cover numbers, text, a colour, an enum and
 * flags. Most properties are bound straight to public fields, so a test can write by property name
 * and read the field; the flags go through a getter and setter, and one property cannot be
 * written.
 */
#ifndef SAMPLEOBJECT_H
#define SAMPLEOBJECT_H

#include <QChar>
#include <QColor>
#include <QObject>
#include <QString>

// An object with one property of each kind the reflection layer converts from text.
class SampleObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled MEMBER enabled)
    Q_PROPERTY(int count MEMBER count)
    Q_PROPERTY(uint unsignedCount MEMBER unsignedCount)
    Q_PROPERTY(qlonglong big MEMBER big)
    Q_PROPERTY(double ratio MEMBER ratio)
    Q_PROPERTY(short shortValue MEMBER shortValue)
    Q_PROPERTY(QChar letter MEMBER letter)
    Q_PROPERTY(Mode mode MEMBER mode)
    Q_PROPERTY(Options options READ getOptions WRITE setOptions)
    Q_PROPERTY(QColor backgroundColor MEMBER backgroundColor)
    Q_PROPERTY(QString textColor MEMBER textColor)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(int readOnly READ readOnly)
public:
    // A fixed underlying type, so that a test may hold a number no key names.
    enum Mode : int { Update = 0, Repair = 1 };
    // Registers the key names with the meta-object, which is what lets the text "Repair" become 1.
    Q_ENUM(Mode)
    enum Option { NoOption = 0, Fast = 1, Quiet = 2 };
    Q_DECLARE_FLAGS(Options, Option)
    Q_FLAG(Options)

    Q_INVOKABLE explicit SampleObject(QObject *parent = nullptr) : QObject(parent) {}
    // The property has no WRITE, so setProperty() on it returns false.
    int readOnly() const { return 7; }
    Options getOptions() const { return options; }
    void setOptions(Options o) { options = o; }

    bool enabled = false;
    // Starts at -1, so a converted 0 differs from an untouched field.
    int count = -1;
    uint unsignedCount = 0;
    qlonglong big = 0;
    double ratio = 0;
    short shortValue = 0;
    QChar letter;
    Mode mode = Update;
    Options options;
    QColor backgroundColor;
    QString textColor;
    QString name;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SampleObject::Options)

#endif // SAMPLEOBJECT_H
