#include "System/motionsafety.h"

#include "qextserialport/win_qextserialport.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace MotionSafety
{
void noDefaultButtons(QWidget *dialog)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

bool refuseOffline(QWidget *parent)
{
    if (m_parameter._modbus.SerialOpen)
        return false;
    QMessageBox::warning(parent, QCoreApplication::translate("MotionSafety", "警告："),
                         QCoreApplication::translate("MotionSafety", "驱动器未连接，请先打开串口连接驱动器！"),
                         QMessageBox::Ok);
    return true;
}

bool portOpen(const serialportsetup_Dialog *serial)
{
    const Win_QextSerialPort *port = serial && serial->myThread ? serial->myThread->serialPort : nullptr;
    return port && port->isOpen();
}
}
