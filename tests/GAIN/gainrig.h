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
        StoreReset::renew(m_parameter._Jog);
        StoreReset::renew(m_parameter._JogAndGain);
    }

    // Opens the link to a fresh drive; the worker then runs its status cycle.
    bool open()
    {
        stop();
        resetStore();
        if (!start())
            return false;
        drive = add<ScopeMotionDrive>();
        return DriveRig::open();
    }

    ScopeMotionDrive *drive = nullptr;
};

#endif // GAINRIG_H
