// Benchmark of the spectrum transform against FFTW called directly (not a test: it only reports).
// For each length it times halfFFT() of real samples, as the spectrum window and the
// frequency-response test call it (from a QVector<double> to the bins 0..N/2 in a QVector), and
// FFTW's real-input transform of the same samples planned once with the same planner flag and run
// on its own arrays, the input already in place: the bare transform, nothing around it. The two
// are measured in turns, twice per length, and the best of each is kept, so a load that comes and
// goes on the machine weighs on both alike.
//
//   bench_fft

#include "curve/dynCurveMonitoring/fftcalculate.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

namespace
{
constexpr double Goal = 1.5;

// Times one call like Python's timeit: batches of calls that last about 50 ms, the best of five
// batches, in seconds per call.
double bestSecondsPerCall(const std::function<void()> &call)
{
    QElapsedTimer t;
    t.start();
    call();
    const double once = std::max(1e-7, t.nsecsElapsed() * 1e-9);
    const int number = std::max(1, int(0.05 / once));
    double best = 1e30;
    for (int r = 0; r < 5; ++r) {
        t.restart();
        for (int i = 0; i < number; ++i)
            call();
        best = std::min(best, t.nsecsElapsed() * 1e-9 / number);
    }
    return best;
}

// FFTW's r2c as a program calling it directly would: plan once, then run the plan.
class DirectR2c
{
public:
    explicit DirectR2c(const QVector<double> &x)
        : n(x.size()), in(fftw_alloc_real(size_t(n))), out(fftw_alloc_complex(size_t(n / 2 + 1))),
          plan(fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE))
    {
        std::memcpy(in, x.constData(), sizeof(double) * size_t(n));
    }
    ~DirectR2c()
    {
        fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(out);
    }
    DirectR2c(const DirectR2c &) = delete;
    DirectR2c &operator=(const DirectR2c &) = delete;

    void run() { fftw_execute(plan); }
    // Bin k in the positive kernel sign, to check that both computed the same thing.
    Complex bin(int k) const { return Complex(out[k][0], -out[k][1]); }

private:
    int n;
    double *in;
    fftw_complex *out;
    fftw_plan plan;
};

QVector<double> noise(int n, std::mt19937 &gen)
{
    std::normal_distribution<double> normal;
    QVector<double> x(n);
    for (double &v : x)
        v = normal(gen);
    return x;
}

bool sameBins(const RealSpectrum &ours, const DirectR2c &fftw)
{
    for (int k = 0; k < ours.size(); ++k) {
        const Complex d = fftw.bin(k);
        if (std::abs(ours[k].re - d.re) > 1e-9 * ours.n() || std::abs(ours[k].im - d.im) > 1e-9 * ours.n())
            return false;
    }
    return ours.size() == ours.n() / 2 + 1;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::mt19937 gen(1);
    std::printf("halfFFT() against FFTW %s r2c called directly (FFTW_ESTIMATE both)\n", fftw_version);
    std::printf("%8s %12s %12s %8s\n", "N", "ours ms", "FFTW ms", "ratio");
    bool allWithin = true;
    for (int n : {1000, 1009, 4096, 37000, 200000, 1000000}) {
        const QVector<double> x = noise(n, gen);
        DirectR2c fftw(x);
        RealSpectrum X;
        double ours = 1e30, theirs = 1e30;
        for (int turn = 0; turn < 2; ++turn) {
            ours = std::min(ours, bestSecondsPerCall([&] { X = halfFFT(x); }));
            theirs = std::min(theirs, bestSecondsPerCall([&] { fftw.run(); }));
        }
        if (!sameBins(X, fftw)) {
            std::fprintf(stderr, "the transforms differ at N=%d\n", n);
            return 1;
        }
        const double ratio = ours / theirs;
        allWithin = allWithin && ratio <= Goal;
        std::printf("%8d %12.4f %12.4f %8.2f\n", n, ours * 1e3, theirs * 1e3, ratio);
        std::fflush(stdout);
    }
    std::printf("goal ratio <= %.1f at every N: %s\n", Goal, allWithin ? "met" : "missed");
    return 0;
}
