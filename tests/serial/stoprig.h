#ifndef STOPRIG_H
#define STOPRIG_H

// The worker against the whole simulated drive, with the motion windows' moves done the way the
// windows do them: through the store's flags. Each window is named as the tests' tables name it:
// "JOG test", "test run", "trial mode", "wizard JOG", "move", "frequency test".

#include "fulldrive.h"
#include "scoperig.h"
#include "serial/linkcode.h"
#include "workerrig.h"

class StopRig : public WorkerRig
{
public:
    bool start(int baudIndex = 6)
    {
        full = startWorker<FullDrive>();
        if (!full)
            return false;
        record(&MyThread::warming, "warming");
        record(&MyThread::stopContinuousSample, "stopContinuousSample");
        record(&MyThread::ContinuousOneGroupAlarm, "ContinuousOneGroupAlarm");
        record(&MyThread::ParamPrift, "ParamPrift");
        record(&MyThread::WriteParaFinish, "WriteParaFinish");
        record(&MyThread::readGainConfigParaFinish, "readGainConfigParaFinish");
        record(&MyThread::readJogGainParaFinish, "readJogGainParaFinish");
        record(&MyThread::MCTestFailed, "MCTestFailed");
        return openAndRun(baudIndex);
    }

    // Ends a test: no observer of a finished test is left on the drive.
    void finish()
    {
        if (sim)
            sim->setRequestObserver(nullptr);
        stop();
    }

    // Writes of `value` to `reg` from log index `from` on.
    QVector<DriveSim::Request> writesOf(quint16 reg, quint16 value, int from = 0) const
    {
        QVector<DriveSim::Request> out;
        for (const DriveSim::Request &r : writes(reg, from))
            if (r.value == value)
                out.append(r);
        return out;
    }

    // The drive echoed a write of `value` to `reg` after log index `from`.
    bool echoed(quint16 reg, quint16 value, int from = 0) const
    {
        for (const DriveSim::Request &r : writesOf(reg, value, from))
            if (r.answered && !r.exception)
                return true;
        return false;
    }

    // The value of the last write to `reg` the drive carried out (-1: none).
    int lastEchoed(quint16 reg) const
    {
        int value = -1;
        for (const DriveSim::Request &r : writes(reg))
            if (r.answered && !r.exception)
                value = r.value;
        return value;
    }

    // What the JOG test's run button does when it goes down.
    static void pressJogTest()
    {
        JOG_PARA &jog = m_parameter._Jog;
        jog.Speed = 300;
        jog.Direction = 1;
        jog.ButtonReleased = 0;
        jog.ButtonChanged = 1;
    }

    // What the JOG test's close does: the servo off, numbered.
    static void switchJogTestOff()
    {
        JOG_PARA &jog = m_parameter._Jog;
        jog.ServoOn = false;
        jog.ButtonChanged = 0;
        jog.ButtonReleased = 1;
        jog.Direction = 0;
        jog.ServoOffAsked.fetch_add(1);
        jog.EnterRequest = 1;
    }

    // What the wizard's JOG+ does when it goes down, and when it is let go.
    static void pressWizardJog()
    {
        JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
        jg.JogReleased = 0;
        jg.JogState = JOGANDGAIN_PARA::JogPlusAsked;
        jg.JogActive = 1;
        m_parameter._modbus.CyclicPoll = false;
    }

    static void letGoWizardJog()
    {
        JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
        jg.JogReleased = 1;
        jg.JogState = JOGANDGAIN_PARA::JogPlusStopping;
    }

    // What the wizard's OFF does.
    static void switchWizardOff()
    {
        JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
        jg.PauseRequest = 0;
        jg.Running = 0;
        jg.RunRequest = 0;
        jg.EnableRequest = 0;
        jg.DisableRequest = 1;
        m_parameter._modbus.CyclicPoll = false;
    }

    // The hand lets go of the window's run button (a move and the frequency test: their stop).
    static void letGo(const QString &which)
    {
        if (which == "JOG test") {
            m_parameter._Jog.ButtonReleased = 1;
            m_parameter._Jog.ButtonChanged = 1;
        } else if (which == "test run") {
            m_parameter._Gain.TestRunLeft = 0;
        } else if (which == "wizard JOG") {
            letGoWizardJog();
        } else if (which == "move") {
            m_parameter._JogAndGain.RunCommand = 0;
            m_parameter._JogAndGain.PauseRequest = 1;
        } else if (which == "frequency test") {
            m_parameter._MC.TestRunning = 0;
        }
    }

    // Brings the window of `which` into motion at the drive.
    bool bringIntoMotion(const QString &which)
    {
        DriveMotion &motion = full->scope.motion;
        DriveStatus &status = full->status;
        JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
        GAIN_PARA &gain = m_parameter._Gain;
        if (which == "JOG test") {
            m_parameter._Jog.ServoOn = true;
            if (!TestSupport::waitUntil([&] { return status.jogWord() == 1; }, 10000))
                return false;
            pressJogTest();
        } else if (which == "test run") {
            gain.TestRunStart = 1;
            gain.TestRunEnable = 1;
            if (!TestSupport::waitUntil([&] { return status.testRunWord() == 1; }, 10000))
                return false;
            gain.TestRunLeft = 1;
        } else if (which == "frequency test") {
            // An excitation that lasts until it is stopped.
            full->scope.scope.setTestDurationMs(600000);
            m_parameter._modbus.CyclicPoll = false;
            m_parameter._MC.TestRunning = 1;
        } else {
            if (!enterTrialMode() || !TestSupport::waitUntil([&] { return motion.trialMode(); }, 15000))
                return false;
            if (which == "move") {
                jg.StartPosition = jg.CurrentPosition.load();
                jg.RunMode = 1;
                jg.RunCommand = 1;
                m_parameter._modbus.CyclicPoll = false;
                jg.RunRequest = 1;
            } else if (which != "trial mode") {
                pressWizardJog();
            }
        }
        return TestSupport::waitUntil([&] { return moving(which); }, 15000);
    }

    // The drive shows the motion of `which`.
    bool moving(const QString &which) const
    {
        if (which == "JOG test")
            return full->status.jogWord() == 0x11;
        if (which == "test run")
            return full->status.testRunWord() == 0x11;
        if (which == "trial mode")
            return full->scope.motion.reg(0x2F00) == 60;
        if (which == "frequency test")
            return lastEchoed(0x2F36) == 1;
        return full->scope.motion.moving();
    }

    FullDrive *full = nullptr;
};

#endif // STOPRIG_H
