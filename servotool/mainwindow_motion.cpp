// The windows that can enable the servo or start motion, as the main window ends them when it
// closes or its project closes: each runs its own stop path, and a closing window gives the
// worker the time to get those stops to the drive before its loop ends.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "GAIN/jogandgain.h"
#include "GAIN/jogtest.h"
#include "InertiaIdentification/gainrun.h"
#include "InertiaIdentification/inertiaidentification.h"
#include "MechanicalCharacteristic/mechanicalcharacteristic.h"
#include "System/motionsafety.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <memory>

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
    return !m_parameter._modbus.CyclicPoll || MyThread::motionUnderWay() != 0;
}

} // namespace

bool MainWindow::portIsOpen() const
{
    return MotionSafety::portOpen(serial);
}

void MainWindow::stopMotionRequests()
{
    if (jogTest)
        jogTest->stopMotion();
    if (jogAndGain)
        jogAndGain->stopMotion();
    if (inertia)
        inertia->runPage()->stopMotion();
    if (mechanical)
        mechanical->stopMotion();
}

bool MainWindow::refuseSecondMotionWindow(const QWidget *opening)
{
    const quint8 underWay = MyThread::motionUnderWay();
    const QList<QPair<QWidget *, quint8>> driving{{jogTest, MyThread::OwedJogTest},
                                                   {jogAndGain, MyThread::OwedTrial},
                                                   {inertia ? inertia->runPage() : nullptr, MyThread::OwedTestRun},
                                                   {mechanical, MyThread::OwedMCTest}};
    for (const auto &window : driving) {
        if (!window.first || window.first == opening || !(underWay & window.second))
            continue;
        QMessageBox::warning(this, tr("警告："),
                             tr("“%1”正在使能或运行电机，请先关闭该窗口！").arg(window.first->windowTitle()),
                             QMessageBox::Ok);
        return true;
    }
    return false;
}

void MainWindow::installEStopKey()
{
    MotionSafety::installEStopKey(ui->E_STOP);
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
    // cycle: the stop sequences and the job they ended are over. Counted in the worker's thread,
    // so this wait lets no event of the window in while the window is closing; shared, as a
    // count under way in the worker may outlast the disconnect.
    const auto statusReplies = std::make_shared<std::atomic<int>>(0);
    const QMetaObject::Connection counting = connect(
        serial->myThread, &MyThread::prift, serial->myThread,
        [statusReplies] { statusReplies->fetch_add(1, std::memory_order_release); },
        Qt::DirectConnection);
    int repliesAtServed = -1;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kStopWaitMs && portIsOpen()) {
        const int replies = statusReplies->load(std::memory_order_acquire);
        if (repliesAtServed < 0 && !stopsPending())
            repliesAtServed = replies;
        if (repliesAtServed >= 0 && replies > repliesAtServed)
            break;
        QThread::msleep(kStopPollMs);
    }
    disconnect(counting);
}
