#ifndef XMLTOOL_H
#define XMLTOOL_H

#include "propertymanager.h"

#include <QDebug>
#include <QFile>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

// XML object files: every child element of the root is one object, its attributes are the
// object's properties (converted by PropertyManager::setProperty), nested elements are child
// objects. T must be a QObject subclass constructible from a parent pointer.
class XmlTool
{
public:
    // Writer filter modes: all properties except the named ones, or only the named ones.
    enum FilterMode { ExcludeNames = 0, IncludeNames = 1 };

    // Deepest nesting of object elements below the root. Reading recurses once per level, so a
    // file nested deeper (a hostile one can nest 100000 levels in 700 kB) would exhaust the stack;
    // such a file is refused whole, as malformed.
    static constexpr int MaxDepth = 64;

    // refused, when given, receives name="value" of every attribute whose value a declared
    // property refused (the object keeps that property's old value).
    template <typename T>
    static QList<T *> fromXml(const QString &fileName, QObject *parent = nullptr, QStringList *refused = nullptr);
    // The same from the bytes of a file already read.
    template <typename T>
    static QList<T *> fromXmlData(const QByteArray &data, QObject *parent = nullptr, QStringList *refused = nullptr);

    template <typename T>
    static QList<T *> readXml(QXmlStreamReader &reader, QObject *parent = nullptr, QStringList *refused = nullptr);

    static void toXml(const QString &fileName, const QList<QObject *> &objects,
                      const QStringList &names = QStringList(), int filterMode = ExcludeNames);
    static void toXmlWrite(QXmlStreamWriter &writer, QObject *object, const QStringList &names,
                           int filterMode);

private:
    template <typename T>
    static QList<T *> readLevel(QXmlStreamReader &reader, QObject *parent, int depth, QStringList *refused);
    template <typename T>
    static QList<T *> readDocument(QXmlStreamReader &reader, QObject *parent, QStringList *refused);
};

template <typename T>
QList<T *> XmlTool::fromXml(const QString &fileName, QObject *parent, QStringList *refused)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "XmlTool::fromXml: Falied open file" << fileName;
        return QList<T *>();
    }
    QXmlStreamReader reader(&file);
    return readDocument<T>(reader, parent, refused);
}

template <typename T>
QList<T *> XmlTool::fromXmlData(const QByteArray &data, QObject *parent, QStringList *refused)
{
    QXmlStreamReader reader(data);
    return readDocument<T>(reader, parent, refused);
}

template <typename T>
QList<T *> XmlTool::readDocument(QXmlStreamReader &reader, QObject *parent, QStringList *refused)
{
    // The root element only holds the objects; it is never one itself.
    reader.readNextStartElement();
    QList<T *> objects = readXml<T>(reader, parent, refused);
    // Only the depth bound raises a custom error: then nothing of the file is used.
    if (reader.error() == QXmlStreamReader::CustomError) {
        qDeleteAll(objects);
        objects.clear();
    }
    return objects;
}

template <typename T>
QList<T *> XmlTool::readXml(QXmlStreamReader &reader, QObject *parent, QStringList *refused)
{
    return readLevel<T>(reader, parent, 1, refused);
}

template <typename T>
QList<T *> XmlTool::readLevel(QXmlStreamReader &reader, QObject *parent, int depth, QStringList *refused)
{
    QList<T *> objects;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (parent && token == QXmlStreamReader::EndElement)
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (depth > MaxDepth) {
            reader.raiseError(QStringLiteral("elements nested deeper than %1 levels").arg(MaxDepth));
            break;
        }
        T *object = new T(parent);
        const QXmlStreamAttributes attributes = reader.attributes();
        for (const QXmlStreamAttribute &attribute : attributes) {
            const QString name = attribute.name().toString();
            const bool written = PropertyManager::setProperty(object, name, QVariant(attribute.value().toString()), true);
            // Undeclared attributes become dynamic properties, which also report false.
            if (!written && refused && object->metaObject()->indexOfProperty(name.toLocal8Bit().constData()) >= 0)
                refused->append(QStringLiteral("%1=\"%2\"").arg(name, attribute.value().toString()));
        }
        objects.append(object);
        readLevel<T>(reader, object, depth + 1, refused);
    }
    if (reader.hasError())
        qWarning() << "XmlTool::readXml:" << reader.errorString() << reader.error();
    return objects;
}

#endif // XMLTOOL_H
