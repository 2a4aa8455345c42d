#ifndef LINKRIG_H
#define LINKRIG_H

// The drive link as the program builds it: the serial settings dialog with its worker thread,
// opened on the simulated drive by typing the pty path and pressing "打开串口". The drive has its
// parameter memory (with the DI/DO registers), the alarm history and the monitor registers.
// Header only: shared by the tests of the status monitor, the alarm history and the DI/DO
// configuration.

#include "drive_params.h"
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

class LinkRig
{
public:
    // Every field the dialogs and the worker's jobs here touch, back to the program's start.
    static void resetStore()
    {
        PARAMETER &p = m_parameter;
        p._modbus.LoopRun = true;
        p._modbus.CyclicPoll = true;
        p._modbus.SerialOpen = false;
        p._modbus.DiviceNum = 1;
        p._EStop.StopRequest = p._EStop.ReleaseRequest = false;
        p._Access.RestartCmd = 0;
        p._Monitor.Enable = 0;
        for (int i = 0; i < 3; ++i) {
            p._Monitor.Register[i] = 0x0B00;
            p._Monitor.Value[i] = 0;
            p._Monitor.Text[i] = QStringLiteral("00");
        }
        ALARM_PARA &al = p._Alarm;
        al.ReadRequest = al.ClearRequest = al.ResetRequest = 0;
        al.ReadIndex = al.RecordIndex = 0;
        for (int i = 0; i < ALARM_PARA::RecordCount; ++i) {
            al.Code[i] = QStringLiteral("0");
            al.Time[i] = 0;
            al.Speed[i] = al.CurrentU[i] = al.CurrentV[i] = 0;
            al.BusVoltage[i] = 0;
            al.InputState[i] = al.OutputState[i] = 0;
        }
        DIDO_PARA &d = p._DIDO;
        d.ReadRequest = d.WriteRequest = false;
        for (int i = 0; i < 4; ++i)
            d.DIFunction[i] = d.DILogic[i] = d.DOFunction[i] = d.DOLogic[i] = 0;
    }

    // Starts the drive and the settings dialog (not yet opened).
    bool start()
    {
        resetStore();
        codes.clear();
        sim = std::make_unique<DriveSim>(1);
        if (!sim->start())
            return false;
        params = std::make_unique<DriveParams>(*sim);
        dialog = std::make_unique<serialportsetup_Dialog>();
        QObject::connect(dialog->myThread, &MyThread::warming, &context, [this](int code) { codes << code; });
        return true;
    }

    // Opens the link through the dialog, as a user would, at 115200 baud.
    bool open()
    {
        auto *port = dialog->findChild<QComboBox *>("serial");
        auto *baud = dialog->findChild<QComboBox *>("BaudRate");
        auto *button = dialog->findChild<QPushButton *>("openserial");
        if (!port || !baud || !button)
            return false;
        port->setCurrentText(sim->slavePath());
        baud->setCurrentIndex(6);
        button->click();
        return TestSupport::waitUntil([this] { return codes.contains(10); }, 10000)
               && m_parameter._modbus.SerialOpen;
    }

    // The dialog joins its worker; the drive goes last.
    void stop()
    {
        dialog.reset();
        params.reset();
        if (sim)
            sim->stop();
        sim.reset();
        m_parameter._modbus.SerialOpen = false;
    }

    ~LinkRig() { stop(); }

    // Requests of the drive's log from index `from` on with this function code and register.
    int countRequests(quint8 function, quint16 address, int from = 0) const
    {
        const QVector<DriveSim::Request> log = sim->requests();
        int n = 0;
        for (int i = from; i < log.size(); ++i)
            n += log[i].function == function && log[i].address == address;
        return n;
    }

    // Waits until the status cycle has made `cycles` more passes (each starts by reading the
    // current alarm, 0x2F3D). A pass takes about 1.5 s at 115200 baud; a loaded machine is slower.
    bool waitForCycles(int cycles, int msPerCycle = 20000) const
    {
        const int target = countRequests(0x03, 0x2F3D) + cycles;
        return TestSupport::waitUntil([&] { return countRequests(0x03, 0x2F3D) >= target; }, msPerCycle * cycles);
    }

    // Saves a picture of the widget for a person to look at; never fails a run.
    static void shoot(QWidget *w, const QString &name)
    {
        if (QDir().mkpath(QStringLiteral("/work/shots")))
            w->grab().save(QStringLiteral("/work/shots/") + name);
    }

    std::unique_ptr<DriveSim> sim;
    std::unique_ptr<DriveParams> params;
    std::unique_ptr<serialportsetup_Dialog> dialog;
    QObject context;
    QList<int> codes;
};

#endif // LINKRIG_H
