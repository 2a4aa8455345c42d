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

// Under AddressSanitizer shadow memory and the quarantine of freed blocks make resident memory
// say nothing about the program's own use; the sanitizer build does not check memory bounds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeaningful = false;
#else
constexpr bool kMeaningful = true;
#endif

inline bool below(qint64 megabytesUsed, qint64 limit)
{
    return !kMeaningful || megabytesUsed < limit;
}

} // namespace PeakMemory

#endif // PEAKMEMORY_H
