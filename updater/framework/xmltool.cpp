/*
 * Writes trees of QObjects as nested XML elements, with their properties as attributes. The entry
 * function opens the file and the root element, then hands each object to a recursive writer that
 * filters the property names, writes the values and descends into the children.
 */
#include "xmltool.h"

#include <QMetaObject>
#include <QMetaProperty>

void XmlTool::toXml(const QString &fileName, const QList<QObject *> &objects, const QStringList &names,
                    int filterMode)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
        qWarning() << "XmlTool::toXml: Falied open file" << fileName;
        return;
    }
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    // Needed even for a single object, since reading takes the first element as a mere holder.
    writer.writeStartElement(QStringLiteral("root"));
    for (QObject *object : objects)
        toXmlWrite(writer, object, names, filterMode);
    writer.writeEndElement();
    writer.writeEndDocument();
    file.close();
}

void XmlTool::toXmlWrite(QXmlStreamWriter &writer, QObject *object, const QStringList &names, int filterMode)
{
    const QMetaObject *meta = object ? object->metaObject() : nullptr;
    if (!meta)
        return;
    writer.writeStartElement(QString::fromLatin1(meta->className()));

    // Taken from the meta object, so inherited properties are included and dynamic ones are not.
    QStringList all;
    for (int i = 0; i < meta->propertyCount(); ++i)
        all << QString::fromLatin1(meta->property(i).name());
    QStringList selected;
    if (filterMode == ExcludeNames) {
        for (const QString &name : all)
            if (!names.contains(name, Qt::CaseSensitive))
                selected << name;
    } else if (filterMode == IncludeNames) {
        // With properties a, b, c and names c, a this writes c, then a; excluding the same names
        // leaves b.
        for (const QString &name : names)
            if (all.contains(name, Qt::CaseSensitive))
                selected << name;
    } else {
        qWarning() << "XmlTool::toXmlWrite: Unkown filter mode" << filterMode;
    }

    for (const QString &name : selected) {
        const QVariant value = PropertyManager::property(object, name, QMetaType::QString);
        if (value.isValid())
            writer.writeAttribute(name, value.toString());
        else
            qWarning() << "XmlTool::toXmlWrite: Failed to get property" << name;
    }
    // Children come after the attributes because the stream writer accepts attributes only
    // directly after a start element.
    const QObjectList children = object->children();
    for (QObject *child : children)
        toXmlWrite(writer, child, names, filterMode);
    writer.writeEndElement();
}
