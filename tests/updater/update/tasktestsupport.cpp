#include "tasktestsupport.h"

#include "testsupport.h"

#include <QTimer>

QStringList *recordTask(BusinessOperator *task, QObject *context)
{
    auto *log = new QStringList;
    QObject::connect(context, &QObject::destroyed, [log] { delete log; });
    auto plain = [&](void (BusinessOperator::*signal)(), const char *name) {
        QObject::connect(task, signal, context, [log, name] { *log << name; });
    };
    plain(&BusinessOperator::preRun, "preRun");
    plain(&BusinessOperator::afterRunning, "afterRunning");
    plain(&BusinessOperator::failed, "failed");
    plain(&BusinessOperator::success, "success");
    plain(&BusinessOperator::canceled, "canceled");
    plain(&BusinessOperator::preFinished, "preFinished");
    plain(&BusinessOperator::finished, "finished");
    plain(&BusinessOperator::afterFinished, "afterFinished");
    QObject::connect(task, &BusinessOperator::progress, context,
                     [log](double f) { *log << QString("progress(%1)").arg(f); });
    QObject::connect(task, &BusinessOperator::message, context,
                     [log](const QString &t) { *log << QString("message(%1)").arg(t); });
    return log;
}

bool passEventLoop(int ms)
{
    bool passed = false;
    QObject guard;
    // The code's own timers are coarse: one of ms may fire up to a twentieth late, so this one
    // waits a tenth longer, precisely. The zero-timer after it lets what that timer queued run.
    QTimer::singleShot(ms + ms / 10, Qt::PreciseTimer, &guard, [&] {
        QTimer::singleShot(0, &guard, [&] { passed = true; });
    });
    return TestSupport::waitUntil([&] { return passed; }, 60000 + ms);
}
