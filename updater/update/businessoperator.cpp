/*
 * Runs one task as a state machine with cancelling, retrying and repeating. start() queues run(),
 * which calls the work in running(); the work reports its end through successAct() or failedAct(),
 * and both lead to finishAct(). That method either arms a timer that calls start() again or emits
 * the closing signals. stop() moves the task to Stopping, from where it can end only as Canceled.
 * The state in the private record decides which calls are accepted.
 */
#include "businessoperator.h"
#include "businessoperator_p.h"

#include "framework/progressdialog.h"

#include <QDebug>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

BusinessOperatorPrivate::BusinessOperatorPrivate(BusinessOperator *owner)
    : owner(owner),
      failedText(owner ? tr("任务失败") : QStringLiteral("Task Failed")),
      successText(owner ? tr("任务成功") : QStringLiteral("Task Success"))
{
}

BusinessOperatorPrivate::~BusinessOperatorPrivate() = default;

namespace {
// stop() may come from another thread (the update controller stops the update process from the
// GUI thread); a timer can only be stopped in its own thread.
void stopTimer(QTimer *timer)
{
    if (!timer)
        return;
    if (timer->thread() == QThread::currentThread())
        timer->stop();
    else
        QMetaObject::invokeMethod(timer, &QTimer::stop, Qt::QueuedConnection);
}

// Creates the timer on first use and returns it without starting it. The connection is made only
// at creation, so one timeout leads to one start() however many rounds have passed. The owner is
// the parent and deletes the timer.
QTimer *restartTimer(QTimer *&timer, BusinessOperator *owner)
{
    if (!timer) {
        timer = new QTimer(owner);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, owner, &BusinessOperator::start);
    }
    return timer;
}
} // namespace

BusinessOperator::BusinessOperator(QObject *parent)
    : BusinessOperator(*new BusinessOperatorPrivate(this), parent)
{
}

BusinessOperator::BusinessOperator(BusinessOperatorPrivate &d, QObject *parent)
    : QObject(parent), d_ptr(&d)
{
    // Set again here because a derived class may pass in a record built with another owner or
    // none.
    d_ptr->owner = this;
    // Without a parent nobody else would delete the operator, so it deletes itself at its end
    // unless setAutoDelete() changes this.
    d_ptr->autoDelete = (parent == nullptr);
}

BusinessOperator::~BusinessOperator()
{
    Q_D(BusinessOperator);
    // createProgressDialog() makes the dialog without a parent, so it has to be released here; one
    // that has been given a parent is left to that parent.
    if (d->progressDialog && !d->progressDialog->parent())
        d->progressDialog->deleteLater();
    delete d_ptr;
}

bool BusinessOperator::start()
{
    Q_D(BusinessOperator);
    const int s = d->state;
    // Waiting passes this check, which is how the retry and repeat timers get back in.
    if (s == Running || s == Stopping) {
        qWarning() << "BusinessOperator::start: The operator is running or wait for stop, please stop it first";
        return false;
    }
    d->state = Running;
    if (d->progressDialog)
        d->progressDialog->show(false, false, Widget::Independent);
    // Deferred to the event loop of this object's thread, so start() returns before preRun() is
    // emitted. True means the run was accepted, not that it succeeded.
    QTimer::singleShot(0, this, [this] { run(); });
    return true;
}

void BusinessOperator::run()
{
    emit preRun();
    running();
    // Tells only that running() has returned; work that continues asynchronously keeps the state
    // Running until it reports an outcome.
    emit afterRunning();
}

bool BusinessOperator::stop()
{
    Q_D(BusinessOperator);
    const int s = d->state;
    if (s == Canceled || s == Stopping || s == Finished) {
        qWarning().noquote() << "BusinessOperator::stop: The task " << metaObject()->className()
                             << "can't be stop as current status is " << s;
        return false;
    }
    if (s == Idle)
        return false;
    // Set before the timers and the work are stopped, so that an outcome reported from inside
    // stopping() already counts as a cancellation.
    d->state = Stopping;
    stopTimer(d->repeatTimer);
    stopTimer(d->retryTimer);
    const bool result = stopping();
    // stopping() may have ended the run itself. Otherwise the end is queued to this object's
    // thread, which also keeps the closing signals out of the caller's stack when stop() is called
    // from another thread.
    if (d->state == Stopping) {
        QTimer::singleShot(0, this, [this] {
            // Unless the work's own outcome has ended the cancellation already.
            if (d_func()->state == Stopping)
                failedAct();
        });
    }
    return result;
}

bool BusinessOperator::stopping()
{
    // The default has nothing to interrupt; the failedAct() queued by stop() then ends the run.
    return true;
}

void BusinessOperator::setReportError(bool on)
{
    d_func()->reportError = on;
}

bool BusinessOperator::merge(BusinessOperator *other)
{
    Q_UNUSED(other);
    // By default no other operator is absorbed.
    return false;
}

void BusinessOperator::successAct()
{
    setOutcome(true);
    finishAct();
}

void BusinessOperator::failedAct()
{
    setOutcome(false);
    finishAct();
}

void BusinessOperator::setOutcome(bool success)
{
    // An ended run keeps the outcome it ended with.
    Q_D(BusinessOperator);
    if (d->state == Running || d->state == Stopping)
        d->success = success;
}

void BusinessOperator::finishAct()
{
    Q_D(BusinessOperator);
    // A run ends once: an outcome that comes after it has ended (work that went on after a stop
    // had ended the run) is dropped, or its receivers would act on the end a second time.
    if (d->state != Running && d->state != Stopping) {
        qDebug() << "BusinessOperator::finishAct: an outcome after the end of the run is dropped";
        return;
    }
    // A stop that was accepted wins over the outcome the work reports meanwhile: the caller was
    // told the task is being cancelled, so it must not end as a success.
    if (d->state == Stopping)
        d->success = false;
    // With maxRetryCount 2, the first and second failures raise the count to 1 and 2 and wait; the
    // third finds 2 < 2 false and goes on. No closing signal is emitted for a retried failure.
    if (!d->success && d->retryCount < d->maxRetryCount && d->state != Stopping) {
        ++d->retryCount;
        restartTimer(d->retryTimer, this)->start(d->retryInterval);
        // Setting this after starting the timer is fine even for interval 0, as the timeout is
        // delivered only from the event loop.
        d->state = Waiting;
        return;
    }
    if (d->success)
        d->retryCount = 0;
    // A repeating task also returns without closing signals, after a success or after a failure
    // with no retries left. Only a stop leads it to the code below.
    if (d->repeat && d->state == Running) {
        restartTimer(d->repeatTimer, this)->start(d->repeatInterval);
        d->state = Waiting;
        return;
    }
    if (d->state == Stopping) {
        d->state = Canceled;
        // Replaces the failure text so that message() below reports the cancellation. A cancelled
        // run emits canceled() and then failed() as well.
        d->failedText = tr("取消操作");
        emit canceled();
    } else {
        d->state = Finished;
    }
    if (d->success) {
        emit success();
        emit progress(1.0);
        emit message(d->successText);
    } else {
        emit failed();
        emit progress(0.0);
        emit message(d->failedText);
    }
    // The result, progress and text are sent before these, so the progress dialog has them before
    // finished() closes it.
    emit preFinished();
    emit finished();
    emit afterFinished();
    if (d->autoDelete)
        deleteLater();
}

ProgressDialog *BusinessOperator::createProgressDialog(const QString &title)
{
    Q_D(BusinessOperator);
    // An existing dialog only gets the new title; connecting it again would deliver each signal
    // twice.
    if (d->progressDialog) {
        d->progressDialog->setWindowTitle(title);
        return d->progressDialog;
    }
    auto *dialog = new ProgressDialog(title, 0, 100, nullptr);
    d->progressDialog = dialog;
    // Modal through its window modality and not through exec(), so start() can show it and go on
    // to queue the work.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setTopLevelStrategy(Widget::AlawysTop);
    connect(dialog, &ProgressDialog::canceled, this, &BusinessOperator::stop);
    connect(this, &BusinessOperator::progress, dialog, QOverload<double>::of(&ProgressDialog::setValue));
    connect(this, &BusinessOperator::finished, dialog, &QWidget::close);
    connect(this, &BusinessOperator::message, dialog, &ProgressDialog::setText);
    dialog->setWindowTitle(title);
    return dialog;
}

BusinessOperator::State BusinessOperator::state() const { return State(int(d_func()->state)); }
// False while waiting for a retry or repeat and while stopping.
bool BusinessOperator::isRunning() const { return d_func()->state == Running; }
bool BusinessOperator::isStopped() const
{
    const int s = d_func()->state;
    // A task that ran to its end is Finished and does not count as stopped.
    return s == Idle || s == Canceled;
}
bool BusinessOperator::isStoppable() const
{
    const int s = d_func()->state;
    return s != Canceled && s != Stopping && s != Finished;
}
bool BusinessOperator::isSuccess() const { return d_func()->success; }
QString BusinessOperator::successText() const { return d_func()->successText; }
void BusinessOperator::setSuccessText(const QString &text) { d_func()->successText = text; }
QString BusinessOperator::failedText() const { return d_func()->failedText; }
void BusinessOperator::setFailedText(const QString &text) { d_func()->failedText = text; }
int BusinessOperator::maxRetryCount() const { return d_func()->maxRetryCount; }
void BusinessOperator::setMaxRetryCount(int count) { d_func()->maxRetryCount = count; }
int BusinessOperator::retryInterval() const { return d_func()->retryInterval; }
void BusinessOperator::setRetryInterval(int ms) { d_func()->retryInterval = ms; }
bool BusinessOperator::autoDelete() const { return d_func()->autoDelete; }
void BusinessOperator::setAutoDelete(bool on) { d_func()->autoDelete = on; }
bool BusinessOperator::reportError() const { return d_func()->reportError; }
bool BusinessOperator::isRepeat() const { return d_func()->repeat; }
void BusinessOperator::setRepeat(bool on) { d_func()->repeat = on; }
int BusinessOperator::repeatInterval() const { return d_func()->repeatInterval; }
void BusinessOperator::setRepeatInterval(int ms) { d_func()->repeatInterval = ms; }
