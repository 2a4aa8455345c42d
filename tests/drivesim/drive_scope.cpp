/*
 * Simulates a drive's sampler: register writes start a capture, a frequency test or a continuous
 * stream, and the results are read back as memory blocks or stream bytes. No timer runs; a start
 * only notes a deadline, and the next register or block access calls update(), which fills the
 * memory once the deadline has passed. The comparison getters do not call update(), so a test sees
 * a finished recording only after such an access. Captures and tests write the same m_memory, so
 * the later one replaces the earlier. Public methods that touch changing state take m_mutex,
 * except groupData() and setSlave(), and the private helpers expect it to be held.
 */
#include "drive_scope.h"

#include <cmath>

#include <QMutexLocker>
#include <QtMath>

namespace
{
constexpr int SegmentWords = DriveScope::Blocks * DriveScope::BlockWords; // 4096
// Samples per channel. Two channels of 1024 samples at two words each fill the 4096 words of one
// segment.
constexpr int RingLength = 1024;

// The Modbus CRC-16: start value 0xFFFF, reflected polynomial 0xA001. makeGroup() sends its low
// byte first.
quint16 crc16(const QByteArray &data)
{
    quint16 crc = 0xFFFF;
    for (char c : data) {
        // Without the cast a negative char would be sign-extended and disturb the high byte.
        crc ^= quint8(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}
}

DriveScope::DriveScope() : m_memory(2 * SegmentWords, 0)
{
    // All deadlines and stream times are measured on this clock.
    m_clock.start();
}

qint32 DriveScope::capturePattern(int channel, quint16 source, int captureNo, int timeIndex)
{
    // Channel, source code, capture number and time index each have their own bits; odd time
    // indexes are negated so the sign of a 32-bit sample is exercised as well.
    const qint32 v = ((channel & 3) + 1) << 24 | (source & 0xFF) << 16 | (captureNo & 0x3F) << 10
                     | (timeIndex & 0x3FF);
    // Channel 0, source 5, capture 1, time 3 gives 0x01050403, negated because 3 is odd. The
    // channel is stored plus one, so no sample equals cleared memory. The capture number has six
    // bits and repeats after 64 captures.
    return (timeIndex & 1) ? -v : v;
}

QVector<qint16> DriveScope::modelCommand(int amplitude, quint16 freqHz)
{
    // Three sines of the excitation, each `amplitude` x 100 counts high.
    QVector<qint16> x(SegmentWords);
    // A frequency of 0 would divide by zero below, so 4000 stands in for it.
    const double fs = freqHz ? freqHz : 4000;
    const double a = amplitude * 100.0;
    for (int n = 0; n < SegmentWords; ++n) {
        const double t = n / fs;
        const double v = a * (qSin(2 * M_PI * 20 * t) + qSin(2 * M_PI * 80 * t) + qSin(2 * M_PI * 320 * t));
        // At the highest amplitude the register accepts, 50, the sum stays within 15000; the bound
        // matters for direct callers with larger values.
        x[n] = qint16(qBound(-32768.0, qRound(v) * 1.0, 32767.0));
    }
    return x;
}

QVector<qint16> DriveScope::modelResponse(const QVector<qint16> &command)
{
    // The mechanics as a first-order lag with one sample of delay: y[n] = 0.8 y[n-1] + 0.2 x[n-1].
    QVector<qint16> y(command.size());
    double state = 0;
    for (int n = 0; n < command.size(); ++n) {
        // Storing the state before adding command[n] makes the one-sample delay: a constant 1000
        // gives 0, 200, 360. The state stays a double, so rounding errors do not build up.
        y[n] = qint16(qRound(state));
        state = 0.8 * state + 0.2 * command[n];
    }
    return y;
}

void DriveScope::update()
{
    const qint64 now = m_clock.elapsed();
    // A deadline of -1 means nothing is pending. A late call still finishes the work, however long
    // ago it was due.
    if (m_state == 1 && m_captureDoneAt >= 0 && now >= m_captureDoneAt)
        finishCapture();
    if (m_testDoneAt >= 0 && now >= m_testDoneAt)
        finishTest();
}

void DriveScope::startCapture()
{
    m_state = 1;
    // The duration is taken at the start, so setCaptureTimeMs() does not move a running capture. A
    // second start begins the wait again.
    m_captureDoneAt = m_clock.elapsed() + m_captureMs;
}

void DriveScope::finishCapture()
{
    // Counted first, so the samples carry the number of this capture, beginning with 1.
    ++m_captures;
    m_triggerReached = m_triggerAfter;
    // The source words are read when the capture ends, so a write to them during the capture still
    // counts. 0x0105 means source 1 for CH1 and 5 for CH2.
    const quint16 sources[4] = {quint16(m_words[2] >> 8), quint16(m_words[2] & 0xFF),
                                quint16(m_words[3] >> 8), quint16(m_words[3] & 0xFF)};
    for (int ch = 0; ch < 4; ++ch) {
        // CH1 and CH2 go to segment 0, CH3 and CH4 to segment 1.
        const int segment = ch / 2;
        for (int i = 0; i < RingLength; ++i) {
            // The ring's oldest sample sits at the trigger position: with 300, slot 300 holds time
            // 0 and slot 299 holds time 1023.
            const int t = (i + RingLength - m_triggerReached % RingLength) % RingLength;
            const quint32 v = quint32(capturePattern(ch, sources[ch], m_captures, t));
            // Each channel takes 32 blocks of 32 samples. CH2, slot 40: block 33, word 33 * 64 +
            // 16 = 2128. captureSample() repeats this calculation, so the two must change
            // together.
            const int block = (ch % 2) * 32 + i / 32;
            const int word = segment * SegmentWords + block * BlockWords + (i % 32) * 2;
            m_memory[word] = quint16(v & 0xFFFF);
            m_memory[word + 1] = quint16(v >> 16);
        }
    }
    m_state = 2;
    m_captureDoneAt = -1;
}

void DriveScope::finishTest()
{
    // Allows the next run to start, since handleWrite() ignores a start while a test is pending.
    m_testDoneAt = -1;
    ++m_tests;
    const QVector<qint16> x = modelCommand(m_testAmplitude, m_testFreq);
    const QVector<qint16> y = modelResponse(x);
    for (int n = 0; n < SegmentWords; ++n) {
        // The response goes to segment 0 and the command to segment 1, the order testResponse()
        // and testCommand() read them in.
        m_memory[n] = quint16(y[n]);
        m_memory[SegmentWords + n] = quint16(x[n]);
    }
    m_testState = 3;
}

bool DriveScope::handleWrite(quint16 reg, quint16 value)
{
    QMutexLocker lock(&m_mutex);
    // Work already due is finished before the new value is applied, so it still uses the old
    // settings.
    update();
    if (reg >= RegMode && reg <= RegCommand) {
        m_words[reg - RegMode] = value;
        if (reg == RegCommand) {
            if (value == 1) {
                // A start acts only in modes 11 and 10; in any other mode the word is stored and
                // nothing begins.
                if (m_words[0] == 11) {
                    m_streaming = true;
                    // Group numbers restart with each stream, and the ready times in
                    // takeStreamBytes() count from them.
                    m_groups = 0;
                    // A period of 2 gives a group every 1000 us; a period of 0 is taken as 1.
                    m_groupPeriodUs = qMax<int>(1, m_words[1]) * 500; // 8 points x 62.5 us
                    m_streamStartUs = m_clock.nsecsElapsed() / 1000;
                    m_nextWireUs = m_streamStartUs;
                } else if (m_words[0] == 10) {
                    startCapture();
                }
            } else if (value == 2) {
                m_streaming = false;
                // Only a running capture falls back to idle. One that is done keeps state 2 and
                // its memory.
                if (m_state == 1)
                    m_state = 0;
                m_captureDoneAt = -1;
            }
        }
        return true;
    }
    switch (reg) {
    case RegSegment:
        // blockData() multiplies the segment into a memory index, so a value above 1 would point
        // past the end.
        if (value > 1)
            return false;
        m_segment = value;
        ++m_selects;
        return true;
    case RegTriggerPos:
        m_triggerReached = value;
        return true;
    case RegTestAmplitude:
        if (value < 1 || value > 50)
            return false;
        m_testAmplitude = value;
        return true;
    case RegTestState:
        m_testState = value;
        return true;
    case RegTestMode:
        m_testMode = value;
        return true;
    case RegTestRun:
        m_testRun = value;
        // A start during a pending test does not extend it, though the register still takes the
        // value.
        if (value == 1 && m_testDoneAt < 0) {
            m_testState = 1;
            m_testDoneAt = m_clock.elapsed() + m_testMs;
        }
        return true;
    // Other registers, RegState and RegTestFreq among them, accept a write without storing it.
    default:
        return true;
    }
}

bool DriveScope::handleRead(quint16 reg, quint16 *value)
{
    QMutexLocker lock(&m_mutex);
    update();
    if (reg >= RegMode && reg <= RegCommand) {
        *value = m_words[reg - RegMode];
        return true;
    }
    switch (reg) {
    case RegState: *value = m_state; return true;
    case RegTriggerPos: *value = m_triggerReached; return true;
    case RegSegment: *value = m_segment; return true;
    case RegTestFreq: *value = m_testFreq; return true;
    case RegTestAmplitude: *value = m_testAmplitude; return true;
    case RegTestRun: *value = m_testRun; return true;
    case RegTestState: *value = m_testState; return true;
    case RegTestMode: *value = m_testMode; return true;
    // *value is left untouched here.
    default: return false;
    }
}

bool DriveScope::blockData(quint16 reg, quint16 count, QByteArray *data)
{
    QMutexLocker lock(&m_mutex);
    update();
    // Each register address names a whole block, so 0xAD00..0xAD3F are valid and only a count of
    // 64 words is accepted.
    if (reg < BlockBase || reg >= BlockBase + Blocks || count != BlockWords)
        return false;
    data->resize(2 * BlockWords);
    // Segment 1, register 0xAD21: 4096 + 33 * 64 = word 6208.
    const int base = m_segment * SegmentWords + (reg - BlockBase) * BlockWords;
    for (int k = 0; k < BlockWords; ++k) {
        const quint16 w = m_memory[base + k];
        (*data)[2 * k] = char(w & 0xFF);
        (*data)[2 * k + 1] = char(w >> 8);
    }
    return true;
}

QByteArray DriveScope::makeGroup(int group) const
{
    QByteArray g;
    g.reserve(GroupBytes);
    // Compared with the group number, so the wrong headers fall on groups 0 to n - 1 of a stream.
    // The CRC is computed over the wrong byte and still matches.
    const bool bad = group < m_badHeaders;
    g.append(char(m_slave)).append(char(0x7B)).append(char(bad ? 0x55 : 0xAA)).append(char(0x0F));
    // The group number goes high byte first, unlike the samples and the CRC: 300 is 0x01, 0x2C.
    // Only its low 16 bits are sent.
    g.append(char((group >> 8) & 0xFF)).append(char(group & 0xFF)).append(char(0x80));
    g.append(groupData(group));
    const quint16 crc = crc16(g);
    g.append(char(crc & 0xFF)).append(char(crc >> 8));
    return g;
}

QByteArray DriveScope::groupData(int group) const
{
    // Channel after channel, 8 signed 32-bit little-endian samples each. Each channel streams a sine
    // of its own amplitude and period, well inside the page's default ±10000, as a drive's speed or
    // current would look, so drawing is measured on curves a user sees rather than on noise.
    QByteArray d(2 * BlockWords, '\0');
    // Takes no lock, because makeGroup() calls it while takeStreamBytes() holds the non-recursive
    // mutex.
    for (int c = 0; c < 4; ++c)
        for (int p = 0; p < 8; ++p) {
            // Counts on from group to group, so the curves run without a jump at the boundaries.
            // Group 6, p = 2 is sample 50, the peak of channel 0: 2000, sent as D0 07 00 00.
            const int n = group * 8 + p;
            const double phase = 2.0 * M_PI * n / (200.0 + 50.0 * c);
            const qint32 v = qint32(std::lround(2000.0 * (c + 1) * std::sin(phase)));
            const quint32 u = quint32(v);
            for (int b = 0; b < 4; ++b)
                d[32 * c + 4 * p + b] = char((u >> (8 * b)) & 0xFF);
        }
    // A channel whose samples happen to spell the group header, once per channel at a place of
    // its own, so a receiver out of step finds a header in every group.
    if (m_headerLike)
        for (int c = 0; c < 4; ++c) {
            const char header[4] = {char(m_slave), char(0x7B), char(0xAA), char(0x0F)};
            // Overwrites one whole sample, so the length stays 128. In group 6, channel 3 uses
            // slot 1, offset 100.
            d.replace(32 * c + 4 * ((group + c) % 8), 4, header, 4);
        }
    return d;
}

QByteArray DriveScope::takeStreamBytes(int baud)
{
    QMutexLocker lock(&m_mutex);
    QByteArray out;
    if (!m_streaming)
        return out;
    const qint64 now = m_clock.nsecsElapsed() / 1000;
    // A group is complete 8 sampling periods after the previous one and needs 137 character
    // times on the wire (10 bits each); the drive never queues more than the line can carry.
    const qint64 wireUs = baud > 0 ? qint64(GroupBytes) * 10 * 1000000 / baud : 0;
    while (true) {
        const qint64 ready = m_streamStartUs + qint64(m_groups + 1) * m_groupPeriodUs;
        // A group leaves when it is both sampled and the line is free. With a 1000 us period at
        // 115200 baud, the first goes at 1000 us and the second at 12892 us, not 2000.
        const qint64 at = qMax(ready, m_nextWireUs);
        if (at > now)
            break;
        QByteArray group = makeGroup(m_groups);
        // The byte is removed after the CRC was computed, so the receiver gets 136 bytes that do
        // not form a valid group. The offset is then reset, so one call damages one group.
        if (m_dropOffset >= 0) {
            group.remove(m_dropOffset, 1);
            m_damaged.append(m_groups);
            m_dropOffset = -1;
        }
        out.append(group);
        ++m_groups;
        // Counted from when the group was due, not from now, so infrequent calls do not lower the
        // rate.
        m_nextWireUs = at + wireUs;
        // Limits one call to 64 groups; the rest stay due for the next call.
        if (out.size() >= 64 * GroupBytes)
            break;
    }
    if (m_nextWireUs < now - 1000000)
        m_nextWireUs = now; // after a long stall the wire is free again
    return out;
}

bool DriveScope::streaming() const
{
    QMutexLocker lock(&m_mutex);
    return m_streaming;
}

void DriveScope::setCaptureTimeMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_captureMs = ms;
}

void DriveScope::setTriggerPosition(quint16 pos)
{
    QMutexLocker lock(&m_mutex);
    m_triggerAfter = pos;
}

void DriveScope::setWrongGroupHeaders(int n)
{
    QMutexLocker lock(&m_mutex);
    m_badHeaders = n;
}

void DriveScope::dropStreamByte(int offset)
{
    QMutexLocker lock(&m_mutex);
    // Clamped to 0..136, so a negative argument cannot become the -1 that means no drop.
    m_dropOffset = qBound(0, offset, int(GroupBytes) - 1);
}

void DriveScope::setHeaderLikeSamples(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_headerLike = on;
}

QVector<int> DriveScope::damagedGroups() const
{
    QMutexLocker lock(&m_mutex);
    return m_damaged;
}

void DriveScope::setTestFrequency(quint16 hz)
{
    QMutexLocker lock(&m_mutex);
    // Read when a test finishes, so a change also affects a pending test.
    m_testFreq = hz;
}

void DriveScope::setTestDurationMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_testMs = ms;
}

qint32 DriveScope::captureSample(int channel, int index) const
{
    QMutexLocker lock(&m_mutex);
    if (channel < 0 || channel > 3 || index < 0 || index >= RingLength)
        return 0;
    // Same layout as in finishCapture(). After a frequency test these words hold its recordings
    // instead of samples.
    const int block = (channel % 2) * 32 + index / 32;
    const int word = (channel / 2) * SegmentWords + block * BlockWords + (index % 32) * 2;
    return qint32(quint32(m_memory[word]) | quint32(m_memory[word + 1]) << 16);
}

int DriveScope::captureCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_captures;
}

QVector<qint16> DriveScope::testResponse() const
{
    QMutexLocker lock(&m_mutex);
    QVector<qint16> v(SegmentWords);
    for (int n = 0; n < SegmentWords; ++n)
        v[n] = qint16(m_memory[n]);
    return v;
}

QVector<qint16> DriveScope::testCommand() const
{
    QMutexLocker lock(&m_mutex);
    QVector<qint16> v(SegmentWords);
    for (int n = 0; n < SegmentWords; ++n)
        v[n] = qint16(m_memory[SegmentWords + n]);
    return v;
}

int DriveScope::groupsSent() const
{
    QMutexLocker lock(&m_mutex);
    return m_groups;
}

int DriveScope::segmentSelects() const
{
    QMutexLocker lock(&m_mutex);
    return m_selects;
}

int DriveScope::testsRun() const
{
    QMutexLocker lock(&m_mutex);
    return m_tests;
}
