#ifndef BUSINESSOPERATOR_H
#define BUSINESSOPERATOR_H

#include <QObject>
#include <QString>

class BusinessOperatorPrivate;
class ProgressDialog;

// Base of the updater's asynchronous tasks. start() queues the work (running()) on the task's
// own event loop; a subclass reports the outcome with successAct() or failedAct(). The task may
// retry after a failure or repeat after every outcome, can be stopped, and ends with a fixed
// sequence of signals:
//   success: success, progress(1.0), message(successText), preFinished, finished, afterFinished
//   failure: failed,  progress(0.0), message(failedText),  preFinished, finished, afterFinished
//   stop:    canceled in front of the failure sequence, with the text "取消操作".
// A run ends once: once stop() is accepted the run ends cancelled, whatever the work reports
// meanwhile, and an outcome reported after the end is dropped.
// A task built without a parent deletes itself after its finish signals.
class BusinessOperator : public QObject
{
    Q_OBJECT
public:
    enum State {
        Idle = 0,     // constructed, never started
        Canceled = 1, // ended through stop()
        Running = 2,  // started; the work is queued or under way
        Stopping = 3, // stop() accepted; the cancellation is pending
        Finished = 4, // ended with success or failure
        Waiting = 5,  // waiting for the retry or repeat timer
    };
    Q_ENUM(State)

    explicit BusinessOperator(QObject *parent = nullptr);
    ~BusinessOperator() override;

    State state() const;
    bool isRunning() const;
    bool isStopped() const;
    bool isStoppable() const;
    bool isSuccess() const;
    QString successText() const;
    void setSuccessText(const QString &text);
    QString failedText() const;
    void setFailedText(const QString &text);
    int maxRetryCount() const;
    void setMaxRetryCount(int count);
    int retryInterval() const;
    void setRetryInterval(int ms);
    bool autoDelete() const;
    void setAutoDelete(bool on);
    bool reportError() const;
    bool isRepeat() const;
    void setRepeat(bool on);
    int repeatInterval() const;
    void setRepeatInterval(int ms);

    // A progress window bound to the task: shown by start(), closed when the task finishes, and
    // its cancel button stops the task.
    ProgressDialog *createProgressDialog(const QString &title);

public slots:
    virtual bool start();
    virtual bool stop();
    virtual void setReportError(bool on);
    // Asked by a queue of the task that would stand right in front of a new one: true means this
    // task takes over the newcomer's work.
    virtual bool merge(BusinessOperator *other);

signals:
    void preRun();
    void afterRunning();
    void progress(double fraction);
    void failed();
    void success();
    void canceled();
    void preFinished();
    void finished();
    void afterFinished();
    void message(QString text);

protected:
    BusinessOperator(BusinessOperatorPrivate &d, QObject *parent);

    // The work, called once per run; the outcome follows through successAct() or failedAct().
    virtual bool running() = 0;
    // Called by stop() once the state is Stopping; its result is stop()'s.
    virtual bool stopping();

protected slots:
    virtual void successAct();
    virtual void failedAct();
    virtual void finishAct();

protected:
    BusinessOperatorPrivate *d_ptr;

private:
    Q_DECLARE_PRIVATE(BusinessOperator)
    void run();
    void setOutcome(bool success);
};

#endif // BUSINESSOPERATOR_H
