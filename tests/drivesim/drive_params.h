#ifndef DRIVE_PARAMS_H
#define DRIVE_PARAMS_H

#include <QHash>
#include <QMutex>
#include <QVector>
#include <QtGlobal>

class DriveSim;

// The drive's parameter memory, alarm history and command register as the simulated drive models
// them:
//  - parameters of 16, 32 or 64 bits (one, two or four registers, low word first), each with a
//    range and a factory value. A value out of range is refused with exception 3. A wide
//    parameter changes only when all its registers are written in order, starting at its first
//    register (one 0x10 request, or its words one by one); a write that starts in its middle is
//    refused with exception 2;
//  - the nine inertia-identification parameters (0x0300, 0x0301, 0x0305, 0x0306, 0x0302 the
//    inertia ratio, 0x0E2E..0x0E31) and the sixteen DI/DO assignment registers (functions
//    0x0104..0x0107 and 0x0200..0x0203, logic at + 0x10), as 16-bit parameters;
//  - ten alarm history records: writing 0x1339 = n (0..9) selects record n, whose fields are then
//    read at 0x133A (code), 0x133C/0x133D (time, low word first), 0x133E (speed, signed),
//    0x133F/0x1340 (U and V current, signed), 0x1341 (bus voltage), 0x1342/0x1343 (terminals);
//    0x1201 = 2 clears the history;
//  - the command register 0x1200: 1 soft restart, 2 user-parameter reset (every parameter back to
//    its factory value); other values are refused with exception 3.
// Detach (or destroy) before the drive.
class DriveParams
{
public:
    enum : quint16 {
        RegRestart = 0x1200,
        RegHistoryClear = 0x1201,
        RegAlarmSelect = 0x1339,
        RegAlarmCode = 0x133A,
        RegAlarmTime = 0x133C, // two registers, low word first
        RegAlarmSpeed = 0x133E,
        RegAlarmCurrentU = 0x133F,
        RegAlarmCurrentV = 0x1340,
        RegAlarmBusVoltage = 0x1341,
        RegAlarmInputs = 0x1342,
        RegAlarmOutputs = 0x1343,
        RegInertiaRatio = 0x0302,
        AlarmRecords = 10,
    };

    struct AlarmRecord
    {
        quint16 code = 0;
        quint32 time = 0;     // 0.1 s
        qint16 speed = 0;     // rpm
        qint16 currentU = 0;  // 0.01 A
        qint16 currentV = 0;
        quint16 busVoltage = 0; // 0.1 V
        quint16 inputs = 0;
        quint16 outputs = 0;
        bool operator==(const AlarmRecord &o) const;
    };

    // Registers of the nine gain parameters in the program's order, and their factory values.
    static const quint16 GainRegisters[9];
    static const quint16 GainFactory[9];
    // The sixteen DI/DO registers in the order the program reads them: DI1..DI4 functions,
    // DI1..DI4 logic, DO1..DO4 functions, DO1..DO4 logic; their factory values and upper limits.
    static const quint16 DIDORegisters[16];
    static const quint16 DIDOFactory[16];
    static const quint16 DIDOMax[16];

    explicit DriveParams(DriveSim &sim);
    ~DriveParams();

    // Adds or replaces a parameter at addr; its value becomes the factory value. A negative
    // minimum makes the parameter signed.
    void addParameter(quint16 addr, int width, qint64 min, qint64 max, qint64 factory);
    // Sets a value directly (no range check), as if the drive had it from its own memory.
    void setParameter(quint16 addr, qint64 value);
    // The parameter's value, taken as signed when its minimum is negative.
    qint64 parameter(quint16 addr) const;
    // A drive that matches a parameter list holds a value inside each parameter's range: every
    // register whose value the list's range excludes is set to the list's factory value.
    // Parameters added above keep their own ranges. `table` is a CSV file with the columns
    // NUM,Name,Default,Min,Max,Unit,Width,... and a header line; the register of PGGNN is 0xGGNN.
    // The number of registers set, or -1 when the list cannot be read.
    int holdInsideRanges(const QString &table);

    static AlarmRecord defaultAlarmRecord(int i);
    AlarmRecord alarmRecord(int i) const;
    void setAlarmRecord(int i, const AlarmRecord &record);
    int selectedRecord() const;

    int softRestarts() const;
    int parameterResets() const;
    int historyClears() const;

private:
    struct Param
    {
        quint16 address;
        int width;
        qint64 min;
        qint64 max;
        qint64 factory;
        QVector<quint16> staged; // words of a wide value being written
    };

    int writeParameter(quint16 addr, quint16 value);
    int writeCommand(quint16 addr, quint16 value);
    quint8 readAlarmField(quint16 addr, quint16 &value);
    Param *paramAt(quint16 addr);
    static qint64 decode(const Param &p, const QVector<quint16> &words);
    static QVector<quint16> encode(const Param &p, qint64 value);
    void storeWords(quint16 addr, const QVector<quint16> &words);

    DriveSim &m_sim;
    mutable QMutex m_mutex;
    QHash<quint16, Param> m_params;      // by first register
    QHash<quint16, quint16> m_paramOwner; // every register of a parameter -> its first register
    AlarmRecord m_alarms[AlarmRecords];
    int m_selected = 0;
    int m_restarts = 0;
    int m_resets = 0;
    int m_clears = 0;
};

#endif // DRIVE_PARAMS_H
