#ifndef DRIVE_MOTION_H
#define DRIVE_MOTION_H

#include <QElapsedTimer>
#include <QMutex>
#include <QtGlobal>
#include <functional>

// The drive's trial mode as the simulated drive models it (registers 0x2F00..0x2F2A): entering
// and leaving it, JOG at the JOG speed, single and continuous positioning moves over the set
// distance, the limit positions that follow the motor, the status word 0x2F1C, and the
// auto-tuning run whose status 0x2F05 ends at 72 (tuned: some gains change) or 80 (failed).
// Positions are in 0.0001 revolution, speeds in rpm; the model advances with the clock
// whenever a register is touched.
class DriveMotion
{
public:
    enum : quint16 {
        RegMode = 0x2F00,     // 60 trial mode, 40 leave, 50 frequency test
        RegTuneStatus = 0x2F05,
        RegEnable = 0x2F08,
        RegJogSpeed = 0x2F09,
        RegJogAcc = 0x2F0A,
        RegJog = 0x2F0B,      // 1 JOG+, 2 JOG-, 0 stop
        RegPosLimit = 0x2F0E, // two registers, low word first
        RegNegLimit = 0x2F10,
        RegPosition = 0x2F12,
        RegDistance = 0x2F14,
        RegRunMode = 0x2F16,  // 0 single, 1 continuous
        RegRun = 0x2F17,      // 1 forward, 2 reverse, 0 stop
        RegWait = 0x2F18,
        RegStatus = 0x2F1C,
        RegJogLock = 0x2F1D,  // JOG only moves while 0
        RegMoveSpeed = 0x2F1E,
        RegTuneRun = 0x2F21,  // 1 start tuning, 0 cancel
        First = 0x2F00,
        Last = 0x2F2A,
    };

    // setRegister writes a register outside the trial group (the gains changed by tuning).
    explicit DriveMotion(std::function<void(quint16, quint16)> setRegister = {});

    bool handleWrite(quint16 reg, quint16 value);
    bool handleRead(quint16 reg, quint16 *value);

    // Test knobs.
    void setReady(bool ready);           // 0x2F1C reads 0 while not ready
    void setTuneOutcome(quint16 status); // 72 or 80 (default 72)
    void setTuneTimeMs(int ms);          // default 400
    void setStartDelayMs(int ms);        // from the run command to the first motion (default 150)
    void setPosition(qint32 pos);
    // The travel so far: the limits 0x2F10 and 0x2F0E, as after moves out to them and back.
    void setLimits(qint32 negative, qint32 positive);

    qint32 position() const;
    qint32 positiveLimit() const;
    qint32 negativeLimit() const;
    bool trialMode() const;
    bool moving() const;
    int movesCompleted() const; // single moves back at their start
    quint16 reg(quint16 r) const;

    // Gains a successful tuning writes (register, value), for comparison.
    static const quint16 TunedGains[][2];
    static const int TunedGainCount;

private:
    void update();
    void advance(double ms);
    void stop();
    double distance() const;

    mutable QMutex m_mutex;
    std::function<void(quint16, quint16)> m_set;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    quint16 m_regs[Last - First + 1] = {};
    bool m_trial = false;
    bool m_ready = true;
    double m_pos = 0;
    double m_posMax = 0;
    double m_posMin = 0;
    double m_jogVelocity = 0; // units per ms

    enum Phase { Idle, Starting, Out, WaitOut, Back, WaitBack };
    Phase m_phase = Idle;
    double m_start = 0;
    double m_target = 0;
    double m_phaseLeft = 0; // ms left of a wait
    bool m_continuous = false;
    int m_moves = 0;
    int m_startDelayMs = 150;

    bool m_tuning = false;
    double m_tuneElapsed = 0;
    int m_tuneMs = 400;
    quint16 m_tuneOutcome = 72;
};

#endif // DRIVE_MOTION_H
