#!/usr/bin/env python3
"""fft against the model's transform, bit for bit, signs of zero included.

  zero_signs_test.py -- FFT_BITS...

The report cannot see most signs of zero: a butterfly that skipped its unit
twiddle (1, -0) would turn some -0 into +0 and leave the report's bytes as
they are.  Inputs that hold signed zeros and exact cancellations, at n = 2, 4
and 8, show every such sign: each bin of fft (through the fft_bits helper)
must have the bits of the model's.  The values are small powers of two, so
every product with a twiddle is exact and every form of the wide arithmetic
rounds alike.  The model's twiddles take cos and sin from the target's maths
library, through fft_bits too, as fft's do: mingw-w64's cos differs from
glibc's in the last bits near pi / 2.
"""

import struct
import subprocess
import sys

# No __pycache__ beside the sources: set before the first module of tests/ is imported.
sys.dont_write_bytecode = True

import harness  # noqa: E402
import report_model  # noqa: E402
from harness import check  # noqa: E402

Z, N = 0.0, -0.0  # zero and minus zero

CASES = [
    # n = 2: one butterfly, its twiddle (1, -0).
    ("minus zero then zero", [(N, Z), (Z, Z)]),
    ("zero then minus zero", [(Z, N), (N, Z)]),
    ("all minus zero, 2", [(N, N), (N, N)]),
    ("an equal pair cancels", [(1.0, -2.0), (1.0, -2.0)]),
    ("an opposite pair cancels", [(1.0, 0.5), (-1.0, -0.5)]),
    # n = 4: the twiddle of j = 1 is not quite (0, -1) with pi = 3.14159.
    ("all minus zero, 4", [(N, N)] * 4),
    ("mixed zeros, 4", [(Z, N), (N, Z), (N, N), (Z, Z)]),
    ("a constant, 4", [(1.0, Z)] * 4),
    ("alternating, 4", [(1.0, Z), (-1.0, Z), (1.0, Z), (-1.0, Z)]),
    ("an impulse among minus zeros, 4", [(1.0, N), (N, N), (N, N), (N, N)]),
    ("halves that cancel, 4", [(2.0, -1.0), (0.5, 0.25), (2.0, -1.0), (0.5, 0.25)]),
    ("minus zeros beside a cancelling pair, 4", [(N, Z), (1.0, Z), (N, Z), (-1.0, Z)]),
    ("minus zeros before zeros, 4", [(N, N), (N, Z), (Z, Z), (Z, Z)]),
    # n = 8: twiddles at odd multiples of pi / 4 too.
    ("all minus zero, 8", [(N, N)] * 8),
    ("mixed zeros, 8", [(Z, N), (N, Z), (N, N), (Z, Z), (N, Z), (Z, Z), (Z, N), (N, N)]),
    ("a constant, 8", [(-1.0, Z)] * 8),
    ("alternating, 8", [(1.0, N), (-1.0, N)] * 4),
    ("period four, 8", [(1.0, Z), (Z, Z), (-1.0, Z), (N, Z)] * 2),
    ("a rotating unit at bin 2, 8", [(1.0, Z), (Z, -1.0), (-1.0, Z), (Z, 1.0)] * 2),
    ("an impulse at 1 among minus zeros, 8", [(N, N), (1.0, N)] + [(N, N)] * 6),
    ("an impulse at 5, 8", [(Z, Z)] * 5 + [(Z, 2.0)] + [(Z, Z)] * 2),
    ("minus zeros beside cancelling pairs, 8", [(N, Z), (1.0, Z), (N, Z), (-1.0, Z)] * 2),
    ("two minus ones among zeros, 8", [(N, N), (-1.0, Z), (Z, N), (Z, Z), (Z, Z), (-1.0, Z), (Z, Z), (Z, Z)]),
]


def bits(value):
    return struct.pack(">d", value).hex()


def value_of(text):
    return struct.unpack(">d", bytes.fromhex(text))[0]


def run(helper, arguments):
    """The helper's lines for the arguments, or None and a failure."""
    done = harness.run(helper + arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    lines = done.stdout.decode("ascii", "replace").splitlines()
    if not check(done.returncode == 0 and len(lines) == len(arguments) - arguments.count("--cos-sin"),
                 "fft_bits: status %d, %d lines for %d arguments, stderr %r"
                 % (done.returncode, len(lines), len(arguments), done.stderr.decode("ascii", "replace"))):
        return None
    return lines


def target_cos_sin(helper):
    """The target's cos and sin at every angle of the model's transforms."""
    angles = set()

    def note(angle):
        angles.add(angle)
        return 1.0, 0.0

    for _, points in CASES:
        report_model.transform([list(point) for point in points], note)
    angles = sorted(angles)
    lines = run(helper, ["--cos-sin"] + [bits(angle) for angle in angles])
    if lines is None:
        return None
    table = {angle: tuple(value_of(word) for word in line.split()) for angle, line in zip(angles, lines)}
    return table.__getitem__


def main(argv):
    helper = argv[argv.index("--") + 1:]
    cos_sin = target_cos_sin(helper)
    lines = run(helper, [",".join(bits(part) for point in points for part in point) for _, points in CASES])
    if cos_sin is None or lines is None:
        return harness.verdict("fft against the model, signs of zero")
    for (name, points), line in zip(CASES, lines):
        got = [value_of(word) for word in line.split()]
        x = [list(point) for point in points]
        report_model.transform(x, cos_sin)
        expected = [part for bin_value in x for part in bin_value]
        for index, (ours, model) in enumerate(zip(got, expected)):
            check(bits(ours) == bits(model), "%s (n = %d): bin %d %s is %s, the model's %s"
                  % (name, len(points), index // 2, ("re", "im")[index % 2], ours.hex(), model.hex()))
        check(len(got) == len(expected), "%s: %d values, not %d" % (name, len(got), len(expected)))
    return harness.verdict("fft against the model, signs of zero, %d inputs" % len(CASES))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
