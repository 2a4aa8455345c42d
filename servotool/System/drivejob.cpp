/*
 * Tells which drive operation is under way from the request flags in m_parameter, and keeps a
 * window from starting a second one. running() turns the flags into one Job and refuseBusy()
 * builds its warning from that; nothing here sets or clears a flag. Withdrawn jobs go another way:
 * noteWithdrawn() stamps the time, and a later settleWithdrawn() waits out the rest of kSettleMs,
 * then delivers the window's queued calls.
 */
#include "System/drivejob.h"

#include "serial/parameter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>

namespace DriveJob
{
namespace
{
// Longest a single transaction of the worker can take, reply time-out included.
constexpr int kSettleMs = 500;

// One timer shared by all callers; it is invalid until the first noteWithdrawn(), which
// settleWithdrawn() takes as nothing to wait for.
QElapsedTimer &lastWithdrawn()
{
    static QElapsedTimer since;
    return since;
}

QString tr(const char *text)
{
    return QCoreApplication::translate("DriveJob", text);
}

Job scopeJob()
{
    const DATACURVE_PARA &dc = m_parameter._DATACURVE;
    if (dc.ContinuousStart || dc.ContinuousRunning || dc.ContinuousStop)
        return Job::Streaming;
    // The oscilloscope clears it when its capture has been uploaded or given up.
    if (!dc.UploadIdle)
        return Job::SingleCapture;
    return Job::None;
}
} // namespace

// The first match wins, so the order decides what is reported: streaming hides a pending parameter
// read, and ReadRequest together with WriteRequest gives ParaRead.
Job running()
{
    const Job scope = scopeJob();
    if (scope != Job::None)
        return scope;
    const PARATRANSFER_PARA &pt = m_parameter._ParaTransfer;
    if (pt.ReadRequest)
        return Job::ParaRead;
    if (pt.WriteRequest)
        return Job::ParaWrite;
    if (pt.DownloadRequest)
        return Job::Download;
    const ALARM_PARA &al = m_parameter._Alarm;
    if (al.ReadRequest || al.ClearRequest || al.ResetRequest)
        return Job::Alarm;
    if (m_parameter._DIDO.ReadRequest)
        return Job::DIDORead;
    if (m_parameter._DIDO.WriteRequest)
        return Job::DIDOWrite;
    const GAIN_PARA &g = m_parameter._Gain;
    if (g.ReadConfigRequest)
        return Job::GainRead;
    if (g.WriteConfigRequest)
        return Job::GainWrite;
    if (g.RatioReadRequest)
        return Job::RatioRead;
    if (g.RatioWriteRequest)
        return Job::RatioWrite;
    const JOGANDGAIN_PARA &jg = m_parameter._JogAndGain;
    if (jg.ReadAllRequest || jg.EnableRequest || jg.SettingsRequest)
        return Job::Wizard;
    if (m_parameter._MC.TestRunning)
        return Job::FrequencyTest;
    const ACCESS_PARA &acc = m_parameter._Access;
    if (acc.MotorWriteStep || acc.MotorCodePending)
        return Job::MotorModel;
    return Job::None;
}

QString name(Job job)
{
    switch (job) {
    case Job::ParaRead: return tr("参数读取");
    case Job::ParaWrite: return tr("参数写入");
    case Job::Download: return tr("参数下载");
    case Job::Alarm:
        // One Job covers three alarm requests, so the flags are read again here; with neither
        // clear nor reset set, the text is the one for reading.
        if (m_parameter._Alarm.ClearRequest)
            return tr("清除警报记录");
        if (m_parameter._Alarm.ResetRequest)
            return tr("用户参数复位");
        return tr("警报记录读取");
    case Job::DIDORead: return tr("输入输出（DI/DO）配置读取");
    case Job::DIDOWrite: return tr("输入输出（DI/DO）配置写入");
    case Job::SingleCapture: return tr("单次采样");
    case Job::Streaming: return tr("动态采样");
    case Job::GainRead: return tr("惯量辨识参数读取");
    case Job::GainWrite: return tr("惯量辨识参数写入");
    case Job::RatioRead: return tr("惯量比读取");
    case Job::RatioWrite: return tr("惯量比写入");
    case Job::Wizard: return tr("JOG运动及增益自调整参数读写");
    case Job::FrequencyTest: return tr("机械特性测试");
    case Job::MotorModel: return tr("电机型号写入");
    case Job::None: break;
    }
    return QString();
}

QString refusalText(Job job)
{
    if (job == Job::Streaming)
        return tr("动态采样进行中，请先停止采样！");
    return tr("驱动器正在进行") + name(job) + tr("，请等待其完成后再试！");
}

// True means the caller must not start. Passing its own job keeps a window from being refused over
// its own pending request.
bool refuseBusy(QWidget *parent, Job own)
{
    const Job job = running();
    if (job == Job::None || job == own)
        return false;
    QMessageBox::warning(parent, tr("提示："), refusalText(job), QMessageBox::Ok);
    return true;
}

void noteWithdrawn()
{
    lastWithdrawn().start();
}

void settleWithdrawn(QObject *window)
{
    QElapsedTimer &since = lastWithdrawn();
    if (!since.isValid())
        return;
    // A withdrawal 120 ms ago leaves 380 ms to sleep, blocking the calling thread; from 500 ms on
    // there is no wait.
    const qint64 left = kSettleMs - since.elapsed();
    if (left > 0)
        QThread::msleep(quint64(left));
    // Each withdrawal is waited for once: the next call returns at the isValid() check.
    since.invalidate();
    // Only the window's own queued reports: the window that is being shown runs no other work.
    QCoreApplication::sendPostedEvents(window, QEvent::MetaCall);
}
}
