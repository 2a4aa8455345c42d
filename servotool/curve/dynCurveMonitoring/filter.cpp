/*
 * Designs symmetric FIR taps once in the constructor and then filters sample series with them. The
 * window functions supply the weight of each tap, with KaiserValue resting on the Bessel series.
 * The constructor writes half of the taps, mirrors them and sets a middle tap apart when the order
 * is even. Convolution reads those taps, keeps its own copy of the input and leaves its result in
 * a buffer that lives until the next call or the destructor.
 */
#include "filter.h"

#include <cmath>
#include <cstring>

namespace
{
// The design's constants: the taps are defined with these values of pi and 2 pi.
constexpr double kPi = 3.1415926;
constexpr double kTwoPi = 6.2831852;
// Kaiser window shape used by window 6.
constexpr double kKaiserBeta = 7.865;
}

double BesselI0(double x)
{
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 25; ++k) {
        // term is (x/2)^k / k!, built from the one before, and its square is the series term. For
        // x = 2 the squares are 1, 0.25 and 0.0278.
        term = term * (x / 2.0) / k;
        const double square = term * term;
        sum += square;
        if (square < 1e-8 * sum)
            break;
    }
    return sum;
}

double KaiserValue(int length, int i, double beta)
{
    if (length < 2)
        return 1.0;
    // Maps i to -1..1, so with length 5 index 0 gives -1 and index 2 gives 0, where the quotient
    // is 1.
    const double c = 2.0 * i / (length - 1) - 1.0;
    const double inside = 1.0 - c * c;
    return BesselI0(beta * std::sqrt(inside > 0.0 ? inside : 0.0)) / BesselI0(beta);
}

double WindowValue(int window, int length, int i, double beta)
{
    const int span = length - 1;
    switch (window) {
    case 0:
        return 1.0;
    // For length 21, f is 1: weights run 0, 0.5, 1 at the start and 0.5, 0 at indices 19 and 20.
    case 1: {
        // Cosine taper over the first and last tenth; the end rule wins where both overlap.
        const int f = (length - 2) / 10;
        if (i >= length - f - 1)
            return (1.0 - std::cos((length - i - 1) * kPi / (f + 1))) / 2.0;
        if (i <= f)
            return (1.0 - std::cos(i * kPi / (f + 1))) / 2.0;
        return 1.0;
    }
    case 2:
        return 1.0 - std::fabs(1.0 - 2.0 * i / length);
    case 3:
        return span > 0 ? (1.0 - std::cos(kTwoPi * i / span)) / 2.0 : 1.0;
    case 4:
        return span > 0 ? 0.54 - 0.36 * std::cos(kTwoPi * i / span) : 1.0;
    case 5:
        return span > 0 ? 0.21 * std::cos(kTwoPi * i / span) + 0.08 * std::cos(2.0 * kTwoPi * i / span) : 1.0;
    case 6:
        return KaiserValue(length, i, beta);
    default:
        return 1.0;
    }
}

Filter::Filter(int kind, int window, int order, double fs, double fc1, double fc2)
    : m_kind(kind)
    , m_window(window)
    , m_order(order < 0 ? 0 : order)
    , m_fs(fs)
    , m_fc1(fc1)
    , m_fc2(fc2)
{
    const int n = m_order;
    const double beta = window == 6 ? kKaiserBeta : 0.0;
    // The taps start at zero, so a zero sample rate or an unknown kind leaves a filter that
    // outputs only zeros.
    m_coefficients = new double[n + 1]();
    if (fs == 0.0)
        return;

    const double w1 = fc1 / fs * kTwoPi;
    const double w2 = (kind == BandPass || kind == BandStop) ? fc2 / fs * kTwoPi : 0.0;
    const double t = n / 2.0;
    // Stops before the centre, so d is never 0 in the divisions. Order 4 computes taps 0 and 1 and
    // leaves 2 as the middle; order 5 computes 0 to 2 and has no middle.
    const int last = (n % 2 == 0) ? n / 2 - 1 : (n - 1) / 2;
    for (int i = 0; i <= last; ++i) {
        const double d = i - t;
        const double w = WindowValue(window, n + 1, i, beta);
        double v = 0.0;
        switch (kind) {
        case LowPass: v = std::sin(w1 * d) / (kPi * d) * w; break;
        case HighPass: v = (std::sin(kPi * d) - std::sin(w1 * d)) / (kPi * d) * w; break;
        case BandPass: v = (std::sin(w2 * d) - std::sin(w1 * d)) / (kPi * d) * w; break;
        case BandStop: v = (std::sin(w1 * d) + std::sin(kPi * d) - std::sin(w2 * d)) / (kPi * d) * w; break;
        default: continue;
        }
        m_coefficients[i] = v;
        m_coefficients[n - i] = v;
    }
    if (n % 2 == 0) {
        // The middle tap is the limit of the sinc at d = 0, taken without the window.
        double &mid = m_coefficients[n / 2];
        switch (kind) {
        case LowPass: mid = w1 / kPi; break;
        case HighPass: mid = 1.0 - w1 / kPi; break;
        case BandPass: mid = (w2 - w1) / kPi; break;
        case BandStop: mid = (w1 + kPi - w2) / kPi; break;
        default: break;
        }
    }
}

Filter::~Filter()
{
    delete[] m_coefficients;
    delete[] m_output;
    delete[] m_input;
}

void Filter::Convolution(const float *x, int n)
{
    delete[] m_input;
    delete[] m_output;
    m_input = nullptr;
    m_output = nullptr;
    m_length = n > 0 ? n : 0;
    if (m_length == 0)
        return;
    m_input = new float[m_length];
    if (x)
        std::memcpy(m_input, x, sizeof(float) * size_t(m_length));
    else
        std::memset(m_input, 0, sizeof(float) * size_t(m_length));
    m_output = new double[m_length]();
    if (m_length <= m_order || !m_coefficients)
        return;
    for (int m = 0; m < m_length; ++m) {
        double sum = 0.0;
        // Samples before the start count as zero: at m = 1 only taps 0 and 1 contribute.
        const int top = m < m_order ? m : m_order;
        for (int k = 0; k <= top; ++k)
            sum += m_coefficients[k] * m_input[m - k];
        m_output[m] = sum;
    }
}
