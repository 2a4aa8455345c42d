#ifndef BUSINESSOPERATORQUEUE_H
#define BUSINESSOPERATORQUEUE_H

#include "businessoperator.h"

#include <QList>
#include <QPointer>

class QTimer;

// A task that runs queued tasks one after another, higher priority first (equal priorities in
// order of arrival), with an optional pause between them. The mode decides from each task's
// outcome whether the queue goes on or ends.
class BusinessOperatorQueue : public BusinessOperator
{
    Q_OBJECT
public:
    enum QueueMode {
        Sequential = 0,   // go on after a success, fail with the first failure
        UntilSuccess = 1, // go on after a failure, end at the first success
        IgnoreResult = 2, // go on after every outcome
    };
    Q_ENUM(QueueMode)

    explicit BusinessOperatorQueue(QueueMode mode, QObject *parent = nullptr);
    ~BusinessOperatorQueue() override;

    bool addOperator(BusinessOperator *oper, int priority);
    bool removeOper(BusinessOperator *oper);
    QueueMode queueMode() const { return m_queueMode; }
    QList<QPointer<BusinessOperator>> operators() const { return m_operators; }
    bool isIdle() const { return m_current.isNull(); }
    void setInterval(int ms);
    int interval() const;
    void clear();

signals:
    void allDone();
    void preStartProgress(BusinessOperator *oper);
    void startProgress(BusinessOperator *oper);
    void finishProgress(BusinessOperator *oper);

protected slots:
    bool startNext();
    bool prePareNext();
    void successAct() override;
    void failedAct() override;

protected:
    bool running() override;
    bool stopping() override;

private:
    QueueMode m_queueMode;
    QList<QPointer<BusinessOperator>> m_operators;
    QList<int> m_priorities;
    QPointer<BusinessOperator> m_current;
    QTimer *m_pauseTimer = nullptr;
};

#endif // BUSINESSOPERATORQUEUE_H
