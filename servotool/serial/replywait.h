#ifndef REPLYWAIT_H
#define REPLYWAIT_H

#include <QtGlobal>

// How long an exchange waits for its reply, as a pure rule: the worker measures, this decides.
// All times are ns from the moment the request was written.
namespace ReplyWait
{
struct Bounds
{
    // The reply is due: a JOG exchange that has nothing by now ends here.
    qint64 firstRead = 0;
    // Nothing by now: the drive is silent.
    qint64 silent = 0;
    // A reply that has begun gets this long from its first byte (or from firstRead, if later)
    // to become complete.
    qint64 completion = 0;
};

enum class Verdict { Wait, Complete, Incomplete, Silent, JogEmpty };

// What the exchange does now, `sinceWrite` after the write. firstByte is when the first byte of
// the reply was seen (-1: none yet); complete says the reply holds all it should; jogHeld is set
// while a JOG button is held (an empty first read ends the exchange).
Verdict judge(const Bounds &bounds, qint64 sinceWrite, qint64 firstByte, bool complete, bool jogHeld);

// Until when (from the write) the exchange may sleep before it must judge again, if no byte comes.
qint64 nextLook(const Bounds &bounds, qint64 sinceWrite, qint64 firstByte);

// True when the reply began at the first read: only such a reply reports a lost link back.
inline bool beganAtFirstRead(const Bounds &bounds, qint64 firstByte)
{
    return firstByte >= 0 && firstByte <= bounds.firstRead;
}
}

#endif // REPLYWAIT_H
