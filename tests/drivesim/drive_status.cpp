/*
 * Models the drive's status words and single commands on top of the register store. The
 * constructor hooks the registers that need more than storage; the rest are plain registers that
 * the setters fill and the getters read. Commands arrive in writeHook on the server thread, which
 * updates the private state under m_mutex and mirrors the visible part into registers, while test
 * code reads the counters and flags under the same lock. A burnt motor code travels from pending
 * to burnt to the motor code register over three separate commands.
 */
#include "drive_status.h"

#include "drivesim.h"

#include <QMutexLocker>

namespace
{
enum : quint8 { IllegalValue = 3, DeviceFailure = 4, DeviceBusy = 6 };
}

DriveStatus::DriveStatus(DriveSim &sim)
    : m_sim(sim)
{
    DriveModel &model = sim.model();
    // Matches m_eStop being false at the start: state 1 is what releasing the stop also writes.
    model.setReg(RegServoState, 1);
    auto write = [this](quint16 addr, quint16 value) { return writeHook(addr, value); };
    auto read = [this](quint16 addr, quint16 &value) { return readHook(addr, value); };
    for (quint16 reg : {RegMotorCode, RegPassword, RegMotorWrite, RegEStop, RegCommand})
        model.addWriteHook(reg, reg, write);
    model.addReadHook(RegAccess, RegAccess, read);
    model.addReadHook(RegInertiaRatio, RegInertiaRatio, read);
}

void DriveStatus::setAlarm(quint16 alarm) { m_sim.setRegister(RegAlarm, alarm); }
void DriveStatus::setServoState(quint16 state) { m_sim.setRegister(RegServoState, state); }
void DriveStatus::setRunMode(quint16 mode) { m_sim.setRegister(RegRunMode, mode); }
void DriveStatus::setDriveModel(quint16 model) { m_sim.setRegister(RegDriveModel, model); }
void DriveStatus::setMotorCode(quint16 code) { m_sim.setRegister(RegMotorCode, code); }
void DriveStatus::setInertiaRatio(quint16 ratio) { m_sim.setRegister(RegInertiaRatio, ratio); }

void DriveStatus::setPasswords(quint16 developer, quint16 user, quint16 factory)
{
    QMutexLocker lock(&m_mutex);
    m_passwords[0] = developer;
    m_passwords[1] = user;
    m_passwords[2] = factory;
}

void DriveStatus::setEStopBusy(int n)
{
    QMutexLocker lock(&m_mutex);
    m_eStopBusy = n;
}

quint16 DriveStatus::accessBits() const { return m_sim.registerValue(RegAccess) & 7; }

bool DriveStatus::eStopActive() const
{
    QMutexLocker lock(&m_mutex);
    return m_eStop;
}

int DriveStatus::restarts() const
{
    QMutexLocker lock(&m_mutex);
    return m_restarts;
}

int DriveStatus::factoryRestores() const
{
    QMutexLocker lock(&m_mutex);
    return m_restores;
}

quint16 DriveStatus::burntMotorCode() const
{
    QMutexLocker lock(&m_mutex);
    return m_burnt;
}

quint16 DriveStatus::jogWord() const { return m_sim.registerValue(RegJogWord); }
quint16 DriveStatus::testRunWord() const { return m_sim.registerValue(RegTestRunWord); }

int DriveStatus::writeHook(quint16 addr, quint16 value)
{
    QMutexLocker lock(&m_mutex);
    switch (addr) {
    case RegPassword: {
        // Same order as m_passwords, since one index picks both the password and its bit.
        static const quint16 bits[3] = {DeveloperBit, UserBit, FactoryBit};
        quint16 access = m_sim.registerValue(RegAccess);
        for (int i = 0; i < 3; ++i) {
            // Bits add up over several writes: with the defaults, 1111 gives access 1 and a
            // following 2222 gives 3. Only a soft restart takes them back here.
            if (value == m_passwords[i])
                access |= bits[i];
        }
        m_sim.setRegister(RegAccess, access);
        // The password register never reads back what was typed.
        return DriveModel::Handled;
    }
    case RegMotorWrite:
        if (value == 2) {
            m_motorOpen = true;
            // Opening again forgets a code taken earlier, so a burn needs a code written after the
            // latest opening.
            m_pendingSet = false;
        } else if (value == 1) {
            // Closing without a pending code is accepted but leaves the earlier burnt code as it
            // was.
            if (m_motorOpen && m_pendingSet)
                m_burnt = m_pendingCode;
            m_motorOpen = false;
        } else {
            return IllegalValue;
        }
        return 0;
    case RegMotorCode:
        if (!m_motorOpen)
            return DeviceFailure;
        m_pendingCode = value;
        m_pendingSet = true;
        // The running motor model changes only at the next restart.
        return DriveModel::Handled;
    case RegCommand:
        if (value == 1) {
            ++m_restarts;
            m_sim.setRegister(RegAccess, 0);
            // Zero stands for nothing burnt. The code is kept after use, so each later restart
            // applies it again.
            if (m_burnt != 0)
                m_sim.setRegister(RegMotorCode, m_burnt);
        } else if (value == 2) {
            ++m_restores;
            m_sim.setRegister(RegAlarm, 0);
        } else {
            return IllegalValue;
        }
        return 0;
    case RegEStop:
        // Busy is tested before the value, so an illegal value uses up a refusal too. After
        // setEStopBusy(2) two writes get exception 6 and the third is judged normally.
        if (m_eStopBusy > 0) {
            --m_eStopBusy;
            return DeviceBusy;
        }
        if (value > 1)
            return IllegalValue;
        m_eStop = value == 1;
        m_sim.setRegister(RegServoState, m_eStop ? 0 : 1);
        return 0;
    default:
        return 0;
    }
}

quint8 DriveStatus::readHook(quint16 addr, quint16 &value)
{
    if (addr == RegInertiaRatio) {
        // While the identification test run turns the motor the estimate settles upwards; with
        // the motor at rest it keeps what it has reached.
        const quint16 word = m_sim.registerValue(RegTestRunWord);
        QMutexLocker lock(&m_mutex);
        // The step grows by one per read, not with time, and is added to the stored ratio without
        // changing it. A stored 200 reads 201, then 202 during the run, and stays 202 once the
        // word changes.
        if (word == 0x11 || word == 0x21)
            ++m_ratioStep;
        value = quint16(value + m_ratioStep);
    }
    return 0;
}
