#ifndef WIN_QEXTSERIALPORT_H
#define WIN_QEXTSERIALPORT_H

#include "qextserialbase.h"

#include <QReadWriteLock>
#include <QThread>
#include <atomic>

struct termios;
class Win_QextSerialPort;

// Monitor thread of an EventIo port: runs the port's monitor pass until asked to stop.
class Win_QextSerialThread : public QThread
{
public:
    explicit Win_QextSerialThread(Win_QextSerialPort *port);
    void stop();

    std::atomic<bool> stopRequested{false};

protected:
    void run() override;

private:
    Win_QextSerialPort *port;
};

// The serial port the worker talks to the drive through, on a POSIX tty (a USB adapter, a
// built-in port or a pseudo-terminal).
//
// Open: a name starting with "/" is the device path as it is, any other name is looked up
// under "/dev/". The device is taken for exclusive use (a second open of a port in use fails)
// and put in raw mode; nothing is reported when it cannot be opened.
//
// EventIo mode: reads never wait, readAll() returns what has arrived (empty when nothing has).
// The monitor thread emits readyRead() once per arrival: when the number of bytes waiting
// grows. Bytes already announced are not announced again until they have been read, so a
// reader that leaves data waiting gets no stream of repeated signals; after any read, bytes
// still waiting count as new. Arrivals are looked for, and writes followed to bytesWritten(),
// only while those signals have a receiver. When the device goes away (unplugged adapter, hung-up
// pseudo-terminal) the monitor emits error(995) exactly once per open, and the port stays
// open until the worker closes it.
class Win_QextSerialPort : public QextSerialBase
{
    Q_OBJECT
    friend class Win_QextSerialThread;

public:
    // The operation-aborted code reported when the device vanishes under an open port.
    enum { DeviceGoneError = 995 };

    Win_QextSerialPort();
    Win_QextSerialPort(const QString &name, IoMode mode = EventIo);
    Win_QextSerialPort(const SerialSettings &settings, IoMode mode = EventIo);
    Win_QextSerialPort(const QString &name, const SerialSettings &settings, IoMode mode = EventIo);
    ~Win_QextSerialPort() override;

    bool open(OpenMode mode) override;
    void close() override;
    void flush() override;
    qint64 size() const override;
    qint64 bytesToWrite() const override;
    bool waitForReadyRead(int msecs) override;
    qint64 bytesAvailable() const override;
    qint64 bytesAvailable() override;
    void ungetChar(char c) override;

    void setBaudRate(BaudRateType) override;
    void setDataBits(DataBitsType) override;
    void setParity(ParityType) override;
    void setStopBits(StopBitsType) override;
    void setFlowControl(FlowControlType) override;
    void setTimeout(qint32 ms) override;

    void translateError(ulong error) override;
    void setDtr(bool set = true) override;
    void setRts(bool set = true) override;
    ulong lineStatus() override;

    // The descriptor of the open port (-1 when closed), for waiting on it with poll().
    int handle() const { return portHandle; }
    // The device has gone: a read failed as reads of a vanished device do. (A tty in the raw
    // polling mode reads 0 bytes both when it has nothing and when it has hung up: a reader that
    // was told the port is readable and reads nothing has seen the hang-up.)
    bool hungUp() const { return deviceGone; }
    // For a reader that has seen the hang-up itself (poll() reporting POLLHUP): error(995) is
    // emitted now, in the caller's thread, unless it has been already; it is emitted once per open.
    void reportHangUp();

    // The path open() uses for a port name.
    static QString devicePath(const QString &name);

signals:
    void error(int id);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    void init();
    void monitorCommEvent();
    void wakeMonitor();
    void stopMonitor();
    void noteDeviceError(int err);
    // Each applies one stored setting to a line configuration; false when the setting cannot be
    // used with the others and the line is to stay as it is.
    bool applyBaudRate(termios &tio, int &customRate) const;
    bool applyDataBits(termios &tio) const;
    bool applyStopBits(termios &tio) const;
    bool applyParity(termios &tio) const;
    bool applyFlowControl(termios &tio) const;
    void applyTimeout(termios &tio) const;
    // Reads the line configuration, lets apply change it and writes it back (while open).
    template<typename F> void updateLine(F apply);
    bool writeLine(const termios &tio, int customRate);

    std::atomic<int> portHandle{-1};
    int wakeFd = -1;
    QReadWriteLock *pendingWriteLock = nullptr;
    qint64 pendingWriteBytes = 0;
    Win_QextSerialThread *monitorThread = nullptr;

    // Monitor bookkeeping.
    qint64 announcedBytes = 0;
    std::atomic<bool> readSinceAnnounce{false};
    std::atomic<bool> deviceGone{false};
    std::atomic<bool> goneReported{false};
};

#endif // WIN_QEXTSERIALPORT_H
