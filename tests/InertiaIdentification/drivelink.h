#ifndef DRIVELINK_H
#define DRIVELINK_H

// The real serial settings dialog (with its worker thread) opened on a simulated drive over a
// pseudo-terminal, the way a user opens the link: port typed in, 115200 baud, "打开串口".

#include "drivesim.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"
#include "testsupport.h"

#include <QComboBox>
#include <QPushButton>

#include <memory>

class DriveLink
{
public:
    DriveLink()
    {
        m_parameter._modbus.LoopRun = true;
        m_parameter._modbus.CyclicPoll = true;
        m_parameter._modbus.SerialOpen = false;
        m_parameter._modbus.DiviceNum = 1;
        m_parameter._EStop.StopRequest = false;
        m_parameter._EStop.ReleaseRequest = false;
        sim = std::make_unique<DriveSim>(1);
        started = sim->start();
        dialog = new serialportsetup_Dialog;
    }

    ~DriveLink()
    {
        endDialog();
        if (sim)
            sim->stop();
    }

    // The dialog ends and joins its worker. Call it before removing the drive's behaviours,
    // which go before the drive itself.
    void endDialog()
    {
        delete dialog;
        dialog = nullptr;
    }

    bool open()
    {
        if (!started)
            return false;
        dialog->findChild<QComboBox *>("serial")->setCurrentText(sim->slavePath());
        dialog->findChild<QComboBox *>("BaudRate")->setCurrentIndex(6);
        dialog->findChild<QPushButton *>("openserial")->click();
        return TestSupport::waitUntil([] { return m_parameter._modbus.SerialOpen.load(); }, 10000);
    }

    // The drive's log from index `from` on, restricted to one function code and register.
    QVector<DriveSim::Request> requests(quint8 function, quint16 address, int from = 0) const
    {
        QVector<DriveSim::Request> out;
        const auto log = sim->requests();
        for (int i = from; i < log.size(); ++i)
            if (log[i].function == function && log[i].address == address)
                out.append(log[i]);
        return out;
    }

    // The status cycle runs again: a read of the alarm register reaches the drive after `from`.
    bool statusCycleAfter(int from, int ms = 20000) const
    {
        return TestSupport::waitUntil([&] { return !requests(0x03, 0x2F3D, from).isEmpty(); }, ms);
    }

    std::unique_ptr<DriveSim> sim;
    serialportsetup_Dialog *dialog = nullptr;
    bool started = false;
};

#endif // DRIVELINK_H
