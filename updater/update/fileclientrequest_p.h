/*
 * Extends the request's private data with the file that takes the reply body, null until
 * setFileName() runs.
 */
#ifndef FILECLIENTREQUEST_P_H
#define FILECLIENTREQUEST_P_H

#include "clientrequest_p.h"
#include "fileclientrequest.h"

class QFile;

class FileClientRequestPrivate : public ClientRequestPrivate
{
public:
    explicit FileClientRequestPrivate(FileClientRequest *owner) : ClientRequestPrivate(owner) {}

    QFile *file = nullptr;
};

#endif // FILECLIENTREQUEST_P_H
