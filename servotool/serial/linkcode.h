#ifndef LINKCODE_H
#define LINKCODE_H

// Link status codes the worker sends with MyThread::warming(int). Codes the worker does not send
// itself are the port's own error numbers passed on; the windows react to the few of them that
// mean the port has gone.
namespace LinkCode
{
enum : int {
    PortError = 0,      // port error 0: the port has gone
    Opening = 1,
    AlreadyOpen = 2,
    Closed = 3,
    NotOpen = 4,        // a close was asked for a port that was not open
    PortBroken = 5,     // port error 5: the port has gone
    CloseFailed = 6,
    NoPort = 7,         // a close was asked for before any port object existed
    ReadTimeout = 8,    // port error 8, passed on
    Opened = 10,
    Lost = 11,          // eleven requests in a row without a reply
    Restored = 12,      // the first reply after a loss
    OpenFailed = 13,
    DeviceGone = 995    // the port's device went away (cable or adapter pulled)
};
}

#endif // LINKCODE_H
