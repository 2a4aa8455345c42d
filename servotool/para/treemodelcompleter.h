#ifndef TREEMODELCOMPLETER_H
#define TREEMODELCOMPLETER_H

#include <QCompleter>

// Completes paths through a tree model: the names of nested items joined by a separator, one
// level per part ("参数一览表.驱动器参数(P)"). Without a separator it is a plain QCompleter.
class TreeModelCompleter : public QCompleter
{
    Q_OBJECT
    Q_PROPERTY(QString separator READ separator WRITE setSeparator)

public:
    explicit TreeModelCompleter(QObject *parent = nullptr);
    explicit TreeModelCompleter(QAbstractItemModel *model, QObject *parent = nullptr);

    QString separator() const;

    QString pathFromIndex(const QModelIndex &index) const override;
    QStringList splitPath(const QString &path) const override;

public slots:
    // A null string restores the plain behaviour; an empty one is used as a separator.
    void setSeparator(const QString &separator);

private:
    QString sep;
};

#endif // TREEMODELCOMPLETER_H
