/*
 * Holds the name, line settings, I/O mode and last error of a port, and leaves the setters that
 * reach the hardware to the subclass. Both constructors end in setDefaults(), which also creates
 * the port mutex. readLine() is built on the subclass's bytesAvailable() and readData().
 */
#include "qextserialbase.h"

QextSerialBase::QextSerialBase()
    : QextSerialBase(QStringLiteral("/dev/ttyS0"))
{
}

QextSerialBase::QextSerialBase(const QString &name)
    : QIODevice()
{
    m_portName = name;
    setDefaults();
}

QextSerialBase::~QextSerialBase()
{
    // Runs after the subclass destructor, which may still take this lock while closing the port.
    delete portMutex;
}

bool QextSerialBase::isSequential() const
{
    return true;
}

void QextSerialBase::setDefaults()
{
    m_ioMode = EventIo;
    m_settings.baudRate = BAUD115200;
    m_settings.dataBits = DATA_8;
    m_settings.parity = PAR_NONE;
    m_settings.stopBits = STOP_1;
    m_settings.flowControl = FLOW_HARDWARE;
    m_settings.timeoutMs = 500;
    if (!portMutex)
        portMutex = new QRecursiveMutex;
    setOpenMode(NotOpen);
}

void QextSerialBase::setPortName(const QString &name)
{
    m_portName = name;
}

QString QextSerialBase::portName() const
{
    return m_portName;
}

void QextSerialBase::setIoMode(IoMode mode)
{
    m_ioMode = mode;
}

BaudRateType QextSerialBase::baudRate() const
{
    return m_settings.baudRate;
}

DataBitsType QextSerialBase::dataBits() const
{
    return m_settings.dataBits;
}

ParityType QextSerialBase::parity() const
{
    return m_settings.parity;
}

StopBitsType QextSerialBase::stopBits() const
{
    return m_settings.stopBits;
}

FlowControlType QextSerialBase::flowControl() const
{
    return m_settings.flowControl;
}

ulong QextSerialBase::lastError() const
{
    return lastErrorCode;
}

// Takes only what has already arrived, so a result without '\n' may be half a line. One byte is
// kept for the terminator: maxSize 10 gives at most 9 characters.
qint64 QextSerialBase::readLine(char *data, qint64 maxSize)
{
    if (maxSize < 2)
        return -1;
    const qint64 available = bytesAvailable();
    qint64 count = 0;
    while (count < available && count < maxSize - 1) {
        const qint64 got = readData(data + count, 1);
        if (got <= 0)
            break;
        ++count;
        if (data[count - 1] == '\n')
            break;
    }
    data[count] = '\0';
    return count;
}
