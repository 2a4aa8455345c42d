#ifndef CLIENTREQUEST_H
#define CLIENTREQUEST_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>

class QHttpMultiPart;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class ClientRequestPrivate;

// One HTTP POST to the program's server: host name shared by all requests plus a per-request
// entry, a form-encoded (or multipart) body, an inactivity time-out, and an outcome judged into a
// small set of error kinds. Every request ends with requestSuccess or requestFailed, always
// followed by requestFinished; a request that is not persistent then deletes itself.
class ClientRequest : public QObject
{
    Q_OBJECT
public:
    enum ErrorType {
        NoError = 0,
        TimeoutError = 1,
        NetworkError = 3,
        LogoutError = 5,
        DeviceError = 6, // the device did not take the body (a full or read-only disk)
        CanceledError = 7,
        ReplyNullError = 8,
        TooLargeError = 9, // the reply announced or sent more than the request's size cap
        EncodedError = 10, // the reply came compressed although only identity encoding was asked for
    };
    Q_ENUM(ErrorType)

    using Action = std::function<void()>;

    explicit ClientRequest(QObject *parent = nullptr);
    ~ClientRequest() override;

    // A negative time-out waits without limit; otherwise it is the longest silence allowed.
    QNetworkReply *post(const QByteArray &data, int timeout);
    QNetworkReply *post(const QUrl &url, const QByteArray &data, int timeout);
    QNetworkReply *post(QHttpMultiPart *multiPart, int timeout);

    // Longest time a post may take in all, however steadily bytes arrive; negative: no limit.
    void setDeadline(int ms);
    int deadline() const;
    // Largest reply body accepted, in bytes; a larger Content-Length is refused before any byte is
    // read, a body that grows past it is cut off. Negative: no cap.
    void setMaxReceiveSize(qint64 bytes);
    qint64 maxReceiveSize() const;

    void setEntry(const QString &entry);
    QString entry() const;
    // A post has been sent and its reply has not finished yet.
    bool isRunning() const;
    void setPersistent(bool persistent);
    void setReportError(bool report);
    bool reportError() const;
    void setIoDevice(QIODevice *device);
    QIODevice *ioDevice() const;

    ErrorType errorType() const;
    void setErrorType(const ErrorType &type);
    QString errorString() const;
    void setErrorString(const QString &text);
    bool isSuccess() const;
    // The reply body as received, when no device takes it.
    QByteArray receivedData() const;
    QNetworkAccessManager *manager() const;

    void setSuccessAct(Action act);
    void setFailureAct(Action act);
    void setFinishAct(Action act);
    Action successAct() const { return m_successAct; }
    Action failureAct() const { return m_failureAct; }
    Action finishAct() const { return m_finishAct; }

    static void setHostName(const QString &host);
    static QString hostName();
    static void setToken(const QString &token);
    static QString token();
    static void setLogoutSlot(QObject *receiver, const char *slot);
    static void setErrorSlot(QObject *receiver, const char *slot);
    static void setLogoutDelegate(std::function<void()> delegate);
    static void setErrorDelegate(std::function<void(const QString &)> delegate);
    static QList<QPointer<ClientRequest>> requests();
    static void cancelAll();

    static ClientRequest *start(const QString &entry, const QByteArray &data, Action success = Action(),
                                Action failure = Action(), bool withToken = false, int timeout = 30000);
    static ClientRequest *start(const QString &entry, const QString &data, Action success = Action(),
                                Action failure = Action(), bool withToken = false, int timeout = 30000);
    static ClientRequest *start(const QString &entry, const char *data, Action success = Action(),
                                Action failure = Action(), bool withToken = false, int timeout = 30000);
    static ClientRequest *start(const QString &entry, const QVariantMap &params, Action success = Action(),
                                Action failure = Action(), bool withToken = false, int timeout = 30000);
    static ClientRequest *start(const QString &entry, const QVariantMap &params,
                                const QList<QPair<QString, QString>> &files, const QStringList &postedFileNames,
                                Action success = Action(), Action failure = Action(), bool withToken = false,
                                int timeout = 30000);
    static ClientRequest *start(const QString &entry, const QVariantMap &params,
                                const QList<QPair<QString, QString>> &files, Action success = Action(),
                                Action failure = Action(), bool withToken = false, int timeout = 30000);

    static QByteArray variantToByteArray(const QVariant &value);

signals:
    void requestFinished();
    void requestSuccess();
    void requestFailed();
    void error(QString error);
    void timeout();
    void logouted();
    void canceled();
    void fileRecived(QString fileName);
    void downloadProgress(qulonglong byteReceived, qulonglong byteTotal);
    void uploadProgress(qulonglong byteSent, qulonglong byteTotal);

public slots:
    void cancel();
    bool readReplyData();

protected slots:
    virtual void finishRequest();

protected:
    ClientRequest(ClientRequestPrivate &d, QObject *parent);
    ClientRequestPrivate *d_ptr;

private:
    Q_DECLARE_PRIVATE(ClientRequest)
    QUrl getUrl() const;
    bool prePost();
    QNetworkReply *postRequest(const QUrl &url, const QByteArray *data, QHttpMultiPart *multiPart, int timeout);
    void startTimer(int timeout);
    void startDeadline();
    void startHeaderTimer();
    void onTimeout();
    static ClientRequest *startWithBody(const QString &entry, QByteArray body, Action success, Action failure,
                                        bool withToken, int timeout);

    Action m_successAct;
    Action m_failureAct;
    Action m_finishAct;
};

#endif // CLIENTREQUEST_H
