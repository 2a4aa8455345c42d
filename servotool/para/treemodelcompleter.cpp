/*
 * Splits typed text into one part per tree level and joins an index's ancestors back into such
 * text, both with sep.
 */
#include "treemodelcompleter.h"

TreeModelCompleter::TreeModelCompleter(QObject *parent)
    : QCompleter(parent)
{
}

TreeModelCompleter::TreeModelCompleter(QAbstractItemModel *model, QObject *parent)
    : QCompleter(model, parent)
{
}

QString TreeModelCompleter::separator() const
{
    return sep;
}

void TreeModelCompleter::setSeparator(const QString &separator)
{
    sep = separator;
}

QStringList TreeModelCompleter::splitPath(const QString &path) const
{
    if (sep.isNull())
        return QCompleter::splitPath(path);
    // Empty parts are kept: with separator ".", "A." gives "A" and "", so completion moves on to
    // A's children.
    return path.split(sep, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

QString TreeModelCompleter::pathFromIndex(const QModelIndex &index) const
{
    if (sep.isNull())
        return QCompleter::pathFromIndex(index);
    QStringList parts;
    // The climb runs from the item to the top level, so prepending puts the outermost name first.
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        parts.prepend(i.data(completionRole()).toString());
    return parts.join(sep);
}
