#include "mcsmoothing.h"

#include "serial/parameter.h"

#include <cmath>

namespace
{
// Points 1 .. 2048: the half spectrum of 4096 samples without the 0 Hz line.
constexpr int kFirstPoint = 1;
constexpr int kLastPoint = MC_PARA::SpectrumPoints - 1;
}

void KalmanInit()
{
    KALMAN_PARA &k = m_parameter._MC.Kalman;
    k.X = 0;
    k.K = 1;
    k.A = 1;
    k.H = 1;
    k.Q = 0.05;
    k.R = 0.1;
    k.P = 0.1;
    k.B = 0.1;
    k.U = 0;
}

double KalmanFilter(double z)
{
    KALMAN_PARA &k = m_parameter._MC.Kalman;
    const double p = k.A * k.A * k.P + k.Q;
    const double denominator = k.H * p * k.H + k.R;
    // With Q > 0 the denominator stays positive; a zero (H = 0, R = 0) keeps the prediction.
    k.K = denominator != 0.0 ? p * k.H / denominator : 0.0;
    const double predicted = k.B * k.U + k.A * k.X;
    k.X = predicted + k.K * (z - predicted);
    k.P = p * (1 - k.H * k.K);
    return k.X;
}

double gainNoise(double f, double n)
{
    if (f < 5)
        return 0.04;
    if (f < 100)
        return n * f / 200;
    return n * f / 100;
}

// The phase is trusted most between 180 and 205 Hz, least above.
double phaseNoise(double f, double n)
{
    if (f < 100)
        return 5;
    if (f < 180)
        return n * f / 2000;
    if (f < 192)
        return n * f / 20000;
    if (f < 205)
        return n * f / 2000;
    return n * f / 20;
}

SmoothedResponse smoothResponse(int num)
{
    MC_PARA &mc = m_parameter._MC;
    const double n = num;
    SmoothedResponse out;
    const int points = kLastPoint - kFirstPoint + 1;
    out.gainKey.reserve(points);
    out.gainValue.reserve(points);
    out.phaseKey.reserve(points);
    out.phaseValue.reserve(points);

    // Each curve runs the filter afresh along the frequency points, with a measurement noise
    // that follows the frequency (spectrum row 0). A point that is not a number (a spectral line
    // of zero magnitude gives -inf dB) is left out: fed to the filter it would poison every
    // estimate after it.
    auto smooth = [&](double (*noise)(double, double), int valueRow, int keyRow,
                      QVector<double> &keys, QVector<double> &values) {
        KalmanInit();
        for (int k = kFirstPoint; k <= kLastPoint; ++k) {
            if (!std::isfinite(mc.Spectrum[valueRow][k]) || !std::isfinite(mc.Spectrum[keyRow][k])
                || !std::isfinite(mc.Spectrum[0][k]))
                continue;
            mc.Kalman.R = noise(mc.Spectrum[0][k], n);
            const double x = KalmanFilter(mc.Spectrum[valueRow][k]);
            keys.append(mc.Spectrum[keyRow][k]);
            values.append(x);
        }
    };
    smooth(gainNoise, 3, 2, out.gainKey, out.gainValue);
    smooth(phaseNoise, 1, 0, out.phaseKey, out.phaseValue);
    return out;
}
