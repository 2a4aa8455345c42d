#ifndef TASKTESTSUPPORT_H
#define TASKTESTSUPPORT_H

#include "update/businessoperator.h"

#include <QStringList>
#include <functional>

// A task whose work is a function: it may report the outcome at once, later, or never.
class ScriptedTask : public BusinessOperator
{
    Q_OBJECT
public:
    explicit ScriptedTask(QObject *parent = nullptr) : BusinessOperator(parent) {}
    std::function<void(ScriptedTask *)> work;
    int runs = 0;
    bool mergeAnswer = false;
    QList<BusinessOperator *> mergeAsked;

    using BusinessOperator::failedAct;
    using BusinessOperator::successAct;

    bool merge(BusinessOperator *other) override
    {
        mergeAsked << other;
        return mergeAnswer;
    }

protected:
    bool running() override
    {
        ++runs;
        if (work)
            work(this);
        return true;
    }
};

// Writes every signal of a task into a list, in order: "preRun", "progress(1)", "message(任务成功)".
QStringList *recordTask(BusinessOperator *task, QObject *context);

// Runs the event loop until a call queued now, due after ms, has been handled. By then whatever
// the code queued before it has run: a zero-timer, a posted call, a deferred delete, and a timer of
// at most ms started earlier (with what that timer queued in turn). A test can then say that
// something did not happen. False when the loop never got there.
bool passEventLoop(int ms = 0);

#endif // TASKTESTSUPPORT_H
