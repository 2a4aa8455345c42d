#ifndef REFERENCEDATA_H
#define REFERENCEDATA_H

// Readers of the numpy/scipy reference files under tests/data/mc (made by make_mc_reference.py).

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

namespace ReferenceData
{
inline QString path(const QString &name)
{
    return QStringLiteral(TESTS_SOURCE_DIR "/data/mc/") + name;
}

// Numeric rows of a whitespace-separated table; lines starting with '#' are comments.
inline QVector<QVector<double>> table(const QString &name)
{
    QVector<QVector<double>> rows;
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QVector<double> row;
        for (const QString &field : line.split(' ', Qt::SkipEmptyParts))
            row.append(field.toDouble());
        rows.append(row);
    }
    return rows;
}

// Lines of a keyword file: each line is a keyword followed by numbers.
struct KeyedLine
{
    QString key;
    QVector<double> values;
};

inline QVector<KeyedLine> keyed(const QString &name)
{
    QVector<KeyedLine> lines;
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        KeyedLine k;
        k.key = fields.takeFirst();
        for (const QString &f : fields)
            k.values.append(f.toDouble());
        lines.append(k);
    }
    return lines;
}
}

#endif // REFERENCEDATA_H
