#ifndef GAINRIG_H
#define GAINRIG_H

// The JOG dialogs' link for tests: the drive link (DriveRig) to a drive with the trial-mode model.

#include "drive_scopemotion.h"
#include "driverig.h"

// The dialogs' widget of this name; a missing one ends the run, as a renamed form would.
template <class T>
T *child(QObject *dlg, const char *name)
{
    T *w = dlg->findChild<T *>(name);
    if (!w)
        qFatal("no widget %s", name);
    return w;
}

// Enabled by the dialog itself, whatever the page it sits on.
inline bool ownEnabled(QWidget *w)
{
    return !w->testAttribute(Qt::WA_ForceDisabled);
}

class GainRig : public DriveRig
{
public:
    static void resetStore()
    {
        resetLink();
        PARAMETER &p = m_parameter;
        JOG_PARA &jog = p._Jog;
        jog.EnterRequest = 0;
        jog.ServoOn = false;
        jog.ButtonChanged = 0;
        jog.ButtonReleased = 1;
        jog.Direction = 0;
        JOGANDGAIN_PARA &jg = p._JogAndGain;
        jg.ReadAllRequest = jg.EnableRequest = jg.DisableRequest = jg.CloseRequest = 0;
        jg.JogEnabled = jg.JogActive = jg.JogReleased = 0;
        jg.JogState = 0;
        jg.JogSpeedChanged = jg.JogAccChanged = 0;
        jg.SettingsRequest = jg.RunRequest = jg.Running = jg.PauseRequest = 0;
        jg.RunModeChanged = jg.SettingChanged = 0;
        jg.TuneRequest = jg.ResultRequest = jg.TuneCancel = 0;
        jg.TuneState = 0;
        jg.TuneResultState = 0;
        jg.JogSpeed = 100;
        jg.JogAccTime = 50;
        jg.MoveDistance = 10000;
        jg.MaxMoveSpeed = 600;
        jg.AccDecTime = 100;
        jg.WaitTime = 500;
        jg.AllowedMaxSpeed = 1000;
        jg.AllowedMaxLoad = 1500;
        jg.AllowedMaxDisplacement = 100;
        jg.PositiveLimit = jg.CurrentPosition = jg.NegativeLimit = 0;
        jg.StatusWord = 0;
    }

    // Opens the link to a fresh drive; the worker then runs its status cycle.
    bool open()
    {
        resetStore();
        if (!start())
            return false;
        drive = add<ScopeMotionDrive>();
        return DriveRig::open();
    }

    ScopeMotionDrive *drive = nullptr;
};

#endif // GAINRIG_H
