#ifndef STREAMCUT_H
#define STREAMCUT_H

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// Cuts the drive's continuous-sampling stream into its groups, with no port inside: the worker
// appends what arrives to a buffer and takes from its front whatever can be told already.
//
// A group is 137 bytes: slave address, 0x7B, 0xAA, 0x0F, three more header bytes, 128 data bytes
// and the CRC over all before it. The drive answers a single-register write between two groups
// (its echo, or an exception reply). Anything else on the line (a byte lost or doubled by an
// adapter, noise) belongs to nothing: the stream is found again at the next header whose group
// checks. The sample data may hold bytes that look like a header, so a header alone never makes
// a group.
//
// Every decision looks only at bytes from the front of the buffer up to a bounded length, and
// waits while they have not all arrived: the cut of a stream is the same however its bytes are
// split into arrivals.
namespace StreamCut
{
struct Cut
{
    QList<QByteArray> groups;       // whole groups, header and CRC checked, in order
    QList<QByteArray> writeReplies; // write echoes and exception replies between groups, in order
    int skipped = 0;                // bytes that belong to no group and no reply
    // Whole frames of the drive's block function, CRC checked, whose header is not that of a
    // sample group: a stream laid out otherwise, which cannot be decoded. Counted in skipped too.
    int foreignGroups = 0;
};

// Takes from the front of `buffer` every group and write reply that has fully arrived and every
// byte that can already be told to belong to neither; what cannot be told yet (a group or a
// write reply that has begun) stays at the front.
Cut take(QByteArray &buffer, quint8 slave);
}

#endif // STREAMCUT_H
