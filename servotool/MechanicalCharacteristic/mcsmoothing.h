#ifndef MCSMOOTHING_H
#define MCSMOOTHING_H

#include <QVector>

// Smoothing of the frequency-response curves: a scalar Kalman filter run once over each curve in
// ascending frequency, its state in m_parameter._MC.Kalman. The measurement noise R grows with
// frequency and with the smoothing value, so high-frequency scatter is damped more.

// Puts the start values into m_parameter._MC.Kalman.
void KalmanInit();
// One step on the measurement z; returns the new estimate.
double KalmanFilter(double z);

// Measurement noise of a gain point at f Hz and of a phase point, for smoothing value n.
double gainNoise(double f, double n);
double phaseNoise(double f, double n);

// The two smoothed curves of points 1 to 2048 of m_parameter._MC.Spectrum (point 0, 0 Hz, is
// left out): gain keyed on row 2 from row 3, phase keyed on row 0 from row 1. Points that are not
// finite numbers are skipped, so a curve may have fewer than 2048 points.
struct SmoothedResponse
{
    QVector<double> gainKey;
    QVector<double> gainValue;
    QVector<double> phaseKey;
    QVector<double> phaseValue;
};
SmoothedResponse smoothResponse(int num);

#endif // MCSMOOTHING_H
