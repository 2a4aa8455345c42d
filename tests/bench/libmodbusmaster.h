#ifndef LIBMODBUSMASTER_H
#define LIBMODBUSMASTER_H

// The reference master of the link benches: libmodbus 3.1 from the distribution, as an RTU master
// on the simulated drive's pty. What it takes for the same exchanges, and the CPU it uses for the
// same paced status pass, are what the worker's figures are divided by.

#include <QString>
#include <QVector>

#include <modbus.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>

namespace LibModbusMaster
{
// A read of `registers` registers from `address`, or, with writeValue >= 0, a write of that value
// to the one register at `address`; tried `tries` times where the caller's count does not hold.
struct Read
{
    int address;
    int registers;
    int writeValue = -1;
    int tries = 0;
};

inline modbus_t *connect(const QString &path, int baud)
{
    modbus_t *ctx = modbus_new_rtu(path.toLocal8Bit().constData(), baud, 'N', 8, 1);
    if (!ctx)
        return nullptr;
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 1, 0);
    if (modbus_connect(ctx) != 0) {
        modbus_free(ctx);
        return nullptr;
    }
    return ctx;
}

inline void disconnect(modbus_t *ctx)
{
    modbus_close(ctx);
    modbus_free(ctx);
}

inline qint64 monotonicNs(clockid_t clock = CLOCK_MONOTONIC)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// What readAll() took, and the quiet it kept on the line between a reply's end and the next request
// (median over the reads, in us).
struct ReadAllResult
{
    double ms = -1;
    double quietUs = 0;
};

// Keeps the line quiet for quietNs from `from` (the moment libmodbus had a reply's last byte): slept
// to just short of it and spun on the clock for the rest, so a sleep's overshoot (the timer slack
// and a wake-up) does not lengthen it.
inline void keepQuiet(qint64 from, qint64 quietNs)
{
    if (quietNs <= 0)
        return;
    constexpr qint64 kSpinNs = 200 * 1000;
    const qint64 until = from + quietNs;
    if (quietNs > kSpinNs) {
        const qint64 wake = until - kSpinNs;
        const timespec ts{time_t(wake / 1000000000), long(wake % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    }
    while (monotonicNs() < until) {
    }
}

// Reads the registers one request each, keeping exactly `quietChars` character times (10 bits each,
// 8N1) of silence after each reply as an RTU master must: counted from the moment libmodbus has the
// reply's last byte (it returns then), slept to just short of it and spun on the clock for the rest,
// so a sleep's overshoot does not lengthen it. ms taken is -1 when a read failed.
inline ReadAllResult readAll(const QString &path, int baud, const QVector<Read> &reads, double quietChars = 0)
{
    ReadAllResult result;
    modbus_t *ctx = connect(path, baud);
    if (!ctx)
        return result;
    uint16_t values[8];
    const qint64 start = monotonicNs();
    bool ok = true;
    const qint64 quietNs = qint64(quietChars * 10 * 1e9 / baud);
    QVector<double> kept;
    kept.reserve(reads.size());
    qint64 replyEnd = -1;
    for (const Read &r : reads) {
        const qint64 sent = monotonicNs();
        if (replyEnd >= 0)
            kept.append((sent - replyEnd) / 1e3);
        ok = ok && modbus_read_registers(ctx, r.address, r.registers, values) == r.registers;
        replyEnd = monotonicNs();
        keepQuiet(replyEnd, quietNs);
    }
    result.ms = ok ? (monotonicNs() - start) / 1e6 : -1;
    if (!kept.isEmpty()) {
        std::sort(kept.begin(), kept.end());
        result.quietUs = kept[kept.size() / 2];
    }
    disconnect(ctx);
    return result;
}

// Reads the registers as a libmodbus application with link recovery does on a lossy line: the
// response time-out given, libmodbus's own recovery after a time-out (it waits the time-out again
// and flushes), each read tried up to `tries` times (or its own), keeping `quietChars` character
// times of silence after each exchange as readAll() does (0: none, as libmodbus itself keeps). The
// words of each read, the value of each write that was echoed (empty: failed).
struct RecoveringResult
{
    double ms = -1;
    QVector<QVector<quint16>> words;
};

inline RecoveringResult readAllRecovering(const QString &path, int baud, const QVector<Read> &reads, int timeoutMs,
                                          int tries, double quietChars = 0)
{
    RecoveringResult result;
    modbus_t *ctx = connect(path, baud);
    if (!ctx)
        return result;
    modbus_set_error_recovery(ctx, modbus_error_recovery_mode(MODBUS_ERROR_RECOVERY_LINK | MODBUS_ERROR_RECOVERY_PROTOCOL));
    modbus_set_response_timeout(ctx, 0, uint32_t(timeoutMs) * 1000);
    uint16_t values[8];
    const qint64 quietNs = qint64(quietChars * 10 * 1e9 / baud);
    const qint64 start = monotonicNs();
    for (const Read &r : reads) {
        QVector<quint16> got;
        for (int t = 0; t < (r.tries > 0 ? r.tries : tries) && got.isEmpty(); ++t) {
            if (r.writeValue >= 0) {
                if (modbus_write_register(ctx, r.address, uint16_t(r.writeValue)) == 1)
                    got = {quint16(r.writeValue)};
            } else if (modbus_read_registers(ctx, r.address, r.registers, values) == r.registers) {
                got = QVector<quint16>(values, values + r.registers);
            }
            keepQuiet(monotonicNs(), quietNs);
        }
        result.words.append(got);
    }
    result.ms = (monotonicNs() - start) / 1e6;
    disconnect(ctx);
    return result;
}

// The status pass the worker keeps, run by libmodbus for `seconds`: the cycle wait, six status
// reads each holding the link for holdMs from its request, the sampler stop write. Returns the
// CPU its thread used as a share of one core in %, or -1.
inline double pacedStatusCpuPercent(const QString &path, int baud, int cycleWaitMs, int holdMs, int seconds)
{
    modbus_t *ctx = connect(path, baud);
    if (!ctx)
        return -1;
    std::atomic<double> percent{-1};
    std::thread worker([&] {
        static const int registers[] = {0x2F3D, 0x1300, 0x3209, 0x0000, 0x2F3F, 0x1100};
        auto sleepUntil = [](qint64 ns) {
            const timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        };
        const qint64 end = monotonicNs() + qint64(seconds) * 1000000000;
        const qint64 cpu0 = monotonicNs(CLOCK_THREAD_CPUTIME_ID);
        const qint64 wall0 = monotonicNs();
        uint16_t value;
        while (monotonicNs() < end) {
            sleepUntil(monotonicNs() + qint64(cycleWaitMs) * 1000000);
            for (int reg : registers) {
                const qint64 sent = monotonicNs();
                modbus_read_registers(ctx, reg, 1, &value);
                sleepUntil(sent + qint64(holdMs) * 1000000);
            }
            modbus_write_register(ctx, 0x3214, 2);
        }
        percent = 100.0 * double(monotonicNs(CLOCK_THREAD_CPUTIME_ID) - cpu0) / double(monotonicNs() - wall0);
    });
    worker.join();
    disconnect(ctx);
    return percent;
}
}

#endif // LIBMODBUSMASTER_H
