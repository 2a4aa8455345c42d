/*
 * Models motion and tuning without a thread or timer: handleWrite() and handleRead() lock the
 * mutex, let update() bring the model up to the present, and then touch the registers. update()
 * cuts the elapsed time into short steps, and advance() carries the jog, the current move phase,
 * the travel limits and the tuning through each one. Writes merely start or stop these activities.
 * The private helpers expect the mutex to be held already, and since it is not recursive they must
 * not call the public methods.
 */
#include "drive_motion.h"

#include <QMutexLocker>
#include <QtMath>

const quint16 DriveMotion::TunedGains[][2] = {
    {0x0709, 1210}, {0x0305, 388}, {0x0306, 742}, {0x0304, 96},
    {0x0808, 2150}, {0x0314, 57},  {0x0303, 431},
};
// Counted here because the header declares the array without a size, so sizeof works only after
// the definition.
const int DriveMotion::TunedGainCount = int(sizeof(TunedGains) / sizeof(TunedGains[0]));

namespace
{
// At 600 rpm this gives 600 * 10000 / 60000 = 100 units per ms, so the default distance of 10000
// takes 100 ms each way.
double unitsPerMs(quint16 rpm)
{
    return rpm * 10000.0 / 60000.0; // 0.0001 rev per ms
}
}

DriveMotion::DriveMotion(std::function<void(quint16, quint16)> setRegister) : m_set(std::move(setRegister))
{
    // The clock must run before the first update(), which reads its elapsed time.
    m_clock.start();
    m_regs[RegJogSpeed - First] = 100;
    m_regs[RegJogAcc - First] = 50;
    m_regs[RegDistance - First] = 10000;
    m_regs[RegMoveSpeed - First] = 600;
    m_regs[0x2F1F - First] = 100;
    m_regs[RegWait - First] = 500;
    m_regs[0x2F19 - First] = 1000;
    m_regs[0x2F1A - First] = 1500;
    m_regs[0x2F1B - First] = 100;
    m_regs[RegJogLock - First] = 1;
}

double DriveMotion::distance() const
{
    // Both words are joined unsigned and then read as signed, so 0xD8F0 with 0xFFFF above it gives
    // -10000.
    return qint32(quint32(m_regs[RegDistance - First]) | quint32(m_regs[RegDistance + 1 - First]) << 16);
}

void DriveMotion::update()
{
    const qint64 now = m_clock.elapsed();
    const double dt = double(now - m_last);
    m_last = now;
    // Small steps, so a move that ends inside one update does not overshoot its wait.
    double left = dt;
    while (left > 0) {
        const double step = qMin(left, 2.0);
        advance(step);
        left -= step;
    }
}

void DriveMotion::advance(double ms)
{
    if (m_jogVelocity != 0)
        m_pos += m_jogVelocity * ms;

    // Read again in every step, so a new move speed acts on a move under way. The jog speed, by
    // contrast, is fixed when the jog starts.
    const double v = unitsPerMs(m_regs[RegMoveSpeed - First]);
    auto moveTo = [&](double target) {
        const double d = target - m_pos;
        const double stepLen = v * ms;
        // Lands exactly on the target when it is within one step: with 150 units left and a step
        // of 200 the position becomes the target and does not pass it.
        if (qAbs(d) <= stepLen) {
            m_pos = target;
            return true;
        }
        m_pos += d > 0 ? stepLen : -stepLen;
        return false;
    };
    switch (m_phase) {
    case Idle:
        break;
    case Starting:
        // The power stage comes up before the motor moves.
        m_phaseLeft -= ms;
        if (m_phaseLeft <= 0)
            m_phase = Out;
        break;
    case Out:
        if (moveTo(m_target)) {
            m_phase = WaitOut;
            m_phaseLeft = m_regs[RegWait - First];
        }
        break;
    case WaitOut:
        m_phaseLeft -= ms;
        if (m_phaseLeft <= 0)
            m_phase = Back;
        break;
    case Back:
        if (moveTo(m_start)) {
            // A continuous run waits and goes out again until it is stopped, and it never adds to
            // m_moves.
            if (m_continuous) {
                m_phase = WaitBack;
                m_phaseLeft = m_regs[RegWait - First];
            } else {
                m_phase = Idle;
                ++m_moves;
            }
        }
        break;
    case WaitBack:
        m_phaseLeft -= ms;
        if (m_phaseLeft <= 0)
            m_phase = Out;
        break;
    }
    m_posMax = qMax(m_posMax, m_pos);
    m_posMin = qMin(m_posMin, m_pos);

    if (m_tuning) {
        m_tuneElapsed += ms;
        quint16 status;
        if (m_tuneElapsed >= m_tuneMs) {
            status = m_tuneOutcome;
            m_tuning = false;
            if (status == 72) {
                // Tuned: the drive writes its new gains and the figures of the last move.
                for (int i = 0; i < TunedGainCount; ++i)
                    if (m_set)
                        m_set(TunedGains[i][0], TunedGains[i][1]);
                m_regs[0x2F24 - First] = 35;
                m_regs[0x2F25 - First] = 12;
                m_regs[0x2F26 - First] = 240;
                m_regs[0x2F27 - First] = 3;
            }
        } else {
            // Progress climbs from 1 and stays below 61: after 200 of 400 ms it is 31. A tuning
            // time of 0 ends in the branch above, so there is no division by zero.
            status = quint16(1 + 60 * m_tuneElapsed / m_tuneMs);
        }
        m_regs[RegTuneStatus - First] = status;
    }
}

// The motor stays where it is, and the broken-off move is not counted. A tuning run goes on.
void DriveMotion::stop()
{
    m_jogVelocity = 0;
    m_phase = Idle;
}

bool DriveMotion::handleWrite(quint16 reg, quint16 value)
{
    if (reg < First || reg > Last)
        return true;
    QMutexLocker lock(&m_mutex);
    // Time that has already passed must be played under the old settings before the new value
    // takes effect.
    update();
    m_regs[reg - First] = value;
    switch (reg) {
    case RegMode:
        if (value == 40) {
            m_trial = false;
            stop();
        }
        break;
    case RegEnable:
        if (value == 1 && m_regs[RegMode - First] == 60)
            m_trial = true;
        else if (value == 0) {
            m_trial = false;
            stop();
        }
        break;
    case RegJog:
        if (value == 0)
            m_jogVelocity = 0;
        else if (m_trial && m_regs[RegJogLock - First] == 0 && m_phase == Idle)
            m_jogVelocity = (value == 1 ? 1 : -1) * unitsPerMs(m_regs[RegJogSpeed - First]);
        break;
    case RegRun:
        if (value == 0) {
            m_phase = Idle;
        } else if (m_trial && m_phase == Idle && m_jogVelocity == 0) {
            // Start, target and run mode are fixed here, so later writes to the distance or mode
            // affect the next run. A run command during a move or jog is ignored.
            m_start = m_pos;
            m_target = m_pos + (value == 2 ? -1 : 1) * distance();
            m_continuous = m_regs[RegRunMode - First] == 1;
            m_phase = Starting;
            m_phaseLeft = m_startDelayMs;
        }
        break;
    case RegTuneRun:
        if (value == 1) {
            m_tuning = true;
            m_tuneElapsed = 0;
            m_regs[RegTuneStatus - First] = 1;
        } else {
            m_tuning = false;
        }
        break;
    case RegPosLimit: case RegPosLimit + 1: case RegNegLimit: case RegNegLimit + 1:
    case RegPosition: case RegPosition + 1: case RegStatus: case RegTuneStatus:
        return false; // read-only
    default:
        break;
    }
    return true;
}

bool DriveMotion::handleRead(quint16 reg, quint16 *value)
{
    if (reg < First || reg > Last)
        return false;
    QMutexLocker lock(&m_mutex);
    update();
    auto word = [&](double v, bool high) {
        // Going through qint32 keeps negative positions in two's complement: -1 reads as 0xFFFF in
        // both words.
        const quint32 u = quint32(qint32(qRound(v)));
        return quint16(high ? u >> 16 : u & 0xFFFF);
    };
    switch (reg) {
    case RegPosLimit: case RegPosLimit + 1: *value = word(m_posMax, reg != RegPosLimit); break;
    case RegNegLimit: case RegNegLimit + 1: *value = word(m_posMin, reg != RegNegLimit); break;
    case RegPosition: case RegPosition + 1: *value = word(m_pos, reg != RegPosition); break;
    case RegStatus: *value = !m_ready ? 0 : m_trial ? 0x8000 : 0x4000; break;
    default: *value = m_regs[reg - First]; break;
    }
    return true;
}

void DriveMotion::setReady(bool ready)
{
    QMutexLocker lock(&m_mutex);
    m_ready = ready;
}

void DriveMotion::setTuneOutcome(quint16 status)
{
    QMutexLocker lock(&m_mutex);
    m_tuneOutcome = status;
}

void DriveMotion::setTuneTimeMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_tuneMs = ms;
}

void DriveMotion::setStartDelayMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_startDelayMs = ms;
}

void DriveMotion::setPosition(qint32 pos)
{
    QMutexLocker lock(&m_mutex);
    // Both limits collapse onto the new position, so the recorded travel starts afresh.
    m_pos = m_posMax = m_posMin = pos;
}

void DriveMotion::setLimits(qint32 negative, qint32 positive)
{
    QMutexLocker lock(&m_mutex);
    m_posMin = negative;
    m_posMax = positive;
}

qint32 DriveMotion::position() const
{
    QMutexLocker lock(&m_mutex);
    // Even a const query has to advance the model, or it would return the position of the last
    // access.
    const_cast<DriveMotion *>(this)->update();
    return qRound(m_pos);
}

qint32 DriveMotion::positiveLimit() const
{
    QMutexLocker lock(&m_mutex);
    return qRound(m_posMax);
}

qint32 DriveMotion::negativeLimit() const
{
    QMutexLocker lock(&m_mutex);
    return qRound(m_posMin);
}

bool DriveMotion::trialMode() const
{
    QMutexLocker lock(&m_mutex);
    return m_trial;
}

bool DriveMotion::moving() const
{
    QMutexLocker lock(&m_mutex);
    const_cast<DriveMotion *>(this)->update();
    // Pauses and the start delay count as moving, because their phase is not Idle.
    return m_phase != Idle || m_jogVelocity != 0;
}

int DriveMotion::movesCompleted() const
{
    QMutexLocker lock(&m_mutex);
    const_cast<DriveMotion *>(this)->update();
    return m_moves;
}

quint16 DriveMotion::reg(quint16 r) const
{
    QMutexLocker lock(&m_mutex);
    // Returns the stored word without advancing the model. Live positions and limits are kept
    // outside m_regs, so handleRead() is the way to get them.
    return (r >= First && r <= Last) ? m_regs[r - First] : 0;
}
