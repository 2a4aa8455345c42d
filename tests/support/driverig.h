#ifndef DRIVERIG_H
#define DRIVERIG_H

// The drive link as the program builds it: a simulated drive on a pseudo-terminal and the real
// serial settings dialog with its worker thread, opened the way a user does it: port typed in,
// 115200 baud, "打开串口". The worker's status codes (warming) are recorded in the test thread.
// Header only, for the tests of servotool: it needs the servotool and drivesim headers, which
// the support library itself does not link.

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
#include <vector>

class DriveRig
{
public:
    DriveRig() = default;
    DriveRig(const DriveRig &) = delete;
    DriveRig &operator=(const DriveRig &) = delete;
    ~DriveRig() { stop(); }

    // The link's fields of the store, back to the program's start: no port open, the loop and the
    // status cycle allowed, station 1, no E-stop pending.
    static void resetLink()
    {
        m_parameter._modbus.LoopRun = true;
        m_parameter._modbus.CyclicPoll = true;
        m_parameter._modbus.SerialOpen = false;
        m_parameter._modbus.DiviceNum = 1;
        m_parameter._EStop.StopRequest = false;
        m_parameter._EStop.ReleaseRequest = false;
    }

    // Starts a fresh drive on its pty and creates the settings dialog, not yet opened. `Drive` is
    // the DriveSim itself or a composition that holds it as its member `sim` (FullDrive).
    // Null when no pty can be made.
    template <typename Drive = DriveSim>
    Drive *start()
    {
        stop();
        resetLink();
        codes.clear();
        auto drive = std::make_shared<Drive>(quint8(1));
        parts.push_back(drive);
        sim = &simOf(*drive);
        if (!sim->start())
            return nullptr;
        dialog = new serialportsetup_Dialog;
        QObject::connect(dialog->myThread, &MyThread::warming, &context, [this](int code) { codes << code; });
        return drive.get();
    }

    // Adds a behaviour to the started drive. Behaviours go after the dialog has joined its
    // worker, newest first, and before the drive itself.
    template <typename Behaviour>
    Behaviour *add()
    {
        auto behaviour = std::make_shared<Behaviour>(*sim);
        parts.push_back(behaviour);
        return behaviour.get();
    }

    // Opens the link through the dialog, as a user would, at 115200 baud; true once the worker
    // has reported the open port.
    bool open(int ms = 20000)
    {
        if (!dialog)
            return false;
        auto *port = dialog->findChild<QComboBox *>("serial");
        auto *baud = dialog->findChild<QComboBox *>("BaudRate");
        auto *button = dialog->findChild<QPushButton *>("openserial");
        if (!port || !baud || !button)
            return false;
        port->setCurrentText(sim->slavePath());
        baud->setCurrentIndex(6);
        button->click();
        return TestSupport::waitUntil([this] { return codes.contains(10) && m_parameter._modbus.SerialOpen; }, ms);
    }

    // The dialog ends and joins its worker. Call it before removing behaviours a test added on
    // its own, which go before the drive itself.
    void endDialog()
    {
        delete dialog;
        dialog = nullptr;
    }

    // The dialog joins its worker, the behaviours go, the drive goes last.
    void stop()
    {
        endDialog();
        while (parts.size() > 1)
            parts.pop_back();
        if (sim)
            sim->stop();
        parts.clear();
        sim = nullptr;
        m_parameter._modbus.SerialOpen = false;
    }

    // The drive's log from index `from` on, restricted to one function code and register.
    QVector<DriveSim::Request> requests(quint8 function, quint16 address, int from = 0) const
    {
        QVector<DriveSim::Request> out;
        const QVector<DriveSim::Request> log = sim->requests();
        for (int i = from; i < log.size(); ++i)
            if (log[i].function == function && log[i].address == address)
                out.append(log[i]);
        return out;
    }

    int countRequests(quint8 function, quint16 address, int from = 0) const
    {
        return requests(function, address, from).size();
    }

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

    // Waits until the status cycle has made `cycles` more passes (each starts by reading the
    // current alarm, 0x2F3D). A pass takes about 1.5 s at 115200 baud; a loaded machine is slower.
    bool waitForCycles(int cycles, int msPerCycle = 20000) const
    {
        const int target = countRequests(0x03, 0x2F3D) + cycles;
        return TestSupport::waitUntil([&] { return countRequests(0x03, 0x2F3D) >= target; }, msPerCycle * cycles);
    }

    // The status cycle runs again: a read of the alarm register reaches the drive after `from`.
    bool statusCycleAfter(int from, int ms = 20000) const
    {
        return TestSupport::waitUntil([&] { return countRequests(0x03, 0x2F3D, from) > 0; }, ms);
    }

    // Saves a picture of the widget under /work/shots for a person to look at; never fails a run.
    static void shoot(QWidget *w, const QString &fileName)
    {
        if (QDir().mkpath(QStringLiteral("/work/shots")))
            w->grab().save(QStringLiteral("/work/shots/") + fileName);
    }

    DriveSim *sim = nullptr;
    serialportsetup_Dialog *dialog = nullptr;
    QList<int> codes;
    QObject context;

private:
    static DriveSim &simOf(DriveSim &sim) { return sim; }
    template <typename Drive>
    static DriveSim &simOf(Drive &drive)
    {
        return drive.sim;
    }

    // The drive first, then its behaviours in the order they were added.
    std::vector<std::shared_ptr<void>> parts;
};

#endif // DRIVERIG_H
