/*
 * Checks how a raw Linux uevent datagram becomes a Uevent and how WindowsMessage reacts to it.
 * Hand-built datagrams go through parseUevent, first in a table of rows that compares the
 * resulting fields, then as input for nativeEventFilter, which is called directly with a pointer
 * to the parsed event. The filter remembers the last serial port from one call to the next, so the
 * order of those calls matters. The last test installs a filter in the running application, then
 * stops, restarts and removes it.
 */
#include <QtTest>

#include "System/windowsmessage.h"
#include "testsupport.h"

namespace {

// Ends each part with a NUL, the last one included, as the kernel lays out a uevent: the parts a@b
// and X=1 become eight bytes. An empty list gives an empty array.
QByteArray datagram(const QList<QByteArray> &parts)
{
    QByteArray d;
    for (const QByteArray &p : parts) {
        d.append(p);
        d.append('\0');
    }
    return d;
}

} // namespace

class tst_windowsmessage : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs parse() once for each row built here, so the column names and types must match
    // the QFETCH lines there.
    void parse_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<QByteArray>("subsystem");
        QTest::addColumn<QByteArray>("devname");

        const QByteArray usbPath = "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0";
        QTest::newRow("adapter plugged in")
                << datagram({"add@" + usbPath, "ACTION=add", "DEVPATH=" + usbPath, "SUBSYSTEM=tty",
                             "MAJOR=188", "MINOR=0", "DEVNAME=ttyUSB0", "SEQNUM=4711"})
                << true << QByteArray("add") << QByteArray("tty") << QByteArray("ttyUSB0");
        QTest::newRow("adapter pulled out")
                << datagram({"remove@" + usbPath, "ACTION=remove", "DEVPATH=" + usbPath, "SUBSYSTEM=tty",
                             "DEVNAME=ttyUSB0", "SEQNUM=4712"})
                << true << QByteArray("remove") << QByteArray("tty") << QByteArray("ttyUSB0");
        QTest::newRow("memory stick")
                << datagram({"add@/devices/virtual/block/sdb", "ACTION=add", "SUBSYSTEM=block", "DEVNAME=sdb",
                             "DEVTYPE=disk"})
                << true << QByteArray("add") << QByteArray("block") << QByteArray("sdb");
        // Without DEVNAME the name is what follows the last slash of the path, here ttyS0.
        QTest::newRow("no DEVNAME: last path element")
                << datagram({"add@/devices/pnp0/00:05/tty/ttyS0", "ACTION=add", "DEVPATH=/devices/pnp0/00:05/tty/ttyS0",
                             "SUBSYSTEM=tty"})
                << true << QByteArray("add") << QByteArray("tty") << QByteArray("ttyS0");
        QTest::newRow("DEVNAME with /dev/")
                << datagram({"add@/x/ttyACM0", "ACTION=add", "SUBSYSTEM=tty", "DEVNAME=/dev/ttyACM0"})
                << true << QByteArray("add") << QByteArray("tty") << QByteArray("ttyACM0");
        // The length is passed because a plain C string would end at the first NUL, leaving just
        // libudev. The ACTION and SUBSYSTEM text inside this other format must not be picked up.
        QTest::newRow("device manager message")
                << QByteArray("libudev\0\xfe\xed\xca\xfe junk ACTION=add\0SUBSYSTEM=tty\0", 42)
                << false << QByteArray() << QByteArray() << QByteArray();
        // A missing SUBSYSTEM makes the event invalid, yet action and devname are still filled in,
        // the name x coming from the header path.
        QTest::newRow("no subsystem")
                << datagram({"add@/devices/x", "ACTION=add"})
                << false << QByteArray("add") << QByteArray() << QByteArray("x");
        QTest::newRow("empty") << QByteArray() << false << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("garbage") << QByteArray("\0\0=\0@\0", 6) << false << QByteArray() << QByteArray()
                                 << QByteArray();
        // The header alone supplies both values, even without its NUL: add before the @, ttyS9
        // after the last slash.
        QTest::newRow("header only, no terminator")
                << QByteArray("add@/devices/virtual/tty/ttyS9") << false << QByteArray("add") << QByteArray()
                << QByteArray("ttyS9");
    }
    void parse()
    {
        // This declares a local named datagram, which hides the helper function of the same name
        // inside this method.
        QFETCH(QByteArray, datagram);
        QFETCH(bool, valid);
        QFETCH(QByteArray, action);
        QFETCH(QByteArray, subsystem);
        QFETCH(QByteArray, devname);
        const Uevent ev = parseUevent(datagram);
        QCOMPARE(ev.valid, valid);
        QCOMPARE(ev.action, action);
        QCOMPARE(ev.subsystem, subsystem);
        QCOMPARE(ev.devname, devname);
    }

    // A port arriving and leaving is noted; anything else leaves the filter alone, and no event
    // is ever swallowed.
    void filterNotesSerialPortsOnly()
    {
        WindowsMessage filter;
        QVERIFY(filter.lastPortName.isEmpty());
        // A marker value that the filter has to leave alone; it is compared at the end, after six
        // calls.
        long result = 7;

        Uevent stick = parseUevent(datagram({"add@/devices/virtual/block/sdb", "ACTION=add", "SUBSYSTEM=block", "DEVNAME=sdb"}));
        QVERIFY(!filter.nativeEventFilter("linux_uevent", &stick, &result));
        QVERIFY(filter.lastPortName.isEmpty());

        Uevent plugged = parseUevent(datagram({"add@/d/ttyUSB3", "ACTION=add", "SUBSYSTEM=tty", "DEVNAME=ttyUSB3"}));
        QVERIFY(!filter.nativeEventFilter("linux_uevent", &plugged, &result));
        QCOMPARE(filter.lastPortName, QStringLiteral("ttyUSB3"));

        // DEVNAME differs from the header, so a change event that was noted would show up as
        // ttyUSB4 instead of ttyUSB3.
        Uevent changed = parseUevent(datagram({"change@/d/ttyUSB3", "ACTION=change", "SUBSYSTEM=tty", "DEVNAME=ttyUSB4"}));
        QVERIFY(!filter.nativeEventFilter("linux_uevent", &changed, &result));
        QCOMPARE(filter.lastPortName, QStringLiteral("ttyUSB3"));

        Uevent pulled = parseUevent(datagram({"remove@/d/ttyUSB3", "ACTION=remove", "SUBSYSTEM=tty", "DEVNAME=ttyUSB3"}));
        QVERIFY(!filter.nativeEventFilter("linux_uevent", &pulled, &result));
        QCOMPARE(filter.lastPortName, QStringLiteral("ttyUSB3"));

        // Other native events (window system) pass untouched, even with a null message.
        QVERIFY(!filter.nativeEventFilter("xcb_generic_event_t", &plugged, &result));
        // The null comes under the uevent type, so the filter has to test the pointer before it
        // reads an event through it.
        QVERIFY(!filter.nativeEventFilter("linux_uevent", nullptr, &result));
        QCOMPARE(result, 7L);
    }

    void installsAndLivesWithTheApplication()
    {
        // Whether the kernel socket can be opened depends on the sandbox; either way the filter
        // installs, survives event processing and goes away cleanly.
        auto *filter = new WindowsMessage;
        qApp->installNativeEventFilter(filter);
        // The event loop runs with the filter in place, at least up to a call queued now.
        QVERIFY(TestSupport::passedBy(qApp, 5000));
        filter->stopWatching();
        QVERIFY(!filter->isWatching());
        // Opening the socket again may fail, so no state is checked after this; the destructor has
        // to cope with a filter that is watching as well as one that is not.
        filter->startWatching();
        // Taken out before the delete, so the application is not left with a pointer to a dead
        // filter.
        qApp->removeNativeEventFilter(filter);
        delete filter;
    }
};

QTEST_MAIN(tst_windowsmessage)
#include "tst_windowsmessage.moc"
