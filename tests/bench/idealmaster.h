#ifndef IDEALMASTER_H
#define IDEALMASTER_H

// A bare Modbus master for the benchmarks: it writes each request and reads until the reply has
// its full length, and does nothing else. Against a simulated drive that paces its replies at a
// line's byte time, what it takes is the wire plus the drive's turnaround: the figure the
// worker's time is divided by.

#include "serial/modbusframe.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QVector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace IdealMaster
{
struct Exchange
{
    QByteArray request;
    int replyBytes;
};

inline Exchange read(int address, int registers)
{
    return {ModbusFrame::build(1, address, registers, ModbusFrame::ReadHolding), 5 + 2 * registers};
}

inline Exchange write(int address, int value)
{
    return {ModbusFrame::build(1, address, value, ModbusFrame::WriteSingle), 8};
}

inline Exchange block(int address)
{
    return {ModbusFrame::build(1, address, 64, ModbusFrame::ReadBlock), ModbusFrame::BlockReplyLength};
}

// Line time of the exchanges' bytes at 10 bits a byte, in ms.
inline double wireMs(const QVector<Exchange> &exchanges, int baud)
{
    qint64 bytes = 0;
    for (const Exchange &e : exchanges)
        bytes += e.request.size() + e.replyBytes;
    return bytes * 10 * 1000.0 / baud;
}

// Runs the exchanges on the pty at `path`; the time they took in ms, or -1 when a reply did not
// come within a second.
inline double run(const QString &path, const QVector<Exchange> &exchanges)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    termios tio;
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    QElapsedTimer clock;
    clock.start();
    bool ok = true;
    for (const Exchange &e : exchanges) {
        if (::write(fd, e.request.constData(), size_t(e.request.size())) != e.request.size()) {
            ok = false;
            break;
        }
        int got = 0;
        char buf[512];
        while (got < e.replyBytes) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) {
                ok = false;
                break;
            }
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                got += int(n);
        }
        if (!ok)
            break;
    }
    const double took = clock.nsecsElapsed() / 1e6;
    ::close(fd);
    return ok ? took : -1;
}
} // namespace IdealMaster

#endif // IDEALMASTER_H
