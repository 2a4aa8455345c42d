/*
 * Turns a register request into the bytes for the line and keeps a shared record of what was sent.
 * Building is stateless: the fields are laid out high byte first, then the checksum of everything
 * before it goes on the end, and the validity check recomputes that same checksum over a received
 * frame. The record lives in the caller's MODBUS_PARA as parallel lists, touched here only under
 * its Mutex, so one index describes one request in all three.
 */
#include "serial/modbusframe.h"

#include "serial/parameter.h"

#include <QMutexLocker>

namespace ModbusFrame
{

quint16 crc16(const char *data, int length)
{
    quint16 crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        // The cast matters where char is signed: a byte of 0x80 or more would be sign-extended and
        // flip the high half of crc as well.
        crc ^= static_cast<quint8>(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : static_cast<quint16>(crc >> 1);
    }
    return crc;
}

quint16 crc16(const QByteArray &data)
{
    return crc16(data.constData(), data.size());
}

QByteArray appendCrc(const QByteArray &frame)
{
    const quint16 crc = crc16(frame);
    QByteArray out = frame;
    out.append(static_cast<char>(crc & 0xFF));
    out.append(static_cast<char>(crc >> 8));
    return out;
}

bool crcValid(const QByteArray &frame)
{
    // The check also keeps body at 1 or more, so the at() calls below never get a negative index.
    if (frame.size() < 3)
        return false;
    const int body = frame.size() - 2;
    const quint16 crc = crc16(frame.constData(), body);
    return static_cast<quint8>(frame.at(body)) == (crc & 0xFF)
           && static_cast<quint8>(frame.at(body + 1)) == (crc >> 8);
}

static void appendWord(QByteArray &frame, quint16 word)
{
    frame.append(static_cast<char>(word >> 8));
    frame.append(static_cast<char>(word & 0xFF));
}

QByteArray valueBytes32(quint32 value, bool lowWordFirst)
{
    // 0x00012345 gives 23 45 00 01 with the low word first and 00 01 23 45 with the high word
    // first.
    QByteArray bytes;
    const quint16 low = static_cast<quint16>(value & 0xFFFF);
    const quint16 high = static_cast<quint16>(value >> 16);
    appendWord(bytes, lowWordFirst ? low : high);
    appendWord(bytes, lowWordFirst ? high : low);
    return bytes;
}

quint8 functionByte(int function)
{
    switch (function) {
    case ReadHolding: return ByteReadHolding;
    case ReadInput: return ByteReadInput;
    case WriteSingle: return ByteWriteSingle;
    case WriteMultiple: return ByteWriteMultiple;
    case ReadBlock: return ByteReadBlock;
    default: return 0;
    }
}

// Reading one register at address 0 from slave 1 gives 01 03 00 00 00 01 84 0A, the checksum being
// 0x0A84.
QByteArray build(quint16 slave, int address, int dataOrLength, int function, bool lowWordFirst,
                 quint16 writeNum)
{
    QByteArray frame;
    frame.append(static_cast<char>(slave & 0xFF));
    switch (function) {
    case ReadHolding:
    case ReadInput:
    case WriteSingle:
    case ReadBlock:
        frame.append(static_cast<char>(functionByte(function)));
        appendWord(frame, static_cast<quint16>(address));
        // The cast wraps modulo 65536, so a negative value goes out in two's complement: -1
        // becomes FF FF.
        appendWord(frame, static_cast<quint16>(dataOrLength));
        break;
    case WriteMultiple:
        frame.append(static_cast<char>(ByteWriteMultiple));
        appendWord(frame, static_cast<quint16>(address));
        appendWord(frame, writeNum);
        frame.append(static_cast<char>((2 * writeNum) & 0xFF));
        // Every caller writes one 32-bit value; the four bytes go out whatever writeNum says.
        frame.append(valueBytes32(static_cast<quint32>(dataOrLength), lowWordFirst));
        break;
    default:
        // Returns before appendCrc, otherwise the lone slave byte would get a valid checksum. The
        // worker tests for an empty frame and writes nothing.
        return QByteArray();
    }
    return appendCrc(frame);
}

void recordRequest(MODBUS_PARA &modbus, int address, int dataOrLength, int type)
{
    QMutexLocker lock(&modbus.Mutex);
    modbus.RequestData.append(dataOrLength);
    modbus.RequestAddress.append(address);
    modbus.RequestType.append(type);
    // Between two clears the record would otherwise grow by one entry per request for as long
    // as the status cycle runs.
    while (modbus.RequestData.size() > RequestRecordLimit) {
        // Index 1 goes from all three lists together to keep them aligned: the 257th entry pushes
        // out the second, and the first stays for oldestRequestAddress.
        modbus.RequestData.removeAt(1);
        modbus.RequestAddress.removeAt(1);
        modbus.RequestType.removeAt(1);
    }
}

void clearRequests(MODBUS_PARA &modbus)
{
    QMutexLocker lock(&modbus.Mutex);
    modbus.ReceiveData.clear();
    modbus.RequestData.clear();
    modbus.RequestAddress.clear();
    modbus.RequestType.clear();
}

int oldestRequestAddress(MODBUS_PARA &modbus)
{
    // One lock covers both the empty test and first(), so a clearRequests from another thread
    // cannot fall between them.
    QMutexLocker lock(&modbus.Mutex);
    return modbus.RequestAddress.isEmpty() ? -1 : modbus.RequestAddress.first();
}

} // namespace ModbusFrame
