#ifndef FILECLIENTREQUEST_H
#define FILECLIENTREQUEST_H

#include "clientrequest.h"

class FileClientRequestPrivate;

// A request that writes the reply body into a file: the named one, or a temporary file when the
// name is empty (removed with the request unless fileSaveAs moved it).
class FileClientRequest : public ClientRequest
{
    Q_OBJECT
public:
    explicit FileClientRequest(const QString &fileName, QObject *parent = nullptr);

    void setFileName(const QString &name);
    QString fileName() const;
    bool fileSaveAs(const QString &path);

protected:
    FileClientRequest(FileClientRequestPrivate &d, QObject *parent, const QString &fileName);

private:
    Q_DECLARE_PRIVATE(FileClientRequest)
};

#endif // FILECLIENTREQUEST_H
