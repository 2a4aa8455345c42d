// The worker's transaction path against the simulated drive, with the worker in the test's own
// thread so every request can be called and its result code checked directly.
#include <QtTest>

#include "drive_status.h"
#include "drivesim.h"
#include "serial/linkcode.h"
#include "serial/modbusframe.h"
#include "serial/mythread.h"
#include "serial/parameter.h"
#include "serial/replyconv.h"
#include "serial/transactionresult.h"
#include "testsupport.h"

#include "qextserialport/win_qextserialport.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <atomic>
#include <thread>

using namespace TransactionResult;
using namespace RequestTag;
using ModbusFrame::ReadHolding;
using ModbusFrame::WriteSingle;

class tst_MyThread : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void statusReadStoresValue();
    void unusableReplies_data();
    void unusableReplies();
    void shortReplyCodeByTag_data();
    void shortReplyCodeByTag();
    void lateReplyIsNotTakenForTheNext();
    void lateAnswerTakenForTheRepeat_data();
    void lateAnswerTakenForTheRepeat();
    void readAskedAgainIsNotGivenAnotherRegistersAnswer_data();
    void readAskedAgainIsNotGivenAnotherRegistersAnswer();
    void copyOfAnAnswerThrownAwayCostsOnlyItsOwnValue();
    void promptAnswerAfterALostFirstReadIsItsOwn();
    void staleDuplicateIsNotItsAnswer_data();
    void staleDuplicateIsNotItsAnswer();
    void linkLostAndRestored();
    void singleWritesNeedTheEcho();
    void parameterReadValues_data();
    void parameterReadValues();
    void closedPortRecordsNothing();
    void openAndCloseCodes();
    void continuousReceiverTakesWholeGroups();
    void streamThatNeverDecodesIsSaid();
    void hangUpEndsTheWait_data();
    void hangUpEndsTheWait();

private:
    ushort statusRead(int reg) { return worker->packages16(reg, 1, ReadHolding, TagStatus); }
    ushort monitorRead(int reg) { return worker->packages16(reg, 1, ReadHolding, TagMonitor); }
    // The monitor watches the two registers (and no third), with nothing stored for them yet.
    MONITOR_PARA &watch(quint16 first, quint16 second);

    DriveSim *sim = nullptr;
    DriveStatus *drive = nullptr;
    MyThread *worker = nullptr;
    QSignalSpy *codes = nullptr;
};

void tst_MyThread::init()
{
    sim = new DriveSim(1);
    QVERIFY(sim->start());
    drive = new DriveStatus(*sim);
    worker = new MyThread;
    codes = new QSignalSpy(worker, &MyThread::warming);
    m_parameter._modbus.DiviceNum = 1;
    worker->initserial({sim->slavePath(), "6", "3", "0", "0"});
    QCOMPARE(codes->last().at(0).toInt(), int(LinkCode::Opened));
    codes->clear();
}

MONITOR_PARA &tst_MyThread::watch(quint16 first, quint16 second)
{
    MONITOR_PARA &mon = m_parameter._Monitor;
    mon.Register[0] = first;
    mon.Register[1] = second;
    mon.Register[2] = 0;
    mon.Value[0] = mon.Value[1] = 0;
    return mon;
}

void tst_MyThread::cleanup()
{
    delete codes;
    delete worker;
    delete drive;
    delete sim;
    m_parameter._modbus.SerialOpen = false;
}

void tst_MyThread::statusReadStoresValue()
{
    drive->setAlarm(0x1234);
    drive->setDriveModel(7);
    sim->setRegister(DriveStatus::RegAccess, 0x00FF);
    QSignalSpy prift(worker, &MyThread::prift);

    QCOMPARE(statusRead(0x2F3D), ushort(ResultOk));
    QCOMPARE(m_parameter._Alarm.CurAlarm.load(), quint16(0x1234));
    QCOMPARE(statusRead(0x1100), ushort(ResultOk));
    QCOMPARE(m_parameter._ServoState.DriveModel.load(), quint16(7));
    // Only the three access-level bits are kept.
    QCOMPARE(statusRead(0x2F3F), ushort(ResultOk));
    QCOMPARE(m_parameter._Access.PassWordState.load(), quint16(7));

    QCOMPARE(prift.count(), 3);
    const QByteArray frame = prift.first().at(0).toByteArray();
    QCOMPARE(frame.size(), 7);
    QVERIFY(ModbusFrame::crcValid(frame));
    QCOMPARE(prift.first().at(1).toInt(), 0x2F3D);
    const quint8 answered = SERVOSTATE_PARA::KnownAlarm | SERVOSTATE_PARA::KnownDriveModel;
    QCOMPARE(int(m_parameter._ServoState.Known.load()), int(answered));

    // A port opened anew knows none of them, whatever the store still holds from the link before.
    worker->disconnectserial();
    worker->initserial({sim->slavePath(), "6", "3", "0", "0"});
    QCOMPARE(int(m_parameter._ServoState.Known.load()), 0);
    QCOMPARE(m_parameter._Alarm.CurAlarm.load(), quint16(0x1234));
}

// Each fault is set for one reply; the alarm the drive reports is never stored from it, and a
// reply that did come does not count towards the lost link.
void tst_MyThread::unusableReplies_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("result");
    QTest::newRow("bad CRC") << "crc" << int(ReplyConv::ReplyBadCrc);
    QTest::newRow("other station") << "slave" << int(ReplyConv::ReplyBadFrame);
    QTest::newRow("other function") << "function" << int(ReplyConv::ReplyBadFrame);
    QTest::newRow("exception") << "exception" << 2;
    QTest::newRow("cut short") << "short" << int(ResultTimeout);
    QTest::newRow("trailing bytes") << "trailing" << int(ResultWrongLength);
    QTest::newRow("silent") << "mute" << int(ResultTimeout);
    QTest::newRow("byte count of two registers") << "count4" << int(ReplyConv::ReplyBadFrame);
    QTest::newRow("byte count of none") << "count0" << int(ReplyConv::ReplyBadFrame);
}

void tst_MyThread::unusableReplies()
{
    QFETCH(QString, fault);
    QFETCH(int, result);
    m_parameter._Alarm.CurAlarm = 0xBEEF;
    drive->setAlarm(42);
    if (fault == "crc")
        sim->corruptCrcNext();
    else if (fault == "slave")
        sim->wrongSlaveNext();
    else if (fault == "function")
        sim->wrongFunctionNext();
    else if (fault == "exception")
        sim->exceptionOn(0x2F3D, 2);
    else if (fault == "short")
        sim->shortNext(5);
    else if (fault == "trailing")
        sim->trailingNext(QByteArray("\x01\x02\x03", 3));
    else if (fault == "mute")
        sim->muteFor(1);
    else if (fault.startsWith("count")) {
        // A well-formed frame with a correct CRC that answers another question than was asked.
        const int bytes = fault.mid(5).toInt();
        sim->onFunction(0x03, [bytes](DriveSim &, const QByteArray &) {
            QByteArray r("\x01\x03", 2);
            r.append(char(bytes));
            for (int i = 0; i < bytes; ++i)
                r.append(char(i % 2 ? 42 : 0));
            return r;
        });
    }

    QCOMPARE(int(statusRead(0x2F3D)), result);
    QCOMPARE(m_parameter._Alarm.CurAlarm.load(), quint16(0xBEEF));
    QCOMPARE(worker->NoReplyCount, fault == "mute" ? 1 : 0);

    sim->clearFaults();
    sim->onFunction(0x03, nullptr);
    QCOMPARE(statusRead(0x2F3D), ushort(ResultOk));
    QCOMPARE(m_parameter._Alarm.CurAlarm.load(), quint16(42));
}

// A reply cut short is a wrong length where the tag has an exact length (alarm history,
// frequency-test script and state poll), otherwise a reply that did not come in time.
void tst_MyThread::shortReplyCodeByTag_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("result");
    QTest::newRow("status read") << int(TagStatus) << int(ReadHolding) << 0x2F3D << int(ResultTimeout);
    QTest::newRow("parameter read") << int(TagParaRead) << int(ReadHolding) << 0x0600 << int(ResultTimeout);
    QTest::newRow("alarm record read") << int(TagAlarm) << int(ReadHolding) << 0x133A << int(ResultWrongLength);
    QTest::newRow("alarm selector") << int(TagAlarm) << int(WriteSingle) << 0x1339 << int(ResultWrongLength);
    QTest::newRow("frequency-test script") << int(TagMCScript) << int(WriteSingle) << 0x2F36 << int(ResultWrongLength);
    QTest::newRow("frequency-test state") << int(TagMCState) << int(ReadHolding) << 0x2F37 << int(ResultWrongLength);
}

void tst_MyThread::shortReplyCodeByTag()
{
    QFETCH(int, tag);
    QFETCH(int, function);
    QFETCH(int, address);
    QFETCH(int, result);
    sim->shortNext(5);
    QCOMPARE(int(worker->packages16(address, 1, function, ushort(tag))), result);
}

void tst_MyThread::lateReplyIsNotTakenForTheNext()
{
    drive->setAlarm(11);
    drive->setServoState(3);
    // Answered after the request has given up waiting: the reply lands in the next request's time.
    sim->setDelay(700);
    QCOMPARE(statusRead(0x2F3D), ushort(ResultTimeout));
    sim->setDelay(0);
    // The late reply is on the line before the next request goes out.
    QTRY_VERIFY_WITH_TIMEOUT(worker->serialPort->bytesAvailable() >= 7, 10000);
    QCOMPARE(statusRead(0x1300), ushort(ResultOk));
    QCOMPARE(m_parameter._ServoState.ServoStatus.load(), quint16(3));
}

// A busy drive answers a read after the worker has given up on it, and its repeat at once: the
// late answer may serve the repeat (same register), but the repeat's own answer, right behind it,
// is never taken for the next register's read.
void tst_MyThread::lateAnswerTakenForTheRepeat_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("lateMs"); // beyond the tag's time-out
    QTest::newRow("status, 9600") << int(TagStatus) << 2 << 9600 << 400;
    QTest::newRow("status, 115200") << int(TagStatus) << 6 << 115200 << 400;
    QTest::newRow("monitor, 9600") << int(TagMonitor) << 2 << 9600 << 200;
    QTest::newRow("monitor, 115200") << int(TagMonitor) << 6 << 115200 << 150;
}

void tst_MyThread::lateAnswerTakenForTheRepeat()
{
    QFETCH(int, tag);
    QFETCH(int, baudIndex);
    QFETCH(int, baud);
    QFETCH(int, lateMs);
    worker->disconnectserial();
    worker->initserial({sim->slavePath(), QString::number(baudIndex), "3", "0", "0"});
    sim->setLineBaud(baud);
    drive->setAlarm(11);
    drive->setServoState(3);
    MONITOR_PARA &mon = watch(0x2F3D, 0x1300);
    m_parameter._ServoState.ServoStatus = 0;
    auto read = [&](int reg) { return worker->packages16(reg, 1, ReadHolding, ushort(tag)); };
    sim->answerLate(0x2F3D, lateMs);
    QCOMPARE(read(0x2F3D), ushort(ResultTimeout));
    QCOMPARE(read(0x2F3D), ushort(ResultOk));
    QCOMPARE(read(0x1300), ushort(ResultOk));
    if (tag == TagStatus) {
        QCOMPARE(m_parameter._Alarm.CurAlarm.load(), quint16(11));
        QCOMPARE(m_parameter._ServoState.ServoStatus.load(), quint16(3));
    } else {
        QCOMPARE(int(mon.Value[0]), 11);
        QCOMPARE(int(mon.Value[1]), 3);
    }
    sim->setLineBaud(0);
}

// A drive that has shown it sends copies (a copy read together with its real answer) answers
// 0x2F1F's read past its wait, while the line is drained, and then sends that answer again as a
// copy before its answer to 0x2F20's read, the real answer 2 ms behind. The copy may stand in for
// 0x2F20's value; the real answer behind it is never 0x2F21's.
void tst_MyThread::copyOfAnAnswerThrownAwayCostsOnlyItsOwnValue()
{
    const quint16 values[] = {111, 222, 333, 444, 555};
    for (int i = 0; i < 5; ++i)
        sim->setRegister(quint16(0x2F1D + i), values[i]);
    MONITOR_PARA &mon = watch(0x2F21, 0x2F20);
    auto read = [&](int reg) { return monitorRead(reg); };
    QCOMPARE(read(0x2F1D), ushort(ResultOk));
    sim->staleCopyNext(-1, -1);
    QCOMPARE(read(0x2F1E), ushort(ResultOk));
    // The monitor read waits 100 ms at 115200 baud; the drain after it as long again.
    sim->answerLate(0x2F1F, 150);
    QCOMPARE(read(0x2F1F), ushort(ResultTimeout));
    sim->staleCopyNext(4);
    QCOMPARE(read(0x2F20), ushort(ResultOk));
    QVERIFY2(mon.Value[1] == 444 || mon.Value[1] == 333, qPrintable(QString("0x2F20: %1").arg(int(mon.Value[1]))));
    read(0x2F21);
    QVERIFY2(mon.Value[0] == 555 || mon.Value[0] == 0, qPrintable(QString("0x2F21: %1").arg(int(mon.Value[0]))));
    QCOMPARE(read(0x2F21), ushort(ResultOk));
    QCOMPARE(int(mon.Value[0]), 555);
    const QVector<DriveSim::Request> log = sim->requests();
    int copies = 0;
    for (const DriveSim::Request &r : log)
        copies += !r.staleCopy.isEmpty();
    QCOMPARE(copies, 2);
}

// On a newly opened port whose drive answers at once, the very first read is lost on the line. The
// next read's answer, of the same shape, comes sooner than a line that paces could carry it: the
// port has not shown yet that it paces, so that tells nothing, and nothing follows it. It is that
// read's own answer, taken at its first try.
void tst_MyThread::promptAnswerAfterALostFirstReadIsItsOwn()
{
    sim->setLineBaud(-1);
    drive->setAlarm(0x1234);
    drive->setDriveModel(7);
    sim->loseRequests(0x2F3D);
    QCOMPARE(statusRead(0x2F3D), ushort(ResultTimeout));
    QCOMPARE(statusRead(0x1100), ushort(ResultOk));
    QCOMPARE(m_parameter._ServoState.DriveModel.load(), quint16(7));
    int tries = 0;
    for (const DriveSim::Request &r : sim->requests())
        tries += r.address == 0x1100;
    QCOMPARE(tries, 1);
    // And the link is known to answer at once: the next prompt answer is not held.
    QCOMPARE(statusRead(0x2F3D), ushort(ResultOk));
    QCOMPARE(m_parameter._Alarm.CurAlarm.load(), quint16(0x1234));
}

void tst_MyThread::readAskedAgainIsNotGivenAnotherRegistersAnswer_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("its late answer garbled in the drain") << "garbled";
    QTest::newRow("never heard") << "never heard";
    QTest::newRow("never heard, the reads after it owed from before a link-lost report") << "link lost";
}

// 0x2F1E's read gets no answer in time: the drive answers it late, garbled, while the line is
// drained before the next request, or never heard it. 0x2F1F's read is answered so late that its
// answer comes while 0x2F1E is read again: it is not 0x2F1E's answer, whatever earlier try of
// 0x2F1E is still on the list of requests owed. Nor when the drive keeps 0x2F1F's answers back
// until the link has been reported lost, and then hands them out one in each wait of 0x2F1E.
void tst_MyThread::readAskedAgainIsNotGivenAnotherRegistersAnswer()
{
    QFETCH(QString, fault);
    sim->setRegister(0x2F1E, 111);
    sim->setRegister(0x2F1F, 222);
    MONITOR_PARA &mon = watch(0x2F1E, 0x2F1F);
    auto read = [&](int reg) { return monitorRead(reg); };
    auto noOtherValue = [&] { return mon.Value[0] == 0 || mon.Value[0] == 111; };
    const QString got = QString("0x2F1E: %1");
    // The monitor read waits 100 ms at 115200 baud; the line is then drained until it has been
    // quiet as long.
    if (fault == "garbled") {
        sim->answerLate(0x2F1E, 150);
        sim->corruptCrcNext();
    } else {
        sim->loseRequests(0x2F1E);
    }
    QCOMPARE(read(0x2F1E), ushort(ResultTimeout));
    if (fault == "link lost") {
        // With 0x2F1E's, eleven requests in a row unanswered.
        const int kept = 10;
        sim->keepReplies(0x2F1F, kept);
        for (int i = 0; i < kept; ++i)
            QCOMPARE(read(0x2F1F), ushort(ResultTimeout));
        QCOMPARE(codes->count(), 1);
        QCOMPARE(codes->at(0).at(0).toInt(), int(LinkCode::Lost));
        for (int i = 0; i < kept; ++i) {
            read(0x2F1E);
            QVERIFY2(noOtherValue(), qPrintable(got.arg(int(mon.Value[0]))));
        }
        // The try never heard was owed from before the report as well: it may cost 0x2F1E's read
        // one more try.
        if (read(0x2F1E) != ResultOk)
            QVERIFY2(noOtherValue(), qPrintable(got.arg(int(mon.Value[0]))));
    } else {
        // Past its wait and the drain after it: the answer comes in the wait of 0x2F1E asked again.
        sim->answerLate(0x2F1F, 260);
        QCOMPARE(read(0x2F1F), ushort(ResultTimeout));
        read(0x2F1E);
        QVERIFY2(noOtherValue(), qPrintable(got.arg(int(mon.Value[0]))));
    }
    QCOMPARE(read(0x2F1E), ushort(ResultOk));
    QCOMPARE(int(mon.Value[0]), 111);
}

// The drive sends its previous answer once more right before the answer to the request: it is
// refused, the real answer behind it goes with it, and the request asked again is answered.
void tst_MyThread::staleDuplicateIsNotItsAnswer_data()
{
    QTest::addColumn<int>("previous"); // register written before, with the same function
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("refused"); // the drive refuses the request itself
    QTest::newRow("E-stop after the JOG word")
        << 0x1202 << 0x0D05 << 1 << int(WriteSingle) << int(TagSingleWrite) << false;
    QTest::newRow("refused E-stop after the JOG word")
        << 0x1202 << 0x0D05 << 1 << int(WriteSingle) << int(TagSingleWrite) << true;
    QTest::newRow("servo off after the JOG word")
        << 0x1202 << 0x1202 << 0x80 << int(WriteSingle) << int(TagSingleWrite) << false;
    QTest::newRow("16-bit parameter write after another")
        << 0x0603 << 0x0605 << 300 << int(WriteSingle) << int(TagParaWrite) << false;
    QTest::newRow("32-bit parameter write after another")
        << 0x0603 << 0x0605 << 70000 << int(ModbusFrame::WriteMultiple) << int(TagParaWrite) << false;
}

void tst_MyThread::staleDuplicateIsNotItsAnswer()
{
    QFETCH(int, previous);
    QFETCH(int, address);
    QFETCH(int, value);
    QFETCH(int, function);
    QFETCH(int, tag);
    QFETCH(bool, refused);
    ESTOP_PARA &es = m_parameter._EStop;
    const ushort writeNum = function == ModbusFrame::WriteMultiple ? 2 : 1;
    // The JOG word goes out only while the JOG test's servo is on.
    m_parameter._Jog.ServoOn = previous == 0x1202;
    QCOMPARE(worker->packages16(previous, 1, function, ushort(tag), writeNum), ushort(ResultOk));
    m_parameter._Jog.ServoOn = false;
    sim->staleDuplicateBefore(quint8(ModbusFrame::functionByte(function)), address);
    if (refused)
        drive->setEStopBusy(2);
    es.StopRequest = address == 0x0D05;
    QCOMPARE(worker->packages16(address, value, function, ushort(tag), writeNum),
             ushort(ReplyConv::ReplyNotItsAnswer));
    QCOMPARE(es.StopRequest.load(), address == 0x0D05);
    // Asked again: the duplicate the drive sends now is what it answered the first time.
    const ushort again = worker->packages16(address, value, function, ushort(tag), writeNum);
    QCOMPARE(again, refused ? ushort(6) : ushort(ResultOk));
    QCOMPARE(es.StopRequest.load(), refused);
    if (address == 0x0D05)
        QCOMPARE(drive->eStopActive(), !refused);
    else if (function == WriteSingle)
        QCOMPARE(int(sim->registerValue(quint16(address))), value);
    es.StopRequest = false;
    m_parameter._Jog.ServoOn = false;
}

void tst_MyThread::linkLostAndRestored()
{
    sim->muteFor(1000);
    for (int i = 1; i <= 10; ++i) {
        QCOMPARE(monitorRead(0x0B00), ushort(ResultTimeout));
        QCOMPARE(codes->count(), 0);
    }
    QCOMPARE(monitorRead(0x0B00), ushort(ResultTimeout));
    QCOMPARE(codes->count(), 1);
    QCOMPARE(codes->at(0).at(0).toInt(), int(LinkCode::Lost));
    QVERIFY(worker->LinkLost);

    // A reply that is not there at the first read is used, but does not report the link back.
    sim->clearFaults();
    sim->setDelay(worker->PostWriteWait + 40);
    QCOMPARE(monitorRead(0x0B00), ushort(ResultOk));
    QCOMPARE(codes->count(), 1);
    sim->setDelay(0);
    QCOMPARE(monitorRead(0x0B00), ushort(ResultOk));
    QCOMPARE(codes->count(), 2);
    QCOMPARE(codes->at(1).at(0).toInt(), int(LinkCode::Restored));
    QVERIFY(!worker->LinkLost);
}

void tst_MyThread::singleWritesNeedTheEcho()
{
    ESTOP_PARA &es = m_parameter._EStop;
    es.StopRequest = true;
    drive->setEStopBusy(1);
    QCOMPARE(worker->packages16(0x0D05, 1, WriteSingle, TagSingleWrite), ushort(6));
    QVERIFY(es.StopRequest);
    QSignalSpy echoes(worker, &MyThread::Wresponse);
    QCOMPARE(worker->packages16(0x0D05, 1, WriteSingle, TagSingleWrite), ushort(ResultOk));
    QVERIFY(!es.StopRequest);
    QVERIFY(drive->eStopActive());
    QCOMPARE(echoes.count(), 1);

    // A release the drive never answered is still pending.
    es.ReleaseRequest = true;
    sim->muteFor(1);
    QCOMPARE(worker->packages16(0x0D05, 0, WriteSingle, TagSingleWrite), ushort(ResultTimeout));
    QVERIFY(es.ReleaseRequest);
    QCOMPARE(worker->packages16(0x0D05, 0, WriteSingle, TagSingleWrite), ushort(ResultOk));
    QVERIFY(!es.ReleaseRequest);
    QVERIFY(!drive->eStopActive());
}

void tst_MyThread::parameterReadValues_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("value");
    QTest::newRow("16-bit signed") << 1 << -100 << 0xFFFF << 0 << -1;
    QTest::newRow("16-bit unsigned") << 1 << 0 << 0xFFFF << 0 << 65535;
    QTest::newRow("32-bit") << 2 << 0 << 1 << 2 << 131073;
    QTest::newRow("64-bit keeps the low 32 bits") << 4 << 0 << 5 << 1 << 65541;
}

void tst_MyThread::parameterReadValues()
{
    QFETCH(int, count);
    QFETCH(int, minimum);
    QFETCH(int, low);
    QFETCH(int, high);
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    {
        QMutexLocker lock(&pt.Mutex);
        pt.ReadMin = {minimum};
        pt.ReadValue.clear();
        pt.ResultCode.clear();
    }
    pt.ReadIndex = 0;
    sim->setRegister(0x0600, quint16(low));
    sim->setRegister(0x0601, quint16(high));
    sim->setRegister(0x0602, 0x7777);
    sim->setRegister(0x0603, 0x7777);
    QSignalSpy progress(worker, &MyThread::ReadCurrentProgress);

    QCOMPARE(worker->packages16(0x0600, count, ReadHolding, TagParaRead), ushort(ResultOk));
    QFETCH(int, value);
    QMutexLocker lock(&pt.Mutex);
    QCOMPARE(pt.ReadValue, QList<int>({value}));
    QCOMPARE(pt.ResultCode, QList<qint16>({0}));
    QCOMPARE(pt.ReadIndex.load(), 1);
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.first().at(0).toInt(), 1);
}

void tst_MyThread::closedPortRecordsNothing()
{
    worker->disconnectserial();
    const int before = m_parameter._modbus.RequestAddress.size();
    QVERIFY(worker->packages16(0x2F3D, 1, ReadHolding, TagStatus) != 0);
    QCOMPARE(m_parameter._modbus.RequestAddress.size(), before);
    QCOMPARE(sim->counters().requests, 0);
}

void tst_MyThread::openAndCloseCodes()
{
    MyThread fresh;
    QSignalSpy freshCodes(&fresh, &MyThread::warming);
    fresh.disconnectserial();
    QCOMPARE(freshCodes.takeFirst().at(0).toInt(), int(LinkCode::NoPort));

    // Already open: only code 2.
    worker->initserial({sim->slavePath(), "6", "3", "0", "0"});
    QCOMPARE(codes->count(), 1);
    QCOMPARE(codes->takeFirst().at(0).toInt(), int(LinkCode::AlreadyOpen));
    worker->disconnectserial();
    QCOMPARE(codes->takeFirst().at(0).toInt(), int(LinkCode::Closed));
    QVERIFY(!m_parameter._modbus.SerialOpen);
    worker->disconnectserial();
    QCOMPARE(codes->takeFirst().at(0).toInt(), int(LinkCode::NotOpen));

    // An unknown baud index runs at 57600 with a 35 ms post-write wait; the port object stays.
    auto *port = worker->serialPort;
    worker->initserial({sim->slavePath(), "9", "3", "0", "0"});
    QCOMPARE(codes->takeFirst().at(0).toInt(), int(LinkCode::Opening));
    QCOMPARE(codes->takeFirst().at(0).toInt(), int(LinkCode::Opened));
    QCOMPARE(worker->PostWriteWait, 35);
    QCOMPARE(worker->serialPort, port);
    QVERIFY(m_parameter._modbus.SerialOpen);

    // A port in use elsewhere cannot be opened.
    fresh.initserial({sim->slavePath(), "6", "3", "0", "0"});
    QCOMPARE(freshCodes.takeFirst().at(0).toInt(), int(LinkCode::Opening));
    QCOMPARE(freshCodes.takeFirst().at(0).toInt(), int(LinkCode::OpenFailed));
}

void tst_MyThread::continuousReceiverTakesWholeGroups()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    {
        QMutexLocker lock(&dc.ContinuousMutex);
        dc.ContinuousData.clear();
    }
    QByteArray data(128, '\0');
    for (int i = 0; i < 128; ++i)
        data[i] = char(i);
    const QByteArray group = DriveSim::blockFrame(1, 0xAD00, data);
    QCOMPARE(group.size(), 137);
    // A whole group of a layout the program cannot decode: its header says otherwise, its CRC checks.
    QByteArray wrong = group.left(135);
    wrong[2] = 0x00;
    wrong = DriveSim::withCrc(wrong);

    dc.ContinuousRunning = 1;
    dc.ContinuousFirst = 1;
    QSignalSpy groups(worker, &MyThread::ContinuousOneGroupOver);
    QSignalSpy alarms(worker, &MyThread::ContinuousOneGroupAlarm);
    sim->pushBytes(wrong + group.left(100));
    QVERIFY(TestSupport::waitUntil([&] { return alarms.count() == 1; }));
    sim->pushBytes(group.mid(100) + group + wrong.left(36));
    QVERIFY(TestSupport::waitUntil([&] { return groups.count() == 2; }));
    // A window: nothing the worker does after taking the trailing part-group shows it has taken it.
    QTest::qWait(100);
    QCOMPARE(groups.count(), 2);
    QCOMPARE(alarms.count(), 1);
    dc.ContinuousRunning = 0;
    QMutexLocker lock(&dc.ContinuousMutex);
    QCOMPARE(dc.ContinuousData.size(), 2);
    QCOMPARE(dc.ContinuousData.at(1), data.toHex());
}

// A drive whose groups never check (a CRC the program computes otherwise): once ten groups' worth of
// bytes has come without one it could take, the stream is said unreadable, once.
void tst_MyThread::streamThatNeverDecodesIsSaid()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    QByteArray group = DriveSim::blockFrame(1, 0xAD00, QByteArray(128, '\x11'));
    group[group.size() - 1] = char(group[group.size() - 1] ^ 0x5A);
    dc.ContinuousRunning = 1;
    dc.ContinuousFirst = 1;
    QSignalSpy groups(worker, &MyThread::ContinuousOneGroupOver);
    QSignalSpy alarms(worker, &MyThread::ContinuousOneGroupAlarm);
    for (int i = 0; i < 12; ++i)
        sim->pushBytes(group);
    QVERIFY(TestSupport::waitUntil([&] { return alarms.count() == 1; }));
    QCOMPARE(groups.count(), 0);
    dc.ContinuousRunning = 0;
}

// The drive's end of the line goes away (a closed pty) or the adapter is pulled (the tty hung up:
// it polls readable and reads nothing) while the worker waits: the wait ends at once, the device
// is reported gone (995) once, and the worker does not spin on the dead port meanwhile.
void tst_MyThread::hangUpEndsTheWait_data()
{
    QTest::addColumn<QString>("wait");
    QTest::addColumn<bool>("pulled"); // the adapter's tty is hung up instead of the pty closed
    for (const char *wait : {"reply", "drain", "pause"}) {
        QTest::newRow(qPrintable(QString("%1, pty closed").arg(wait))) << QString(wait) << false;
        QTest::newRow(qPrintable(QString("%1, adapter pulled").arg(wait))) << QString(wait) << true;
    }
}

void tst_MyThread::hangUpEndsTheWait()
{
    QFETCH(QString, wait);
    QFETCH(bool, pulled);
    const int fd = worker->serialPort->handle();
    // The gain parameter waits its second for an answer that does not come.
    sim->silentOn(0x0301);
    const int requestsBefore = wait == "drain" ? 1 : 0;
    if (wait == "drain")
        QCOMPARE(worker->packages16(0x0301, 1, ReadHolding, TagGainRead), ushort(ResultTimeout));
    std::atomic<int> hangUp{0}; // 1 done, -1 not permitted
    std::thread cable([&] {
        if (wait == "reply")
            sim->waitForRequests(requestsBefore + 1);
        else
            QThread::msleep(50);
        if (!pulled) {
            sim->hangUp();
            hangUp = 1;
        } else {
            hangUp = ::ioctl(fd, TIOCVHANGUP) == 0 ? 1 : -1;
        }
    });
    QTest::ignoreMessage(QtWarningMsg, "Comm event overlapped error 995");
    const quint64 waitsBefore = worker->waitsTaken();
    if (wait == "pause")
        worker->busyWait(3000);
    else
        worker->packages16(0x0301, 1, ReadHolding, TagGainRead);
    cable.join();
    if (hangUp < 0)
        QSKIP("hanging up a tty needs CAP_SYS_TTY_CONFIG");
    QCoreApplication::processEvents();
    QVERIFY(!worker->serialPort->isOpen());
    QVERIFY(!m_parameter._modbus.SerialOpen);
    int gone = 0;
    for (const QList<QVariant> &code : *codes)
        gone += code.at(0).toInt() == 995;
    QCOMPARE(gone, 1);
    // One wait up to the hang-up and one that sees it, not a wait every few ms until the second
    // is up; a wait of a pause looks at the flags twice a second.
    QVERIFY2(worker->waitsTaken() - waitsBefore <= 8, qPrintable(QString::number(worker->waitsTaken() - waitsBefore)));
}

QTEST_MAIN(tst_MyThread)
#include "tst_mythread.moc"
