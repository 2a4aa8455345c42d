#ifndef PEAKMEMORY_H
#define PEAKMEMORY_H

#include <QFile>
#include <QRegularExpression>

// The process's peak resident memory (VmHWM), which the kernel lets a process reset, so that a
// test can measure the peak of one transfer alone.
namespace PeakMemory {

inline void reset()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

inline qint64 megabytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch m =
        QRegularExpression("VmHWM:\\s+(\\d+) kB").match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() / 1024 : -1;
}

} // namespace PeakMemory

#endif // PEAKMEMORY_H
