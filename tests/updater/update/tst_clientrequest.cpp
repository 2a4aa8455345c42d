/*
 * Drives ClientRequest and FileClientRequest against a local HTTP server whose entries, such as
 * echo, stall, stream and status, decide how the reply behaves. A test sets the host name, gives a
 * request its entry and limits, posts it, and waits for an outcome signal before it reads the
 * error type, the text or the data. Host name and token are static and so shared by all requests:
 * tests that post set the host themselves, and the one that sets a token clears it again. Requests
 * on the stack are made persistent, because a request otherwise deletes itself when it finishes.
 */
#include "localhttpserver.h"
#include "peakmemory.h"
#include "tasktestsupport.h"
#include "update/clientrequest.h"
#include "update/fileclientrequest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Records the request's outcome signals in the order they arrive.
QStringList *recordSignals(ClientRequest *r, QObject *context)
{
    // The log lives as long as the context, which deletes it when destroyed. Callers may pass the
    // request itself as context, and then must not read the log after the request is gone.
    auto *log = new QStringList;
    QObject::connect(context, &QObject::destroyed, [log] { delete log; });
    QObject::connect(r, &ClientRequest::error, context, [log](const QString &) { *log << "error"; });
    QObject::connect(r, &ClientRequest::requestFailed, context, [log] { *log << "requestFailed"; });
    QObject::connect(r, &ClientRequest::requestSuccess, context, [log] { *log << "requestSuccess"; });
    QObject::connect(r, &ClientRequest::canceled, context, [log] { *log << "canceled"; });
    QObject::connect(r, &ClientRequest::timeout, context, [log] { *log << "timeout"; });
    QObject::connect(r, &ClientRequest::requestFinished, context, [log] { *log << "requestFinished"; });
    return log;
}

// A file that is missing or cannot be opened gives the same empty array as an empty file, so an
// expected size of 0 also holds when nothing was created.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The spy sees only signals emitted after it is made. Call this directly after post(), with no
// pass of the event loop between, or the finish may already be over and the wait runs out.
bool waitFinished(ClientRequest *r, int ms = 20000)
{
    QSignalSpy spy(r, &ClientRequest::requestFinished);
    return spy.wait(ms);
}

// What the server saw in its last echo request (method, path, headers, body).
QJsonObject lastEcho()
{
    // This is a request of its own, sent to whatever host is set at the time. It goes into a file
    // so that the answer can be read after the finish, and that must happen before the request
    // leaves scope, because its temporary file goes with it.
    FileClientRequest last(QString(), nullptr);
    last.setPersistent(true);
    last.setEntry("last");
    last.post(QByteArray(), 10000);
    if (!waitFinished(&last))
        return QJsonObject();
    return QJsonDocument::fromJson(readFile(last.fileName())).object();
}
} // namespace

class TestClientRequest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void addressJoining_data();
    void addressJoining();
    void formBodyAndHeaders();
    void startWithMapAndToken();
    void multipartWithFile();
    void inactivityTimeout();
    void timeoutRestartsOnEveryChunk();
    void noTimeoutAndZeroTimeout();
    void deadlineEndsATrickle();
    void sizeCap_data();
    void sizeCap();
    void endlessBodyIntoFileKeepsMemoryFlat();
    void endlessHeadersEnd();
    void endlessChunkSizeLineEnds();
    void failedWriteEndsTheTransfer();
    void networkErrors_data();
    void networkErrors();
    void statusesOverRandomPosts();
    void cancelOrder();
    void secondPostWhileRunningIsRefused();
    void lifetimeAndActions();
    void fileTargets();
    void fileInMissingFolderAndSaveAs();
    void fileNameChanges();

private:
    // Declared before the server and therefore destroyed after it: the folder exists for as long
    // as the server object that serves it.
    QTemporaryDir m_root;
    LocalHttpServer m_server;
    QObject *m_context = nullptr;
};

// Qt Test runs this before all other slots, including the _data functions, so those can already
// use the server's address. If it fails, no test runs.
void TestClientRequest::initTestCase()
{
    QVERIFY(m_root.isValid());
    QFile f(m_root.filePath("data.bin"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QByteArray data;
    for (int i = 0; i < 5000; ++i)
        data.append(char(i % 251));
    f.write(data);
    f.close();
    QVERIFY(m_server.start(m_root.path()));
}

void TestClientRequest::addressJoining_data()
{
    QTest::addColumn<QString>("hostSuffix");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("path");
    QTest::newRow("one slash put between") << "" << "echo" << "/echo";
    QTest::newRow("host ends with slash") << "/" << "echo" << "/echo";
    QTest::newRow("both slashes kept") << "/" << "/echo" << "//echo";
    QTest::newRow("prefix and entry") << "/api" << "v1/echo?x=1" << "/api/v1/echo?x=1";
    QTest::newRow("empty entry") << "/echo" << "" << "/echo";
}

void TestClientRequest::addressJoining()
{
    QFETCH(QString, hostSuffix);
    QFETCH(QString, entry);
    QFETCH(QString, path);
    ClientRequest::setHostName(m_server.address() + hostSuffix);
    ClientRequest request;
    request.setPersistent(true);
    request.setEntry(entry);
    // The spy is connected before the post, so the success cannot be missed.
    QSignalSpy ok(&request, &ClientRequest::requestSuccess);
    QNetworkReply *reply = request.post(QByteArray(), 10000);
    QVERIFY(reply);
    QTRY_COMPARE_WITH_TIMEOUT(ok.count(), 1, 20000);
}

void TestClientRequest::formBodyAndHeaders()
{
    ClientRequest::setHostName(m_server.address());
    // FileClientRequest keeps the reply for reading; the echo tells what the server saw.
    FileClientRequest request(QString(), nullptr);
    request.setPersistent(true);
    request.setEntry("echo");
    request.post("a+b c", 10000);
    QVERIFY(waitFinished(&request));
    QVERIFY(request.isSuccess());
    const QJsonObject echo = QJsonDocument::fromJson(readFile(request.fileName())).object();
    QCOMPARE(echo["method"].toString(), QString("POST"));
    // A plus sign in a form body would be read as a space, so it is sent as %2B, while the space
    // itself goes out unchanged. The five characters become seven bytes, which is the content
    // length expected below.
    QCOMPARE(echo["body"].toString(), QString("a%2Bb c"));
    const QJsonObject headers = echo["headers"].toObject();
    QCOMPARE(headers["content-length"].toString(), QString("7"));
    QCOMPARE(headers["content-type"].toString(), QString("application/x-www-form-urlencoded"));
    // The request asks for an unencoded body. A server that encodes it all the same is handled in
    // sizeCap.
    QCOMPARE(headers["accept-encoding"].toString(), QString("identity"));
}

void TestClientRequest::startWithMapAndToken()
{
    ClientRequest::setHostName(m_server.address());
    ClientRequest::setToken("t+k");
    bool succeeded = false;
    // The map is written with b first, but QVariantMap sorts by key, so a is sent before b. The
    // QPointer is needed because this request deletes itself.
    QPointer<ClientRequest> request = ClientRequest::start("echo", QVariantMap{{"b", 2}, {"a", "x y"}},
                                                           [&] { succeeded = true; }, {}, true, 10000);
    // Cleared straight after the start, so that later tests send no token. The request under way
    // still carries it, as the echo shows.
    ClientRequest::setToken(QString());
    QVERIFY(request);
    QTRY_VERIFY_WITH_TIMEOUT(succeeded, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(request.isNull(), 5000); // deletes itself when not persistent

    // What the server received: the token first, then the parameters in key order, unescaped
    // except for "+".
    const QJsonObject echo = lastEcho();
    QCOMPARE(echo["body"].toString(), QString("token=t%2Bk&a=x y&b=2"));
}

void TestClientRequest::multipartWithFile()
{
    ClientRequest::setHostName(m_server.address());
    bool done = false;
    ClientRequest *request = ClientRequest::start("echo", QVariantMap{{"name", "v"}},
                                                  {{"upload", m_root.filePath("data.bin")}},
                                                  [&] { done = true; }, {}, false, 10000);
    QVERIFY(request);
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    // The request itself is not kept, so what it sent is fetched from the server afterwards. No
    // other echo may come between the two.
    const QJsonObject echo = lastEcho();
    QVERIFY(echo["headers"].toObject()["content-type"].toString().startsWith("multipart/form-data"));
    const QString body = echo["body"].toString();
    QVERIFY(body.contains("form-data; name=\"name\""));
    // The part carries the bare file name, not the path it was read from.
    QVERIFY(body.contains("form-data; name=\"upload\"; filename=\"data.bin\""));
    QVERIFY(body.contains("application/octet-stream"));
    // The echo holds each byte of the body as one character. Latin-1 covers the values up to 255,
    // so converting back restores the test pattern of 0 to 250 exactly.
    QVERIFY(body.toLatin1().contains(readFile(m_root.filePath("data.bin"))));

    QTest::ignoreMessage(QtWarningMsg, "ClientRequest::start: The files's size  is incompatible with the postedFileNames's");
    // One file but no posted names: the counts differ, so nothing is sent and the result is null.
    // A file that cannot be opened ends the same way.
    QVERIFY(!ClientRequest::start("echo", QVariantMap(), {{"upload", "x"}}, QStringList()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ClientRequest::start: Failed to open file"));
    QVERIFY(!ClientRequest::start("echo", QVariantMap(), {{"upload", m_root.filePath("missing")}}));
}

// The server sends ten bytes and then falls silent, so the timer must end a transfer that has
// already begun.
void TestClientRequest::inactivityTimeout()
{
    ClientRequest::setHostName(m_server.address());
    ClientRequest request;
    request.setPersistent(true);
    request.setEntry("stall?first=10");
    QStringList *log = recordSignals(&request, &request);
    request.post(QByteArray(), 500);
    QTRY_VERIFY_WITH_TIMEOUT(log->contains("timeout"), 20000);
    // The timeout signal comes after requestFinished, which is why the wait above is for timeout.
    // With cancel() it is the other way round: canceled comes before requestFinished.
    QCOMPARE(*log, QStringList({"error", "requestFailed", "requestFinished", "timeout"}));
    QCOMPARE(request.errorType(), ClientRequest::TimeoutError);
    QCOMPARE(request.errorString(), QString("请求超时！"));
}

void TestClientRequest::timeoutRestartsOnEveryChunk()
{
    ClientRequest::setHostName(m_server.address());
    FileClientRequest request(QString(), nullptr);
    request.setPersistent(true);
    // 10 chunks 150 ms apart: 1.5 s in all, never 600 ms of silence.
    request.setEntry("files/data.bin?chunk=500&delay=150");
    // The timeout is shorter than the whole transfer, so this succeeds only if each arriving chunk
    // restarts the timer. Comparing the files then shows that nothing was lost on the way.
    request.post(QByteArray(), 600);
    QVERIFY(waitFinished(&request));
    QCOMPARE(request.errorType(), ClientRequest::NoError);
    QCOMPARE(readFile(request.fileName()), readFile(m_root.filePath("data.bin")));
}

// The two values are easily confused: -1 means no timer at all, while 0 is a real timeout that
// ends the request at once.
void TestClientRequest::noTimeoutAndZeroTimeout()
{
    ClientRequest::setHostName(m_server.address());
    ClientRequest request;
    request.setPersistent(true);
    request.setEntry("files/data.bin");
    QTest::ignoreMessage(QtWarningMsg, "ClientRequest::startTimer: The timer will not start as time out is -1");
    request.post(QByteArray(), -1);
    QVERIFY(waitFinished(&request));
    QVERIFY(request.isSuccess());

    // The same request is posted again, so the success of the first post must not carry over into
    // this verdict.
    request.post(QByteArray(), 0);
    QVERIFY(waitFinished(&request));
    QCOMPARE(request.errorType(), ClientRequest::TimeoutError);
}

void TestClientRequest::deadlineEndsATrickle()
{
    ClientRequest::setHostName(m_server.address());
    ClientRequest request;
    request.setPersistent(true);
    // One byte every 100 ms: never 5 s of silence, so only the overall deadline can end it.
    request.setEntry("stream?length=1048576&chunk=1&delay=100");
    // At this pace the full megabyte would take about 29 hours (1048576 times 0.1 s). The deadline
    // counts from the post and is not restarted by data, so it ends the transfer after 1.5 s.
    request.setDeadline(1500);
    QStringList *log = recordSignals(&request, &request);
    request.post(QByteArray(), 5000);
    QVERIFY(waitFinished(&request));
    QCOMPARE(request.errorType(), ClientRequest::TimeoutError);
    QCOMPARE(request.errorString(), QString("请求超时！"));
    // The finish has been seen, but timeout is emitted after it and so needs a wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(log->contains("timeout"), 5000);
}

void TestClientRequest::sizeCap_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<ClientRequest::ErrorType>("type");
    // The exact size expected in the file, or -1 where only the upper limit is certain.
    QTest::addColumn<int>("written");
    // The length is larger than a signed 32-bit number can hold; kept in one it would turn
    // negative and pass under the cap. The refusal comes from the announced length alone.
    QTest::newRow("3 GB announced: refused before any byte") << "stream?length=3221225472" << ClientRequest::TooLargeError << 0;
    // No length is announced, so the bytes have to be counted as they arrive. After 65 chunks the
    // count is 65000, and the next one crosses 65536. How much of that last chunk is written is
    // left open, hence the -1.
    QTest::newRow("endless body without length") << "stream?chunk=1000" << ClientRequest::TooLargeError << -1;
    // The cap is inclusive: 65536 bytes are accepted, and only more than that is an error.
    QTest::newRow("body of exactly the cap") << "stream?length=65536&chunk=1000" << ClientRequest::NoError << 65536;
    // 64 kB on the wire that would inflate to 64 MB: not read at all.
    QTest::newRow("gzip reply though identity was asked") << "gzip?mib=64" << ClientRequest::EncodedError << 0;
}

void TestClientRequest::sizeCap()
{
    QFETCH(QString, entry);
    QFETCH(ClientRequest::ErrorType, type);
    QFETCH(int, written);
    ClientRequest::setHostName(m_server.address());
    QTemporaryDir dir;
    FileClientRequest request(dir.filePath("body.bin"), nullptr);
    request.setPersistent(true);
    request.setEntry(entry);
    request.setMaxReceiveSize(65536);
    request.post(QByteArray(), 10000);
    QVERIFY(waitFinished(&request));
    QCOMPARE(request.errorType(), type);
    // If the request was refused before the file was opened, readFile() returns an empty array and
    // the size is 0, as those rows expect.
    const int size = readFile(dir.filePath("body.bin")).size();
    if (written >= 0)
        QCOMPARE(size, written);
    else
        QVERIFY2(size <= 65536, qPrintable(QString::number(size)));
    if (type == ClientRequest::TooLargeError)
        QCOMPARE(request.errorString(), QString("回复数据超过上限：65536 字节"));
    if (type == ClientRequest::EncodedError)
        QCOMPARE(request.errorString(), QString("回复数据经过编码（gzip），不予接受"));
}

void TestClientRequest::endlessBodyIntoFileKeepsMemoryFlat()
{
    ClientRequest::setHostName(m_server.address());
    FileClientRequest request(QString(), nullptr);
    request.setPersistent(true);
    request.setEntry("stream");
    request.setMaxReceiveSize(300LL << 20);
    // The peak is reset before the first reading, as the peak of an earlier test could otherwise
    // hide the growth measured here.
    PeakMemory::reset();
    const qint64 before = PeakMemory::megabytes();
    request.post(QByteArray(), 10000);
    QVERIFY(waitFinished(&request, 120000));
    QCOMPARE(request.errorType(), ClientRequest::TooLargeError);
    // The cap is 300 MB, so a file of more than 250 MB proves that the body really went through
    // and that the request did not end early for another reason.
    QVERIFY2(QFileInfo(request.fileName()).size() > (250LL << 20), qPrintable(QString::number(QFileInfo(request.fileName()).size()) + request.fileName()));
    // 300 MB went through; what stays in memory is a read buffer, never the body.
    const qint64 grown = PeakMemory::megabytes() - before;
    QVERIFY2(PeakMemory::below(grown, 50), qPrintable(QString("%1 MB more at the peak").arg(grown)));
}

void TestClientRequest::endlessHeadersEnd()
{
    ClientRequest::setHostName(m_server.address());
    FileClientRequest request(QString(), nullptr);
    request.setPersistent(true);
    request.setEntry("endless-headers");
    PeakMemory::reset();
    const qint64 before = PeakMemory::megabytes();
    // Headers never end, so no body byte ever arrives; the request must end all the same, long
    // before its minute of silence, and without holding what the server sent.
    request.post(QByteArray(), 60000);
    // The wait is twice the silence timeout. If only that timeout worked, the request would still
    // finish within it, and the check of the text below would name the wrong cause.
    QVERIFY(waitFinished(&request, 120000));
    QCOMPARE(request.errorType(), ClientRequest::TimeoutError);
    // The type is the same as for silence or a passed deadline; only the text tells that the limit
    // on the headers ended the request.
    QCOMPARE(request.errorString(), QString("回复头未在 10 秒内收齐"));
    const qint64 grown = PeakMemory::megabytes() - before;
    QVERIFY2(PeakMemory::below(grown, 50), qPrintable(QString("%1 MB more at the peak").arg(grown)));
}

// Complements endlessHeadersEnd: here the headers do arrive, so their limit is met and a separate
// limit on the start of the body has to end the request.
void TestClientRequest::endlessChunkSizeLineEnds()
{
    ClientRequest::setHostName(m_server.address());
    FileClientRequest request(QString(), nullptr);
    request.setPersistent(true);
    request.setEntry("endless-chunk-size");
    // The headers are complete, then the chunk-size line never ends: no body byte comes, and the
    // server is never silent long enough for the minute of silence.
    request.post(QByteArray(), 60000);
    QVERIFY(waitFinished(&request, 120000));
    QCOMPARE(request.errorType(), ClientRequest::TimeoutError);
    QCOMPARE(request.errorString(), QString("回复数据未在 10 秒内开始"));
}

void TestClientRequest::failedWriteEndsTheTransfer()
{
    ClientRequest::setHostName(m_server.address());
    // Every write to /dev/full fails as on a full disk.
    QFile full("/dev/full");
    ClientRequest request(nullptr);
    request.setPersistent(true);
    request.setIoDevice(&full);
    request.setEntry("stream?length=1073741824");
    qulonglong received = 0;
    // Keeps the latest count reported, which shows afterwards how far the transfer got before it
    // ended.
    connect(&request, &ClientRequest::downloadProgress, this, [&](qulonglong r, qulonglong) { received = r; });
    request.post(QByteArray(), 60000);
    QVERIFY(waitFinished(&request, 120000));
    QCOMPARE(request.errorType(), ClientRequest::DeviceError);
    // The text differs from the one for a device that cannot be opened at all, which
    // fileInMissingFolderAndSaveAs checks under the same error type.
    QVERIFY2(request.errorString().startsWith("磁盘已满或不可写："), qPrintable(request.errorString()));
    // Ended at the first failed write, not after the announced gigabyte.
    QVERIFY2(received < (64u << 20), qPrintable(QString::number(received)));
}

void TestClientRequest::networkErrors_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("entry");
    QTest::newRow("missing file") << m_server.address() << "files/nothere";
    QTest::newRow("server error") << m_server.address() << "status/500";
    // Nothing listens on this port, so the connection itself fails and there is no HTTP status.
    // The other two rows get an answer from the server.
    QTest::newRow("server down") << QString("http://127.0.0.1:%1").arg(LocalHttpServer::unusedPort()) << "x";
}

void TestClientRequest::networkErrors()
{
    QFETCH(QString, host);
    QFETCH(QString, entry);
    ClientRequest::setHostName(host);
    ClientRequest request;
    request.setPersistent(true);
    request.setEntry(entry);
    QString reported;
    connect(&request, &ClientRequest::error, this, [&](const QString &text) { reported = text; });
    QSignalSpy failed(&request, &ClientRequest::requestFailed);
    request.post(QByteArray(), 10000);
    QVERIFY(waitFinished(&request));
    // Exactly one failure is reported for the post, and the text sent with the error signal is the
    // one the request keeps.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(request.errorType(), ClientRequest::NetworkError);
    QVERIFY(!request.errorString().isEmpty());
    QCOMPARE(reported, request.errorString());

    // Without error reporting the failure is still judged, only not announced.
    reported.clear();
    // The setting applies to the next post of the same request, and it silences the error signal
    // without changing the verdict.
    request.setReportError(false);
    request.post(QByteArray(), 10000);
    QVERIFY(waitFinished(&request));
    QCOMPARE(request.errorType(), ClientRequest::NetworkError);
    QVERIFY(reported.isEmpty());
}

void TestClientRequest::statusesOverRandomPosts()
{
    // One persistent request posted again and again, each time answered with a status drawn at
    // random: only a 200 is a success, every other status is a failure that names it, taken at
    // the headers with no byte of its body, whatever the posts before it were.
    const QList<int> statuses = {200, 103, 204, 206, 301, 302, 304, 307, 404, 500};
    // The seed is new on each run and is part of every failure message, so a failing sequence can
    // be repeated by putting that number here.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QByteArray data = readFile(m_root.filePath("data.bin"));
    ClientRequest::setHostName(m_server.address());
    ClientRequest request;
    request.setPersistent(true);
    QSignalSpy finished(&request, &ClientRequest::requestFinished);
    QSignalSpy succeeded(&request, &ClientRequest::requestSuccess);
    constexpr int kSteps = 40;
    for (int step = 0; step < kSteps; ++step) {
        const int code = statuses.at(random.bounded(statuses.size()));
        const QString where = QString("seed %1, step %2, status %3").arg(seed).arg(step).arg(code);
        request.setEntry(code == 200 ? QString("files/data.bin") : QString("status/%1").arg(code));
        QVERIFY2(request.post(QByteArray(), 10000), qPrintable(where));
        QVERIFY2(finished.wait(20000), qPrintable(where));
        // One finish per post, counted over the whole run: a second finish from an earlier post
        // would make the total too high.
        QVERIFY2(finished.count() == step + 1, qPrintable(where));
        const bool ok = succeeded.count() == 1;
        // Cleared on each step, so that the count of 0 or 1 read above belongs to this post alone.
        // The signal and isSuccess() must then agree.
        succeeded.clear();
        QVERIFY2(ok == (code == 200) && request.isSuccess() == ok, qPrintable(where + ": " + request.errorString()));
        if (ok) {
            // The data must equal this one body. Anything left from an earlier success would make
            // it longer.
            QVERIFY2(request.receivedData() == data, qPrintable(where));
        } else {
            QVERIFY2(request.errorType() == ClientRequest::NetworkError, qPrintable(where));
            QVERIFY2(request.errorString().startsWith(QString("服务器回复状态 %1").arg(code)),
                     qPrintable(where + ": " + request.errorString()));
            QVERIFY2(request.receivedData().isEmpty(), qPrintable(where + ": " + request.receivedData()));
        }
    }
}

void TestClientRequest::cancelOrder()
{
    ClientRequest::setHostName(m_server.address());
    ClientRequest request;
    request.setPersistent(true);
    QTest::ignoreMessage(QtWarningMsg, "ClientRequest::cancel: The reply is empty");
    // With no reply to cancel, the call only warns. The request stays usable, as the post below
    // shows.
    request.cancel();

    request.setEntry("stall?first=10");
    QStringList *log = recordSignals(&request, &request);
    QNetworkReply *reply = request.post(QByteArray(), -1);
    QVERIFY(reply);
    // The spy sits on the reply itself, because the test has to know that data has arrived before
    // it cancels.
    QSignalSpy arrived(reply, &QNetworkReply::readyRead);
    QVERIFY(arrived.wait(20000)); // the first bytes are in: the transfer runs
    request.cancel();
    request.cancel(); // a second cancel does nothing
    QTRY_VERIFY_WITH_TIMEOUT(log->contains("requestFinished"), 5000);
    // Each signal appears once, so the second cancel added nothing. canceled comes before
    // requestFinished, unlike timeout, which comes after it.
    QCOMPARE(*log, QStringList({"error", "requestFailed", "canceled", "requestFinished"}));
    QCOMPARE(request.errorType(), ClientRequest::CanceledError);
    QCOMPARE(request.errorString(), QString("取消请求！"));
}

void TestClientRequest::secondPostWhileRunningIsRefused()
{
    ClientRequest::setHostName(m_server.address());
    FileClientRequest request(QString(), nullptr);
    request.setPersistent(true);
    request.setEntry("files/data.bin?chunk=1000&delay=100");
    QNetworkReply *first = request.post(QByteArray(), 10000);
    QVERIFY(first);
    QTest::ignoreMessage(QtWarningMsg, "ClientRequest::prePost: The reply is runing");
    // The second post returns null and must not disturb the first, whose file is compared with the
    // source once it has finished.
    QVERIFY(!request.post("other", 10000));
    QVERIFY(waitFinished(&request));
    QVERIFY(request.isSuccess());
    QCOMPARE(readFile(request.fileName()), readFile(m_root.filePath("data.bin")));
}

void TestClientRequest::lifetimeAndActions()
{
    ClientRequest::setHostName(m_server.address());
    QStringList order;
    // Not persistent and without a parent: the request deletes itself after its finish, which the
    // QPointer makes visible.
    QPointer<ClientRequest> request = new ClientRequest(nullptr);
    request->setEntry("echo");
    request->setSuccessAct([&] { order << "success"; });
    QTest::ignoreMessage(QtWarningMsg, "ClientRequest::setSuccessAct: The successAct has already be seted");
    // The first action stays in force and the second is dropped with a warning, so "second
    // success" must not appear in the order below.
    request->setSuccessAct([&] { order << "second success"; });
    request->setFailureAct([&] { order << "failure"; });
    request->setFinishAct([&] { order << "finish"; });
    request->post(QByteArray(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(order, QStringList({"success", "finish"}), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(request.isNull(), 5000);
    // The pointer is null by now, so this checks that the list of requests keeps no entry for one
    // that has been deleted.
    QVERIFY(!ClientRequest::requests().contains(request));

    ClientRequest persistent;
    persistent.setPersistent(true);
    persistent.setEntry("echo");
    // A request is listed from its construction on, before it is posted.
    QVERIFY(ClientRequest::requests().contains(QPointer<ClientRequest>(&persistent)));
    persistent.post(QByteArray(), 10000);
    QVERIFY(waitFinished(&persistent));
    // A deferred delete from its finish would have been handled in this pass.
    QVERIFY(passEventLoop());
    QVERIFY(persistent.isSuccess()); // still alive after its finish
}

void TestClientRequest::fileTargets()
{
    ClientRequest::setHostName(m_server.address());
    QTemporaryDir dir;
    const QString named = dir.filePath("named.bin");
    {
        QFile old(named);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(20000, 'o')); // longer than the download: must be truncated
    }
    FileClientRequest toNamed(named, nullptr);
    toNamed.setPersistent(true);
    toNamed.setEntry("files/data.bin");
    toNamed.post(QByteArray(), 10000);
    QVERIFY(waitFinished(&toNamed));
    QVERIFY(toNamed.isSuccess());
    QCOMPARE(toNamed.fileName(), named);
    QCOMPARE(readFile(named), readFile(m_root.filePath("data.bin")));

    QString temporaryName;
    {
        FileClientRequest toTemporary(QString(), nullptr);
        toTemporary.setPersistent(true);
        toTemporary.setEntry("files/data.bin?nolength=1");
        toTemporary.post(QByteArray(), 10000);
        QVERIFY(waitFinished(&toTemporary));
        temporaryName = toTemporary.fileName();
        QVERIFY(!temporaryName.isEmpty());
        QCOMPARE(readFile(temporaryName), readFile(m_root.filePath("data.bin")));

        // An empty body never opens the file: a fresh temporary file then has no name.
        FileClientRequest empty(QString(), nullptr);
        empty.setPersistent(true);
        empty.setEntry("empty");
        empty.post(QByteArray(), 10000);
        QVERIFY(waitFinished(&empty));
        QVERIFY(empty.isSuccess());
        QCOMPARE(empty.fileName(), QString());
    }
    QVERIFY(!QFile::exists(temporaryName)); // removed with its request
}

void TestClientRequest::fileInMissingFolderAndSaveAs()
{
    ClientRequest::setHostName(m_server.address());
    QTemporaryDir dir;
    FileClientRequest missing(dir.filePath("no/such/folder/file.bin"), nullptr);
    missing.setPersistent(true);
    missing.setEntry("files/data.bin");
    missing.post(QByteArray(), 10000);
    QVERIFY(waitFinished(&missing));
    // A download does not create missing folders: it fails with a device error, even though the
    // server has the file. fileSaveAs(), used next, does create them.
    QCOMPARE(missing.errorType(), ClientRequest::DeviceError);
    QCOMPARE(missing.errorString(), QString("io设备被占用，无法写入"));

    FileClientRequest temporary(QString(), nullptr);
    temporary.setPersistent(true);
    temporary.setEntry("files/data.bin");
    temporary.post(QByteArray(), 10000);
    QVERIFY(waitFinished(&temporary));
    const QString target = dir.filePath("made/for/it/saved.bin");
    QVERIFY(temporary.fileSaveAs(target));
    QCOMPARE(readFile(target), readFile(m_root.filePath("data.bin")));

    // Onto an existing file: refused, both files stay as they are.
    FileClientRequest again(QString(), nullptr);
    again.setPersistent(true);
    again.setEntry("echo");
    again.post(QByteArray(), 10000);
    QVERIFY(waitFinished(&again));
    const QString received = again.fileName();
    const QByteArray before = readFile(received);
    // The second request holds different content, the echo reply, so an overwritten target would
    // be noticed.
    QVERIFY(!again.fileSaveAs(target));
    QCOMPARE(readFile(target), readFile(m_root.filePath("data.bin")));
    QCOMPARE(readFile(received), before);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^UpdateProcess::updateAbstractFile: 目录创建失败"));
    // The target is a file, so no folder can be created below it and saving fails with a warning.
    QVERIFY(!again.fileSaveAs(target + "/below-a-file/x.bin"));
}

// No request is posted here, so no host is set. The file name can still be changed after
// construction: a different name replaces the device already in place, which gives the warning,
// and the new name takes effect.
void TestClientRequest::fileNameChanges()
{
    QTemporaryDir dir;
    FileClientRequest request(dir.filePath("a.bin"), nullptr);
    request.setPersistent(true);
    request.setFileName(dir.filePath("a.bin")); // same name: no warning (any warning would fail below)
    QTest::ignoreMessage(QtWarningMsg, "ClientRequest::setIoDevice: The iodevice has been settle");
    request.setFileName(dir.filePath("b.bin"));
    QCOMPARE(request.fileName(), dir.filePath("b.bin"));
}

// Runs on a QCoreApplication, which gives the network code and the timers their event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestClientRequest)
#include "tst_clientrequest.moc"
