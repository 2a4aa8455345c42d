// The status monitor: the value texts of its 26 items, the registers its lists select, and the
// three windows fed by the worker's status cycle from the simulated drive, opened through the
// serial settings dialog.
#include <QtTest>

#include <QComboBox>
#include <QLineEdit>

#include "../ALARM/linkrig.h"
#include "Status/monitorformat.h"
#include "Status/servostatus.h"

namespace
{
// Registers of the 26 items in list order: the group is hexadecimal, the number decimal.
const int kItemRegisters[MonitorFormat::ItemCount] = {
    0x1302, 0x1303, 0x1304, 0x1305, 0x130A, 0x130C, 0x130E, 0x1310, 0x1312, 0x1314, 0x1315, 0x1316, 0x1317,
    0x1318, 0x1319, 0x131A, 0x131B, 0x131C, 0x131D, 0x131E, 0x131F, 0x1320, 0x1322, 0x1334, 0x1335, 0x1336};

constexpr int kP1352 = 23; // "P1352 AI1采样电压", signed millivolts
constexpr int kP1329 = 18; // "P1329 输入信号监视DI", binary
}

class tst_ServoStatus : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void formatsValues_data();
    void formatsValues();
    void listsSelectTheItemsRegisters();
    void windowsShowTheDrivesValues();
    void closingStopsTheReadsAndReopeningResumes();
    void valuesStandStillWhileAJobHoldsTheLink();

private:
    void openMonitor();
    QComboBox *box(int w) const;
    QLineEdit *edit(int w) const;

    LinkRig rig;
    ServoStatus *monitor = nullptr;
};

void tst_ServoStatus::init()
{
    StoreReset::all();
}

void tst_ServoStatus::cleanup()
{
    delete monitor;
    monitor = nullptr;
    rig.stop();
}

QComboBox *tst_ServoStatus::box(int w) const
{
    static const char *const names[] = {"comboBox", "comboBox_2", "comboBox_3"};
    return monitor->findChild<QComboBox *>(names[w]);
}

QLineEdit *tst_ServoStatus::edit(int w) const
{
    static const char *const names[] = {"lineEdit", "lineEdit_2", "lineEdit_3"};
    return monitor->findChild<QLineEdit *>(names[w]);
}

void tst_ServoStatus::openMonitor()
{
    QVERIFY(rig.open());
    monitor = new ServoStatus(rig.dialog, nullptr);
    monitor->show();
    QVERIFY(QTest::qWaitForWindowExposed(monitor));
    QCOMPARE(m_parameter._Monitor.Enable.load(), quint8(1));
}

void tst_ServoStatus::formatsValues_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");

    // Signed items take the word as two's complement; unsigned ones never turn negative.
    QTest::newRow("speed -1") << 0 << 0xFFFF << QStringLiteral("-1rpm");
    QTest::newRow("torque") << 3 << 0xFC18 << QStringLiteral("-1000‰");
    QTest::newRow("pulses unsigned") << 4 << 0xFFFF << QStringLiteral("65535ins");
    QTest::newRow("bus voltage") << 10 << 0xFFFF << QStringLiteral("6553.5V");
    QTest::newRow("phase current") << 12 << 1234 << QStringLiteral("12.34A");
    QTest::newRow("small current") << 12 << 5 << QStringLiteral("0.05A");
    QTest::newRow("temperature") << 14 << 456 << QStringLiteral("45.6℃");
    QTest::newRow("DI bits") << 18 << 0x000B << QStringLiteral("1011");
    QTest::newRow("DI none") << 18 << 0 << QStringLiteral("0");
    QTest::newRow("DO bits") << 19 << 0x8001 << QStringLiteral("1000000000000001");
    QTest::newRow("angle") << 20 << 3599 << QStringLiteral("359.9°");
    QTest::newRow("turns") << 22 << 3 << QStringLiteral("3圈");
    QTest::newRow("AI3 negative") << 25 << 0xFFF6 << QStringLiteral("-10mV");
    QTest::newRow("outside the list") << 26 << 7 << QString();
}

void tst_ServoStatus::formatsValues()
{
    QFETCH(int, position);
    QFETCH(int, raw);
    QFETCH(QString, text);
    QCOMPARE(MonitorFormat::format(position, raw, QStringLiteral("圈")), text);
}

void tst_ServoStatus::listsSelectTheItemsRegisters()
{
    monitor = new ServoStatus(nullptr, nullptr);
    // Before any choice each window reads what its list shows, not the store's start register.
    for (int w = 0; w < 3; ++w) {
        QCOMPARE(box(w)->currentIndex(), 0);
        QCOMPARE(m_parameter._Monitor.Register[w].load(), 0x1302);
    }

    for (int w = 0; w < 3; ++w) {
        QCOMPARE(box(w)->count(), int(MonitorFormat::ItemCount));
        for (int p = 0; p < MonitorFormat::ItemCount; ++p) {
            QCOMPARE(box(w)->itemText(p), box(0)->itemText(p));
            QCOMPARE(MonitorFormat::registerOf(box(w)->itemText(p)), kItemRegisters[p]);
        }
    }
    QCOMPARE(MonitorFormat::registerOf(QStringLiteral("X1352")), -1);

    // "P1352" is group 0x13, number 52: register 0x1334, not 0x1352.
    box(1)->setCurrentIndex(kP1352);
    QCOMPARE(m_parameter._Monitor.Register[1].load(), 0x1334);
    QCOMPARE(box(1)->currentText(), QStringLiteral("P1352 AI1采样电压"));
    box(2)->setCurrentIndex(4);
    QCOMPARE(m_parameter._Monitor.Register[2].load(), 0x130A);
    QCOMPARE(m_parameter._Monitor.Register[0].load(), 0x1302);
}

void tst_ServoStatus::windowsShowTheDrivesValues()
{
    QVERIFY(rig.start());
    rig.sim->setRegister(0x1334, 0xFFF6);
    rig.sim->setRegister(0x131D, 0x000B);
    rig.sim->setRegister(0x1302, 0xFFFF);
    rig.sim->setRegister(0x0B00, 1234);
    openMonitor();
    // Before any choice the windows show their first item, read from its own register.
    QTRY_COMPARE_WITH_TIMEOUT(edit(1)->text(), QStringLiteral("-1rpm"), 30000);

    // Windows 1 and 3 on the same item both follow each read of its register.
    box(0)->setCurrentIndex(kP1352);
    box(1)->setCurrentIndex(kP1329);
    box(2)->setCurrentIndex(kP1352);
    QCOMPARE(m_parameter._Monitor.Register[0].load(), 0x1334);
    QCOMPARE(m_parameter._Monitor.Register[1].load(), 0x131D);
    QCOMPARE(m_parameter._Monitor.Register[2].load(), 0x1334);

    QTRY_COMPARE_WITH_TIMEOUT(edit(0)->text(), QStringLiteral("-10mV"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(edit(1)->text(), QStringLiteral("1011"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(edit(2)->text(), QStringLiteral("-10mV"), 30000);
    QVERIFY(edit(0)->isReadOnly());
    TestSupport::saveShot(monitor, QStringLiteral("servostatus.png"));

    // A new reading shows without any other action.
    rig.sim->setRegister(0x1334, 250);
    QTRY_COMPARE_WITH_TIMEOUT(edit(0)->text(), QStringLiteral("250mV"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(edit(2)->text(), QStringLiteral("250mV"), 30000);

    // The monitor reads come after the status reads of a pass, in window order.
    const QVector<DriveSim::Request> log = rig.sim->requests();
    int alarmRead = -1;
    for (int i = log.size() - 1; i >= 0 && alarmRead < 0; --i)
        if (log[i].function == 0x03 && log[i].address == 0x2F3D && i + 10 < log.size())
            alarmRead = i;
    QVERIFY(alarmRead >= 0);
    QVector<quint16> monitorReads;
    for (int i = alarmRead; i < log.size() && monitorReads.size() < 3; ++i)
        if (log[i].function == 0x03 && (log[i].address == 0x1334 || log[i].address == 0x131D))
            monitorReads << log[i].address;
    QCOMPARE(monitorReads, (QVector<quint16>{0x1334, 0x131D, 0x1334}));
}

void tst_ServoStatus::closingStopsTheReadsAndReopeningResumes()
{
    QVERIFY(rig.start());
    rig.sim->setRegister(0x1317, 1234);
    openMonitor();
    box(0)->setCurrentIndex(12);
    QTRY_COMPARE_WITH_TIMEOUT(edit(0)->text(), QStringLiteral("12.34A"), 30000);

    // Closing a project closes the monitor: no more reads of its registers.
    monitor->ServoStatusClosed();
    QVERIFY(!monitor->isVisible());
    QCOMPARE(m_parameter._Monitor.Enable.load(), quint8(0));
    QVERIFY(rig.waitForCycles(1));
    const int reads = rig.countRequests(0x03, 0x1317);
    QVERIFY(rig.waitForCycles(2));
    QCOMPARE(rig.countRequests(0x03, 0x1317), reads);
    QCOMPARE(edit(0)->text(), QStringLiteral("12.34A"));

    // Opened again it resumes with the same selection.
    rig.sim->setRegister(0x1317, 99);
    monitor->show();
    QCOMPARE(box(0)->currentIndex(), 12);
    QCOMPARE(m_parameter._Monitor.Register[0].load(), 0x1317);
    QTRY_COMPARE_WITH_TIMEOUT(edit(0)->text(), QStringLiteral("0.99A"), 30000);

    // Escape hides the dialog without a close event; the reads stop all the same.
    QTest::keyClick(monitor, Qt::Key_Escape);
    QTRY_VERIFY(!monitor->isVisible());
    QCOMPARE(m_parameter._Monitor.Enable.load(), quint8(0));
    QVERIFY(rig.waitForCycles(1));
    const int after = rig.countRequests(0x03, 0x1317);
    QVERIFY(rig.waitForCycles(1));
    QCOMPARE(rig.countRequests(0x03, 0x1317), after);
}

void tst_ServoStatus::valuesStandStillWhileAJobHoldsTheLink()
{
    QVERIFY(rig.start());
    rig.sim->setRegister(0x1319, 456);
    openMonitor();
    box(0)->setCurrentIndex(14);
    QTRY_COMPARE_WITH_TIMEOUT(edit(0)->text(), QStringLiteral("45.6℃"), 30000);

    // Another window's job holds the link: the status cycle pauses and so do the reads, until the
    // job has ended.
    rig.sim->setDelay(20);
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    {
        QMutexLocker lock(&pt.Mutex);
        for (int i = 0; i < 96; ++i) {
            pt.ReadAddress.append(DriveParams::DIDORegisters[i % 16]);
            pt.ReadWidth.append(16);
            pt.ReadMin.append(0);
            pt.ReadRow.append(i);
        }
    }
    m_parameter._modbus.CyclicPoll = false;
    pt.ReadRequest = true;
    rig.sim->setRegister(0x1319, 500);
    QTRY_VERIFY_WITH_TIMEOUT(!pt.ReadRequest, 60000);
    rig.sim->setDelay(0);
    QTRY_COMPARE_WITH_TIMEOUT(edit(0)->text(), QStringLiteral("50.0℃"), 30000);

    const QVector<DriveSim::Request> log = rig.sim->requests();
    auto isJob = [](const DriveSim::Request &r) {
        for (quint16 reg : DriveParams::DIDORegisters)
            if (r.function == 0x03 && r.address == reg)
                return true;
        return false;
    };
    int first = -1;
    int last = -1;
    for (int i = 0; i < log.size(); ++i) {
        if (isJob(log[i])) {
            first = first < 0 ? i : first;
            last = i;
        }
    }
    QVERIFY(first >= 0);
    for (int i = first; i < last; ++i)
        QVERIFY2(!(log[i].function == 0x03 && log[i].address == 0x1319), "no monitor read while the job runs");
    StoreReset::renew(pt);
}

QTEST_MAIN(tst_ServoStatus)
#include "tst_servostatus.moc"
