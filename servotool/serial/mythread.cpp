#include "serial/mythread.h"

#include "qextserialport/win_qextserialport.h"
#include "reconnect.h"
#include "serial/linkcode.h"
#include "serial/driveregister.h"
#include "serial/modbusframe.h"
#include "serial/parameter.h"
#include "serial/replyconv.h"
#include "serial/replywait.h"
#include "serial/streamcut.h"
#include "serial/transactionresult.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <ctime>
#include <utility>

#include <poll.h>
#include <sys/prctl.h>

namespace
{
// A wait looks at the request flags at least this often. A posted request, a pressed E-stop and
// the status pages' stops wake it at once (WakingAtomic): this is only a net for a flag that does
// not, and an idle link sleeps through its holds.
constexpr qint64 kFlagLookNs = 500 * 1000 * 1000;
// A window clears CyclicPoll (which wakes the worker) before it sets its request's own flag: while
// a status hold finds CyclicPoll clear and nothing to send, it looks again this soon.
constexpr qint64 kRequestLookNs = 2 * 1000 * 1000;

// First-read wait of a status-cycle read: the drive answers its status registers late.
constexpr int kStatusFirstReadMs = 170;
// Re-reads of a reply that has not begun, and of a reply being completed.
constexpr int kRereadMs = 10;
constexpr int kEmptyRereads = 3;
constexpr int kCompleteRereads = 5;
// Requests in a row without any reply before the link is reported lost.
constexpr int kNoReplyLimit = 10;
// Passes a restart or factory restore is written to a drive that does not answer it before it is
// given up (the link-lost report needs ten silent requests).
constexpr int kDriveCommandTries = 3;
// Wait before the motor model is read back after a restart: the drive needs it to come up.
constexpr int kMotorReadBackMs = 800;
// The wizard's status word for an enable the drive has dropped.
constexpr int kTrialEnableLost = 0x4000;
// Longest time a close gives the stops of the motion under way before the port goes.
constexpr int kCloseStopsMs = 1000;
// The program's end gives a drive that answers again (a busy drive's backlog first) longer to
// echo them; the main window waits a little longer than this for the port to close.
constexpr int kExitStopsMs = 3000;
// Wait of a request-branch turn that found nothing to send.
constexpr int kIdleTurnMs = 10;
// Gap between tries of the trial-mode keep-alive and settings writes of the status cycle.
constexpr int kRetryGapMs = 10;
// Modbus RTU wants at least 3.5 characters of silence on the line before a frame.
constexpr double kQuietCharacters = 3.5;
// Allowance in the earliest time an answer can begin: the write's clock reading and the
// character's own length.
constexpr double kAnswerSlackCharacters = 1.0;
// The shortest byte on a line: start bit, eight data bits, one stop bit.
constexpr int kShortestByteBits = 10;
// The last stretch of the quiet before a job's request is spun instead of slept. A thread woken
// from a timed sleep here typically runs 50-70 us after its deadline, and more than 100 us late
// whenever the machine is busy; a wake-up within this stretch still ends the quiet on time.
constexpr qint64 kQuietSpinNs = 200 * 1000;
// Answers in a row that took the line's time before a link counts as pacing its bytes.
constexpr int kPacingAnswers = 3;
// The drive's usual answer time is the longest of its latest answers.
constexpr int kAnswerTimesKept = 8;
// An answer that may be an earlier request's is this one's only if it came within half as long
// again as the drive's usual answer time and this, or within the post-write wait; a busy drive's next answer is looked for twice
// its usual answer time and this. A wrong "earlier" costs a repeat, a wrong "this one's" a value:
// the first is narrow, the second wide, for a machine that is busy.
constexpr qint64 kInTimeSlackNs = 2 * 1000 * 1000;
constexpr qint64 kFollowSlackNs = 20 * 1000 * 1000;
// Longest drain of a line that does not fall quiet.
constexpr int kDrainLimitMs = 1000;
// Stream groups' worth of bytes without a group that checks before the stream is said unreadable.
constexpr int kUndecodedGroups = 10;
// Block replies (ReadBlock) get this many re-reads after their first wait.
constexpr int kBlockRereads = 10;

constexpr qint64 msToNs(qint64 ms)
{
    return ms * 1000 * 1000;
}

using namespace TransactionResult;
using namespace RequestTag;

struct BaudTiming
{
    BaudRateType baud;
    int bitsPerSecond;
    int postWrite;
    int cycle;
    int blockFirst;
    int blockReread;
};

// Waits per baud rate, by the settings dialog's baud index.
BaudTiming timingForIndex(int index)
{
    switch (index) {
    case 0: return {BAUD2400, 2400, 125, 800, 300, 50};
    case 1: return {BAUD4800, 4800, 67, 500, 200, 10};
    case 2: return {BAUD9600, 9600, 60, 500, 110, 10};
    case 3: return {BAUD19200, 19200, 50, 500, 50, 10};
    case 4: return {BAUD38400, 38400, 47, 300, 20, 10};
    case 5: return {BAUD57600, 57600, 30, 300, 20, 10};
    case 6: return {BAUD115200, 115200, 20, 300, 20, 10};
    default: return {BAUD57600, 57600, 35, 300, 20, 10};
    }
}

}

MyThread::MyThread(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
}

MyThread::~MyThread()
{
    // The worker thread has ended by now (the settings dialog joins it before deleting us); the
    // port goes with us as our child, closed first so the link state stays true.
    if (portOpen()) {
        serialPort->close();
        m_parameter._modbus.SerialOpen = false;
        publishPort();
    }
}

void MyThread::publishPort()
{
    m_parameter._modbus.PortOpen = portOpen();
    m_parameter._modbus.PortError = serialPort ? int(serialPort->lastError()) : 0;
}

void MyThread::requestStop()
{
    m_stop = true;
    wake();
}

void MyThread::endForExit()
{
    m_exitAsked = true;
    wake();
    // A running loop closes the port at its next turn; an idle worker does it here.
    QMetaObject::invokeMethod(this, [this] {
        if (!m_loopActive)
            closeForExit();
    }, Qt::QueuedConnection);
}

void MyThread::closeForExit()
{
    if (!portOpen())
        return;
    writeClosingStops(kExitStopsMs);
    serialPort->close();
    m_owed.clear();
    m_parameter._modbus.SerialOpen = false;
    publishPort();
}

void MyThread::writeClosingStops(int boundMs)
{
    m_owedStops.owe(motionToStop());
    const qint64 deadline = m_clock.nsecsElapsed() + msToNs(boundMs);
    // The first round writes every word once whatever the drive does; a drive that answers again
    // within the bound gets those it has not echoed once more, and again.
    writeStops(m_owedStops.owed() | stopsAsked(), deadline);
    for (;;) {
        const quint8 due = m_owedStops.owed() | stopsAsked();
        if (!due || m_stop || !portOpen() || m_clock.nsecsElapsed() >= deadline)
            return;
        writeStops(due, deadline);
    }
}

void MyThread::wake()
{
    WorkerWake::notify();
}

MyThread::WaitEnd MyThread::waitOn(qint64 untilNs, bool forBytes)
{
    const bool port = portOpen();
    // A wait for bytes looks at the port once even when its time is up, so its caller need not
    // read a port that has nothing.
    const qint64 rest = qMax<qint64>(0, untilNs - m_clock.nsecsElapsed());
    if (rest == 0 && !(port && forBytes))
        return WaitEnd::Deadline;
    // Every wait watches the port for a hang-up; only a wait for bytes for arrivals.
    pollfd fds[2] = {{WorkerWake::descriptor(), POLLIN, 0}, {-1, short(forBytes ? POLLIN : 0), 0}};
    if (port)
        fds[1].fd = serialPort->handle();
    const timespec timeout{time_t(rest / 1000000000), long(rest % 1000000000)};
    ++m_waitsTaken;
    if (::ppoll(fds, 2, &timeout, nullptr) <= 0)
        return WaitEnd::Deadline;
    if (fds[0].revents & POLLIN) {
        WorkerWake::clear();
        return WaitEnd::Woken;
    }
    // A pulled adapter or a closed pty: the port is gone, and every wait on it ends now.
    if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        portHungUp();
        return WaitEnd::HungUp;
    }
    if (fds[1].revents & POLLIN)
        return WaitEnd::Bytes;
    return WaitEnd::Deadline;
}

void MyThread::portHungUp()
{
    if (!portOpen())
        return;
    serialPort->reportHangUp();
    // The port's monitor saw it first: its report is on its way to getError(), which then only
    // passes it on; the port is closed now.
    if (portOpen())
        closeGonePort();
}

void MyThread::busyWait(int ms)
{
    const qint64 until = m_clock.nsecsElapsed() + msToNs(qMax(0, ms));
    for (;;) {
        const quint64 wakesBefore = WorkerWake::count();
        serveBetweenExchanges();
        const qint64 now = m_clock.nsecsElapsed();
        if (m_stop || m_exitAsked || now >= until)
            break;
        // The waits of the exchanges just served took the wakes of flags set meanwhile: those
        // flags are looked at before the worker sleeps.
        if (WorkerWake::count() != wakesBefore)
            continue;
        const bool requestComing = m_statusHold && (!m_parameter._modbus.CyclicPoll || requestPending());
        // The stream's groups are taken as they arrive; a reply being collected is no stream.
        const bool streaming = m_parameter._DATACURVE.ContinuousRunning && !m_replyOwed;
        const WaitEnd end = waitOn(qMin(until, now + (requestComing ? kRequestLookNs : kFlagLookNs)), streaming);
        if (end == WaitEnd::Bytes && takeStream() == 0)
            portHungUp();
        if (end == WaitEnd::HungUp || (end == WaitEnd::Bytes && !portOpen()))
            break;
    }
    runQueuedCalls();
}

// Only posted calls reach the worker (nothing of it runs on timers or socket notifiers); handing
// them out directly also works inside the poll loop, which itself runs as such a call.
void MyThread::runQueuedCalls()
{
    QCoreApplication::sendPostedEvents();
}

void MyThread::serveBetweenExchanges()
{
    // On a half-duplex line nothing may be sent while a reply is still owed.
    if (m_replyOwed)
        return;
    serveEStop();
    if (!m_statusHold)
        return;
    serveStatusStarts();
    if (!m_parameter._modbus.CyclicPoll || requestPending())
        serveRequestsInHold();
}

// A status read holds the link for its paced waits; the part of the hold after its reply has
// arrived serves what the windows have asked for meanwhile, so a request waits one exchange, not
// a status pass. The pass then goes on where it was: no status read is skipped.
void MyThread::serveRequestsInHold()
{
    m_statusHold = false;
    MODBUS_PARA &mb = m_parameter._modbus;
    while ((!mb.CyclicPoll || requestPending()) && !jobMustEnd() && !m_parameter._DATACURVE.ContinuousRunning) {
        const quint64 sentBefore = m_requestsSent;
        requestBranch();
        if (m_requestsSent == sentBefore)
            break;
    }
    m_statusHold = true;
}

// ---- port open and close ---------------------------------------------------------------------

void MyThread::initserial(QStringList strlist)
{
    if (portOpen()) {
        emit warming(LinkCode::AlreadyOpen);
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
    // Start bit, data bits, parity bit, stop bits (1.5 counted as 2).
    const int characterBits = 1 + 5 + qBound(0, int(dataBits), 3) + (parity != PAR_NONE ? 1 : 0)
                              + (stopBits == STOP_1 ? 1 : 2);
    m_charNs = 1000000000LL * characterBits / timing.bitsPerSecond;
    m_shortestByteNs = 1000000000LL * kShortestByteBits / timing.bitsPerSecond;

    if (!serialPort) {
        serialPort = new Win_QextSerialPort(name, settings, EventIo);
        serialPort->setParent(this);
        reconnect(serialPort, &QIODevice::readyRead, this, &MyThread::ReadDynamicSamplingData);
        reconnect(serialPort, &Win_QextSerialPort::error, this, &MyThread::getError);
        m_portMade = true;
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

    emit warming(LinkCode::Opening);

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
            m_owed.clear();
            m_lastAnswer.clear();
            m_lastAnswerRequest.clear();
            m_copiesSeen = false;
            relearnPacing();
            m_repeatAnswerDue = false;
            m_answerTimes.clear();
            m_parameter._ServoState.Known = 0;
            break;
        }
        QThread::msleep(10);
    }

    m_parameter._modbus.LinkDown = !serialPort->isOpen();
    publishPort();
    // Whatever a window asked for while there was no link belongs to no drive: it ends with its
    // failure report instead of going to the drive that has just been connected.
    endAllRequests(false);
    m_writeFailed = false;
    m_closedOnHangUp = false;
    // What the worker knew of the drive's words belongs to the link before.
    m_jogTestWord = -1;
    m_jogWordTried = -1;
    m_jogTurning = false;
    m_testRunTurning = false;
    m_eStopEngaged = false;
    if (serialPort->isOpen()) {
        m_parameter._modbus.SerialOpen = true;
        emit warming(LinkCode::Opened);
    } else {
        m_parameter._modbus.SerialOpen = false;
        emit warming(LinkCode::OpenFailed);
    }
}

void MyThread::disconnectserial()
{
    if (!serialPort) {
        m_parameter._modbus.SerialOpen = false;
        emit warming(LinkCode::NoPort);
        NoReplyCount = 0;
        return;
    }
    if (serialPort->isOpen()) {
        // Whatever the tool started is stopped before the port goes, within a bound, so a drive
        // that does not answer does not hold the close up.
        writeClosingStops(kCloseStopsMs);
        serialPort->close();
        m_owed.clear();
        publishPort();
        if (serialPort->isOpen()) {
            m_parameter._modbus.SerialOpen = true;
            emit warming(LinkCode::CloseFailed);
        } else {
            m_parameter._modbus.SerialOpen = false;
            m_parameter._modbus.LinkDown = true;
            endAllRequests(false);
            emit warming(LinkCode::Closed);
        }
    } else if (m_closedOnHangUp) {
        // The hang-up closed it: the close is reported once, here, where it is asked for.
        m_closedOnHangUp = false;
        m_parameter._modbus.SerialOpen = false;
        emit warming(LinkCode::Closed);
    } else {
        m_parameter._modbus.SerialOpen = false;
        emit warming(LinkCode::NotOpen);
    }
}

void MyThread::getError(int id)
{
    qDebug() << "error ID:" << id;
    if (id == LinkCode::DeviceGone && portOpen())
        closeGonePort();
    emit warming(id);
}

// The device has gone (cable or adapter pulled): the link is closed once, here, so the loop ends
// at its next turn instead of polling a dead port and reporting it silent. What was moving or
// enabled may still be so at the drive: its stop stays owed.
void MyThread::closeGonePort()
{
    m_owedStops.owe(motionToStop());
    serialPort->close();
    publishPort();
    m_owed.clear();
    m_closedOnHangUp = true;
    m_parameter._modbus.SerialOpen = false;
    m_parameter._modbus.LinkDown = true;
    endAllRequests(false);
}

void MyThread::readdata()
{
    // Replies are read inside the request that sent them; nothing is connected here.
}

void MyThread::ReadDynamicSamplingData()
{
    takeStream();
}

int MyThread::takeStream()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    if (!dc.ContinuousRunning)
        return -1;
    if (!portOpen())
        return -1;
    const QByteArray arrived = readPort();
    const quint8 slave = static_cast<quint8>(m_parameter._modbus.DiviceNum & 0xFF);

    // Every whole group that is buffered is taken now: a burst of groups announced by one
    // arrival must not wait for the next. A write's echo between two groups is the answer to the
    // request on the line, not stream data: it goes to that request.
    StreamCut::Cut cut;
    {
        QMutexLocker lock(&m_parameter._modbus.Mutex);
        m_parameter._modbus.ReceiveData.append(arrived);
        cut = StreamCut::take(m_parameter._modbus.ReceiveData, slave);
    }
    for (const QByteArray &reply : cut.writeReplies)
        m_streamReply.append(reply);
    if (cut.skipped > 0) {
        m_streamBytesSkipped += quint64(cut.skipped);
        qDebug() << "continuous stream out of step, bytes skipped:" << cut.skipped;
    }
    // A stream whose groups never check is one this program cannot read either: said like a
    // group of another layout, once ten groups' worth has come without one it could take.
    m_undecodedStreamBytes = cut.groups.isEmpty() ? m_undecodedStreamBytes + cut.skipped : 0;
    const bool neverDecodes = m_undecodedStreamBytes >= kUndecodedGroups * ModbusFrame::BlockReplyLength;
    // Whole groups of a layout this program cannot decode: said once per start.
    if ((cut.foreignGroups > 0 || neverDecodes) && dc.ContinuousFirst) {
        dc.ContinuousFirst = 0;
        emit ContinuousOneGroupAlarm();
    }
    for (const QByteArray &group : cut.groups) {
        {
            QMutexLocker lock(&dc.ContinuousMutex);
            dc.ContinuousData.append(group.mid(7, 128).toHex());
        }
        emit ContinuousOneGroupOver();
    }
    return arrived.size();
}

// ---- transaction path ---------------------------------------------------------------------------

ushort MyThread::packages16(int Address, int DataOrLength, int Function, ushort DataWriteAndReadType,
                            ushort WriteNUM)
{
    if (m_stop)
        return ResultOther;
    // A pending soft emergency stop goes out before any other request, whatever job is running.
    if (!(Address == m_parameter._EStop.Register && Function == ModbusFrame::WriteSingle)) {
        serveEStop();
        // A stop served just now, or a button let go since the word was decided, ends it here.
        if (motionWordFenced(Address, DataOrLength, Function))
            return ResultOther;
    }
    QByteArray frame;
    {
        QMutexLocker lock(&m_frameMutex);
        const quint16 slave = m_parameter._modbus.DiviceNum;
        frame = ModbusFrame::build(slave, Address, DataOrLength, Function, m_parameter._modbus.LowWordFirst,
                                   WriteNUM);
        m_reqSlave = static_cast<quint8>(slave & 0xFF);
        m_reqFrame = frame;
        m_reqFunction = ModbusFrame::functionByte(Function);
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
    // While the drive streams, the stream is not stale: it belongs to the continuous receiver,
    // which also hands this request its echo. Only a write's echo can sit between two groups, and
    // only the stops (the E-stop, the sampling stop, a motion window's stop) may interrupt a
    // stream: anything else would break it.
    if (m_parameter._DATACURVE.ContinuousRunning && !frame.isEmpty()) {
        const bool eStop = Address == m_parameter._EStop.Register && m_reqFunction == ModbusFrame::ByteWriteSingle;
        if (!eStop && Type != TagContinuousStop && !m_servingStops)
            return ResultOther;
        return streamExchange(frame, Address, Data, Type);
    }
    if (portOpen() && !frame.isEmpty()) {
        // A soft E-stop pressed while this request waits for the line goes out before it, every
        // press; a release on its way then is cancelled by it.
        const bool eStopWord = Address == m_parameter._EStop.Register && m_reqFunction == ModbusFrame::ByteWriteSingle;
        const bool eStop = eStopWord && Data != 0;
        m_eStopCutsWait = !eStop;
        for (;;) {
            // A late reply to an earlier request must not be taken for this one's. A stop's echo
            // (the E-stop's and every owed stop's) is told from them by its register and value: it
            // does not wait for the drain, which the next request makes instead. The drive streams
            // until it has the sampling stop: that line never falls quiet.
            if (m_drainBeforeNext && Type != TagContinuousStop && !eStop && !m_servingStops)
                drainLine();
            waitForQuietLine();
            if (owedStopCutsIn()) {
                // Once per loss: a stop the drive refuses goes on being served in the pass.
                m_stopsCutInOnAnswer = false;
                serveBefore([this] { serveOwedStops(); });
                m_eStopCutsWait = !eStop;
                if (m_stop || !portOpen())
                    return ResultOther;
                continue;
            }
            if (!eStopCutsIn())
                break;
            // A stop the drive acknowledged leaves the wait open to the next press; one it did not
            // is tried again at the next request, not over and over from this wait.
            const quint64 echoedBefore = m_eStopsEchoed;
            m_eStopCutsWait = false;
            serveBefore([this] { serveEStop(); });
            m_eStopCutsWait = m_eStopsEchoed != echoedBefore;
            const int function = m_reqFunction == ModbusFrame::ByteWriteSingle ? int(ModbusFrame::WriteSingle) : -1;
            if (m_stop || !portOpen() || eStopWord || motionWordFenced(Address, Data, function))
                return ResultOther;
        }
        m_eStopCutsWait = false;
        m_owed.retireAged(m_clock.nsecsElapsed());
        m_staleBytes.clear();
        m_staleArrivals.clear();
        const qint64 writeStartNs = m_clock.nsecsElapsed();
        m_writeStartNs = writeStartNs;
        if (eStop)
            m_lastStopWriteNs = writeStartNs;
        writeFrame(frame, Address, Data, Type);
        // The continuous start and stop echoes are found among the stream's groups by their own
        // rule; nothing owed from before the stream is answered in it.
        if (Type == TagContinuousStart || Type == TagContinuousStop)
            m_owed.clear();
        else
            m_owed.written(frame, writeStartNs, writeStartNs + earliestAnswerNs(frame.size()));
        m_replyMatched = false;
    } else {
        m_writtenAtNs = m_clock.nsecsElapsed();
    }
    const ushort result = ReadAndWrite(Address, Data, Type);
    m_replyOwed = false;
    m_exchangeEndNs = m_clock.nsecsElapsed();
    // A refused, cut or foreign reply may have company still on its way.
    m_drainBeforeNext = m_drainBeforeNext || result != ResultOk;
    if (Type == TagStatus)
        holdStatusPace();
    return result;
}

bool MyThread::eStopCutsIn() const
{
    return m_eStopCutsWait && m_parameter._EStop.StopRequest && !m_stop;
}

// A drive that answers again after the link was reported lost (its backlog, or the request under
// way) gets the stops it is owed before anything else: like the E-stop, they cut the drain and the
// quiet its first answers arm, since their echoes are told by register and value.
bool MyThread::owedStopCutsIn() const
{
    return m_stopsCutInOnAnswer && m_eStopCutsWait && !m_servingStops && !m_stop
        && m_answeredSinceLoss && (m_owedStops.owed() | stopsAsked()) != 0;
}

// The request on its way keeps its frame: a stop's exchange takes the request being answered
// over while it runs.
void MyThread::serveBefore(const std::function<void()> &serve)
{
    const QByteArray frame = m_reqFrame;
    const int function = m_reqFunction;
    const int count = m_reqCount;
    const quint8 slave = m_reqSlave;
    serve();
    QMutexLocker lock(&m_frameMutex);
    m_reqFrame = frame;
    m_reqFunction = function;
    m_reqCount = count;
    m_reqSlave = slave;
}

void MyThread::writeFrame(const QByteArray &frame, int Address, int Data, ushort Type)
{
    ModbusFrame::recordRequest(m_parameter._modbus, Address, Data, Type);
    m_replyOwed = true;
    // Counted as it begins: a frame counted is one the worker had decided on.
    ++m_requestsSent;
    if (serialPort->write(frame) < 0 && !m_writeFailed) {
        // Said once per link: a port that refuses writes keeps refusing them.
        m_writeFailed = true;
        qDebug() << "写失败";
    }
    m_writtenAtNs = m_clock.nsecsElapsed();
    m_lineQuietAtNs = m_writtenAtNs + frame.size() * m_charNs + quietNs();
    // What the drive showed of its backlog holds for the rest of the exchange it was seen in and
    // the next one: later tries of that request are answered by then, or not at all.
    if (m_backlogWrites > 0) {
        --m_backlogWrites;
    } else {
        m_backlogFrame.clear();
        m_backlogAnswer.clear();
    }
    if (Type == TagStatus)
        m_nextStatusReadNs = m_writtenAtNs + msToNs(PostWriteWait + kStatusFirstReadMs);
}

qint64 MyThread::quietNs() const
{
    return qint64(kQuietCharacters * m_charNs);
}

// A drive can begin its answer only once the request has crossed the line and 3.5 characters of
// silence have told it the frame has ended; one character is left for the clock's reading. Counted
// in the shortest bytes a line can carry, so a line framed otherwise than set never makes a drive's
// answer look too early.
qint64 MyThread::earliestAnswerNs(int frameBytes) const
{
    return qint64((frameBytes + kQuietCharacters - kAnswerSlackCharacters) * m_shortestByteNs);
}

// Bytes that come meanwhile are stale: they are thrown away, and the quiet starts again after them.
// Between the requests of a job the last stretch of the quiet is spun on the clock: a sleep
// overshoots by a wake-up, a good part of the 0.3 ms the quiet lasts at 115200 baud. The status
// cycle paces itself and sleeps it all.
void MyThread::waitForQuietLine()
{
    for (;;) {
        const qint64 sleepUntil = m_statusHold ? m_lineQuietAtNs : m_lineQuietAtNs - kQuietSpinNs;
        WaitEnd end = waitOn(sleepUntil, true);
        if (end == WaitEnd::Deadline) {
            while (m_clock.nsecsElapsed() < m_lineQuietAtNs) {
            }
            // A byte in the spun stretch starts the quiet again.
            end = waitOn(0, true);
            if (end == WaitEnd::Deadline)
                return;
        }
        if (end == WaitEnd::HungUp || m_stop || !portOpen() || stopCutsIn())
            return;
        // Said readable, gave nothing: the end of a hung-up line.
        if (end == WaitEnd::Bytes) {
            const QByteArray stale = readPort();
            if (stale.isEmpty()) {
                portHungUp();
                return;
            }
            dropStale(stale);
        }
    }
}

// A status read keeps the pace the drive has always seen: it holds the link for the post-write
// and first-read waits from its write, however quickly it was answered, so the status cycle runs
// at its rate. A stop pressed meanwhile does not wait for the pace.
void MyThread::holdStatusPace()
{
    const qint64 rest = m_nextStatusReadNs - m_clock.nsecsElapsed();
    if (rest > 0)
        busyWait(int((rest + 999999) / 1000000));
}

bool MyThread::portOpen() const
{
    return serialPort && serialPort->isOpen();
}

ushort MyThread::streamExchange(const QByteArray &frame, int Address, int Data, ushort Type)
{
    m_streamReply.clear();
    if (!portOpen())
        return ResultTimeout;
    writeFrame(frame, Address, Data, Type);
    const qint64 deadline =
        m_writtenAtNs + msToNs(PostWriteWait + kEmptyRereads * kRereadMs + kCompleteRereads * kRereadMs);
    while (m_streamReply.isEmpty() && !m_stop && portOpen() && m_clock.nsecsElapsed() < deadline) {
        if (waitOn(deadline, true) == WaitEnd::Bytes && takeStream() == 0)
            portHungUp();
    }
    m_replyOwed = false;
    runQueuedCalls();
    // The stream shows the drive is there: a missing echo is no silent drive.
    if (m_streamReply.isEmpty())
        return ResultTimeout;
    const QByteArray answer = m_streamReply;
    m_streamReply.clear();
    const ushort check = ReplyConv::checkReply(answer, answer.size(), m_reqSlave, quint8(m_reqFunction));
    if (check != ReplyConv::ReplyOk)
        return check;
    if (ReplyConv::isException(answer))
        return ReplyConv::exceptionResult(answer);
    if (ReplyConv::answersRequest(answer, frame) != ReplyConv::ReplyOk)
        return ReplyConv::ReplyNotItsAnswer;

    // The handler reads the reply buffer, which holds the start of the next group meanwhile.
    QByteArray held;
    {
        QMutexLocker lock(&m_parameter._modbus.Mutex);
        held.swap(m_parameter._modbus.ReceiveData);
        m_parameter._modbus.ReceiveData = answer;
    }
    const ushort result = routeReply(Address, Data, Type);
    {
        QMutexLocker lock(&m_parameter._modbus.Mutex);
        m_parameter._modbus.ReceiveData = held;
    }
    return result;
}

int MyThread::firstReadMs(ushort Type) const
{
    if (Type == TagStatus)
        return PostWriteWait + kStatusFirstReadMs;
    if (Type == TagCaptureBlock || Type == TagMCBlock)
        return PostWriteWait + BlockFirstWait;
    return PostWriteWait;
}

int MyThread::rereadMs(ushort Type) const
{
    if (Type == TagCaptureBlock || Type == TagMCBlock)
        return BlockRereadWait;
    // Arming a capture: the drive takes its time over the set-up words.
    if (Type == TagSingleWrite && m_parameter._DATACURVE.SingleStart)
        return 2 * kRereadMs;
    return kRereadMs;
}

bool MyThread::replyComplete(int Address, int Data, ushort Type) const
{
    const QByteArray received = reply();
    if (received.isEmpty())
        return false;
    if (Type == TagContinuousStart || Type == TagContinuousStop) {
        quint8 exception = 0;
        const int end = ReplyConv::findWriteEcho(received, m_reqSlave, Address, Data & 0xFFFF, &exception);
        return end >= 0 || exception != 0;
    }
    const int length = ReplyConv::expectedReplyLength(received, m_reqFunction, m_reqCount);
    return length > 0 && received.size() >= length;
}

// The waits the drive has always been given are the bounds: a first read after firstReadMs(),
// three more 10 ms apart, then the length wait's five (block replies ten) re-reads before the
// drive counts as silent; a started reply gets as many re-reads to complete. Trial-mode writes do
// not wait for a length. A gain parameter has its job's own second to be answered.
ReplyWait::Bounds MyThread::replyBounds(ushort Type) const
{
    const bool block = Type == TagCaptureBlock || Type == TagMCBlock;
    const qint64 lengthWait = msToNs(qint64(block ? kBlockRereads : kCompleteRereads) * rereadMs(Type));
    ReplyWait::Bounds b;
    b.firstRead = msToNs(firstReadMs(Type));
    b.completion = lengthWait;
    b.silent = b.firstRead + msToNs(kEmptyRereads * kRereadMs) + (Type == TagJogWrite ? 0 : lengthWait);
    const bool gain = Type == TagGainRead || Type == TagGainWrite || Type == TagRatioRead || Type == TagRatioWrite;
    if (gain)
        b.silent = qMax(b.silent, msToNs(GainReplyTimeoutMs));
    return b;
}

// Collects the reply from the moment the request was written until it is complete or a bound
// of replyBounds() has passed, sleeping on the port in between.
MyThread::Arrival MyThread::collectReply(int Address, int Data, ushort Type, bool *atFirstRead)
{
    using ReplyWait::Verdict;
    const ReplyWait::Bounds bounds = replyBounds(Type);
    qint64 firstByte = -1;
    Verdict verdict = Verdict::Silent;
    bool refused = false;
    // Just written: the line was quiet, so nothing is there yet that the wait would not see.
    bool bytesSeen = false;
    m_bytesCame = false;
    for (;;) {
        const qint64 sinceWrite = m_clock.nsecsElapsed() - m_writtenAtNs;
        if (bytesSeen) {
            const int added = readPortIntoReply();
            if (added > 0 && firstByte < 0)
                firstByte = sinceWrite;
            m_bytesCame = m_bytesCame || added > 0;
            // Said readable, gave nothing: the end of a hung-up line.
            if (added == 0)
                portHungUp();
            if (added > 0 && Type != TagContinuousStart && Type != TagContinuousStop) {
                takeOwedAnswers();
                // What came was all owed to earlier requests: this one's answer is still to begin.
                if (replySize() == 0)
                    firstByte = -1;
            }
        }
        const bool jogHeld = m_parameter._JogAndGain.JogActive.load() != 0;
        // A held answer nothing has followed is decided when its time is up, or when the exchange
        // would end.
        if (m_heldLength > 0
            && (m_clock.nsecsElapsed() >= m_holdUntilNs
                || ReplyWait::judge(bounds, sinceWrite, firstByte, false, jogHeld) != Verdict::Wait || m_stop
                || !portOpen()))
            refused = !decideHeld();
        if (refused)
            break;
        if (firstByte >= 0 && replySize() == 0)
            firstByte = -1;
        const bool complete = firstByte >= 0 && m_heldLength == 0 && replyComplete(Address, Data, Type);
        verdict = ReplyWait::judge(bounds, sinceWrite, firstByte, complete, jogHeld);
        if (verdict != Verdict::Wait || m_stop || !portOpen())
            break;
        qint64 lookAt = m_writtenAtNs + ReplyWait::nextLook(bounds, sinceWrite, firstByte);
        if (m_heldLength > 0)
            lookAt = qMin(lookAt, m_holdUntilNs);
        bytesSeen = waitOn(lookAt, true) == WaitEnd::Bytes;
    }
    if (verdict == Verdict::Complete && m_replyMatched)
        lookPastRepeatedAnswer();
    *atFirstRead = ReplyWait::beganAtFirstRead(bounds, firstByte);
    if (verdict == Verdict::Complete && m_replyMatched)
        learnPacing();
    // Queued calls (a disconnect, a new request) reach the worker between two exchanges.
    runQueuedCalls();
    if (refused)
        return Arrival::Refused;
    switch (verdict) {
    case Verdict::Complete: return Arrival::Complete;
    case Verdict::Incomplete: return Arrival::Incomplete;
    case Verdict::JogEmpty: return Arrival::JogEmpty;
    case Verdict::Wait:
    case Verdict::Silent: break;
    }
    return firstByte >= 0 ? Arrival::Incomplete : Arrival::Silent;
}

ushort MyThread::ReadAndWrite(int Address, int Data, ushort Type)
{
    clearReply();
    if (m_stop)
        return ResultOther;

    bool atFirstRead = false;
    const Arrival arrival = collectReply(Address, Data, Type, &atFirstRead);
    noteArrival(arrival, Type);
    if (m_stop) {
        clearReply();
        return ResultOther;
    }
    // The link was closed meanwhile: its jobs have ended, and a closed port is no silent drive.
    if (!portOpen()) {
        clearReply();
        return ResultTimeout;
    }

    // A block read during an upload does not take part in the link supervision.
    const bool uploadBlock = Type == TagCaptureBlock && !m_parameter._DATACURVE.UploadIdle;
    if (!uploadBlock) {
        // A drive that answered an earlier request has answered: the link is up.
        if (replySize() > 0 || m_bytesCame) {
            m_answeredSinceLoss = true;
            if (atFirstRead && LinkLost) {
                LinkLost = false;
                m_parameter._modbus.LinkDown = false;
                emit warming(LinkCode::Restored);
            }
            NoReplyCount = 0;
        } else if (++NoReplyCount > kNoReplyLimit) {
            NoReplyCount = 0;
            LinkLost = true;
            m_answeredSinceLoss = false;
            m_stopsCutInOnAnswer = true;
            m_parameter._modbus.LinkDown = true;
            noteLinkLost();
            m_owed.linkReportedLost();
            // The drive stays connected: a stop it has not acknowledged is still asked for, and
            // the motion under way is owed its stop once the drive answers again.
            m_owedStops.owe(motionToStop());
            endAllRequests(true);
            // The requests stay owed: a drive that was only slow answers them after the report,
            // and those answers are thrown away like any owed to earlier requests. A drive that
            // lost them answers the requests written from now on, which the first answer shows.
            emit warming(LinkCode::Lost);
            return ResultTimeout;
        }
    }
    // A JOG exchange ends at its first read, but its silence counts like any other.
    if (arrival == Arrival::JogEmpty)
        return ResultJogEmpty;
    if (arrival == Arrival::Refused) {
        replyFailed(Address, Data, Type, ReplyConv::ReplyNotItsAnswer);
        return ReplyConv::ReplyNotItsAnswer;
    }

    if (!tagCollectsItself(Type) && replySize() > 0) {
        // Check the reply before any handler sees it: a reply cut short, with a wrong CRC, from
        // another station, with another function code or carrying another byte count than
        // asked for is never used as data.
        const QByteArray received = reply();
        const int length = ReplyConv::expectedReplyLength(received, m_reqFunction, m_reqCount);
        if (length > 0) {
            if (received.size() < length) {
                clearReply();
                if (!m_replyMatched)
                    m_owed.retireOldest();
                // Alarm-history and frequency-test replies have an exact length; the others
                // simply did not arrive in time.
                const bool lengthRule = Type == TagAlarm || Type == TagMCScript || Type == TagMCState;
                const ushort code = lengthRule ? ushort(ResultWrongLength) : ushort(ResultTimeout);
                replyFailed(Address, Data, Type, code);
                return code;
            }
            // The register count only binds replies to reads; a write's WriteNUM is not looked at.
            const ushort check = ReplyConv::checkReply(received, length, m_reqSlave,
                                                       static_cast<quint8>(m_reqFunction), m_reqCount);
            if (check != ReplyConv::ReplyOk) {
                clearReply();
                if (!m_replyMatched)
                    m_owed.retireOldest();
                replyFailed(Address, Data, Type, check);
                return check;
            }
            if (ReplyConv::isException(received)) {
                clearReply();
                const ushort result = ReplyConv::exceptionResult(received);
                replyFailed(Address, Data, Type, result);
                return result;
            }
            // An earlier request's late or repeated answer: the answer to this one is still
            // coming, and goes with it.
            if (ReplyConv::answersRequest(received.left(length), m_reqFrame) != ReplyConv::ReplyOk) {
                clearReply();
                replyFailed(Address, Data, Type, ReplyConv::ReplyNotItsAnswer);
                return ReplyConv::ReplyNotItsAnswer;
            }
        }
    }

    const ushort result = routeReply(Address, Data, Type);
    if (!m_parameter._DATACURVE.ContinuousRunning) {
        retireAnswersBehind();
        clearReply();
    }
    return result;
}

// A backlog answered at once: the answers behind the one taken retire the requests they answer,
// so none of them is left owed an answer already thrown away.
void MyThread::retireAnswersBehind()
{
    if (!m_replyMatched)
        return;
    const QByteArray received = reply();
    const int length = ReplyConv::expectedReplyLength(received, m_reqFunction, m_reqCount);
    if (length > 0 && received.size() > length)
        dropStale(received.mid(length));
}

ushort MyThread::routeReply(int Address, int Data, ushort Type)
{
    switch (Type) {
    case TagStatus: return routeStatus(Address, Data);
    case TagMonitor: return routeMonitor(Address, Data);
    case TagAlarm: return routeAlarm(Address, Data);
    case TagParaRead: return routeParaRead(Address, Data);
    case TagParaWrite:
    case TagDownload: return routeParaWrite(Address, Data, Type);
    case TagSingleWrite: return routeSingleWrite(Address, Data);
    case TagDIDORead:
    case TagDIDOWrite: return routeDIDO(Address, Data, Type);
    case TagGainRead:
    case TagGainWrite:
    case TagRatioRead:
    case TagRatioWrite: return routeGain(Address, Data, Type);
    case TagCaptureBlock:
    case TagContinuousStart:
    case TagContinuousStop:
    case TagUploadEnd: return routeScope(Address, Data, Type);
    case TagCaptureStop: return routeCaptureStop(Address, Data);
    case TagMCScript:
    case TagMCState:
    case TagMCBlock: return routeMC(Address, Data, Type);
    case TagJogRead:
    case TagJogWrite: return routeJog(Address, Data, Type);
    default: return ResultOther;
    }
}

void MyThread::replyFailed(int Address, int Data, ushort Type, ushort code)
{
    switch (Type) {
    case TagSingleWrite:
        // A segment select that got no usable echo is asked for again by the upload step.
        if (Address == DriveRegister::SegmentSelect && !m_parameter._DATACURVE.UploadIdle)
            m_parameter._DATACURVE.UploadNext = 1;
        break;
    case TagAlarm:
    case TagDIDORead:
    case TagDIDOWrite:
    case TagGainRead:
    case TagGainWrite:
    case TagRatioRead:
    case TagRatioWrite:
        batchReplyFailed(Address, Data, Type, code);
        break;
    case TagCaptureBlock:
    case TagContinuousStart:
    case TagContinuousStop:
    case TagUploadEnd:
    case TagMCScript:
    case TagMCState:
    case TagMCBlock:
    case TagJogRead:
    case TagJogWrite:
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
    m_replyArrivals.clear();
    m_heldLength = 0;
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

QByteArray MyThread::readPort()
{
    QByteArray bytes;
    if (!portOpen())
        return bytes;
    // One read for what a reply holds: a short read says the port has nothing more.
    char chunk[512];
    for (;;) {
        const qint64 n = serialPort->read(chunk, sizeof chunk);
        if (n > 0)
            bytes.append(chunk, int(n));
        if (n < qint64(sizeof chunk))
            break;
    }
    if (!bytes.isEmpty()) {
        m_lastByteNs = m_clock.nsecsElapsed();
        m_lineQuietAtNs = m_lastByteNs + quietNs();
    } else if (serialPort->hungUp()) {
        portHungUp();
    }
    return bytes;
}

int MyThread::readPortIntoReply()
{
    const QByteArray bytes = readPort();
    appendReply(bytes);
    m_replyArrivals.arrived(bytes.size(), m_lastByteNs);
    return bytes.size();
}

void MyThread::drainLine()
{
    m_drainBeforeNext = false;
    const qint64 quiet = qMax(qMax(quietNs(), msToNs(PostWriteWait)), m_drainQuietNs);
    m_drainQuietNs = 0;
    if (!portOpen())
        return;
    // A line that never falls quiet (noise, a babbling device) must not hold the worker.
    const qint64 giveUpAt = m_clock.nsecsElapsed() + quiet + msToNs(kDrainLimitMs);
    // The quiet counts from the last byte seen or the end of the last exchange, whichever is later.
    qint64 lastByteAt = qMax(m_lastByteNs, m_exchangeEndNs);
    bool bytesCame = false;
    bool cut = false;
    for (;;) {
        const qint64 now = m_clock.nsecsElapsed();
        const QByteArray stale = readPort();
        if (!stale.isEmpty()) {
            lastByteAt = now;
            bytesCame = true;
            dropStale(stale);
        }
        if (now - lastByteAt >= quiet || now >= giveUpAt || m_stop || !portOpen())
            break;
        // The E-stop and the stops owed across a silence go out first; the drain is made again
        // after them.
        if (stopCutsIn()) {
            drainBeforeNext(quiet);
            cut = true;
            break;
        }
        waitOn(qMin(lastByteAt + quiet, giveUpAt), true);
    }
    // A whole reply time-out without the answer a paced line still owed the repeat: the answer
    // taken was the repeat's own, come sooner than the line could have brought it. The link only
    // looked as if it paced, and is learnt again.
    if (!cut) {
        if (m_repeatAnswerDue && !bytesCame && m_pacing == Pacing::Paces && !m_stop && portOpen())
            relearnPacing();
        m_repeatAnswerDue = false;
    }
    m_lineQuietAtNs = qMax(m_lineQuietAtNs, lastByteAt + quietNs());
}

void MyThread::noteArrival(Arrival arrival, ushort Type)
{
    if (arrival == Arrival::Complete || arrival == Arrival::Refused) {
        // This may be the answer owed to an earlier try, taken for its repeat: the repeat's own
        // answer is then still coming, and must not be taken for the next request. The repeat
        // stays owed, so the next request's wait tells its answer from the next one's like any
        // earlier request's: one of another shape is thrown away, one that could be either is held
        // until the drive shows which it was. So an answer in the drive's usual time (most often
        // the repeat's own, the earlier try never heard) costs nothing more here. A late one says
        // the drive is slow, maybe on the repeat too: the line stays quiet a whole reply time-out.
        // One that began before this try could have been answered, on a line not known to answer
        // at once, was an earlier try's: this try's own answer is still coming, as after a late one.
        if (m_answerOwed) {
            m_answerOwed = false;
            const bool earlierTrysAnswer = judgeByLine()
                && frontBeganBy(m_replyArrivals) < m_writeStartNs + earliestAnswerNs(m_reqFrame.size());
            if (!cameInTime(answerBeganNs()) || earlierTrysAnswer)
                drainBeforeNext(m_owedQuietNs);
            m_repeatAnswerDue = earlierTrysAnswer && m_pacing == Pacing::Paces;
        }
        return;
    }
    // A JOG exchange ends at its first read by rule; its reply is not owed for longer.
    if (arrival == Arrival::JogEmpty) {
        drainBeforeNext(0);
        return;
    }
    // Timed out: the drive may still answer, as late as a whole reply time-out after this one.
    // The line must stay quiet that long before anything else is sent.
    const qint64 timeout = replyBounds(Type).silent;
    m_answerOwed = true;
    m_owedQuietNs = timeout;
    drainBeforeNext(timeout);
}

void MyThread::takeOwedAnswers()
{
    while (!m_replyMatched) {
        int length = 0;
        const QByteArray received = reply();
        const qint64 beganBy = frontBeganBy(m_replyArrivals);
        OwedRequests::Front front = matchOwed(received, beganBy, &length);
        if (front == OwedRequests::Front::Ambiguous || front == OwedRequests::Front::AmbiguousSinceLoss) {
            // A busy drive answers in order: an answer behind this one shows it was the earlier
            // request's, and so does one that came later than the drive answers. One that came in
            // time is held for a busy drive's next answer to show itself, unless the drive has just
            // shown in this wait that it is answering its backlog: behind one try's answer, the
            // same answer again, fitting a later try of the same request, is that try's. (Were it
            // the current request's after all, it costs that request a try, never a value.)
            const QByteArray oldest = oldestOwedAnswered(received);
            const bool behindBacklog = !m_backlogFrame.isEmpty() && oldest == m_backlogFrame
                                       && received.left(length) == m_backlogAnswer;
            if (received.size() == length && cameInTime(answerBeganNs()) && !behindBacklog) {
                holdFront(length, front == OwedRequests::Front::Ambiguous ? Held::Ambiguous : Held::SinceLoss);
                return;
            }
            if (received.size() > length)
                backlogShown(oldest, received.left(length));
            // Taken for the oldest request it fits: an earlier try of this very request gives this
            // request's value, and its later tries stay owed.
            front = m_owed.match(received, m_reqFrame, beganBy, judgeByLine(), &length, true);
        }
        // An earlier request's answer, garbled: a drive answers in order, so this request's answer is
        // still to come, as in a drain.
        if (front == OwedRequests::Front::Unknown && m_owed.size() > 1 && m_owed.garbledOldest(received, &length)) {
            m_owed.retireOldest();
            dropReplyFront(length);
            continue;
        }
        // A further answer to the request answered last, of another function than this request's:
        // the real answer behind a copy the exchange before took. This request's answer is behind
        // it. (One of this request's function is refused as not its answer, as it stands.)
        if (front == OwedRequests::Front::Unknown && furtherAnswerToLast(received, &length)
            && (quint8(received[1]) & ~ModbusFrame::ExceptionFlag) != quint8(m_reqFunction)) {
            m_copiesSeen = true;
            dropReplyFront(length);
            continue;
        }
        // A link counted as pacing by its first answers' times may only have been slow over them (a
        // drive taking its time, a busy machine reading late). An answer too soon for the line that
        // is no copy of the drive's previous answer says so: the link is learnt again.
        if (front == OwedRequests::Front::Stale && m_pacing == Pacing::Paces && received.left(length) != m_lastAnswer)
            relearnPacing();
        // Too soon for a line that paces: on a link not yet known to pace, an answer following it
        // shows it was a stale copy; none, that the link answers at once.
        if (front == OwedRequests::Front::Stale && m_pacing == Pacing::Unknown && received.size() == length) {
            holdFront(length, Held::Stale);
            return;
        }
        m_heldLength = 0;
        if (front == OwedRequests::Front::Current)
            m_replyMatched = true;
        if (front != OwedRequests::Front::Earlier && front != OwedRequests::Front::Stale)
            return;
        if (front == OwedRequests::Front::Stale)
            m_copiesSeen = true;
        else
            earlierAnswerTaken(received.left(length));
        dropReplyFront(length);
    }
}

void MyThread::backlogShown(const QByteArray &request, const QByteArray &answer)
{
    m_backlogFrame = request;
    m_backlogAnswer = answer;
    m_backlogWrites = 1;
}

QByteArray MyThread::oldestOwedAnswered(const QByteArray &received) const
{
    int length = 0;
    for (const QByteArray &frame : m_owed.frames())
        if (OwedRequests::answers(received, frame, &length))
            return frame;
    return QByteArray();
}

OwedRequests::Front MyThread::matchOwed(const QByteArray &received, qint64 beganBy, int *length)
{
    // Until a port has shown that it paces, the line's timing alone never gives an answer that came
    // after this request was written to an earlier request: the link may answer at once. When the
    // bytes fit both, the answer is held like any other that could be either.
    if (m_pacing == Pacing::Unknown && m_owed.size() > 1) {
        int len = 0;
        if (m_owed.peek(received, m_reqFrame, beganBy, true, &len) == OwedRequests::Front::Earlier) {
            const OwedRequests::Front front
                = m_owed.peek(received, m_reqFrame, m_replyArrivals.frontBeganBy(0), false, &len);
            if (front == OwedRequests::Front::Ambiguous || front == OwedRequests::Front::AmbiguousSinceLoss) {
                *length = len;
                return front;
            }
        }
    }
    return m_owed.match(received, m_reqFrame, beganBy, judgeByLine(), length);
}

// The reply's first `length` bytes were another request's: the reply begins behind them.
void MyThread::dropReplyFront(int length)
{
    m_replyArrivals.dropFront(length);
    QMutexLocker lock(&m_parameter._modbus.Mutex);
    m_parameter._modbus.ReceiveData.remove(0, length);
}

void MyThread::holdFront(int length, Held kind)
{
    if (m_heldLength == 0)
        m_holdUntilNs = m_clock.nsecsElapsed() + 2 * usualAnswerNs() + kFollowSlackNs;
    m_heldLength = length;
    m_heldKind = kind;
}

bool MyThread::decideHeld()
{
    m_heldLength = 0;
    switch (m_heldKind) {
    case Held::Stale:
        m_pacing = Pacing::AtOnce;
        takeOwedAnswers();
        return true;
    case Held::SinceLoss: {
        // The drive may have been late on the request from before the report or have lost it:
        // its timing since the report tells nothing, so the answer is stored for neither.
        int length = 0;
        m_owed.match(reply(), m_reqFrame, frontBeganBy(m_replyArrivals), judgeByLine(), &length, true);
        clearReply();
        return false;
    }
    case Held::Ambiguous:
        break;
    }
    m_owed.retireThrough(m_reqFrame);
    m_replyMatched = true;
    // Every try of this request is answered: nothing of it is still on its way.
    if (m_owed.size() == 0)
        m_answerOwed = false;
    return true;
}

qint64 MyThread::usualAnswerNs() const
{
    if (m_answerTimes.isEmpty())
        return msToNs(PostWriteWait);
    // The longest but one: a single slow answer (a parameter the drive took its time over) is not
    // how soon it answers, and must not make an earlier request's late answer look like this one's.
    QVector<qint64> sorted = m_answerTimes;
    std::sort(sorted.begin(), sorted.end());
    return sorted.at(qMax(0, sorted.size() - 2));
}

qint64 MyThread::inTimeNs() const
{
    const qint64 usual = usualAnswerNs();
    return usual + usual / 2 + kInTimeSlackNs;
}

qint64 MyThread::answerBeganNs() const
{
    // On a line that paces, a long answer (a capture block) is read a whole crossing after it began:
    // its own bytes are not lateness.
    return m_replyArrivals.frontBeganBy(m_pacing == Pacing::Paces ? m_shortestByteNs : 0);
}

bool MyThread::cameInTime(qint64 cameAtNs) const
{
    return cameAtNs - m_writeStartNs <= inTimeNs();
}

void MyThread::lookPastRepeatedAnswer()
{
    const int length = ReplyConv::expectedReplyLength(reply(), m_reqFunction, m_reqCount);
    if (length <= 0)
        return;
    const bool repeated = reply().left(length) == m_lastAnswer;
    m_lastAnswer = reply().left(length);
    m_lastAnswerRequest = m_reqFrame;
    if (!repeated)
        return;
    // The real answer comes behind the copy as a busy drive's next answer does.
    const qint64 until = m_copiesSeen ? m_clock.nsecsElapsed() + 2 * usualAnswerNs() + kFollowSlackNs : 0;
    // An answer begun in time is given the time a reply has to complete.
    const qint64 completeBy = m_copiesSeen ? until + msToNs(kCompleteRereads * kRereadMs) : 0;
    for (;;) {
        const QByteArray behind = reply().mid(length);
        const int next = behind.isEmpty() ? 0 : ReplyConv::expectedReplyLength(behind, m_reqFunction, m_reqCount);
        if (!behind.isEmpty() && next <= 0)
            return;
        if (next > 0 && behind.size() >= next) {
            const bool answer = ReplyConv::checkReply(behind, next, m_reqSlave, quint8(m_reqFunction), m_reqCount)
                                    == ReplyConv::ReplyOk
                                && (ReplyConv::isException(behind)
                                    || ReplyConv::answersRequest(behind.left(next), m_reqFrame) == ReplyConv::ReplyOk);
            if (!answer)
                return;
            // The first was the copy: the answer behind it is this request's, and the drive is one
            // that sends copies.
            m_lastAnswer = behind.left(next);
            m_copiesSeen = true;
            dropReplyFront(length);
            return;
        }
        const qint64 lookUntil = behind.isEmpty() ? until : completeBy;
        // The E-stop is not held up by a look the exchange would not make without copies.
        if (m_stop || !portOpen() || m_parameter._EStop.StopRequest || m_clock.nsecsElapsed() >= lookUntil)
            return;
        if (waitOn(lookUntil, true) == WaitEnd::Bytes && readPortIntoReply() == 0) {
            portHungUp();
            return;
        }
    }
}

void MyThread::dropStale(const QByteArray &bytes)
{
    m_staleBytes.append(bytes);
    m_staleArrivals.arrived(bytes.size(), m_lastByteNs);
    while (!m_staleBytes.isEmpty()) {
        int length = 0;
        switch (m_owed.match(m_staleBytes, QByteArray(), frontBeganBy(m_staleArrivals), judgeByLine(), &length)) {
        case OwedRequests::Front::Pending:
            return;
        case OwedRequests::Front::Earlier:
            noteLateAnswer();
            earlierAnswerTaken(m_staleBytes.left(length));
            break;
        case OwedRequests::Front::Stale:
            m_copiesSeen = true;
            break;
        default:
            // The oldest owed request's answer, garbled: it has been answered. Anything else is
            // not the start of an owed answer: noise, or the rest of one cut short; or a further
            // answer to the request answered last, which shows that the drive sends copies.
            if (m_owed.garbledOldest(m_staleBytes, &length)) {
                m_owed.retireOldest();
                noteLateAnswer();
            } else {
                int whole = 0;
                if (furtherAnswerToLast(m_staleBytes, &whole))
                    m_copiesSeen = true;
                length = 1;
            }
            break;
        }
        m_staleBytes.remove(0, length);
        m_staleArrivals.dropFront(length);
    }
}

// On a line that paces, the answer's last byte can be read no sooner than the request, the quiet
// that ends it and the answer itself have crossed at the baud rate set. Read is after arrival, so a
// busy machine never makes a paced link look as if it answered at once.
void MyThread::learnPacing()
{
    // While an earlier try of this request is owed, the answer may be that try's: its time says
    // nothing of how this link answers.
    if (m_answerOwed)
        return;
    // When the answer was read, not when it began: the usual time says how long to wait for an
    // answer that may follow one, and a following answer is seen only once it has been read
    // (a capture block at 9600 baud crosses the line for 143 ms).
    m_answerTimes.append(m_replyArrivals.frontBeganBy(0) - m_writeStartNs);
    if (m_answerTimes.size() > kAnswerTimesKept)
        m_answerTimes.removeFirst();
    if (m_pacing == Pacing::AtOnce)
        return;
    const QByteArray received = reply();
    const int length = ReplyConv::expectedReplyLength(received, m_reqFunction, m_reqCount);
    if (length <= 0)
        return;
    const qint64 lineNs = earliestAnswerNs(m_reqFrame.size()) + qint64(length - 1) * m_shortestByteNs;
    if (m_lastByteNs - m_writeStartNs < lineNs) {
        m_pacing = Pacing::AtOnce;
        return;
    }
    if (++m_pacedAnswers >= kPacingAnswers)
        m_pacing = Pacing::Paces;
}

void MyThread::relearnPacing()
{
    m_pacing = Pacing::Unknown;
    m_pacedAnswers = 0;
}

qint64 MyThread::frontBeganBy(const ArrivalTimes &arrivals) const
{
    return arrivals.frontBeganBy(judgeByLine() ? m_shortestByteNs : 0);
}

void MyThread::drainBeforeNext(qint64 quietNs)
{
    m_drainBeforeNext = true;
    m_drainQuietNs = qMax(m_drainQuietNs, quietNs);
}

// A reply looked for after its wait has the owed answers of earlier requests taken from its front
// like any other: a slow drive's answer to a repeat that comes now is not this request's.
// What it collects passes the checks of a reply collected in time (station, function, byte count,
// CRC, what it answers), and tells that the drive answers.
bool MyThread::waitForBytes(int n, int stepMs, int tries)
{
    const bool lateLook = replySize() < n;
    bool refused = false;
    for (int i = 0; i < tries && replySize() < n && !m_stop && portOpen() && !refused; ++i) {
        busyWait(stepMs);
        if (readPortIntoReply() > 0)
            takeOwedAnswers();
        if (m_heldLength > 0)
            refused = !decideHeld();
    }
    if (refused) {
        noteLateAnswer();
        return false;
    }
    if (replySize() < n)
        return false;
    if (!lateLook)
        return true;
    noteLateAnswer();
    if (checkCollected(n) != ReplyConv::ReplyOk || ReplyConv::isException(reply())) {
        // A reply no check can take: the oldest owed request was answered, garbled.
        if (!m_replyMatched)
            m_owed.retireOldest();
        clearReply();
        return false;
    }
    m_lastAnswer = reply().left(n);
    return true;
}

// An earlier request's answer is no reply to the request on its way, but it says what the drive
// did: the echo of a release written after the last stop means the drive is released, however late
// it came. And it is the drive's previous answer, which a copy repeats.
void MyThread::earlierAnswerTaken(const QByteArray &answer)
{
    // The answer just taken come again, for an earlier try, while the request answered last still
    // owes one: the drive is answering that request's tries one after the other.
    if (answer == m_lastAnswer && !m_lastAnswerRequest.isEmpty() && m_owed.frames().contains(m_lastAnswerRequest))
        backlogShown(m_lastAnswerRequest, answer);
    m_lastAnswer = answer;
    ESTOP_PARA &es = m_parameter._EStop;
    if (!es.ReleaseRequest || es.StopRequest || m_owed.matchedWrittenNs() <= m_lastStopWriteNs)
        return;
    if (answer.size() == 8 && quint8(answer[1]) == ModbusFrame::ByteWriteSingle
        && ReplyConv::u16(answer, 2) == es.Register && ReplyConv::u16(answer, 4) == 0)
        releaseEchoed();
}

void MyThread::releaseEchoed()
{
    m_parameter._EStop.ReleaseRequest = false;
    m_eStopEngaged = false;
}

bool MyThread::furtherAnswerToLast(const QByteArray &bytes, int *length) const
{
    return OwedRequests::answers(bytes, m_lastAnswerRequest, length);
}

void MyThread::noteLateAnswer()
{
    NoReplyCount = 0;
    m_answeredSinceLoss = true;
}

ushort MyThread::acceptBlock()
{
    if (replySize() < ModbusFrame::BlockReplyLength)
        return ResultTimeout;
    const ushort check = checkCollected(ModbusFrame::BlockReplyLength);
    if (check != ReplyConv::ReplyOk)
        return check;
    const QByteArray block = reply().left(ModbusFrame::BlockReplyLength);
    const int address = ReplyConv::u16(m_reqFrame, 2);
    if (ReplyConv::isStaleBlock(block, m_lastBlock, m_lastBlockAddress, address)) {
        // Asked again, the block is taken as it comes: a drive that happened to send the same
        // bytes twice is not held up.
        m_lastBlock.clear();
        return ReplyConv::ReplyNotItsAnswer;
    }
    m_lastBlock = block;
    m_lastBlockAddress = address;
    return ResultOk;
}

ushort MyThread::checkCollected(int length) const
{
    const QByteArray received = reply();
    const ushort check = ReplyConv::checkReply(received, length, m_reqSlave, static_cast<quint8>(m_reqFunction),
                                               m_reqCount);
    if (check != ReplyConv::ReplyOk)
        return check;
    return ReplyConv::answersRequest(received.left(length), m_reqFrame);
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
    SERVOSTATE_PARA &st = m_parameter._ServoState;
    switch (Address) {
    case DriveRegister::CurrentAlarm:
        m_parameter._Alarm.CurAlarm = v;
        st.Known |= SERVOSTATE_PARA::KnownAlarm;
        break;
    case DriveRegister::ServoStatus:
        st.ServoStatus = v;
        st.Known |= SERVOSTATE_PARA::KnownServoStatus;
        break;
    case DriveRegister::RunMode:
        st.RunMode = v;
        st.Known |= SERVOSTATE_PARA::KnownRunMode;
        break;
    // Only the three access-level bits are the drive's password state.
    case DriveRegister::AccessLevel: m_parameter._Access.PassWordState = v & 7; break;
    case DriveRegister::DriveModel:
        st.DriveModel = v;
        st.Known |= SERVOSTATE_PARA::KnownDriveModel;
        break;
    case DriveRegister::MotorModel:
        m_parameter._Access.MotorID = v;
        m_parameter._Access.MotorIDRequest = false;
        emit MotorID(v);
        break;
    case DriveRegister::TestRunInertiaRatio: m_parameter._Gain.InertiaRatio = v; break;
    case DriveRegister::CaptureState:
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
        done = Type == TagParaWrite ? ++pt.WriteIndex : ++pt.DownloadIndex;
    }
    if (Type == TagParaWrite)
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
        if (echoed == 0) {
            releaseEchoed();
        } else {
            m_eStopEngaged = true;
            m_parameter._EStop.StopRequest = false;
            ++m_eStopsEchoed;
        }
    } else if (Address == dc.CommandRegister) {
        if (echoed == 1) {
            dc.SingleArmed = 1;
            dc.SingleStart = 0;
            handLinkBack();
        }
    } else if (Address == DriveRegister::SegmentSelect && !dc.UploadIdle) {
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

void MyThread::endAllRequests(bool keepEStop)
{
    endBatchJobs();
    endScopeAndMotionJobs();
    ALARM_PARA &al = m_parameter._Alarm;
    al.ClearRequest = 0;
    al.ResetRequest = 0;
    // Keep-alives of the JOG test and the identification test run would enable a later drive.
    JOG_PARA &jog = m_parameter._Jog;
    jog.ServoOn = false;
    jog.EnterRequest = 0;
    jog.ButtonChanged = 0;
    GAIN_PARA &gain = m_parameter._Gain;
    gain.TestRunEnable = 0;
    gain.TestRunLeft = 0;
    gain.TestRunRight = 0;
    gain.TestRunServoOn = 0;
    ACCESS_PARA &acc = m_parameter._Access;
    // A restart or restore still pending is not carried out by a later link; the window says so.
    const quint16 command = acc.RestartCmd.exchange(0);
    m_driveCommandTries = 0;
    if (command == 1 || command == 2)
        emit driveCommandEnded(command, ResultTimeout);
    acc.PassWordRequest = false;
    acc.MotorIDRequest = false;
    acc.MotorWriteStep = 0;
    acc.MotorCodePending = false;
    ESTOP_PARA &es = m_parameter._EStop;
    es.ReleaseRequest = false;
    if (!keepEStop)
        es.StopRequest = false;
    m_moveStopOwed = false;
    m_parameter._modbus.CyclicPoll = true;
}

bool MyThread::jobMustEnd() const
{
    return m_stop.load() || m_exitAsked.load() || !m_parameter._modbus.LoopRun || !portOpen()
           || m_linkLostReports != m_turnLinkLostReports;
}

bool MyThread::sendUntilAccepted(int Address, int DataOrLength, int Function, ushort Type, int gapMs,
                                 ushort WriteNUM, const std::function<bool()> &withdrawn, int tryLimit)
{
    // A run word whose stop has been written since is not tried again.
    auto mustEnd = [&] {
        return jobMustEnd() || (withdrawn && withdrawn()) || motionWordFenced(Address, DataOrLength, Function);
    };
    for (int tries = 0; tryLimit <= 0 || tries < tryLimit; ++tries) {
        if (mustEnd())
            return false;
        if (packages16(Address, DataOrLength, Function, Type, WriteNUM) == ResultOk)
            return true;
        if (mustEnd())
            return false;
        if (gapMs > 0)
            busyWait(gapMs);
    }
    return false;
}

// The motion windows' own stops go out right behind the E-stop, wherever it is served.
void MyThread::serveEStop()
{
    ESTOP_PARA &es = m_parameter._EStop;
    if (es.StopRequest && !m_stop) {
        // A stop pressed after a release wins over it: the release must not follow the stop.
        if (es.ReleaseRequest)
            es.ReleaseRequest = false;
        DATACURVE_PARA &dc = m_parameter._DATACURVE;
        const bool streaming = dc.ContinuousRunning;
        const quint8 underWay = motionToStop();
        if (packages16(es.Register, 1, ModbusFrame::WriteSingle, TagSingleWrite) == ResultOk) {
            // What was enabled or moving gets its own stop too.
            m_owedStops.owe(underWay);
            // A drive that has stopped also ends its sampling, the way the stop button ends it.
            if (streaming)
                dc.ContinuousStop = 1;
        }
    }
    if (eStopEngaged() && !m_stop)
        endMotionStarts();
    serveOwedStops();
}

void MyThread::endMotionStarts()
{
    // Only what is set is cleared: every store of these flags wakes the worker again.
    auto clear = [](auto &flag) {
        if (flag)
            flag = 0;
    };
    JOG_PARA &jog = m_parameter._Jog;
    if (jog.ServoOn) {
        jog.ServoOn = false;
        m_owedStops.owe(OwedJogTest);
    }
    if (!jog.ButtonReleased)
        jog.ButtonReleased = 1;
    clear(jog.ButtonChanged);
    GAIN_PARA &gain = m_parameter._Gain;
    clear(gain.TestRunEnable);
    clear(gain.TestRunLeft);
    clear(gain.TestRunRight);
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    if (jg.JogActive && !jg.JogReleased)
        jg.JogReleased = 1;
    if (jg.JogEnabled || jg.Running || jg.RunRequest)
        m_owedStops.owe(OwedTrial);
    // The wizard learns that the enable is gone.
    if (jg.EnableRequest || jg.JogEnabled)
        jg.StatusWord = kTrialEnableLost;
    clear(jg.EnableRequest);
    clear(jg.RunRequest);
    clear(jg.TuneRequest);
}

void MyThread::myTimeout()
{
    emit mySignal();
    // A start that arrives while the loop runs (delivered by the loop's own event processing)
    // must not run a second loop inside a pending request.
    if (m_loopActive)
        return;
    m_loopActive = true;
    // The quiet before a request is 0.3 ms at 115200 baud: the kernel's default timer slack
    // (50 us) would stretch every wait for it by a sixth.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    // The loop's waits take the stream's groups from the port themselves; without a receiver of
    // its arrival signal the port's monitor does not wake for every reply.
    if (serialPort)
        QObject::disconnect(serialPort, &QIODevice::readyRead, this, &MyThread::ReadDynamicSamplingData);

    MODBUS_PARA &mb = m_parameter._modbus;
    for (;;) {
        if (!mb.LoopRun || m_stop)
            break;
        runQueuedCalls();
        if (m_stop)
            break;
        if (m_exitAsked) {
            closeForExit();
            break;
        }
        if (!portOpen()) {
            mb.LoopRun = false;
            break;
        }
        m_turnLinkLostReports = m_linkLostReports;
        const quint64 sentBefore = m_requestsSent;

        // A posted request is served whatever CyclicPoll says; the status cycle's reads would
        // also break a stream, and its capture stop would end it without the acknowledgement the
        // oscilloscope waits for (the stream counts as a request until its stop is echoed).
        if (mb.CyclicPoll && !requestPending())
            statusCycle();
        else
            requestBranch();

        // A turn that had nothing to send waits a little instead of spinning a core; with
        // nothing left to serve, the link goes back to the status cycle.
        if (m_requestsSent == sentBefore) {
            if (!mb.CyclicPoll && !requestPending())
                handLinkBack();
            busyWait(kIdleTurnMs);
        }
    }

    m_loopActive = false;
    if (serialPort)
        reconnect(serialPort, &QIODevice::readyRead, this, &MyThread::ReadDynamicSamplingData);
    endBatchJobs();
    if (m_stop && portOpen()) {
        serialPort->close();
        mb.SerialOpen = false;
        publishPort();
    }
}

void MyThread::statusCycle()
{
    auto linkGone = [this] { return m_stop.load() || m_exitAsked.load() || !portOpen(); };
    m_statusHold = true;
    struct HoldEnds
    {
        bool &hold;
        ~HoldEnds() { hold = false; }
    } holdEnds{m_statusHold};

    busyWait(CycleWait);
    if (linkGone())
        return;

    static const int statusRegisters[] = {DriveRegister::CurrentAlarm, DriveRegister::ServoStatus, DriveRegister::ScopeStatusWord, DriveRegister::RunMode, DriveRegister::AccessLevel, DriveRegister::DriveModel};
    for (int reg : statusRegisters) {
        packages16(reg, 1, ModbusFrame::ReadHolding, TagStatus);
        if (linkGone())
            return;
    }

    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    if (dc.SingleArmed)
        packages16(DriveRegister::CaptureState, 1, ModbusFrame::ReadHolding, TagStatus);
    else
        packages16(dc.CommandRegister, 2, ModbusFrame::WriteSingle, TagCaptureStop);

    MONITOR_PARA &mon = m_parameter._Monitor;
    if (mon.Enable) {
        for (auto &reg : mon.Register)
            packages16(reg, 1, ModbusFrame::ReadHolding, TagMonitor);
    }
    if (linkGone())
        return;

    // The JOG test's word twice a pass keeps the drive's JOG alive.
    const int jogWord = jogTestWord();
    if (jogWord >= 0)
        writeJogTestWord(jogWord, true);
    serveOwedStops();
    if (linkGone())
        return;

    GAIN_PARA &gain = m_parameter._Gain;
    // A start a hold has served since this step last ran was this pass's test-run traffic.
    const bool startServed = std::exchange(m_testRunStartServed, false);
    if (gain.TestRunEnable && (startServed || gain.TestRunStart.exchange(0))) {
        gain.TestRunServoOn = 1;
        if (!startServed)
            serveTestRunStart();
    } else if (gain.TestRunEnable) {
        gain.TestRunServoOn = 1;
        if (gain.TestRunLeft || gain.TestRunRight) {
            const int word = testRunWord();
            // From the decision on the motor may turn: a let-go owes the standing word.
            m_testRunTurning = true;
            packages16(DriveRegister::TestRunCommand, word, ModbusFrame::WriteSingle, TagSingleWrite);
            for (int i = 0; i < 3; ++i)
                packages16(DriveRegister::TestRunInertiaRatio, 1, ModbusFrame::ReadHolding, TagStatus);
            packages16(DriveRegister::TestRunCommand, word, ModbusFrame::WriteSingle, TagSingleWrite);
        } else {
            for (int i = 0; i < 5; ++i)
                packages16(DriveRegister::TestRunInertiaRatio, 1, ModbusFrame::ReadHolding, TagStatus);
        }
    } else if (gain.TestRunServoOn) {
        serveOwedStops();
    }
    if (linkGone())
        return;

    // A pending stop has gone out with the requests above (the send path serves it first).
    ESTOP_PARA &es = m_parameter._EStop;
    if (!es.StopRequest && es.ReleaseRequest)
        packages16(es.Register, 0, ModbusFrame::WriteSingle, TagSingleWrite);

    bool endCycle = false;
    statusJogAndGain(&endCycle);
    if (endCycle || linkGone())
        return;

    ACCESS_PARA &acc = m_parameter._Access;
    serveDriveCommand();
    if (acc.PassWordRequest) {
        if (packages16(DriveRegister::PassWord, acc.PassWord, ModbusFrame::WriteSingle, TagSingleWrite) == ResultOk)
            acc.PassWordRequest = false;
    }
    if (acc.MotorIDRequest) {
        busyWait(kMotorReadBackMs);
        if (!linkGone())
            packages16(DriveRegister::MotorModel, 1, ModbusFrame::ReadHolding, TagStatus);
    }
}

// The restart or factory restore: the drive's answer ends it, an echo or a refusal; a drive that
// does not answer gets it again in the next passes, a few times, and then it is over too. Only the
// command that was sent is taken back: a new one set meanwhile stays.
void MyThread::serveDriveCommand()
{
    std::atomic<quint16> &command = m_parameter._Access.RestartCmd;
    quint16 sent = command;
    if (sent != 1 && sent != 2) {
        m_driveCommandTries = 0;
        return;
    }
    const ushort result = packages16(DriveRegister::Restart, sent, ModbusFrame::WriteSingle, TagSingleWrite);
    const bool refused = result >= 1 && result <= 6;
    if (result != ResultOk && !refused && ++m_driveCommandTries < kDriveCommandTries)
        return;
    m_driveCommandTries = 0;
    if (command.compare_exchange_strong(sent, 0))
        emit driveCommandEnded(sent, result);
}

// A start goes out in the first hold after it is asked for, not at its place in the pass. A hold
// tries each JOG word once (the pass repeats it), so a drive that refuses it is not hammered for
// the rest of the hold. A let-go is a stop and goes its own way.
void MyThread::serveStatusStarts()
{
    const int word = jogTestWord();
    const bool letGo = word == DriveRegister::RunWordEnable && m_jogTurning;
    if (word >= 0 && word != m_jogTestWord && word != m_jogWordTried && !letGo) {
        m_jogWordTried = word;
        writeJogTestWord(word, false);
    }
    // The test run's ON and its first run word likewise; once the motor may turn, the pass keeps
    // it alive.
    GAIN_PARA &gain = m_parameter._Gain;
    if (gain.TestRunEnable && gain.TestRunStart.exchange(0)) {
        gain.TestRunServoOn = 1;
        serveTestRunStart();
        m_testRunStartServed = true;
    }
    if (gain.TestRunEnable && !gain.TestRunStart && !m_testRunTurning && (gain.TestRunLeft || gain.TestRunRight)) {
        m_testRunTurning = true;
        packages16(DriveRegister::TestRunCommand, testRunWord(), ModbusFrame::WriteSingle, TagSingleWrite);
    }
    ESTOP_PARA &es = m_parameter._EStop;
    if (!es.StopRequest && es.ReleaseRequest)
        packages16(es.Register, 0, ModbusFrame::WriteSingle, TagSingleWrite);
}

// The test run's start: the drive's state read, the servo on with the standing word, and the
// ratio it identifies read three times. A hand already on a run button has its run word coming: a
// standing word must not go out over it.
void MyThread::serveTestRunStart()
{
    packages16(DriveRegister::TestRunState, 1, ModbusFrame::ReadHolding, TagStatus);
    const GAIN_PARA &gain = m_parameter._Gain;
    if (!gain.TestRunLeft && !gain.TestRunRight)
        packages16(DriveRegister::TestRunCommand, DriveRegister::RunWordEnable, ModbusFrame::WriteSingle, TagSingleWrite);
    for (int i = 0; i < 3; ++i)
        packages16(DriveRegister::TestRunInertiaRatio, 1, ModbusFrame::ReadHolding, TagStatus);
}

// The left button wins while both are set, as the pass has always chosen.
int MyThread::testRunWord() const
{
    return m_parameter._Gain.TestRunLeft ? DriveRegister::RunWordForward : DriveRegister::RunWordReverse;
}

int MyThread::jogTestWord() const
{
    const JOG_PARA &jog = m_parameter._Jog;
    if (!jog.ServoOn || jog.EnterRequest)
        return -1;
    const int direction = jog.Direction;
    const bool held = jog.ButtonReleased == 0;
    if (direction == 1 && held)
        return DriveRegister::RunWordForward;
    if (direction == 2 && held)
        return DriveRegister::RunWordReverse;
    return direction >= 0 && direction <= 2 ? int(DriveRegister::RunWordEnable) : -1;
}

void MyThread::writeJogTestWord(int word, bool twice)
{
    JOG_PARA &jog = m_parameter._Jog;
    const bool turning = word != DriveRegister::RunWordEnable;
    // From the decision on the motor may turn: a let-go owes the standing word.
    if (turning)
        m_jogTurning = true;
    ushort result = packages16(DriveRegister::JogCommand, word, ModbusFrame::WriteSingle, TagSingleWrite);
    // A press that comes while the standing word is on its way is not taken here: its speed goes
    // with the first run word, in the next pass.
    const bool newSpeed = turning && !jog.ButtonReleased && jog.ButtonChanged && jog.ButtonChanged.exchange(0);
    if (newSpeed)
        packages16(DriveRegister::JogSpeed, jog.Speed, ModbusFrame::WriteSingle, TagSingleWrite);
    if (newSpeed || twice)
        result = packages16(DriveRegister::JogCommand, word, ModbusFrame::WriteSingle, TagSingleWrite);
    if (result != ResultOk)
        return;
    m_jogTestWord = word;
    m_jogWordTried = -1;
    if (!turning)
        m_jogTurning = false;
}

bool MyThread::requestPending() const
{
    const PARAMETER &p = m_parameter;
    const PARATRANSFER_PARA &pt = p._ParaTransfer;
    const GAIN_PARA &g = p._Gain;
    const DATACURVE_PARA &dc = p._DATACURVE;
    const JOGANDGAIN_PARA &jg = p._JogAndGain;
    const ACCESS_PARA &acc = p._Access;
    const bool batch = pt.ReadRequest || pt.WriteRequest || pt.DownloadRequest || p._Alarm.ReadRequest
                       || p._DIDO.ReadRequest || p._DIDO.WriteRequest || g.ReadConfigRequest
                       || g.WriteConfigRequest || g.RatioReadRequest || g.RatioWriteRequest;
    const bool scope = dc.SingleStart || dc.UploadNext || (dc.UploadDone && !dc.UploadIdle) || dc.ContinuousStart
                       || dc.ContinuousRunning || dc.ContinuousStop || p._MC.TestRunning;
    const bool wizard = jg.ReadAllRequest || jg.EnableRequest || jg.DisableRequest || jg.CloseRequest
                        || jg.SettingsRequest || (jg.JogActive && jg.JogEnabled) || jg.RunRequest || jg.Running
                        || jg.PauseRequest;
    return batch || scope || wizard || acc.MotorWriteStep || acc.MotorCodePending;
}

void MyThread::handLinkBack()
{
    // Stops need no hand-over: they are served wherever the worker is.
    if (!requestPending())
        m_parameter._modbus.CyclicPoll = true;
}

void MyThread::statusJogAndGain(bool *endCycle)
{
    JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    if (jg.JogEnabled) {
        if (!sendUntilAccepted(DriveRegister::TrialMode, 60, ModbusFrame::WriteSingle, TagJogWrite, kRetryGapMs))
            return;
        // A drive that keeps refusing the status read cannot be followed in trial mode: after as
        // many refusals as make a silent drive, the trial mode is left (the stop is owed now) and
        // the wizard learns that the enable is gone.
        if (!sendUntilAccepted(DriveRegister::TrialStatus, 1, ModbusFrame::ReadHolding, TagJogRead, kRetryGapMs, 1,
                               {}, kNoReplyLimit)) {
            if (!jobMustEnd()) {
                jg.JogEnabled = 0;
                jg.StatusWord = kTrialEnableLost;
                m_owedStops.owe(motionToStop() | OwedTrial);
            }
            return;
        }
        packages16(jg.PositiveLimitRegister, 2, ModbusFrame::ReadHolding, TagJogRead);
        packages16(jg.CurrentPositionRegister, 2, ModbusFrame::ReadHolding, TagJogRead);
        packages16(jg.NegativeLimitRegister, 2, ModbusFrame::ReadHolding, TagJogRead);
    }
    if (jg.JogSpeedChanged) {
        jg.JogSpeedChanged = 0;
        if (!sendUntilAccepted(DriveRegister::TrialJogSpeed, jg.JogSpeed, ModbusFrame::WriteSingle, TagJogWrite, kRetryGapMs))
            return;
    }
    if (jg.JogAccChanged) {
        jg.JogAccChanged = 0;
        if (!sendUntilAccepted(DriveRegister::TrialJogAccTime, jg.JogAccTime, ModbusFrame::WriteSingle, TagJogWrite, kRetryGapMs))
            return;
    }
    if (jg.RunModeChanged) {
        jg.RunModeChanged = 0;
        if (!sendUntilAccepted(jg.RunModeRegister, jg.RunMode, ModbusFrame::WriteSingle, TagJogWrite, kRetryGapMs))
            return;
    }
    if (jg.SettingChanged) {
        jg.SettingChanged = 0;
        const int index = jg.SettingIndex;
        if (index == 2) {
            // The distance is 32-bit: two registers in one write; the rest of the cycle waits.
            sendUntilAccepted(jg.Settings[2].Register, jg.Settings[2].Value, ModbusFrame::WriteMultiple, TagJogWrite,
                              kRetryGapMs, 2);
            *endCycle = true;
        } else if (index >= 3 && index <= 8) {
            sendUntilAccepted(jg.Settings[index].Register, jg.Settings[index].Value, ModbusFrame::WriteSingle, TagJogWrite,
                              kRetryGapMs);
        }
    }
}

void MyThread::requestBranch()
{
    if (m_parameter._DATACURVE.ContinuousRunning) {
        // While the drive streams only its stop is served (the E-stop goes out with every wait);
        // a job asked for meanwhile ends with its failure report instead of waiting for later.
        // The stream keeps the link until its stop is acknowledged.
        endBatchJobs();
        m_parameter._modbus.CyclicPoll = false;
        serveContinuous();
        return;
    }
    const bool alarmJobSeen = m_parameter._Alarm.ReadRequest;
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
    // A fault reset is sent only by the alarm job above, once: a reset that job has seen is
    // dropped now, served or not. One set for a job that has not started yet stays for it.
    if (alarmJobSeen)
        m_parameter._Alarm.ResetRequest = 0;
    serveSingleCapture();
    serveContinuous();
    serveMCTest();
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
        handLinkBack();
        return true;
    };

    const quint16 step = acc.MotorWriteStep;
    if (step == 2) {
        if (packages16(DriveRegister::MotorModelUnlock, 2, ModbusFrame::WriteSingle, TagSingleWrite) != ResultOk) {
            abandon();
            return;
        }
        acc.MotorCodePending = true;
        acc.MotorWriteStep = 0;
    } else {
        if (step == 1) {
            if (packages16(DriveRegister::MotorModelUnlock, 1, ModbusFrame::WriteSingle, TagSingleWrite) == ResultOk) {
                acc.MotorWriteStep = 0;
                acc.RestartCmd = 1;
                acc.MotorWriteDone = true;
                acc.MotorIDRequest = true;
                handLinkBack();
            } else if (abandon()) {
                return;
            }
        }
        if (!acc.MotorCodePending)
            return;
    }
    if (packages16(DriveRegister::MotorModel, acc.MotorCode, ModbusFrame::WriteSingle, TagSingleWrite) == ResultOk) {
        acc.MotorCodePending = false;
        acc.MotorWriteStep = 1;
    } else {
        abandon();
    }
}
