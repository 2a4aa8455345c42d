// The windows that can enable the servo or start motion, as the main window ends them when it
// closes or its project closes: each runs its own stop path, and a closing window gives the
// worker the time to get those stops to the drive before its loop ends.
#include "mainwindow.h"

#include "InertiaIdentification/gainrun.h"
#include "InertiaIdentification/inertiaidentification.h"
#include "System/motionsafety.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QThread>

namespace {

// Longest wait for the stops: a few status passes at the slowest baud rate's pace. The program
// still ends when a drive does not answer.
constexpr int kStopWaitMs = 5000;
constexpr int kStopPollMs = 10;

// Stops the worker has not served yet: the JOG trial's servo off, the wizard's disable and close
// sequences, the identification test run's servo off.
bool stopsPending()
{
    return m_parameter._Jog.EnterRequest || m_parameter._JogAndGain.CloseRequest
           || m_parameter._JogAndGain.DisableRequest
           || (m_parameter._Gain.TestRunServoOn && !m_parameter._Gain.TestRunEnable);
}

// Something may be moving or enabled, or a job is under way that a stop ends at the drive.
bool motionUnderWay()
{
    const PARAMETER &p = m_parameter;
    return !p._modbus.CyclicPoll || p._Jog.ServoOn || p._Gain.TestRunEnable || p._MC.TestRunning
           || p._JogAndGain.JogEnabled || p._JogAndGain.Running;
}

} // namespace

bool MainWindow::portIsOpen() const
{
    return MotionSafety::portOpen(serial);
}

void MainWindow::stopMotionWindows()
{
    QList<QDialog *> windows{jogTestDialog(), jogAndGainDialog(), mechanicalDialog()};
    if (inertia)
        windows << inertia->runPage();
    for (QDialog *window : windows)
        if (window && window->isVisible())
            window->close();
}

void MainWindow::endMotionBeforeExit()
{
    const bool underWay = motionUnderWay();
    stopMotionWindows();
    if (!portIsOpen() || !(underWay || stopsPending()))
        return;

    // A status reply after the last stop was taken means the worker is back in its status
    // cycle: the stop sequences and the job they ended are over.
    int statusReplies = 0;
    const QMetaObject::Connection counting =
        connect(serial->myThread, &MyThread::prift, this, [&statusReplies] { ++statusReplies; });
    int repliesAtServed = -1;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kStopWaitMs && portIsOpen()) {
        if (repliesAtServed < 0 && !stopsPending())
            repliesAtServed = statusReplies;
        if (repliesAtServed >= 0 && statusReplies > repliesAtServed)
            break;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(kStopPollMs);
    }
    disconnect(counting);
}
