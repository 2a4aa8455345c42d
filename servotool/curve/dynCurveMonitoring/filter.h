#ifndef FILTER_H
#define FILTER_H

// Linear-phase FIR filter by the windowed-sinc method (low-pass, high-pass, band-pass or
// band-stop, with one of seven windows), applied to a sample series by direct convolution.
// A stand-alone component: nothing in the program designs a filter yet.
class Filter
{
public:
    enum Kind { LowPass = 0, HighPass = 1, BandPass = 2, BandStop = 3 };

    Filter() = default;
    // kind 0..3, window 0..6, order N (N + 1 taps), fs and the cut-offs in Hz; fc2 is the upper
    // edge of band-pass and band-stop and is not used by the other kinds.
    Filter(int kind, int window, int order, double fs, double fc1, double fc2);
    ~Filter();

    Filter(const Filter &) = delete;
    Filter &operator=(const Filter &) = delete;

    // Filters n samples: y[m] = sum of h[k] x[m - k], k = 0 .. min(m, N). Each call replaces the
    // input and output of the previous one. With n <= N the output is left at zero.
    void Convolution(const float *x, int n);

    const double *coefficients() const { return m_coefficients; }
    const double *output() const { return m_output; }
    const float *input() const { return m_input; }
    int outputLength() const { return m_length; }
    int kind() const { return m_kind; }
    int window() const { return m_window; }
    int order() const { return m_order; }
    double sampleRate() const { return m_fs; }
    double cutoff1() const { return m_fc1; }
    double cutoff2() const { return m_fc2; }

private:
    double *m_coefficients = nullptr;
    double *m_output = nullptr;
    int m_kind = 0;
    int m_window = 0;
    int m_order = 0;
    double m_fs = 0;
    double m_fc1 = 0;
    double m_fc2 = 0;
    float *m_input = nullptr;
    int m_length = 0;
};

// Value of window `window` (0 rectangle, 1 cosine taper, 2 triangle, 3 Hann, 4 and 5 the two
// cosine sums, 6 Kaiser) of `length` points at index i; beta is used by the Kaiser window only.
double WindowValue(int window, int length, int i, double beta);
double KaiserValue(int length, int i, double beta);
// Modified Bessel function of the first kind, order 0, by its power series (at most 25 terms,
// stopping once a term adds less than 1e-8 of the sum).
double BesselI0(double x);

#endif // FILTER_H
