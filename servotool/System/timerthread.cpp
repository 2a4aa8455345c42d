#include "System/timerthread.h"

#include <QThread>
#include <QTimer>

namespace TimerThread
{
void host(QTimer *timer, QThread *thread, int intervalMs, bool deleteWithThread)
{
    // Set while the timer is still this thread's; afterwards only queued calls may reach it.
    timer->setInterval(intervalMs);
    timer->setTimerType(Qt::PreciseTimer);
    timer->moveToThread(thread);
    // A timer may only be stopped in its own thread: `finished` is emitted there, after the
    // loop has ended, so a timer still running when its owner goes is stopped in time and its
    // owner may then delete it from any thread.
    QObject::connect(thread, &QThread::finished, timer, &QTimer::stop, Qt::DirectConnection);
    if (deleteWithThread)
        QObject::connect(thread, &QThread::finished, timer, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
}

void finish(QThread *thread)
{
    if (!thread || !thread->isRunning())
        return;
    thread->quit();
    thread->wait();
}
} // namespace TimerThread
