#include "serial/mythread.h"

#include "qextserialport/win_qextserialport.h"
#include "serial/modbusframe.h"
#include "serial/parameter.h"
#include "serial/replyconv.h"
#include "serial/transactionresult.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThread>

#include <ctime>

namespace
{
// Longest sleep of a busy wait: short enough that a stop request is noticed within a few tens of
// milliseconds, long enough that an idle link costs next to no CPU (queued calls are served at
// the end of every wait in any case).
constexpr qint64 kSliceNs = 20 * 1000 * 1000;

// First-read wait of a status-cycle read: the drive answers its status registers late.
constexpr int kStatusFirstReadMs = 170;
// Re-reads of a reply that has not begun, and of a reply being completed.
constexpr int kRereadMs = 10;
constexpr int kEmptyRereads = 3;
constexpr int kCompleteRereads = 5;
// Requests in a row without any reply before the link is reported lost.
constexpr int kNoReplyLimit = 10;
// Wait before the motor model is read back after a restart: the drive needs it to come up.
constexpr int kMotorReadBackMs = 800;
// Wait of a request-branch turn that found nothing to send.
constexpr int kIdleTurnMs = 10;
// Gap between tries of the trial-mode keep-alive and settings writes of the status cycle.
constexpr int kRetryGapMs = 10;

using namespace TransactionResult;

quint8 functionByte(int function)
{
    switch (function) {
    case ModbusFrame::ReadHolding: return 0x03;
    case ModbusFrame::ReadInput: return 0x04;
    case ModbusFrame::WriteSingle: return 0x06;
    case ModbusFrame::WriteMultiple: return 0x10;
    case ModbusFrame::ReadBlock: return 0x7B;
    default: return 0;
    }
}

struct BaudTiming
{
    BaudRateType baud;
    int postWrite;
    int cycle;
    int blockFirst;
    int blockReread;
};

// Waits per baud rate, by the settings dialog's baud index.
BaudTiming timingForIndex(int index)
{
    switch (index) {
    case 0: return {BAUD2400, 125, 800, 300, 50};
    case 1: return {BAUD4800, 67, 500, 200, 10};
    case 2: return {BAUD9600, 60, 500, 110, 10};
    case 3: return {BAUD19200, 50, 500, 50, 10};
    case 4: return {BAUD38400, 47, 300, 20, 10};
    case 5: return {BAUD57600, 30, 300, 20, 10};
    case 6: return {BAUD115200, 20, 300, 20, 10};
    default: return {BAUD57600, 35, 300, 20, 10};
    }
}

void sleepNs(qint64 ns)
{
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    while (nanosleep(&ts, &ts) != 0) {
    }
}
}

MyThread::MyThread(QObject *parent)
    : QObject(parent)
{
}

MyThread::~MyThread()
{
    // The worker thread has ended by now (the settings dialog joins it before deleting us); the
    // port goes with us as our child, closed first so the link state stays true.
    if (serialPort && serialPort->isOpen()) {
        serialPort->close();
        m_parameter._modbus.SerialOpen = false;
    }
}

void MyThread::requestStop()
{
    m_stop = true;
}

void MyThread::busyWait(int ms)
{
    if (ms > 0) {
        QElapsedTimer clock;
        clock.start();
        const qint64 total = qint64(ms) * 1000000;
        while (!m_stop.load()) {
            const qint64 rest = total - clock.nsecsElapsed();
            if (rest <= 0)
                break;
            sleepNs(qMin(rest, kSliceNs));
        }
    }
    QCoreApplication::processEvents();
}

// ---- port open and close ---------------------------------------------------------------------

void MyThread::initserial(QStringList strlist)
{
    if (serialPort && serialPort->isOpen()) {
        emit warming(2);
        return;
    }

    bool ok = false;
    int baudIndex = strlist.value(1).toInt(&ok);
    if (!ok)
        baudIndex = -1;
    const BaudTiming timing = timingForIndex(baudIndex);
    PostWriteWait = timing.postWrite;
    CycleWait = timing.cycle;
    BlockFirstWait = timing.blockFirst;
    BlockRereadWait = timing.blockReread;

    const QString name = strlist.value(0);
    const auto dataBits = static_cast<DataBitsType>(strlist.value(2).toInt());
    const auto parity = static_cast<ParityType>(strlist.value(3).toInt());
    const auto stopBits = static_cast<StopBitsType>(strlist.value(4).toInt());
    const SerialSettings settings{timing.baud, dataBits, parity, stopBits, FLOW_HARDWARE, 500};

    if (!serialPort) {
        serialPort = new Win_QextSerialPort(name, settings, EventIo);
        serialPort->setParent(this);
        disconnect(serialPort, &QIODevice::readyRead, this, &MyThread::ReadDynamicSamplingData);
        connect(serialPort, &QIODevice::readyRead, this, &MyThread::ReadDynamicSamplingData);
        disconnect(serialPort, &Win_QextSerialPort::error, this, &MyThread::getError);
        connect(serialPort, &Win_QextSerialPort::error, this, &MyThread::getError);
    } else {
        // One port object for the worker's life: the GUI thread may be asking it isOpen().
        // Back to the stored defaults the constructor starts from, then the new settings in
        // the constructor's order, so the storing rules see what they would see there.
        serialPort->setPortName(name);
        serialPort->setStopBits(STOP_1);
        serialPort->setDataBits(DATA_8);
        serialPort->setBaudRate(settings.baudRate);
        serialPort->setDataBits(settings.dataBits);
        serialPort->setStopBits(settings.stopBits);
        serialPort->setParity(settings.parity);
        serialPort->setFlowControl(settings.flowControl);
        serialPort->setTimeout(settings.timeoutMs);
    }

    emit warming(1);

    for (int attempt = 0; attempt < 3; ++attempt) {
        serialPort->close();
        if (serialPort->open(QIODevice::ReadWrite)) {
            serialPort->setBaudRate(timing.baud);
            serialPort->setDataBits(dataBits);
            serialPort->setParity(parity);
            serialPort->setStopBits(stopBits);
            serialPort->setTimeout(100);
            serialPort->setFlowControl(FLOW_OFF);
            ModbusFrame::clearRequests(m_parameter._modbus);
            break;
        }
        QThread::msleep(10);
    }

    if (serialPort->isOpen()) {
        m_parameter._modbus.SerialOpen = true;
        emit warming(10);
    } else {
        m_parameter._modbus.SerialOpen = false;
        emit warming(13);
    }
}

void MyThread::disconnectserial()
{
    qDebug() << "+++++++++++++++0";
    if (!serialPort) {
        m_parameter._modbus.SerialOpen = false;
        emit warming(7);
        NoReplyCount = 0;
        return;
    }
    qDebug() << "+++++++++++++++1";
    if (serialPort->isOpen()) {
        qDebug() << "+++++++++++++++2";
        serialPort->close();
        qDebug() << "+++++++++++++++3";
        if (serialPort->isOpen()) {
            m_parameter._modbus.SerialOpen = true;
            emit warming(6);
        } else {
            m_parameter._modbus.SerialOpen = false;
            emit warming(3);
        }
    } else {
        m_parameter._modbus.SerialOpen = false;
        emit warming(4);
    }
}

void MyThread::getError(int id)
{
    qDebug() << "error ID:" << id;
    emit warming(id);
}

void MyThread::readdata()
{
    // Replies are read inside the request that sent them; nothing is connected here.
}

void MyThread::ReadDynamicSamplingData()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    if (!dc.ContinuousRunning)
        return;
    if (!serialPort || !serialPort->isOpen())
        return;
    const QByteArray arrived = serialPort->readAll();
    const quint8 slave = static_cast<quint8>(m_parameter._modbus.DiviceNum & 0xFF);

    // Every whole group that is buffered is taken now: a burst of groups announced by one
    // arrival must not wait for the next.
    QList<QByteArray> groups;
    {
        QMutexLocker lock(&m_parameter._modbus.Mutex);
        m_parameter._modbus.ReceiveData.append(arrived);
        QByteArray &buffer = m_parameter._modbus.ReceiveData;
        while (buffer.size() > ModbusFrame::BlockReplyLength - 1) {
            groups.append(buffer.left(ModbusFrame::BlockReplyLength));
            buffer.remove(0, ModbusFrame::BlockReplyLength);
        }
    }
    for (const QByteArray &group : groups) {
        const bool headerOk = ReplyConv::byteAt(group, 0) == slave && ReplyConv::byteAt(group, 1) == 0x7B
                              && ReplyConv::byteAt(group, 2) == 0xAA && ReplyConv::byteAt(group, 3) == 0x0F;
        if (!headerOk && dc.ContinuousFirst) {
            dc.ContinuousFirst = 0;
            emit ContinuousOneGroupAlarm();
        }
        {
            QMutexLocker lock(&dc.ContinuousMutex);
            dc.ContinuousData.append(group.mid(7, 128).toHex());
        }
        emit ContinuousOneGroupOver();
    }
}

// ---- transaction path ---------------------------------------------------------------------------

ushort MyThread::packages16(int Address, int DataOrLength, int Function, ushort DataWriteAndReadType,
                            ushort WriteNUM)
{
    if (m_stop)
        return ResultOther;
    QByteArray frame;
    {
        QMutexLocker lock(&m_frameMutex);
        const quint16 slave = m_parameter._modbus.DiviceNum;
        frame = ModbusFrame::build(slave, Address, DataOrLength, Function, m_parameter._modbus.LowWordFirst,
                                   WriteNUM);
        m_reqSlave = static_cast<quint8>(slave & 0xFF);
        m_reqFunction = functionByte(Function);
        if (Function == ModbusFrame::WriteSingle)
            m_reqCount = 1;
        else if (Function == ModbusFrame::WriteMultiple)
            m_reqCount = WriteNUM;
        else
            m_reqCount = DataOrLength;
    }
    return ModbusRequeest(frame, Address, DataOrLength, DataWriteAndReadType);
}

ushort MyThread::packages32(int, int, int, int, int)
{
    // Part of the worker's interface for callers that never came; sends nothing.
    return ResultOther;
}

ushort MyThread::ModbusRequeest(const QByteArray &frame, int Address, int Data, ushort Type)
{
    if (m_stop)
        return ResultOther;
    if (serialPort && serialPort->isOpen() && !frame.isEmpty()) {
        // A late reply to an earlier request must not be taken for this one's. While the drive
        // streams, the stream is not stale: it belongs to the continuous receiver.
        if (!m_parameter._DATACURVE.ContinuousRunning)
            flushPort();
        ModbusFrame::recordRequest(m_parameter._modbus, Address, Data, Type);
        if (serialPort->write(frame) < 0)
            qDebug() << "写失败";
        ++m_requestsSent;
    }
    busyWait(PostWriteWait);
    return ReadAndWrite(Address, Data, Type);
}

ushort MyThread::ReadAndWrite(int Address, int Data, ushort Type)
{
    clearReply();
    if (m_stop)
        return ResultOther;

    const bool blockCollects = Type == 13 && !m_parameter._DATACURVE.UploadIdle;
    if (!blockCollects) {
        if (Type == 20)
            busyWait(BlockFirstWait);
        else if (Type == 0)
            busyWait(kStatusFirstReadMs);
        readPortIntoReply();

        if (replySize() > 0) {
            if (LinkLost) {
                LinkLost = false;
                emit warming(12);
            }
            NoReplyCount = 0;
        } else {
            if (m_parameter._JogAndGain.JogActive)
                return ResultJogEmpty;
            for (int i = 0; i < kEmptyRereads && !m_stop; ++i) {
                busyWait(kRereadMs);
                readPortIntoReply();
            }
            if (replySize() > 0) {
                NoReplyCount = 0;
            } else if (++NoReplyCount > kNoReplyLimit) {
                NoReplyCount = 0;
                LinkLost = true;
                noteLinkLost();
                emit warming(11);
                return ResultTimeout;
            }
        }
    }
    if (m_stop) {
        clearReply();
        return ResultOther;
    }

    if (!tagCollectsItself(Type)) {
        // Complete the reply and check it before any handler sees it: a reply with a wrong CRC,
        // from another station or with another function code is never used as data.
        const int step = (Type == 6 && m_parameter._DATACURVE.SingleStart) ? 2 * kRereadMs : kRereadMs;
        if (replySize() == 0)
            waitForBytes(1, step, kCompleteRereads);
        if (replySize() > 0) {
            const QByteArray received = reply();
            const int length = ReplyConv::expectedReplyLength(received, m_reqFunction, m_reqCount);
            if (length > 0) {
                if (!waitForBytes(length, step, kCompleteRereads)) {
                    flushPort();
                    clearReply();
                    replyFailed(Address, Data, Type, ResultTimeout);
                    return ResultTimeout;
                }
                const QByteArray complete = reply();
                const ushort check = ReplyConv::checkReply(complete, length, m_reqSlave,
                                                           static_cast<quint8>(m_reqFunction));
                if (check != ReplyConv::ReplyOk) {
                    flushPort();
                    clearReply();
                    replyFailed(Address, Data, Type, check);
                    return check;
                }
                if (ReplyConv::isException(complete)) {
                    clearReply();
                    // An exception code of 0 would read as success; the frame is malformed.
                    const ushort code = ReplyConv::byteAt(complete, 2);
                    const ushort result = code != 0 ? code : ushort(ReplyConv::ReplyBadFrame);
                    replyFailed(Address, Data, Type, result);
                    return result;
                }
            }
        }
    }

    const ushort result = routeReply(Address, Data, Type);
    if (!m_parameter._DATACURVE.ContinuousRunning)
        clearReply();
    return result;
}

ushort MyThread::routeReply(int Address, int Data, ushort Type)
{
    switch (Type) {
    case 0: return routeStatus(Address, Data);
    case 1: return routeMonitor(Address, Data);
    case 2: return routeAlarm(Address, Data);
    case 3: return routeParaRead(Address, Data);
    case 4:
    case 5: return routeParaWrite(Address, Data, Type);
    case 6: return routeSingleWrite(Address, Data);
    case 7:
    case 8: return routeDIDO(Address, Data, Type);
    case 9:
    case 10:
    case 11:
    case 12: return routeGain(Address, Data, Type);
    case 13:
    case 15:
    case 16:
    case 17: return routeScope(Address, Data, Type);
    case 14: return routeCaptureStop(Address, Data);
    case 18:
    case 19:
    case 20: return routeMC(Address, Data, Type);
    case 21:
    case 22: return routeJog(Address, Data, Type);
    default: return ResultOther;
    }
}

void MyThread::replyFailed(int Address, int Data, ushort Type, ushort code)
{
    switch (Type) {
    case 6:
        // A segment select that got no usable echo is asked for again by the upload step.
        if (Address == 0x3207 && !m_parameter._DATACURVE.UploadIdle)
            m_parameter._DATACURVE.UploadNext = 1;
        break;
    case 2:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
        batchReplyFailed(Address, Data, Type, code);
        break;
    case 13:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
        scopeReplyFailed(Address, Data, Type, code);
        break;
    default:
        break;
    }
}

void MyThread::noteLinkLost()
{
    ++m_linkLostReports;
}

// ---- reply buffer -------------------------------------------------------------------------------

QByteArray MyThread::reply() const
{
    QMutexLocker lock(&m_parameter._modbus.Mutex);
    return m_parameter._modbus.ReceiveData;
}

int MyThread::replySize() const
{
    QMutexLocker lock(&m_parameter._modbus.Mutex);
    return m_parameter._modbus.ReceiveData.size();
}

void MyThread::clearReply()
{
    QMutexLocker lock(&m_parameter._modbus.Mutex);
    m_parameter._modbus.ReceiveData.clear();
}

void MyThread::appendReply(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    QMutexLocker lock(&m_parameter._modbus.Mutex);
    m_parameter._modbus.ReceiveData.append(bytes);
}

int MyThread::readPortIntoReply()
{
    if (!serialPort || !serialPort->isOpen())
        return 0;
    const QByteArray bytes = serialPort->readAll();
    appendReply(bytes);
    return bytes.size();
}

void MyThread::flushPort()
{
    if (serialPort && serialPort->isOpen())
        serialPort->readAll();
}

bool MyThread::waitForBytes(int n, int stepMs, int tries)
{
    for (int i = 0; i < tries && replySize() < n && !m_stop; ++i) {
        busyWait(stepMs);
        readPortIntoReply();
    }
    return replySize() >= n;
}

ushort MyThread::checkCollected(int length) const
{
    return ReplyConv::checkReply(reply(), length, m_reqSlave, static_cast<quint8>(m_reqFunction));
}

// ---- reply handlers of the status cycle, parameter batches and single writes ----------------------

ushort MyThread::routeStatus(int Address, int Data)
{
    const QByteArray r = reply();
    if (r.isEmpty())
        return ResultTimeout;
    if (r.size() >= 10)
        return ResultWrongLength;
    const quint16 v = ReplyConv::u16(r, 3);
    switch (Address) {
    case 0x2F3D: m_parameter._Alarm.CurAlarm = v; break;
    case 0x1300: m_parameter._ServoState.ServoStatus = v; break;
    case 0x0000: m_parameter._ServoState.RunMode = v; break;
    // Only the three access-level bits are the drive's password state.
    case 0x2F3F: m_parameter._Access.PassWordState = v & 7; break;
    case 0x1100: m_parameter._ServoState.DriveModel = v; break;
    case 0x0001:
        m_parameter._Access.MotorID = v;
        m_parameter._Access.MotorIDRequest = false;
        emit MotorID(v);
        break;
    case 0x2F31: m_parameter._Gain.InertiaRatio = v; break;
    case 0x3215:
        if (v == 1 || v == 2)
            emit SingleSampleResponse(v);
        break;
    default: break;
    }
    emit prift(r, Address, Data);
    return ResultOk;
}

ushort MyThread::routeMonitor(int Address, int)
{
    const QByteArray r = reply();
    if (r.isEmpty())
        return ResultTimeout;
    const quint16 v = ReplyConv::u16(r, 3);
    // Several windows showing the same register all get the value.
    for (int i = 0; i < 3; ++i) {
        if (Address == m_parameter._Monitor.Register[i])
            m_parameter._Monitor.Value[i] = v;
    }
    return ResultOk;
}

ushort MyThread::routeParaRead(int, int Data)
{
    const QByteArray r = reply();
    if (r.isEmpty())
        return ResultTimeout;
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    qint32 value = 0;
    switch (Data) {
    case 1: {
        QMutexLocker lock(&pt.Mutex);
        const int index = pt.ReadIndex;
        const bool isSigned = index >= 0 && index < pt.ReadMin.size() && pt.ReadMin.at(index) < 0;
        value = isSigned ? qint32(ReplyConv::s16(r, 3)) : qint32(ReplyConv::u16(r, 3));
        break;
    }
    case 2:
        value = ReplyConv::u32ByWordOrder(r, m_parameter._modbus.LowWordFirst);
        break;
    case 4:
        // The value list holds 32 bits: a 64-bit parameter keeps its low 32 bits, which are the
        // first two registers in the drive's low-word-first order.
        if (m_parameter._modbus.LowWordFirst)
            value = ReplyConv::u32LowWordFirst(r);
        else
            value = qint32((quint32(ReplyConv::u16(r, 7)) << 16) | ReplyConv::u16(r, 9));
        break;
    default:
        return ResultWrongCount;
    }
    int done = 0;
    {
        QMutexLocker lock(&pt.Mutex);
        pt.ReadValue.append(value);
        pt.ResultCode.append(0);
        done = ++pt.ReadIndex;
    }
    emit ReadCurrentProgress(done);
    return ResultOk;
}

ushort MyThread::routeParaWrite(int, int, ushort Type)
{
    if (replySize() == 0)
        return ResultTimeout;
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    int done = 0;
    {
        QMutexLocker lock(&pt.Mutex);
        pt.ResultCode.append(0);
        done = Type == 4 ? ++pt.WriteIndex : ++pt.DownloadIndex;
    }
    if (Type == 4)
        emit WriteCurrentProgress(done);
    else
        emit DownLoadCurrentProgress(done);
    return ResultOk;
}

ushort MyThread::routeSingleWrite(int Address, int Data)
{
    const QByteArray r = reply();
    // A single write counts as done only when the drive echoed it.
    if (r.isEmpty())
        return ResultTimeout;
    const quint16 echoed = ReplyConv::u16(r, 4);
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    if (Address == m_parameter._EStop.Register) {
        if (echoed == 0)
            m_parameter._EStop.ReleaseRequest = false;
        else
            m_parameter._EStop.StopRequest = false;
    } else if (Address == dc.CommandRegister) {
        if (echoed == 1) {
            dc.SingleArmed = 1;
            m_parameter._modbus.CyclicPoll = true;
            dc.SingleStart = 0;
        }
    } else if (Address == 0x3207 && !dc.UploadIdle) {
        // The capture memory has two segments; any other echo is a damaged reply, and the
        // upload step asks for the segment again.
        if (echoed > 1) {
            dc.UploadNext = 1;
            return ResultDataError;
        }
        dc.SampleSegment = echoed + 1;
    }
    emit Wresponse(r, Address, Data);
    return ResultOk;
}

ushort MyThread::routeCaptureStop(int, int)
{
    return ResultOk;
}

// ---- poll loop ------------------------------------------------------------------------------------

bool MyThread::jobMustEnd() const
{
    return m_stop.load() || !m_parameter._modbus.LoopRun || !serialPort || !serialPort->isOpen()
           || m_linkLostReports != m_turnLinkLostReports;
}

bool MyThread::sendUntilAccepted(int Address, int DataOrLength, int Function, ushort Type, int gapMs,
                                 ushort WriteNUM)
{
    for (;;) {
        if (jobMustEnd())
            return false;
        if (packages16(Address, DataOrLength, Function, Type, WriteNUM) == ResultOk)
            return true;
        if (jobMustEnd())
            return false;
        serveEStop();
        if (gapMs > 0)
            busyWait(gapMs);
    }
}

void MyThread::serveEStop()
{
    ESTOP_PARA &es = m_parameter._EStop;
    if (!es.StopRequest || m_stop)
        return;
    // A stop pressed after a release wins over it: the release must not follow the stop.
    es.ReleaseRequest = false;
    packages16(es.Register, 1, ModbusFrame::WriteSingle, 6);
}

void MyThread::myTimeout()
{
    emit mySignal();
    // A start that arrives while the loop runs (delivered by the loop's own event processing)
    // must not run a second loop inside a pending request.
    if (m_loopActive)
        return;
    m_loopActive = true;

    MODBUS_PARA &mb = m_parameter._modbus;
    for (;;) {
        if (!mb.LoopRun || m_stop)
            break;
        QCoreApplication::processEvents();
        if (m_stop)
            break;
        if (!serialPort || !serialPort->isOpen()) {
            mb.LoopRun = false;
            break;
        }
        m_turnLinkLostReports = m_linkLostReports;
        const quint64 sentBefore = m_requestsSent;

        serveEStop();
        if (mb.CyclicPoll)
            statusCycle();
        else
            requestBranch();

        // A turn that had nothing to send waits a little instead of spinning a core.
        if (m_requestsSent == sentBefore)
            busyWait(kIdleTurnMs);
    }

    m_loopActive = false;
    endBatchJobs();
    if (m_stop && serialPort && serialPort->isOpen()) {
        serialPort->close();
        mb.SerialOpen = false;
    }
}

void MyThread::statusCycle()
{
    auto linkGone = [this] { return m_stop.load() || !serialPort || !serialPort->isOpen(); };

    busyWait(CycleWait);
    if (linkGone())
        return;

    static const int statusRegisters[] = {0x2F3D, 0x1300, 0x3209, 0x0000, 0x2F3F, 0x1100};
    for (int reg : statusRegisters) {
        packages16(reg, 1, ModbusFrame::ReadHolding, 0);
        if (linkGone())
            return;
    }

    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    if (dc.SingleArmed)
        packages16(0x3215, 1, ModbusFrame::ReadHolding, 0);
    else
        packages16(dc.CommandRegister, 2, ModbusFrame::WriteSingle, 14);

    MONITOR_PARA &mon = m_parameter._Monitor;
    if (mon.Enable) {
        for (auto &reg : mon.Register)
            packages16(reg, 1, ModbusFrame::ReadHolding, 1);
    }
    if (linkGone())
        return;

    JOG_PARA &jog = m_parameter._Jog;
    if (jog.ServoOn) {
        const int direction = jog.Direction;
        const bool held = jog.ButtonReleased == 0;
        int command = -1;
        if (direction == 1 && held)
            command = 0x11;
        else if (direction == 2 && held)
            command = 0x21;
        else if (direction >= 0 && direction <= 2)
            command = 1;
        if (command >= 0) {
            packages16(0x1202, command, ModbusFrame::WriteSingle, 6);
            if (jog.ButtonChanged) {
                jog.ButtonChanged = 0;
                if (jog.ButtonReleased == 0)
                    packages16(0x0604, jog.Speed, ModbusFrame::WriteSingle, 6);
            }
            packages16(0x1202, command, ModbusFrame::WriteSingle, 6);
        }
    }
    if (jog.EnterRequest) {
        jog.EnterRequest = 0;
        packages16(0x1202, 0x80, ModbusFrame::WriteSingle, 6);
    }
    if (linkGone())
        return;

    GAIN_PARA &gain = m_parameter._Gain;
    if (gain.TestRunEnable) {
        if (gain.TestRunStart) {
            gain.TestRunStart = 0;
            packages16(0x2D00, 1, ModbusFrame::ReadHolding, 0);
            packages16(0x1203, 1, ModbusFrame::WriteSingle, 6);
            for (int i = 0; i < 3; ++i)
                packages16(0x2F31, 1, ModbusFrame::ReadHolding, 0);
        } else if (gain.TestRunLeft || gain.TestRunRight) {
            const int word = gain.TestRunLeft ? 0x11 : 0x21;
            packages16(0x1203, word, ModbusFrame::WriteSingle, 6);
            for (int i = 0; i < 3; ++i)
                packages16(0x2F31, 1, ModbusFrame::ReadHolding, 0);
            packages16(0x1203, word, ModbusFrame::WriteSingle, 6);
        } else {
            for (int i = 0; i < 5; ++i)
                packages16(0x2F31, 1, ModbusFrame::ReadHolding, 0);
        }
    }
    if (linkGone())
        return;

    ESTOP_PARA &es = m_parameter._EStop;
    if (es.StopRequest)
        serveEStop();
    else if (es.ReleaseRequest)
        packages16(es.Register, 0, ModbusFrame::WriteSingle, 6);

    bool endCycle = false;
    statusJogAndGain(&endCycle);
    if (endCycle || linkGone())
        return;

    ACCESS_PARA &acc = m_parameter._Access;
    quint16 restart = acc.RestartCmd;
    if (restart == 1 || restart == 2) {
        // Only the command that was sent is taken back: a new one set meanwhile stays.
        if (packages16(0x1200, restart, ModbusFrame::WriteSingle, 6) == ResultOk)
            acc.RestartCmd.compare_exchange_strong(restart, 0);
    }
    if (acc.PassWordRequest) {
        if (packages16(0x000E, acc.PassWord, ModbusFrame::WriteSingle, 6) == ResultOk)
            acc.PassWordRequest = false;
    }
    if (acc.MotorIDRequest) {
        busyWait(kMotorReadBackMs);
        if (!linkGone())
            packages16(0x0001, 1, ModbusFrame::ReadHolding, 0);
    }
}

void MyThread::statusJogAndGain(bool *endCycle)
{
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    if (jg.JogEnabled) {
        if (!sendUntilAccepted(0x2F00, 60, ModbusFrame::WriteSingle, 22, kRetryGapMs))
            return;
        if (!sendUntilAccepted(0x2F1C, 1, ModbusFrame::ReadHolding, 21, kRetryGapMs))
            return;
        packages16(jg.PositiveLimitRegister, 2, ModbusFrame::ReadHolding, 21);
        packages16(jg.CurrentPositionRegister, 2, ModbusFrame::ReadHolding, 21);
        packages16(jg.NegativeLimitRegister, 2, ModbusFrame::ReadHolding, 21);
    }
    if (jg.JogSpeedChanged) {
        jg.JogSpeedChanged = 0;
        if (!sendUntilAccepted(0x2F09, jg.JogSpeed, ModbusFrame::WriteSingle, 22, kRetryGapMs))
            return;
    }
    if (jg.JogAccChanged) {
        jg.JogAccChanged = 0;
        if (!sendUntilAccepted(0x2F0A, jg.JogAccTime, ModbusFrame::WriteSingle, 22, kRetryGapMs))
            return;
    }
    if (jg.RunModeChanged) {
        jg.RunModeChanged = 0;
        if (!sendUntilAccepted(jg.RunModeRegister, jg.RunMode, ModbusFrame::WriteSingle, 22, kRetryGapMs))
            return;
    }
    if (jg.SettingChanged) {
        jg.SettingChanged = 0;
        const int index = jg.SettingIndex;
        if (index == 2) {
            // The distance is 32-bit: two registers in one write; the rest of the cycle waits.
            sendUntilAccepted(jg.Settings[2].Register, jg.Settings[2].Value, ModbusFrame::WriteMultiple, 22,
                              kRetryGapMs, 2);
            *endCycle = true;
        } else if (index >= 3 && index <= 8) {
            sendUntilAccepted(jg.Settings[index].Register, jg.Settings[index].Value, ModbusFrame::WriteSingle, 22,
                              kRetryGapMs);
        }
    }
}

void MyThread::requestBranch()
{
    serveAlarm();
    serveParaRead();
    serveParaWrite();
    serveParaDownload();
    serveDIDORead();
    serveDIDOWrite();
    serveGainConfigRead();
    serveGainConfigWrite();
    serveRatioRead();
    serveRatioWrite();
    // A fault reset is sent only by the alarm job above.
    m_parameter._Alarm.ResetRequest = 0;
    serveEStop();
    serveSingleCapture();
    serveContinuous();
    serveMCTest();
    serveEStop();
    serveJogAndGain();
    serveMotorWrite();
}

void MyThread::serveMotorWrite()
{
    ACCESS_PARA &acc = m_parameter._Access;
    // While the drive does not answer the sequence would repeat every turn and the status
    // cycle would never come back; a lost link ends it (MotorWriteDone stays clear).
    auto abandon = [&] {
        if (m_linkLostReports == m_turnLinkLostReports)
            return false;
        acc.MotorWriteStep = 0;
        acc.MotorCodePending = false;
        m_parameter._modbus.CyclicPoll = true;
        return true;
    };

    const quint16 step = acc.MotorWriteStep;
    if (step == 2) {
        if (packages16(0x0014, 2, ModbusFrame::WriteSingle, 6) != ResultOk) {
            abandon();
            return;
        }
        acc.MotorCodePending = true;
        acc.MotorWriteStep = 0;
    } else {
        if (step == 1) {
            if (packages16(0x0014, 1, ModbusFrame::WriteSingle, 6) == ResultOk) {
                acc.MotorWriteStep = 0;
                acc.RestartCmd = 1;
                acc.MotorWriteDone = true;
                acc.MotorIDRequest = true;
                m_parameter._modbus.CyclicPoll = true;
            } else if (abandon()) {
                return;
            }
        }
        if (!acc.MotorCodePending)
            return;
    }
    if (packages16(0x0001, acc.MotorCode, ModbusFrame::WriteSingle, 6) == ResultOk) {
        acc.MotorCodePending = false;
        acc.MotorWriteStep = 1;
    } else {
        abandon();
    }
}
