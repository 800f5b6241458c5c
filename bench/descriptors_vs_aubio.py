#!/usr/bin/python3
"""Spectral centroid, spread and rolloff of the descriptor engine against aubio's spectral
descriptors on ten minutes of generated sound: the time each takes and the median relative
difference of the three descriptors frame by frame.

Usage: /usr/bin/python3 bench/descriptors_vs_aubio.py <path of the oscordescriptor program>
Needs the Debian packages python3-aubio and python3-numpy (scripts/setup.sh --bench).

Both analyse 2048-sample Hann frames every 512 samples at 44100 Hz: ours a 2047-point window
(frame lengths are odd) zero-padded to 2048, aubio a 2048-point window. aubio reports in bins:
its centroid is a bin position, its spread the variance in bins squared and its rolloff the
number of bins (from bin 0) that hold 95 % of the power. The bin-range correction turns them into
Hz: centroid x fs/N, sqrt(spread) x fs/N, (rolloff - 1) x fs/N. aubio's frame j ends at sample
(j + 1) x 512, so our frame i (starting at i x 512) is its frame i + 3.
"""
import os
import subprocess
import sys
import tempfile
import time
import wave

import aubio
import numpy as np

RATE = 44100
WINDOW = 2048
HOP = 512
SECONDS = 600


def make_sound(path):
    """Ten minutes of tones and coloured noise that change every half second (fixed seed)."""
    rng = np.random.default_rng(20261217)
    segment = RATE // 2
    pieces = []
    t = np.arange(segment) / RATE
    for _ in range(SECONDS * 2):
        x = np.zeros(segment)
        for _ in range(rng.integers(1, 5)):
            f = rng.uniform(80.0, 8000.0)
            x += rng.uniform(0.02, 0.2) * np.sin(2 * np.pi * f * t + rng.uniform(0, 6.28))
        noise = rng.standard_normal(segment)
        # Darker or brighter noise: a decaying 64-tap low-pass of random strength.
        colour = rng.uniform(0.0, 0.98)
        kernel = colour ** np.arange(64)
        shaped = np.convolve(noise, kernel / kernel.sum(), mode="same")
        x += rng.uniform(0.005, 0.1) * shaped
        pieces.append(x)
    sound = np.concatenate(pieces)
    sound *= 0.9 / np.max(np.abs(sound))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes((sound * 32767).astype("<i2").tobytes())


def ours(program, path):
    start = time.perf_counter()
    out = subprocess.run(
        [program, "-q", "-t", "hann", "-p", "0", "-w", repr((WINDOW - 1) / RATE), "-s",
         repr(HOP / RATE), "-d", "centroid,spread,rolloff", path],
        check=True, capture_output=True, text=True).stdout
    elapsed = time.perf_counter() - start
    rows = [line.split("\t") for line in out.splitlines()[1:]]
    table = np.array([[float(v) for v in row] for row in rows])
    # columns: time, centroid, rolloff, spread
    return elapsed, {"centroid": table[:, 1], "rolloff": table[:, 2], "spread": table[:, 3]}


def theirs(path):
    start = time.perf_counter()
    source = aubio.source(path, RATE, HOP)
    pv = aubio.pvoc(WINDOW, HOP)
    methods = ("centroid", "spread", "rolloff")
    descriptors = {m: aubio.specdesc(m, WINDOW) for m in methods}
    values = {m: [] for m in methods}
    while True:
        samples, read = source()
        spectrum = pv(samples)
        for m in methods:
            values[m].append(float(descriptors[m](spectrum)[0]))
        if read < HOP:
            break
    elapsed = time.perf_counter() - start
    bin_hz = RATE / WINDOW
    return elapsed, {
        "centroid": np.array(values["centroid"]) * bin_hz,
        "spread": np.sqrt(np.maximum(np.array(values["spread"]), 0.0)) * bin_hz,
        "rolloff": (np.array(values["rolloff"]) - 1.0) * bin_hz,
    }


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "ten_minutes.wav")
        make_sound(path)
        # best of three for each side
        our_times, their_times = [], []
        for _ in range(3):
            t, mine = ours(program, path)
            our_times.append(t)
            t, peer = theirs(path)
            their_times.append(t)
    t_ours, t_aubio = min(our_times), min(their_times)
    print(f"sound: {SECONDS} s at {RATE} Hz, {WINDOW}-point frames every {HOP} samples")
    print(f"{'':22}{'time (s)':>10}")
    print(f"{'oscordescriptor':22}{t_ours:>10.3f}")
    print(f"{'aubio (python3-aubio)':22}{t_aubio:>10.3f}")
    print(f"time ratio ours/aubio: {t_ours / t_aubio:.3f}")
    print(f"{'descriptor':12}{'frames':>8}{'median rel. diff':>18}{'90th pct':>10}")
    for m in ("centroid", "spread", "rolloff"):
        a = mine[m]
        b = peer[m][3:3 + len(a)]
        n = min(len(a), len(b))
        a, b = a[:n], b[:n]
        mask = b > 0
        rel = np.abs(a[mask] - b[mask]) / b[mask]
        print(f"{m:12}{n:>8}{np.median(rel):>18.5f}{np.percentile(rel, 90):>10.5f}")


if __name__ == "__main__":
    main()
