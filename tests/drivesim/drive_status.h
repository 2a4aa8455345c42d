#ifndef DRIVE_STATUS_H
#define DRIVE_STATUS_H

#include <QMutex>
#include <QtGlobal>

class DriveSim;

// The drive's status registers and single commands as the simulated drive models them:
//  - status words read by the status cycle: current alarm 0x2F3D, servo state 0x1300, run mode
//    0x0000, drive model 0x1100, access bits 0x2F3F (bit 0 developer, bit 1 user, bit 2
//    manufacturer), inertia ratio 0x2F31 (moves while an identification test run turns, and keeps
//    what it reached when the motor stands);
//  - passwords written to 0x000E: the matching level's bit is set in 0x2F3F; any other value is
//    echoed and grants nothing;
//  - the motor-model burn sequence: 0x0014 = 2 opens the motor code for writing, 0x0001 = code
//    is then taken (refused with exception 4 while closed), 0x0014 = 1 burns it; the burnt code
//    becomes the motor model (read at 0x0001) at the next soft restart;
//  - 0x1200 = 1 soft restart (access bits cleared, burnt motor code applied), 0x1200 = 2 factory
//    restore (alarm cleared); other values are refused with exception 3;
//  - the soft emergency stop 0x0D05: 1 stops (servo state 0), 0 releases (servo state 1);
//  - the JOG test word 0x1202, JOG speed 0x0604 and test-run word 0x1203, kept as written.
// Detach (or destroy) before the drive.
class DriveStatus
{
public:
    enum : quint16 {
        RegRunMode = 0x0000,
        RegMotorCode = 0x0001,
        RegPassword = 0x000E,
        RegMotorWrite = 0x0014,
        RegJogSpeed = 0x0604,
        RegEStop = 0x0D05,
        RegDriveModel = 0x1100,
        RegCommand = 0x1200,
        RegJogWord = 0x1202,
        RegTestRunWord = 0x1203,
        RegServoState = 0x1300,
        RegInertiaRatio = 0x2F31,
        RegAlarm = 0x2F3D,
        RegAccess = 0x2F3F,
    };
    enum : quint16 { DeveloperBit = 1, UserBit = 2, FactoryBit = 4 };

    explicit DriveStatus(DriveSim &sim);

    // Status words as the drive reports them.
    void setAlarm(quint16 alarm);
    void setServoState(quint16 state);
    void setRunMode(quint16 mode);
    void setDriveModel(quint16 model);
    void setMotorCode(quint16 code);
    void setInertiaRatio(quint16 ratio);
    // The three passwords (defaults 1111 developer, 2222 user, 3333 manufacturer).
    void setPasswords(quint16 developer, quint16 user, quint16 factory);
    // The next n writes to the emergency-stop register are refused with exception 6 (busy).
    void setEStopBusy(int n);

    quint16 accessBits() const;
    bool eStopActive() const;
    int restarts() const;
    int factoryRestores() const;
    // Code burnt by the last 0x0014 = 1 (0 when none).
    quint16 burntMotorCode() const;
    quint16 jogWord() const;
    quint16 testRunWord() const;

private:
    int writeHook(quint16 addr, quint16 value);
    quint8 readHook(quint16 addr, quint16 &value);

    DriveSim &m_sim;
    mutable QMutex m_mutex;
    quint16 m_passwords[3] = {1111, 2222, 3333};
    bool m_motorOpen = false;
    quint16 m_pendingCode = 0;
    bool m_pendingSet = false;
    quint16 m_burnt = 0;
    bool m_eStop = false;
    int m_eStopBusy = 0;
    int m_restarts = 0;
    int m_restores = 0;
    quint16 m_ratioStep = 0;
};

#endif // DRIVE_STATUS_H
