// The worker's jobs for the drive's sampler and trial mode: single capture and its block upload,
// continuous sampling and its receiver, the frequency-response test, and the JOG, positioning and
// auto-tuning sequences, with the reply handlers of their request-type tags (13, 15..22).

#include "serial/mythread.h"

#include "qextserialport/win_qextserialport.h"
#include "serial/parameter.h"
#include "serial/replyconv.h"

#include <QDebug>
#include <QMutexLocker>

#include <functional>

namespace
{
// Capture memory: 64 blocks of 64 words per segment, read with the drive's function 0x7B.
constexpr int BlockBase = 0xAD00;
constexpr int BlockCount = 64;
constexpr int BlockWords = 64;
constexpr int BlockReplyBytes = 137;
constexpr int FunctionBlock = 123; // 0x7B as the frame builder's function argument
constexpr int SegmentSelectRegister = 0x3207;
// Allowance for a drive to set a positioning move going after its run command.
constexpr qint64 kMoveStartAllowanceMs = 1000;

// Repeats a request until the drive accepts it (MyThread::sendUntilAccepted); also gives up once
// withdrawn() says the window has taken its request back, so a drive that keeps refusing a
// register cannot hold a job the user has cancelled.
template<typename Withdrawn>
bool sendUntil(MyThread &w, Withdrawn withdrawn, int reg, int value, int function, ushort tag, int gapMs = 0,
               ushort writeNum = 1)
{
    return w.sendUntilAccepted(reg, value, function, tag, gapMs, writeNum, withdrawn);
}
} // namespace

// ---- request side ----------------------------------------------------------------------------

void MyThread::serveSingleCapture()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    auto cancelled = [&] { return dc.UploadIdle.load() != 0; };

    // Arm: the eleven set-up words in register order; the last one (0x3214 = 1) starts the drive,
    // and its echo hands the capture over to the status cycle.
    if (dc.SingleStart) {
        for (int i = 0; i < DATACURVE_PARA::ScopeWordCount; ++i) {
            if (!sendUntil(*this, cancelled, dc.ScopeRegister + i, dc.ScopeData[i], 6, 6)) {
                dc.SingleStart = 0;
                m_parameter._modbus.CyclicPoll = true;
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
            if (dc.TriggerMode && address == BlockBase && dc.SegmentStart && dc.SampleSegment < 2) {
                const bool selected = sendUntil(*this, cancelled, SegmentSelectRegister, dc.SampleSegment, 6, 6);
                // A select that had to be repeated also asked for the upload step again; the
                // repetition above has served that already.
                dc.UploadNext = 0;
                if (!selected) {
                    m_parameter._modbus.CyclicPoll = true;
                    return;
                }
                busyWait(5);
            }
            const ushort result = packages16(address, BlockWords, FunctionBlock, 13);
            if (result != 0 && jobMustEnd()) {
                dc.UploadNext = 0;
                m_parameter._modbus.CyclicPoll = true;
                return;
            }
            // A lost first block is asked for again from the segment that is selected: selecting
            // again now would move on to the next segment and leave this one unread.
            firstBlockLost = result != 0 && address == BlockBase;
        }
        if (!firstBlockLost)
            dc.SegmentStart = 1;
    }

    // End of the upload: segment back to 0, then the two trigger positions.
    if (!dc.UploadIdle && dc.UploadDone) {
        dc.UploadDone = 0;
        const bool done = packages16(SegmentSelectRegister, 0, 6, 17) == 0 && packages16(0x3213, 1, 3, 17) == 0
                          && packages16(0x3216, 1, 3, 17) == 0;
        if (!done) {
            if (jobMustEnd())
                m_parameter._modbus.CyclicPoll = true;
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
        auto stopAsked = [&] { return dc.ContinuousStop.load() != 0; };
        bool started = true;
        // The drive needs 50 ms between the set-up words.
        for (int i = 0; i < 4 && started; ++i) {
            busyWait(50);
            started = sendUntil(*this, stopAsked, dc.ScopeRegister + i, dc.ScopeData[i], 6, 15, 50);
        }
        started = started && sendUntil(*this, stopAsked, dc.CommandRegister, 1, 6, 15);
        if (!started && jobMustEnd()) {
            m_parameter._modbus.CyclicPoll = true;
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
            if (packages16(dc.CommandRegister, 2, 6, 16) == 0)
                break;
            if (jobMustEnd()) {
                m_parameter._modbus.CyclicPoll = true;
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

    // Once the window has cleared TestRunning this job is over, even if a new test is posted
    // before the job has wound down: the new one must not take over this job's recordings.
    m_mcStopped = false;
    auto running = [&] {
        if (!mc.TestRunning)
            m_mcStopped = true;
        return !m_mcStopped;
    };
    // The job ends early (stopped by the window, link lost, port closed, worker stopping): no
    // data. When the link took the job away every request ends, the status cycle resumes and the
    // window learns why, so it does not wait for recordings that never come. A stop is the
    // window's own: it has already set the flags back, or posted a new test.
    auto abandon = [&] {
        mc.UploadSegment = 0;
        mc.UploadAddress = BlockBase;
        if (!jobMustEnd())
            return;
        mc.TestRunning = 0;
        m_parameter._modbus.CyclicPoll = true;
        emit MCTestFailed(MC_PARA::TestLinkLost);
    };
    // Repeats a request until the drive accepts it. Once the window has stopped the test, a
    // refused request of the excitation or the upload is given up (the drive's excitation is
    // still stopped and the segment set back); the stop script and the final segment write are
    // repeated regardless.
    auto send = [&](int reg, int value, int function, ushort tag, bool stoppable) {
        return sendUntil(*this, [&] { return stoppable && !running(); }, reg, value, function, tag, 10);
    };

    if (!send(mc.ReadyRegister, 1, 3, 18, true) || !running())
        return abandon();
    if (mc.ReadyValue != 0x4000) {
        // The drive is not ready for the test.
        mc.TestRunning = 0;
        m_parameter._modbus.CyclicPoll = true;
        emit MCTestFailed(MC_PARA::DriveNotReady);
        return;
    }
    for (const REGISTER_PAIR &p : mc.PreScript)
        if (!send(p.Register, p.Value, 6, 18, true))
            return abandon();
    if (!send(mc.FreqRegister, 1, 3, 18, true))
        return abandon();
    if (!mc.ClosedLoop)
        return;

    serveEStop();
    bool excited = true;
    for (const REGISTER_PAIR &p : mc.RunScript) {
        if (!send(p.Register, p.Value, 6, 18, true)) {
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
            if (!send(mc.StateRegister, 1, 3, 19, true) && jobMustEnd())
                return abandon();
        if (mc.TestState != 3 && running()) {
            serveEStop();
            if (!send(0x2F00, 50, 6, 18, true) && jobMustEnd())
                return abandon();
        }
    }

    serveEStop();
    for (const REGISTER_PAIR &p : mc.StopScript)
        if (!send(p.Register, p.Value, 6, 18, false))
            return abandon();

    bool uploading = excited;
    for (quint16 segment = 0; uploading && segment < 2; ++segment) {
        serveEStop();
        mc.UploadSegment = segment;
        if (!send(mc.SegmentRegister, segment, 6, 18, true)) {
            if (jobMustEnd())
                return abandon();
            break;
        }
        mc.UploadAddress = BlockBase;
        for (int b = 0; uploading && b < BlockCount; ++b) {
            if (!send(mc.UploadAddress, BlockWords, FunctionBlock, 20, true)) {
                if (jobMustEnd())
                    return abandon();
                uploading = false;
                break;
            }
            mc.UploadAddress = mc.UploadAddress + 1;
            m_parameter._DATACURVE.Progress = m_parameter._DATACURVE.Progress + 1;
        }
    }

    if (!send(mc.SegmentRegister, 0, 6, 18, false))
        return abandon();
    mc.UploadSegment = 0;
    mc.UploadAddress = BlockBase;
    if (!running()) {
        // Stopped: the end is still reported, and the window draws nothing for it. A test posted
        // since waits for the next turn, with nothing of this one reported to it.
        if (!mc.TestRunning)
            emit MCCloseOver();
        return;
    }
    mc.TestRunning = 0;
    m_parameter._modbus.CyclicPoll = true;
    emit MCCloseOver();
}

void MyThread::serveJogAndGain()
{
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    std::atomic<bool> &cyclicPoll = m_parameter._modbus.CyclicPoll;

    // What withdraws the request being served: a refused settings read or write is not repeated
    // after the wizard has closed, a refused step of a move not after its stop was asked for.
    // Leaving the trial mode, closing and stopping are repeated regardless.
    const auto nothing = [] { return false; };
    const auto closing = [&] { return jg.CloseRequest.load() != 0; };
    const auto stopping = [&] { return jg.PauseRequest.load() != 0 || jg.CloseRequest.load() != 0; };
    std::function<bool()> withdrawn = nothing;
    auto write = [&](int reg, int value) { return sendUntil(*this, withdrawn, reg, value, 6, 22, 10); };
    auto write32 = [&](int reg, int value) { return sendUntil(*this, withdrawn, reg, value, 10, 22, 10, 2); };
    auto read = [&](int reg, int count) { return sendUntil(*this, withdrawn, reg, count, 3, 21, 10); };
    auto once = [&](int reg, int value, int function, ushort tag) {
        return packages16(reg, value, function, tag) == 0;
    };
    // A sequence that cannot finish (link lost, port closed, worker stopping) hands the link back
    // to the status cycle.
    auto giveUp = [&] { cyclicPoll = true; };

    // 1. Read all settings.
    if (jg.ReadAllRequest) {
        jg.ReadAllRequest = 0;
        withdrawn = closing;
        bool ok = true;
        for (const REGISTER_PAIR &r : jg.ReadRegister)
            if (!(ok = read(r.Register, r.Value)))
                break;
        cyclicPoll = true;
        emit readJogGainParaFinish(29, ok, 0);
        if (!ok && jobMustEnd())
            return;
    }

    // 2. Enter trial mode: the nine settings, then the six defaults ending with 0x2F08 = 1.
    if (jg.EnableRequest) {
        jg.EnableRequest = 0;
        withdrawn = closing;
        const int values[9] = {jg.JogSpeed, jg.JogAccTime, jg.MoveDistance, jg.MaxMoveSpeed, jg.AccDecTime,
                               jg.WaitTime, jg.AllowedMaxSpeed, jg.AllowedMaxLoad, jg.AllowedMaxDisplacement};
        for (int i = 0; i < JOGANDGAIN_PARA::WriteCount; ++i) {
            const int reg = jg.WriteRegister[i];
            const bool ok = i < 9 ? (i == 2 ? write32(reg, values[i]) : write(reg, values[i]))
                                  : write(reg, jg.WriteDefault[i - 9]);
            if (!ok) {
                giveUp();
                if (jobMustEnd())
                    return;
                break;
            }
            if (i == JOGANDGAIN_PARA::WriteCount - 1)
                jg.JogEnabled = 1;
        }
        cyclicPoll = true;
    }

    // 3. Leave trial mode.
    withdrawn = nothing;
    if (jg.DisableRequest) {
        jg.DisableRequest = 0;
        if (jg.TuneCancel) {
            jg.TuneCancel = 0;
            if (!write(jg.TuneRunRegister, 0))
                return giveUp();
        }
        if (!write(0x2F1D, 1) || !write(0x2F08, 0))
            return giveUp();
        jg.JogEnabled = 0;
        if (!write(0x2F00, 40) || !write(jg.RunRegister, 0) || !read(jg.PositiveLimitRegister, 2)
            || !read(jg.CurrentPositionRegister, 2) || !read(jg.NegativeLimitRegister, 2))
            return giveUp();
        cyclicPoll = true;
    }

    // 4. The wizard was closed.
    if (jg.CloseRequest) {
        jg.CloseRequest = 0;
        if (!write(jg.RunRegister, 0) || !write(0x2F1D, 1) || !write(0x2F08, 0) || !write(0x2F00, 40))
            return giveUp();
        cyclicPoll = true;
    }

    // 5. JOG buttons. Each request here goes out once per turn; a held button keeps the drive's
    // trial-mode word alive and reads the position and the limit of the direction.
    if (jg.JogActive && jg.JogEnabled) {
        if (!jg.JogReleased) {
            quint16 state = jg.JogState;
            if (state == 1 || state == 4) {
                busyWait(10);
                if (!once(0x2F1D, 0, 6, 22) || !once(jg.JogRegister, state == 1 ? 1 : 2, 6, 22))
                    return; // tried again next turn
                state = state == 1 ? 3 : 6;
                jg.JogState = state;
            }
            if (state == 3 || state == 6) {
                busyWait(10);
                once(0x2F00, 60, 6, 22);
                once(0x2F1C, 1, 3, 21);
                once(state == 3 ? jg.PositiveLimitRegister : jg.NegativeLimitRegister, 2, 3, 21);
                once(jg.CurrentPositionRegister, 2, 3, 21);
            }
        } else {
            jg.JogState = jg.JogState < 4 ? 2 : 5;
        }
        const quint16 state = jg.JogState;
        if (state == 2 || state == 5) {
            busyWait(10);
            if (once(jg.JogRegister, 0, 6, 22)) {
                jg.JogState = 0;
                jg.JogActive = 0;
                cyclicPoll = true;
                busyWait(15);
                const int limit = state == 2 ? jg.PositiveLimitRegister : jg.NegativeLimitRegister;
                if (once(limit, 2, 3, 21) && once(jg.CurrentPositionRegister, 2, 3, 21))
                    once(limit, 2, 3, 21);
            }
        }
    }

    // 6. Write all settings of the positioning trial.
    if (jg.SettingsRequest) {
        jg.SettingsRequest = 0;
        withdrawn = closing;
        for (int i = 0; i < JOGANDGAIN_PARA::SettingsCount; ++i) {
            const REGISTER_PAIR32 &s = jg.Settings[i];
            if (!(i == 2 ? write32(s.Register, s.Value) : write(s.Register, s.Value))) {
                if (jobMustEnd())
                    return giveUp();
                break;
            }
        }
        withdrawn = nothing;
        cyclicPoll = true;
    }

    // 7. Stop a move.
    if (jg.PauseRequest) {
        jg.PauseRequest = 0;
        jg.Running = 0;
        if (!write(jg.RunRegister, jg.RunCommand))
            return giveUp();
        busyWait(100);
        if (!read(jg.CurrentPositionRegister, 2))
            return giveUp();
        cyclicPoll = true;
    }

    // 8. Moves and auto-tuning: one step of each per turn while a move runs.
    if (!(jg.RunRequest || jg.Running))
        return;
    // A move or tuning step that cannot finish ends the move; one given up because a stop was
    // asked for leaves the move to that stop in the next turn.
    withdrawn = stopping;
    auto endRun = [&] {
        if (!jobMustEnd())
            return;
        jg.Running = 0;
        jg.TuneState = 0;
        jg.TuneResultState = 0;
        giveUp();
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
        emit readJogGainParaFinish(11, true, 0);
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
        emit readJogGainParaFinish(15, true, 0);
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

    if (jg.RunMode == 0) {
        if (!read(jg.CurrentPositionRegister, 2) || !write(0x2F00, 60) || !read(0x2F1C, 1))
            return endRun();
        // A single move is over when the motor is back where it started, which needs it to have
        // left first: right after the start command it is still standing there.
        if (jg.CurrentPosition != jg.StartPosition) {
            m_moveLeftStart = true;
        } else if (jg.Running && (m_moveLeftStart || m_moveStartedAt.hasExpired(singleMoveTimeoutMs()))) {
            // Back at the start, or never away from it in the time the move would take: a move
            // the drive refused or could not make ends too, reported as not done.
            const bool done = m_moveLeftStart;
            jg.PauseRequest = 0;
            jg.Running = 0;
            if (!write(jg.RunRegister, 0))
                return endRun();
            cyclicPoll = true;
            emit readJogGainParaFinish(10, done, 0);
        }
    } else {
        for (int i = 0; i < 3; ++i)
            if (!read(jg.CurrentPositionRegister, 2))
                return endRun();
        if (!write(0x2F00, 60) || !read(0x2F1C, 1))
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
        mc.UploadAddress = BlockBase;
    }

    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    const bool readingAll = jg.ReadAllRequest;
    const bool moving = jg.Running || jg.RunRequest;
    for (std::atomic<quint8> *flag : {&jg.ReadAllRequest, &jg.EnableRequest, &jg.DisableRequest, &jg.CloseRequest,
                                      &jg.SettingsRequest, &jg.RunRequest, &jg.Running, &jg.PauseRequest,
                                      &jg.TuneRequest, &jg.ResultRequest, &jg.TuneCancel, &jg.JogActive,
                                      &jg.JogEnabled, &jg.JogSpeedChanged, &jg.JogAccChanged, &jg.RunModeChanged,
                                      &jg.SettingChanged})
        *flag = 0;
    jg.JogState = 0;
    jg.TuneState = 0;
    jg.TuneResultState = 0;
    if (readingAll)
        emit readJogGainParaFinish(29, false, 0);
    if (moving)
        emit readJogGainParaFinish(10, false, 0);
}

// ---- reply side ------------------------------------------------------------------------------

bool MyThread::tagCollectsItself(ushort Type) const
{
    // 13 and 20: 137-byte block replies with their own waits; 15 and 16: echoes that may arrive
    // among continuous-stream bytes; 22: trial-mode writes whose reply is not looked at.
    return Type == 13 || Type == 15 || Type == 16 || Type == 20 || Type == 22;
}

void MyThread::scopeReplyFailed(int Address, int Data, ushort Type, ushort code)
{
    Q_UNUSED(Data);
    Q_UNUSED(code);
    if (Type == 13) {
        DATACURVE_PARA &dc = m_parameter._DATACURVE;
        if (!dc.UploadIdle) {
            if (Address == BlockBase)
                dc.SegmentStart = 0;
            dc.UploadNext = 1;
        }
    } else if (Type == 18) {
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
    case 13: {
        if (dc.UploadIdle)
            return 0; // no upload running: the block is not used
        // The exchange has collected the block within its waits.
        const ushort result = replySize() >= BlockReplyBytes ? checkCollected(BlockReplyBytes) : ushort(100);
        if (result != 0) {
            if (Address == BlockBase)
                dc.SegmentStart = 0;
            clearReply();
            dc.UploadNext = 1;
            return result;
        }
        const int block = Address - BlockBase;
        dc.UploadAddress = dc.UploadAddress + 1;
        const quint16 segment = dc.SampleSegment;
        const bool wrap = dc.UploadAddress == BlockBase + BlockCount;
        if (wrap)
            dc.UploadAddress = BlockBase;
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
        return 0;
    }
    case 15:
    case 16: {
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
                if (Type == 15) {
                    if (Address == dc.CommandRegister) {
                        // The drive streams from now on; what came in behind the echo is the
                        // start of the first group and stays for the continuous receiver.
                        clearReply();
                        appendReply(bytes.mid(end));
                        dc.ContinuousRunning = 1;
                    }
                } else {
                    clearReply();
                    m_parameter._modbus.CyclicPoll = true;
                    emit stopContinuousSample();
                }
                return 0;
            }
            if (tries == 5)
                break;
            busyWait(10);
            readPortIntoReply();
        }
        clearReply();
        return 100;
    }
    case 17:
        if (Address == SegmentSelectRegister)
            return waitForBytes(8) ? 0 : 100;
        if (Address == 0x3213) {
            if (!waitForBytes(7))
                return 100;
            dc.TriggerPositionSet = ReplyConv::u16(reply(), 3);
            return 0;
        }
        if (Address == 0x3216) {
            if (!waitForBytes(7))
                return 100;
            dc.TriggerPosition = ReplyConv::u16(reply(), 3);
            m_parameter._modbus.CyclicPoll = true;
            emit SingleSampleFinish();
            return 0;
        }
        return 103;
    default:
        return 103;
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
        flushPort();
        clearReply();
        return false;
    };

    switch (Type) {
    case 18: {
        if (Address == mc.ReadyRegister) {
            if (!exact(7)) {
                mc.ReadyValue = 0;
                return 102;
            }
            mc.ReadyValue = ReplyConv::u16(reply(), 3);
            return 0;
        }
        for (const REGISTER_PAIR &p : mc.PreScript)
            if (Address == p.Register)
                return exact(8) ? 0 : 102;
        if (Address == mc.FreqRegister) {
            if (!exact(7)) {
                mc.SampleFreq = 16000;
                return 102;
            }
            mc.SampleFreq = ReplyConv::u16(reply(), 3);
            return 0;
        }
        bool scriptRegister = false;
        for (const REGISTER_PAIR &p : mc.RunScript)
            scriptRegister = scriptRegister || Address == p.Register;
        if (scriptRegister) {
            if (!exact(8))
                return 102;
            if (Address == mc.StateRegister)
                mc.TestState = mc.RunScript[1].Value;
            return 0;
        }
        if (Address == mc.SegmentRegister)
            return exact(8) ? 0 : 102;
        return 103;
    }
    case 19:
        if (Address != mc.StateRegister)
            return 103;
        if (!exact(7))
            return 102;
        mc.TestState = ReplyConv::u16(reply(), 3);
        return 0;
    case 20: {
        if (replySize() < BlockReplyBytes) {
            clearReply();
            return 100;
        }
        if (const ushort check = checkCollected(BlockReplyBytes)) {
            clearReply();
            return check;
        }
        const int block = Address - BlockBase;
        const quint16 segment = mc.UploadSegment;
        if (block < 0 || block >= BlockCount || segment > 1 || !mc.ClosedLoop)
            return 0;
        qint16 *target = segment == 0 ? mc.Response : mc.Command;
        const QByteArray data = reply();
        for (int k = 0; k < BlockWords; ++k) {
            if (!mc.TestRunning || m_mcStopped)
                break; // the test was stopped
            target[BlockWords * block + k] = ReplyConv::blockSample16(data, k);
        }
        return 0;
    }
    default:
        return 103;
    }
}

ushort MyThread::routeJog(int Address, int Data, ushort Type)
{
    Q_UNUSED(Data);
    if (Type == 22)
        return 0; // trial-mode writes are not looked at
    if (Type != 21)
        return 103;

    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    auto exactSeven = [&] {
        if (replySize() == 7)
            return true;
        flushPort();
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
            return 100;
        jg.PositiveLimit = ReplyConv::strictS32LowWordFirst(reply());
        return 0;
    }
    // A silent drive is no position of 0: a single move would be taken as back at its start.
    if (Address == jg.CurrentPositionRegister) {
        if (replySize() < 9)
            return 100;
        jg.CurrentPosition = ReplyConv::u32LowWordFirst(reply());
        return 0;
    }
    if (Address == jg.NegativeLimitRegister) {
        if (replySize() < 9)
            return 100;
        jg.NegativeLimit = ReplyConv::u32LowWordFirst(reply());
        return 0;
    }

    const quint16 tuneState = jg.TuneState;
    if (tuneState >= 1 && tuneState <= 3) {
        if (REGISTER_PAIR *entry = findIn(jg.TuneList, 5 * (tuneState - 1), 5)) {
            if (!exactSeven())
                return 100;
            jg.storeListValue(*entry, ReplyConv::u16(reply(), 3));
            return 0;
        }
    }
    const quint16 resultState = jg.TuneResultState;
    if (resultState >= 1 && resultState <= 3) {
        if (REGISTER_PAIR *entry = findIn(jg.TuneResultList, 4 * (resultState - 1), 4)) {
            if (!exactSeven())
                return 100;
            jg.storeListValue(*entry, ReplyConv::u16(reply(), 3));
            if (entry == &jg.TuneResultList[0]) {
                const quint16 status = jg.tuneResultValues().value(0);
                if (status == 72 || status == 80) {
                    // Auto-tuning has ended.
                    jg.TuneResultState = 0;
                    emit readJogGainParaFinish(status, true, 1);
                }
                emit readJogGainParaFinish(12, true, 0);
            }
            return 0;
        }
    }
    if (jg.ResultRequest) {
        if (REGISTER_PAIR *entry = findIn(jg.ResultList, 0, JOGANDGAIN_PARA::ResultCount)) {
            if (!exactSeven())
                return 100;
            jg.storeListValue(*entry, ReplyConv::u16(reply(), 3));
            return 0;
        }
    }
    if (Address == 0x2F1C) {
        if (replySize() < 7)
            return 100;
        jg.StatusWord = ReplyConv::u16(reply(), 3);
        return 0;
    }
    if (Address == jg.ReadRegister[2].Register) {
        if (!waitForBytes(9))
            return 100;
        jg.MoveDistance = ReplyConv::strictS32LowWordFirst(reply());
        return 0;
    }

    struct Setting
    {
        quint16 reg;
        const char *label;
    };
    static const Setting settings[] = {
        {0x2F09, "JOG速度："}, {0x2F0A, "JOG加减速时间："}, {0x2F1E, "最大移动速度："},
        {0x2F1F, "加减速时间："}, {0x2F18, "等待时间："}, {0x2F19, "允许最高转速："},
        {0x2F1A, "允许最高负载率："}, {0x2F1B, "允许最大位移："}, {0x300, "自整定模式："},
        {0x301, "刚性等级："}, {0xE2D, "在线惯量辨识模式："}, {0x302, "负载转动惯量比："},
        {0xE16, "恒定转矩补偿值："}, {0xE17, "正向摩擦补偿："}, {0xE18, "反向摩擦补偿："},
        {0xE00, "自适应滤波器模式："}, {0xE01, "第1组陷波器频率："}, {0xE02, "第1组陷波器带宽："},
        {0xE03, "第1组陷波器衰减等级："}, {0xE04, "第2组陷波器频率："}, {0xE05, "第2组陷波器带宽："},
        {0xE06, "第2组陷波器衰减等级："}, {0xE07, "第3组陷波器频率："}, {0xE08, "第3组陷波器带宽："},
        {0xE09, "第3组陷波器衰减等级："}, {0xE0A, "第4组陷波器频率："}, {0xE0B, "第4组陷波器带宽："},
        {0xE0C, "第4组陷波器衰减等级："}, {0xE24, "振动判定阀值："},
    };
    for (const Setting &s : settings) {
        if (Address != s.reg)
            continue;
        const bool wasThere = replySize() >= 7;
        if (!waitForBytes(7))
            return 100;
        const quint16 v = ReplyConv::u16(reply(), 3);
        switch (s.reg) {
        case 0x2F09: jg.JogSpeed = v; break;
        case 0x2F0A: jg.JogAccTime = v; break;
        case 0x2F1E: jg.MaxMoveSpeed = v; break;
        case 0x2F1F: jg.AccDecTime = v; break;
        case 0x2F18: jg.WaitTime = v; break;
        case 0x2F19: jg.AllowedMaxSpeed = v; break;
        case 0x2F1A: jg.AllowedMaxLoad = v; break;
        case 0x2F1B: jg.AllowedMaxDisplacement = v; break;
        case 0x300: jg.TuneMode = v; break;
        case 0x301: jg.RigidityLevel = v; break;
        case 0xE2D: jg.OnlineInertiaMode = v; break;
        case 0x302: jg.InertiaRatio = v; break;
        case 0xE16: jg.TorqueCompensation = v; break;
        case 0xE17: jg.ForwardFriction = v; break;
        case 0xE18: jg.ReverseFriction = v; break;
        case 0xE00: jg.AdaptiveFilterMode = v; break;
        case 0xE24: jg.VibrationThreshold = v; break;
        default: {
            const int n = s.reg - 0xE01; // 0xE01..0xE0C: four notch filters of three words
            jg.Notch[n / 3][n % 3] = v;
            break;
        }
        }
        if (wasThere)
            qDebug().noquote() << QString::fromUtf8(s.label) << v;
        return 0;
    }
    return 0;
}
