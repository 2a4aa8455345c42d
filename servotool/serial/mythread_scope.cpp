// The worker's jobs for the drive's sampler and trial mode: single capture and its block upload,
// continuous sampling and its receiver, the frequency-response test, and the JOG, positioning and
// auto-tuning sequences, with the reply handlers of their request-type tags.

#include "serial/mythread.h"

#include "qextserialport/win_qextserialport.h"
#include "serial/parameter.h"
#include "serial/replyconv.h"
#include "serial/driveregister.h"
#include "serial/modbusframe.h"
#include "serial/transactionresult.h"

#include <QDebug>
#include <QMutexLocker>
#include <QScopedValueRollback>
#include <QThread>

#include <functional>

namespace
{
using namespace TransactionResult;
using namespace RequestTag;
using ModbusFrame::ReadBlock;
using ModbusFrame::ReadHolding;
using ModbusFrame::WriteMultiple;
using ModbusFrame::WriteSingle;

// Capture memory: 64 blocks of 64 words per segment, read with the drive's function 0x7B.
constexpr int BlockCount = 64;
constexpr int BlockWords = 64;
// Shortest time between two position polls of a running move.
constexpr qint64 kMovePollMs = 20;
// Allowance for a drive to set a positioning move going after its run command.
constexpr qint64 kMoveStartAllowanceMs = 1000;

// Trial-mode requests the drive refuses are tried again this far apart.
constexpr int kJogGapMs = 10;

// Trial-mode word that leaves the trial mode.
constexpr int kTrialModeLeave = 40;

// A stop bound when the worker serves it while a job waits: a drive that refuses it keeps it owed.
constexpr int kServeStopsMs = 1000;

// A trial or tuning setting the wizard reads back one register at a time: where its value goes,
// and the label the read-back is logged under.
struct JogSetting
{
    int reg;
    const char *label;
    void (*store)(JOGANDGAIN_PARA &jg, int reg, quint16 value);
};

void storeNotch(JOGANDGAIN_PARA &jg, int reg, quint16 value)
{
    const int n = reg - DriveRegister::NotchFirst; // four notch filters of three words
    jg.Notch[n / 3][n % 3] = value;
}


const QVector<JogSetting> &jogSettings()
{
    using namespace DriveRegister;
    using J = JOGANDGAIN_PARA;
    static const QVector<JogSetting> settings = {
        {TrialJogSpeed, "JOG速度：", [](J &jg, int, quint16 v) { jg.JogSpeed = v; }},
        {TrialJogAccTime, "JOG加减速时间：", [](J &jg, int, quint16 v) { jg.JogAccTime = v; }},
        {MaxMoveSpeed, "最大移动速度：", [](J &jg, int, quint16 v) { jg.MaxMoveSpeed = v; }},
        {AccDecTime, "加减速时间：", [](J &jg, int, quint16 v) { jg.AccDecTime = v; }},
        {WaitTime, "等待时间：", [](J &jg, int, quint16 v) { jg.WaitTime = v; }},
        {AllowedMaxSpeed, "允许最高转速：", [](J &jg, int, quint16 v) { jg.AllowedMaxSpeed = v; }},
        {AllowedMaxLoad, "允许最高负载率：", [](J &jg, int, quint16 v) { jg.AllowedMaxLoad = v; }},
        {AllowedMaxDisplacement, "允许最大位移：", [](J &jg, int, quint16 v) { jg.AllowedMaxDisplacement = v; }},
        {TuneMode, "自整定模式：", [](J &jg, int, quint16 v) { jg.TuneMode = v; }},
        {RigidityLevel, "刚性等级：", [](J &jg, int, quint16 v) { jg.RigidityLevel = v; }},
        {OnlineInertiaMode, "在线惯量辨识模式：", [](J &jg, int, quint16 v) { jg.OnlineInertiaMode = v; }},
        {InertiaRatio, "负载转动惯量比：", [](J &jg, int, quint16 v) { jg.InertiaRatio = v; }},
        {TorqueCompensation, "恒定转矩补偿值：", [](J &jg, int, quint16 v) { jg.TorqueCompensation = v; }},
        {ForwardFriction, "正向摩擦补偿：", [](J &jg, int, quint16 v) { jg.ForwardFriction = v; }},
        {ReverseFriction, "反向摩擦补偿：", [](J &jg, int, quint16 v) { jg.ReverseFriction = v; }},
        {AdaptiveFilterMode, "自适应滤波器模式：", [](J &jg, int, quint16 v) { jg.AdaptiveFilterMode = v; }},
        {NotchFirst, "第1组陷波器频率：", storeNotch},
        {NotchFirst + 1, "第1组陷波器带宽：", storeNotch},
        {NotchFirst + 2, "第1组陷波器衰减等级：", storeNotch},
        {NotchFirst + 3, "第2组陷波器频率：", storeNotch},
        {NotchFirst + 4, "第2组陷波器带宽：", storeNotch},
        {NotchFirst + 5, "第2组陷波器衰减等级：", storeNotch},
        {NotchFirst + 6, "第3组陷波器频率：", storeNotch},
        {NotchFirst + 7, "第3组陷波器带宽：", storeNotch},
        {NotchFirst + 8, "第3组陷波器衰减等级：", storeNotch},
        {NotchFirst + 9, "第4组陷波器频率：", storeNotch},
        {NotchFirst + 10, "第4组陷波器带宽：", storeNotch},
        {NotchLast, "第4组陷波器衰减等级：", storeNotch},
        {VibrationThreshold, "振动判定阀值：", [](J &jg, int, quint16 v) { jg.VibrationThreshold = v; }},
    };
    return settings;
}
} // namespace

// ---- request side ----------------------------------------------------------------------------

void MyThread::serveSingleCapture()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    const std::function<bool()> cancelled = [&] { return dc.UploadIdle.load() != 0; };

    // Arm: the eleven set-up words in register order; the last one (0x3214 = 1) starts the drive,
    // and its echo hands the capture over to the status cycle.
    if (dc.SingleStart) {
        for (int i = 0; i < DATACURVE_PARA::ScopeWordCount; ++i) {
            if (!sendUntilAccepted(dc.ScopeRegister + i, dc.ScopeData[i], WriteSingle, TagSingleWrite, 0, 1, cancelled)) {
                dc.SingleStart = 0;
                handLinkBack();
                return;
            }
        }
    }

    // Next block of the upload.
    if (dc.UploadNext) {
        dc.UploadNext = 0;
        bool firstBlockLost = false;
        if (!dc.UploadIdle) {
            const int address = dc.UploadAddress;
            if (dc.TriggerMode && address == DriveRegister::CaptureBlockBase && dc.SegmentStart && dc.SampleSegment < 2) {
                const bool selected = sendUntilAccepted(DriveRegister::SegmentSelect, dc.SampleSegment,
                                                        WriteSingle, TagSingleWrite, 0, 1, cancelled);
                // A select that had to be repeated also asked for the upload step again; the
                // repetition above has served that already.
                dc.UploadNext = 0;
                if (!selected) {
                    handLinkBack();
                    return;
                }
                busyWait(5);
            }
            const ushort result = packages16(address, BlockWords, ReadBlock, TagCaptureBlock);
            if (result != ResultOk && jobMustEnd()) {
                dc.UploadNext = 0;
                handLinkBack();
                return;
            }
            // A lost first block is asked for again from the segment that is selected: selecting
            // again now would move on to the next segment and leave this one unread.
            firstBlockLost = result != ResultOk && address == DriveRegister::CaptureBlockBase;
        }
        if (!firstBlockLost)
            dc.SegmentStart = 1;
    }

    // End of the upload: segment back to 0, then the two trigger positions.
    if (!dc.UploadIdle && dc.UploadDone) {
        dc.UploadDone = 0;
        const bool done = packages16(DriveRegister::SegmentSelect, 0, WriteSingle, TagUploadEnd) == ResultOk
                          && packages16(DriveRegister::TriggerPositionSet, 1, ReadHolding, TagUploadEnd) == ResultOk
                          && packages16(DriveRegister::TriggerPosition, 1, ReadHolding, TagUploadEnd) == ResultOk;
        if (!done) {
            if (jobMustEnd())
                handLinkBack();
            else
                dc.UploadDone = 1;
        }
    }
}

void MyThread::serveContinuous()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;

    if (dc.ContinuousStart) {
        dc.ContinuousStart = 0;
        // A stop asked for while the start is still refused ends the start; the stop follows.
        const std::function<bool()> stopAsked = [&] { return dc.ContinuousStop.load() != 0; };
        bool started = true;
        // The drive needs 50 ms between the set-up words.
        for (int i = 0; i < 4 && started; ++i) {
            busyWait(50);
            started = sendUntilAccepted(dc.ScopeRegister + i, dc.ScopeData[i], WriteSingle, TagContinuousStart,
                                        50, 1, stopAsked);
        }
        started = started && sendUntilAccepted(dc.CommandRegister, 1, WriteSingle, TagContinuousStart, 0, 1, stopAsked);
        if (!started && jobMustEnd()) {
            handLinkBack();
            return;
        }
        // Stream bytes that came in with the start echo are the first groups.
        if (started && dc.ContinuousRunning)
            ReadDynamicSamplingData();
    }

    if (dc.ContinuousStop) {
        dc.ContinuousStop = 0;
        // From here on the port's data are replies again: the receiver must not take the stop's
        // echo for a group.
        dc.ContinuousRunning = 0;
        while (true) {
            busyWait(300);
            if (packages16(dc.CommandRegister, 2, WriteSingle, TagContinuousStop) == ResultOk)
                break;
            if (jobMustEnd()) {
                handLinkBack();
                break;
            }
        }
    }
}

void MyThread::serveMCTest()
{
    MC_PARA &mc = m_parameter._MC;
    if (!mc.TestRunning)
        return;
    // No excitation starts while the E-stop is engaged; nothing of it waits for the release.
    if (eStopEngaged()) {
        mc.TestRunning = 0;
        handLinkBack();
        emit MCTestFailed(MC_PARA::DriveNotReady);
        return;
    }
    m_trialFenced = false;

    // Once the window has cleared TestRunning this job is over, even if a new test is posted
    // before the job has wound down: the new one must not take over this job's recordings.
    m_mcStopped = false;
    // The E-stop ends the test for good: it does not start again at the release.
    bool eStopped = false;
    auto running = [&] {
        eStopped = eStopped || eStopEngaged();
        if (!mc.TestRunning || eStopped)
            m_mcStopped = true;
        return !m_mcStopped;
    };
    auto endEStopped = [&] {
        if (!eStopped || !mc.TestRunning)
            return false;
        mc.TestRunning = 0;
        handLinkBack();
        emit MCTestFailed(MC_PARA::DriveNotReady);
        return true;
    };
    // The job ends early (stopped by the window, link lost, port closed, worker stopping): no
    // data. When the link took the job away every request ends, the status cycle resumes and the
    // window learns why, so it does not wait for recordings that never come. A stop is the
    // window's own: it has already set the flags back, or posted a new test.
    auto abandon = [&] {
        mc.UploadSegment = 0;
        mc.UploadAddress = DriveRegister::CaptureBlockBase;
        if (!jobMustEnd()) {
            endEStopped();
            return;
        }
        mc.TestRunning = 0;
        handLinkBack();
        emit MCTestFailed(MC_PARA::TestLinkLost);
    };
    // Repeats a request until the drive accepts it. Once the window has stopped the test, a
    // refused request of the excitation or the upload is given up (the drive's excitation is
    // still stopped and the segment set back); the stop script and the final segment write are
    // repeated regardless.
    auto send = [&](int reg, int value, int function, ushort tag, bool stoppable) {
        return sendUntilAccepted(reg, value, function, tag, 10, 1, [&] { return stoppable && !running(); });
    };

    if (!send(mc.ReadyRegister, 1, ReadHolding, TagMCScript, true) || !running())
        return abandon();
    if (mc.ReadyValue != MC_PARA::ReadyToRun) {
        // The drive is not ready for the test.
        mc.TestRunning = 0;
        handLinkBack();
        emit MCTestFailed(MC_PARA::DriveNotReady);
        return;
    }
    for (const REGISTER_PAIR &p : mc.PreScript)
        if (!send(p.Register, p.Value, WriteSingle, TagMCScript, true))
            return abandon();
    if (!send(mc.FreqRegister, 1, ReadHolding, TagMCScript, true))
        return abandon();
    if (!mc.ClosedLoop)
        return;

    bool excited = true;
    m_mcExcited = true;
    for (const REGISTER_PAIR &p : mc.RunScript) {
        if (!send(p.Register, p.Value, WriteSingle, TagMCScript, true)) {
            if (jobMustEnd())
                return abandon();
            excited = false;
            break;
        }
    }

    // Wait for the recordings; the mode word is written again after every ten polls so the
    // drive keeps the test running.
    while (excited && mc.TestState != 3 && running()) {
        for (int n = 0; n < 10 && mc.TestState != 3 && running(); ++n)
            if (!send(mc.StateRegister, 1, ReadHolding, TagMCState, true) && jobMustEnd())
                return abandon();
        if (mc.TestState != 3 && running()) {
            if (!send(DriveRegister::TrialMode, 50, WriteSingle, TagMCScript, true) && jobMustEnd())
                return abandon();
        }
    }

    for (const REGISTER_PAIR &p : mc.StopScript)
        if (!send(p.Register, p.Value, WriteSingle, TagMCScript, false))
            return abandon();
    m_mcExcited = false;

    bool uploading = excited;
    for (quint16 segment = 0; uploading && segment < 2; ++segment) {
        mc.UploadSegment = segment;
        if (!send(mc.SegmentRegister, segment, WriteSingle, TagMCScript, true)) {
            if (jobMustEnd())
                return abandon();
            break;
        }
        mc.UploadAddress = DriveRegister::CaptureBlockBase;
        for (int b = 0; uploading && b < BlockCount; ++b) {
            if (!send(mc.UploadAddress, BlockWords, ReadBlock, TagMCBlock, true)) {
                if (jobMustEnd())
                    return abandon();
                uploading = false;
                break;
            }
            mc.UploadAddress = mc.UploadAddress + 1;
            m_parameter._DATACURVE.Progress = m_parameter._DATACURVE.Progress + 1;
        }
    }

    if (!send(mc.SegmentRegister, 0, WriteSingle, TagMCScript, false))
        return abandon();
    mc.UploadSegment = 0;
    mc.UploadAddress = DriveRegister::CaptureBlockBase;
    if (!running()) {
        // Stopped: the end is still reported, and the window draws nothing for it. A test posted
        // since waits for the next turn, with nothing of this one reported to it.
        if (!endEStopped() && !mc.TestRunning)
            emit MCCloseOver();
        return;
    }
    mc.TestRunning = 0;
    handLinkBack();
    emit MCCloseOver();
}

// What withdraws the request being served: a refused settings read or write is not repeated after
// the wizard has closed, a refused step of a move not after its stop was asked for. Leaving the
// trial mode, closing and stopping are repeated regardless.
bool MyThread::jogWrite(int reg, int value, const std::function<bool()> &withdrawn)
{
    return sendUntilAccepted(reg, value, WriteSingle, TagJogWrite, kJogGapMs, 1, withdrawn);
}

bool MyThread::jogWrite32(int reg, int value, const std::function<bool()> &withdrawn)
{
    return sendUntilAccepted(reg, value, WriteMultiple, TagJogWrite, kJogGapMs, 2, withdrawn);
}

bool MyThread::jogRead(int reg, int count, const std::function<bool()> &withdrawn)
{
    return sendUntilAccepted(reg, count, ReadHolding, TagJogRead, kJogGapMs, 1, withdrawn);
}

bool MyThread::jogOnce(int reg, int value, int function, ushort tag)
{
    return packages16(reg, value, function, tag) == ResultOk;
}

// A sequence that cannot finish (link lost, port closed, worker stopping) hands the link back to
// the status cycle.
bool MyThread::jogGiveUp()
{
    handLinkBack();
    return false;
}

bool MyThread::trialStopSince(quint32 stopsBefore) const
{
    const JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    return jg.CloseRequest || jg.DisableRequest || jg.PauseRequest || m_trialStops != stopsBefore;
}

void MyThread::paceMotionPoll()
{
    const qint64 sincePoll = m_movePolledAt.isValid() ? m_movePolledAt.elapsed() : kMovePollMs;
    if (sincePoll < kMovePollMs)
        busyWait(int(kMovePollMs - sincePoll));
    m_movePolledAt.start();
}

void MyThread::serveJogAndGain()
{
    if (jogReadAll() && jogEnter() && jogClose() && jogButtons() && jogWriteSettings())
        jogRunStep();
}

bool MyThread::jogReadAll()
{
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    if (!jg.ReadAllRequest)
        return true;
    // The request stays set while the job runs: the job guard reads it.
    const quint32 stops = m_trialStops;
    const auto closing = [&] { return trialStopSince(stops); };
    bool ok = true;
    for (const REGISTER_PAIR &r : jg.ReadRegister)
        if (!(ok = jogRead(r.Register, r.Value, closing)))
            break;
    // A link that went has ended the job and reported it already.
    const bool reported = !jg.ReadAllRequest.exchange(0) && jobMustEnd();
    handLinkBack();
    if (!reported)
        emit readJogGainParaFinish(JogReportSettingsRead, ok, 0);
    return ok || !jobMustEnd();
}

// Enter trial mode: the nine settings, then the six defaults ending with 0x2F08 = 1.
bool MyThread::jogEnter()
{
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    if (!jg.EnableRequest)
        return true;
    // Refused while the E-stop is engaged: the wizard learns that the enable is gone.
    if (eStopEngaged()) {
        endMotionStarts();
        return true;
    }
    m_trialFenced = false;
    const quint32 stops = m_trialStops;
    const auto closing = [&] { return trialStopSince(stops); };
    const int values[9] = {jg.JogSpeed, jg.JogAccTime, jg.MoveDistance, jg.MaxMoveSpeed, jg.AccDecTime,
                           jg.WaitTime, jg.AllowedMaxSpeed, jg.AllowedMaxLoad, jg.AllowedMaxDisplacement};
    // The request stays set while the entry runs: the job guard reads it.
    for (int i = 0; i < JOGANDGAIN_PARA::WriteCount; ++i) {
        const int reg = jg.WriteRegister[i];
        const bool ok = i < 9 ? (i == 2 ? jogWrite32(reg, values[i], closing) : jogWrite(reg, values[i], closing))
                              : jogWrite(reg, jg.WriteDefault[i - 9], closing);
        if (!ok) {
            jg.EnableRequest = 0;
            jogGiveUp();
            if (jobMustEnd())
                return false;
            break;
        }
        if (i == JOGANDGAIN_PARA::WriteCount - 1)
            jg.JogEnabled = 1;
    }
    jg.EnableRequest = 0;
    handLinkBack();
    return true;
}

// The switch-off and the close are the wizard's stops: their one sequence is written where every
// owed stop is, the moment they are asked for.
bool MyThread::jogClose()
{
    const JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    return !(jg.CloseRequest || jg.DisableRequest);
}

// JOG buttons: a held button keeps the drive's trial-mode word alive and reads the position and
// the limit of the direction, at the pace of a move's polls. Its let-go is a stop (ReleaseTrialJog).
bool MyThread::jogButtons()
{
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    if (!(jg.JogActive && jg.JogEnabled) || jg.JogReleased)
        return true;
    using J = JOGANDGAIN_PARA;
    quint16 state = jg.JogState;
    if (state == J::JogPlusAsked || state == J::JogMinusAsked) {
        const bool plus = state == J::JogPlusAsked;
        busyWait(10);
        if (!jogOnce(DriveRegister::TrialJogArm, 0, WriteSingle, TagJogWrite)
            || !jogOnce(jg.JogRegister, plus ? DriveRegister::TrialJogPlus : DriveRegister::TrialJogMinus,
                        WriteSingle, TagJogWrite))
            return false; // tried again next turn
        // A let-go meanwhile keeps its stopping state.
        const quint16 running = plus ? J::JogPlusRunning : J::JogMinusRunning;
        state = jg.JogState.compare_exchange_strong(state, running) ? running : state;
    }
    if (state == J::JogPlusRunning || state == J::JogMinusRunning) {
        const bool plus = state == J::JogPlusRunning;
        paceMotionPoll();
        jogOnce(DriveRegister::TrialMode, 60, WriteSingle, TagJogWrite);
        jogOnce(DriveRegister::TrialStatus, 1, ReadHolding, TagJogRead);
        jogOnce(plus ? jg.PositiveLimitRegister : jg.NegativeLimitRegister, 2, ReadHolding, TagJogRead);
        jogOnce(jg.CurrentPositionRegister, 2, ReadHolding, TagJogRead);
    }
    return true;
}

// Write all settings of the positioning trial.
bool MyThread::jogWriteSettings()
{
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    if (!jg.SettingsRequest)
        return true;
    // The request stays set while the job runs: the job guard reads it.
    const quint32 stops = m_trialStops;
    const auto closing = [&] { return trialStopSince(stops); };
    for (int i = 0; i < JOGANDGAIN_PARA::SettingsCount; ++i) {
        const REGISTER_PAIR32 &s = jg.Settings[i];
        if (!(i == 2 ? jogWrite32(s.Register, s.Value, closing) : jogWrite(s.Register, s.Value, closing))) {
            if (jobMustEnd()) {
                jg.SettingsRequest = 0;
                return jogGiveUp();
            }
            break;
        }
    }
    jg.SettingsRequest = 0;
    handLinkBack();
    return true;
}

// Moves and auto-tuning: one step of each per turn while a move runs.
void MyThread::jogRunStep()
{
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    if (!(jg.RunRequest || jg.Running))
        return;
    // A move or tuning step that cannot finish ends the move; one given up because a stop was
    // asked for (or already written from inside its retry) leaves the move to that stop.
    const quint32 stops = m_trialStops;
    const std::function<bool()> stopping = [&] { return trialStopSince(stops); };
    auto write = [&](int reg, int value) { return jogWrite(reg, value, stopping); };
    auto read = [&](int reg, int count) { return jogRead(reg, count, stopping); };
    auto endRun = [&] {
        if (!jobMustEnd())
            return;
        jg.Running = 0;
        jg.TuneState = 0;
        jg.TuneResultState = 0;
        jogGiveUp();
    };
    if (jg.RunRequest) {
        jg.RunRequest = 0;
        if (!write(jg.RunModeRegister, jg.RunMode) || !write(jg.RunRegister, jg.RunCommand))
            return endRun();
        jg.Running = 1;
        m_moveLeftStart = false;
        m_moveStartedAt.start();
    }
    if (jg.ResultRequest) {
        if (!write(jg.TuneRunRegister, 0))
            return endRun();
        for (const REGISTER_PAIR &r : jg.ResultList)
            if (!read(r.Register, 1))
                return endRun();
        jg.ResultRequest = 0;
        emit readJogGainParaFinish(JogReportTuningResults, true, 0);
    }
    auto readSlice = [&](const REGISTER_PAIR *list, int first, int count) {
        for (int i = first; i < first + count; ++i)
            if (!read(list[i].Register, 1))
                return false;
        return true;
    };
    // Moves the polling state on unless the wizard (or a final tuning status) stopped it.
    auto advanceResultState = [&](quint16 from, quint16 to) {
        quint16 expected = from;
        jg.TuneResultState.compare_exchange_strong(expected, to);
    };

    if (jg.TuneRequest) {
        jg.TuneRequest = 0;
        for (const REGISTER_PAIR &p : jg.TuneStart)
            if (!write(p.Register, p.Value))
                return endRun();
        jg.TuneState = 1;
    }
    if (jg.TuneState == 1) {
        if (!readSlice(jg.TuneList, 0, 5) || !write(jg.TuneRunRegister, 1))
            return endRun();
        jg.TuneState = 2;
    } else if (jg.TuneState == 3) {
        if (!readSlice(jg.TuneList, 10, 5))
            return endRun();
        jg.TuneState = 0;
        emit readJogGainParaFinish(JogReportTuningPrepared, true, 0);
        jg.TuneResultState = 1;
    }

    if (jg.TuneResultState == 1) {
        if (!readSlice(jg.TuneResultList, 0, 4))
            return endRun();
        advanceResultState(1, 2);
    } else if (jg.TuneResultState == 3) {
        if (!readSlice(jg.TuneResultList, 8, 4))
            return endRun();
        advanceResultState(3, 1);
    }

    // The position polls and keep-alives of a move need not outrun the drive's own cycle.
    paceMotionPoll();

    if (jg.RunMode == 0) {
        if (!read(jg.CurrentPositionRegister, 2) || !write(DriveRegister::TrialMode, 60) || !read(DriveRegister::TrialStatus, 1))
            return endRun();
        // A single move is over when the motor is back where it started, which needs it to have
        // left first: right after the start command it is still standing there.
        if (jg.CurrentPosition != jg.StartPosition)
            m_moveLeftStart = true;
        const bool back = m_moveLeftStart && jg.CurrentPosition == jg.StartPosition;
        if (jg.Running && (back || m_moveStartedAt.hasExpired(singleMoveTimeoutMs()))) {
            // Back at the start, or not back in the time the move would take wherever the motor
            // stands: a move the drive refused or could not finish ends too, reported as not done.
            // Its run word 0 is a stop: owed until the drive echoes it.
            const bool done = back;
            jg.Running = 0;
            m_moveStopOwed = true;
            serveOwedStops();
            if (jobMustEnd())
                return endRun();
            handLinkBack();
            emit readJogGainParaFinish(JogReportMoveEnded, done, 0);
        }
    } else {
        for (int i = 0; i < 3; ++i)
            if (!read(jg.CurrentPositionRegister, 2))
                return endRun();
        if (!write(DriveRegister::TrialMode, 60) || !read(DriveRegister::TrialStatus, 1))
            return endRun();
    }

    if (jg.TuneState == 2) {
        if (!readSlice(jg.TuneList, 5, 5))
            return endRun();
        jg.TuneState = 3;
    }
    if (jg.TuneResultState == 2) {
        if (!readSlice(jg.TuneResultList, 4, 4))
            return endRun();
        advanceResultState(2, 3);
    }
}

// Time a single move may take to leave its start: out and back at the set speed with its ramps
// and the wait between, plus a second for the drive to start.
qint64 MyThread::singleMoveTimeoutMs() const
{
    const JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    // Distances are in 0.0001 revolution, speeds in rpm: one way takes |distance| * 6 / speed ms.
    const qint64 speed = qMax<qint64>(1, jg.MaxMoveSpeed);
    const qint64 oneWay = qAbs(qint64(jg.MoveDistance)) * 6 / speed + 2 * qMax<qint64>(0, jg.AccDecTime);
    return 2 * oneWay + qMax<qint64>(0, jg.WaitTime) + kMoveStartAllowanceMs;
}

// The link is gone (or a new one has just come): every sampler, frequency-test and trial-mode
// request ends, the windows learn of it where they wait for a signal, and no trial-mode keep-alive
// or stale move goes to a later link.
void MyThread::endScopeAndMotionJobs()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    dc.SingleStart = 0;
    dc.SingleArmed = 0;
    dc.UploadNext = 0;
    dc.UploadDone = 0;
    dc.ContinuousStart = 0;
    const bool streaming = dc.ContinuousRunning || dc.ContinuousStop;
    dc.ContinuousRunning = 0;
    dc.ContinuousStop = 0;
    if (streaming)
        emit stopContinuousSample();

    MC_PARA &mc = m_parameter._MC;
    if (mc.TestRunning) {
        mc.TestRunning = 0;
        mc.UploadSegment = 0;
        mc.UploadAddress = DriveRegister::CaptureBlockBase;
    }

    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    const bool readingAll = jg.ReadAllRequest;
    const bool moving = jg.Running || jg.RunRequest;
    for (std::atomic<quint8> *flag : {&jg.ReadAllRequest, &jg.EnableRequest, &jg.SettingsRequest, &jg.RunRequest,
                                      &jg.Running, &jg.TuneRequest, &jg.ResultRequest, &jg.TuneCancel,
                                      &jg.JogActive, &jg.JogEnabled, &jg.JogSpeedChanged, &jg.JogAccChanged,
                                      &jg.RunModeChanged, &jg.SettingChanged})
        *flag = 0;
    jg.DisableRequest = 0;
    jg.CloseRequest = 0;
    jg.PauseRequest = 0;
    jg.JogState = JOGANDGAIN_PARA::JogStopped;
    jg.TuneState = 0;
    jg.TuneResultState = 0;
    if (readingAll)
        emit readJogGainParaFinish(JogReportSettingsRead, false, 0);
    if (moving)
        emit readJogGainParaFinish(JogReportMoveEnded, false, 0);
}

// ---- stops owed to the drive ------------------------------------------------------------------

quint8 MyThread::motionUnderWay()
{
    const PARAMETER &p = m_parameter;
    const JOGANDGAIN_PARA &jg = p._JogAndGain;
    quint8 owed = 0;
    if (p._Jog.ServoOn)
        owed |= OwedJogTest;
    if (jg.JogEnabled || jg.JogActive || jg.Running || jg.RunRequest || jg.EnableRequest || jg.TuneState
        || jg.TuneResultState)
        owed |= OwedTrial;
    if (p._Gain.TestRunEnable || p._Gain.TestRunServoOn)
        owed |= OwedTestRun;
    if (p._MC.TestRunning)
        owed |= OwedMCTest;
    return owed;
}

quint8 MyThread::motionToStop() const
{
    return motionUnderWay() | (m_mcExcited ? quint8(OwedMCTest) : quint8(0));
}

quint8 MyThread::stopsAsked() const
{
    const PARAMETER &p = m_parameter;
    const JOG_PARA &jog = p._Jog;
    const GAIN_PARA &gain = p._Gain;
    const JOGANDGAIN_PARA &jg = p._JogAndGain;
    quint8 asked = 0;
    if (jog.EnterRequest)
        asked |= OwedJogTest;
    else if (m_jogTurning && jog.ServoOn && jog.ButtonReleased)
        asked |= ReleaseJogTest;
    if (gain.TestRunServoOn && !gain.TestRunEnable)
        asked |= OwedTestRun;
    else if (m_testRunTurning && gain.TestRunEnable && !gain.TestRunLeft && !gain.TestRunRight)
        asked |= ReleaseTestRun;
    // The switch-off and the close leave the trial mode, which stops the JOG and the move too.
    if (jg.CloseRequest || jg.DisableRequest)
        asked |= OwedTrial;
    if (jg.JogActive && jg.JogReleased)
        asked |= ReleaseTrialJog;
    if (jg.PauseRequest || m_moveStopOwed)
        asked |= StopMove;
    return asked;
}

bool MyThread::writeStop(int reg, int value, qint64 deadlineNs)
{
    // Its writes are stops: they may interrupt a stream, and nothing they wait in writes stops again.
    const QScopedValueRollback<bool> serving(m_servingStops, true);
    // Every stop is written at least once, a late one of a sequence too.
    for (bool first = true; !m_stop && portOpen() && (first || m_clock.nsecsElapsed() < deadlineNs); first = false) {
        if (motionWordFenced(reg, value, WriteSingle))
            return false;
        if (packages16(reg, value, WriteSingle, TagSingleWrite) == ResultOk)
            return true;
        // A silent drive: the stop stays owed until it answers again.
        if (LinkLost)
            return false;
        QThread::msleep(kJogGapMs);
    }
    return false;
}

quint8 MyThread::writeStops(quint8 stops, qint64 deadlineNs)
{
    auto write = [&](int reg, int value) { return writeStop(reg, value, deadlineNs); };

    JOG_PARA &jog = m_parameter._Jog;
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    GAIN_PARA &gain = m_parameter._Gain;
    MC_PARA &mc = m_parameter._MC;
    using J = JOGANDGAIN_PARA;
    quint8 left = stops;
    if (stops & OwedJogTest) {
        const quint32 asked = jog.ServoOffAsked;
        m_jogTurning = false;
        if (write(DriveRegister::JogCommand, DriveRegister::RunWordServoOff)) {
            m_jogTestWord = DriveRegister::RunWordServoOff;
            m_jogWordTried = -1;
            jog.ServoOffEchoed = asked;
            jog.EnterRequest = 0;
            left &= ~OwedJogTest;
            m_owedStops.echoed(OwedJogTest);
        }
    } else if (stops & ReleaseJogTest) {
        if (write(DriveRegister::JogCommand, DriveRegister::RunWordEnable)) {
            m_jogTestWord = DriveRegister::RunWordEnable;
            m_jogWordTried = -1;
            m_jogTurning = false;
            left &= ~ReleaseJogTest;
        }
    }
    if (stops & OwedTestRun) {
        if (write(DriveRegister::TestRunCommand, DriveRegister::RunWordIdle)) {
            m_testRunTurning = false;
            if (!gain.TestRunEnable)
                gain.TestRunServoOn = 0;
            left &= ~OwedTestRun;
            m_owedStops.echoed(OwedTestRun);
        }
    } else if (stops & ReleaseTestRun) {
        if (write(DriveRegister::TestRunCommand, DriveRegister::RunWordEnable)) {
            m_testRunTurning = false;
            left &= ~ReleaseTestRun;
        }
    }
    if (stops & OwedTrial) {
        // From here on the wizard's JOG and moves are over (its trial writes then wait for their
        // echo like any stop); a tuning stops before the drive leaves the trial mode.
        m_trialFenced = true;
        if (jg.JogActive)
            jg.JogActive = 0;
        const bool closing = jg.CloseRequest;
        const bool disabling = jg.DisableRequest;
        // The tuning stop goes out whether or not a tuning is known to run: a job under way may
        // be about to cancel one, and the drive must not leave the trial mode tuning.
        // Each word goes out even when one before it got no echo: a silent drive that hears only
        // the later ones still leaves the trial mode.
        bool written = true;
        for (const REGISTER_PAIR &word : {REGISTER_PAIR{jg.JogRegister, 0}, REGISTER_PAIR{jg.RunRegister, 0},
                                          REGISTER_PAIR{jg.TuneRunRegister, 0},
                                          REGISTER_PAIR{DriveRegister::TrialJogArm, 1},
                                          REGISTER_PAIR{DriveRegister::TrialExcitation, 0},
                                          REGISTER_PAIR{DriveRegister::TrialMode, kTrialModeLeave}})
            written = write(word.Register, word.Value) && written;
        if (written) {
            left &= ~(OwedTrial | ReleaseTrialJog | StopMove);
            m_owedStops.echoed(OwedTrial);
            ++m_trialStops;
            jg.JogEnabled = 0;
            jg.JogState = J::JogStopped;
            m_moveStopOwed = false;
            // A move the trial mode's end cut short is reported as not done.
            if (jg.Running.exchange(0) | jg.RunRequest.exchange(0))
                emit readJogGainParaFinish(JogReportMoveEnded, false, 0);
            if (jg.PauseRequest)
                jg.PauseRequest = 0;
            // The trial mode is left as the switch-off or the close asked.
            jg.TuneCancel = 0;
            if (disabling)
                jg.DisableRequest = 0;
            if (closing)
                jg.CloseRequest = 0;
            if (closing || disabling)
                handLinkBack();
        }
    }
    if (left & ReleaseTrialJog) {
        const quint16 seen = jg.JogState;
        if (write(jg.JogRegister, DriveRegister::TrialJogStop)) {
            // A new press meanwhile keeps its own state.
            quint16 expected = seen;
            if (jg.JogState.compare_exchange_strong(expected, J::JogStopped) && jg.JogReleased)
                jg.JogActive = 0;
            left &= ~ReleaseTrialJog;
            handLinkBack();
        }
    }
    if (left & StopMove) {
        if (write(jg.RunRegister, 0)) {
            ++m_trialStops;
            m_moveStopOwed = false;
            jg.Running = 0;
            if (jg.PauseRequest)
                jg.PauseRequest = 0;
            left &= ~StopMove;
            handLinkBack();
        }
    }
    if (stops & OwedMCTest) {
        bool written = true;
        for (const REGISTER_PAIR &p : mc.StopScript)
            written = write(p.Register, p.Value) && written;
        if (written) {
            left &= ~OwedMCTest;
            m_owedStops.echoed(OwedMCTest);
            m_mcExcited = false;
        }
    }
    // A stop asked for that did not get through is owed from now on: what asked for it may be
    // gone (a link declared lost inside its repeats ends the windows' requests).
    m_owedStops.owe(quint8(left & ~StateStops));
    return left;
}

void MyThread::serveOwedStops()
{
    if (m_servingStops || m_stop || (LinkLost && !m_answeredSinceLoss) || !portOpen())
        return;
    const quint8 due = m_owedStops.owed() | stopsAsked();
    if (!due)
        return;
    // The let-gos and the move stop are asked for again as long as their state asks for them;
    // the owed stops stay until their echo.
    writeStops(due, m_clock.nsecsElapsed() + qint64(kServeStopsMs) * 1000 * 1000);
}

bool MyThread::eStopEngaged() const
{
    return m_parameter._EStop.StopRequest || m_eStopEngaged;
}

bool MyThread::motionWordFenced(int Address, int Data, int Function) const
{
    if (Function != WriteSingle)
        return false;
    const JOG_PARA &jog = m_parameter._Jog;
    const GAIN_PARA &gain = m_parameter._Gain;
    const JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    const bool jogHeld = jog.ServoOn && !jog.ButtonReleased;
    // While the E-stop is engaged no word enables the servo or starts motion.
    const bool eStop = eStopEngaged();
    switch (Address) {
    case DriveRegister::JogCommand:
        if (Data == DriveRegister::RunWordServoOff)
            return false;
        if (eStop)
            return true;
        if (Data == DriveRegister::RunWordForward)
            return !(jogHeld && jog.Direction == 1);
        if (Data == DriveRegister::RunWordReverse)
            return !(jogHeld && jog.Direction == 2);
        return !jog.ServoOn;
    case DriveRegister::TestRunCommand:
        if (Data == DriveRegister::RunWordIdle)
            return false;
        if (eStop)
            return true;
        if (Data == DriveRegister::RunWordForward)
            return !(gain.TestRunEnable && gain.TestRunLeft);
        if (Data == DriveRegister::RunWordReverse)
            return !(gain.TestRunEnable && gain.TestRunRight);
        // The standing word never goes out over a run word the hand holds.
        return !gain.TestRunEnable || gain.TestRunLeft || gain.TestRunRight;
    case DriveRegister::TrialJog:
        return Data != 0 && (eStop || m_trialFenced || !jg.JogActive || jg.JogReleased);
    case DriveRegister::MoveRun:
    case DriveRegister::TrialExcitation:
    case DriveRegister::TuneRun:
        return Data != 0 && (eStop || m_trialFenced);
    case DriveRegister::TrialMode:
        return Data != kTrialModeLeave && (eStop || m_trialFenced);
    default:
        // The frequency test's excitation, whose stop opens its stop script.
        return eStop && Data != 0 && Address == m_parameter._MC.StopScript[0].Register;
    }
}

// ---- reply side ------------------------------------------------------------------------------

bool MyThread::tagCollectsItself(ushort Type) const
{
    // Block reads are 137-byte replies with their own waits; the continuous start and stop echoes
    // may arrive among stream bytes; trial-mode writes have a reply nobody looks at.
    switch (Type) {
    case TagCaptureBlock:
    case TagMCBlock:
    case TagContinuousStart:
    case TagContinuousStop:
    case TagJogWrite: return true;
    default: return false;
    }
}

void MyThread::scopeReplyFailed(int Address, int Data, ushort Type, ushort code)
{
    Q_UNUSED(Data);
    Q_UNUSED(code);
    if (Type == TagCaptureBlock) {
        DATACURVE_PARA &dc = m_parameter._DATACURVE;
        if (!dc.UploadIdle) {
            if (Address == DriveRegister::CaptureBlockBase)
                dc.SegmentStart = 0;
            dc.UploadNext = 1;
        }
    } else if (Type == TagMCScript) {
        MC_PARA &mc = m_parameter._MC;
        if (Address == mc.ReadyRegister)
            mc.ReadyValue = 0;
        else if (Address == mc.FreqRegister)
            mc.SampleFreq = 16000;
    }
}

ushort MyThread::routeScope(int Address, int Data, ushort Type)
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    const quint8 slave = quint8(m_parameter._modbus.DiviceNum.load());

    switch (Type) {
    case TagCaptureBlock: {
        if (dc.UploadIdle)
            return ResultOk; // no upload running: the block is not used
        // The exchange has collected the block within its waits.
        const ushort result = acceptBlock();
        if (result != ResultOk) {
            if (Address == DriveRegister::CaptureBlockBase)
                dc.SegmentStart = 0;
            clearReply();
            dc.UploadNext = 1;
            return result;
        }
        const int block = Address - DriveRegister::CaptureBlockBase;
        dc.UploadAddress = dc.UploadAddress + 1;
        const quint16 segment = dc.SampleSegment;
        const bool wrap = dc.UploadAddress == DriveRegister::CaptureBlockBase + BlockCount;
        if (wrap)
            dc.UploadAddress = DriveRegister::CaptureBlockBase;
        if (segment == 1) {
            dc.Progress = quint16(block / 2);
            dc.UploadNext = 1;
        } else if (segment == 2) {
            dc.Progress = quint16(block / 2 + 32);
            if (wrap)
                dc.UploadDone = 1;
            else
                dc.UploadNext = 1;
        } else {
            dc.UploadNext = 1;
        }
        // Segment s fills rings 2s-2 (blocks 0..31) and 2s-1 (blocks 32..63); a segment number
        // outside 1..2 or a block outside the memory stores nothing.
        if ((segment == 1 || segment == 2) && block >= 0 && block < BlockCount) {
            const QByteArray data = reply();
            const int ring = 2 * segment - 2 + block / 32;
            const int base = 32 * (block % 32);
            for (int k = 0; k < 32; ++k) {
                if (dc.UploadIdle)
                    break; // the capture was cancelled
                dc.SampleBuffer[ring][base + k] = ReplyConv::blockSample32(data, k);
            }
        }
        return ResultOk;
    }
    case TagContinuousStart:
    case TagContinuousStop: {
        // The echo may come among stream bytes: look for it, giving it five more reads.
        for (int tries = 0;; ++tries) {
            quint8 exception = 0;
            const QByteArray bytes = reply();
            const int end = ReplyConv::findWriteEcho(bytes, slave, Address, Data & 0xFFFF, &exception);
            if (exception) {
                clearReply();
                return exception;
            }
            if (end >= 0) {
                if (Type == TagContinuousStart) {
                    if (Address == dc.CommandRegister) {
                        // The drive streams from now on; what came in behind the echo is the
                        // start of the first group and stays for the continuous receiver.
                        clearReply();
                        appendReply(bytes.mid(end));
                        dc.ContinuousRunning = 1;
                    }
                } else {
                    clearReply();
                    handLinkBack();
                    emit stopContinuousSample();
                }
                return ResultOk;
            }
            if (tries == 5)
                break;
            busyWait(10);
            readPortIntoReply();
        }
        clearReply();
        return ResultTimeout;
    }
    case TagUploadEnd:
        if (Address == DriveRegister::SegmentSelect)
            return waitForBytes(8) ? ResultOk : ResultTimeout;
        if (Address == DriveRegister::TriggerPositionSet) {
            if (!waitForBytes(7))
                return ResultTimeout;
            dc.TriggerPositionSet = ReplyConv::u16(reply(), 3);
            return ResultOk;
        }
        if (Address == DriveRegister::TriggerPosition) {
            if (!waitForBytes(7))
                return ResultTimeout;
            dc.TriggerPosition = ReplyConv::u16(reply(), 3);
            handLinkBack();
            emit SingleSampleFinish();
            return ResultOk;
        }
        return ResultDataError;
    default:
        return ResultDataError;
    }
}

ushort MyThread::routeMC(int Address, int Data, ushort Type)
{
    Q_UNUSED(Data);
    MC_PARA &mc = m_parameter._MC;

    // Script and state replies must have exactly their length; anything else is thrown away
    // together with what is still coming, and the request is sent again.
    auto exact = [&](int n) {
        waitForBytes(n);
        if (replySize() == n)
            return true;
        clearReply();
        return false;
    };

    switch (Type) {
    case TagMCScript: {
        if (Address == mc.ReadyRegister) {
            if (!exact(7)) {
                mc.ReadyValue = 0;
                return ResultWrongLength;
            }
            mc.ReadyValue = ReplyConv::u16(reply(), 3);
            return ResultOk;
        }
        for (const REGISTER_PAIR &p : mc.PreScript)
            if (Address == p.Register)
                return exact(8) ? ResultOk : ResultWrongLength;
        if (Address == mc.FreqRegister) {
            if (!exact(7)) {
                mc.SampleFreq = 16000;
                return ResultWrongLength;
            }
            mc.SampleFreq = ReplyConv::u16(reply(), 3);
            return ResultOk;
        }
        bool scriptRegister = false;
        for (const REGISTER_PAIR &p : mc.RunScript)
            scriptRegister = scriptRegister || Address == p.Register;
        if (scriptRegister) {
            if (!exact(8))
                return ResultWrongLength;
            if (Address == mc.StateRegister)
                mc.TestState = mc.RunScript[1].Value;
            return ResultOk;
        }
        if (Address == mc.SegmentRegister)
            return exact(8) ? ResultOk : ResultWrongLength;
        return ResultDataError;
    }
    case TagMCState:
        if (Address != mc.StateRegister)
            return ResultDataError;
        if (!exact(7))
            return ResultWrongLength;
        mc.TestState = ReplyConv::u16(reply(), 3);
        return ResultOk;
    case TagMCBlock: {
        if (const ushort result = acceptBlock()) {
            clearReply();
            return result;
        }
        const int block = Address - DriveRegister::CaptureBlockBase;
        const quint16 segment = mc.UploadSegment;
        if (block < 0 || block >= BlockCount || segment > 1 || !mc.ClosedLoop)
            return ResultOk;
        qint16 *target = segment == 0 ? mc.Response : mc.Command;
        const QByteArray data = reply();
        for (int k = 0; k < BlockWords; ++k) {
            if (!mc.TestRunning || m_mcStopped)
                break; // the test was stopped
            target[BlockWords * block + k] = ReplyConv::blockSample16(data, k);
        }
        return ResultOk;
    }
    default:
        return ResultDataError;
    }
}

ushort MyThread::routeJog(int Address, int Data, ushort Type)
{
    Q_UNUSED(Data);
    if (Type == TagJogWrite)
        return ResultOk; // trial-mode writes are not looked at
    if (Type != TagJogRead)
        return ResultDataError;

    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    auto exactSeven = [&] {
        if (replySize() == 7)
            return true;
        clearReply();
        return false;
    };
    auto findIn = [&](REGISTER_PAIR *list, int first, int count) -> REGISTER_PAIR * {
        for (int i = first; i < first + count; ++i)
            if (list[i].Register == Address)
                return &list[i];
        return nullptr;
    };

    if (Address == jg.PositiveLimitRegister) {
        if (!waitForBytes(9))
            return ResultTimeout;
        jg.PositiveLimit = ReplyConv::strictS32LowWordFirst(reply());
        return ResultOk;
    }
    // A silent drive is no position of 0: a single move would be taken as back at its start.
    if (Address == jg.CurrentPositionRegister) {
        if (replySize() < 9)
            return ResultTimeout;
        jg.CurrentPosition = ReplyConv::u32LowWordFirst(reply());
        return ResultOk;
    }
    if (Address == jg.NegativeLimitRegister) {
        if (replySize() < 9)
            return ResultTimeout;
        jg.NegativeLimit = ReplyConv::u32LowWordFirst(reply());
        return ResultOk;
    }

    const quint16 tuneState = jg.TuneState;
    if (tuneState >= 1 && tuneState <= 3) {
        if (REGISTER_PAIR *entry = findIn(jg.TuneList, 5 * (tuneState - 1), 5)) {
            if (!exactSeven())
                return ResultTimeout;
            jg.storeListValue(*entry, ReplyConv::u16(reply(), 3));
            return ResultOk;
        }
    }
    const quint16 resultState = jg.TuneResultState;
    if (resultState >= 1 && resultState <= 3) {
        if (REGISTER_PAIR *entry = findIn(jg.TuneResultList, 4 * (resultState - 1), 4)) {
            if (!exactSeven())
                return ResultTimeout;
            jg.storeListValue(*entry, ReplyConv::u16(reply(), 3));
            if (entry == &jg.TuneResultList[0]) {
                const quint16 status = jg.tuneResultValues().value(0);
                if (status == 72 || status == 80) {
                    // Auto-tuning has ended.
                    jg.TuneResultState = 0;
                    emit readJogGainParaFinish(status, true, 1);
                }
                emit readJogGainParaFinish(JogReportTuningStatus, true, 0);
            }
            return ResultOk;
        }
    }
    if (jg.ResultRequest) {
        if (REGISTER_PAIR *entry = findIn(jg.ResultList, 0, JOGANDGAIN_PARA::ResultCount)) {
            if (!exactSeven())
                return ResultTimeout;
            jg.storeListValue(*entry, ReplyConv::u16(reply(), 3));
            return ResultOk;
        }
    }
    if (Address == DriveRegister::TrialStatus) {
        if (replySize() < 7)
            return ResultTimeout;
        jg.StatusWord = ReplyConv::u16(reply(), 3);
        return ResultOk;
    }
    if (Address == jg.ReadRegister[2].Register) {
        if (!waitForBytes(9))
            return ResultTimeout;
        jg.MoveDistance = ReplyConv::strictS32LowWordFirst(reply());
        return ResultOk;
    }

    for (const JogSetting &s : jogSettings()) {
        if (Address != s.reg)
            continue;
        const bool wasThere = replySize() >= 7;
        if (!waitForBytes(7))
            return ResultTimeout;
        const quint16 v = ReplyConv::u16(reply(), 3);
        s.store(jg, s.reg, v);
        if (wasThere)
            qDebug().noquote() << QString::fromUtf8(s.label) << v;
        return ResultOk;
    }
    return ResultOk;
}
