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

#endif // TASKTESTSUPPORT_H
