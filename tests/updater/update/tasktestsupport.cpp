#include "tasktestsupport.h"

#include "testsupport.h"

#include <QCoreApplication>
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
    if (ms > 0) {
        // The code's own timers are coarse: one of ms may fire up to a twentieth late, so this
        // one waits a tenth longer, precisely; what that timer queued is handled by the pass after.
        bool due = false;
        QObject guard;
        QTimer::singleShot(ms + ms / 10, Qt::PreciseTimer, &guard, [&due] { due = true; });
        if (!TestSupport::waitUntil([&due] { return due; }, 60000 + ms))
            return false;
    }
    return TestSupport::passedBy(qApp);
}
