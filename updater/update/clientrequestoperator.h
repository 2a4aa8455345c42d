#ifndef CLIENTREQUESTOPERATOR_H
#define CLIENTREQUESTOPERATOR_H

#include "businessoperator.h"

class ClientRequest;
class ClientRequestOperatorPrivate;

// A task whose work is one request: a subclass creates (and posts) the request for each run; the
// request's outcome and byte counts become the task's, and stopping the task cancels it.
class ClientRequestOperator : public BusinessOperator
{
    Q_OBJECT
public:
    explicit ClientRequestOperator(QObject *parent = nullptr);

    virtual void connectRequest();
    void setReportError(bool on) override;

protected slots:
    virtual ClientRequest *createRequest() = 0;
    void onDownLoadProgress(qulonglong sentBytes, qulonglong totalBytes);
    void onUploadProgress(qulonglong sentBytes, qulonglong totalBytes);

protected:
    ClientRequestOperator(ClientRequestOperatorPrivate &d, QObject *parent);
    bool running() override;
    bool stopping() override;
    ClientRequest *request() const;

private:
    Q_DECLARE_PRIVATE(ClientRequestOperator)
};

#endif // CLIENTREQUESTOPERATOR_H
