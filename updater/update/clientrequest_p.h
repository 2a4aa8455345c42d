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

    ClientRequest *owner;
    QString errorString;
    ClientRequest::ErrorType errorType = ClientRequest::NoError;
    QNetworkAccessManager *manager = nullptr;
    QTimer *timer = nullptr;
    QPointer<QNetworkReply> reply;
    bool canceledByUser = false;
    bool reportError = true;
    QString entry;
    bool autoDelete = true;
    QByteArray sendData;
    QByteArray receivedData;
    QPointer<QIODevice> device;
};

#endif // CLIENTREQUEST_P_H
