#!/usr/bin/env python3
"""Peak memory and time of the structure host on a 20-minute sound.

Writes a 20-minute 44100 Hz mono 16-bit sound (10-second blocks alternating between a chord and
noise) into a temporary folder, runs the oscorstructure program on it once per setting and prints
the peak resident memory and the wall-clock seconds of each run.

usage: bench/structure_memory.py [PATH_TO_oscorstructure] [MINUTES]
"""
import array
import math
import os
import random
import resource
import subprocess
import sys
import tempfile
import time
import wave

RATE = 44100


def write_sound(path, minutes):
    block = RATE * 10
    chord = array.array("h", (int(6000 * (math.sin(2 * math.pi * 261.63 * i / RATE) +
                                          math.sin(2 * math.pi * 329.63 * i / RATE) +
                                          math.sin(2 * math.pi * 392.0 * i / RATE)))
                              for i in range(block)))
    rng = random.Random(1)
    noise = array.array("h", (rng.randint(-9000, 9000) for _ in range(block)))
    if sys.byteorder != "little":
        chord.byteswap()
        noise.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        for k in range(int(minutes * 6)):
            w.writeframes((chord if k % 2 == 0 else noise).tobytes())


def run(program, args):
    """Runs the program in a child of its own and returns (peak RSS in MiB, seconds, status)."""
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.execv(program, [program] + args)
    _, status, usage = os.wait4(pid, 0)
    seconds = time.monotonic() - start
    return usage.ru_maxrss / 1024.0, seconds, os.waitstatus_to_exitcode(status)


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else "build/default/hosts/oscorstructure/oscorstructure"
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    settings = [("mixed", "mean"), ("mixed", "meanvar"), ("mixed", "fft"), ("mixed", "mph"),
                ("timbre", "mean"), ("harmo", "mean")]
    with tempfile.TemporaryDirectory() as folder:
        sound = os.path.join(folder, "long.wav")
        write_sound(sound, minutes)
        print(f"sound: {minutes:g} minutes at {RATE} Hz, mono 16-bit")
        print("| features | modeling | peak RSS (MiB) | seconds | exit |")
        print("|---|---|---|---|---|")
        for features, modeling in settings:
            out = os.path.join(folder, f"{features}_{modeling}.sdif")
            rss, seconds, status = run(program, ["-q", "-f", features, "-m", modeling, "-o", out,
                                                 sound])
            print(f"| {features} | {modeling} | {rss:.1f} | {seconds:.2f} | {status} |")


if __name__ == "__main__":
    main()
