#include "localhttpserver.h"

#include <QStandardPaths>
#include <QTcpServer>

LocalHttpServer::~LocalHttpServer()
{
    stop();
}

bool LocalHttpServer::start(const QString &root)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The system interpreter first: a version manager's shim found earlier on PATH starts a shell
    // for every call, which on a loaded machine adds seconds to each of the many server starts.
    QString python = QStandardPaths::findExecutable("python3", {"/usr/bin"});
    if (python.isEmpty())
        python = "python3";
    m_process.start(python, {QStringLiteral(TESTS_SOURCE_DIR "/updater/httpserver.py"), root});
    if (!m_process.waitForStarted(10000))
        return false;
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(20000))
            return false;
    }
    m_port = m_process.readLine().trimmed().toInt();
    return m_port > 0;
}

void LocalHttpServer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString LocalHttpServer::address() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

int LocalHttpServer::unusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}
