// Benchmark of the spectrum transform against numpy's (not a test: it only reports). For each
// length it times FFT() of real samples, as the spectrum window and the frequency-response test
// call it, and numpy.fft.fft of a real array of the same length in a Python process of the same
// run. The two are measured in turns, twice per length, and the best of each is kept, so a load
// that comes and goes on the machine weighs on both alike.
//
//   bench_fft   (needs a python3 with numpy: Debian's python3-numpy)

#include "curve/dynCurveMonitoring/fftcalculate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <random>

namespace
{
// Times one transform like Python's timeit: batches of calls that last about 50 ms, the best of
// five batches, in seconds per call.
double bestSecondsPerCall(const QVector<double> &x)
{
    QElapsedTimer t;
    t.start();
    FFT(x);
    const double once = std::max(1e-7, t.nsecsElapsed() * 1e-9);
    const int number = std::max(1, int(0.05 / once));
    double best = 1e30;
    for (int r = 0; r < 5; ++r) {
        t.restart();
        for (int i = 0; i < number; ++i)
            FFT(x);
        best = std::min(best, t.nsecsElapsed() * 1e-9 / number);
    }
    return best;
}

// One whole line of the Python side's output; empty when none comes in time.
QByteArray readLine(QProcess &py, int timeoutMs)
{
    while (!py.canReadLine())
        if (!py.waitForReadyRead(timeoutMs))
            return QByteArray();
    return py.readLine().trimmed();
}

const char *const NumpySide = R"(
import sys, timeit
import numpy as np
print("ready", np.__version__, flush=True)
for line in sys.stdin:
    n = int(line)
    x = np.random.default_rng(1).standard_normal(n)
    f = lambda: np.fft.fft(x)
    f()
    once = max(1e-7, timeit.timeit(f, number=1))
    number = max(1, int(0.05 / once))
    print(min(timeit.repeat(f, number=number, repeat=5)) / number, flush=True)
)";

// A Python with numpy: the system's first, since a user-installed python3 on the path may lack it.
bool startNumpy(QProcess &py)
{
    for (const QString &program : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        py.start(program, {QStringLiteral("-c"), QString::fromLatin1(NumpySide)});
        if (py.waitForStarted(5000)) {
            const QByteArray line = readLine(py, 20000);
            if (line.startsWith("ready")) {
                std::printf("numpy %s (%s)\n", line.mid(6).constData(), qPrintable(program));
                return true;
            }
        }
        py.kill();
        py.waitForFinished();
    }
    return false;
}

double numpySecondsPerCall(QProcess &py, int n)
{
    py.write(QByteArray::number(n) + '\n');
    bool ok = false;
    const double seconds = readLine(py, 600000).toDouble(&ok);
    return ok ? seconds : -1.0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QProcess py;
    if (!startNumpy(py)) {
        std::fprintf(stderr, "no python3 with numpy (Debian: python3-numpy)\n");
        return 1;
    }
    std::mt19937 gen(1);
    std::normal_distribution<double> normal;
    std::printf("%8s %12s %12s %8s\n", "N", "ours ms", "numpy ms", "ratio");
    bool allWithin = true;
    for (int n : {1000, 1009, 4096, 37000, 1000000}) {
        QVector<double> x(n);
        for (double &v : x)
            v = normal(gen);
        double ours = 1e30, numpy = 1e30;
        for (int turn = 0; turn < 2; ++turn) {
            ours = std::min(ours, bestSecondsPerCall(x));
            const double theirs = numpySecondsPerCall(py, n);
            if (theirs <= 0) {
                std::fprintf(stderr, "numpy gave no time for N=%d\n", n);
                return 1;
            }
            numpy = std::min(numpy, theirs);
        }
        const double ratio = ours / numpy;
        allWithin = allWithin && ratio <= 2.0;
        std::printf("%8d %12.4f %12.4f %8.2f\n", n, ours * 1e3, numpy * 1e3, ratio);
    }
    py.closeWriteChannel();
    py.waitForFinished();
    std::printf("goal ratio <= 2 at every N: %s\n", allWithin ? "met" : "missed");
    return 0;
}
