#ifndef DRIVEREGISTER_H
#define DRIVEREGISTER_H

// The drive's registers the worker reads and writes by address. A parameter Pxxyy is register
// 0xxx00 + yy. The store's register fields take their defaults from here.
namespace DriveRegister
{
enum : int {
    // Status cycle.
    RunMode = 0x0000,
    MotorModel = 0x0001,          // motor code; written between two 0x0014 writes
    PassWord = 0x000E,
    MotorModelUnlock = 0x0014,    // 2 opens the motor-model write, 1 closes it
    JogSpeed = 0x0604,            // P0604, rpm of the JOG test
    DriveModel = 0x1100,
    Restart = 0x1200,             // 1 soft restart, 2 fault reset / user parameter reset
    HistoryClear = 0x1201,        // 2 clears the alarm history
    JogCommand = 0x1202,          // JOG test run word
    TestRunCommand = 0x1203,      // inertia identification run word
    ServoStatus = 0x1300,
    TestRunState = 0x2D00,
    TestRunInertiaRatio = 0x2F31,
    SoftEStop = 0x0D05,           // 1 stops the motor, 0 releases the stop
    CurrentAlarm = 0x2F3D,
    AccessLevel = 0x2F3F,         // bits 0..2: password levels accepted

    // Sampler.
    SegmentSelect = 0x3207,       // segment of the capture memory to upload, 0 when done
    ScopeStatusWord = 0x3209,
    TriggerPositionSet = 0x3213,
    ScopeSetup = 0x320A,          // 0x320A..0x3214: the eleven capture set-up words
    ScopeCommand = 0x3214,        // 1 start, 2 stop
    CaptureState = 0x3215,
    TriggerPosition = 0x3216,
    CaptureBlockBase = 0xAD00,    // 64 blocks of 64 words, read with function 0x7B

    // Trial mode (JOG, positioning moves, auto-tuning, frequency response).
    TrialMode = 0x2F00,           // 60 in trial mode, 50 while a frequency test waits, 40 to leave
    TrialExcitation = 0x2F08,     // 1 entering, 0 leaving
    TrialJogSpeed = 0x2F09,
    TrialJogAccTime = 0x2F0A,
    TrialJog = 0x2F0B,            // 1 JOG+, 2 JOG-, 0 stop
    PositiveLimit = 0x2F0E,       // two registers
    NegativeLimit = 0x2F10,       // two registers
    CurrentPosition = 0x2F12,     // two registers
    MoveRunMode = 0x2F16,
    MoveRun = 0x2F17,             // run command of a positioning move, 0 stops
    WaitTime = 0x2F18,
    AllowedMaxSpeed = 0x2F19,
    AllowedMaxLoad = 0x2F1A,
    AllowedMaxDisplacement = 0x2F1B,
    TrialStatus = 0x2F1C,         // status word; 0x4000 lets a frequency test run
    TrialJogArm = 0x2F1D,         // 0 before a JOG starts, 1 when leaving the trial mode
    MaxMoveSpeed = 0x2F1E,
    AccDecTime = 0x2F1F,
    TuneRun = 0x2F21,             // 1 starts the tuning read-back, 0 cancels
    MCSampleFreq = 0x2F33,
    MCState = 0x2F37,             // 3 = data ready

    // Gain and tuning parameters read back by the wizard.
    TuneMode = 0x0300,
    RigidityLevel = 0x0301,
    InertiaRatio = 0x0302,
    AdaptiveFilterMode = 0x0E00,
    NotchFirst = 0x0E01,          // 0x0E01..0x0E0C: four notch filters of three words
    NotchLast = 0x0E0C,
    TorqueCompensation = 0x0E16,
    ForwardFriction = 0x0E17,
    ReverseFriction = 0x0E18,
    VibrationThreshold = 0x0E24,
    OnlineInertiaMode = 0x0E2D
};

// Words of the JOG test's run register (JogCommand) and of the identification test run's
// (TestRunCommand).
enum RunWord : int {
    RunWordIdle = 0,        // test run: servo off
    RunWordEnable = 1,      // servo on, standing
    RunWordForward = 0x11,  // servo on, turning forward while the button is held
    RunWordReverse = 0x21,  // servo on, turning in reverse while the button is held
    RunWordServoOff = 0x80  // JOG test: servo off
};

// Values of TrialJog.
enum TrialJogWord : int { TrialJogStop = 0, TrialJogPlus = 1, TrialJogMinus = 2 };
}

#endif // DRIVEREGISTER_H
