/*
 * Holds the request that a ClientRequestOperator run works on.
 */
#ifndef CLIENTREQUESTOPERATOR_P_H
#define CLIENTREQUESTOPERATOR_P_H

#include "businessoperator_p.h"
#include "clientrequest.h"
#include "clientrequestoperator.h"

#include <QPointer>

class ClientRequestOperatorPrivate : public BusinessOperatorPrivate
{
public:
    explicit ClientRequestOperatorPrivate(ClientRequestOperator *owner) : BusinessOperatorPrivate(owner) {}

    // Turns null when the request is deleted, so callers test it before use.
    QPointer<ClientRequest> request;
};

#endif // CLIENTREQUESTOPERATOR_P_H
