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


namespace {

// Longest wait for the worker's stops and the port's close: the worker's own bound for the
// echoes, with room for the first round of writes to a silent drive. The program still ends when
// the worker does not.
constexpr int kExitCloseWaitMs = 8000;
constexpr int kStopPollMs = 10;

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
    stopMotionWindows();
    if (!portIsOpen())
        return;
    // The worker knows what the drive is owed, also after a lost link has cleared the windows'
    // flags: it writes those stops and closes the port. Waited for without letting any event of
    // the window in while the window is closing.
    serial->myThread->endForExit();
    QElapsedTimer clock;
    clock.start();
    while (portIsOpen() && clock.elapsed() < kExitCloseWaitMs)
        QThread::msleep(kStopPollMs);
}
