#!/usr/bin/python3
"""Reference spectra for the FFT tests, computed with numpy.

The program's transforms use the positive kernel sign, X[k] = sum x[n] e^(+i 2 pi n k / N), without
scaling: that is N * numpy.fft.ifft(x). Phases are atan2(re, im) in degrees (the real part first).
Run from this folder with the system Python (Debian python3-numpy): /usr/bin/python3 make_fft_reference.py  (writes transforms.txt and response.txt).
"""
import numpy as np

rng = np.random.default_rng(20240611)
# Cases added later draw from their own generator, so the earlier data stays as it was.
later = np.random.default_rng(20261216)


def positive_kernel(x):
    return len(x) * np.fft.ifft(x)


def write_transforms(path):
    n_cases = []
    t = np.arange(1024)
    n_cases.append(("capture1024", 2000 * np.sin(2 * np.pi * 37 * t / 1024) + 300 * np.cos(2 * np.pi * 5 * t / 1024 + 0.4)
                    + rng.normal(0, 50, 1024) + 120))
    t = np.arange(1000)
    n_cases.append(("direct1000", 800 * np.sin(2 * np.pi * 12.5 * t / 1000) + rng.normal(0, 20, 1000)))
    n_cases.append(("radix16", rng.normal(0, 1, 16) + 1j * rng.normal(0, 1, 16)))
    t = np.arange(4096)
    n_cases.append(("radix4096", 1000 * np.sin(2 * np.pi * 3.3 * t / 4096) + rng.normal(0, 5, 4096)))
    n_cases.append(("odd3", np.array([1.5, -2.0, 4.25])))
    n_cases.append(("single", np.array([7.0])))
    t = np.arange(1009)
    n_cases.append(("prime1009", 500 * np.cos(2 * np.pi * 17 * t / 1009 + 0.3) + later.normal(0, 10, 1009) - 40))
    n_cases.append(("mixed45complex", later.normal(0, 1, 45) + 1j * later.normal(0, 1, 45)))
    with open(path, "w") as f:
        for name, x in n_cases:
            x = np.asarray(x, dtype=complex)
            X = positive_kernel(x)
            f.write("case %s %d\n" % (name, len(x)))
            for v in x:
                f.write("x %.17g %.17g\n" % (v.real, v.imag))
            for v in X[: len(x) // 2 + 1]:
                f.write("X %.17g %.17g\n" % (v.real, v.imag))


def write_response(path):
    # A frequency-response recording: a chirp command and a lagging, damped response.
    n = 4096
    fs = 16000.0
    t = np.arange(n) / fs
    command = 3000 * np.sin(2 * np.pi * (20 * t + 2000 * t * t)) + rng.normal(0, 40, n)
    response = np.convolve(command, [0.2, 0.35, 0.25, 0.1, -0.05], mode="full")[:n] + rng.normal(0, 40, n)
    command = np.clip(np.round(command), -32768, 32767).astype(np.int16)
    response = np.clip(np.round(response), -32768, 32767).astype(np.int16)
    Xo = positive_kernel(response.astype(float))
    Xi = positive_kernel(command.astype(float))
    half = n // 2
    gain = 20 * np.log10(np.abs(Xo[: half + 1])) - 20 * np.log10(np.abs(Xi[: half + 1]))
    po = np.degrees(np.arctan2(Xo.real, Xo.imag))[: half + 1]
    pi = np.degrees(np.arctan2(Xi.real, Xi.imag))[: half + 1]
    phase = po - pi
    phase = np.where(phase > 180, phase - 360, phase)
    phase = np.where(phase < -180, phase + 360, phase)
    gain[0] = 0.0
    phase[0] = 0.0
    freq = np.arange(half + 1) * fs / n
    with open(path, "w") as f:
        f.write("fs %d\n" % int(fs))
        for r, c in zip(response, command):
            f.write("s %d %d\n" % (r, c))
        for k in range(half + 1):
            f.write("r %.17g %.17g %.17g\n" % (freq[k], phase[k], gain[k]))


if __name__ == "__main__":
    write_transforms("transforms.txt")
    write_response("response.txt")
