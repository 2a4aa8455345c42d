#include "clientrequest.h"
#include "clientrequest_p.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

namespace {
// Program-wide request settings. The host name is set before the first post; the live list is
// touched by constructors and destructors in both of the updater's threads, hence the lock.
struct Globals
{
    QString hostName;
    QString token;
    QPointer<QObject> logoutReceiver;
    QByteArray logoutSlot;
    QPointer<QObject> errorReceiver;
    QByteArray errorSlot;
    std::function<void()> logoutDelegate;
    std::function<void(const QString &)> errorDelegate;
    QMutex lock;
    QList<QPointer<ClientRequest>> requests;
};

Globals &globals()
{
    static Globals g;
    return g;
}
} // namespace

namespace {
// What the failure log shows of a reply that went to a device.
constexpr int kLoggedHeadSize = 512;
// Bytes the toolkit may hold for a reply before it stops reading the socket; the reply is drained
// on every readyRead, so this only bounds a burst while the thread is busy.
constexpr qint64 kReadBufferSize = 1 << 20;
// Longest wait for the reply's headers, from the post on. The toolkit collects headers without any
// bound and shows none of them before the last has come, so only time can end a server that sends
// headers for ever; it parses them a byte at a time, well under 4 MB/s, which keeps this to a few
// tens of megabytes at worst.
constexpr int kHeaderTimeMs = 10000;
constexpr int kHttpOk = 200;
} // namespace

// ---- private ----------------------------------------------------------------------------------

ClientRequestPrivate::ClientRequestPrivate(ClientRequest *owner)
    : owner(owner)
{
}

ClientRequestPrivate::~ClientRequestPrivate()
{
    if (transferAborted && manager) {
        // The toolkit's network thread may still be reading what a flooding server sends after
        // the abort (endless headers, an endless chunk-size line); deleting the manager would then
        // wait five seconds for that thread. It is left to the end of the process instead.
        manager->setParent(nullptr);
        return;
    }
    delete manager;
}

void ClientRequestPrivate::abortReply()
{
    transferAborted = true;
    reply->abort();
}

bool ClientRequestPrivate::readReplyData()
{
    if (!reply) {
        qWarning() << "ClientRequest::readReplyData: reply is null";
        return false;
    }
    const QByteArray bytes = reply->readAll();
    if (bytes.isEmpty())
        return true;
    if (headerTimer)
        headerTimer->stop();
    receivedBytes += bytes.size();
    if (maxReceiveSize >= 0 && receivedBytes > maxReceiveSize) {
        abortTooLarge();
        return false;
    }
    if (!device)
        receivedData.append(bytes);
    else if (receivedData.size() < kLoggedHeadSize)
        receivedData.append(bytes.left(kLoggedHeadSize - receivedData.size()));
    if (device) {
        // Unbuffered, so that a full disk shows in the write that meets it, not in a later flush.
        if (!device->isOpen() && !device->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            abortDeviceFailure(tr("io设备被占用，无法写入"));
            return false;
        }
        // A body the device cannot take whole is worth nothing: the rest is not fetched.
        if (!writeWhole(bytes)) {
            const QString reason = device->errorString();
            abortDeviceFailure(tr("磁盘已满或不可写：%1").arg(reason.isEmpty() ? tr("写入失败") : reason));
            return false;
        }
    }
    if (timer)
        timer->start(timer->interval());
    return true;
}

bool ClientRequestPrivate::writeWhole(const QByteArray &bytes)
{
    qint64 written = device->write(bytes);
    // A write that falls short (a full disk, a file-size limit) is told as a short count, and the
    // reason is lost; the rest written once more fails with it (ENOSPC, EFBIG) for the user.
    while (written >= 0 && written < bytes.size()) {
        const qint64 more = device->write(bytes.constData() + written, bytes.size() - written);
        if (more <= 0)
            return false;
        written += more;
    }
    return written == bytes.size();
}

bool ClientRequestPrivate::resolveReceiveData()
{
    if (!reply) {
        errorType = ClientRequest::ReplyNullError;
        errorString = QStringLiteral("ClientRequestPrivate::resolveReceiveData: Reply pointer is null");
        return false;
    }
    const QNetworkReply::NetworkError err = reply->error();
    const QString status = statusProblem();
    if (err == QNetworkReply::NoError && status.isEmpty()) {
        if (device && device->isOpen())
            device->close();
        return true;
    }
    if (err == QNetworkReply::OperationCanceledError) {
        if (!deviceFailure.isEmpty()) {
            errorType = ClientRequest::DeviceError;
            errorString = deviceFailure;
        } else if (canceledByUser) {
            errorType = ClientRequest::CanceledError;
            errorString = tr("取消请求！");
        } else if (!refusedStatus.isEmpty()) {
            errorType = ClientRequest::NetworkError;
            errorString = refusedStatus;
        } else if (headersLate) {
            errorType = ClientRequest::TimeoutError;
            errorString = tr("回复头未在 %1 秒内收齐").arg(kHeaderTimeMs / 1000);
        } else if (bodyLate) {
            errorType = ClientRequest::TimeoutError;
            errorString = tr("回复数据未在 %1 秒内开始").arg(kHeaderTimeMs / 1000);
        } else if (!refusedEncoding.isEmpty()) {
            errorType = ClientRequest::EncodedError;
            errorString = tr("回复数据经过编码（%1），不予接受").arg(QString::fromLatin1(refusedEncoding));
        } else if (tooLarge) {
            errorType = ClientRequest::TooLargeError;
            errorString = tr("回复数据超过上限：%1 字节").arg(maxReceiveSize);
        } else {
            errorType = ClientRequest::TimeoutError;
            errorString = tr("请求超时！");
        }
        return false;
    }
    // The server's status says more than the toolkit's text about it, and says it the same way
    // for every status.
    errorType = ClientRequest::NetworkError;
    errorString = status.isEmpty() ? reply->errorString() : status;
    return false;
}

QString ClientRequestPrivate::statusProblem() const
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() == kHttpOk)
        return QString();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
    return tr("服务器回复状态 %1").arg(status.toInt()) + (reason.isEmpty() ? QString() : ' ' + reason);
}

void ClientRequestPrivate::checkHeaders()
{
    if (!reply)
        return;
    // Only a whole answer is the file asked for. An early answer (1xx), no content, a part nobody
    // asked for, a redirect (never followed) or "not modified" bring no body or another one, which
    // would otherwise be judged as the file: short, empty, and then taken for a forgery.
    refusedStatus = statusProblem();
    if (!refusedStatus.isEmpty()) {
        abortReply();
        return;
    }
    // Only identity is asked for; a body that comes compressed all the same could inflate to any
    // size where no cap sees it, so it is not read at all.
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        refusedEncoding = encoding;
        abortReply();
        return;
    }
    if (maxReceiveSize < 0)
        return;
    bool known = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && announced > maxReceiveSize)
        abortTooLarge();
}

void ClientRequestPrivate::abortTooLarge()
{
    tooLarge = true;
    abortReply();
}

void ClientRequestPrivate::abortDeviceFailure(const QString &text)
{
    qWarning().noquote() << "ClientRequest::readReplyData: Failed to write device" << device->objectName() << text;
    deviceFailure = text;
    abortReply();
}

// ---- request ----------------------------------------------------------------------------------

ClientRequest::ClientRequest(QObject *parent)
    : ClientRequest(*new ClientRequestPrivate(this), parent)
{
}

ClientRequest::ClientRequest(ClientRequestPrivate &d, QObject *parent)
    : QObject(parent), d_ptr(&d)
{
    d_ptr->owner = this;
    QMutexLocker locker(&globals().lock);
    globals().requests.append(QPointer<ClientRequest>(this));
}

ClientRequest::~ClientRequest()
{
    Q_D(ClientRequest);
    if (d->reply) {
        d->reply->disconnect(this);
        d->reply->deleteLater();
    }
    {
        QMutexLocker locker(&globals().lock);
        auto &list = globals().requests;
        for (int i = list.size() - 1; i >= 0; --i) {
            if (list.at(i).isNull() || list.at(i).data() == this)
                list.removeAt(i);
        }
    }
    delete d_ptr;
}

QUrl ClientRequest::getUrl() const
{
    Q_D(const ClientRequest);
    QString address = hostName();
    if (address.isEmpty())
        qWarning() << "ClientRequest::getUrl: The host name is empty";
    if (!address.endsWith('/') && !d->entry.isEmpty())
        address += '/';
    address += d->entry;
    return QUrl(address, QUrl::TolerantMode);
}

bool ClientRequest::prePost()
{
    Q_D(ClientRequest);
    if (d->reply && d->reply->isRunning()) {
        qWarning() << "ClientRequest::prePost: The reply is runing";
        return false;
    }
    return true;
}

QNetworkReply *ClientRequest::post(const QByteArray &data, int timeout)
{
    return post(getUrl(), data, timeout);
}

QNetworkReply *ClientRequest::post(const QUrl &url, const QByteArray &data, int timeout)
{
    return postRequest(url, &data, nullptr, timeout);
}

QNetworkReply *ClientRequest::post(QHttpMultiPart *multiPart, int timeout)
{
    return postRequest(getUrl(), nullptr, multiPart, timeout);
}

QNetworkReply *ClientRequest::postRequest(const QUrl &url, const QByteArray *data, QHttpMultiPart *multiPart,
                                          int timeout)
{
    Q_D(ClientRequest);
    if (!prePost())
        return nullptr;
    if (d->reply) {
        // An earlier reply that has ended but was never judged (finished not yet delivered).
        d->reply->disconnect(this);
        d->reply->deleteLater();
        d->reply.clear();
    }
    d->sendData.clear();
    d->receivedData.clear();
    d->receivedBytes = 0;
    d->tooLarge = false;
    d->refusedEncoding.clear();
    d->refusedStatus.clear();
    d->headersLate = false;
    d->headersDone = false;
    d->bodyLate = false;
    d->deviceFailure.clear();
    d->canceledByUser = false;
    if (!d->manager)
        d->manager = new QNetworkAccessManager(this);
    d->errorString = QString();
    d->errorType = NoError;

    QNetworkRequest request(url);
    // Without this the toolkit asks for gzip and inflates the body in memory before the size cap
    // sees a byte of it.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = nullptr;
    if (data) {
        d->sendData = *data;
        // Callers hand in a body that is already form-encoded; only "+" would be read as a blank.
        d->sendData.replace("+", "%2B");
        request.setHeader(QNetworkRequest::ContentLengthHeader, d->sendData.size());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        reply = d->manager->post(request, d->sendData);
    } else {
        reply = d->manager->post(request, multiPart);
    }
    d->reply = reply;
    // The toolkit hands the limit to its network thread only once the request has been started
    // there, which happens on the next event-loop pass; set before that it is lost, set once data
    // flows it counts what came before it as credit, and a fast server then fills memory.
    QTimer::singleShot(0, reply, [reply] { reply->setReadBufferSize(kReadBufferSize); });

    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        Q_D(ClientRequest);
        // Chunk framing after the headers can stall the body as endless headers can: the first
        // body byte gets a deadline of its own.
        d->headersDone = true;
        d->headerTimer->start(kHeaderTimeMs);
        d->checkHeaders();
    });
    connect(reply, &QNetworkReply::finished, this, &ClientRequest::finishRequest);
    connect(reply, &QNetworkReply::readyRead, this, &ClientRequest::readReplyData);
    // An unknown size (-1) arrives as the largest unsigned value.
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        emit downloadProgress(qulonglong(received), qulonglong(total));
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        emit uploadProgress(qulonglong(sent), qulonglong(total));
    });

    Globals &g = globals();
    if (g.logoutReceiver && !g.logoutSlot.isEmpty())
        connect(this, SIGNAL(logouted()), g.logoutReceiver.data(), g.logoutSlot.constData(), Qt::UniqueConnection);
    if (g.errorReceiver && !g.errorSlot.isEmpty())
        connect(this, SIGNAL(error(QString)), g.errorReceiver.data(), g.errorSlot.constData(), Qt::UniqueConnection);

    startTimer(timeout);
    startDeadline();
    startHeaderTimer();
    return reply;
}

void ClientRequest::startTimer(int timeout)
{
    Q_D(ClientRequest);
    if (d->timer) {
        d->timer->disconnect();
        d->timer->stop();
    }
    if (timeout < 0) {
        qWarning() << "ClientRequest::startTimer: The timer will not start as time out is" << timeout;
        return;
    }
    if (!d->timer) {
        d->timer = new QTimer(this);
        d->timer->setSingleShot(true);
    }
    connect(d->timer, &QTimer::timeout, this, &ClientRequest::onTimeout);
    d->timer->start(timeout);
}

void ClientRequest::startDeadline()
{
    Q_D(ClientRequest);
    if (d->deadline < 0) {
        if (d->deadlineTimer)
            d->deadlineTimer->stop();
        return;
    }
    if (!d->deadlineTimer) {
        // Never restarted by arriving bytes: a trickle ends here however steady it is.
        d->deadlineTimer = new QTimer(this);
        d->deadlineTimer->setSingleShot(true);
        connect(d->deadlineTimer, &QTimer::timeout, this, &ClientRequest::onTimeout);
    }
    d->deadlineTimer->start(d->deadline);
}

void ClientRequest::startHeaderTimer()
{
    Q_D(ClientRequest);
    if (!d->headerTimer) {
        d->headerTimer = new QTimer(this);
        d->headerTimer->setSingleShot(true);
        connect(d->headerTimer, &QTimer::timeout, this, [this] {
            Q_D(ClientRequest);
            if (!d->reply)
                return;
            if (d->headersDone)
                d->bodyLate = true;
            else
                d->headersLate = true;
            d->abortReply();
        });
    }
    d->headerTimer->start(kHeaderTimeMs);
}

void ClientRequest::onTimeout()
{
    Q_D(ClientRequest);
    if (!d->reply)
        return;
    // Aborting finishes the reply at once with "operation canceled"; not asked for by the user,
    // so it is judged a time-out.
    QPointer<ClientRequest> self(this);
    d->abortReply();
    if (!self)
        return;
    emit timeout();
    if (d->reply) {
        d->reply->deleteLater();
        d->reply.clear();
    }
}

bool ClientRequest::readReplyData()
{
    Q_D(ClientRequest);
    return d->readReplyData();
}

void ClientRequest::finishRequest()
{
    Q_D(ClientRequest);
    if (d->reply && d->reply->bytesAvailable() > 0)
        d->readReplyData();
    if (d->timer)
        d->timer->stop();
    if (d->deadlineTimer)
        d->deadlineTimer->stop();
    if (d->headerTimer)
        d->headerTimer->stop();
    d->resolveReceiveData();
    const ErrorType type = d->errorType;

    if (type != NoError && type != LogoutError && d->reportError) {
        emit error(d->errorString);
        if (globals().errorDelegate)
            globals().errorDelegate(d->errorString);
    }
    if (type != NoError) {
        QByteArray sent = d->sendData;
        const QString tok = token();
        if (!tok.isEmpty())
            sent.replace(tok.toUtf8(), "******");
        qWarning().noquote() << "ClientRequest::receiveData: Failed to post a request**"
                             << "\r\n\t\t<errorType>:" << int(type)
                             << "\r\n\t\t<errorMessage>:" << d->errorString
                             << "\r\n\t\t<entry>:" << d->entry
                             << "\r\n\t\t<sendData>:" << sent
                             << "\r\n\t\t<reviceData>:" << d->receivedData.left(kLoggedHeadSize);
        emit requestFailed();
        if (type == CanceledError)
            emit canceled();
    } else {
        emit requestSuccess();
    }
    emit requestFinished();

    if (d->reply) {
        d->reply->disconnect(this);
        d->reply->deleteLater();
        d->reply.clear();
    }
    if (type == LogoutError) {
        emit logouted();
        if (globals().logoutDelegate)
            globals().logoutDelegate();
    }
    if (d->autoDelete) {
        disconnect();
        deleteLater();
    }
}

void ClientRequest::cancel()
{
    Q_D(ClientRequest);
    if (d->canceledByUser)
        return;
    if (!d->reply) {
        qWarning() << "ClientRequest::cancel: The reply is empty";
        return;
    }
    d->canceledByUser = true;
    d->abortReply();
}

// ---- accessors --------------------------------------------------------------------------------

void ClientRequest::setDeadline(int ms) { d_func()->deadline = ms; }
int ClientRequest::deadline() const { return d_func()->deadline; }
void ClientRequest::setMaxReceiveSize(qint64 bytes) { d_func()->maxReceiveSize = bytes; }
qint64 ClientRequest::maxReceiveSize() const { return d_func()->maxReceiveSize; }
void ClientRequest::setEntry(const QString &entry) { d_func()->entry = entry; }
QString ClientRequest::entry() const { return d_func()->entry; }
bool ClientRequest::isRunning() const { return d_func()->reply && d_func()->reply->isRunning(); }
void ClientRequest::setPersistent(bool persistent) { d_func()->autoDelete = !persistent; }
void ClientRequest::setReportError(bool report) { d_func()->reportError = report; }
bool ClientRequest::reportError() const { return d_func()->reportError; }
QIODevice *ClientRequest::ioDevice() const { return d_func()->device; }
ClientRequest::ErrorType ClientRequest::errorType() const { return d_func()->errorType; }
void ClientRequest::setErrorType(const ErrorType &type) { d_func()->errorType = type; }
QString ClientRequest::errorString() const { return d_func()->errorString; }
void ClientRequest::setErrorString(const QString &text) { d_func()->errorString = text; }
bool ClientRequest::isSuccess() const { return d_func()->errorType == NoError; }
QByteArray ClientRequest::receivedData() const { return d_func()->receivedData; }
QNetworkAccessManager *ClientRequest::manager() const { return d_func()->manager; }

void ClientRequest::setIoDevice(QIODevice *device)
{
    Q_D(ClientRequest);
    if (d->device)
        qWarning() << "ClientRequest::setIoDevice: The iodevice has been settle";
    d->device = device;
}

// An act runs each time its signal comes; it can be set once.
template <typename Signal>
static void attachAct(ClientRequest *request, ClientRequest::Action &stored, Signal signal,
                      const ClientRequest::Action &act, const char *alreadySet)
{
    if (stored) {
        qWarning() << alreadySet;
        return;
    }
    if (!act)
        return;
    stored = act;
    QObject::connect(request, signal, request, [act] { act(); });
}

void ClientRequest::setSuccessAct(Action act)
{
    attachAct(this, m_successAct, &ClientRequest::requestSuccess, act,
              "ClientRequest::setSuccessAct: The successAct has already be seted");
}

void ClientRequest::setFailureAct(Action act)
{
    attachAct(this, m_failureAct, &ClientRequest::requestFailed, act,
              "ClientRequest::setFailureAct: The failureAct has already be seted");
}

void ClientRequest::setFinishAct(Action act)
{
    attachAct(this, m_finishAct, &ClientRequest::requestFinished, act,
              "ClientRequest::setFinishAct: The finishAct has already be seted");
}

// ---- program-wide settings ----------------------------------------------------------------------

void ClientRequest::setHostName(const QString &host) { globals().hostName = host; }
QString ClientRequest::hostName() { return globals().hostName; }
void ClientRequest::setToken(const QString &token) { globals().token = token; }
QString ClientRequest::token() { return globals().token; }

void ClientRequest::setLogoutSlot(QObject *receiver, const char *slot)
{
    Globals &g = globals();
    if (g.logoutReceiver || !g.logoutSlot.isEmpty())
        qWarning() << "ClientRequest::setLogoutSlot: The logout slot has already be seted, this operation will overwrite it";
    g.logoutReceiver = receiver;
    g.logoutSlot = slot ? QByteArray(slot) : QByteArray();
}

void ClientRequest::setErrorSlot(QObject *receiver, const char *slot)
{
    Globals &g = globals();
    if (g.errorReceiver || !g.errorSlot.isEmpty())
        qWarning() << "ClientRequest::setLogoutSlot: The error slot has already be seted, this operation will overwrite it";
    g.errorReceiver = receiver;
    g.errorSlot = slot ? QByteArray(slot) : QByteArray();
}

void ClientRequest::setLogoutDelegate(std::function<void()> delegate)
{
    if (globals().logoutDelegate)
        qWarning() << "ClientRequest::setLogoutDelegate: The delegate has already seted this action will override it";
    globals().logoutDelegate = std::move(delegate);
}

void ClientRequest::setErrorDelegate(std::function<void(const QString &)> delegate)
{
    if (globals().errorDelegate)
        qWarning() << "ClientRequest::setErrorDelegate: The delegate has already seted this action will override it";
    globals().errorDelegate = std::move(delegate);
}

QList<QPointer<ClientRequest>> ClientRequest::requests()
{
    QMutexLocker locker(&globals().lock);
    return globals().requests;
}

void ClientRequest::cancelAll()
{
    const auto list = requests();
    for (const QPointer<ClientRequest> &request : list) {
        if (request)
            request->cancel();
    }
}

// ---- one-call requests --------------------------------------------------------------------------

QByteArray ClientRequest::variantToByteArray(const QVariant &value)
{
    switch (int(value.type())) {
    case QMetaType::Bool:
        return value.toBool() ? QByteArray("true") : QByteArray("false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
        return value.toString().toUtf8();
    case QMetaType::QByteArray:
        return value.toByteArray();
    default:
        qWarning() << "ClientRequest::variantToByteArray: The value type is invalid" << value.typeName();
        return QByteArray();
    }
}

ClientRequest *ClientRequest::startWithBody(const QString &entry, QByteArray body, Action success, Action failure,
                                            bool withToken, int timeout)
{
    if (withToken) {
        QByteArray head = "token=" + token().toUtf8();
        if (!body.isEmpty())
            head += '&';
        body.prepend(head);
    }
    auto *request = new ClientRequest(nullptr);
    request->setSuccessAct(success);
    request->setFailureAct(failure);
    request->setEntry(entry);
    request->post(body, timeout);
    return request;
}

ClientRequest *ClientRequest::start(const QString &entry, const QByteArray &data, Action success, Action failure,
                                    bool withToken, int timeout)
{
    return startWithBody(entry, data, success, failure, withToken, timeout);
}

ClientRequest *ClientRequest::start(const QString &entry, const QString &data, Action success, Action failure,
                                    bool withToken, int timeout)
{
    return startWithBody(entry, data.toUtf8(), success, failure, withToken, timeout);
}

ClientRequest *ClientRequest::start(const QString &entry, const char *data, Action success, Action failure,
                                    bool withToken, int timeout)
{
    return startWithBody(entry, QByteArray(data), success, failure, withToken, timeout);
}

ClientRequest *ClientRequest::start(const QString &entry, const QVariantMap &params, Action success,
                                    Action failure, bool withToken, int timeout)
{
    QByteArrayList pairs;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        pairs << it.key().toUtf8() + '=' + variantToByteArray(it.value());
    const bool token = withToken && !params.contains(QStringLiteral("token"));
    return startWithBody(entry, pairs.join('&'), success, failure, token, timeout);
}

ClientRequest *ClientRequest::start(const QString &entry, const QVariantMap &params,
                                    const QList<QPair<QString, QString>> &files, const QStringList &postedFileNames,
                                    Action success, Action failure, bool withToken, int timeout)
{
    if (files.size() != postedFileNames.size()) {
        qWarning() << "ClientRequest::start: The files's size  is incompatible with the postedFileNames's";
        return nullptr;
    }
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    auto addField = [multiPart](const QString &name, const QByteArray &value) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, QString("form-data; name=\"%1\"").arg(name));
        part.setHeader(QNetworkRequest::ContentLengthHeader, value.size());
        part.setBody(value);
        multiPart->append(part);
    };
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        addField(it.key(), variantToByteArray(it.value()));
    if (withToken && !params.contains(QStringLiteral("token")))
        addField(QStringLiteral("token"), token().toUtf8());
    for (int i = 0; i < files.size(); ++i) {
        auto *file = new QFile(files.at(i).second, multiPart);
        if (!file->open(QIODevice::ReadOnly)) {
            qWarning() << "ClientRequest::start: Failed to open file" << files.at(i).second;
            delete multiPart;
            return nullptr;
        }
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QString("form-data; name=\"%1\"; filename=\"%2\"").arg(files.at(i).first, postedFileNames.at(i)));
        part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        part.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
        part.setBodyDevice(file);
        multiPart->append(part);
    }
    auto *request = new ClientRequest(nullptr);
    request->setSuccessAct(success);
    request->setFailureAct(failure);
    request->setEntry(entry);
    QNetworkReply *reply = request->post(multiPart, timeout);
    if (reply)
        connect(reply, &QObject::destroyed, multiPart, [multiPart] { multiPart->deleteLater(); });
    else
        delete multiPart;
    return request;
}

ClientRequest *ClientRequest::start(const QString &entry, const QVariantMap &params,
                                    const QList<QPair<QString, QString>> &files, Action success, Action failure,
                                    bool withToken, int timeout)
{
    QStringList names;
    for (const auto &file : files)
        names << QFileInfo(file.second).fileName();
    return start(entry, params, files, names, success, failure, withToken, timeout);
}
