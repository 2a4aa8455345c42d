/*
 * Holds the mutable state behind BusinessOperator, reached through its d_ptr; the protected
 * constructor that takes a BusinessOperatorPrivate lets a subclass pass an extended one, hence the
 * virtual destructor.
 */
#ifndef BUSINESSOPERATOR_P_H
#define BUSINESSOPERATOR_P_H

#include "businessoperator.h"

#include <QCoreApplication>
#include <QPointer>
#include <atomic>

class QTimer;
class ProgressDialog;

class BusinessOperatorPrivate
{
    // Gives this class, which is no QObject, a tr() that looks texts up under BusinessOperator.
    Q_DECLARE_TR_FUNCTIONS(BusinessOperator)
public:
    explicit BusinessOperatorPrivate(BusinessOperator *owner);
    virtual ~BusinessOperatorPrivate();

    BusinessOperator *owner;
    bool autoDelete = true;
    bool reportError = true;
    QTimer *repeatTimer = nullptr;
    bool repeat = false;
    int repeatInterval = 2000;
    // Read by the GUI thread (isRunning) while the task lives in a worker thread.
    std::atomic<int> state{BusinessOperator::Idle};
    QPointer<ProgressDialog> progressDialog;
    QString failedText;
    QString successText;
    int maxRetryCount = 0;
    int retryCount = 0;
    int retryInterval = 10;
    bool success = false;
    QTimer *retryTimer = nullptr;
};

#endif // BUSINESSOPERATOR_P_H
