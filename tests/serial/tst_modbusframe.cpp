/*
 * Checks ModbusFrame's checksum, frame building, function mapping and request record against fixed
 * bytes and numbers. Where a test has a data slot, each row supplies the inputs and the expected
 * result, and the test of the same name compares one row at a time. The two record tests instead
 * work on a MODBUS_PARA of their own, whose address, data and type lists must stay the same length
 * from recordRequest through trimming to clearRequests. No serial port, drive or worker thread
 * takes part.
 */
#include "serial/modbusframe.h"
#include "serial/parameter.h"

#include <QtTest>

// Expected frames and checksums were computed independently of this code (a reference CRC in
// Python and the published Modbus examples).
class tst_modbusframe : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: crc16_data fills the table and crc16 then runs once per row.
    // Renaming one without the other breaks the pair, and QFETCH finds no data.
    void crc16_data();
    void crc16();
    void crcValid();
    void build_data();
    void build();
    void unknownFunctionGivesNoFrame();
    void functionByte_data();
    void functionByte();
    void requestRecord();
    void requestRecordIsBounded();
};

void tst_modbusframe::crc16_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");

    // With no bytes to work in, the checksum keeps its start value, 0xFFFF.
    QTest::newRow("empty") << QByteArray() << 0xFFFF;
    QTest::newRow("check string") << QByteArray("123456789") << 0x4B37;
    QTest::newRow("read 10 registers") << QByteArray::fromHex("01030000000A") << 0xCDC5;
    QTest::newRow("read 1 register") << QByteArray::fromHex("010300000001") << 0x0A84;
    QTest::newRow("slave 17 read") << QByteArray::fromHex("1103006B0003") << 0x8776;
    // Bytes above 0x7F must be taken unsigned.
    QTest::newRow("high bytes") << QByteArray::fromHex("01062F34FFFF") << 0x60C1;
}

void tst_modbusframe::crc16()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QCOMPARE(int(ModbusFrame::crc16(data)), crc);

    const QByteArray framed = ModbusFrame::appendCrc(data);
    QCOMPARE(framed.size(), data.size() + 2);
    // 0x8776, for example, goes out as 76 87, the ending of the slave 17 frame in build_data.
    QCOMPARE(quint8(framed.at(data.size())), quint8(crc & 0xFF)); // low byte first
    QCOMPARE(quint8(framed.at(data.size() + 1)), quint8(crc >> 8));
}

void tst_modbusframe::crcValid()
{
    QVERIFY(ModbusFrame::crcValid(ModbusFrame::appendCrc(QByteArray::fromHex("0103020064"))));

    QByteArray reply = ModbusFrame::appendCrc(QByteArray::fromHex("0103020064"));
    // Byte 3 is the high data byte, so the value changes from 0x0064 to 0x0164 while the checksum
    // stays that of the old bytes.
    reply[3] = char(0x01); // one data bit changed on the line
    QVERIFY(!ModbusFrame::crcValid(reply));

    // The checksum sent high byte first is wrong.
    const QByteArray swapped = QByteArray::fromHex("0103000000010A84");
    // 0x0A84 is the right number for these six bytes, but on the line it has to read 84 0A.
    QVERIFY(!ModbusFrame::crcValid(swapped));

    QVERIFY(ModbusFrame::crcValid(QByteArray::fromHex("01030000000AC5CD")));
    QVERIFY(!ModbusFrame::crcValid(QByteArray()));
    // FF FF does match the checksum of zero bytes, so comparing checksums alone would accept it. A
    // frame with nothing in front of its checksum must be refused as well.
    QVERIFY(!ModbusFrame::crcValid(QByteArray::fromHex("FFFF"))); // checksum of nothing
}

void tst_modbusframe::build_data()
{
    QTest::addColumn<int>("slave");
    QTest::addColumn<int>("address");
    // The meaning depends on the function: a register count for the reads and the capture block,
    // the value itself for the writes.
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("function");
    QTest::addColumn<bool>("lowWordFirst");
    // Counts registers for function 10 only. The 64-bit read passes 1 here and still asks for four
    // registers, because a read takes its count from data.
    QTest::addColumn<int>("writeNum");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("status read 0x2F3D")
        << 1 << 0x2F3D << 1 << 3 << true << 1 << QByteArray::fromHex("01032F3D00011D12");
    QTest::newRow("read input registers")
        << 1 << 0x000A << 2 << 4 << true << 1 << QByteArray::fromHex("0104000A000251C9");
    QTest::newRow("64-bit parameter read")
        << 1 << 0x000E << 4 << 3 << true << 1 << QByteArray::fromHex("0103000E000425CA");
    QTest::newRow("soft restart 0x1200 = 2")
        << 1 << 0x1200 << 2 << 6 << true << 1 << QByteArray::fromHex("0106120000020D73");
    // 0x1FFFF does not fit one register; the frame carries FFFF and the upper bits are dropped
    // without an error.
    QTest::newRow("single write keeps low 16 bits")
        << 1 << 0x2F34 << 0x1FFFF << 6 << true << 1 << QByteArray::fromHex("01062F34FFFFC160");
    // The function is given in decimal: 123 is 0x7B, the second byte of the frame. The count 64
    // appears as 0040.
    QTest::newRow("capture block 0x7B")
        << 1 << 0xAD00 << 64 << 123 << true << 1 << QByteArray::fromHex("017BAD000040C49C");
    // 0x0111 is cut to 0x11, so the frame goes to slave 17.
    QTest::newRow("slave address is the low byte")
        << 0x0111 << 0x006B << 3 << 3 << true << 1 << QByteArray::fromHex("1103006B00037687");
    // 10000 is 0x2710. After the address come register count 0002, byte count 04, then low word
    // 2710 and high word 0000.
    QTest::newRow("distance 10000, low word first")
        << 1 << 0x2F14 << 10000 << 10 << true << 2
        << QByteArray::fromHex("01102F14000204271000002010");
    // The words swap places but the bytes inside each word do not: 0x12345678 is sent as 56 78 12
    // 34.
    QTest::newRow("low word first")
        << 1 << 0x2F14 << 0x12345678 << 10 << true << 2
        << QByteArray::fromHex("01102F1400020456781234B787");
    QTest::newRow("high word first")
        << 1 << 0x2F14 << 0x12345678 << 10 << false << 2
        << QByteArray::fromHex("01102F14000204123456785055");
    // -2 is 0xFFFFFFFE in two's complement, so the low word FFFE goes first and the sign fills the
    // high word FFFF.
    QTest::newRow("negative value")
        << 1 << 0x1000 << -2 << 10 << true << 2 << QByteArray::fromHex("01101000000204FFFEFFFF6E3B");
    // The byte count follows writeNum but the value always takes four bytes.
    QTest::newRow("writeNum 1 still sends four value bytes")
        << 1 << 0x2F14 << 10000 << 10 << true << 1
        << QByteArray::fromHex("01102F1400010227100000A823");
}

void tst_modbusframe::build()
{
    QFETCH(int, slave);
    QFETCH(int, address);
    QFETCH(int, data);
    QFETCH(int, function);
    QFETCH(bool, lowWordFirst);
    QFETCH(int, writeNum);
    QFETCH(QByteArray, frame);

    const QByteArray built = ModbusFrame::build(quint16(slave), address, data, function, lowWordFirst,
                                                quint16(writeNum));
    // Compared as spaced hex text so that a failure prints readable bytes. The checksum is part of
    // the comparison.
    QCOMPARE(built.toHex(' '), frame.toHex(' '));
    QVERIFY(ModbusFrame::crcValid(built));
}

// An empty array is the builder's only sign of refusal here, so a caller has to test for it before
// writing to the port.
void tst_modbusframe::unknownFunctionGivesNoFrame()
{
    // 0x10 must be asked for as 10; 16 is no function the builder knows.
    for (int function : {0, 1, 5, 16, 0x7C})
        QVERIFY2(ModbusFrame::build(1, 0x2F3D, 1, function).isEmpty(), qPrintable(QString::number(function)));
}

void tst_modbusframe::functionByte_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("byte");
    QTest::newRow("read holding") << int(ModbusFrame::ReadHolding) << 0x03;
    QTest::newRow("read input") << int(ModbusFrame::ReadInput) << 0x04;
    QTest::newRow("write single") << int(ModbusFrame::WriteSingle) << 0x06;
    QTest::newRow("write multiple is asked for as 10") << int(ModbusFrame::WriteMultiple) << 0x10;
    QTest::newRow("capture block") << int(ModbusFrame::ReadBlock) << 0x7B;
    // The number 16 equals the wire byte 0x10, but the mapping takes the selector 10 for that
    // function. Anything it does not know gives 0.
    QTest::newRow("0x10 as a number is no function") << 16 << 0;
    QTest::newRow("0x7B as a byte is 123") << 0x7C << 0;
}

void tst_modbusframe::functionByte()
{
    QFETCH(int, function);
    // QTEST looks up the expected value in the column named "byte" itself, so that column needs no
    // QFETCH.
    QTEST(int(ModbusFrame::functionByte(function)), "byte");
}

void tst_modbusframe::requestRecord()
{
    MODBUS_PARA modbus;
    // -1 stands for an empty record; it cannot be confused with a register address, which is not
    // negative.
    QCOMPARE(ModbusFrame::oldestRequestAddress(modbus), -1);

    ModbusFrame::recordRequest(modbus, 0x2F3D, 1, 0);
    ModbusFrame::recordRequest(modbus, 0x1200, 2, 6);
    QCOMPARE(modbus.RequestAddress, (QList<int>{0x2F3D, 0x1200}));
    QCOMPARE(modbus.RequestData, (QList<int>{1, 2}));
    QCOMPARE(modbus.RequestType, (QList<int>{0, 6}));
    QCOMPARE(ModbusFrame::oldestRequestAddress(modbus), 0x2F3D);

    // Filled first so that the check below proves clearRequests empties the received bytes too,
    // not just the three lists.
    modbus.ReceiveData = QByteArray::fromHex("0103");
    ModbusFrame::clearRequests(modbus);
    QVERIFY(modbus.RequestAddress.isEmpty());
    QVERIFY(modbus.RequestData.isEmpty());
    QVERIFY(modbus.RequestType.isEmpty());
    QVERIFY(modbus.ReceiveData.isEmpty());
    QCOMPARE(ModbusFrame::oldestRequestAddress(modbus), -1);
}

void tst_modbusframe::requestRecordIsBounded()
{
    // A long status cycle must not grow the record without end, and the oldest entry, the one
    // the block reception consults, must survive the trimming.
    MODBUS_PARA modbus;
    ModbusFrame::recordRequest(modbus, 0xAD00, 64, 13);
    // Four times the limit forces trimming many times over. With the entry recorded above, the
    // loop brings the number of recorded requests to exactly total.
    const int total = ModbusFrame::RequestRecordLimit * 4;
    for (int i = 1; i < total; ++i)
        ModbusFrame::recordRequest(modbus, i, i, 0);

    QCOMPARE(modbus.RequestAddress.size(), ModbusFrame::RequestRecordLimit);
    QCOMPARE(modbus.RequestData.size(), ModbusFrame::RequestRecordLimit);
    QCOMPARE(modbus.RequestType.size(), ModbusFrame::RequestRecordLimit);
    // The first entry and the newest both survive, so trimming has to take entries from behind the
    // first one. Dropping from the front would lose 0xAD00 here.
    QCOMPARE(ModbusFrame::oldestRequestAddress(modbus), 0xAD00);
    QCOMPARE(modbus.RequestType.first(), 13);
    QCOMPARE(modbus.RequestAddress.last(), total - 1); // newest kept, in sending order
    QCOMPARE(modbus.RequestData.last(), total - 1);
}

// Creates no application object, which is enough for plain function calls. A test added here that
// needs an event loop would need QTEST_MAIN.
QTEST_APPLESS_MAIN(tst_modbusframe)
#include "tst_modbusframe.moc"
