/*
 * Decides from measured times alone whether an exchange goes on waiting or how it ends; judge
 * gives the verdict and nextLook the matching deadline, both using completeBy once a byte has
 * come.
 */
#include "serial/replywait.h"

namespace ReplyWait
{
namespace
{
qint64 completeBy(const Bounds &b, qint64 firstByte)
{
    // First byte at 3, firstRead 5, completion 20: due by 25, not 23.
    return qMax(firstByte, b.firstRead) + b.completion;
}
}

Verdict judge(const Bounds &b, qint64 sinceWrite, qint64 firstByte, bool complete, bool jogHeld)
{
    if (firstByte >= 0) {
        if (complete)
            return Verdict::Complete;
        return sinceWrite >= completeBy(b, firstByte) ? Verdict::Incomplete : Verdict::Wait;
    }
    if (sinceWrite < b.firstRead)
        return Verdict::Wait;
    if (jogHeld)
        return Verdict::JogEmpty;
    return sinceWrite >= b.silent ? Verdict::Silent : Verdict::Wait;
}

qint64 nextLook(const Bounds &b, qint64 sinceWrite, qint64 firstByte)
{
    if (firstByte >= 0)
        return completeBy(b, firstByte);
    return sinceWrite < b.firstRead ? b.firstRead : b.silent;
}
}
