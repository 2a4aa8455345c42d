/*
 * Keeps the waiting tasks in two parallel lists, m_operators and m_priorities, which change
 * together at the same index, and runs one task at a time as m_current. running() hands over to
 * startNext(), which takes the head off the lists, connects its outcome signals and starts it. An
 * outcome leads either to failedAct() or to prePareNext(), which returns to startNext() directly
 * or after the pause. The lists hold QPointers, so a task deleted elsewhere leaves a null entry.
 */
#include "businessoperatorqueue.h"

#include <QDebug>
#include <QTimer>

BusinessOperatorQueue::BusinessOperatorQueue(QueueMode mode, QObject *parent)
    : BusinessOperator(parent), m_queueMode(mode)
{
}

BusinessOperatorQueue::~BusinessOperatorQueue()
{
    // Done here, while stop() can still reach this class's stopping(); in the base destructor the
    // override is gone.
    clear();
}

bool BusinessOperatorQueue::addOperator(BusinessOperator *oper, int priority)
{
    if (!oper) {
        qWarning() << "BusinessOperatorQueue::addOperator: Unable to add a empty oper";
        return false;
    }
    if (!oper->isStopped() || oper->isRepeat()) {
        qWarning() << "BusinessOperatorQueue::addOperator: Only a stoped single shot operator can enqueue";
        return false;
    }
    for (const QPointer<BusinessOperator> &queued : qAsConst(m_operators)) {
        if (queued.data() == oper) {
            qWarning() << "BusinessOperatorQueue::addOperator: The operator has already in the queue";
            return false;
        }
    }

    // Behind the last entry of at least this priority; at the front otherwise, except that a
    // running queue keeps the task next in line where it is.
    int position = -1;
    // With priorities 5, 3, 1 a new 3 matches at index 1 and goes in at 2, behind its equal.
    for (int i = m_priorities.size() - 1; i >= 0; --i) {
        if (m_priorities.at(i) >= priority) {
            position = i + 1;
            break;
        }
    }
    if (position < 0)
        position = isRunning() ? 1 : 0;
    // A running queue with nothing waiting gives 1 against a size of 0, so the task goes in at 0.
    if (position > m_operators.size())
        position = m_operators.size();

    // A merge leaves the lists untouched and schedules the newcomer for deletion, yet returns
    // true, so the caller must not count on oper afterwards.
    if (position >= 1) {
        BusinessOperator *front = m_operators.at(position - 1);
        if (front && front->merge(oper)) {
            oper->deleteLater();
            return true;
        }
    }
    m_operators.insert(position, oper);
    m_priorities.insert(position, priority);
    return true;
}

bool BusinessOperatorQueue::removeOper(BusinessOperator *oper)
{
    if (!oper)
        return false;
    if (m_current.data() == oper) {
        qWarning() << "BusinessOperatorQueue::removeOper: The oper is running, can't remove it";
        return false;
    }
    for (int i = 0; i < m_operators.size(); ++i) {
        if (m_operators.at(i).data() == oper) {
            m_operators.removeAt(i);
            m_priorities.removeAt(i);
            return true;
        }
    }
    qWarning() << "BusinessOperatorQueue::removeOper: The oper is not found";
    return false;
}

void BusinessOperatorQueue::setInterval(int ms)
{
    // Until a positive interval is set there is no timer and prePareNext() starts the next task
    // directly; once made, the timer stays, and an interval of 0 still goes through the event
    // loop.
    if (!m_pauseTimer && ms > 0) {
        m_pauseTimer = new QTimer(this);
        m_pauseTimer->setSingleShot(true);
        connect(m_pauseTimer, &QTimer::timeout, this, &BusinessOperatorQueue::startNext);
    }
    if (m_pauseTimer)
        m_pauseTimer->setInterval(ms);
}

int BusinessOperatorQueue::interval() const
{
    return m_pauseTimer ? m_pauseTimer->interval() : 0;
}

void BusinessOperatorQueue::clear()
{
    if (isStoppable())
        stop();
    for (const QPointer<BusinessOperator> &oper : qAsConst(m_operators)) {
        if (!oper)
            continue;
        // A task that never started sends no finish signals after which it could delete itself, so
        // it is deleted here, parent or not.
        if (oper->state() == Idle || (!oper->autoDelete() && !oper->parent()))
            oper->deleteLater();
    }
    m_operators.clear();
    m_priorities.clear();
}

bool BusinessOperatorQueue::running()
{
    if (m_current) {
        qWarning() << "BusinessOperatorQueue::start: The queue has already started";
        failedAct();
        return false;
    }
    // Starting empty is a failure, whereas running out of tasks later, in startNext(), is a
    // success.
    if (m_operators.isEmpty()) {
        qWarning() << "BusinessOperatorQueue::start: Failed to start as the queue is empty";
        failedAct();
        return false;
    }
    return startNext();
}

bool BusinessOperatorQueue::startNext()
{
    // Cuts the previous task off, so that nothing it emits later moves the queue again.
    if (m_current) {
        disconnect(m_current, nullptr, this, nullptr);
        m_current.clear();
    }
    if (m_operators.isEmpty()) {
        successAct();
        return false;
    }
    if (isStopped()) {
        qWarning() << "BusinessOperatorQueue::startNext: The operatos has already stoped";
        return false;
    }
    BusinessOperator *head = m_operators.first();
    if (!head) {
        qWarning() << "BusinessOperatorQueue::startNext: An empty business oper in the queue head";
        failedAct();
        return false;
    }
    if (!head->isStopped()) {
        qWarning() << "BusinessOperatorQueue::startNext: The oper is running";
        failedAct();
        return false;
    }
    m_operators.removeFirst();
    m_priorities.removeFirst();

    switch (m_queueMode) {
    case Sequential:
        connect(head, &BusinessOperator::success, this, &BusinessOperatorQueue::prePareNext);
        connect(head, &BusinessOperator::failed, this, &BusinessOperatorQueue::failedAct);
        break;
    case UntilSuccess:
        connect(head, &BusinessOperator::failed, this, &BusinessOperatorQueue::prePareNext);
        connect(head, &BusinessOperator::success, this, &BusinessOperatorQueue::failedAct);
        break;
    case IgnoreResult:
        connect(head, &BusinessOperator::success, this, &BusinessOperatorQueue::prePareNext);
        connect(head, &BusinessOperator::failed, this, &BusinessOperatorQueue::prePareNext);
        break;
    }
    connect(head, &BusinessOperator::canceled, this, &BusinessOperatorQueue::stop);

    // Set before start(), because failedAct() takes the failure text from m_current if the start
    // is refused.
    m_current = head;
    emit preStartProgress(head);
    if (head->start()) {
        emit startProgress(head);
        return true;
    }
    qWarning() << "BusinessOperatorQueue::start: Failed to start operator" << head;
    failedAct();
    return false;
}

bool BusinessOperatorQueue::prePareNext()
{
    if (m_current)
        emit finishProgress(m_current);
    if (m_pauseTimer) {
        m_pauseTimer->start();
        return true;
    }
    return startNext();
}

void BusinessOperatorQueue::successAct()
{
    emit allDone();
    BusinessOperator::successAct();
}

void BusinessOperatorQueue::failedAct()
{
    // The task's text is copied first, since the base class sends failedText as the message.
    if (m_current) {
        emit finishProgress(m_current);
        setFailedText(m_current->failedText());
    }
    // running() refuses while m_current is set, so it is cleared before the base class may lead to
    // another run.
    m_current.clear();
    BusinessOperator::failedAct();
}

bool BusinessOperatorQueue::stopping()
{
    // A pause left running would call startNext() after the stop.
    if (m_pauseTimer)
        m_pauseTimer->stop();
    if (m_current)
        return m_current->stop();
    return true;
}
