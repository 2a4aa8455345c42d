#ifndef FULLDRIVE_H
#define FULLDRIVE_H

#include "drive_params.h"
#include "drive_scopemotion.h"
#include "drive_status.h"
#include "drivesim.h"

// The whole simulated drive: parameters, alarm history, DI/DO and gains; the sampler, the
// frequency test and trial mode; status words, passwords, motor model, restart and E-stop.
// The status behaviours go on last, so they own the command register 0x1200 (restart and
// factory restore are what a person at the keyboard uses).
struct FullDrive
{
    explicit FullDrive(quint8 slave = 1)
        : sim(slave), params(sim), scope(sim), status(sim)
    {
    }

    DriveSim sim;
    DriveParams params;
    ScopeMotionDrive scope;
    DriveStatus status;
};

#endif // FULLDRIVE_H
