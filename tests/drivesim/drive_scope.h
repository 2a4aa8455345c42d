#ifndef DRIVE_SCOPE_H
#define DRIVE_SCOPE_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QVector>
#include <QtGlobal>

#include <atomic>

// The drive's sampler as the simulated drive models it: the single capture (set-up words
// 0x320A..0x3213, command 0x3214, state 0x3215, trigger positions 0x3213/0x3216), the capture
// memory read back with function 0x7B in two segments chosen through 0x3207, the continuous
// stream of 137-byte groups, and the frequency-response test (registers 0x2F33..0x2F38) whose
// two recordings land in the same memory.
//
// Sample patterns are deterministic so a test can compare what the program stored with what
// the drive "recorded": a capture sample tells its channel, source, capture number and time
// index, so a wrong segment, block, channel or rotation shows up as a wrong value.
class DriveScope
{
public:
    enum : quint16 {
        RegMode = 0x320A,       // 10 single capture, 11 continuous, 3 frequency test
        RegPeriod = 0x320B,     // sampling period in units of 62.5 us
        RegSources12 = 0x320C,  // CH1 code high byte, CH2 code low byte
        RegSources34 = 0x320D,
        RegTriggerSet = 0x3213, // trigger position setting x10
        RegCommand = 0x3214,    // 1 start, 2 stop
        RegState = 0x3215,      // 0 idle, 1 capturing, 2 done
        RegTriggerPos = 0x3216, // trigger position reached
        RegSegment = 0x3207,    // capture memory segment, 0 or 1
        RegTestFreq = 0x2F33,
        RegTestAmplitude = 0x2F34,
        RegTestRun = 0x2F36,
        RegTestState = 0x2F37,  // 3 once the recordings are ready
        RegTestMode = 0x2F38,
        BlockBase = 0xAD00,
        Blocks = 64,
        BlockWords = 64,
        GroupBytes = 137,
    };

    DriveScope();

    // Register traffic, called from the simulated drive's thread. handleWrite returns false
    // when the value is refused (the drive answers with exception 3); handleRead returns true
    // when the register belongs to the sampler and fills *value.
    bool handleWrite(quint16 reg, quint16 value);
    bool handleRead(quint16 reg, quint16 *value);
    // Data bytes (128) of a 0x7B block read; false for an address or count the drive refuses.
    bool blockData(quint16 reg, quint16 count, QByteArray *data);
    // Continuous stream: the bytes due now (whole 137-byte groups), given the line speed.
    QByteArray takeStreamBytes(int baud);
    bool streaming() const;

    // Test knobs.
    void setCaptureTimeMs(int ms);        // time from start to state 2 (default 150 ms)
    void setTriggerPosition(quint16 pos); // what 0x3216 reports after a capture (default 300)
    void setWrongGroupHeaders(int n);     // the next n stream groups carry a wrong header
    void dropStreamByte(int offset);      // the next stream group loses its byte `offset` on the line
    void setHeaderLikeSamples(bool on);   // the samples hold the group header (slave, 0x7B, 0xAA, 0x0F)
    void setTestFrequency(quint16 hz);    // 0x2F33 (default 4000)
    void setTestDurationMs(int ms);       // from 0x2F36 = 1 to state 3 (default 200 ms)

    // What the drive recorded, for comparison.
    static qint32 capturePattern(int channel, quint16 source, int captureNo, int timeIndex);
    qint32 captureSample(int channel, int index) const; // memory as uploaded, ring order
    int captureCount() const;
    QVector<qint16> testResponse() const; // segment 0 of a frequency test (4096)
    QVector<qint16> testCommand() const;  // segment 1
    static QVector<qint16> modelCommand(int amplitude, quint16 freqHz);
    static QVector<qint16> modelResponse(const QVector<qint16> &command);
    int groupsSent() const;
    QByteArray groupData(int group) const; // the 128 data bytes of stream group n
    QVector<int> damagedGroups() const;    // groups sent with a byte dropped
    int segmentSelects() const;            // writes to 0x3207 seen
    int testsRun() const;

private:
    void update();
    void startCapture();
    void finishCapture();
    void finishTest();
    QByteArray makeGroup(int group) const;

    mutable QMutex m_mutex;
    QElapsedTimer m_clock;
    quint16 m_words[11] = {};      // 0x320A..0x3214
    quint16 m_state = 0;
    quint16 m_triggerReached = 0;
    quint16 m_triggerAfter = 300;
    quint16 m_segment = 0;
    int m_captureMs = 150;
    qint64 m_captureDoneAt = -1;
    int m_captures = 0;
    QVector<quint16> m_memory;     // 2 segments x 64 blocks x 64 words

    bool m_streaming = false;
    qint64 m_streamStartUs = 0;
    qint64 m_nextWireUs = 0;
    int m_groupPeriodUs = 5000;
    int m_groups = 0;
    int m_badHeaders = 0;
    int m_dropOffset = -1;
    QVector<int> m_damaged;
    std::atomic<bool> m_headerLike{false}; // read by groupData() without the lock

    quint16 m_testFreq = 4000;
    quint16 m_testAmplitude = 10;
    quint16 m_testState = 0;
    quint16 m_testMode = 0;
    quint16 m_testRun = 0;
    int m_testMs = 200;
    qint64 m_testDoneAt = -1;
    int m_tests = 0;
    int m_selects = 0;
    quint8 m_slave = 1;

public:
    void setSlave(quint8 slave) { m_slave = slave; }
};

#endif // DRIVE_SCOPE_H
