/*
 * Puts a parameter table, a command register and an alarm history in front of the register model
 * of a DriveSim. The constructor registers read and write hooks on ranges of the model, and
 * register traffic then reaches this object through those hooks. Parameter values live in the
 * model's registers; kept here, under m_mutex, are their ranges and factory values, half-written
 * wide values, the alarm records and the counters. The public setters and getters work on the same
 * state, so a test can prepare or check what the hooks serve.
 */
#include "drive_params.h"

#include "drivesim.h"

#include <QFile>
#include <QMutexLocker>

// Paired by index with GainFactory: entry 4, 0x0302, starts at 250.
const quint16 DriveParams::GainRegisters[9] = {0x0300, 0x0301, 0x0305, 0x0306, 0x0302,
                                               0x0E2E, 0x0E2F, 0x0E30, 0x0E31};
// Deliberately not the program's start values, so a read that stored nothing shows.
const quint16 DriveParams::GainFactory[9] = {1, 15, 300, 1200, 250, 1, 650, 220, 330};

// Read together with DIDOFactory and DIDOMax, index by index, so all three must keep the same
// order. Entry 9, 0x0201, starts at 12 and accepts 0..18.
const quint16 DriveParams::DIDORegisters[16] = {0x0104, 0x0105, 0x0106, 0x0107,
                                                0x0114, 0x0115, 0x0116, 0x0117,
                                                0x0200, 0x0201, 0x0202, 0x0203,
                                                0x0210, 0x0211, 0x0212, 0x0213};
const quint16 DriveParams::DIDOFactory[16] = {1, 2, 14, 15, 0, 1, 2, 3, 1, 12, 3, 10, 0, 1, 1, 0};
// DI functions 0..39, DI logic 0..4, DO functions 0..18, DO logic 0..1.
const quint16 DriveParams::DIDOMax[16] = {39, 39, 39, 39, 4, 4, 4, 4, 18, 18, 18, 18, 1, 1, 1, 1};

bool DriveParams::AlarmRecord::operator==(const AlarmRecord &o) const
{
    return code == o.code && time == o.time && speed == o.speed && currentU == o.currentU
        && currentV == o.currentV && busVoltage == o.busVoltage && inputs == o.inputs
        && outputs == o.outputs;
}

DriveParams::DriveParams(DriveSim &sim)
    : m_sim(sim)
{
    // The full 16-bit range means that a write to one of these registers is not refused for its
    // value.
    for (int i = 0; i < 9; ++i)
        addParameter(GainRegisters[i], 16, 0, 65535, GainFactory[i]);
    for (int i = 0; i < 16; ++i)
        addParameter(DIDORegisters[i], 16, 0, DIDOMax[i], DIDOFactory[i]);
    for (int i = 0; i < AlarmRecords; ++i)
        m_alarms[i] = defaultAlarmRecord(i);

    DriveModel &model = sim.model();
    model.addWriteHook(RegRestart, RegHistoryClear,
                       [this](quint16 addr, quint16 value) { return writeCommand(addr, value); });
    model.addWriteHook(RegAlarmSelect, RegAlarmSelect,
                       [this](quint16 addr, quint16 value) { return writeCommand(addr, value); });
    // The range 0x133A..0x1343 is hooked as a whole, so it includes 0x133B, which belongs to no
    // field and reads as 0.
    model.addReadHook(RegAlarmCode, RegAlarmOutputs,
                      [this](quint16 addr, quint16 &value) { return readAlarmField(addr, value); });
}

DriveParams::~DriveParams()
{
    // The hooks capture this, so they have to go before the object does; that is also why the
    // DriveSim must still exist here.
    m_sim.model().clearHooks();
}

DriveParams::AlarmRecord DriveParams::defaultAlarmRecord(int i)
{
    // Every record differs in every field; odd records have a negative speed and currents, the
    // time uses both words, and the terminal words have bit 15 set, so sign and word-order
    // mistakes show as wrong values.
    // Alarm numbers of the drive's own alarm table (the program ships it as
    // "ALARM/alarmTips/alarm.ini"), faults and warnings, so each record shows a name and a remedy.
    static const quint16 codes[AlarmRecords] = {13, 22, 40, 30, 23, 12, 43, 33, 10, 53};
    AlarmRecord r;
    // Indexes the table directly: i has to be 0..9.
    r.code = codes[i];
    // The step adds 1 to the high word and 3 to the low word: record 1 has 0x1235567B.
    r.time = quint32(0x12345678u + quint32(i) * 0x00010003u);
    const int sign = (i % 2) ? -1 : 1;
    r.speed = qint16(sign * (1500 + 10 * i));
    r.currentU = qint16(sign * (250 + 3 * i));
    // V takes the opposite sign to U: record 0 has U 250 and V -120, record 1 has U -253 and V
    // 125.
    r.currentV = qint16(-sign * (120 + 5 * i));
    r.busVoltage = quint16(3100 + i);
    r.inputs = quint16(0x8000 | (1u << i));
    // The shift starts again at record 8: records 0 and 8 both give 0x80FF, record 7 gives 0x8001.
    r.outputs = quint16(0x8000 | (0x00FFu >> (i % 8)));
    return r;
}

void DriveParams::addParameter(quint16 addr, int width, qint64 min, qint64 max, qint64 factory)
{
    Q_ASSERT(width == 16 || width == 32 || width == 64);
    const int words = width / 16;
    {
        // The lock ends with this block because setParameter() below takes the same non-recursive
        // mutex.
        QMutexLocker lock(&m_mutex);
        m_params[addr] = Param{addr, width, min, max, factory, {}};
        // Lets a write to a later word find its parameter: 32 bits at 0x0400 enter both 0x0400 and
        // 0x0401 with owner 0x0400.
        for (int k = 0; k < words; ++k)
            m_paramOwner[quint16(addr + k)] = addr;
    }
    m_sim.model().addWriteHook(addr, quint16(addr + words - 1),
                               [this](quint16 a, quint16 v) { return writeParameter(a, v); });
    // Has to follow the insertion above, since setParameter() ignores an address it finds no
    // parameter for.
    setParameter(addr, factory);
}

void DriveParams::setParameter(quint16 addr, qint64 value)
{
    QVector<quint16> words;
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_params.constFind(addr);
        if (it == m_params.constEnd())
            return;
        words = encode(*it, value);
    }
    storeWords(addr, words);
}

qint64 DriveParams::parameter(quint16 addr) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_params.constFind(addr);
    // An address that is not the first register of a parameter gives the plain unsigned register,
    // even when it is a later word of a wide value.
    if (it == m_params.constEnd())
        return m_sim.model().reg(addr);
    QVector<quint16> words;
    for (int k = 0; k < it->width / 16; ++k)
        words.append(m_sim.model().reg(quint16(addr + k)));
    return decode(*it, words);
}

int DriveParams::holdInsideRanges(const QString &table)
{
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    file.readLine(); // the header
    int set = 0;
    while (!file.atEnd()) {
        const QList<QByteArray> f = file.readLine().trimmed().split(',');
        bool ok = f.size() >= 7 && f[0].size() == 5 && f[0].startsWith('P');
        // The digits after P are hexadecimal: P0302 becomes 0x0302. A failed conversion clears ok,
        // which makes the width below 0 and drops the row.
        const quint16 addr = ok ? f[0].mid(1).toUShort(&ok, 16) : 0;
        Param p{addr, ok ? f[6].toInt(&ok) : 0, 0, 0, 0, {}};
        bool fine[3] = {false, false, false};
        // value() gives an empty field for a column that a short row lacks; its conversion fails
        // and the row is skipped, with no index out of range.
        p.factory = f.value(2).toLongLong(&fine[0]);
        p.min = f.value(3).toLongLong(&fine[1]);
        p.max = f.value(4).toLongLong(&fine[2]);
        if (!ok || !fine[0] || !fine[1] || !fine[2] || (p.width != 16 && p.width != 32 && p.width != 64))
            continue;
        {
            QMutexLocker lock(&m_mutex);
            // Covers the later words of a wide parameter too, because the map holds every
            // register.
            if (m_paramOwner.contains(addr))
                continue;
        }
        QVector<quint16> words;
        for (int k = 0; k < p.width / 16; ++k)
            words.append(m_sim.model().reg(quint16(addr + k)));
        // The row's own minimum decides the sign: 0xFFFF is -1 with a minimum of -100, but 65535
        // with a minimum of 0.
        const qint64 held = decode(p, words);
        if (held >= p.min && held <= p.max)
            continue;
        // Only the registers change. The row is not entered in m_params, so later writes are not
        // checked against its range and a parameter reset leaves it alone.
        storeWords(addr, encode(p, p.factory));
        ++set;
    }
    return set;
}

DriveParams::AlarmRecord DriveParams::alarmRecord(int i) const
{
    QMutexLocker lock(&m_mutex);
    // An index outside 0..9 gives a record of zeros.
    return (i >= 0 && i < AlarmRecords) ? m_alarms[i] : AlarmRecord();
}

void DriveParams::setAlarmRecord(int i, const AlarmRecord &record)
{
    QMutexLocker lock(&m_mutex);
    if (i >= 0 && i < AlarmRecords)
        m_alarms[i] = record;
}

int DriveParams::selectedRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_selected;
}

int DriveParams::softRestarts() const
{
    QMutexLocker lock(&m_mutex);
    return m_restarts;
}

int DriveParams::parameterResets() const
{
    QMutexLocker lock(&m_mutex);
    return m_resets;
}

int DriveParams::historyClears() const
{
    QMutexLocker lock(&m_mutex);
    return m_clears;
}

// ---- server thread -----------------------------------------------------------------------------

DriveParams::Param *DriveParams::paramAt(quint16 addr)
{
    // Finds the parameter that any of its registers belongs to. Call it with m_mutex held and use
    // the pointer only while holding it, as it points into the hash.
    const auto owner = m_paramOwner.constFind(addr);
    if (owner == m_paramOwner.constEnd())
        return nullptr;
    auto it = m_params.find(*owner);
    return it == m_params.end() ? nullptr : &*it;
}

qint64 DriveParams::decode(const Param &p, const QVector<quint16> &words)
{
    quint64 raw = 0;
    // Low word first: {0x0001, 0x0002} gives 0x00020001, 131073.
    for (int k = 0; k < words.size(); ++k)
        raw |= quint64(words[k]) << (16 * k);
    if (p.min >= 0 || p.width == 64)
        return qint64(raw);
    // Moves the value's top bit to bit 63, so that shifting back fills in the sign: 0xFF9C in 16
    // bits becomes -100.
    const int shift = 64 - p.width;
    return qint64(raw << shift) >> shift; // sign-extend
}

QVector<quint16> DriveParams::encode(const Param &p, qint64 value)
{
    QVector<quint16> words;
    const quint64 raw = quint64(value);
    // Keeps the low bits of the two's complement: -100 gives 0xFF9C for 16 bits and 0xFF9C, 0xFFFF
    // for 32.
    for (int k = 0; k < p.width / 16; ++k)
        words.append(quint16(raw >> (16 * k)));
    return words;
}

void DriveParams::storeWords(quint16 addr, const QVector<quint16> &words)
{
    m_sim.model().setRegs(addr, words);
}

int DriveParams::writeParameter(quint16 addr, quint16 value)
{
    QVector<quint16> commit;
    quint16 first = 0;
    {
        QMutexLocker lock(&m_mutex);
        Param *p = paramAt(addr);
        if (!p)
            return 0;
        const int words = p->width / 16;
        const int k = addr - p->address;
        // The first register always begins a new value and discards an unfinished one.
        if (k == 0)
            p->staged.clear();
        // The next word must be the one right after those staged. For 32 bits, the first word
        // stages k = 0, then k = 1 matches size 1 and completes the value; k = 1 on its own meets
        // size 0 and is refused.
        if (k != p->staged.size()) {
            // Writing into the middle of a wide value would tear it.
            p->staged.clear();
            return 2;
        }
        p->staged.append(value);
        // Until the last word arrives the registers keep the old value, so a reader does not see
        // half of a new one.
        if (p->staged.size() < words)
            return DriveModel::Handled;
        const qint64 v = decode(*p, p->staged);
        commit = p->staged;
        // Cleared before the range check, so a refused value leaves nothing staged for the next
        // write.
        p->staged.clear();
        if (v < p->min || v > p->max)
            return 3;
        first = p->address;
    }
    storeWords(first, commit);
    return DriveModel::Handled;
}

int DriveParams::writeCommand(quint16 addr, quint16 value)
{
    if (addr == RegAlarmSelect) {
        // Keeps m_selected within 0..9, which readAlarmField() relies on when it indexes m_alarms.
        if (value >= AlarmRecords)
            return 3;
        QMutexLocker lock(&m_mutex);
        m_selected = value;
        return 0;
    }
    if (addr == RegHistoryClear) {
        if (value != 2)
            return 3;
        QMutexLocker lock(&m_mutex);
        // The selection stays as it was; the selected record now reads as zeros.
        for (AlarmRecord &r : m_alarms)
            r = AlarmRecord();
        ++m_clears;
        return DriveModel::Handled;
    }
    // RegRestart
    if (value == 1) {
        // A restart is only counted; parameters and alarm records keep their values.
        QMutexLocker lock(&m_mutex);
        ++m_restarts;
        return DriveModel::Handled;
    }
    if (value == 2) {
        // Encoded under the lock and stored after its release. Parameters added later through
        // addParameter() are reset as well.
        QVector<QPair<quint16, QVector<quint16>>> factory;
        {
            QMutexLocker lock(&m_mutex);
            ++m_resets;
            for (const Param &p : qAsConst(m_params))
                factory.append({p.address, encode(p, p.factory)});
        }
        for (const auto &f : factory)
            storeWords(f.first, f.second);
        return DriveModel::Handled;
    }
    return 3;
}

quint8 DriveParams::readAlarmField(quint16 addr, quint16 &value)
{
    QMutexLocker lock(&m_mutex);
    const AlarmRecord &r = m_alarms[m_selected];
    switch (addr) {
    case RegAlarmCode: value = r.code; break;
    // Record 0 with time 0x12345678 gives 0x5678 here and 0x1234 at the next register.
    case RegAlarmTime: value = quint16(r.time & 0xFFFF); break;
    case RegAlarmTime + 1: value = quint16(r.time >> 16); break;
    // Signed fields travel as two's complement: -1510 is sent as 0xFA1A.
    case RegAlarmSpeed: value = quint16(r.speed); break;
    case RegAlarmCurrentU: value = quint16(r.currentU); break;
    case RegAlarmCurrentV: value = quint16(r.currentV); break;
    case RegAlarmBusVoltage: value = r.busVoltage; break;
    case RegAlarmInputs: value = r.inputs; break;
    case RegAlarmOutputs: value = r.outputs; break;
    default: value = 0; break;
    }
    return 0;
}
