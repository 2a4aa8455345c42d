#ifndef GAINRIG_H
#define GAINRIG_H

// The JOG dialogs' link for tests: a simulated drive with the trial-mode model on a pty, opened
// the way a user does it, through the serial settings dialog and its worker.

#include "drive_scopemotion.h"
#include "drivesim.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"
#include "testsupport.h"

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QWidget>

#include <memory>

class GainRig
{
public:
    static void resetStore()
    {
        PARAMETER &p = m_parameter;
        p._modbus.LoopRun = true;
        p._modbus.CyclicPoll = true;
        p._modbus.SerialOpen = false;
        p._EStop.StopRequest = false;
        p._EStop.ReleaseRequest = false;
        JOG_PARA &jog = p._Jog;
        jog.EnterRequest = 0;
        jog.ServoOn = false;
        jog.ButtonChanged = 0;
        jog.ButtonReleased = 1;
        jog.Direction = 0;
        JOGANDGAIN_PARA &jg = p._JogAndGain;
        jg.ReadAllRequest = jg.EnableRequest = jg.DisableRequest = jg.CloseRequest = 0;
        jg.JogEnabled = jg.JogActive = jg.JogReleased = 0;
        jg.JogState = 0;
        jg.JogSpeedChanged = jg.JogAccChanged = 0;
        jg.SettingsRequest = jg.RunRequest = jg.Running = jg.PauseRequest = 0;
        jg.RunModeChanged = jg.SettingChanged = 0;
        jg.TuneRequest = jg.ResultRequest = jg.TuneCancel = 0;
        jg.TuneState = 0;
        jg.TuneResultState = 0;
        jg.JogSpeed = 100;
        jg.JogAccTime = 50;
        jg.MoveDistance = 10000;
        jg.MaxMoveSpeed = 600;
        jg.AccDecTime = 100;
        jg.WaitTime = 500;
        jg.AllowedMaxSpeed = 1000;
        jg.AllowedMaxLoad = 1500;
        jg.AllowedMaxDisplacement = 100;
        jg.PositiveLimit = jg.CurrentPosition = jg.NegativeLimit = 0;
        jg.StatusWord = 0;
    }

    // Opens the link to a fresh drive; the worker then runs its status cycle.
    bool open()
    {
        resetStore();
        codes.clear();
        sim = std::make_unique<DriveSim>(1);
        if (!sim->start())
            return false;
        drive = std::make_unique<ScopeMotionDrive>(*sim);
        serial = new serialportsetup_Dialog;
        QObject::connect(serial->myThread, &MyThread::warming, &context, [this](int code) { codes << code; });
        serial->findChild<QComboBox *>("serial")->setCurrentText(sim->slavePath());
        serial->findChild<QComboBox *>("BaudRate")->setCurrentIndex(6); // 115200
        serial->findChild<QPushButton *>("openserial")->click();
        return TestSupport::waitUntil([this] { return codes.contains(10); }, 20000);
    }

    // The settings dialog joins its worker; the drive goes last.
    void close()
    {
        delete serial;
        serial = nullptr;
        drive.reset();
        if (sim)
            sim->stop();
        sim.reset();
    }

    ~GainRig() { close(); }

    // Writes (function 0x06 or 0x10) of one register in the drive's log, oldest first.
    QVector<DriveSim::Request> writes(quint16 reg, int from = 0) const
    {
        QVector<DriveSim::Request> out;
        const QVector<DriveSim::Request> log = sim->requests();
        for (int i = from; i < log.size(); ++i)
            if ((log[i].function == 0x06 || log[i].function == 0x10) && log[i].address == reg)
                out.append(log[i]);
        return out;
    }

    int logSize() const { return sim->requests().size(); }

    // Saves a picture of the widget for a person to look at; never fails a run.
    static void shot(QWidget *w, const QString &name)
    {
        if (QDir().mkpath("/work/shots"))
            w->grab().save("/work/shots/" + name + ".png");
    }

    std::unique_ptr<DriveSim> sim;
    std::unique_ptr<ScopeMotionDrive> drive;
    serialportsetup_Dialog *serial = nullptr;
    QList<int> codes;
    QObject context;
};

#endif // GAINRIG_H
