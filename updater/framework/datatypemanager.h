#ifndef DATATYPEMANAGER_H
#define DATATYPEMANAGER_H

#include <QBrush>
#include <QDoubleValidator>
#include <QHash>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QValidator>

class QObject;

// Names the drive's register value types in Chinese, checks a value against its type's range and
// builds the matching input validator.
class DataTypeManager
{
public:
    DataTypeManager();

    bool addType(const QString &name, int code);
    int typeOf(const QString &name) const;

    bool isValid(const QString &text, int code) const;
    bool isValid(double value, int code) const;
    bool isValid(const QString &text, const QString &typeName) const;
    bool isValid(double value, const QString &typeName) const;

    bool isUnsigned(int code) const;
    bool isUnsigned(const QString &typeName) const;

    QValidator *createValidator(int code, QObject *parent = nullptr) const;
    QValidator *createValidator(const QString &typeName, QObject *parent = nullptr) const;

private:
    QHash<QString, int> types;
};

// A number validator that says Intermediate while a typed value can still grow into the range
// ("5" towards 10..100, "-5" towards -100..-10) and refuses more decimals than allowed.
class DoubleValidator : public QDoubleValidator
{
public:
    explicit DoubleValidator(QObject *parent = nullptr);
    DoubleValidator(double bottom, double top, int decimals, QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
};

// Limits a text by its length in bytes of the local 8-bit encoding (what a fixed-size byte field
// will hold). A maximum of -1 sets no upper limit.
class LengthValidator : public QValidator
{
public:
    LengthValidator(int minimum, int maximum, QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;

private:
    int minimum;
    int maximum;
};

// Number formed by the text's trailing ASCII digits (0 when none or too large for an int).
int trailingNumber(const QString &text, QString *prefix = nullptr);
// 2: a sorts before b, 1: equal, 0: a sorts after b ("file9" before "file10").
int compareNumbered(const QString &a, const QString &b);
int compareNumberedLists(const QStringList &a, const QStringList &b);

// Fill styles 0..14 are plain brush styles, 15..24 linear gradients, 25 a radial gradient.
Qt::BrushStyle brushStyleOf(int fillStyle);
QBrush fitBrushToRect(const QBrush &brush, const QRectF &rect);
QBrush makeFillBrush(int fillStyle, const QRectF &rect, const QColor &color1, const QColor &color2);

#endif // DATATYPEMANAGER_H
