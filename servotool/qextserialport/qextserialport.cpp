/*
 * Forwards each constructor to the matching one of Win_QextSerialPort; the forms without a name
 * end up on /dev/ttyS0.
 */
#include "qextserialport.h"

QextSerialPort::QextSerialPort()
    : Win_QextSerialPort()
{
}

QextSerialPort::QextSerialPort(const QString &name, IoMode mode)
    : Win_QextSerialPort(name, mode)
{
}

QextSerialPort::QextSerialPort(const SerialSettings &settings, IoMode mode)
    : Win_QextSerialPort(settings, mode)
{
}

QextSerialPort::QextSerialPort(const QString &name, const SerialSettings &settings, IoMode mode)
    : Win_QextSerialPort(name, settings, mode)
{
}
