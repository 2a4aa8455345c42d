#include "System/motionsafety.h"

#include "qextserialport/win_qextserialport.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/serialportsetup_dialog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace
{
constexpr char kName[] = "MotionSafetyHoldWatcher";

class HoldWatcher : public QObject
{
public:
    HoldWatcher(QWidget *window, const std::function<void()> &letGo)
        : QObject(window), m_letGo(letGo)
    {
        setObjectName(QLatin1String(kName));
        window->installEventFilter(this);
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                m_letGo();
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::WindowBlocked:
        case QEvent::WindowDeactivate:
        case QEvent::Hide:
            m_letGo();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_letGo;
};
}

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
    // A silent drive counts as not connected: what it is asked for now would reach it after the
    // silence, unasked for by then.
    if (m_parameter._modbus.SerialOpen && !m_parameter._modbus.LinkDown)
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

void letGoWhenUnwatched(QWidget *window, const std::function<void()> &letGo)
{
    new HoldWatcher(window, letGo);
}

void stopWatching(QWidget *window)
{
    delete window->findChild<QObject *>(QLatin1String(kName), Qt::FindDirectChildrenOnly);
}
}
