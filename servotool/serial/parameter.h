#ifndef PARAMETER_H
#define PARAMETER_H

// The program-wide blackboard between the windows (GUI thread) and the serial worker MyThread.
//
// A window fills the fields of its request, then raises the request flag (and, for jobs of the
// request branch, clears _modbus.CyclicPoll). From then until the worker clears the flag or emits
// the job's completion signal, the request's fields belong to the worker; results are read by the
// window in the slot of that signal. Request flags, status words and counters that one thread
// writes while the other may read them are std::atomic (plain assignment and reading still work:
// seq_cst, which includes release on set and acquire on read). Containers that both threads touch
// while a job runs carry their own QMutex. Fields only the GUI thread uses, constants filled by
// the constructors and results handed over by a queued signal stay plain.
// Where a template has to deduce the type (qMax, qBound) or a ?: mixes an atomic with a number,
// read the atomic with .load().

#include "serial/driveregister.h"
#include "serial/workerwake.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPointF>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <atomic>

// One register of a script or read-back list: the worker reads or writes Register, the reply
// side stores what it received into Value.
struct REGISTER_PAIR
{
    quint16 Register;
    quint16 Value;
};

// The same for 32-bit settings and positions.
struct REGISTER_PAIR32
{
    qint32 Register;
    qint32 Value;
};

// Link control and the record of requests sent.
struct MODBUS_PARA
{
    // The worker's poll loop runs while set; cleared when a project or the main window closes.
    std::atomic<bool> LoopRun{true};
    // 1: link idle, the loop runs the status cycle; 0: a request is pending.
    WakingAtomic<bool> CyclicPoll{true};

    // Guards ReceiveData and the three request lists. The worker fills them; they are emptied
    // together through ModbusFrame::clearRequests(). Hold it only for the copy or the edit.
    QMutex Mutex;
    QByteArray ReceiveData;
    // One entry each per request written while the port is open, oldest first. Only the oldest
    // entry is ever consulted, so recordRequest() keeps it and bounds the rest.
    QList<int> RequestType;
    QList<int> RequestData;
    QList<int> RequestAddress;

    // Modbus slave address, first byte of every frame (station number of the serial dialog).
    std::atomic<quint16> DiviceNum{1};
    // Word order of 32-bit values in frames and replies: set = low word first.
    std::atomic<bool> LowWordFirst{true};
    std::atomic<bool> SerialOpen{false};
    // The worker's port is open, and its last error code (E_... of qextserialbase.h), published
    // by the worker after each open and close: the port object belongs to the worker's thread, and
    // the windows read these instead.
    std::atomic<bool> PortOpen{false};
    std::atomic<int> PortError{0};
    // Set by the worker before it ends the jobs of a closed, failed, gone or silent link, cleared
    // when the link is up again: a job's failure report read while it is set was the lost link.
    std::atomic<bool> LinkDown{true};
};

// Parameter catalogue state shared by the parameter page and the transfer dialogs (GUI thread).
struct PARATABLE_PARA
{
    PARATABLE_PARA();

    QStringList GroupList;     // groups offered with developer-level access
    QStringList GroupListLock; // groups offered otherwise
    QString CurGroup{QStringLiteral("P")};
    QString ReadFilter;
    QString WriteFilter;
    QString DownloadFilter;
    QMap<int, int> DefaultValue;
    QMap<QString, QString> CurValue; // "P0104" -> current value text
    QMap<int, quint16> DefaultValueU;
    QMap<int, bool> ChangedMark;
    QMap<QString, QString> ComParaMap; // communication number -> parameter number
    QString GroupKind{QStringLiteral("N")};
};

// JOG test page; served by the status cycle.
struct JOG_PARA
{
    WakingAtomic<quint8> EnterRequest{0};
    WakingAtomic<bool> ServoOn{false};
    std::atomic<quint8> ButtonChanged{0};
    WakingAtomic<quint8> ButtonReleased{1};
    std::atomic<qint32> Direction{0}; // 0 none, 1 left button, 2 right button
    std::atomic<qint32> Speed{0};     // rpm, goes to 0x0604 when a button goes down
    // Number of the servo off last asked for with EnterRequest, and of the last one the drive
    // echoed: an echo answers only the servo off it was written for.
    std::atomic<quint32> ServoOffAsked{0};
    std::atomic<quint32> ServoOffEchoed{0};
};

// The three value windows of the status window.
struct MONITOR_PARA
{
    std::atomic<quint8> Enable{0};
    // Register of window i: parameter Pxxyy reads register 0xxx00 + yy.
    std::atomic<qint32> Register[3]{{0x0B00}, {0x0B00}, {0x0B00}};
    std::atomic<qint32> Value[3]{{0}, {0}, {0}};
    QString Text[3]{QStringLiteral("00"), QStringLiteral("00"), QStringLiteral("00")};
    double ScaledValue[3]{1.0, 1.0, 1.0};
};

// Alarm history, current alarm and alarm commands.
struct ALARM_PARA
{
    enum { RecordCount = 10 };

    std::atomic<quint8> ReadRequest{0};
    // History rows, filled by the worker, read after readAlarmFinish.
    QString Code[RecordCount]{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                              QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                              QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                              QStringLiteral("0")};
    qint32 Time[RecordCount]{};
    qint16 Speed[RecordCount]{};
    qint16 CurrentU[RecordCount]{};
    qint16 CurrentV[RecordCount]{};
    quint16 BusVoltage[RecordCount]{};
    qint32 InputState[RecordCount]{};
    qint32 OutputState[RecordCount]{};
    // [0] record selector; then code, time (two registers), speed, U current, V current,
    // bus voltage, inputs, outputs.
    qint32 Register[9]{0x1339, 0x133A, 0x133C, 0x133E, 0x133F, 0x1340, 0x1341, 0x1342, 0x1343};
    std::atomic<qint32> RecordIndex{0}; // record number echoed by the drive: row of the arrays
    std::atomic<qint32> ReadIndex{0};   // next record 0..9 to select
    std::atomic<quint8> ClearRequest{0};
    std::atomic<quint16> CurAlarm{0}; // register 0x2F3D
    QString CurAlarmText{QStringLiteral("0")};
    std::atomic<quint8> ResetRequest{0}; // fault reset, 0x1200 = 2
};

// The read, write and download batches. Entry i of every list of a batch belongs to item i.
struct PARATRANSFER_PARA
{
    std::atomic<bool> ReadRequest{false};
    std::atomic<bool> WriteRequest{false};
    std::atomic<bool> DownloadRequest{false};
    std::atomic<bool> ReadOver{false};
    std::atomic<bool> WriteOver{false};
    std::atomic<bool> DownloadOver{false};
    std::atomic<bool> RestartAfterDownload{true};
    std::atomic<bool> DownloadOK{false};
    std::atomic<quint16> RetryCount{0};
    quint16 ReadTotal = 0;
    quint16 ReadSuccess = 0;
    quint16 ReadFail = 0;

    // Guards the lists below while a batch runs: the worker appends to ReadValue and ResultCode
    // while the dialog reads earlier entries in its progress slot.
    QMutex Mutex;
    QList<int> ReadAddress;
    QList<int> ReadRow;
    QList<qint16> ReadWidth; // 16, 32 or 64
    QList<int> ReadMin;      // a negative minimum means the value is signed
    QList<int> ReadValue;
    QList<qint16> ResultCode;
    std::atomic<qint32> ReadIndex{0};
    // Empties the read batch's lists and its place in them, before a new batch is queued.
    void clearReadLists();
    std::atomic<qint32> WriteIndex{0};
    QList<int> WriteAddress;
    QList<int> WriteValue;
    QList<int> WriteRow;
    QList<qint16> WriteWidth;
    std::atomic<qint32> DownloadIndex{0};
    QList<int> DownloadAddress;
    QList<int> DownloadValue;
    QList<int> DownloadRow;
    QList<qint16> DownloadWidth;
};

// Access levels, password, motor model, restart command.
struct ACCESS_PARA
{
    // Register 0x2F3F: bit 0 developer, bit 1 user, bit 2 manufacturer password accepted.
    std::atomic<quint16> PassWordState{0};
    std::atomic<quint16> PassWord{0};
    std::atomic<bool> PassWordRequest{false};
    std::atomic<quint16> MotorID{0};
    std::atomic<bool> MotorIDRequest{false};
    std::atomic<quint16> MotorCode{0};
    std::atomic<quint16> MotorWriteStep{0}; // 2 start, 1 finish, 0 idle
    std::atomic<bool> MotorWriteDone{false};
    std::atomic<bool> MotorCodePending{false};
    bool FactoryMode = false;   // GUI thread only
    bool DeveloperMode = false; // GUI thread only
    std::atomic<quint16> RestartCmd{0}; // 1 soft restart, 2 factory restore
};

// Digital input and output terminal configuration.
struct DIDO_PARA
{
    DIDO_PARA();

    enum {
        DIFunctionCount = 40,
        DOFunctionCount = 19,
        DILogicCount = 5,
        DOLogicCount = 2,
        LogicOffset = 0x10 // the logic register of a terminal follows its function register
    };

    std::atomic<bool> ReadRequest{false};
    std::atomic<bool> WriteRequest{false};
    qint32 DIRegister[4]{0x104, 0x105, 0x106, 0x107}; // P0104..P0107
    qint32 DORegister[4]{0x200, 0x201, 0x202, 0x203}; // P0200..P0203
    QString DIFunctionName[DIFunctionCount];
    QString DOFunctionName[DOFunctionCount];
    QString DILogicName[DILogicCount];
    QString DOLogicName[DOLogicCount];
    qint16 DIFunction[4]{};
    qint16 DILogic[4]{};
    qint16 DOFunction[4]{};
    qint16 DOLogic[4]{};
};

// Inertia identification and its test run.
struct GAIN_PARA
{
    enum { ConfigCount = 9, RatioIndex = 4 };

    std::atomic<quint8> ReadConfigRequest{0};
    std::atomic<quint8> WriteConfigRequest{0};
    qint32 ConfigRegister[ConfigCount]{0x300, 0x301, 0x305, 0x306, 0x302, 0xE2E, 0xE2F, 0xE30, 0xE31};
    // [4] is the load inertia ratio in 0.01 units.
    qint16 paraConfigData[ConfigCount]{0, 12, 250, 1000, 100, 0, 600, 200, 300};
    std::atomic<qint32> ReadSent{0};
    std::atomic<qint32> ReadDone{0};
    std::atomic<qint32> WriteSent{0};
    std::atomic<qint32> WriteDone{0};
    // Low 32 bits of the millisecond clock; worker thread only.
    qint32 ReadTime = 0;
    qint32 ReadReplyTime = 0;
    qint32 WriteTime = 0;
    qint32 WriteReplyTime = 0;
    quint8 ReadFail[ConfigCount]{};
    quint8 WriteFail[ConfigCount]{};
    std::atomic<quint8> RatioReadRequest{0};
    std::atomic<quint8> RatioReadPending{1};
    std::atomic<quint16> RatioReadResult{0};
    std::atomic<quint8> RatioWriteRequest{0};
    std::atomic<quint8> RatioWritePending{1};
    std::atomic<quint16> RatioWriteResult{0};
    WakingAtomic<quint8> TestRunEnable{0};
    std::atomic<quint8> TestRunStart{1};
    WakingAtomic<quint8> TestRunLeft{0};
    WakingAtomic<quint8> TestRunRight{0};
    std::atomic<quint16> InertiaRatio{0}; // live ratio during the test run, 0.01 units
    // Set by the worker once it has put the drive in the test run on this link, cleared when
    // the drive has echoed the servo off or the link has gone.
    WakingAtomic<quint8> TestRunServoOn{0};
};

// Soft emergency stop.
struct ESTOP_PARA
{
    WakingAtomic<bool> StopRequest{false};
    WakingAtomic<bool> ReleaseRequest{false};
    // The operator's E-stop stands from its request until its release is asked for; motion starts
    // are refused meanwhile. Read and written in the GUI thread only.
    bool Engaged = false;
    qint32 Register = DriveRegister::SoftEStop;
};

// Oscilloscope: capture set-up, request flags, sample rings and cursor state.
struct DATACURVE_PARA
{
    DATACURVE_PARA();

    enum {
        SourceCount = 50, // signal sources the drive can record; index 0 = channel unused
        ChannelCount = 4,
        RingSize = 1024,
        ScopeWordCount = 11
    };

    QStringList ChannelName;
    qint32 ChannelRange[SourceCount][2]{}; // minimum, maximum of a trigger level
    quint16 ChannelCode[SourceCount]{};    // source code sent to the drive
    float ChannelScale[SourceCount]{};     // raw sample -> display unit
    qint32 ScopeRegister = DriveRegister::ScopeSetup; // ScopeData[i] goes to ScopeRegister + i
    qint32 CommandRegister = DriveRegister::ScopeCommand; // 1 start, 2 stop
    // [0] mode (10 single, 11 continuous), [1] period factor, [2] CH1 code << 8 | CH2 code,
    // [3] CH3 code << 8 | CH4 code, [4..9] trigger words, [10] 1 = start.
    qint32 ScopeData[ScopeWordCount]{};
    std::atomic<quint8> SingleStart{0};
    std::atomic<quint8> SingleArmed{0};
    std::atomic<quint8> UploadNext{0};
    std::atomic<quint8> UploadDone{0};
    std::atomic<quint8> UploadIdle{1};
    std::atomic<qint32> UploadAddress{DriveRegister::CaptureBlockBase}; // next 64-word block, 0xAD00..0xAD3F
    qint32 SampleBuffer[ChannelCount][RingSize]{};
    quint16 FrequencyFactor = 10; // sampling period in 62.5 us units
    quint16 ChannelSource[ChannelCount]{}; // ChannelCode of the source chosen for CH1..CH4
    quint16 ChannelIndex[ChannelCount]{};  // source index chosen for CH1..CH4, 0 = off
    quint8 ChannelChanged = 0;             // a channel's source changed since the set-up was saved
    QStringList TriggerSourceName;         // digital trigger sources of the trigger dialog
    std::atomic<quint16> Progress{0};
    QString ProgressText{QStringLiteral("伺服数据处理中")};
    std::atomic<quint8> ContinuousStart{0};
    std::atomic<quint8> ContinuousRunning{0};
    std::atomic<quint8> ContinuousStop{0};
    // Guards ContinuousData: the worker appends groups while the oscilloscope takes them.
    QMutex ContinuousMutex;
    QList<QByteArray> ContinuousData; // sample groups as hex text
    qint32 ContinuousGroup = 0;
    quint32 ContinuousCount = 0; // points drawn since continuous sampling started
    std::atomic<quint16> TriggerPosition{0};
    std::atomic<quint16> TriggerPositionSet{0};
    quint16 RotateIndex = 0;
    std::atomic<quint8> TriggerEnable{0};
    std::atomic<quint8> TriggerMode{1};
    std::atomic<quint16> SampleSegment{0};
    std::atomic<quint8> SegmentStart{1};
    quint8 TracerOn = 0;
    quint8 XDistanceOn = 0;
    float XDistance = 10.0f;
    quint8 YDistanceOn = 0;
    float YDistance = 10.0f;
    quint16 YReferenceAxis = 0;
    double AxisSpan[4]{1.0, 1.0, 1.0, 1.0}; // zoom the oscilloscope keeps per channel axis
    double ChannelOffset[ChannelCount]{};
    double AxisRatio[3]{1.0, 1.0, 1.0};
    quint8 ContinuousTracerShown = 0; // read-out line (tracer) of the continuous plot shown
    std::atomic<quint8> ContinuousFirst{0};
};

// Hand-over of oscilloscope curves to the spectrum computation (handed over by queued signals).
// The spectrum window's curves and spectra are QCustomPlot's own point containers, handed over
// shared instead of copied: four curves of 400000 points cost nothing to pass. A container, once
// handed to the other thread, is not changed again; a graph keeps a copy-on-write copy of it.
class QCPGraphData;
template<class DataType> class QCPDataContainer;
typedef QCPDataContainer<QCPGraphData> QCPGraphDataContainer;

struct FFT_PARA
{
    QList<QSharedPointer<const QCPGraphDataContainer>> Data; // per plotted channel with data: (time in ms, value)
    QColor Color[4]{QColor(Qt::green), QColor(), QColor(), QColor()};
    QString Name[4];                // "NULL" for a channel without data
    QList<QSharedPointer<const QCPGraphDataContainer>> Spectrum; // per channel position: (frequency in Hz, modulus)
    double RangeLower = 0;
    double RangeUpper = 0;
};

// Colours and widths of the plot cursors.
struct CURSOR_PARA
{
    QColor TracerLineColor;
    QColor TracerSelectColor;
    QColor TracerBackColor;
    qint32 TracerLineWidth = 0;
    QColor VernierXLineColor;
    QColor VernierXSelectColor;
    QColor VernierXBackColor;
    qint32 VernierXLineWidth = 0;
    QColor VernierYLineColor;
    QColor VernierYSelectColor;
    QColor VernierYBackColor;
    qint32 VernierYLineWidth = 0;
};

// Scalar smoothing filter of the frequency-response curves.
struct KALMAN_PARA
{
    double X = 0;
    double K = 1;
    double A = 1;
    double H = 1;
    double Q = 0.05;
    double R = 0.1;
    double P = 0.1;
    double B = 0.1;
    double U = 0;
};

// Mechanical-characteristic (frequency-response) test.
struct MC_PARA
{
    enum { SampleCount = 4096, SpectrumPoints = 2049 };
    // Why a test ended without its recordings (MyThread::MCTestFailed).
    enum TestFailure { DriveNotReady = 1, TestLinkLost = 2 };

    // [0] frequency, [1] phase difference, [2] frequency, [3] gain difference.
    double Spectrum[4][SampleCount]{};
    double ResultLow = 0;
    double ResultHigh = 0;
    QVector<double> Work0; // Response samples taken for the transform
    QVector<double> Work1; // Command samples taken for the transform
    quint16 Step = 1;      // every Step-th recorded sample is taken
    std::atomic<quint8> TestRunning{0};
    quint8 TracerOn = 0;
    quint16 ReadyRegister = DriveRegister::TrialStatus;
    static constexpr quint16 ReadyToRun = 0x4000; // the ready word that lets the test run
    std::atomic<quint16> ReadyValue{0};
    std::atomic<quint8> ClosedLoop{1};
    REGISTER_PAIR PreScript[3]{{0x320A, 3}, {0x3213, 0}, {0x3216, 0}};
    quint16 FreqRegister = DriveRegister::MCSampleFreq;
    std::atomic<quint16> SampleFreq{16000}; // Hz
    REGISTER_PAIR RunScript[8]{{0x2F34, 10}, {0x2F37, 0}, {0x2F38, 1}, {0x2F01, 0},
                               {0x2F36, 0},  {0x2F00, 50}, {0x2F08, 1}, {0x2F36, 1}};
    // Speed command amplitude 1..50: the value written to 0x2F34.
    quint16 &SpeedAmplitude = RunScript[0].Value;
    quint16 StateRegister = DriveRegister::MCState;
    std::atomic<quint16> TestState{1}; // the drive reports 3 when the excitation is done
    REGISTER_PAIR StopScript[3]{{0x2F36, 0}, {0x2F08, 0}, {0x2F00, 40}};
    quint16 SegmentRegister = DriveRegister::SegmentSelect;
    std::atomic<quint16> UploadSegment{0};
    std::atomic<quint16> UploadAddress{DriveRegister::CaptureBlockBase};
    qint16 Response[SampleCount]{}; // segment 0
    qint16 Command[SampleCount]{};  // segment 1
    KALMAN_PARA Kalman;

    MC_PARA() = default;
    MC_PARA(const MC_PARA &) = delete;
    MC_PARA &operator=(const MC_PARA &) = delete;
};

// JOG, positioning trial and auto-tuning wizard.
struct JOGANDGAIN_PARA
{
    JOGANDGAIN_PARA();
    JOGANDGAIN_PARA(const JOGANDGAIN_PARA &) = delete;
    JOGANDGAIN_PARA &operator=(const JOGANDGAIN_PARA &) = delete;

    enum {
        ReadCount = 30,
        WriteCount = 15,
        SettingsCount = 11,
        TuneListCount = 15,
        TuneResultCount = 12,
        ResultCount = 11
    };

    std::atomic<quint8> ReadAllRequest{0};
    WakingAtomic<quint8> CloseRequest{0};
    std::atomic<quint8> EnableRequest{0};
    WakingAtomic<quint8> DisableRequest{0};
    std::atomic<quint8> JogEnabled{0};
    std::atomic<qint32> StatusWord{0}; // 0x2F1C: 0x8000 JOG allowed, 0x4000, 0xC000

    // (register, register count) read by ReadAllRequest.
    REGISTER_PAIR ReadRegister[ReadCount];
    quint16 JogSpeed = 100;
    quint16 JogAccTime = 50;
    qint32 MoveDistance = 10000; // 0.0001 revolution
    qint32 MaxMoveSpeed = 600;
    qint32 AccDecTime = 100;
    qint32 WaitTime = 500;
    qint32 AllowedMaxSpeed = 1000;
    qint32 AllowedMaxLoad = 1500;       // 0.1 %
    qint32 AllowedMaxDisplacement = 100; // 0.1 revolution
    quint16 TuneMode = 0;
    quint16 RigidityLevel = 0;
    quint16 OnlineInertiaMode = 0;
    quint16 InertiaRatio = 0;
    quint16 TorqueCompensation = 0;
    quint16 ForwardFriction = 0;
    quint16 ReverseFriction = 0;
    quint16 AdaptiveFilterMode = 0;
    quint16 Notch[4][3]{}; // per filter: frequency, bandwidth, attenuation (0xE01..0xE0C)
    quint16 VibrationThreshold = 0;

    // Entering trial mode writes the nine settings, then WriteDefault to the last six.
    quint16 WriteRegister[WriteCount]{0x2F09, 0x2F0A, 0x2F14, 0x2F1E, 0x2F1F, 0x2F18, 0x2F19, 0x2F1A,
                                      0x2F1B, 0x2F0B, 0x2F0C, 0x2F1D, 0x2F01, 0x2F00, 0x2F08};
    quint16 WriteDefault[6]{0, 0, 1, 1, 60, 1};

    std::atomic<quint8> JogSpeedChanged{0};
    std::atomic<quint8> JogAccChanged{0};
    std::atomic<quint8> JogActive{0};
    WakingAtomic<quint8> JogReleased{0};
    // The wizard's JOG button state machine.
    enum JogStateValue : quint16 {
        JogStopped = 0,
        JogPlusAsked = 1,
        JogPlusStopping = 2,
        JogPlusRunning = 3,
        JogMinusAsked = 4,
        JogMinusStopping = 5,
        JogMinusRunning = 6
    };
    // The state a running or asked-for JOG goes to when its button is let go.
    static quint16 stoppingStateOf(quint16 state) { return state < JogMinusAsked ? JogPlusStopping : JogMinusStopping; }
    std::atomic<quint16> JogState{JogStopped};
    quint16 JogRegister = DriveRegister::TrialJog; // 1 JOG+, 2 JOG-, 0 stop

    // Positions in 0.0001 revolution, two registers each.
    qint32 PositiveLimitRegister = DriveRegister::PositiveLimit;
    std::atomic<qint32> PositiveLimit{0};
    qint32 CurrentPositionRegister = DriveRegister::CurrentPosition;
    std::atomic<qint32> CurrentPosition{0};
    qint32 NegativeLimitRegister = DriveRegister::NegativeLimit;
    std::atomic<qint32> NegativeLimit{0};
    std::atomic<qint32> StartPosition{0};

    std::atomic<quint8> SettingsRequest{0};
    // Entry 2 (0x2F14, the distance) is 32-bit and goes out with function 0x10.
    REGISTER_PAIR32 Settings[SettingsCount]{{0x2F1D, 0}, {0x2F17, 0}, {0x2F14, 0}, {0x2F1E, 0},
                                            {0x2F1F, 0}, {0x2F18, 0}, {0x2F19, 0}, {0x2F1A, 0},
                                            {0x2F1B, 0}, {0x2F0C, 0}, {0x2F0D, 0}};
    quint16 RunModeRegister = DriveRegister::MoveRunMode;
    std::atomic<quint16> RunMode{0}; // 0 single move, 1 continuous
    std::atomic<quint8> RunModeChanged{0};
    std::atomic<quint8> SettingChanged{0};
    std::atomic<quint16> SettingIndex{2};
    quint16 RunRegister = DriveRegister::MoveRun;
    std::atomic<quint16> RunCommand{0};
    std::atomic<quint8> RunRequest{0};
    std::atomic<quint8> Running{0};
    WakingAtomic<quint8> PauseRequest{0};

    quint16 TuneRunRegister = DriveRegister::TuneRun; // 1 starts, 0 cancels
    std::atomic<quint8> TuneRequest{0};
    REGISTER_PAIR TuneStart[3]{{0x0E25, 1}, {0x0E23, 0}, {0x2F20, 0}};
    std::atomic<quint16> TuneState{0}; // 1, 2, 3: next five TuneList entries due; 0 done
    REGISTER_PAIR TuneList[TuneListCount]{{0x709, 0}, {0x305, 0}, {0x306, 0}, {0x304, 0}, {0x308, 0},
                                          {0x309, 0}, {0x307, 0}, {0x808, 0}, {0x314, 0}, {0x302, 0},
                                          {0x301, 0}, {0x30E, 0}, {0xE16, 0}, {0xE17, 0}, {0xE18, 0}};
    std::atomic<quint16> TuneResultState{0}; // 1, 2, 3 in turn; 0 stops the polling
    REGISTER_PAIR TuneResultList[TuneResultCount]{{0x2F05, 0}, {0xE07, 0}, {0xE08, 0}, {0xE09, 0},
                                                  {0xE2D, 0},  {0xE00, 0}, {0x301, 0}, {0x303, 0},
                                                  {0x2F28, 0}, {0x2F29, 0}, {0x2F2A, 0}, {0xE0D, 0}};
    // Auto-tuning status reported by the drive: the value of TuneResultList[0] (0x2F05).
    quint16 &TuneStatus = TuneResultList[0].Value;
    std::atomic<quint8> ResultRequest{0};
    REGISTER_PAIR ResultList[ResultCount]{{0x2F24, 0}, {0x2F25, 0}, {0x2F26, 0}, {0x2F27, 0},
                                          {0x709, 0},  {0x305, 0},  {0x306, 0},  {0x304, 0},
                                          {0x808, 0},  {0x314, 0},  {0x303, 0}};
    // Positioning time, average load rate, vibration level and overshoot: the values of
    // ResultList[0..3].
    struct TuneIndexView
    {
        REGISTER_PAIR *list;
        quint16 &operator[](int i) const { return list[i].Value; }
    };
    TuneIndexView TuneIndex{ResultList};
    std::atomic<quint8> TuneCancel{0};

    // Guards the values of TuneList, TuneResultList and ResultList: the worker stores replies into
    // them while the wizard shows them, so the wizard takes its copy in one step.
    mutable QMutex ListMutex;
    void storeListValue(REGISTER_PAIR &entry, quint16 value)
    {
        QMutexLocker lock(&ListMutex);
        entry.Value = value;
    }
    QVector<quint16> tuneResultValues() const
    {
        QMutexLocker lock(&ListMutex);
        QVector<quint16> values;
        for (const REGISTER_PAIR &p : TuneResultList)
            values.append(p.Value);
        return values;
    }
};

// Status words of the status cycle.
struct SERVOSTATE_PARA
{
    std::atomic<quint16> RunMode{0};     // register 0x0000
    std::atomic<quint16> ServoStatus{0}; // register 0x1300; 2 = enabled, blocks parameter writes
    std::atomic<quint16> DriveModel{0};  // register 0x1100
    // Which of the status values (KnownBits) the drive on the open port has answered: the values
    // of a link before are not this drive's. Cleared when a port opens.
    enum KnownBits : quint8 { KnownAlarm = 1, KnownServoStatus = 2, KnownRunMode = 4, KnownDriveModel = 8 };
    std::atomic<quint8> Known{0};
};

// Project paths and start mode (GUI thread).
struct PROJECT_PARA
{
    QString ProjectFile; // folder of the open project (project file without ".ZTPro")
    QString ProjectDir;  // full path of the open project file
    qint32 StartMode = 1; // 1 started without argument, 2 with a project file
    QString StartFile;
};

// Last used parameter-file paths, mirrored in "para.ini".
struct PARAFILEPATH_PARA
{
    QString ImportPath;
    QString SavePath;
    QString SaveCheckedPath;
    QString ImportCheckedPath;
};

struct PARAMETER
{
    PARAMETER();
    PARAMETER(const PARAMETER &) = delete;
    PARAMETER &operator=(const PARAMETER &) = delete;

    MODBUS_PARA _modbus;
    PARATABLE_PARA _ParaTable;
    JOG_PARA _Jog;
    MONITOR_PARA _Monitor;
    ALARM_PARA _Alarm;
    PARATRANSFER_PARA _ParaTransfer;
    ACCESS_PARA _Access;
    DIDO_PARA _DIDO;
    GAIN_PARA _Gain;
    ESTOP_PARA _EStop;
    DATACURVE_PARA _DATACURVE;
    FFT_PARA _Fft;
    CURSOR_PARA _Cursor;
    MC_PARA _MC;
    JOGANDGAIN_PARA _JogAndGain;
    SERVOSTATE_PARA _ServoState;
    PROJECT_PARA _Project;
    PARAFILEPATH_PARA _ParaFilePath;
};

extern PARAMETER m_parameter;

#endif // PARAMETER_H
