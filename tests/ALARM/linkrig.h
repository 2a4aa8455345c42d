#ifndef LINKRIG_H
#define LINKRIG_H

// The drive link (DriveRig) to a drive with its parameter memory (with the DI/DO registers), the
// alarm history and the monitor registers.
// Header only: shared by the tests of the status monitor, the alarm history and the DI/DO
// configuration.

#include "drive_params.h"
#include "driverig.h"
#include "storereset.h"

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

    DriveParams *params = nullptr;
};

#endif // LINKRIG_H
