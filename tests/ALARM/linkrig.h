#ifndef LINKRIG_H
#define LINKRIG_H

// The drive link (DriveRig) to a drive with its parameter memory (with the DI/DO registers), the
// alarm history and the monitor registers.
// Header only: shared by the tests of the status monitor, the alarm history and the DI/DO
// configuration.

#include "drive_params.h"
#include "driverig.h"
#include "storereset.h"
#include "testsupport.h"

#include <QThread>

class LinkRig : public DriveRig
{
public:
    // Starts the drive with its parameter memory and the settings dialog (not yet opened).
    bool start()
    {
        stop();
        StoreReset::all();
        if (!DriveRig::start())
            return false;
        params = add<DriveParams>();
        return true;
    }

    // Waits until two status requests have reached the drive from log index `from` on. A request
    // posted before `from` is served after the exchange then on the line, so it would have come
    // before the second.
    bool statusPassedAfter(int from, int ms = 60000) const
    {
        return TestSupport::waitUntil([&] {
            int status = 0;
            for (const DriveSim::Request &r : sim->requests().mid(from))
                status += isStatusRequest(r);
            return status >= 2;
        }, ms);
    }

    // Waits until the worker's loop has ended (the port is gone) and every report it made has been
    // delivered here and answered.
    bool workerReportsDelivered(int ms = 60000) const
    {
        return TestSupport::waitUntil([] { return !m_parameter._modbus.LoopRun; }, ms)
               && TestSupport::roundTrip(dialog->myThread->thread(), ms, TestSupport::Boxes::Closed);
    }

    DriveParams *params = nullptr;
};

#endif // LINKRIG_H
