#ifndef BENCHRUN_H
#define BENCHRUN_H

// What every bench prints around its figures. A figure from one run moves with whatever else the
// machine does, so each is taken from several runs and given as their median with the spread, and
// the load the machine had at the start and at the end stands beside them.

#include <QFile>
#include <QVector>

#include <algorithm>
#include <cstdio>

namespace BenchRun
{
// Runs behind every figure a bench prints.
constexpr int Runs = 5;

// The 1, 5 and 15 minute load averages as the kernel gives them.
inline QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("unknown");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 3 ? fields[0] + ' ' + fields[1] + ' ' + fields[2] : QByteArrayLiteral("unknown");
}

// "load at start: 1.20 0.80 0.55 (1, 5, 15 min; 8 cores)"
inline void printLoad(const char *when)
{
    std::printf("load at %s: %s (1, 5, 15 min)\n", when, loadAverage().constData());
    std::fflush(stdout);
}

// The median and the spread (least and greatest) of one figure's runs.
struct Summary
{
    double median = 0.0;
    double least = 0.0;
    double greatest = 0.0;
};

inline Summary summarize(QVector<double> values)
{
    Summary s;
    if (values.isEmpty())
        return s;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.least = values.first();
    s.greatest = values.last();
    return s;
}

// "1.23 (1.10-1.40)" with printf's format for one value, e.g. "%.2f".
inline QByteArray medianAndSpread(const QVector<double> &values, const char *format)
{
    const Summary s = summarize(values);
    const QByteArray f = QByteArray(format) + " (" + format + '-' + format + ')';
    char text[160];
    std::snprintf(text, sizeof text, f.constData(), s.median, s.least, s.greatest);
    return text;
}
} // namespace BenchRun

#endif // BENCHRUN_H
