#ifndef DRIVERIG_H
#define DRIVERIG_H

// The drive link as the program builds it: a simulated drive on a pseudo-terminal and the real
// serial settings dialog with its worker thread, opened the way a user does it: port typed in,
// 115200 baud, "打开串口". The worker's status codes (warming) are recorded in the test thread.
// Header only, for the tests of servotool: it needs the servotool and drivesim headers, which
// the support library itself does not link.

#include "serial/linkcode.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"
#include "simdrive.h"
#include "storereset.h"

#include <QComboBox>
#include <QPushButton>

class DriveRig : public SimDrive
{
public:
    ~DriveRig() { stop(); }

    // The link's fields of the store, back to the program's start: no port open, the loop and the
    // status cycle allowed, station 1, no E-stop pending.
    static void resetLink()
    {
        StoreReset::renew(m_parameter._modbus);
        StoreReset::renew(m_parameter._EStop);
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
        Drive *drive = startDrive<Drive>();
        if (!drive)
            return nullptr;
        dialog = new serialportsetup_Dialog;
        QObject::connect(dialog->myThread, &MyThread::warming, &context, [this](int code) { codes << code; });
        return drive;
    }

    // Types the device path in, picks 115200 baud and presses "打开串口" on a settings dialog, as
    // a user opens the link; false when the dialog lacks one of those controls.
    static bool pressOpen(serialportsetup_Dialog *settings, const QString &path)
    {
        auto *port = settings->findChild<QComboBox *>("serial");
        auto *baud = settings->findChild<QComboBox *>("BaudRate");
        auto *button = settings->findChild<QPushButton *>("openserial");
        if (!port || !baud || !button)
            return false;
        port->setCurrentText(path);
        baud->setCurrentIndex(6);
        button->click();
        return true;
    }

    // Opens the link through the dialog, as a user would, at 115200 baud; true once the worker
    // has reported the open port.
    bool open(int ms = 20000)
    {
        if (!dialog || !pressOpen(dialog, sim->slavePath()))
            return false;
        return TestSupport::waitUntil([this] { return codes.contains(LinkCode::Opened) && m_parameter._modbus.SerialOpen; }, ms);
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
        releaseDrive();
        m_parameter._modbus.SerialOpen = false;
    }

    serialportsetup_Dialog *dialog = nullptr;
    QList<int> codes;
    QObject context;
};

#endif // DRIVERIG_H
