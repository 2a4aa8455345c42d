#ifndef LINKRIG_H
#define LINKRIG_H

// The drive link (DriveRig) to a drive with its parameter memory (with the DI/DO registers), the
// alarm history and the monitor registers.
// Header only: shared by the tests of the status monitor, the alarm history and the DI/DO
// configuration.

#include "drive_params.h"
#include "driverig.h"

class LinkRig : public DriveRig
{
public:
    // Every field the dialogs and the worker's jobs here touch, back to the program's start.
    static void resetStore()
    {
        resetLink();
        PARAMETER &p = m_parameter;
        p._Access.RestartCmd = 0;
        p._Monitor.Enable = 0;
        for (int i = 0; i < 3; ++i) {
            p._Monitor.Register[i] = 0x0B00;
            p._Monitor.Value[i] = 0;
            p._Monitor.Text[i] = QStringLiteral("00");
        }
        ALARM_PARA &al = p._Alarm;
        al.ReadRequest = al.ClearRequest = al.ResetRequest = 0;
        al.ReadIndex = al.RecordIndex = 0;
        for (int i = 0; i < ALARM_PARA::RecordCount; ++i) {
            al.Code[i] = QStringLiteral("0");
            al.Time[i] = 0;
            al.Speed[i] = al.CurrentU[i] = al.CurrentV[i] = 0;
            al.BusVoltage[i] = 0;
            al.InputState[i] = al.OutputState[i] = 0;
        }
        DIDO_PARA &d = p._DIDO;
        d.ReadRequest = d.WriteRequest = false;
        for (int i = 0; i < 4; ++i)
            d.DIFunction[i] = d.DILogic[i] = d.DOFunction[i] = d.DOLogic[i] = 0;
    }

    // Starts the drive with its parameter memory and the settings dialog (not yet opened).
    bool start()
    {
        resetStore();
        if (!DriveRig::start())
            return false;
        params = add<DriveParams>();
        return true;
    }

    DriveParams *params = nullptr;
};

#endif // LINKRIG_H
