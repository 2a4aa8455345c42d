#ifndef QEXTSERIALPORT_H
#define QEXTSERIALPORT_H

#include "win_qextserialport.h"

// The platform's serial port under a neutral name; adds nothing.
class QextSerialPort : public Win_QextSerialPort
{
    Q_OBJECT
public:
    QextSerialPort();
    QextSerialPort(const QString &name, IoMode mode = EventIo);
    QextSerialPort(const SerialSettings &settings, IoMode mode = EventIo);
    QextSerialPort(const QString &name, const SerialSettings &settings, IoMode mode = EventIo);
};

#endif // QEXTSERIALPORT_H
