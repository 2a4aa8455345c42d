#!/usr/bin/python3
"""Reference values for the frequency-response evaluation, its smoothing and the FIR design.

Run with Debian's python3 (python3-numpy, python3-scipy) in this folder:
    /usr/bin/python3 make_mc_reference.py
Writes mc_samples.txt, mc_response.txt, mc_smoothed.txt and fir_reference.txt.
"""
import numpy as np
from scipy import signal

N = 4096
FS = 4000.0       # the simulated drive's speed-loop frequency in the test
AMPLITUDE = 10    # rpm; each of the three sines is amplitude x 100 counts


def qround(v):
    # Qt's qRound: half away from zero
    return np.where(v >= 0, np.floor(v + 0.5), np.ceil(v - 0.5))


def model_command():
    t = np.arange(N) / FS
    a = AMPLITUDE * 100.0
    v = a * (np.sin(2 * np.pi * 20 * t) + np.sin(2 * np.pi * 80 * t) + np.sin(2 * np.pi * 320 * t))
    return np.clip(qround(v), -32768, 32767).astype(np.int64)


def model_response(x):
    # first-order lag with one sample of delay: y[n] = 0.8 y[n-1] + 0.2 x[n-1], stored rounded
    y = np.zeros(N, dtype=np.int64)
    state = 0.0
    for n in range(N):
        y[n] = int(qround(np.array(state)))
        state = 0.8 * state + 0.2 * x[n]
    return y


def spectrum(command, response):
    # The program's transform has the positive kernel sign: the conjugate of numpy's for real
    # input. Phase of a line: atan2(real, imaginary) in degrees.
    X = np.conj(np.fft.fft(command.astype(float)))[: N // 2 + 1]
    Y = np.conj(np.fft.fft(response.astype(float)))[: N // 2 + 1]
    f = np.arange(N // 2 + 1) * FS / N
    with np.errstate(divide="ignore"):
        gain = 20 * np.log10(np.abs(Y)) - 20 * np.log10(np.abs(X))
    phase = np.degrees(np.arctan2(Y.real, Y.imag)) - np.degrees(np.arctan2(X.real, X.imag))
    phase = np.where(phase > 180, phase - 360, phase)
    phase = np.where(phase < -180, phase + 360, phase)
    gain[0] = 0.0
    phase[0] = 0.0
    return f, gain, phase


def kalman(z, r):
    x, p = 0.0, 0.1
    a = h = 1.0
    q, b, u = 0.05, 0.1, 0.0
    out = np.empty(len(z))
    for i in range(len(z)):
        pp = a * a * p + q
        k = pp * h / (h * pp * h + r[i])
        xp = b * u + a * x
        x = xp + k * (z[i] - xp)
        p = pp * (1 - h * k)
        out[i] = x
    return out


def gain_noise(f, n):
    return np.where(f < 5, 0.04, np.where(f < 100, n * f / 200, n * f / 100))


def phase_noise(f, n):
    return np.select([f < 100, f < 180, f < 192, f < 205], [5.0, n * f / 2000, n * f / 20000, n * f / 2000],
                     n * f / 20)


def fir_windows(window, L):
    i = np.arange(L)
    PI = 3.1415926
    if window == 1:
        f = (L - 2) // 10
        w = np.ones(L)
        head = i <= f
        w[head] = (1 - np.cos(i[head] * PI / (f + 1))) / 2
        tail = i >= L - f - 1
        w[tail] = (1 - np.cos((L - i[tail] - 1) * PI / (f + 1))) / 2
        return w
    if window == 2:
        return 1 - np.abs(1 - 2 * i / L)
    if window == 4:
        return 0.54 - 0.36 * np.cos(2 * PI * i / (L - 1))
    if window == 5:
        return 0.21 * np.cos(2 * PI * i / (L - 1)) + 0.08 * np.cos(4 * PI * i / (L - 1))
    raise ValueError(window)


def fir_formula(kind, window, order, fs, fc1, fc2):
    # The windowed-sinc taps for the windows scipy has no counterpart of, straight from the
    # design rule (exact pi here; the program's 3.1415926 differs by about 1e-8).
    L = order + 1
    w = fir_windows(window, L)
    w1 = 2 * np.pi * fc1 / fs
    w2 = 2 * np.pi * fc2 / fs
    d = np.arange(L) - order / 2.0
    with np.errstate(divide="ignore", invalid="ignore"):
        if kind == 0:
            h = np.sin(w1 * d) / (np.pi * d)
        elif kind == 1:
            h = (np.sin(np.pi * d) - np.sin(w1 * d)) / (np.pi * d)
        elif kind == 2:
            h = (np.sin(w2 * d) - np.sin(w1 * d)) / (np.pi * d)
        else:
            h = (np.sin(w1 * d) + np.sin(np.pi * d) - np.sin(w2 * d)) / (np.pi * d)
    h = h * w
    # Each tap of the first half is mirrored into the second half, so an asymmetric window (the
    # triangle divided by L) still gives a linear-phase filter.
    half = (order + 1) // 2
    h[order - np.arange(half)] = h[:half]
    if order % 2 == 0:
        mid = order // 2
        h[mid] = [w1 / np.pi, 1 - w1 / np.pi, (w2 - w1) / np.pi, (w1 + np.pi - w2) / np.pi][kind]
    return h


def fir_scipy(kind, window, order, fs, fc1, fc2):
    win = {0: "boxcar", 3: "hann", 6: ("kaiser", 7.865)}[window]
    if kind == 0:
        return signal.firwin(order + 1, fc1, window=win, pass_zero=True, scale=False, fs=fs)
    if kind == 1:
        return signal.firwin(order + 1, fc1, window=win, pass_zero=False, scale=False, fs=fs)
    if kind == 2:
        return signal.firwin(order + 1, [fc1, fc2], window=win, pass_zero=False, scale=False, fs=fs)
    return signal.firwin(order + 1, [fc1, fc2], window=win, pass_zero=True, scale=False, fs=fs)


def main():
    x = model_command()
    y = model_response(x)
    with open("mc_samples.txt", "w") as out:
        out.write("# command response, 4096 samples of the simulated drive's frequency test\n")
        for c, r in zip(x, y):
            out.write(f"{c} {r}\n")

    f, gain, phase = spectrum(x, y)
    with open("mc_response.txt", "w") as out:
        out.write("# k frequency gain_dB phase_deg (points 0..2048, fs 4000 Hz)\n")
        for k in range(N // 2 + 1):
            out.write(f"{k} {f[k]!r} {gain[k]!r} {phase[k]!r}\n")

    with open("mc_smoothed.txt", "w") as out:
        out.write("# k frequency gain0 phase0 gain10 phase10 gain25 phase25 (Kalman-smoothed, points 1..2048)\n")
        cols = []
        for n in (0, 10, 25):
            cols.append(kalman(gain[1:], gain_noise(f[1:], n)))
            cols.append(kalman(phase[1:], phase_noise(f[1:], n)))
        for i in range(N // 2):
            out.write(f"{i + 1} {f[i + 1]!r} " + " ".join(repr(c[i]) for c in cols) + "\n")

    cases = [
        (0, 0, 4, 1000.0, 100.0, 0.0, "scipy"),
        (0, 0, 31, 1000.0, 120.0, 0.0, "scipy"),
        (1, 3, 40, 8000.0, 1000.0, 0.0, "scipy"),
        (2, 6, 50, 16000.0, 1000.0, 3000.0, "scipy"),
        (3, 3, 60, 16000.0, 1000.0, 3000.0, "scipy"),
        (0, 6, 40, 4000.0, 500.0, 0.0, "scipy"),
        (0, 1, 30, 1000.0, 100.0, 0.0, "formula"),
        (0, 2, 20, 1000.0, 100.0, 0.0, "formula"),
        (1, 4, 24, 2000.0, 300.0, 0.0, "formula"),
        (2, 5, 33, 4000.0, 300.0, 900.0, "formula"),
        (3, 1, 45, 4000.0, 300.0, 900.0, "formula"),
    ]
    rng = np.random.default_rng(7)
    samples = (np.sin(2 * np.pi * 50 * np.arange(200) / 1000.0) + 0.3 * rng.standard_normal(200)).astype(np.float32)
    with open("fir_reference.txt", "w") as out:
        out.write("# case: kind window order fs fc1 fc2, then the taps h[0..order]\n")
        for kind, window, order, fs, fc1, fc2, source in cases:
            h = fir_scipy(kind, window, order, fs, fc1, fc2) if source == "scipy" else \
                fir_formula(kind, window, order, fs, fc1, fc2)
            out.write(f"case {kind} {window} {order} {fs!r} {fc1!r} {fc2!r}\n")
            out.write("taps " + " ".join(repr(v) for v in h) + "\n")
        # Convolution of 200 float samples with the Hann low-pass of order 20.
        h = fir_scipy(0, 3, 20, 1000.0, 100.0, 0.0)
        yconv = signal.lfilter(h, [1.0], samples.astype(np.float64))
        out.write("convolution 0 3 20 1000.0 100.0 0.0\n")
        out.write("input " + " ".join(repr(float(v)) for v in samples) + "\n")
        out.write("output " + " ".join(repr(v) for v in yconv) + "\n")


if __name__ == "__main__":
    main()
