#ifndef LOCALHTTPSERVER_H
#define LOCALHTTPSERVER_H

#include <QProcess>
#include <QString>

// Runs tests/updater/httpserver.py on 127.0.0.1 with a port the system picks; stopped with the
// object.
class LocalHttpServer
{
public:
    ~LocalHttpServer();
    // Serves the files of root under /files/. Returns false when the server did not come up.
    bool start(const QString &root);
    void stop();
    int port() const { return m_port; }
    // "http://127.0.0.1:PORT" (no trailing slash).
    QString address() const;
    // The server's process, 0 while none runs.
    qint64 processId() const { return m_process.processId(); }

    // A port on which nothing listens (for "server down").
    static int unusedPort();

private:
    QProcess m_process;
    int m_port = 0;
};

#endif // LOCALHTTPSERVER_H
