#!/usr/bin/env python3
"""A model of spectrum's report, written from the program's description rather
than from its code, with exact arithmetic at every rounding point.

Inside one expression, values are carried with a 64-bit significand and
rounded to nearest (ties to even); a value is rounded to double, or to single
precision, where it is stored.  Every intermediate is an exact fraction,
rounded by round_to() alone, so no step of this model depends on the width of
the host's own types.  sin, cos, sqrt and pow are the host's, as in the
program.  Signed zeros follow IEEE 754, since the report prints them.

  report_model.py                      print the model's report
  report_model.py [--crlf] -- CMD...   run CMD and compare its output with the
                                       model's report, CR LF line ends with --crlf
"""

import math
import struct
import subprocess
import sys
from fractions import Fraction

# No __pycache__ beside the sources: set before the first module of tests/ is imported.
sys.dont_write_bytecode = True

import harness  # noqa: E402
from spectrum_tools import facts as spectrum_facts  # noqa: E402

EXTENDED_BITS = 64
DOUBLE_BITS = 53
SINGLE_BITS = 24


def round_to(value, bits):
    """The fraction nearest to value with a significand of the given bits."""
    if value == 0:
        return value
    magnitude = abs(value)
    exponent = magnitude.numerator.bit_length() - magnitude.denominator.bit_length()
    if Fraction(2) ** exponent > magnitude:
        exponent -= 1
    scale = Fraction(2) ** (bits - 1 - exponent)
    scaled = magnitude * scale
    whole, remainder = divmod(scaled.numerator, scaled.denominator)
    twice = 2 * remainder
    if twice > scaled.denominator or (twice == scaled.denominator and whole % 2 == 1):
        whole += 1
    result = whole / scale
    return result if value > 0 else -result


class Extended:
    """A value inside an expression: an exact fraction of 64-bit precision, and
    the sign it has when it is zero."""

    __slots__ = ("value", "negative")

    def __init__(self, value, negative=None):
        self.value = value
        self.negative = value < 0 if negative is None else negative

    @staticmethod
    def of(number):
        if isinstance(number, Extended):
            return number
        number = float(number)
        return Extended(Fraction(number), math.copysign(1.0, number) < 0)

    def __neg__(self):
        return Extended(-self.value, not self.negative)

    def __add__(self, other):
        other = Extended.of(other)
        total = self.value + other.value
        if total == 0:
            # An exact zero sum is +0, but for (-0) + (-0).
            both_negative = self.negative and other.negative
            return Extended(total, both_negative and self.value == 0 and other.value == 0)
        return Extended(round_to(total, EXTENDED_BITS))

    def __sub__(self, other):
        return self + -Extended.of(other)

    def __mul__(self, other):
        other = Extended.of(other)
        product = self.value * other.value
        if product == 0:
            return Extended(product, self.negative != other.negative)
        return Extended(round_to(product, EXTENDED_BITS))

    def __truediv__(self, other):
        other = Extended.of(other)
        return Extended(round_to(self.value / other.value, EXTENDED_BITS))

    def to_double(self):
        if self.value == 0:
            return -0.0 if self.negative else 0.0
        return float(round_to(self.value, DOUBLE_BITS))

    def to_single(self):
        if self.value == 0:
            return -0.0 if self.negative else 0.0
        return float(round_to(self.value, SINGLE_BITS))


def single(number):
    """A constant written in single precision."""
    return Extended.of(number).to_single()


def float_quotient(a, b):
    """a / b of two single-precision values, rounded once to single."""
    return float(round_to(Fraction(a) / Fraction(b), SINGLE_BITS))


POINTS = spectrum_facts.POINTS
SAMPLE_RATE = single(spectrum_facts.SAMPLE_RATE)
TWO_PI = spectrum_facts.TWO_PI
# (ratio of frequency to sample rate, amplitude): each frequency and amplitude
# is held in single precision, and their ratio is a single-precision division.
TONES = [(float_quotient(single(frequency), SAMPLE_RATE), single(amplitude))
         for frequency, amplitude in spectrum_facts.TONES]
# The transform's pi, held in single precision.
TRANSFORM_PI = single(spectrum_facts.TRANSFORM_PI)


def synthesise():
    samples = []
    for i in range(POINTS):
        turn = Extended.of(i) * TWO_PI
        re = 0.0
        for tone, (ratio, amplitude) in enumerate(TONES):
            phase = (turn * ratio).to_double()
            term = Extended.of(math.sin(phase)) * amplitude
            re = (term if tone == 0 else term + re).to_double()
        samples.append([re, 0.0])
    return samples


def complex_mul(a, b):
    re = (Extended.of(a[0]) * b[0] - Extended.of(a[1]) * b[1]).to_double()
    im = (Extended.of(a[0]) * b[1] + Extended.of(a[1]) * b[0]).to_double()
    return [re, im]


def host_cos_sin(angle):
    return math.cos(angle), math.sin(angle)


def transform(x, cos_sin=host_cos_sin):
    """fft of x in place; cos_sin(angle) gives the twiddles' cos and sin,
    the host's unless another maths library's are given."""
    n = len(x)
    stages, t = 1, n // 2
    while t != 1:
        t //= 2
        stages += 1
    for stage in range(stages, 0, -1):
        span = int(math.pow(2.0, stage))
        half = span // 2
        for j in range(half):
            stride = math.pow(2.0, stages - stage)
            arg = (Extended.of(stride) * j).to_double()
            angle = ((Extended.of(2.0) * TRANSFORM_PI) / n * arg).to_double()
            cos, sin = cos_sin(angle)
            twiddle = [cos, -sin]
            for k in range(j, n, span):
                p = k + half
                a = list(x[k])
                x[k] = [(Extended.of(a[0]) + x[p][0]).to_double(),
                        (Extended.of(a[1]) + x[p][1]).to_double()]
                difference = [(Extended.of(a[0]) - x[p][0]).to_double(),
                              (Extended.of(a[1]) - x[p][1]).to_double()]
                x[p] = complex_mul(difference, twiddle)
    j = n // 2
    for i in range(1, n - 1):
        if i < j:
            x[i], x[j] = x[j], x[i]
        k = n // 2
        while j >= k:
            j -= k
            k //= 2
        j += k


def report():
    samples = synthesise()
    transform(samples)
    lines = [spectrum_facts.HEADER]
    for i in range(spectrum_facts.BINS):
        re, im = samples[i]
        power = (Extended.of(math.pow(re, 2.0)) + math.pow(im, 2.0)).to_double()
        amplitude = (Extended.of(math.sqrt(power)) * 2.0 / POINTS).to_single()
        frequency = int(i * SAMPLE_RATE / POINTS)
        lines.append(spectrum_facts.LINE_FORMAT % (i, frequency, amplitude, re, im))
    return "".join(lines)


# Half the report's last digit: how far a printed value may be from the value.
HALF_STEP = 0.00005


def nearest_single(x):
    """The single-precision value nearest to x >= 0 (ties to even); -1 where
    that is infinity."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return -1.0


def shown_single(f):
    return "more than the largest single-precision value" if f < 0 else "%.4f" % f


def amplitude_disagreement(power, real, image, weight_sum=spectrum_facts.POINTS):
    """None where the printed amplitude (Power) is one that the program can
    store from the printed Real and Image, else what they give instead.

    The program stores sqrt(re^2 + im^2) * 2 / weight_sum as a float, from
    the unprinted re and im: each within half a last digit of its printed
    value.  The float it stored is one of those nearest to some point of that
    box, give or take the few units in the last place of double of its own
    arithmetic and of this."""
    re_, im = abs(float(real)), abs(float(image))
    low = math.sqrt(((re_ - HALF_STEP) ** 2 if re_ > HALF_STEP else 0.0) +
                    ((im - HALF_STEP) ** 2 if im > HALF_STEP else 0.0))
    high = math.sqrt((re_ + HALF_STEP) ** 2 + (im + HALF_STEP) ** 2)
    half = weight_sum / 2
    lo = nearest_single(low / half * (1 - 1e-15))
    hi = nearest_single(high / half * (1 + 1e-15))
    power = power.strip(" ")
    nearest = nearest_single(float(power))
    if shown_single(lo) == power or shown_single(hi) == power or \
            (nearest >= lo and (hi < 0 or nearest <= hi) and shown_single(nearest) == power):
        return None
    return shown_single(lo) if shown_single(lo) == shown_single(hi) else f"{shown_single(lo)} to {shown_single(hi)}"


def compare(command, crlf):
    expected = report()
    if crlf:
        expected = expected.replace("\n", "\r\n")
    run = harness.run(command, stdout=subprocess.PIPE, check=False)
    got = run.stdout.decode("ascii", errors="replace")
    if run.returncode != 0:
        print("the program exited with status %d" % run.returncode)
        return 1
    if got == expected:
        print("the program's report matches the model: %d lines" % expected.count("\n"))
        return 0
    got_lines = got.splitlines(keepends=True)
    expected_lines = expected.splitlines(keepends=True)
    differing = [i for i in range(max(len(got_lines), len(expected_lines)))
                 if i >= len(got_lines) or i >= len(expected_lines)
                 or got_lines[i] != expected_lines[i]]
    print("%d of %d lines differ from the model; the first ones:"
          % (len(differing), len(expected_lines)))
    for i in differing[:10]:
        print("line %d\n  model:   %r\n  program: %r" % (
            i + 1,
            expected_lines[i] if i < len(expected_lines) else None,
            got_lines[i] if i < len(got_lines) else None))
    return 1


def main(argv):
    crlf = "--crlf" in argv
    if "--" in argv:
        return compare(argv[argv.index("--") + 1:], crlf)
    sys.stdout.write(report())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
