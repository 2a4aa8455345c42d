#ifndef FAULTLAYER_H
#define FAULTLAYER_H

// A file layer for the one file writer that fails where a test tells it to: a write that stops
// at a byte offset of the file (taking nothing more and naming no error, or failing with an I/O
// error or a full disk), or a failing sync, close, rename or create. Before the fault, writes may
// take only part of what they are given, as the system's may. Installed while it lives.

#include "System/safefile.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>

class FaultLayer : public SafeFile::FileLayer
{
public:
    enum Kind {
        None,
        ShortWrite, // writes stop at failAt: a short count, then writes that take nothing
        WriteError, // writes stop at failAt, then EIO
        DiskFull,   // writes stop at failAt, then ENOSPC
        SyncFails,
        CloseFails,
        RenameFails,
        CreateFails, // the folder takes no new file: EROFS
    };

    Kind kind = None;
    qint64 failAt = 0;
    // When set, writes before the fault take a random part of what they are given.
    QRandomGenerator *pieces = nullptr;
    // When set, only files made in this folder fail, as on a disk of its own.
    QString within;

    FaultLayer() { SafeFile::setFileLayer(this); }
    ~FaultLayer() override { SafeFile::setFileLayer(nullptr); }

    int create(const QByteArray &path) override
    {
        const bool affected = within.isEmpty() || QFile::decodeName(path).startsWith(within + '/');
        if (affected && kind == CreateFails)
            return fail(EROFS);
        const int fd = FileLayer::create(path);
        if (fd >= 0 && affected)
            written[fd] = 0;
        return fd;
    }

    qint64 write(int fd, const char *data, qint64 size) override
    {
        if (!written.contains(fd))
            return FileLayer::write(fd, data, size);
        qint64 &at = written[fd];
        const bool stops = kind == ShortWrite || kind == WriteError || kind == DiskFull;
        qint64 take = size;
        if (stops && at + take > failAt)
            take = failAt - at;
        if (take > 1 && pieces)
            take = 1 + pieces->bounded(int(std::min<qint64>(take, 1 << 30)));
        if (take <= 0) {
            if (kind == ShortWrite)
                return 0;
            return fail(kind == DiskFull ? ENOSPC : EIO);
        }
        const qint64 n = FileLayer::write(fd, data, take);
        if (n > 0)
            at += n;
        return n;
    }

    int sync(int fd) override
    {
        return written.contains(fd) && kind == SyncFails ? fail(EIO) : FileLayer::sync(fd);
    }

    int close(int fd) override
    {
        const bool affected = written.remove(fd) > 0;
        const int result = FileLayer::close(fd);
        return affected && kind == CloseFails ? fail(EIO) : result;
    }

    int rename(const QByteArray &from, const QByteArray &to) override
    {
        const bool affected = within.isEmpty() || QFile::decodeName(from).startsWith(within + '/');
        return affected && kind == RenameFails ? fail(EACCES) : FileLayer::rename(from, to);
    }

private:
    static int fail(int error)
    {
        errno = error;
        return -1;
    }
    QHash<int, qint64> written;
};

#endif // FAULTLAYER_H
