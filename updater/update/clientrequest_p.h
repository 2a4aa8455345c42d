#ifndef CLIENTREQUEST_P_H
#define CLIENTREQUEST_P_H

#include "clientrequest.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QNetworkReply>
#include <QPointer>

class QNetworkAccessManager;
class QTimer;

class ClientRequestPrivate
{
    Q_DECLARE_TR_FUNCTIONS(ClientRequest)
public:
    explicit ClientRequestPrivate(ClientRequest *owner);
    virtual ~ClientRequestPrivate();

    // Takes the bytes the reply has; copies them to the device when one is set.
    virtual bool readReplyData();
    // Judges the finished reply into errorType and errorString.
    virtual bool resolveReceiveData();
    // Ends the reply when its status is not 200, when it comes encoded, or announces a size over
    // the cap.
    void checkHeaders();
    // The reply's HTTP status named for the user when it is not 200; empty when it is (or when
    // the reply has no HTTP status).
    QString statusProblem() const;
    void abortTooLarge();
    void abortReply();
    void abortDeviceFailure(const QString &text);
    // Writes all of bytes to the device; false when it does not take them all, with the reason in
    // the device's error text.
    bool writeWhole(const QByteArray &bytes);

    ClientRequest *owner;
    QString errorString;
    ClientRequest::ErrorType errorType = ClientRequest::NoError;
    QNetworkAccessManager *manager = nullptr;
    QTimer *timer = nullptr;
    QTimer *deadlineTimer = nullptr;
    // Bounds the wait for the headers, then for the first body byte.
    QTimer *headerTimer = nullptr;
    bool headersLate = false;
    bool headersDone = false;
    bool bodyLate = false;
    // The error text once the device stopped taking the body (empty while it takes it).
    QString deviceFailure;
    int deadline = -1;
    qint64 maxReceiveSize = -1;
    qint64 receivedBytes = 0;
    bool tooLarge = false;
    QByteArray refusedEncoding;
    // The status of a reply ended at its headers, as statusProblem() named it.
    QString refusedStatus;
    QPointer<QNetworkReply> reply;
    bool canceledByUser = false;
    bool transferAborted = false;
    bool reportError = true;
    QString entry;
    bool autoDelete = true;
    QByteArray sendData;
    // With a device set, only the head of the reply, for the failure log; the body goes to the
    // device, so that a download costs no memory whatever its size.
    QByteArray receivedData;
    QPointer<QIODevice> device;
};

#endif // CLIENTREQUEST_P_H
