#ifndef WINDOWSMESSAGE_H
#define WINDOWSMESSAGE_H

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// One kernel device event (uevent), as far as the filter needs it.
struct Uevent
{
    bool valid = false;
    QByteArray action;    // "add", "remove", "change" ...
    QByteArray subsystem; // "tty", "block", "usb" ...
    QByteArray devname;   // device node below /dev, for example "ttyUSB0"
    QByteArray devpath;   // sysfs path, for example "/devices/.../tty/ttyUSB0"
};

// Parses one datagram of the kernel's uevent netlink socket: a header "action@devpath" followed
// by NUL-separated KEY=VALUE pairs. Messages from the user-space device manager (which start
// with "libudev") and anything without an action and a subsystem give an invalid event.
Uevent parseUevent(const QByteArray &datagram);

// Notes serial ports that arrive or go away (a USB adapter plugged in or pulled out): keeps
// the last port's name and writes a debug line. Never swallows an event, triggers nothing else.
//
// Fed by the kernel's device events: once an application object exists, a netlink socket is
// watched and each tty add/remove is handed to nativeEventFilter() as a native event of type
// "linux_uevent" whose message is a Uevent. Where that socket cannot be opened (a sandbox) the
// filter still works and simply hears nothing.
class WindowsMessage : public QObject, public QAbstractNativeEventFilter
{
public:
    WindowsMessage();
    ~WindowsMessage() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

    QString lastPortName;

    // Opens the netlink socket (done on its own when the application object is created).
    void startWatching();
    void stopWatching();
    bool isWatching() const { return m_notifier != nullptr; }

private:
    void readSocket();

    int m_socket = -1;
    QSocketNotifier *m_notifier = nullptr;
};

#endif // WINDOWSMESSAGE_H
