#ifndef REGULARFILE_H
#define REGULARFILE_H

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

// A small local file read whole, only when it is a regular file of at most a given size: a FIFO
// or a device in its place is never waited on, and an oversized file never reaches a parser.
struct RegularFile
{
    Q_DECLARE_TR_FUNCTIONS(RegularFile)
public:
    enum Status { Ok, Missing, NotRegular, TooLarge, Unreadable };

    Status status = Missing;
    QByteArray data;
    // Why it was not read, for the user; empty when it was.
    QString problem;

    bool ok() const { return status == Ok; }
    static RegularFile read(const QString &path, qint64 maxBytes);
};

#endif // REGULARFILE_H
