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
