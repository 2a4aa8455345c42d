#ifndef LINKSTATE_H
#define LINKSTATE_H

#include "serial/linkcode.h"
#include "serial/parameter.h"

#include <QString>

// The worker's link codes (its `warming` signal) as the job windows read them.
namespace LinkState
{
// No job can reach the drive after these: the port could not be opened (0, 13) or was closed
// (3, 4, 7), the device went away (5, 995), or the drive fell silent (11).
inline bool isDown(int code)
{
    switch (code) {
    case LinkCode::PortError:
    case LinkCode::Closed:
    case LinkCode::NotOpen:
    case LinkCode::PortBroken:
    case LinkCode::NoPort:
    case LinkCode::Lost:
    case LinkCode::OpenFailed:
    case LinkCode::DeviceGone:
        return true;
    default:
        return false;
    }
}

// The link is down now: a job's failure report read while this holds was the lost link, whether
// it comes before or after the link code.
inline bool isDown()
{
    return m_parameter._modbus.LinkDown.load();
}

// What a job window says when its job ended because the link went.
inline QString lostText()
{
    return QStringLiteral("串口通讯中断！");
}
} // namespace LinkState

#endif // LINKSTATE_H
