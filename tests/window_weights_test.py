#!/usr/bin/env python3
"""Holds every weight of each window (src/window.cpp, printed bit for bit by
window_weights) against scipy.signal.get_window(name, n), the periodic form,
for a table of lengths from 2 to 65536.

  window_weights_test.py -- [EMULATOR...] WINDOW_WEIGHTS

Both compute the same cosine sum in doubles, in other orders and from other
angles (scipy's from numpy.linspace(-pi, pi, n + 1)), so they differ by
rounding alone: within TOLERANCE, 16 units of 2^-53 (8 seen on glibc) of the weights' scale
of 1.
"""

import struct
import sys

import numpy as np
from scipy.signal import get_window

# No __pycache__ beside the sources: set before the first module of tests/ is imported.
sys.dont_write_bytecode = True

import harness  # noqa: E402
from harness import check  # noqa: E402

WINDOWS = ["boxcar", "hann", "hamming", "blackman", "flattop"]
# Short ones, where the small-n sums and the cosines' few angles show; odd
# ones; the program's 1024 and its neighbours; and the longest.
LENGTHS = [2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 100, 255, 256, 1000, 1023, 1024, 1025, 4095, 4096, 65535, 65536]
TOLERANCE = 16 * 2.0**-53


def weights(command, name):
    output = harness.output_of(command + [name] + [str(n) for n in LENGTHS], case=name)
    lines = output.decode("ascii").split("\n")
    check(len(lines) == len(LENGTHS) + 1 and lines[-1] == "",
          "%s: %d lines, not one for each of the %d lengths" % (name, len(lines) - 1, len(LENGTHS)))
    return {n: np.array([struct.unpack("<d", bytes.fromhex(word)[::-1])[0] for word in line.split(" ")])
            for n, line in zip(LENGTHS, lines)}


def main(argv):
    if "--" not in argv or argv.index("--") + 1 >= len(argv):
        sys.stderr.write("usage: window_weights_test.py -- [EMULATOR...] WINDOW_WEIGHTS\n")
        return 2
    command = argv[argv.index("--") + 1:]
    for name in WINDOWS:
        for n, ours in weights(command, name).items():
            theirs = get_window(name, n)
            if not check(ours.shape == theirs.shape, "%s, n = %d: %d weights" % (name, n, ours.size)):
                continue
            worst = int(np.argmax(np.abs(ours - theirs)))
            check(abs(ours[worst] - theirs[worst]) <= TOLERANCE,
                  "%s, n = %d: weight %d is %r, scipy's %r (%.1f units of 2^-53 apart)"
                  % (name, n, worst, ours[worst], theirs[worst], abs(ours[worst] - theirs[worst]) / 2.0**-53))
    return harness.verdict("window weights against scipy")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
