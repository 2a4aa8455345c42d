#ifndef TIMERTHREAD_H
#define TIMERTHREAD_H

class QThread;
class QTimer;

// Display and monitor timers tick in a thread of their own, so a busy GUI thread still gets its
// ticks queued; the owner starts and stops them by queued signals only.
namespace TimerThread
{
// Gives the timer its interval (precise) and moves it to `thread`, which is then started; the
// timer stops when the thread ends. With `deleteWithThread` the timer is deleted in its thread
// once that thread's loop has ended.
void host(QTimer *timer, QThread *thread, int intervalMs, bool deleteWithThread);
// Ends the thread's loop and waits for it; nothing when there is no thread or it does not run.
void finish(QThread *thread);
}

#endif // TIMERTHREAD_H
