/*
 * Drives a Linux tty through termios behind the QIODevice interface. open() locks the device,
 * turns the stored settings into a termios record and, in EventIo mode, starts a thread that loops
 * over monitorCommEvent(). readData() and writeData() run in the caller's thread under portMutex
 * and leave notes in readSinceAnnounce, pendingWriteBytes and deviceGone, which the monitor turns
 * into readyRead(), bytesWritten() and error(). The monitor sleeps in poll(), so a change it has
 * to notice must be followed by wakeMonitor(). Setters store their value first and then rewrite
 * the line if the port is open.
 */
#include "win_qextserialport.h"

#include <QDebug>
#include <QFile>
#include <QMetaMethod>
#include <QMutexLocker>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Sets a rate that has no Bxxx constant (14400, 56000, 128000, 256000); see customBaud.cpp.
bool qextSetCustomBaud(int fd, int rate);

namespace {

// How often the monitor looks again while announced bytes sit unread or a write is draining.
constexpr int kRecheckMs = 10;

// The signals the monitor serves. It looks for arrivals, and is told of writes, only while one of
// them has a receiver: a reader that waits on handle() itself costs the monitor no wake-up.
const QMetaMethod &readyReadSignal()
{
    // The static does the signal lookup once; its initialisation is thread-safe, which is needed
    // because both the monitor and the reading thread come here.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&QIODevice::readyRead);
    return signal;
}

const QMetaMethod &bytesWrittenSignal()
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&QIODevice::bytesWritten);
    return signal;
}

// Error codes taken to mean that the device behind the descriptor has vanished. Other errors fail
// the single call but do not lead to DeviceGoneError.
bool isGoneErrno(int err)
{
    return err == EIO || err == ENXIO || err == ENODEV || err == EBADF;
}

} // namespace

// ---- monitor thread ----------------------------------------------------------------------------

Win_QextSerialThread::Win_QextSerialThread(Win_QextSerialPort *p)
    : QThread(), port(p)
{
}

// Only raises the flag. A monitor asleep in poll() does not see it until wakeMonitor() is called
// as well.
void Win_QextSerialThread::stop()
{
    stopRequested = true;
}

void Win_QextSerialThread::run()
{
    while (!stopRequested)
        port->monitorCommEvent();
    // Cleared on the way out so that a later start does not end at once; open() clears it again
    // before starting.
    stopRequested = false;
}

// ---- port --------------------------------------------------------------------------------------

Win_QextSerialPort::Win_QextSerialPort()
    : QextSerialBase()
{
    init();
}

Win_QextSerialPort::Win_QextSerialPort(const QString &name, IoMode mode)
    : QextSerialBase(name)
{
    // Must come before anything else here: it sets portHandle to -1 and creates the objects the
    // other methods use.
    init();
    setIoMode(mode);
}

Win_QextSerialPort::Win_QextSerialPort(const SerialSettings &settings, IoMode mode)
    : Win_QextSerialPort(QStringLiteral("/dev/ttyS0"), settings, mode)
{
}

Win_QextSerialPort::Win_QextSerialPort(const QString &name, const SerialSettings &settings, IoMode mode)
    : QextSerialBase(name)
{
    init();
    setPortName(name);
    setBaudRate(settings.baudRate);
    // Data bits go before stop bits. With the defaults of 8 data bits and 1 stop bit, asking for
    // 1.5 stop bits first would be refused, while 5 data bits and then 1.5 stop bits passes both
    // checks.
    setDataBits(settings.dataBits);
    setStopBits(settings.stopBits);
    setParity(settings.parity);
    setFlowControl(settings.flowControl);
    setTimeout(settings.timeoutMs);
    setIoMode(mode);
}

void Win_QextSerialPort::init()
{
    portHandle = -1;
    pendingWriteBytes = 0;
    // Non-blocking, so that the loops that drain it end when the counter is empty instead of
    // hanging.
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    monitorThread = new Win_QextSerialThread(this);
    pendingWriteLock = new QReadWriteLock;
}

Win_QextSerialPort::~Win_QextSerialPort()
{
    if (isOpen())
        close();
    // The thread has to be finished before its object, the lock and wakeFd go away, since a
    // running pass uses them all.
    stopMonitor();
    delete monitorThread;
    delete pendingWriteLock;
    if (wakeFd >= 0)
        ::close(wakeFd);
}

// A bare name is taken as a device under /dev: ttyUSB0 becomes /dev/ttyUSB0, while a name starting
// with a slash is used unchanged.
QString Win_QextSerialPort::devicePath(const QString &name)
{
    return name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
}

// Returns false if the port is already open, and leaves it as it is. Each failure after the
// descriptor exists closes it again, which also gives up the lock taken on it.
bool Win_QextSerialPort::open(OpenMode mode)
{
    if (mode == NotOpen)
        return isOpen();

    QMutexLocker lock(portMutex);
    if (isOpen())
        return false;

    const QByteArray path = QFile::encodeName(devicePath(portName()));
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the port
    // from becoming the process's controlling terminal.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Only a permission refusal gets a code of its own here; other failures show in the false
        // result alone.
        lastErrorCode = errno == EACCES ? E_PERMISSION_DENIED : E_NO_ERROR;
        return false;
    }
    lastErrorCode = E_NO_ERROR;
    // One user per port: the drive cannot follow two masters on the same line.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !::isatty(fd)) {
        ::close(fd);
        return false;
    }
    termios tio;
    if (::tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return false;
    }
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect still works; CREAD
    // switches the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Set before the settings are applied because writeLine() works on portHandle; the failure
    // path below sets it back to -1.
    portHandle = fd;

    int customRate = 0;
    applyBaudRate(tio, customRate);
    applyDataBits(tio);
    applyStopBits(tio);
    applyParity(tio);
    applyFlowControl(tio);
    if (m_ioMode == EventIo) {
        // Reads return at once with whatever the driver holds.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
    } else {
        applyTimeout(tio);
    }
    if (!writeLine(tio, customRate)) {
        qWarning("Failed to set Comm Mask. Error code: %ld", long(errno));
        ::close(fd);
        portHandle = -1;
        return false;
    }
    // Blocking mode is restored here because a non-blocking descriptor would ignore the VTIME
    // time-out set above and return at once.
    if (m_ioMode == SyncIo)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A freshly opened port starts with empty queues, as it does on a port nobody else holds.
    ::tcflush(fd, TCIOFLUSH);

    // The monitor's notes are reset before its thread starts, otherwise a byte count or a lost
    // device from the last session would carry over.
    announcedBytes = 0;
    readSinceAnnounce = false;
    deviceGone = false;
    goneReported = false;
    if (m_ioMode == EventIo) {
        // Connecting a receiver while the port is closed also writes to wakeFd, so old wake-ups
        // are thrown away here.
        uint64_t drain;
        while (::read(wakeFd, &drain, sizeof drain) > 0) {
        }
        monitorThread->stopRequested = false;
        monitorThread->start(QThread::InheritPriority);
    }
    QIODevice::open(mode);
    return isOpen();
}

// Works in two locked steps with the wait for the monitor between them. The first step tells the
// thread to stop, the second releases the descriptor once the thread no longer polls it.
void Win_QextSerialPort::close()
{
    {
        QMutexLocker lock(portMutex);
        if (!isOpen())
            return;
        if (monitorThread->isRunning()) {
            monitorThread->stop();
            wakeMonitor();
        }
    }
    // Wait outside the lock: a receiver connected directly to the monitor's signals may be
    // reading the port right now.
    stopMonitor();

    QMutexLocker lock(portMutex);
    // Checked again because another thread may have closed the port while the lock was free.
    if (!isOpen())
        return;
    if (portHandle >= 0 && ::close(portHandle) == 0)
        portHandle = -1;
    // The handle is given up even if close() reports an error: Linux has released the descriptor
    // by then, and its number may soon belong to another file.
    portHandle = -1;
    {
        QWriteLocker w(pendingWriteLock);
        pendingWriteBytes = 0;
    }
    QIODevice::close();
}

void Win_QextSerialPort::stopMonitor()
{
    if (!monitorThread || !monitorThread->isRunning())
        return;
    // The flag goes before the wake-up. The other way round, the monitor could use up the wake-up,
    // find no stop request and go back to a sleep without time limit.
    monitorThread->stop();
    wakeMonitor();
    // A receiver running in the monitor thread itself may close the port; waiting there would be a
    // thread waiting for its own end.
    if (QThread::currentThread() != monitorThread)
        monitorThread->wait();
}

void Win_QextSerialPort::connectNotify(const QMetaMethod &)
{
    // A new receiver of readyRead() or bytesWritten(): the monitor starts serving it now.
    wakeMonitor();
}

void Win_QextSerialPort::disconnectNotify(const QMetaMethod &)
{
    // Lets the monitor look again at who is listening, so that it can stop asking for arrivals.
    wakeMonitor();
}

// The eventfd is a counter, so a wake-up sent before the monitor reaches poll() is kept and makes
// that poll() return at once. The write result can be ignored: if the counter is full, a wake-up
// is already pending.
void Win_QextSerialPort::wakeMonitor()
{
    if (wakeFd >= 0) {
        const uint64_t one = 1;
        ssize_t r = ::write(wakeFd, &one, sizeof one);
        Q_UNUSED(r);
    }
}

// Waits until the driver has sent its queue and discards nothing. portMutex is held meanwhile, so
// reads and writes from other threads wait too.
void Win_QextSerialPort::flush()
{
    QMutexLocker lock(portMutex);
    if (isOpen() && portHandle >= 0)
        ::tcdrain(portHandle);
}

// Counts the bytes in the driver's receive queue; a closed port and a failed query both give 0.
qint64 Win_QextSerialPort::size() const
{
    int n = 0;
    if (portHandle < 0 || ::ioctl(portHandle, FIONREAD, &n) != 0)
        return 0;
    return n;
}

qint64 Win_QextSerialPort::bytesToWrite() const
{
    QReadLocker r(pendingWriteLock);
    return pendingWriteBytes;
}

bool Win_QextSerialPort::waitForReadyRead(int)
{
    return false;
}

// Both overloads have to give the same count, so the const one forwards. The cast is needed
// because the other one writes lastErrorCode.
qint64 Win_QextSerialPort::bytesAvailable() const
{
    return const_cast<Win_QextSerialPort *>(this)->bytesAvailable();
}

// Adds the driver's queue to what QIODevice has already buffered: 12 and 3 give 15. A closed port
// gives 0, a failed query -1.
qint64 Win_QextSerialPort::bytesAvailable()
{
    QMutexLocker lock(portMutex);
    if (!isOpen())
        return 0;
    int n = 0;
    if (::ioctl(portHandle, FIONREAD, &n) != 0)
        return -1;
    lastErrorCode = E_NO_ERROR;
    return qint64(n) + QIODevice::bytesAvailable();
}

void Win_QextSerialPort::ungetChar(char)
{
    qWarning("Win_QextSerialPort: ungetChar() called on an unbuffered sequential device - operation is meaningless");
}

void Win_QextSerialPort::reportHangUp()
{
    deviceGone = true;
    if (!goneReported.exchange(true)) {
        qWarning("Comm event overlapped error %ld", long(DeviceGoneError));
        emit error(DeviceGoneError);
    }
}

// The reading or writing thread only records the loss and wakes the monitor, which then emits
// error() from its own thread.
void Win_QextSerialPort::noteDeviceError(int err)
{
    if (isGoneErrno(err)) {
        deviceGone = true;
        wakeMonitor();
    }
}

// Returns 0 when nothing is there, be it an empty queue in EventIo mode or an expired time-out in
// SyncIo mode, and -1 on a closed port or a real error.
qint64 Win_QextSerialPort::readData(char *data, qint64 maxSize)
{
    QMutexLocker lock(portMutex);
    if (portHandle < 0 || maxSize <= 0)
        return portHandle < 0 ? -1 : 0;
    qint64 result;
    for (;;) {
        const ssize_t got = ::read(portHandle, data, size_t(maxSize));
        if (got >= 0) {
            result = got;
            break;
        }
        // A signal handler interrupted the call before any data came, so the read is simply
        // repeated.
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            result = 0;
            break;
        }
        lastErrorCode = E_READ_FAILED;
        noteDeviceError(errno);
        result = -1;
        break;
    }
    if (result > 0 && m_ioMode == EventIo) {
        // Tells the monitor that its announced count is out of date, so that bytes left behind by
        // this read are announced again.
        readSinceAnnounce = true;
        if (isSignalConnected(readyReadSignal()))
            wakeMonitor();
    }
    return result;
}

// Keeps writing until the driver has taken everything, an error occurs or the queue stays full too
// long. portMutex is held throughout, including the waits.
qint64 Win_QextSerialPort::writeData(const char *data, qint64 maxSize)
{
    QMutexLocker lock(portMutex);
    if (portHandle < 0)
        return -1;
    // Decided once per call, so that the addition below and the later corrections match even if a
    // receiver connects or disconnects during the write.
    const bool tracked = m_ioMode == EventIo && isSignalConnected(bytesWrittenSignal());
    if (tracked) {
        QWriteLocker w(pendingWriteLock);
        pendingWriteBytes += maxSize;
    }
    qint64 written = 0;
    while (written < maxSize) {
        const ssize_t n = ::write(portHandle, data + written, size_t(maxSize - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The driver's queue is full (flow control held, slow line): give it a bounded time.
            pollfd p{portHandle, POLLOUT, 0};
            // The limit of 2000 ms applies to each wait, not to the whole call; whenever the
            // driver takes some bytes, the next wait starts afresh.
            if (::poll(&p, 1, 2000) > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                continue;
        } else if (n < 0) {
            noteDeviceError(errno);
        }
        break;
    }
    // -1 is returned only if not a single byte was taken. After a partial write the caller gets
    // the smaller count and has to send the rest itself.
    if (written == 0 && maxSize > 0) {
        lastErrorCode = E_WRITE_FAILED;
        if (tracked) {
            QWriteLocker w(pendingWriteLock);
            pendingWriteBytes -= maxSize;
        }
        return -1;
    }
    if (tracked && written < maxSize) {
        QWriteLocker w(pendingWriteLock);
        // Leaves just the accepted part counted: with 100 bytes asked for and 60 taken, 40 are
        // subtracted here.
        pendingWriteBytes -= maxSize - written;
    }
    // The monitor may be sleeping without time limit and has to start looking at the transmit
    // queue.
    if (tracked)
        wakeMonitor();
    return written;
}

// One pass of the monitor: report new bytes, a drained transmit queue, or a vanished device,
// then sleep until something may have changed.
void Win_QextSerialPort::monitorCommEvent()
{
    // Copied once so that the whole pass works on the same descriptor, even if a receiver closes
    // the port meanwhile.
    const int fd = portHandle;
    uint64_t drain;
    if (goneReported || fd < 0) {
        // Nothing left to watch: wait until close() wakes us.
        pollfd p{wakeFd, POLLIN, 0};
        ::poll(&p, 1, -1);
        while (::read(wakeFd, &drain, sizeof drain) > 0) {
        }
        return;
    }

    bool gone = deviceGone;
    const bool listened = isSignalConnected(readyReadSignal());
    // After a read the count starts from zero. With 10 bytes announced and 4 read, the 6 left over
    // are more than 0 and raise readyRead() again; compared with 10 they would stay unannounced.
    if (readSinceAnnounce.exchange(false))
        announcedBytes = 0;
    int waiting = 0;
    if (!gone && ::ioctl(fd, FIONREAD, &waiting) != 0) {
        gone = isGoneErrno(errno);
        waiting = 0;
    }
    if (!gone && listened) {
        // Emits on growth only: 8 announced and 12 now waiting gives one more signal, and an
        // unchanged 12 on the next pass gives none.
        if (waiting > announcedBytes) {
            announcedBytes = waiting;
            emit readyRead();
        } else if (waiting < announcedBytes) {
            announcedBytes = waiting;
        }
    }

    qint64 pending;
    {
        QReadLocker r(pendingWriteLock);
        pending = pendingWriteBytes;
    }
    if (!gone && pending > 0) {
        int queued = 0;
        // A driver that cannot tell its queue length counts as drained; otherwise the signal would
        // never come and the short rechecks would not end.
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued == 0) {
            QWriteLocker w(pendingWriteLock);
            const qint64 done = pendingWriteBytes;
            pendingWriteBytes = 0;
            if (done > 0)
                emit bytesWritten(done);
            // Lets the poll() below drop the short time-out that is used while a write is
            // draining.
            pending = 0;
        }
    }

    if (!gone) {
        // Announced bytes keep POLLIN raised until they are read, so then only hang-ups are
        // waited for, and the queue is looked at again shortly.
        const bool idle = waiting == 0 || waiting != announcedBytes;
        // With 0 as requested events, poll() still reports hang-ups and errors, so a lost device
        // is noticed without any receiver for data.
        pollfd fds[2] = {{fd, short(listened && idle ? POLLIN : 0), 0}, {wakeFd, POLLIN, 0}};
        // Example: 5 bytes waiting and 5 announced, with a receiver connected, gives a look every
        // 10 ms; with nothing waiting and no write pending the sleep has no limit.
        const int timeout = ((listened && !idle) || pending > 0) ? kRecheckMs : -1;
        const int r = ::poll(fds, 2, timeout);
        if (r < 0 && errno != EINTR)
            gone = true;
        if (r > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
            gone = true;
        // Emptied here, because a counter left above zero would make each following poll() return
        // at once.
        if (r > 0 && (fds[1].revents & POLLIN)) {
            while (::read(wakeFd, &drain, sizeof drain) > 0) {
            }
        }
        // A read or write in another thread may have found the device gone during the sleep.
        gone = gone || deviceGone;
    }

    // Nothing is reported while the port is being closed. The exchange lets one report through per
    // opening, and later passes then take the sleeping branch at the top.
    if (gone && !monitorThread->stopRequested && !goneReported.exchange(true)) {
        qWarning("Comm event overlapped error %ld", long(DeviceGoneError));
        emit error(DeviceGoneError);
    }
}

// ---- line settings -----------------------------------------------------------------------------

bool Win_QextSerialPort::writeLine(const termios &tio, int customRate)
{
    if (::tcsetattr(portHandle, TCSANOW, &tio) != 0)
        return false;
    // Has to follow tcsetattr(), which sets the placeholder speed held in tio and would overwrite
    // the custom rate.
    if (customRate > 0)
        qextSetCustomBaud(portHandle, customRate);
    return true;
}

// Reads the line's present state, lets apply change its part and writes the record back only if
// apply agrees, so a refused value leaves the line untouched. On a closed port it does nothing;
// open() applies the stored settings later. The setters call it with portMutex held.
template<typename F>
void Win_QextSerialPort::updateLine(F apply)
{
    if (!isOpen() || portHandle < 0)
        return;
    termios tio;
    if (::tcgetattr(portHandle, &tio) != 0)
        return;
    int customRate = 0;
    if (apply(tio, customRate))
        writeLine(tio, customRate);
}

bool Win_QextSerialPort::applyBaudRate(termios &tio, int &customRate) const
{
    // For rates without a constant this stays in tio as a placeholder, and customRate carries the
    // real value to writeLine(). For standard rates customRate stays 0.
    speed_t speed = B9600;
    customRate = 0;
    switch (m_settings.baudRate) {
    case BAUD50:
        qWarning("Win_QextSerialPort: Windows does not support 50 baud operation.  Switching to 110 baud.");
        speed = B110;
        break;
    case BAUD75:
        qWarning("Win_QextSerialPort: Windows does not support 75 baud operation.  Switching to 110 baud.");
        speed = B110;
        break;
    case BAUD110: speed = B110; break;
    case BAUD134:
        qWarning("Win_QextSerialPort: Windows does not support 134.5 baud operation.  Switching to 110 baud.");
        speed = B110;
        break;
    case BAUD150:
        qWarning("Win_QextSerialPort: Windows does not support 150 baud operation.  Switching to 110 baud.");
        speed = B110;
        break;
    case BAUD200:
        qWarning("Win_QextSerialPort: Windows does not support 200 baud operation.  Switching to 110 baud.");
        speed = B110;
        break;
    case BAUD300: speed = B300; break;
    case BAUD600: speed = B600; break;
    case BAUD1200: speed = B1200; break;
    case BAUD1800:
        qWarning("Win_QextSerialPort: Windows does not support 1800 baud operation.  Switching to 1200 baud.");
        speed = B1200;
        break;
    case BAUD2400: speed = B2400; break;
    case BAUD4800: speed = B4800; break;
    case BAUD9600: speed = B9600; break;
    case BAUD14400:
        qWarning("Win_QextSerialPort Portability Warning: POSIX does not support 14400 baud operation.");
        customRate = 14400;
        break;
    case BAUD19200: speed = B19200; break;
    case BAUD38400: speed = B38400; break;
    case BAUD56000:
        qWarning("Win_QextSerialPort Portability Warning: POSIX does not support 56000 baud operation.");
        customRate = 56000;
        break;
    case BAUD57600: speed = B57600; break;
    case BAUD76800:
        qWarning("Win_QextSerialPort: Windows does not support 76800 baud operation.  Switching to 57600 baud.");
        speed = B57600;
        break;
    case BAUD115200: speed = B115200; break;
    case BAUD128000:
        qWarning("Win_QextSerialPort Portability Warning: POSIX does not support 128000 baud operation.");
        customRate = 128000;
        break;
    case BAUD256000:
        qWarning("Win_QextSerialPort Portability Warning: POSIX does not support 256000 baud operation.");
        customRate = 256000;
        break;
    default:
        return false;
    }
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    return true;
}

bool Win_QextSerialPort::applyDataBits(termios &tio) const
{
    const DataBitsType bits = m_settings.dataBits;
    if (m_settings.stopBits == STOP_2 && bits == DATA_5) {
        qWarning("Win_QextSerialPort: 5 Data bits cannot be used with 2 stop bits.");
        return false;
    }
    if (m_settings.stopBits == STOP_1_5 && bits != DATA_5) {
        // The enum starts at 0 for 5 bits, so DATA_7, with value 2, prints as 7.
        qWarning("Win_QextSerialPort: %d Data bits cannot be used with 1.5 stop bits.", int(bits) + 5);
        return false;
    }
    // Indexed by the enum value, so the order must match DataBitsType; the range check below comes
    // before the lookup.
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    if (bits < DATA_5 || bits > DATA_8)
        return false;
    // The size is a field of several bits, so the old value is cleared before the new one is put
    // in.
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | sizes[bits];
    return true;
}

// termios has a single flag for this, CSTOPB, so 1.5 and 2 stop bits set the same bit and the data
// bits decide which one the UART sends. Combinations that do not fit return false and leave tio
// unchanged.
bool Win_QextSerialPort::applyStopBits(termios &tio) const
{
    switch (m_settings.stopBits) {
    case STOP_1:
        tio.c_cflag &= ~CSTOPB;
        return true;
    case STOP_1_5:
        qWarning("Win_QextSerialPort Portability Warning: 1.5 stop bit operation is not supported by POSIX.");
        if (m_settings.dataBits == DATA_5) {
            // A UART sends 1.5 stop bits for "two stop bits" with 5 data bits.
            tio.c_cflag |= CSTOPB;
            return true;
        }
        qWarning("Win_QextSerialPort: 1.5 stop bits can only be used with 5 data bits");
        return false;
    case STOP_2:
        if (m_settings.dataBits == DATA_5) {
            qWarning("Win_QextSerialPort: 2 stop bits cannot be used with 5 data bits");
            return false;
        }
        tio.c_cflag |= CSTOPB;
        return true;
    }
    return false;
}

bool Win_QextSerialPort::applyParity(termios &tio) const
{
    // Cleared first, so that no flag of the previous parity survives a change; for PAR_NONE this
    // is the whole job.
    tio.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    tio.c_iflag &= ~INPCK;
    switch (m_settings.parity) {
    case PAR_NONE:
        break;
    case PAR_ODD:
        tio.c_cflag |= PARENB | PARODD;
        tio.c_iflag |= INPCK;
        break;
    case PAR_EVEN:
        tio.c_cflag |= PARENB;
        tio.c_iflag |= INPCK;
        break;
    case PAR_MARK:
        qWarning("Win_QextSerialPort Portability Warning:  Mark parity is not supported by POSIX systems");
        // CMSPAR makes the parity bit constant: together with PARODD it is 1 (mark), without it 0
        // (space).
        tio.c_cflag |= PARENB | CMSPAR | PARODD;
        tio.c_iflag |= INPCK;
        break;
    case PAR_SPACE:
        if (m_settings.dataBits == DATA_8)
            qWarning("Win_QextSerialPort Portability Warning: Space parity with 8 data bits is not supported by POSIX systems.");
        tio.c_cflag |= PARENB | CMSPAR;
        tio.c_iflag |= INPCK;
        break;
    }
    return true;
}

// Each case also switches off the other kind of flow control, so hardware and XON/XOFF handshaking
// are never on together.
bool Win_QextSerialPort::applyFlowControl(termios &tio) const
{
    switch (m_settings.flowControl) {
    case FLOW_OFF:
        tio.c_cflag &= ~CRTSCTS;
        tio.c_iflag &= ~(IXON | IXOFF | IXANY);
        return true;
    case FLOW_HARDWARE:
        tio.c_cflag |= CRTSCTS;
        tio.c_iflag &= ~(IXON | IXOFF | IXANY);
        return true;
    case FLOW_XONXOFF:
        tio.c_cflag &= ~CRTSCTS;
        tio.c_iflag |= IXON | IXOFF;
        return true;
    }
    return false;
}

void Win_QextSerialPort::applyTimeout(termios &tio) const
{
    // Blocking reads: wait up to the time-out (tenths of a second on a tty) for the first byte.
    const qint32 ms = m_settings.timeoutMs;
    tio.c_cc[VMIN] = 0;
    // Rounded up to tenths of a second and kept within 1 to 255: 500 ms gives 5, 0 is raised to 1,
    // and 30000 ms is capped at 255, which is 25.5 seconds. A negative value gives 0, so the read
    // does not wait.
    tio.c_cc[VTIME] = ms < 0 ? 0 : cc_t(qBound(1, (ms + 99) / 100, 255));
}

// Rates that get replaced are stored as their substitute, so after asking for BAUD76800,
// baudRate() returns BAUD57600.
void Win_QextSerialPort::setBaudRate(BaudRateType baud)
{
    QMutexLocker lock(portMutex);
    if (m_settings.baudRate != baud) {
        switch (baud) {
        case BAUD50:
        case BAUD75:
        case BAUD134:
        case BAUD150:
        case BAUD200:
            m_settings.baudRate = BAUD110;
            break;
        case BAUD1800:
            m_settings.baudRate = BAUD1200;
            break;
        case BAUD76800:
            m_settings.baudRate = BAUD57600;
            break;
        default:
            m_settings.baudRate = baud;
            break;
        }
    }
    // The line gets the rate asked for, warnings included; the stored value is what it maps to.
    updateLine([this, baud](termios &tio, int &customRate) {
        // applyBaudRate() takes the rate from m_settings, so the requested one is swapped in for
        // the call and the mapped one put back afterwards.
        const BaudRateType stored = m_settings.baudRate;
        m_settings.baudRate = baud;
        const bool ok = applyBaudRate(tio, customRate);
        m_settings.baudRate = stored;
        return ok;
    });
}

// A size that does not fit the stored stop bits is not stored, and applyDataBits() refuses it for
// the line too. Going from 8 data and 2 stop bits to 5 and 1.5 therefore takes three steps:
// STOP_1, DATA_5, STOP_1_5.
void Win_QextSerialPort::setDataBits(DataBitsType bits)
{
    QMutexLocker lock(portMutex);
    if (m_settings.dataBits != bits) {
        const bool refused = (m_settings.stopBits == STOP_2 && bits == DATA_5)
                || (m_settings.stopBits == STOP_1_5 && bits != DATA_5);
        if (!refused)
            m_settings.dataBits = bits;
    }
    updateLine([this, bits](termios &tio, int &) {
        const DataBitsType stored = m_settings.dataBits;
        m_settings.dataBits = bits;
        const bool ok = applyDataBits(tio);
        m_settings.dataBits = stored;
        return ok;
    });
}

// Mirrors the check in setDataBits() from the other side; both must forbid the same pairs, or the
// stored settings could hold one that the apply methods reject at open().
void Win_QextSerialPort::setStopBits(StopBitsType stop)
{
    QMutexLocker lock(portMutex);
    if (m_settings.stopBits != stop) {
        const bool refused = (m_settings.dataBits == DATA_5 && stop == STOP_2)
                || (m_settings.dataBits != DATA_5 && stop == STOP_1_5);
        if (!refused)
            m_settings.stopBits = stop;
    }
    updateLine([this, stop](termios &tio, int &) {
        const StopBitsType stored = m_settings.stopBits;
        m_settings.stopBits = stop;
        const bool ok = applyStopBits(tio);
        m_settings.stopBits = stored;
        return ok;
    });
}

void Win_QextSerialPort::setParity(ParityType parity)
{
    QMutexLocker lock(portMutex);
    // Stored without a check because applyParity() refuses no combination; it reads the new value
    // straight from m_settings.
    m_settings.parity = parity;
    updateLine([this](termios &tio, int &) { return applyParity(tio); });
}

void Win_QextSerialPort::setFlowControl(FlowControlType flow)
{
    QMutexLocker lock(portMutex);
    m_settings.flowControl = flow;
    updateLine([this](termios &tio, int &) { return applyFlowControl(tio); });
}

// While the port is closed or in EventIo mode the value is only stored; open() uses it if the port
// is then opened in SyncIo mode.
void Win_QextSerialPort::setTimeout(qint32 ms)
{
    QMutexLocker lock(portMutex);
    m_settings.timeoutMs = ms;
    // In EventIo mode reads must keep returning at once, whatever the stored time-out says.
    if (m_ioMode == SyncIo) {
        updateLine([this](termios &tio, int &) {
            applyTimeout(tio);
            return true;
        });
    }
}

// With several flags set the order decides: 0x18 holds both 0x10 and 0x08 and gives
// E_BREAK_CONDITION. If none of the tested flags is set, lastErrorCode keeps its old value.
void Win_QextSerialPort::translateError(ulong error)
{
    // Communication error flags, first match wins.
    if (error & 0x10)
        lastErrorCode = E_BREAK_CONDITION;
    else if (error & 0x08)
        lastErrorCode = E_FRAMING_ERROR;
    else if (error & 0x400)
        lastErrorCode = E_IO_ERROR;
    else if (error & 0x8000)
        lastErrorCode = E_INVALID_DEVICE;
    else if (error & 0x02)
        lastErrorCode = E_BUFFER_OVERRUN;
    else if (error & 0x04)
        lastErrorCode = E_RECEIVE_PARITY_ERROR;
    else if (error & 0x01)
        lastErrorCode = E_RECEIVE_OVERFLOW;
    else if (error & 0x100)
        lastErrorCode = E_TRANSMIT_OVERFLOW;
}

void Win_QextSerialPort::setDtr(bool set)
{
    QMutexLocker lock(portMutex);
    if (!isOpen() || portHandle < 0)
        return;
    // The request takes a pointer to a mask and changes just the lines named in it, so RTS keeps
    // its state.
    int bit = TIOCM_DTR;
    ::ioctl(portHandle, set ? TIOCMBIS : TIOCMBIC, &bit);
}

void Win_QextSerialPort::setRts(bool set)
{
    QMutexLocker lock(portMutex);
    if (!isOpen() || portHandle < 0)
        return;
    int bit = TIOCM_RTS;
    ::ioctl(portHandle, set ? TIOCMBIS : TIOCMBIC, &bit);
}

// Translates the driver's modem bits into the LS_ values: CTS and DSR active give 0x03. A result
// of 0 can mean that no line is active, that the port is closed or that the query failed.
ulong Win_QextSerialPort::lineStatus()
{
    QMutexLocker lock(portMutex);
    if (!isOpen() || portHandle < 0)
        return 0;
    int lines = 0;
    if (::ioctl(portHandle, TIOCMGET, &lines) != 0)
        return 0;
    ulong status = 0;
    if (lines & TIOCM_CTS)
        status |= LS_CTS;
    if (lines & TIOCM_DSR)
        status |= LS_DSR;
    if (lines & TIOCM_CAR)
        status |= LS_DCD;
    if (lines & TIOCM_RNG)
        status |= LS_RI;
    return status;
}
