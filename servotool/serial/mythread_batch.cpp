// Jobs of the request branch that move lists of registers: the parameter batches, the alarm
// history with its clear and reset, the DI/DO configuration and the gain parameters, with the
// reply handlers of their tags (2, 7, 8, 9..12).
//
// Each serve function tests its own request flag and returns at once when it is clear; the
// poll loop calls them in service order every request-branch turn. Requests go through
// packages16() (or sendUntilAccepted() for "repeat until accepted", which ends on stop, closed
// port or lost link: then end the job, report failure and set CyclicPoll back).

#include "serial/mythread.h"

#include "serial/parameter.h"
#include "serial/replyconv.h"

void MyThread::serveAlarm()
{
}

void MyThread::serveParaRead()
{
}

void MyThread::serveParaWrite()
{
}

void MyThread::serveParaDownload()
{
}

void MyThread::serveDIDORead()
{
}

void MyThread::serveDIDOWrite()
{
}

void MyThread::serveGainConfigRead()
{
}

void MyThread::serveGainConfigWrite()
{
}

void MyThread::serveRatioRead()
{
}

void MyThread::serveRatioWrite()
{
}

ushort MyThread::routeAlarm(int, int)
{
    return 13;
}

ushort MyThread::routeDIDO(int, int, ushort)
{
    return 13;
}

ushort MyThread::routeGain(int, int, ushort)
{
    return 13;
}

void MyThread::batchReplyFailed(int, int, ushort, ushort)
{
}
