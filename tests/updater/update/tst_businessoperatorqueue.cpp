/*
 * Exercises BusinessOperatorQueue and BusinessOperatorSet with scripted tasks whose outcome is
 * fixed in advance. The helper task() builds a task that writes its name to a shared run log when
 * its work runs, so a test compares that log with the expected order, while names() shows which
 * tasks still wait in a queue. Work runs from the event loop after start(), so results are awaited
 * with the QTRY macros. A local owner parents the tasks and is declared before the queues on the
 * stack that it also parents: they are destroyed first, and owner never deletes a stack object.
 */
#include "tasktestsupport.h"
#include "update/businessoperatorqueue.h"
#include "update/businessoperatorset.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QtTest>

namespace {
// A task that reports the given outcome when it runs (or never, for a null outcome), and notes
// its name in a shared run log.
ScriptedTask *task(QObject *owner, const QString &name, QStringList *runLog, int outcome = 1)
{
    auto *t = new ScriptedTask(owner);
    t->setObjectName(name);
    // The text is different for each task, so a test can tell whose failure the queue took over as
    // its own, such as "B failed".
    t->setFailedText(name + " failed");
    // Only the pointer to the log is captured, so the list must still exist whenever the work
    // runs.
    t->work = [runLog, name, outcome](ScriptedTask *self) {
        *runLog << name;
        // 1 succeeds and 0 fails. Any other value, -1 in these tests, reports nothing: the task
        // then stays running until it is stopped or the test reports for it.
        if (outcome == 1)
            self->successAct();
        else if (outcome == 0)
            self->failedAct();
    };
    return t;
}

// Lists object names in queue order. A task deleted while still listed appears as "<null>", so it
// shows up as a readable mismatch instead of a crash.
QStringList names(const QList<QPointer<BusinessOperator>> &opers)
{
    QStringList out;
    for (const auto &o : opers)
        out << (o ? o->objectName() : QString("<null>"));
    return out;
}
} // namespace

// There are no fields: each test builds its own queue or set, tasks and logs, so the tests do not
// depend on the order they run in.
class TestBusinessOperatorQueue : public QObject
{
    Q_OBJECT
private slots:
    void priorities();
    void refusedTasks();
    void emptyQueueFails();
    void modes_data();
    void modes();
    void sequentialStopsAtFailureAndKeepsTheRest();
    void pauseBetweenTasks();
    void mergeIntoTheTaskInFront();
    void removeAndClear();
    void stoppingTheQueueStopsItsTask();
    void setReportsFirstAndLast();
};

// A higher number goes nearer the front, and equal priorities keep their order of arrival.
void TestBusinessOperatorQueue::priorities()
{
    QObject owner;
    QStringList runs;
    BusinessOperatorQueue queue(BusinessOperatorQueue::Sequential, &owner);
    queue.addOperator(task(&owner, "A5", &runs), 5);
    queue.addOperator(task(&owner, "B3", &runs), 3);
    queue.addOperator(task(&owner, "C3", &runs), 3);
    queue.addOperator(task(&owner, "D3", &runs), 3);
    queue.addOperator(task(&owner, "E4", &runs), 4);
    queue.addOperator(task(&owner, "F9", &runs), 9);
    // E4 arrives after the three tasks of priority 3 but goes between A5 and B3. F9 arrives last
    // and goes to the very front, as the queue has not been started.
    QCOMPARE(names(queue.operators()), QStringList({"F9", "A5", "E4", "B3", "C3", "D3"}));

    // While the queue runs, a newcomer above everything waiting still lets the next in line go first.
    BusinessOperatorQueue running(BusinessOperatorQueue::Sequential, &owner);
    running.addOperator(task(&owner, "X", &runs, -1), 8); // never ends: the queue stays running
    running.addOperator(task(&owner, "A5", &runs), 5);
    running.addOperator(task(&owner, "B3", &runs), 3);
    running.start();
    QTRY_COMPARE(runs, QStringList({"X"}));
    QVERIFY(!running.isIdle());
    running.addOperator(task(&owner, "Z9", &runs), 9);
    // X has left the list because it is running. A5 was next in line and keeps that place although
    // Z9 has the higher priority; Z9 only overtakes B3.
    QCOMPARE(names(running.operators()), QStringList({"A5", "Z9", "B3"}));
}

void TestBusinessOperatorQueue::refusedTasks()
{
    QObject owner;
    QStringList runs;
    BusinessOperatorQueue queue(BusinessOperatorQueue::Sequential, &owner);
    QTest::ignoreMessage(QtWarningMsg, "BusinessOperatorQueue::addOperator: Unable to add a empty oper");
    QVERIFY(!queue.addOperator(nullptr, 1));

    // Three kinds of task must be refused: one still running, one already finished and one set to
    // repeat. The outcome -1 keeps this one in the running state for the whole test.
    auto *runningTask = task(&owner, "running", &runs, -1);
    runningTask->start();
    auto *finishedTask = task(&owner, "finished", &runs);
    finishedTask->start();
    auto *repeating = task(&owner, "repeating", &runs);
    repeating->setRepeat(true);
    QTRY_COMPARE(finishedTask->state(), BusinessOperator::Finished);
    for (BusinessOperator *t : {static_cast<BusinessOperator *>(runningTask), static_cast<BusinessOperator *>(finishedTask),
                                static_cast<BusinessOperator *>(repeating)}) {
        // The expected message is registered again on each pass, since one registration covers one
        // message and the test fails if it does not appear.
        QTest::ignoreMessage(QtWarningMsg, "BusinessOperatorQueue::addOperator: Only a stoped single shot operator can enqueue");
        QVERIFY(!queue.addOperator(t, 1));
    }
    auto *once = task(&owner, "once", &runs);
    QVERIFY(queue.addOperator(once, 1));
    QTest::ignoreMessage(QtWarningMsg, "BusinessOperatorQueue::addOperator: The operator has already in the queue");
    // Adding a task again with another priority neither moves it nor lists it twice.
    QVERIFY(!queue.addOperator(once, 2));
    QCOMPARE(names(queue.operators()), QStringList({"once"}));
}

// Starting with nothing queued counts as a failure of the queue itself, even in IgnoreResult mode.
// It ends as Finished, not Canceled.
void TestBusinessOperatorQueue::emptyQueueFails()
{
    QObject owner;
    BusinessOperatorQueue queue(BusinessOperatorQueue::IgnoreResult, &owner);
    QStringList *log = recordTask(&queue, &owner);
    QTest::ignoreMessage(QtWarningMsg, "BusinessOperatorQueue::start: Failed to start as the queue is empty");
    queue.start();
    QTRY_VERIFY(log->contains("afterFinished"));
    QVERIFY(log->contains("failed"));
    QCOMPARE(queue.state(), BusinessOperator::Finished);
}

// Each outcome makes one task, named t0, t1 and so on. The last column is the verdict of the
// queue, not of its tasks. In UntilSuccess the two differ: a queue that ends early at a success is
// expected to be unsuccessful, and one that runs through all its failures is expected to succeed.
void TestBusinessOperatorQueue::modes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("outcomes");
    QTest::addColumn<QStringList>("ran");
    QTest::addColumn<bool>("queueSucceeds");
    using Q = BusinessOperatorQueue;
    QTest::newRow("sequential, all succeed") << int(Q::Sequential) << QList<int>{1, 1} << QStringList{"t0", "t1"} << true;
    // t0 fails, so t1 gets its turn; t1 succeeds, so t2 must not run and is missing from the
    // expected names.
    QTest::newRow("until success, ends at the first") << int(Q::UntilSuccess) << QList<int>{0, 1, 1}
                                                      << QStringList{"t0", "t1"} << false;
    QTest::newRow("until success, none succeeds") << int(Q::UntilSuccess) << QList<int>{0, 0}
                                                  << QStringList{"t0", "t1"} << true;
    QTest::newRow("ignore result") << int(Q::IgnoreResult) << QList<int>{0, 1, 0} << QStringList{"t0", "t1", "t2"}
                                   << true;
}

void TestBusinessOperatorQueue::modes()
{
    QFETCH(int, mode);
    QFETCH(QList<int>, outcomes);
    QFETCH(QStringList, ran);
    QFETCH(bool, queueSucceeds);
    QObject owner;
    QStringList runs;
    auto *queue = new BusinessOperatorQueue(BusinessOperatorQueue::QueueMode(mode), &owner);
    QStringList *log = recordTask(queue, &owner);
    QSignalSpy done(queue, &BusinessOperatorQueue::allDone);
    // All tasks share one priority, so they run in the order they are added and the log can be
    // compared with t0, t1, t2.
    for (int i = 0; i < outcomes.size(); ++i)
        queue->addOperator(task(&owner, QString("t%1").arg(i), &runs, outcomes[i]), 1);
    queue->start();
    QTRY_VERIFY(log->contains("afterFinished"));
    QCOMPARE(runs, ran);
    QCOMPARE(queue->isSuccess(), queueSucceeds);
    // allDone goes with success only: a queue that ends unsuccessfully must not emit it, even
    // though it has finished.
    QCOMPARE(done.count(), queueSucceeds ? 1 : 0);
}

// A succeeds, B fails and C must not start. The one event list covers both the task signals and
// the queue's failure, so it also proves that B's finishProgress comes before the queue reports.
void TestBusinessOperatorQueue::sequentialStopsAtFailureAndKeepsTheRest()
{
    QObject owner;
    QStringList runs;
    BusinessOperatorQueue queue(BusinessOperatorQueue::Sequential, &owner);
    QStringList events;
    connect(&queue, &BusinessOperatorQueue::preStartProgress, this, [&](BusinessOperator *o) { events << "pre " + o->objectName(); });
    connect(&queue, &BusinessOperatorQueue::startProgress, this, [&](BusinessOperator *o) { events << "start " + o->objectName(); });
    connect(&queue, &BusinessOperatorQueue::finishProgress, this, [&](BusinessOperator *o) { events << "finish " + o->objectName(); });
    connect(&queue, &BusinessOperator::failed, this, [&] { events << "queue failed"; });
    queue.addOperator(task(&owner, "A", &runs, 1), 1);
    queue.addOperator(task(&owner, "B", &runs, 0), 1);
    queue.addOperator(task(&owner, "C", &runs, 1), 1);
    queue.start();
    QTRY_VERIFY(events.contains("queue failed"));
    QCOMPARE(runs, QStringList({"A", "B"}));
    QCOMPARE(events, QStringList({"pre A", "start A", "finish A", "pre B", "start B", "finish B", "queue failed"}));
    QCOMPARE(queue.failedText(), QString("B failed"));
    // B has left the queue although it failed; only the task that never had its turn remains.
    QCOMPARE(names(queue.operators()), QStringList({"C"}));
}

void TestBusinessOperatorQueue::pauseBetweenTasks()
{
    QObject owner;
    QElapsedTimer clock;
    QList<qint64> at; // each task reports its outcome as soon as it starts
    BusinessOperatorQueue queue(BusinessOperatorQueue::IgnoreResult, &owner);
    QCOMPARE(queue.interval(), 0);
    queue.setInterval(500);
    QCOMPARE(queue.interval(), 500);
    for (int i = 0; i < 3; ++i) {
        auto *t = new ScriptedTask(&owner);
        t->work = [&, i](ScriptedTask *self) {
            at << clock.elapsed();
            // The middle task fails, so the pause is checked after a failure as well as after a
            // success.
            i == 1 ? self->failedAct() : self->successAct();
        };
        queue.addOperator(t, 1);
    }
    // -1 stands for "not done yet", which is what the wait below tests for.
    qint64 doneAt = -1;
    connect(&queue, &BusinessOperatorQueue::allDone, this, [&] { doneAt = clock.elapsed(); });
    clock.start();
    queue.start();
    QTRY_VERIFY_WITH_TIMEOUT(doneAt >= 0, 10000);
    // Timers may fire a few per cent early (coarse timers), never much more.
    QCOMPARE(at.size(), 3);
    // With a pause of 500 ms the tasks run at about 0, 500 and 1000 ms, and allDone comes near
    // 1500 ms, because the pause also follows the last task. The limit of 450 leaves room for
    // early timers.
    QVERIFY2(at[1] - at[0] >= 450, qPrintable(QString::number(at[1] - at[0])));
    QVERIFY(at[2] - at[1] >= 450);
    QVERIFY(doneAt - at[2] >= 450);
    QVERIFY(queue.isSuccess());
}

// A newcomer is first offered to the task it would stand behind. If that task agrees to merge,
// addOperator() still returns true, but the newcomer is not listed and gets deleted.
void TestBusinessOperatorQueue::mergeIntoTheTaskInFront()
{
    QObject owner;
    QStringList runs;
    BusinessOperatorQueue queue(BusinessOperatorQueue::Sequential, &owner);
    auto *front = task(&owner, "front", &runs);
    front->mergeAnswer = true;
    queue.addOperator(front, 5);
    // Held by a QPointer because the queue disposes of the merged task, and the test has to see
    // that happen.
    QPointer<ScriptedTask> newcomer = task(&owner, "newcomer", &runs);
    QVERIFY(queue.addOperator(newcomer, 5));
    QCOMPARE(front->mergeAsked, QList<BusinessOperator *>({newcomer.data()}));
    QCOMPARE(names(queue.operators()), QStringList({"front"}));
    QTRY_VERIFY(newcomer.isNull());

    // A newcomer that goes to the front asks nobody.
    auto *first = task(&owner, "first", &runs);
    QVERIFY(queue.addOperator(first, 9));
    QCOMPARE(front->mergeAsked.size(), 1);
    QCOMPARE(names(queue.operators()), QStringList({"first", "front"}));
}

void TestBusinessOperatorQueue::removeAndClear()
{
    QObject owner;
    QStringList runs;
    auto *queue = new BusinessOperatorQueue(BusinessOperatorQueue::Sequential, &owner);
    auto *current = task(&owner, "current", &runs, -1);
    auto *waiting = task(&owner, "waiting", &runs);
    // This task has no parent, so only the queue can delete it. The other two belong to owner.
    QPointer<ScriptedTask> idle = task(nullptr, "idle", &runs);
    queue->addOperator(current, 3);
    queue->addOperator(waiting, 2);
    queue->addOperator(idle, 1);
    queue->start();
    QTRY_COMPARE(runs, QStringList({"current"}));
    // Null, the running task and a task no longer listed are each refused with false. Only a task
    // still waiting can be taken out.
    QVERIFY(!queue->removeOper(nullptr));
    QTest::ignoreMessage(QtWarningMsg, "BusinessOperatorQueue::removeOper: The oper is running, can't remove it");
    QVERIFY(!queue->removeOper(current));
    QVERIFY(queue->removeOper(waiting));
    QTest::ignoreMessage(QtWarningMsg, "BusinessOperatorQueue::removeOper: The oper is not found");
    QVERIFY(!queue->removeOper(waiting));
    QCOMPARE(names(queue->operators()), QStringList({"idle"}));

    delete queue; // clear(): stops the queue and deletes the never-started task left in it
    QTRY_VERIFY(idle.isNull());
}

// Stopping the queue cancels the task that is running, and the queue then ends as cancelled. The
// task behind it must neither start nor drop out of the list.
void TestBusinessOperatorQueue::stoppingTheQueueStopsItsTask()
{
    QObject owner;
    QStringList runs;
    BusinessOperatorQueue queue(BusinessOperatorQueue::Sequential, &owner);
    auto *current = task(&owner, "current", &runs, -1);
    queue.addOperator(current, 1);
    queue.addOperator(task(&owner, "next", &runs), 1);
    QStringList *log = recordTask(&queue, &owner);
    queue.start();
    QTRY_COMPARE(runs, QStringList({"current"}));
    // The task's cancellation reaches the queue's stop() again, refused while it is stopping.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^BusinessOperator::stop: The task .*BusinessOperatorQueue"));
    QVERIFY(queue.stop());
    QTRY_VERIFY(log->contains("canceled"));
    QCOMPARE(current->state(), BusinessOperator::Canceled);
    QCOMPARE(runs, QStringList({"current"}));
    // A start of the next task after the cancel would have been queued before this pass.
    QVERIFY(passEventLoop());
    QCOMPARE(runs, QStringList({"current"}));
    QCOMPARE(names(queue.operators()), QStringList({"next"}));
}

// The set emits started when it goes from empty to occupied and allFinished when its last task
// ends, whether that task succeeded or failed.
void TestBusinessOperatorQueue::setReportsFirstAndLast()
{
    QObject owner;
    QStringList runs;
    BusinessOperatorSet set;
    QSignalSpy started(&set, &BusinessOperatorSet::started);
    QSignalSpy allFinished(&set, &BusinessOperatorSet::allFinished);
    QTest::ignoreMessage(QtWarningMsg, "BusinessOperatorSet::addOper:Disable to add a empty oper");
    set.addOper(nullptr, true);
    auto *first = task(&owner, "first", &runs, -1);
    auto *second = task(&owner, "second", &runs, -1);
    set.addOper(first, true);
    // With false the task is only registered. It does not run until the test starts it, and
    // started is not emitted again because the set already holds the first task.
    set.addOper(second, false);
    QCOMPARE(started.count(), 1);
    QVERIFY(set.hasOper());
    QTRY_COMPARE(runs, QStringList({"first"}));
    second->start();
    QTRY_COMPARE(runs, QStringList({"first", "second"}));
    second->successAct();
    // The second task has ended but the first still runs, so the set is not finished. The count is
    // read without waiting because the signal is emitted inside the report.
    QCOMPARE(allFinished.count(), 0);
    first->failedAct();
    QCOMPARE(allFinished.count(), 1);
    QVERIFY(!set.hasOper());

    // stopAllOper stops what still runs.
    auto *third = task(&owner, "third", &runs, -1);
    // The emptied set can be used again: a new task brings a second started, and its cancellation
    // a second allFinished.
    set.addOper(third, true);
    QCOMPARE(started.count(), 2);
    QTRY_COMPARE(runs.size(), 3);
    set.stopAllOper();
    QTRY_COMPARE(third->state(), BusinessOperator::Canceled);
    QCOMPARE(allFinished.count(), 2);
}

QTEST_MAIN(TestBusinessOperatorQueue)
#include "tst_businessoperatorqueue.moc"
