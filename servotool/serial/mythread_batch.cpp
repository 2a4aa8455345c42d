// Jobs of the request branch that move lists of registers: the parameter batches, the alarm
// history with its clear and reset, the DI/DO configuration and the gain parameters, with the
// reply handlers of their tags.
//
// Each serve function tests its own request flag and returns at once when it is clear; the
// poll loop calls them in service order every request-branch turn. Every request goes through
// packages16(). A job that cannot go on (stop, port closed, link lost, or a request the drive
// keeps refusing) ends with its failure report and gives the link back to the status cycle.

#include "serial/mythread.h"

#include "serial/driveregister.h"
#include "serial/modbusframe.h"
#include "serial/parameter.h"
#include "serial/replyconv.h"
#include "serial/transactionresult.h"

#include <QElapsedTimer>
#include <QMutexLocker>

namespace
{
using namespace TransactionResult;
using namespace RequestTag;
using ModbusFrame::ReadHolding;
using ModbusFrame::WriteMultiple;
using ModbusFrame::WriteSingle;

// A parameter batch item is tried this often before its failure is recorded.
constexpr int kItemTries = 3;
// Longest run of batch items before the other jobs get a loop turn: a stop asked for meanwhile
// still goes out well within the 200 ms a stop may take.
constexpr qint64 kBatchSliceMs = 50;
// A request the drive must accept before the job can go on (alarm selector and record reads,
// history clear, DI/DO registers) is repeated at most this often in a row. Silence ends the job
// earlier through the lost link; a drive that keeps answering with an exception (for example
// refusing the DI/DO assignment while the servo is on) must not hold the link for ever.
constexpr int kRepeatLimit = 11;
constexpr qint32 kGainTimeoutMs = MyThread::GainReplyTimeoutMs;

constexpr int kSoftRestart = 1;
constexpr int kUserParameterReset = 2;
constexpr int kHistoryClear = 2;

// Milliseconds on a monotonic clock, low 32 bits: the gain time-outs compare two of these, and a
// wall clock set back by the user must not stretch a time-out without end.
qint32 nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return qint32(quint32(clock.elapsed()));
}

// Wrap-safe age of a stamp taken with nowMs().
qint32 msSince(qint32 stamp)
{
    return qint32(quint32(nowMs()) - quint32(stamp));
}

// Registers a parameter of this width is read or written with; 0 for a width the link cannot
// carry.
int readRegisters(int width)
{
    switch (width) {
    case 16: return 1;
    case 32: return 2;
    case 64: return 4;
    default: return 0;
    }
}

// True when the reply is the echo of a write of `value` to `reg` (function 0x06 echoes both).
bool isEcho(const QByteArray &reply, int reg, int value)
{
    return reply.size() >= 6 && ReplyConv::u16(reply, 2) == quint16(reg)
           && ReplyConv::u16(reply, 4) == quint16(value);
}

// The sixteen DI/DO registers in the order they are read and written: DI1..DI4 functions,
// DI1..DI4 logic, DO1..DO4 functions, DO1..DO4 logic. *value points at the store's code.
struct DIDOItem
{
    int reg;
    qint16 *value;
};

QVector<DIDOItem> didoItems()
{
    DIDO_PARA &d = m_parameter._DIDO;
    QVector<DIDOItem> items;
    for (int i = 0; i < 4; ++i)
        items.append({d.DIRegister[i], &d.DIFunction[i]});
    for (int i = 0; i < 4; ++i)
        items.append({d.DIRegister[i] + DIDO_PARA::LogicOffset, &d.DILogic[i]});
    for (int i = 0; i < 4; ++i)
        items.append({d.DORegister[i], &d.DOFunction[i]});
    for (int i = 0; i < 4; ++i)
        items.append({d.DORegister[i] + DIDO_PARA::LogicOffset, &d.DOLogic[i]});
    return items;
}

int lastDIDORegister()
{
    return m_parameter._DIDO.DORegister[3] + DIDO_PARA::LogicOffset;
}
} // namespace

// ---- parameter batches ----------------------------------------------------------------------------

namespace
{
using BatchKind = MyThread::BatchKind;

// What one batch kind works on.
struct BatchView
{
    std::atomic<bool> &request;
    std::atomic<qint32> &index;
    QList<int> &address;
    QList<qint16> &width;
    QList<int> *value; // written value of write and download items; null for the read batch
    ushort tag;
};

BatchView batchView(BatchKind kind)
{
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    switch (kind) {
    case BatchKind::Read:
        return {pt.ReadRequest, pt.ReadIndex, pt.ReadAddress, pt.ReadWidth, nullptr, TagParaRead};
    case BatchKind::Write:
        return {pt.WriteRequest, pt.WriteIndex, pt.WriteAddress, pt.WriteWidth, &pt.WriteValue, TagParaWrite};
    case BatchKind::Download:
    default:
        return {pt.DownloadRequest, pt.DownloadIndex, pt.DownloadAddress, pt.DownloadWidth, &pt.DownloadValue,
                TagDownload};
    }
}

// Records the item at the batch's index as failed with `code` and moves on; returns the number
// of items done, for the progress signal.
int recordFailedItem(BatchKind kind, ushort code)
{
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    BatchView b = batchView(kind);
    QMutexLocker lock(&pt.Mutex);
    if (kind == BatchKind::Read)
        pt.ReadValue.append(0);
    pt.ResultCode.append(qint16(code));
    return ++b.index;
}
} // namespace

void MyThread::serveParaRead()
{
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    if (!pt.ReadRequest)
        return;
    serveParaBatch(BatchKind::Read);
}

void MyThread::serveParaWrite()
{
    if (!m_parameter._ParaTransfer.WriteRequest)
        return;
    serveParaBatch(BatchKind::Write);
}

void MyThread::serveParaDownload()
{
    if (!m_parameter._ParaTransfer.DownloadRequest)
        return;
    serveParaBatch(BatchKind::Download);
}

// Items of a batch go out back to back, without a loop turn each; the batch gives the other jobs
// their turn at least every kBatchSliceMs, and after a failed try.
void MyThread::serveParaBatch(BatchKind kind)
{
    QElapsedTimer slice;
    slice.start();
    while (serveParaItem(kind) && !slice.hasExpired(kBatchSliceMs)) {
    }
}

// One item of a batch: read or write it, try it again in the next turn when it failed, record its
// failure after the third try. The batch ends when its last item is done. True when the item was
// accepted and more items follow.
bool MyThread::serveParaItem(BatchKind kind)
{
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    BatchView b = batchView(kind);

    int index = 0;
    int count = 0;
    int address = 0;
    int width = 0;
    int value = 0;
    {
        QMutexLocker lock(&pt.Mutex);
        index = b.index;
        count = b.address.size();
        if (index >= 0 && index < count) {
            address = b.address.at(index);
            width = b.width.value(index);
            value = b.value ? b.value->value(index) : 0;
        }
    }

    bool accepted = false;
    if (index >= 0 && index < count) {
        const int registers = readRegisters(width);
        // A 64-bit value has no single-request write on this drive, and the value lists hold 32 bits.
        const bool sendable = kind == BatchKind::Read ? registers > 0 : (width == 16 || width == 32);
        if (!sendable) {
            pt.RetryCount = 0;
            emitBatchProgress(kind, recordFailedItem(kind, ResultWrongCount));
        } else {
            if (kind == BatchKind::Read)
                LastResult = packages16(address, registers, ReadHolding, b.tag);
            else if (width == 16)
                LastResult = packages16(address, value, WriteSingle, b.tag);
            else
                LastResult = packages16(address, value, WriteMultiple, b.tag, 2);

            // The dialog withdrew the batch while the item was on the line.
            if (!b.request)
                return false;
            if (LastResult == ResultOk) {
                accepted = true;
                pt.RetryCount = 0;
                // Queued calls get their turn between two items; the line's quiet before the
                // next request is kept by the exchange itself.
                busyWait(0);
            } else if (jobMustEnd()) {
                endParaBatch(kind, LastResult);
                return false;
            } else if (++pt.RetryCount >= kItemTries) {
                pt.RetryCount = 0;
                emitBatchProgress(kind, recordFailedItem(kind, LastResult));
            }
        }
    }

    if (!b.request)
        return false;
    int done = 0;
    {
        QMutexLocker lock(&pt.Mutex);
        done = b.index;
        count = b.address.size();
    }
    if (done < count)
        return accepted;

    switch (kind) {
    case BatchKind::Read:
        pt.RetryCount = 0;
        pt.ReadRequest = false;
        handLinkBack();
        pt.ReadOver = true;
        emit ParamPrift(true);
        break;
    case BatchKind::Write:
        pt.WriteRequest = false;
        pt.RetryCount = 0;
        handLinkBack();
        emit WriteParaFinish();
        break;
    case BatchKind::Download:
        // A soft restart makes the drive take the loaded values; a download that loaded nothing
        // does not restart a running machine.
        if (pt.RestartAfterDownload && count > 0) {
            LastResult = packages16(DriveRegister::Restart, kSoftRestart, WriteSingle, TagDownload);
            if (!pt.DownloadRequest)
                return false;
            if (LastResult != ResultOk) {
                if (!jobMustEnd() && ++pt.RetryCount < kItemTries)
                    return false; // tried again next turn
                pt.DownloadRequest = false;
                pt.RetryCount = 0;
                pt.DownloadOK = false;
                handLinkBack();
                emit DownLoadParaFinish();
                return false;
            }
        }
        pt.DownloadRequest = false;
        pt.DownloadOK = true;
        pt.RetryCount = 0;
        handLinkBack();
        emit DownLoadParaFinish();
        break;
    }
    return false;
}

void MyThread::emitBatchProgress(BatchKind kind, int done)
{
    switch (kind) {
    case BatchKind::Read: emit ReadCurrentProgress(done); break;
    case BatchKind::Write: emit WriteCurrentProgress(done); break;
    case BatchKind::Download: emit DownLoadCurrentProgress(done); break;
    }
}

// Ends a batch that cannot go on: the item on the line gets `code`, every item not yet tried
// "other error", each with its progress signal, so the dialog logs them all; then the batch's
// finish signal, reporting failure where it can.
void MyThread::endParaBatch(BatchKind kind, ushort code)
{
    PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    BatchView b = batchView(kind);
    // Ended once: the lost link may have ended it already.
    if (!b.request)
        return;
    for (;;) {
        int index = 0;
        int count = 0;
        {
            QMutexLocker lock(&pt.Mutex);
            index = b.index;
            count = b.address.size();
        }
        if (index < 0 || index >= count || !b.request)
            break;
        emitBatchProgress(kind, recordFailedItem(kind, code));
        code = ResultOther;
    }
    pt.RetryCount = 0;
    b.request = false;
    handLinkBack();
    switch (kind) {
    case BatchKind::Read:
        pt.ReadOver = true;
        emit ParamPrift(false);
        break;
    case BatchKind::Write:
        emit WriteParaFinish();
        break;
    case BatchKind::Download:
        pt.DownloadOK = false;
        emit DownLoadParaFinish();
        break;
    }
}

// ---- alarm history --------------------------------------------------------------------------------

// One step per turn: a pending clear, else a pending reset, else one history record.
void MyThread::serveAlarm()
{
    ALARM_PARA &al = m_parameter._Alarm;
    if (!al.ReadRequest)
        return;

    if (al.ClearRequest || al.ResetRequest) {
        const bool clear = al.ClearRequest;
        const ushort r = clear ? packages16(DriveRegister::HistoryClear, kHistoryClear, WriteSingle, TagAlarm)
                               : packages16(DriveRegister::Restart, kUserParameterReset, WriteSingle, TagAlarm);
        if (r == ResultOk) {
            m_alarmTries = 0;
            if (clear)
                al.ClearRequest = 0;
            else
                al.ResetRequest = 0;
            return;
        }
        // The reset is sent once (the request branch drops it after this turn), so a reset the
        // drive did not echo fails the job; a clear is tried again in the next turns.
        if (!clear || jobMustEnd() || ++m_alarmTries >= kRepeatLimit)
            endAlarmJob();
        return;
    }

    const int record = al.ReadIndex;
    if (record < 0 || record >= ALARM_PARA::RecordCount) {
        endAlarmJob();
        return;
    }
    if (packages16(al.Register[0], record, WriteSingle, TagAlarm) != ResultOk) {
        if (jobMustEnd() || ++m_alarmTries >= kRepeatLimit)
            endAlarmJob();
        return; // the same record is selected again next turn
    }
    m_alarmTries = 0;

    // Code, time (two registers), speed, U and V current, bus voltage, inputs, outputs.
    for (int i = 1; i <= 8; ++i) {
        if (!sendUntilAccepted(al.Register[i], i == 2 ? 2 : 1, ReadHolding, TagAlarm, 0, 1, {}, kRepeatLimit)) {
            endAlarmJob();
            return;
        }
    }

    if (record == ALARM_PARA::RecordCount - 1) {
        al.ReadRequest = 0;
        handLinkBack();
        emit readAlarmFinish(true);
    }
    al.ReadIndex = record + 1;
    // Back to record 0, so the drive's own display is not left on an old record.
    packages16(al.Register[0], 0, WriteSingle, TagSingleWrite);
}

void MyThread::endAlarmJob()
{
    ALARM_PARA &al = m_parameter._Alarm;
    m_alarmTries = 0;
    al.ClearRequest = 0;
    al.ResetRequest = 0;
    // Reported once, also when the lost link has ended the job already.
    const bool reported = al.ReadRequest.exchange(0);
    handLinkBack();
    if (reported)
        emit readAlarmFinish(false);
}

ushort MyThread::routeAlarm(int Address, int Data)
{
    ALARM_PARA &al = m_parameter._Alarm;
    const QByteArray r = reply();
    if (r.isEmpty())
        return ResultTimeout;

    if (Address == al.Register[0]) {
        if (r.size() != 8)
            return ResultWrongLength;
        // The echoed record number picks the row the following replies fill.
        const int record = ReplyConv::u16(r, 4);
        if (record >= ALARM_PARA::RecordCount || record != quint16(Data))
            return ResultDataError;
        al.RecordIndex = record;
        return ResultOk;
    }
    if (Address == DriveRegister::HistoryClear || Address == DriveRegister::Restart)
        return isEcho(r, Address, Data) ? ResultOk : ResultDataError;

    const int row = al.RecordIndex;
    if (row < 0 || row >= ALARM_PARA::RecordCount)
        return ResultDataError;
    if (Address == al.Register[1])
        al.Code[row] = QString::number(ReplyConv::u16(r, 3));
    else if (Address == al.Register[2])
        al.Time[row] = ReplyConv::u32ByWordOrder(r, m_parameter._modbus.LowWordFirst);
    // Speed and phase currents are signed: a motor turning backwards has a negative speed.
    else if (Address == al.Register[3])
        al.Speed[row] = ReplyConv::s16(r, 3);
    else if (Address == al.Register[4])
        al.CurrentU[row] = ReplyConv::s16(r, 3);
    else if (Address == al.Register[5])
        al.CurrentV[row] = ReplyConv::s16(r, 3);
    else if (Address == al.Register[6])
        al.BusVoltage[row] = ReplyConv::u16(r, 3);
    else if (Address == al.Register[7])
        al.InputState[row] = ReplyConv::u16(r, 3);
    else if (Address == al.Register[8])
        al.OutputState[row] = ReplyConv::u16(r, 3);
    else
        return ResultDataError;
    return ResultOk;
}

// ---- DI/DO configuration ------------------------------------------------------------------------

void MyThread::serveDIDORead()
{
    DIDO_PARA &d = m_parameter._DIDO;
    if (!d.ReadRequest)
        return;
    for (const DIDOItem &item : didoItems()) {
        if (!sendUntilAccepted(item.reg, 1, ReadHolding, TagDIDORead, 0, 1, {}, kRepeatLimit)) {
            const bool report = d.ReadRequest.exchange(false);
            handLinkBack();
            if (report)
                emit readDIDOFinish(false);
            return;
        }
    }
    d.ReadRequest = false;
    handLinkBack();
}

void MyThread::serveDIDOWrite()
{
    DIDO_PARA &d = m_parameter._DIDO;
    if (!d.WriteRequest)
        return;
    for (const DIDOItem &item : didoItems()) {
        if (!sendUntilAccepted(item.reg, quint16(*item.value), WriteSingle, TagDIDOWrite, 0, 1, {}, kRepeatLimit)) {
            const bool report = d.WriteRequest.exchange(false);
            handLinkBack();
            if (report)
                emit writeDIDOFinish(false);
            return;
        }
    }
    // The DI/DO window gives the link back to the status cycle when it has the result.
    d.WriteRequest = false;
}

ushort MyThread::routeDIDO(int Address, int Data, ushort Type)
{
    const QByteArray r = reply();
    if (r.isEmpty())
        return ResultTimeout;

    if (Type == TagDIDOWrite) {
        // Only the drive's echo of this very value makes the write done.
        if (!isEcho(r, Address, Data))
            return ResultDataError;
        if (Address == lastDIDORegister())
            emit writeDIDOFinish(true);
        return ResultOk;
    }

    const quint16 v = ReplyConv::u16(r, 3);
    for (const DIDOItem &item : didoItems()) {
        if (item.reg == Address) {
            *item.value = qint16(v);
            break;
        }
    }
    if (Address == lastDIDORegister())
        emit readDIDOFinish(true);
    return ResultOk;
}

// ---- gain parameters and inertia ratio ------------------------------------------------------------

// At most one request per turn. A parameter is sent when the one before it is done (answered or
// timed out); one that has had no reply for a second is marked failed and the next one follows.
// The time-out runs from the send, so every silent parameter gets its full second.
void MyThread::serveGainConfigRead()
{
    GAIN_PARA &g = m_parameter._Gain;
    if (!g.ReadConfigRequest)
        return;
    serveGainBatch(false);
}

void MyThread::serveGainConfigWrite()
{
    GAIN_PARA &g = m_parameter._Gain;
    if (!g.WriteConfigRequest)
        return;
    serveGainBatch(true);
}

void MyThread::serveGainBatch(bool write)
{
    GAIN_PARA &g = m_parameter._Gain;
    std::atomic<quint8> &request = write ? g.WriteConfigRequest : g.ReadConfigRequest;
    std::atomic<qint32> &sent = write ? g.WriteSent : g.ReadSent;
    std::atomic<qint32> &done = write ? g.WriteDone : g.ReadDone;
    qint32 &time = write ? g.WriteTime : g.ReadTime;
    qint32 &replyTime = write ? g.WriteReplyTime : g.ReadReplyTime;
    quint8 *fail = write ? g.WriteFail : g.ReadFail;

    bool cut = false;
    if (done == sent && sent >= 0 && sent < GAIN_PARA::ConfigCount) {
        const int i = sent;
        sent = i + 1;
        time = replyTime = nowMs();
        if (write)
            packages16(g.ConfigRegister[i], quint16(g.paraConfigData[i]), WriteSingle, TagGainWrite);
        else
            packages16(g.ConfigRegister[i], 1, ReadHolding, TagGainRead);
        if (!request)
            return; // ended by the lost link, which has reported it
        cut = done != sent && jobMustEnd();
    } else if (done != sent) {
        time = nowMs();
        cut = jobMustEnd();
        if (!cut && qint32(quint32(time) - quint32(replyTime)) > kGainTimeoutMs) {
            const int i = sent - 1;
            if (i >= 0 && i < GAIN_PARA::ConfigCount)
                fail[i] = 1;
            done = done + 1;
        }
    }

    if (cut) {
        // Nothing more can be sent: what is outstanding or not yet sent has failed.
        for (int i = qMax(0, done.load()); i < GAIN_PARA::ConfigCount; ++i)
            fail[i] = 1;
        done = GAIN_PARA::ConfigCount;
        sent = GAIN_PARA::ConfigCount;
        const bool report = request.exchange(0);
        handLinkBack();
        if (!report)
            return; // the lost link has reported it already
        if (write)
            emit writeGainConfigParaFinish(false);
        else
            emit readGainConfigParaFinish(false);
        return;
    }
    if (done >= GAIN_PARA::ConfigCount || done < 0 || sent > GAIN_PARA::ConfigCount) {
        request = 0;
        if (write)
            emit writeGainConfigParaFinish(true);
        else
            emit readGainConfigParaFinish(true);
    }
}

void MyThread::serveRatioRead()
{
    if (m_parameter._Gain.RatioReadRequest)
        serveRatio(false);
}

void MyThread::serveRatioWrite()
{
    if (m_parameter._Gain.RatioWriteRequest)
        serveRatio(true);
}

// Sent once; answered within a second, or reported failed.
void MyThread::serveRatio(bool write)
{
    GAIN_PARA &g = m_parameter._Gain;
    std::atomic<quint8> &request = write ? g.RatioWriteRequest : g.RatioReadRequest;
    std::atomic<quint8> &pending = write ? g.RatioWritePending : g.RatioReadPending;
    const std::atomic<quint16> &result = write ? g.RatioWriteResult : g.RatioReadResult;
    auto finished = [&](bool ok) {
        if (write)
            emit WriteGainRunFinish(ok);
        else
            emit readGainRunFinish(ok);
    };

    if (pending) {
        pending = 0;
        g.WriteTime = g.WriteReplyTime = nowMs();
        const int reg = g.ConfigRegister[GAIN_PARA::RatioIndex];
        if (write)
            packages16(reg, quint16(g.paraConfigData[GAIN_PARA::RatioIndex]), WriteSingle, TagRatioWrite);
        else
            packages16(reg, 1, ReadHolding, TagRatioRead);
    }
    if (result == 1) {
        request = 0;
        finished(true);
        return;
    }
    g.WriteTime = nowMs();
    if (jobMustEnd() || msSince(g.WriteReplyTime) > kGainTimeoutMs) {
        const bool report = request.exchange(0);
        handLinkBack();
        if (report)
            finished(false);
    }
}

ushort MyThread::routeGain(int Address, int Data, ushort Type)
{
    GAIN_PARA &g = m_parameter._Gain;
    const QByteArray r = reply();
    // Silence is no answer: the parameter stays outstanding until its time-out marks it failed.
    if (r.isEmpty())
        return ResultTimeout;
    const qint16 v = qint16(ReplyConv::u16(r, 3));
    switch (Type) {
    case TagGainRead:
        for (int i = 0; i < GAIN_PARA::ConfigCount; ++i) {
            if (Address == g.ConfigRegister[i]) {
                g.paraConfigData[i] = v;
                break;
            }
        }
        g.ReadReplyTime = nowMs();
        g.ReadDone = g.ReadDone + 1;
        return ResultOk;
    case TagGainWrite:
        if (!isEcho(r, Address, Data))
            return ResultDataError;
        g.WriteReplyTime = nowMs();
        g.WriteDone = g.WriteDone + 1;
        return ResultOk;
    case TagRatioRead:
        g.paraConfigData[GAIN_PARA::RatioIndex] = v;
        g.WriteReplyTime = nowMs();
        g.RatioReadResult = 1;
        return ResultOk;
    case TagRatioWrite:
        if (!isEcho(r, Address, Data))
            return ResultDataError;
        g.WriteReplyTime = nowMs();
        g.RatioWriteResult = 1;
        return ResultOk;
    default:
        return ResultOther;
    }
}

// A reply that could not be used changes nothing here: the caller's own rule (retry, repeat
// limit, or the gain time-out) decides.
void MyThread::batchReplyFailed(int, int, ushort, ushort)
{
}

// The poll loop has ended (stop, port closed, loop switched off): no pending job of this file
// can go on, so each ends with its failure report and the status cycle is free when the loop
// starts again.
void MyThread::endBatchJobs()
{
    if (m_parameter._Alarm.ReadRequest)
        endAlarmJob();
    if (m_parameter._ParaTransfer.ReadRequest)
        endParaBatch(BatchKind::Read, ResultOther);
    if (m_parameter._ParaTransfer.WriteRequest)
        endParaBatch(BatchKind::Write, ResultOther);
    if (m_parameter._ParaTransfer.DownloadRequest)
        endParaBatch(BatchKind::Download, ResultOther);
    if (m_parameter._DIDO.ReadRequest) {
        m_parameter._DIDO.ReadRequest = false;
        handLinkBack();
        emit readDIDOFinish(false);
    }
    if (m_parameter._DIDO.WriteRequest) {
        m_parameter._DIDO.WriteRequest = false;
        handLinkBack();
        emit writeDIDOFinish(false);
    }
    GAIN_PARA &g = m_parameter._Gain;
    for (bool write : {false, true}) {
        std::atomic<quint8> &request = write ? g.WriteConfigRequest : g.ReadConfigRequest;
        if (!request)
            continue;
        std::atomic<qint32> &done = write ? g.WriteDone : g.ReadDone;
        quint8 *fail = write ? g.WriteFail : g.ReadFail;
        for (int i = qMax(0, done.load()); i < GAIN_PARA::ConfigCount; ++i)
            fail[i] = 1;
        done = GAIN_PARA::ConfigCount;
        (write ? g.WriteSent : g.ReadSent) = GAIN_PARA::ConfigCount;
        request = 0;
        handLinkBack();
        if (write)
            emit writeGainConfigParaFinish(false);
        else
            emit readGainConfigParaFinish(false);
    }
    if (g.RatioReadRequest) {
        g.RatioReadRequest = 0;
        handLinkBack();
        emit readGainRunFinish(false);
    }
    if (g.RatioWriteRequest) {
        g.RatioWriteRequest = 0;
        handLinkBack();
        emit WriteGainRunFinish(false);
    }
}
