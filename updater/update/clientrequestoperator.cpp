/*
 * Runs a task through one request held in the private data. running() replaces that request and
 * connects its signals, after which those signals end the task and feed its progress. stopping()
 * and setReportError() reach the request only while it still exists.
 */
#include "clientrequestoperator.h"
#include "clientrequestoperator_p.h"

#include <QDebug>

ClientRequestOperator::ClientRequestOperator(QObject *parent)
    : ClientRequestOperator(*new ClientRequestOperatorPrivate(this), parent)
{
}

ClientRequestOperator::ClientRequestOperator(ClientRequestOperatorPrivate &d, QObject *parent)
    : BusinessOperator(d, parent)
{
}

ClientRequest *ClientRequestOperator::request() const
{
    return d_func()->request;
}

void ClientRequestOperator::setReportError(bool on)
{
    Q_D(ClientRequestOperator);
    BusinessOperator::setReportError(on);
    if (d->request)
        d->request->setReportError(on);
}

bool ClientRequestOperator::running()
{
    Q_D(ClientRequestOperator);
    // The signals are connected only after createRequest() returns, so the request must not report
    // its outcome before that.
    d->request = createRequest();
    if (d->request) {
        d->request->setReportError(reportError());
        connectRequest();
        return true;
    }
    // Without a request no signal will arrive to end the task, so the failure is reported here.
    failedAct();
    return false;
}

void ClientRequestOperator::connectRequest()
{
    Q_D(ClientRequestOperator);
    if (!d->request) {
        qWarning() << "ClientRequestOperator::connectRequest: failed to connect request because it's null";
        return;
    }
    connect(d->request, &ClientRequest::requestSuccess, this, &ClientRequestOperator::successAct);
    connect(d->request, &ClientRequest::requestFailed, this, &ClientRequestOperator::failedAct);
    connect(d->request, &ClientRequest::uploadProgress, this, &ClientRequestOperator::onUploadProgress);
    connect(d->request, &ClientRequest::downloadProgress, this, &ClientRequestOperator::onDownLoadProgress);
}

void ClientRequestOperator::onDownLoadProgress(qulonglong sentBytes, qulonglong totalBytes)
{
    // An empty transfer counts as complete, which also avoids dividing 0 by 0; 512 of 2048 bytes
    // gives 0.25.
    if (sentBytes == 0 && totalBytes == 0) {
        emit progress(1.0);
    } else if (totalBytes == 0) {
        qWarning() << "ClientRequestOperator::onDownLoadProgress:Total bytes is zero";
    } else {
        emit progress(double(sentBytes) / double(totalBytes));
    }
}

void ClientRequestOperator::onUploadProgress(qulonglong sentBytes, qulonglong totalBytes)
{
    if (sentBytes == 0 && totalBytes == 0) {
        emit progress(1.0);
    } else if (totalBytes == 0) {
        qWarning() << "ClientRequestOperator::onUploadProgress:Total bytes is zero" << sentBytes << "/" << 0;
    } else {
        // Both operands are doubles because integer division would give 0 until the last byte.
        emit progress(double(sentBytes) / double(totalBytes));
    }
}

bool ClientRequestOperator::stopping()
{
    Q_D(ClientRequestOperator);
    // Null before the first run and after the request has deleted itself; false then says nothing
    // was cancelled.
    if (d->request) {
        d->request->cancel();
        return true;
    }
    return false;
}
