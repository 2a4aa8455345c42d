#ifndef MODBUSFRAME_H
#define MODBUSFRAME_H

// Modbus RTU request frames for the drive, with no port inside: the worker builds a frame here,
// writes it, and records the request so the reply side knows what it is waiting for.

#include <QByteArray>
#include <QtGlobal>

struct MODBUS_PARA;

namespace ModbusFrame
{
// The Function argument the worker passes. WriteMultiple is 10 (function byte 0x10) and
// ReadBlock is 123 (0x7B, the drive's own function that reads 64 words of its capture memory).
enum Function {
    ReadHolding = 3,
    ReadInput = 4,
    WriteSingle = 6,
    WriteMultiple = 10,
    ReadBlock = 123
};

// The function byte on the line for each Function.
enum FunctionByte : quint8 {
    ByteReadHolding = 0x03,
    ByteReadInput = 0x04,
    ByteWriteSingle = 0x06,
    ByteWriteMultiple = 0x10,
    ByteReadBlock = 0x7B
};
// Set in the function byte of an exception reply.
constexpr quint8 ExceptionFlag = 0x80;

// Function byte of a Function argument; 0 for any other value.
quint8 functionByte(int function);

// Reply length of a ReadBlock request: 7 header bytes, 128 data bytes, 2 checksum bytes.
constexpr int BlockReplyLength = 137;

// Modbus RTU CRC-16: reflected polynomial 0xA001, start 0xFFFF, no final XOR. 0xFFFF for no data.
quint16 crc16(const char *data, int length);
quint16 crc16(const QByteArray &data);

// The frame with its checksum appended, low byte first.
QByteArray appendCrc(const QByteArray &frame);

// True when the last two bytes are the checksum of the bytes before them (low byte first).
// A frame of fewer than three bytes holds no checksummed content and is never valid.
bool crcValid(const QByteArray &frame);

// The four value bytes of a 32-bit value sent as two registers, each register high byte first:
// low word first (the drive's order) or high word first.
QByteArray valueBytes32(quint32 value, bool lowWordFirst);

// One request frame, checksum included:
//   ReadHolding, ReadInput, ReadBlock: slave, function, address, count = dataOrLength (8 bytes);
//   WriteSingle: slave, 0x06, address, low 16 bits of dataOrLength (8 bytes);
//   WriteMultiple: slave, 0x10, address, writeNum, byte count = low byte of 2 * writeNum, then
//   the 32-bit dataOrLength as two registers in the order lowWordFirst gives (13 bytes).
// The slave address is the low byte of `slave`; address and counts go out as their low 16 bits.
// Any other function gives an empty frame.
QByteArray build(quint16 slave, int address, int dataOrLength, int function,
                 bool lowWordFirst = true, quint16 writeNum = 1);

// Most requests the record keeps between two clears. Only the oldest entry is ever consulted,
// so it stays; beyond the bound the second oldest is dropped.
constexpr int RequestRecordLimit = 256;

// Appends one request to _modbus.RequestData, RequestAddress and RequestType (in that order),
// under _modbus.Mutex, keeping the lists within RequestRecordLimit.
void recordRequest(MODBUS_PARA &modbus, int address, int dataOrLength, int type);

// Empties the three request lists and ReceiveData together (port opened, capture set up or
// cancelled).
void clearRequests(MODBUS_PARA &modbus);

// First register of the oldest recorded request, or -1 when nothing is recorded.
int oldestRequestAddress(MODBUS_PARA &modbus);
}

#endif // MODBUSFRAME_H
