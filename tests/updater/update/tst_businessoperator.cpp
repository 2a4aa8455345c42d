#include "localhttpserver.h"
#include "tasktestsupport.h"
#include "framework/progressdialog.h"
#include "update/clientrequest.h"
#include "update/clientrequestoperator.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QStringList kSuccessTail = {"success", "progress(1)", "message(任务成功)", "preFinished", "finished",
                                  "afterFinished"};
const QStringList kFailureTail = {"failed", "progress(0)", "message(任务失败)", "preFinished", "finished",
                                  "afterFinished"};
const QStringList kCancelTail = {"canceled", "failed", "progress(0)", "message(取消操作)", "preFinished",
                                 "finished", "afterFinished"};

class RequestTask : public ClientRequestOperator
{
public:
    using ClientRequestOperator::ClientRequestOperator;
    std::function<ClientRequest *()> make;
    using ClientRequestOperator::onDownLoadProgress;

protected:
    ClientRequest *createRequest() override { return make ? make() : nullptr; }
};
} // namespace

class TestBusinessOperator : public QObject
{
    Q_OBJECT
private slots:
    void outcomeOrders_data();
    void outcomeOrders();
    void stopWhileRunning();
    void stopRefusals();
    void startTwiceRunsOnce();
    void retriesThenOneFailure();
    void retryBudgetComesBackAfterSuccess();
    void repeatWaitsAndStopCancelsTheWait();
    void explicitStartWhileWaiting();
    void outcomeWhileStoppingFinishesOnce_data();
    void outcomeWhileStoppingFinishesOnce();
    void lifetime();
    void progressDialogBoundToTask();
    void requestTaskWithoutRequestFails();
    void requestTaskFollowsItsRequest();
};

void TestBusinessOperator::outcomeOrders_data()
{
    QTest::addColumn<bool>("succeed");
    QTest::addColumn<bool>("insideRunning");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("success later") << true << false
                                   << QStringList({"preRun", "afterRunning"}) + kSuccessTail;
    QTest::newRow("failure later") << false << false
                                   << QStringList({"preRun", "afterRunning"}) + kFailureTail;
    QTest::newRow("failure inside running")
        << false << true << QStringList({"preRun"}) + kFailureTail + QStringList({"afterRunning"});
}

void TestBusinessOperator::outcomeOrders()
{
    QFETCH(bool, succeed);
    QFETCH(bool, insideRunning);
    QFETCH(QStringList, expected);
    QObject owner;
    auto *task = new ScriptedTask(&owner);
    QStringList *log = recordTask(task, &owner);
    auto report = [succeed](ScriptedTask *t) { succeed ? t->successAct() : t->failedAct(); };
    if (insideRunning)
        task->work = report;
    else
        task->work = [report](ScriptedTask *t) { QTimer::singleShot(20, t, [report, t] { report(t); }); };
    QCOMPARE(task->state(), BusinessOperator::Idle);
    QVERIFY(task->start());
    QCOMPARE(task->state(), BusinessOperator::Running);
    QVERIFY(log->isEmpty()); // the work waits for the event loop
    QTRY_VERIFY(log->contains("afterFinished") && log->contains("afterRunning"));
    QCOMPARE(*log, expected);
    QCOMPARE(task->state(), BusinessOperator::Finished);
    QCOMPARE(task->isSuccess(), succeed);
}

void TestBusinessOperator::stopWhileRunning()
{
    QObject owner;
    auto *task = new ScriptedTask(&owner); // never reports by itself
    QStringList *log = recordTask(task, &owner);
    task->start();
    QTRY_VERIFY(log->contains("afterRunning"));
    log->clear();
    QVERIFY(task->stop());
    QCOMPARE(task->state(), BusinessOperator::Stopping);
    QVERIFY(log->isEmpty());
    QTRY_COMPARE(*log, kCancelTail);
    QCOMPARE(task->state(), BusinessOperator::Canceled);
    QCOMPARE(task->failedText(), QString("取消操作"));
    QVERIFY(task->isStopped());

    // A cancelled task can be started again; it keeps the cancellation text.
    log->clear();
    task->work = [](ScriptedTask *t) { t->failedAct(); };
    QVERIFY(task->start());
    QTRY_VERIFY(log->contains("afterRunning"));
    QVERIFY(log->contains("message(取消操作)"));
}

void TestBusinessOperator::stopRefusals()
{
    QObject owner;
    auto *task = new ScriptedTask(&owner);
    task->work = [](ScriptedTask *t) { t->successAct(); };
    QVERIFY(!task->stop()); // never started: false and no warning
    task->start();
    QTRY_COMPARE(task->state(), BusinessOperator::Finished);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^BusinessOperator::stop: The task .*ScriptedTask.*can't be stop as current status is .*4"));
    QVERIFY(!task->stop());
    QCOMPARE(task->state(), BusinessOperator::Finished);
}

void TestBusinessOperator::startTwiceRunsOnce()
{
    QObject owner;
    auto *task = new ScriptedTask(&owner);
    QVERIFY(task->start());
    QTest::ignoreMessage(QtWarningMsg, "BusinessOperator::start: The operator is running or wait for stop, please stop it first");
    QVERIFY(!task->start());
    // The run the first start queued has come, and a second one would have come before this pass.
    QVERIFY(passEventLoop());
    QCOMPARE(task->runs, 1);
}

void TestBusinessOperator::retriesThenOneFailure()
{
    QObject owner;
    auto *task = new ScriptedTask(&owner);
    QStringList *log = recordTask(task, &owner);
    task->setMaxRetryCount(2);
    QList<qint64> at;
    QElapsedTimer clock;
    clock.start();
    task->work = [&](ScriptedTask *t) {
        at << clock.elapsed();
        t->failedAct();
        if (t->state() != BusinessOperator::Finished)
            QCOMPARE(t->state(), BusinessOperator::Waiting);
    };
    task->start();
    QTRY_VERIFY(log->contains("afterFinished"));
    // A retry the end had still set up would be due within the retry interval.
    QVERIFY(passEventLoop(task->retryInterval()));
    QCOMPARE(task->runs, 3);
    QCOMPARE(log->count("failed"), 1);
    QCOMPARE(log->count("preRun"), 3);
    QVERIFY(at[1] - at[0] >= 9 && at[2] - at[1] >= 9); // 10 ms apart by default
}

void TestBusinessOperator::retryBudgetComesBackAfterSuccess()
{
    QObject owner;
    auto *task = new ScriptedTask(&owner);
    QStringList *log = recordTask(task, &owner);
    task->setMaxRetryCount(1);
    QList<bool> outcomes = {false, true, false, false};
    task->work = [&](ScriptedTask *t) { outcomes.takeFirst() ? t->successAct() : t->failedAct(); };
    task->start();
    QTRY_COMPARE(log->count("afterFinished"), 1);
    QCOMPARE(log->count("success"), 1); // the first failure was retried silently
    task->start();
    QTRY_COMPARE(log->count("afterFinished"), 2);
    QCOMPARE(task->runs, 4); // the full retry budget again
    QCOMPARE(log->count("failed"), 1);
}

void TestBusinessOperator::repeatWaitsAndStopCancelsTheWait()
{
    QObject owner;
    auto *task = new ScriptedTask(&owner);
    QStringList *log = recordTask(task, &owner);
    task->setRepeat(true);
    task->setRepeatInterval(100);
    task->work = [](ScriptedTask *t) { t->successAct(); };
    task->start();
    QTRY_VERIFY_WITH_TIMEOUT(task->runs >= 3, 5000);
    QVERIFY(!log->contains("success")); // no finish signals between repeats
    QTRY_COMPARE(task->state(), BusinessOperator::Waiting);
    log->clear();
    QVERIFY(task->stop());
    QTRY_COMPARE(*log, kCancelTail);
    const int runs = task->runs;
    // The repeat the stop cancelled would have been due within one interval.
    QVERIFY(passEventLoop(task->repeatInterval()));
    QCOMPARE(task->runs, runs);
    QCOMPARE(task->state(), BusinessOperator::Canceled);
}

void TestBusinessOperator::explicitStartWhileWaiting()
{
    QObject owner;
    auto *task = new ScriptedTask(&owner);
    task->setMaxRetryCount(1);
    task->setRetryInterval(300);
    bool first = true; // the first run fails, the second stays running
    task->work = [&](ScriptedTask *t) {
        if (first) {
            first = false;
            t->failedAct();
        }
    };
    task->start();
    QTRY_COMPARE(task->state(), BusinessOperator::Waiting);
    auto *retry = task->findChild<QTimer *>();
    QVERIFY(retry && retry->isActive());
    QVERIFY(task->start()); // runs at once; the retry timer keeps going
    QTRY_COMPARE(task->runs, 2);
    QTest::ignoreMessage(QtWarningMsg, "BusinessOperator::start: The operator is running or wait for stop, please stop it first");
    // The retry comes while the task runs and is refused: no third run is queued by it.
    QTRY_VERIFY_WITH_TIMEOUT(!retry->isActive(), 10000);
    QVERIFY(passEventLoop());
    QCOMPARE(task->runs, 2);
}

void TestBusinessOperator::outcomeWhileStoppingFinishesOnce_data()
{
    QTest::addColumn<QString>("outcome");
    // When the work reports, and what: while the stop is pending, or after the stop has ended the
    // run (a transfer that was not interrupted).
    QTest::newRow("success while stopping") << "success";
    QTest::newRow("failure while stopping") << "failure";
    QTest::newRow("success after the cancellation") << "success later";
    QTest::newRow("failure after the cancellation") << "failure later";
}

void TestBusinessOperator::outcomeWhileStoppingFinishesOnce()
{
    QFETCH(QString, outcome);
    QObject owner;
    auto *task = new ScriptedTask(&owner);
    QStringList *log = recordTask(task, &owner);
    task->start();
    QTRY_VERIFY(log->contains("afterRunning"));
    log->clear();
    QVERIFY(task->stop());
    auto report = [task, outcome] { outcome.startsWith("success") ? task->successAct() : task->failedAct(); };
    if (outcome.endsWith("later")) {
        QTRY_COMPARE(task->state(), BusinessOperator::Canceled);
        report();
    } else {
        report();
    }
    // The accepted stop wins: one cancellation, whatever the work said and whenever.
    QTRY_COMPARE(*log, kCancelTail);
    // The failure that stop() queued has come and gone once a call queued after it has run.
    QVERIFY(TestSupport::passedBy(task, 5000));
    QCOMPARE(*log, kCancelTail);
    QCOMPARE(task->state(), BusinessOperator::Canceled);
    QVERIFY(!task->isSuccess());
}

void TestBusinessOperator::lifetime()
{
    QPointer<ScriptedTask> orphan = new ScriptedTask(nullptr);
    QVERIFY(orphan->autoDelete());
    orphan->work = [](ScriptedTask *t) { t->successAct(); };
    orphan->start();
    QTRY_VERIFY(orphan.isNull());

    QObject owner;
    QPointer<ScriptedTask> owned = new ScriptedTask(&owner);
    QVERIFY(!owned->autoDelete());
    owned->work = [](ScriptedTask *t) { t->successAct(); };
    owned->start();
    QTRY_COMPARE(owned->state(), BusinessOperator::Finished);
    // A deferred delete from the end would have been handled in this pass.
    QVERIFY(passEventLoop());
    QVERIFY(!owned.isNull());
}

void TestBusinessOperator::progressDialogBoundToTask()
{
    QObject owner;
    auto *task = new ScriptedTask(&owner);
    ProgressDialog *dialog = task->createProgressDialog("下载");
    QCOMPARE(task->createProgressDialog("再次"), dialog);
    QCOMPARE(dialog->windowTitle(), QString("再次"));
    QVERIFY(!dialog->isVisible());
    task->start();
    QVERIFY(dialog->isVisible());
    emit task->progress(0.25);
    QCOMPARE(dialog->findChild<QProgressBar *>("progressBar")->value(), 25);
    // The dialog's cancel button stops the task, whose end closes the dialog.
    QStringList *log = recordTask(task, &owner);
    QTest::mousePress(dialog->findChild<QPushButton *>("pushButtonCancel"), Qt::LeftButton);
    QTRY_COMPARE(task->state(), BusinessOperator::Canceled);
    QVERIFY(log->contains("canceled"));
    QTRY_VERIFY(!dialog->isVisible());
    QPointer<ProgressDialog> guard(dialog);
    delete task;
    QTRY_VERIFY(guard.isNull()); // a dialog without parent goes with its task
}

void TestBusinessOperator::requestTaskWithoutRequestFails()
{
    QObject owner;
    auto *task = new RequestTask(&owner);
    QStringList *log = recordTask(task, &owner);
    task->start();
    QVERIFY(log->isEmpty());
    QTRY_VERIFY(log->contains("afterRunning"));
    QCOMPARE(*log, QStringList({"preRun"}) + kFailureTail + QStringList({"afterRunning"}));

    // Progress: both zero is done, an unknown total (all bits set) gives nearly nothing.
    QList<double> values;
    connect(task, &BusinessOperator::progress, this, [&](double f) { values << f; });
    task->onDownLoadProgress(0, 0);
    task->onDownLoadProgress(500, ~0ULL);
    QTest::ignoreMessage(QtWarningMsg, "ClientRequestOperator::onDownLoadProgress:Total bytes is zero");
    task->onDownLoadProgress(5, 0);
    QCOMPARE(values.size(), 2);
    QCOMPARE(values[0], 1.0);
    QVERIFY(values[1] > 0 && values[1] < 1e-12);
}

void TestBusinessOperator::requestTaskFollowsItsRequest()
{
    QTemporaryDir root;
    QFile file(root.filePath("blob"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(200000, 'b'));
    file.close();
    LocalHttpServer server;
    QVERIFY(server.start(root.path()));
    ClientRequest::setHostName(server.address());

    QObject owner;
    auto *task = new RequestTask(&owner);
    QStringList *log = recordTask(task, &owner);
    task->make = [] {
        auto *request = new ClientRequest(nullptr);
        request->setEntry("files/blob?chunk=20000&delay=20");
        request->post(QByteArray(), 10000);
        return request;
    };
    task->start();
    QTRY_VERIFY_WITH_TIMEOUT(log->contains("afterFinished"), 20000);
    QVERIFY(log->contains("success"));
    QVERIFY(log->count() > 8); // progress arrived on the way

    // Stopping cancels the request, and the task ends cancelled.
    log->clear();
    QPointer<ClientRequest> stalled;
    task->make = [&stalled] {
        auto *request = new ClientRequest(nullptr);
        request->setEntry("stall?first=10");
        request->post(QByteArray(), -1);
        stalled = request;
        return request;
    };
    task->start();
    QTRY_VERIFY(log->contains("afterRunning"));
    // The transfer is under way: its first bytes have come.
    QTRY_COMPARE_WITH_TIMEOUT(stalled ? stalled->receivedData().size() : -1, 10, 20000);
    QVERIFY(task->stop());
    QTRY_VERIFY_WITH_TIMEOUT(log->contains("afterFinished"), 5000);
    QCOMPARE(task->state(), BusinessOperator::Canceled);
    QVERIFY(log->contains("canceled"));
}

QTEST_MAIN(TestBusinessOperator)
#include "tst_businessoperator.moc"
