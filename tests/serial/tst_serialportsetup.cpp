// The serial settings dialog with its worker thread against the simulated drive: opening and
// closing the link, the status cycle, the single commands, link supervision, a pulled cable and
// program exit.
#include <QtTest>

#include <QComboBox>
#include <QSpinBox>
#include <QThread>
#include <QPushButton>
#include <QSerialPortInfo>

#include "System/motionsafety.h"
#include "drive_status.h"
#include "driverig.h"
#include "qextserialport/win_qextserialport.h"
#include "storereset.h"
#include "serial/linkcode.h"

#include <atomic>

namespace
{
// A status cycle at 115200 baud takes about 1.5 s; leave room for a loaded machine.
constexpr int kCycles = 20000;

struct Written
{
    int address;
    int value;
    bool operator==(const Written &o) const { return address == o.address && value == o.value; }
};

// Register writes (function 6) and reads (value -1) of the drive's log from index `from` on,
// restricted to the given registers.
QList<Written> traffic(const DriveSim &sim, int from, const QList<int> &registers)
{
    QList<Written> out;
    const auto log = sim.requests();
    for (int i = from; i < log.size(); ++i) {
        const auto &r = log[i];
        if (!registers.contains(r.address))
            continue;
        if (r.function == 0x06)
            out.append({r.address, r.value});
        else if (r.function == 0x03)
            out.append({r.address, -1});
    }
    return out;
}
}

char *toString(const Written &w)
{
    return qstrdup(QString("(%1=%2)").arg(w.address, 0, 16).arg(w.value).toUtf8().constData());
}

class tst_SerialPortSetup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void openRunsTheStatusCycleAndCloses();
    void secondOpenAndStationNumber();
    void firstCycleServesPagesAndSettings();
    void emergencyStopIsRepeatedUntilEchoed();
    void restartRestorePasswordAndMotorModel();
    void silentDriveLosesTheLinkAndEndsTheJob();
    void pulledCableClosesTheLink();
    void typedPathSurvivesReshowAndPortChanges();
    void destroyingTheDialogJoinsTheWorker();
    void windowsReadThePublishedLinkState();

private:
    void openLink();

    DriveRig rig;
    DriveStatus *drive = nullptr;
};

void tst_SerialPortSetup::init()
{
    StoreReset::all();
    QVERIFY(rig.start());
    drive = rig.add<DriveStatus>();
}

void tst_SerialPortSetup::cleanup()
{
    rig.stop();
}

void tst_SerialPortSetup::openLink()
{
    auto *port = rig.dialog->findChild<QComboBox *>("serial");
    QVERIFY(port && port->isEditable());
    QVERIFY(rig.open());
}

void tst_SerialPortSetup::openRunsTheStatusCycleAndCloses()
{
    drive->setAlarm(231);
    drive->setServoState(2);
    drive->setRunMode(5);
    drive->setDriveModel(0x0750);
    rig.sim->setRegister(DriveStatus::RegAccess, 0x0105);

    openLink();
    QCOMPARE(rig.codes.mid(0, 2), QList<int>({1, 10}));
    auto *close = rig.dialog->findChild<QPushButton *>("close");
    QVERIFY(close->isEnabled());
    QVERIFY(!rig.dialog->findChild<QPushButton *>("openserial")->isEnabled());

    QTRY_COMPARE_WITH_TIMEOUT(m_parameter._Alarm.CurAlarm.load(), quint16(231), kCycles);
    QTRY_COMPARE_WITH_TIMEOUT(m_parameter._ServoState.DriveModel.load(), quint16(0x0750), kCycles);
    QCOMPARE(m_parameter._ServoState.ServoStatus.load(), quint16(2));
    QCOMPARE(m_parameter._ServoState.RunMode.load(), quint16(5));
    QTRY_COMPARE_WITH_TIMEOUT(m_parameter._Access.PassWordState.load(), quint16(5), kCycles);

    // Without an armed capture every cycle stops the sampler.
    QTRY_VERIFY_WITH_TIMEOUT(!traffic(*rig.sim, 0, {0x3214}).isEmpty(), kCycles);
    QCOMPARE(traffic(*rig.sim, 0, {0x3214}).first(), (Written{0x3214, 2}));

    // Shown while the link is open, the dialog keeps its port list.
    rig.dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.dialog));
    QCOMPARE(rig.dialog->findChild<QComboBox *>("serial")->currentText(), rig.sim->slavePath());
    TestSupport::saveShot(rig.dialog, "serialportsetup_open.png");
    rig.dialog->hide();

    close->click();
    QTRY_VERIFY(rig.codes.contains(LinkCode::Closed));
    QVERIFY(!m_parameter._modbus.SerialOpen);
    QVERIFY(rig.dialog->findChild<QPushButton *>("openserial")->isEnabled());
    QVERIFY(!close->isEnabled());
    // The loop ends with the port: nothing more reaches the drive.
    const int sent = rig.sim->counters().requests;
    QVERIFY(TestSupport::waitUntil([] { return !m_parameter._modbus.LoopRun.load(); }, 10000));
    QVERIFY(TestSupport::passedBy(rig.dialog->myThread));
    QCOMPARE(rig.sim->counters().requests, sent);
}

void tst_SerialPortSetup::secondOpenAndStationNumber()
{
    rig.sim->setSlaveAddress(5);
    drive->setAlarm(55);
    rig.dialog->findChild<QSpinBox *>("spinBox")->setValue(5);
    QCOMPARE(m_parameter._modbus.DiviceNum.load(), quint16(5));

    // Pressed twice before the worker has answered: one worker, the second open gets code 2.
    ModalAnswerer answerer;
    answerer.answer("OK");
    auto *open = rig.dialog->findChild<QPushButton *>("openserial");
    rig.dialog->findChild<QComboBox *>("serial")->setCurrentText(rig.sim->slavePath());
    rig.dialog->findChild<QComboBox *>("BaudRate")->setCurrentIndex(6);
    MyThread *worker = rig.dialog->myThread;
    open->click();
    open->click();
    QTRY_VERIFY(rig.codes.contains(LinkCode::AlreadyOpen));
    QTRY_COMPARE(answerer.pending(), 0);
    QCOMPARE(answerer.seen().value(0), "提示|串口已连接" + rig.sim->slavePath() + "\n该串口正在连接中...");
    QCOMPARE(rig.dialog->myThread, worker);
    QCOMPARE(rig.dialog->findChildren<QThread *>().size(), 1);

    // The drive at station 5 is served by the status cycle.
    QTRY_COMPARE_WITH_TIMEOUT(m_parameter._Alarm.CurAlarm.load(), quint16(55), kCycles);
    QCOMPARE(rig.sim->counters().ignored, 0);
}

// Requests the pages left while there was no link belong to no drive: opening the link drops them.
// Requests left at the start of a status cycle are all served in that cycle, in the cycle's order
// (the JOG test's start and the test run's ON at once, in the first hold); a 32-bit setting ends
// that cycle, and a restart waits for the next one.
void tst_SerialPortSetup::firstCycleServesPagesAndSettings()
{
    drive->setInertiaRatio(250);
    JOG_PARA &jog = m_parameter._Jog;
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    auto post = [&] {
        jog.ServoOn = true;
        jog.Direction = 1;
        jog.ButtonReleased = 0;
        jog.ButtonChanged = 1;
        jog.Speed = 300;
        m_parameter._Gain.TestRunEnable = 1;
        m_parameter._Gain.TestRunStart = 1;
        jg.Settings[2].Value = 70000;
        jg.SettingIndex = 2;
        jg.SettingChanged = 1;
        m_parameter._Access.RestartCmd = 1;
    };
    post();
    openLink();
    QVERIFY(rig.waitForCycles(1));
    QVERIFY(!jog.ServoOn);
    QVERIFY(!m_parameter._Gain.TestRunEnable);
    QVERIFY(!jg.SettingChanged);
    QCOMPARE(m_parameter._Access.RestartCmd.load(), quint16(0));
    for (quint16 reg : {0x1202, 0x0604, 0x1203, 0x1200, 0x2F14})
        QCOMPARE(rig.writes(reg).size(), 0);

    std::atomic<int> postedAt{-1};
    rig.sim->setRequestObserver([&](const DriveSim::Request &r) {
        if (postedAt < 0 && r.function == 0x03 && r.address == 0x2F3D) {
            postedAt = rig.sim->requests().size() - 1;
            post();
        }
    });
    QVERIFY(TestSupport::waitUntil([&] { return postedAt >= 0; }, kCycles));
    QTRY_COMPARE_WITH_TIMEOUT(m_parameter._Access.RestartCmd.load(), quint16(0), 3 * kCycles);
    rig.sim->setRequestObserver(nullptr);
    jog.ServoOn = false;
    m_parameter._Gain.TestRunEnable = 0;

    const auto log = rig.sim->requests().mid(postedAt);
    QList<QString> order;
    for (const auto &r : log) {
        if (r.function == 0x03 && r.address == 0x2F3D)
            order << "cycle";
        else if (r.function == 0x06 && (r.address == 0x1202 || r.address == 0x0604 || r.address == 0x1203
                                        || r.address == 0x1200))
            order << QString("%1=%2").arg(r.address, 4, 16, QChar('0')).arg(r.value);
        else if (r.function == 0x03 && (r.address == 0x2D00 || r.address == 0x2F31))
            order << QString("read %1").arg(r.address, 4, 16, QChar('0'));
        else if (r.function == 0x10)
            order << QString("%1:=%2").arg(r.address, 4, 16, QChar('0')).arg(r.values.value(0) | (r.values.value(1) << 16));
    }
    const int second = order.indexOf("cycle", 1);
    QVERIFY(second > 0);
    // The JOG test's start and the test run's start (0x2D00 read, ON, three ratio reads) go out in
    // the hold of the read they came during; the pass then keeps the JOG alive, and its test-run
    // step was that start.
    QCOMPARE(order.mid(0, second),
             QList<QString>({"cycle", "1202=17", "0604=300", "1202=17", "read 2d00", "1203=1", "read 2f31",
                             "read 2f31", "read 2f31", "1202=17", "1202=17", "2f14:=70000"}));
    QCOMPARE(order.mid(second, 5), QList<QString>({"cycle", "1202=17", "1202=17", "read 2f31", "read 2f31"}));
    QVERIFY(order.mid(second).contains("1200=1"));
    QCOMPARE(m_parameter._Gain.InertiaRatio.load(), quint16(250));
}

void tst_SerialPortSetup::emergencyStopIsRepeatedUntilEchoed()
{
    openLink();
    QVERIFY(rig.waitForCycles(1));

    // The drive is busy for three tries: the stop goes out four times, then never again.
    int mark = rig.sim->requests().size();
    drive->setEStopBusy(3);
    m_parameter._EStop.StopRequest = true;
    QTRY_VERIFY_WITH_TIMEOUT(!m_parameter._EStop.StopRequest, 4 * kCycles);
    QVERIFY(drive->eStopActive());
    QVERIFY(rig.waitForCycles(2));
    QCOMPARE(traffic(*rig.sim, mark, {0x0D05}), QList<Written>({{0x0D05, 1}, {0x0D05, 1}, {0x0D05, 1}, {0x0D05, 1}}));

    // A release the drive keeps refusing is pending when E-STOP is pressed again: the stop goes
    // out and the release never follows it.
    mark = rig.sim->requests().size();
    drive->setEStopBusy(1000000);
    m_parameter._EStop.ReleaseRequest = true;
    QVERIFY(TestSupport::waitUntil([&] { return traffic(*rig.sim, mark, {0x0D05}).size() >= 2; }, 2 * kCycles));
    m_parameter._EStop.StopRequest = true;
    drive->setEStopBusy(0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_parameter._EStop.StopRequest, 2 * kCycles);
    QVERIFY(!m_parameter._EStop.ReleaseRequest);
    QVERIFY(rig.waitForCycles(2));
    const QList<Written> writes = traffic(*rig.sim, mark, {0x0D05});
    const int firstStop = writes.indexOf({0x0D05, 1});
    QVERIFY(firstStop >= 2);
    QVERIFY(!writes.mid(firstStop).contains({0x0D05, 0}));
    QVERIFY(drive->eStopActive());
}

void tst_SerialPortSetup::restartRestorePasswordAndMotorModel()
{
    QList<ushort> motorIds;
    connect(rig.dialog->myThread, &MyThread::MotorID, this, [&](ushort id) { motorIds << id; });
    openLink();
    QVERIFY(rig.waitForCycles(1));
    ACCESS_PARA &acc = m_parameter._Access;

    // Soft restart, then factory restore: each written once.
    int mark = rig.sim->requests().size();
    acc.RestartCmd = 1;
    QTRY_COMPARE_WITH_TIMEOUT(acc.RestartCmd.load(), quint16(0), 2 * kCycles);
    acc.RestartCmd = 2;
    QTRY_COMPARE_WITH_TIMEOUT(acc.RestartCmd.load(), quint16(0), 2 * kCycles);
    QVERIFY(rig.waitForCycles(2));
    QCOMPARE(traffic(*rig.sim, mark, {0x1200}), QList<Written>({{0x1200, 1}, {0x1200, 2}}));
    QCOMPARE(drive->restarts(), 1);
    QCOMPARE(drive->factoryRestores(), 1);

    // The developer password: written once, the drive's access bit comes back in the status.
    mark = rig.sim->requests().size();
    acc.PassWord = 1111;
    acc.PassWordRequest = true;
    QTRY_VERIFY_WITH_TIMEOUT(!acc.PassWordRequest, 2 * kCycles);
    QTRY_COMPARE_WITH_TIMEOUT(acc.PassWordState.load(), quint16(1), 2 * kCycles);
    QCOMPARE(traffic(*rig.sim, mark, {0x000E}), QList<Written>({{0x000E, 1111}}));

    // Motor model: open, code, burn in the next request turn, restart, read back.
    mark = rig.sim->requests().size();
    acc.MotorCode = 0x0123;
    acc.MotorWriteStep = 2;
    m_parameter._modbus.CyclicPoll = false;
    QTRY_VERIFY_WITH_TIMEOUT(acc.MotorWriteDone, kCycles);
    QTRY_COMPARE_WITH_TIMEOUT(motorIds, QList<ushort>({0x0123}), 3 * kCycles);
    QCOMPARE(acc.MotorID.load(), quint16(0x0123));
    QVERIFY(!acc.MotorIDRequest);
    QCOMPARE(drive->burntMotorCode(), quint16(0x0123));
    QCOMPARE(traffic(*rig.sim, mark, {0x0014, 0x0001, 0x1200}),
             QList<Written>({{0x0014, 2}, {0x0001, 0x0123}, {0x0014, 1}, {0x1200, 1}, {0x0001, -1}}));
}

void tst_SerialPortSetup::silentDriveLosesTheLinkAndEndsTheJob()
{
    std::atomic<int> mutedAtLoss{-1};
    connect(
        rig.dialog->myThread, &MyThread::warming, rig.dialog->myThread,
        [&](int code) {
            if (code == LinkCode::Lost && mutedAtLoss < 0)
                mutedAtLoss = rig.sim->counters().muted;
        },
        Qt::DirectConnection);
    openLink();
    QVERIFY(rig.waitForCycles(1));

    // A motor-model write is pending while the drive goes silent: it would repeat for ever.
    ACCESS_PARA &acc = m_parameter._Access;
    acc.MotorCode = 7;
    rig.sim->muteFor(1000000);
    acc.MotorWriteStep = 2;
    m_parameter._modbus.CyclicPoll = false;
    QTRY_VERIFY_WITH_TIMEOUT(rig.codes.contains(LinkCode::Lost), 3 * kCycles);
    // Reported for the silence, not before it. How many requests it took depends on whether the
    // answer to the one on the line when the drive fell silent arrived in time on a busy machine;
    // the count rule itself is shown where no reply can be late (tst_mythread).
    QVERIFY(mutedAtLoss.load() > 0);
    QVERIFY(!m_parameter._modbus.SerialOpen);
    QTRY_VERIFY(m_parameter._modbus.CyclicPoll);
    QCOMPARE(acc.MotorWriteStep.load(), quint16(0));
    QVERIFY(!acc.MotorWriteDone);

    // The drive answers again: link restored, the status cycle runs on.
    drive->setAlarm(99);
    rig.sim->clearFaults();
    QTRY_VERIFY_WITH_TIMEOUT(rig.codes.contains(LinkCode::Restored), 2 * kCycles);
    QVERIFY(rig.codes.indexOf(LinkCode::Restored) > rig.codes.indexOf(LinkCode::Lost));
    QTRY_VERIFY(m_parameter._modbus.SerialOpen);
    QTRY_COMPARE_WITH_TIMEOUT(m_parameter._Alarm.CurAlarm.load(), quint16(99), 2 * kCycles);
}

void tst_SerialPortSetup::pulledCableClosesTheLink()
{
    openLink();
    QVERIFY(rig.waitForCycles(1));
    auto *port = rig.dialog->findChild<QComboBox *>("serial");
    const QString path = rig.sim->slavePath();

    ModalAnswerer answerer;
    answerer.answer("OK"); // the box
    answerer.answer("");   // the dialog coming back
    // The user reads the box for a while; the worker must not go on polling the dead port meanwhile.
    bool first = true;
    answerer.onShown = [&first](QWidget *) {
        if (first)
            QThread::msleep(4000);
        first = false;
    };
    rig.codes.clear();
    rig.sim->hangUp();
    QTRY_VERIFY_WITH_TIMEOUT(rig.codes.contains(LinkCode::DeviceGone), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.codes.contains(LinkCode::Closed), 10000);
    QTRY_COMPARE(answerer.pending(), 0);
    QVERIFY(!m_parameter._modbus.SerialOpen);
    QVERIFY(!rig.dialog->myThread->serialPort->isOpen());
    // Reported once, and never as a silent drive after it: the loop has ended, and what the
    // worker reported before is delivered here.
    QVERIFY(TestSupport::waitUntil([] { return !m_parameter._modbus.LoopRun.load(); }, 10000));
    QVERIFY(TestSupport::passedBy(rig.dialog->myThread));
    QCoreApplication::processEvents();
    QCOMPARE(rig.codes.count(LinkCode::DeviceGone), 1);
    QCOMPARE(rig.codes.count(LinkCode::Closed), 1);
    QVERIFY(!rig.codes.contains(LinkCode::Lost));

    const QStringList seen = answerer.seen();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(0), QString("通讯断开：|请检查串口是否被拔出，确认后重新连接"));
    QVERIFY(seen.at(1).contains("serialportsetup_Dialog"));
    // The port list was rebuilt from the ports present, and the typed device path, gone for now,
    // stays in it and chosen, ready for the cable to come back; so across a re-show.
    QVERIFY(port->findText(path) >= 0);
    QCOMPARE(port->currentText(), path);
    QCOMPARE(port->count(), QSerialPortInfo::availablePorts().size() + 1);
    rig.dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.dialog));
    QCOMPARE(port->currentText(), path);
    QVERIFY(rig.dialog->findChild<QPushButton *>("openserial")->isEnabled());
    TestSupport::saveShot(rig.dialog, "serialportsetup_unplugged.png");
    rig.dialog->hide();
}

void tst_SerialPortSetup::typedPathSurvivesReshowAndPortChanges()
{
    // Typed, never opened: neither a re-show nor a port coming or going forgets it.
    auto *port = rig.dialog->findChild<QComboBox *>("serial");
    const QString path = rig.sim->slavePath();
    port->setCurrentText(path);
    rig.dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.dialog));
    QCOMPARE(port->currentText(), path);
    rig.dialog->close();
    rig.dialog->InsertPort("ttyUSB9");
    rig.dialog->PullOutPort("ttyUSB9");
    rig.dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.dialog));
    QCOMPARE(port->currentText(), path);
    QCOMPARE(port->findText(path), port->currentIndex());
    rig.dialog->close();

    // A listed port chosen afterwards replaces it as the choice.
    if (port->count() > 1) {
        const QString listed = port->itemText(0) == path ? port->itemText(1) : port->itemText(0);
        rig.dialog->show();
        port->setCurrentText(listed);
        rig.dialog->close();
        rig.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.dialog));
        QCOMPARE(port->currentText(), listed);
        rig.dialog->close();
    }
}

void tst_SerialPortSetup::destroyingTheDialogJoinsTheWorker()
{
    openLink();
    QVERIFY(rig.waitForCycles(1));
    rig.sim->muteFor(1000000);
    // Wait until a request is outstanding with no answer coming.
    QVERIFY(TestSupport::waitUntil([&] { return rig.sim->counters().muted >= 2; }, 10000));

    QElapsedTimer clock;
    clock.start();
    rig.endDialog();
    const qint64 took = clock.elapsed();
    QVERIFY2(took < 3000, qPrintable(QString("took %1 ms").arg(took)));
    QVERIFY(!m_parameter._modbus.SerialOpen);
}

// The windows learn whether the port is open from what the worker publishes, never from the port
// object, which belongs to the worker's thread.
void tst_SerialPortSetup::windowsReadThePublishedLinkState()
{
    openLink();
    QVERIFY(MotionSafety::portOpen(rig.dialog));
    // What the worker has published holds for the windows, whatever the port object would say.
    m_parameter._modbus.PortOpen = false;
    QVERIFY(!MotionSafety::portOpen(rig.dialog));
    m_parameter._modbus.PortOpen = true;
    QVERIFY(MotionSafety::portOpen(rig.dialog));
    rig.dialog->findChild<QPushButton *>("close")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!MotionSafety::portOpen(rig.dialog), 10000);
}

QTEST_MAIN(tst_SerialPortSetup)
#include "tst_serialportsetup.moc"
