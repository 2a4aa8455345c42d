#ifndef DRIVEJOB_H
#define DRIVEJOB_H

#include <QString>

class QObject;
class QWidget;

// The jobs of the windows that hold the drive link until they end: parameter transfers, the alarm
// history with its clear and reset, the DI/DO configuration, the oscilloscope's captures, the
// inertia identification's parameter and ratio reads and writes, the JOG wizard's reads and
// writes, the frequency test and the motor-model write. They share the link and the status-cycle
// flag, so one runs at a time: a job asked for while another runs is refused, never queued. What runs is read from the store's
// request flags, which the worker clears when a job ends, however it ends.
namespace DriveJob
{
enum class Job {
    None,
    ParaRead,
    ParaWrite,
    Download,
    Alarm,
    DIDORead,
    DIDOWrite,
    SingleCapture,
    Streaming, // continuous sampling: the drive streams until it has acknowledged the stop
    GainRead,
    GainWrite,
    RatioRead,
    RatioWrite,
    Wizard, // the JOG wizard's settings read, trial-mode entry and settings write
    FrequencyTest,
    MotorModel
};

// The job that holds the link now. Read from the GUI thread.
Job running();
// The job's name as the windows call it.
QString name(Job job);
// What the refusal box says while `job` runs.
QString refusalText(Job job);
// True, after a box over `parent` naming the running job, while a job other than `own` runs.
bool refuseBusy(QWidget *parent, Job own = Job::None);

// A parameter batch withdrawn while its item was on the line: that item's answer may still add
// to the shared result lists for a transaction's time.
void noteWithdrawn();
// Waits until a batch withdrawn last can no longer touch the result lists, then hands `window` the
// reports of it still queued for it, so they come before any of the new batch; every parameter
// batch calls it before it resets them. Nothing else runs meanwhile.
void settleWithdrawn(QObject *window);
}

#endif // DRIVEJOB_H
