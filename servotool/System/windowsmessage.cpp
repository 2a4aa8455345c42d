/*
 * Turns kernel device broadcasts into the name of the last serial port that came or went. An
 * activated notifier leads to readSocket(), which drains the socket, has parseUevent() decode each
 * datagram and passes valid ones straight to nativeEventFilter(). A shared set of live filters
 * lets the application's start and end switch listening on and off for objects that may be built
 * before it.
 */
#include "windowsmessage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSet>
#include <QSocketNotifier>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

Uevent parseUevent(const QByteArray &datagram)
{
    Uevent ev;
    const QList<QByteArray> parts = datagram.split('\0');
    if (parts.isEmpty())
        return ev;
    const QByteArray &header = parts.first();
    const int at = header.indexOf('@');
    // With "add@/devices/x/tty/ttyUSB0" the '@' is at 3, giving "add" and the path after it. No
    // '@', or nothing before it, leaves the event invalid.
    if (at <= 0 || header.startsWith("libudev"))
        return ev;
    QByteArray headerAction = header.left(at);
    QByteArray headerPath = header.mid(at + 1);
    for (int i = 1; i < parts.size(); ++i) {
        const QByteArray &kv = parts[i];
        // Split at the first '=', so a value may contain more of them. The empty part after the
        // last NUL has none and is skipped.
        const int eq = kv.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = kv.left(eq);
        const QByteArray value = kv.mid(eq + 1);
        if (key == "ACTION")
            ev.action = value;
        else if (key == "SUBSYSTEM")
            ev.subsystem = value;
        else if (key == "DEVNAME")
            ev.devname = value;
        else if (key == "DEVPATH")
            ev.devpath = value;
    }
    // The pairs take precedence; the header only fills in what they left out.
    if (ev.action.isEmpty())
        ev.action = headerAction;
    if (ev.devpath.isEmpty())
        ev.devpath = headerPath;
    // The kernel names the node relative to /dev; take the last path element when it does not.
    if (ev.devname.isEmpty() && !ev.devpath.isEmpty())
        ev.devname = ev.devpath.mid(ev.devpath.lastIndexOf('/') + 1);
    if (ev.devname.startsWith("/dev/"))
        ev.devname = ev.devname.mid(5);
    // The header carries no subsystem, so a message without a SUBSYSTEM pair is never valid.
    ev.valid = !ev.action.isEmpty() && !ev.subsystem.isEmpty();
    return ev;
}

// ---- start and end with the application object -------------------------------------------------

namespace {

// The filter is an object built before the application object exists; it starts listening
// once there is an event loop to hand notifications to, and stops before that loop goes away.
QSet<WindowsMessage *> &filters()
{
    // Built on first use, so a filter constructed during static initialisation finds the set
    // ready.
    static QSet<WindowsMessage *> all;
    return all;
}

bool postRoutineAdded = false;

void stopAllFilters()
{
    // Post routines are used up when the application object goes; clearing the flag lets a later
    // one register again.
    postRoutineAdded = false;
    for (WindowsMessage *f : filters())
        f->stopWatching();
}

void startAllFilters()
{
    for (WindowsMessage *f : filters())
        f->startWatching();
}

} // namespace

// Runs while the application object is constructed and starts the filters already in the set;
// those built later start in their own constructor.
Q_COREAPP_STARTUP_FUNCTION(startAllFilters)

WindowsMessage::WindowsMessage()
    : QObject(nullptr)
{
    filters().insert(this);
    if (QCoreApplication::instance())
        startWatching();
}

WindowsMessage::~WindowsMessage()
{
    filters().remove(this);
    stopWatching();
}

void WindowsMessage::startWatching()
{
    // Makes repeated calls harmless: one socket and one notifier per filter.
    if (m_notifier || !QCoreApplication::instance())
        return;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0)
        return;
    sockaddr_nl addr = {};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = 1; // the kernel's own broadcast group
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return;
    }
    m_socket = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { readSocket(); });
    if (!postRoutineAdded) {
        qAddPostRoutine(stopAllFilters);
        postRoutineAdded = true;
    }
}

void WindowsMessage::stopWatching()
{
    // The notifier goes before its descriptor is closed, so it never watches a closed or reused
    // number. Calling this twice does no harm.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

void WindowsMessage::readSocket()
{
    char buf[8192];
    for (;;) {
        // Set up afresh on every pass, because recvmsg() overwrites the address, its length and
        // the flags.
        sockaddr_nl from = {};
        iovec iov = {buf, sizeof buf};
        msghdr msg = {};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        const ssize_t n = ::recvmsg(m_socket, &msg, MSG_DONTWAIT);
        // The socket does not block, so an empty queue ends the loop with -1 instead of holding up
        // the event loop.
        if (n <= 0)
            return;
        // Only the kernel speaks on this group; anything a process sent is not a device event.
        if (from.nl_pid != 0 || (msg.msg_flags & MSG_TRUNC))
            continue;
        Uevent ev = parseUevent(QByteArray(buf, int(n)));
        if (!ev.valid)
            continue;
        long result = 0;
        nativeEventFilter(QByteArrayLiteral("linux_uevent"), &ev, &result);
    }
}

bool WindowsMessage::nativeEventFilter(const QByteArray &eventType, void *message, long *result)
{
    Q_UNUSED(result);
    if (eventType != "linux_uevent" || !message)
        return false;
    const Uevent *ev = static_cast<const Uevent *>(message);
    if (ev->subsystem != "tty")
        return false;
    // Both arrival and removal keep the name; other actions, such as "change", leave the previous
    // one.
    if (ev->action == "add") {
        lastPortName = QString::fromLocal8Bit(ev->devname);
    } else if (ev->action == "remove") {
        lastPortName = QString::fromLocal8Bit(ev->devname);
    }
    return false;
}
