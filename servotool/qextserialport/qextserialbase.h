#ifndef QEXTSERIALBASE_H
#define QEXTSERIALBASE_H

#include <QIODevice>
#include <QRecursiveMutex>
#include <QString>

// Line settings as plain integers; the value is the position in each list, so a settings
// record can be filled straight from the settings dialog's combo-box indices.
enum BaudRateType {
    BAUD50 = 0, BAUD75, BAUD110, BAUD134, BAUD150, BAUD200, BAUD300, BAUD600, BAUD1200, BAUD1800,
    BAUD2400, BAUD4800, BAUD9600, BAUD14400, BAUD19200, BAUD38400, BAUD56000, BAUD57600, BAUD76800,
    BAUD115200, BAUD128000, BAUD256000
};

enum DataBitsType { DATA_5 = 0, DATA_6, DATA_7, DATA_8 };

enum ParityType { PAR_NONE = 0, PAR_ODD, PAR_EVEN, PAR_MARK, PAR_SPACE };

enum StopBitsType { STOP_1 = 0, STOP_1_5, STOP_2 };

enum FlowControlType { FLOW_OFF = 0, FLOW_HARDWARE, FLOW_XONXOFF };

// SyncIo: blocking reads and writes, no monitor thread. EventIo: reads return at once with what
// has arrived, and a monitor thread reports arrivals and a vanished device by signals.
enum IoMode { SyncIo = 0, EventIo = 1 };

struct SerialSettings
{
    BaudRateType baudRate;
    DataBitsType dataBits;
    ParityType parity;
    StopBitsType stopBits;
    FlowControlType flowControl;
    qint32 timeoutMs; // -1: no interval time-out
};

// Error codes kept in lastErrorCode.
enum {
    E_NO_ERROR = 0,
    E_INVALID_DEVICE = 1,
    E_BREAK_CONDITION = 6,
    E_FRAMING_ERROR = 7,
    E_IO_ERROR = 8,
    E_BUFFER_OVERRUN = 9,
    E_RECEIVE_OVERFLOW = 10,
    E_RECEIVE_PARITY_ERROR = 11,
    E_TRANSMIT_OVERFLOW = 12,
    E_READ_FAILED = 13,
    E_WRITE_FAILED = 14,
    // The device exists but the user may not open it (on Linux: not in its group, "dialout").
    E_PERMISSION_DENIED = 15
};

// Modem line bits returned by lineStatus().
enum { LS_CTS = 0x01, LS_DSR = 0x02, LS_DCD = 0x04, LS_RI = 0x08 };

class QextSerialBase : public QIODevice
{
    Q_OBJECT
public:
    QextSerialBase();
    explicit QextSerialBase(const QString &name);
    ~QextSerialBase() override;

    bool isSequential() const override;

    virtual void setDefaults();
    virtual void setPortName(const QString &name);
    virtual QString portName() const;
    virtual void setIoMode(IoMode mode);
    IoMode ioMode() const { return m_ioMode; }

    virtual void setBaudRate(BaudRateType) = 0;
    virtual BaudRateType baudRate() const;
    virtual void setDataBits(DataBitsType) = 0;
    virtual DataBitsType dataBits() const;
    virtual void setParity(ParityType) = 0;
    virtual ParityType parity() const;
    virtual void setStopBits(StopBitsType) = 0;
    virtual StopBitsType stopBits() const;
    virtual void setFlowControl(FlowControlType) = 0;
    virtual FlowControlType flowControl() const;
    virtual void setTimeout(qint32 ms) = 0;
    qint32 timeout() const { return m_settings.timeoutMs; }

    virtual void flush() = 0;
    using QIODevice::bytesAvailable;
    virtual qint64 bytesAvailable() = 0;
    virtual void ungetChar(char c) = 0;
    using QIODevice::readLine;
    virtual qint64 readLine(char *data, qint64 maxSize);
    virtual ulong lastError() const;
    virtual void translateError(ulong error) = 0;
    virtual void setDtr(bool set = true) = 0;
    virtual void setRts(bool set = true) = 0;
    virtual ulong lineStatus() = 0;

signals:
    void dsrChanged(bool status);

protected:
    QRecursiveMutex *portMutex = nullptr;
    QString m_portName;
    SerialSettings m_settings;
    ulong lastErrorCode = E_NO_ERROR;
    IoMode m_ioMode = EventIo;

private:
    Q_DISABLE_COPY(QextSerialBase)
};

#endif // QEXTSERIALBASE_H
