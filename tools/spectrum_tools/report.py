"""The one reader of the report's format, for every tool and test that reads
a report of spectrum or of spectrum-lab.

    from spectrum_tools import report
    try:
        found = report.read(0)              # a descriptor, read with a bound
        found = report.parse(data)          # or bytes already read
        found = report.parse(data, points=4096, rate=48000, scale="psd")
    except report.ReportError as error:     # "line N: what is wrong"
        ...
    found.points, found.rate, found.nyquist, found.bins()
    found.amplitude[k], found.real[k], found.imag[k], found.lines[k], found.sha256

The grammar: the header (its two trailing spaces optional), then one line
for each bin 0 to N/2 - 1, N the transform's length (a power of two, 2 to
2^24), and bin N/2 too where the scale is power or psd (the Nyquist line).
Each line is laid out as spectrum-lab prints it: "%4d,%4d,%10.4f,%15.4f,
%15.4f", the widths minimums that a wide value widens; the frequency k R / N
of a rate R (1 to 384000 Hz) printed exactly, as "%4d" where the bins are
whole hertz apart, otherwise with the d decimals it needs in 5 + d
characters.  Bin 0's frequency tells d and bin 1's is R / N; the count of
lines tells N, and so R.  Line ends are LF, or CR LF on every line; one
blank line may end the report.  Every number is Python's own (no locale).

What the report does not say, a caller may: the length, the rate, the
scale.  A report of two bins is read as 4 points without the Nyquist line
unless the scale says otherwise (2 points with it); a report of bin 0 alone
(2 points, amplitude) does not tell its rate, and is refused where the
caller needs one and gives none.  A Nyquist line where the scale has none
cannot be told from a bin of a longer report; a count of bins that fits no
length and scale can, and is refused.

The bound follows from the format: at most 2^23 + 1 bins, and no field wider
than its widest value: a finite double (309 digits) for power and psd, its
square root (155) for Real and Image there; for amplitude, a finite float
(39 digits) and Real and Image of at most that times N / 2.  No line is
longer than LONGEST_LINE bytes, no report of N points longer than
most_bytes(N), and no more is read.  What the numbers must satisfy among
themselves (an amplitude from its Real and Image) is the program's
arithmetic, checked by its tests: every report in the format is read.
"""

import hashlib
import math
import re
import sys

from . import facts
from .cli import quoted

HEADER = facts.HEADER.rstrip("\n")
BARE_HEADER = HEADER.rstrip(" ")
WIDTHS = [int(width) for width in re.findall(r"%(\d+)\.?\d*[df]", facts.LINE_FORMAT)]
SCALES = ("amplitude", "power", "psd")
MOST_POINTS = 1 << 24
MOST_BINS = MOST_POINTS // 2 + 1  # with the Nyquist line
HIGHEST_RATE = 384000
# An odd rate at 2^24 points: bins R / 2^24 Hz apart.
MOST_DECIMALS = MOST_POINTS.bit_length() - 1
FLOAT_MAX = float.fromhex("0x1.fffffep+127")
# The most digits before the point of a column, by scale; amplitude's Real
# and Image grow with the length (real_digits).
DOUBLE_DIGITS = len("%.0f" % sys.float_info.max)
ROOT_DIGITS = len("%.0f" % math.sqrt(sys.float_info.max))
POWER_DIGITS = {"amplitude": len("%.0f" % FLOAT_MAX), "power": DOUBLE_DIGITS, "psd": DOUBLE_DIGITS, None: DOUBLE_DIGITS}
# No read goes further than this past the line where a fault is found.
READ_SIZE = 1 << 15

DECIMAL = re.compile(r" *-?[0-9]+\.[0-9]{4}")
WHOLE = re.compile(r" *-?[0-9]+")
FREQUENCY = re.compile(r" *-?[0-9]+(\.[0-9]+)?")
OVERFLOWED = re.compile(r" *-?(inf|nan)")


class ReportError(Exception):
    """What makes the input no report: "line N: ..."."""


def real_digits(points, scale):
    """The most digits before the point of Real and Image: |X| is at most the
    amplitude's float times the weights' sum over 2, at most N / 2."""
    if scale != "amplitude":
        return ROOT_DIGITS
    return len("%.0f" % ((FLOAT_MAX + 2.0 ** 103) * (points // 2)))


def frequency_decimals(rate, points):
    """The decimals that k R / N needs: none while the bins are whole hertz
    apart, one more for each halving below that (as spectrum-lab counts)."""
    decimals, whole = 0, rate & -rate
    while whole < points:
        whole *= 2
        decimals += 1
    return decimals


def _frequency_text(units, decimals):
    """A frequency of units / 10^decimals Hz as the report prints it."""
    if decimals == 0:
        return "%*d" % (WIDTHS[1], units)
    digits = str(units).rjust(decimals + 1, "0")
    return (digits[:-decimals] + "." + digits[-decimals:]).rjust(5 + decimals)


def frequency_of(bin_number, points, rate=int(facts.SAMPLE_RATE)):
    """The Freq column as spectrum and spectrum-lab print it: k R / N Hz,
    exactly, with the decimals needed."""
    decimals = frequency_decimals(rate, points)
    return _frequency_text(bin_number * rate * 10 ** decimals // points, decimals)


def most_bytes(points, rate=int(facts.SAMPLE_RATE), scale="amplitude"):
    """The longest report of points (at rate, or any where None, of the scale,
    or any where None) that the format allows: every number as wide as it
    can be, CR LF line ends and one blank line at the end."""
    bins = points // 2 + (scale != "amplitude")
    if rate is None:
        frequency = 7 + points.bit_length() - 1  # below 192000 Hz, with every decimal
    else:
        frequency = len(frequency_of(bins - 1, points, rate))
    real = real_digits(points, scale)
    line = len("%*d" % (WIDTHS[0], bins - 1)) + 1 + frequency + 1 + (POWER_DIGITS[scale] + 5) + 1 + \
        2 * (real + 6 + 1) - 1 + 2
    return (len(HEADER) + 2) + bins * line + 2


LONGEST_LINE = len("%d" % (MOST_BINS - 1)) + 1 + (7 + MOST_DECIMALS) + 1 + (DOUBLE_DIGITS + 5) + 1 + \
    2 * (ROOT_DIGITS + 6 + 1) - 1 + 2


def _shown(text):
    return quoted(text.lstrip(" "), 20)


def _power_of_two(count):
    return count > 0 and count & (count - 1) == 0


class Report:
    """A checked report, taken line by line: each bin's line (without its
    end), its frequency in Hz, its amplitude (the scale's value) as printed
    and as a number, its Real and Image; the transform's length, the rate
    (None where a report of bin 0 alone does not tell it), whether the last
    line is the Nyquist line; whether the lines end in CR LF; and, once
    finished, the SHA-256 of the report as the program prints it (LF ends,
    the full header).  points, rate and scale, where given, are what the
    report must be."""

    def __init__(self, points=None, rate=None, scale=None, need_rate=False):
        if points is not None and not (2 <= points <= MOST_POINTS and _power_of_two(points)):
            raise ValueError(f"no report has {points} points")
        if rate is not None and not 1 <= rate <= HIGHEST_RATE:
            raise ValueError(f"no report has a rate of {rate} Hz")
        if scale not in SCALES + (None,):
            raise ValueError(f"no scale {scale!r}")
        self.lines = []
        self.printed = []
        self.frequency = []
        self.amplitude = []
        self.real = []
        self.imag = []
        self.points = points
        self.rate = rate
        self.scale = scale
        self.nyquist = None if scale is None else scale != "amplitude"
        self.need_rate = need_rate
        self.crlf = False
        self.sha256 = None
        self.decimals = None
        self._step = None  # bin 1's frequency, in units of 10^-decimals Hz
        self._digest = hashlib.sha256((HEADER + "\n").encode("ascii"))
        self._ended = False
        self._taken = 0
        self._widest = []  # (line, column, digits) each time Real or Image is wider than before
        self._held = None  # line 3 and bin 1's frequency, where it is no rate's R / N

    def bins(self):
        """The lines of bins: N / 2, one more with the Nyquist line."""
        return len(self.lines)

    def bound(self):
        """The most bytes of the report, once its length is known."""
        if self.points is None:
            return None
        return most_bytes(self.points, self.rate, self.scale)

    def _most_lines(self):
        if self.points is not None:
            return self.points // 2 + (self.nyquist is not False)
        return MOST_BINS - (self.nyquist is False)

    def _can_end(self):
        count = len(self.lines)
        if self.points is not None:
            return count in ((self.points // 2,) if self.nyquist is not True else ()) + \
                ((self.points // 2 + 1,) if self.nyquist is not False else ())
        if self.need_rate and count == 1 and self.rate is None:
            return False
        return (self.nyquist is not True and _power_of_two(count)) or \
            (self.nyquist is not False and count >= 2 and _power_of_two(count - 1))

    def _least_points(self):
        """The shortest length the bins so far allow."""
        if self.points is not None:
            return self.points
        return 1 << (2 * len(self.lines) + 1).bit_length()

    def _ends_after(self):
        return "the header" if not self.lines else f"bin {len(self.lines) - 1}"

    def take(self, line):
        """The next line, without its LF."""
        self._taken += 1
        number = self._taken
        if number == 1:
            self.crlf = line.endswith("\r")
        if self.crlf:
            if not line.endswith("\r"):
                raise ReportError(f"line {number}: expected CR LF at the end, as on line 1")
            line = line[:-1]
        if line.endswith("\r"):
            raise ReportError(f"line {number}: CR LF at the end, unlike line 1")
        if "\r" in line:
            raise ReportError(f"line {number}: a carriage return inside the line")
        if number == 1:
            if line not in (HEADER, BARE_HEADER):
                raise ReportError("line 1: expected the header of the report of spectrum")
            return
        if self._held is not None:
            self._judge_bin_one(line)
        if self._ended:
            raise ReportError(f"line {number}: expected the end of the report after {self._ends_after()}")
        if line == "" and self.lines and self._can_end():
            self._ended = True
            self._settle(number)
            return
        if len(self.lines) == self._most_lines():
            raise ReportError(f"line {number}: expected the end of the report after {self._ends_after()}")
        try:
            self._take_bin(line, number, len(self.lines))
        except ReportError as error:
            number_field = line.split(",", 1)[0]
            later = WHOLE.fullmatch(number_field) and int(number_field) >= len(self.lines)
            if self.lines and self._can_end() and not later:
                # The next bin or a later one shows the report goes on; anything else, that it should have ended.
                raise ReportError(f"line {number}: expected the end of the report after {self._ends_after()}, "
                                  f"or {str(error).split(': expected ', 1)[-1]}") from None
            if len(self.lines) == 1 and self.need_rate and self.rate is None:
                raise ReportError(f"{error}; bin 1 tells the rate (it is R/N Hz), which a report of bin 0 alone "
                                  "leaves unknown unless it is given") from None
            raise
        self._digest.update(line.encode("latin-1") + b"\n")

    def _bin_zero(self, text, number):
        """Bin 0's frequency, 0 as the report prints it, tells the decimals."""
        stripped = text.lstrip(" ")
        decimals = len(stripped) - 2 if stripped.startswith("0.") else 0 if stripped == "0" else None
        if self.points is not None and self.rate is not None:
            expected = frequency_decimals(self.rate, self.points)
        elif decimals is not None and decimals <= MOST_DECIMALS and text == _frequency_text(0, decimals) and \
                (self.points is None or decimals < self.points.bit_length()):
            expected = decimals
        else:
            expected = 0
        zero = _frequency_text(0, expected)
        if text != zero:
            if stripped != zero.lstrip(" "):
                raise ReportError(f"line {number}: expected frequency {zero.lstrip(' ')} for bin 0, "
                                  f"found {_shown(text)}")
            self._layout_error(number, zero, expected)
        self.decimals = expected

    def _judge_bin_one(self, line=None):
        number, text = self._held
        field = line.split(",") if line is not None else []
        twice = self._units(field[1]) if len(field) == 5 and FREQUENCY.fullmatch(field[1]) else None
        half = _frequency_text(twice // 2, self.decimals) if twice is not None and twice % 2 == 0 else None
        if half is not None and self._step_of(half):
            raise ReportError(f"line {number}: expected frequency {half.lstrip(' ')} for bin 1, found {_shown(text)}")
        raise ReportError(f"line {number}: frequency {_shown(text)} of bin 1 is no rate's R/N Hz with bin 0's "
                          f"{self.decimals} decimals")

    def _layout_error(self, number, frequency, decimals):
        layout = "d" if decimals == 0 else f".{decimals}f"
        raise ReportError(f"line {number}: frequency {frequency.lstrip(' ')} is not laid out as the program "
                          f"prints it (%{WIDTHS[1] if decimals == 0 else 5 + decimals}{layout})")

    def _units(self, text):
        """A frequency in units of 10^-d Hz, where it has bin 0's d decimals."""
        whole, point, fraction = text.lstrip(" ").partition(".")
        if text.lstrip(" ").startswith("-") or len(fraction) != self.decimals or bool(point) != bool(self.decimals):
            return None
        return int(whole + fraction)

    def _step_of(self, text):
        """A frequency's units where it can be a rate's R / N: an odd multiple
        of 2^-d where d > 0."""
        units = self._units(text)
        if units is None:
            return None
        odd, rest = divmod(units * 2 ** self.decimals, 10 ** self.decimals)
        return units if units > 0 and rest == 0 and (self.decimals == 0 or odd % 2 == 1) else None

    def _bin_one(self, text, number):
        """Bin 1's frequency is R / N."""
        if self.points is not None and self.rate is not None:
            self._step = self.rate * 10 ** self.decimals // self.points
            return True
        self._step = self._step_of(text)
        if self._step is None:
            return False
        if self.points is None and self.rate is not None:
            self._fix_length(number)
        elif self.points is not None:
            self._fix_rate(number)
        return True

    def _fix_length(self, number):
        points, rest = divmod(self.rate * 10 ** self.decimals, self._step)
        if rest or not _power_of_two(points) or not 2 <= points <= MOST_POINTS or \
                frequency_decimals(self.rate, points) != self.decimals:
            raise ReportError(f"line {number}: bin 1 at {self._text(1).lstrip(' ')} Hz is R/N at no length N "
                              f"at {self.rate} Hz")
        self.points = points

    def _fix_rate(self, number):
        rate = self._step * self.points
        if rate % 10 ** self.decimals or not 1 <= rate // 10 ** self.decimals <= HIGHEST_RATE:
            raise ReportError(f"line {number}: bin 1 at {self._text(1).lstrip(' ')} Hz of {self.points} points "
                              f"is a rate of {rate / 10 ** self.decimals:g} Hz; the rates are 1 to "
                              f"{HIGHEST_RATE} Hz")
        self.rate = rate // 10 ** self.decimals

    def _text(self, bin_number):
        return _frequency_text(bin_number * self._step, self.decimals)

    def _take_bin(self, line, number, bin_number):
        field = line.split(",")
        if len(field) != 5 or not WHOLE.fullmatch(field[0]) or not FREQUENCY.fullmatch(field[1]) or \
                not all(DECIMAL.fullmatch(f) for f in field[2:]):
            message = f"line {number}: expected bin {bin_number} as five comma-separated numbers"
            overflowed = [(column, f) for column, f in zip(("Power", "Real", "Image"), field[2:5])
                          if OVERFLOWED.fullmatch(f)]
            if len(field) == 5 and overflowed:
                column, text = overflowed[0]
                message += f"; its {column} is {text.strip()}: the values went past double's range (or an " \
                    "amplitude past single precision's), and no number stands for them"
            raise ReportError(message)
        if field[0] != "%*d" % (WIDTHS[0], bin_number):
            if field[0].lstrip(" ") != str(bin_number):
                raise ReportError(f"line {number}: expected bin {bin_number}, found bin {_shown(field[0])}")
            raise ReportError(f"line {number}: bin {bin_number} is not laid out as the program prints it "
                              f"(%{WIDTHS[0]}d)")
        if bin_number == 0:
            self._bin_zero(field[1], number)
        elif bin_number == 1 and not self._bin_one(field[1], number):
            # Bin 2's frequency, where it is twice a rate's R / N, says what bin 1's should be.
            self._held = (number, field[1])
            return
        frequency = self._text(bin_number) if bin_number else _frequency_text(0, self.decimals)
        if field[1] != frequency:
            if field[1].lstrip(" ") != frequency.lstrip(" "):
                raise ReportError(f"line {number}: expected frequency {frequency.lstrip(' ')} for bin {bin_number}, "
                                  f"found {_shown(field[1])}")
            self._layout_error(number, frequency, self.decimals)
        real_most = real_digits(self.points or MOST_POINTS, self.scale)
        for text, column, width in zip(field[2:], ("Power", "Real", "Image"), WIDTHS[2:]):
            self._check_decimal(text, number, column, width, POWER_DIGITS[self.scale] if column == "Power"
                                else real_most)
        if "-" in field[2]:
            raise ReportError(f"line {number}: negative amplitude")
        self.lines.append(line)
        self.printed.append(field[2].strip(" "))
        self.frequency.append(bin_number * self._step / 10 ** self.decimals if bin_number else 0.0)
        self.amplitude.append(float(field[2]))
        self.real.append(float(field[3]))
        self.imag.append(float(field[4]))

    def _check_decimal(self, text, number, column, width, most):
        """A number laid out as "%<width>.4f" prints it, and within the report's bound."""
        digits = len(text.lstrip(" ").lstrip("-").split(".")[0])
        if digits > most:
            raise ReportError(f"line {number}: {column} has {digits} digits before the point; "
                              "no bin of the report is that large")
        if column != "Power" and digits > WIDTHS[3] - 6 and \
                (not self._widest or digits > self._widest[-1][2]):
            self._widest.append((number, column, digits))
        if text != "%*.4f" % (width, float(text)):
            if column != "Power" and digits > real_digits(self._least_points(), self.scale):
                raise ReportError(f"line {number}: {column} has {digits} digits before the point; "
                                  "no bin of the report is that large")
            raise ReportError(f"line {number}: {column} {quoted(text.lstrip(' '), 20)} is not laid out as the "
                              f"program prints it (%{width}.4f)")

    def _settle(self, number):
        """The length, the rate and the Nyquist line, once the bins are all in."""
        count = len(self.lines)
        if self.points is None:
            nyquist = not _power_of_two(count) if self.nyquist is None else self.nyquist
            points = 2 * (count - nyquist)
            if self.decimals >= points.bit_length():
                # No length so short has that many decimals: 2 bins can be 4 points.
                raise ReportError(f"line {number}: {count} bin{'s' if count > 1 else ''} of {self.decimals} "
                                  "decimals: no report of "
                                  f"{points} points prints so many")
            self.points, self.nyquist = points, nyquist
            if count > 1 and self.rate is None:
                self._fix_rate(number)
        elif self.nyquist is None:
            self.nyquist = count > self.points // 2
        if self.rate is None and self.need_rate:
            raise ReportError(f"line {number}: a report of bin 0 alone does not tell its rate (bin 1 is R/N Hz); "
                              "give it")
        if self.scale is None:
            # Only power and psd print the Nyquist line; amplitude's bound then holds.
            self.scale = "power" if self.nyquist else "amplitude"
        most = real_digits(self.points, self.scale)
        for line, column, digits in self._widest:
            if digits > most:
                raise ReportError(f"line {line}: {column} has {digits} digits before the point; no bin of a "
                                  f"report of {self.points} points is that large")

    def finish(self, partial):
        """The end of the input: partial is what follows the last newline."""
        number = self._taken + 1
        if self._held is not None:
            self._judge_bin_one()
        if partial:
            self.take(partial)
            raise ReportError(f"line {number}: the input ends inside the line, without a newline")
        if self._taken == 0:
            raise ReportError("line 1: empty input; expected the header of the report of spectrum")
        if not self._ended:
            if not self.lines or not self._can_end():
                raise ReportError(f"line {number}: the report ends after {self._ends_after()}; expected bin "
                                  f"{len(self.lines)}" + self._why_more())
            self._settle(number)
        self.sha256 = self._digest.hexdigest()
        return self

    def _why_more(self):
        count = len(self.lines)
        if not self.lines or self.points is not None:
            return ""
        if count == 1:
            return " (bin 1 tells the rate)"
        if self.nyquist is False and _power_of_two(count - 1):
            return f": {count} bins are N/2 + 1, the Nyquist line of a power or psd report, which amplitude has not"
        if self.nyquist is True and _power_of_two(count):
            return f": {count} bins are N/2, without the Nyquist line that {self.scale} has"
        kind = "a power of two of bins" if self.nyquist is False else \
            "a power of two of bins and one more, the Nyquist line" if self.nyquist else \
            "a power of two of bins, or one more with the Nyquist line"
        return f": a report has {kind}"

    def too_long(self, number, most):
        # Whatever the bytes past the bound are, no report reaches them.
        spectrum = self.points == facts.POINTS and self.rate == int(facts.SAMPLE_RATE) and not self.nyquist
        rate = f" at {self.rate} Hz" if self.rate is not None else ""
        return ReportError(f"line {number}: more than {most} bytes of input; no report of "
                           f"{'spectrum' if spectrum else f'{self.points} points{rate}'} is that long")


def _take_chunks(chunks, found):
    """The Report from the chunks that chunks(most) yields, read no further
    than the longest line, and the longest report once its length is known."""
    pending = b""
    size = 0  # the bytes of the lines taken
    while True:
        most = found.bound()
        chunk = chunks(READ_SIZE if most is None else max(1, min(READ_SIZE, most + 1 - size - len(pending))))
        if not chunk:
            break
        pending += chunk
        lines = pending.split(b"\n")
        pending = lines.pop()
        for line in lines:
            most = found.bound()
            if most is not None and size + len(line) + 1 > most:
                raise found.too_long(found._taken + 1, most)
            found.take(line.decode("latin-1"))
            size += len(line) + 1
        most = found.bound()
        if most is not None and size + len(pending) > most:
            raise found.too_long(found._taken + 1, most)
        if len(pending) > LONGEST_LINE:
            found.take(pending[:LONGEST_LINE + 1].decode("latin-1"))
            raise ReportError(f"line {found._taken}: longer than {LONGEST_LINE} bytes; no line of a report is")
    return found.finish(pending.decode("latin-1"))


def read(fd, points=None, rate=None, scale=None, need_rate=False):
    """The report on the descriptor fd, checked line by line as it is read;
    ReportError where it is none, OSError where it cannot be read."""
    import os
    import select

    def chunks(most):
        while True:
            try:
                return os.read(fd, most)
            except BlockingIOError:
                # A non-blocking descriptor, shared with the writer: wait for it.
                select.select([fd], [], [])

    return _take_chunks(chunks, Report(points, rate, scale, need_rate))


def parse(data, points=None, rate=None, scale=None, need_rate=False):
    """The report in bytes (or ASCII text); ReportError where it is none."""
    if isinstance(data, str):
        data = data.encode("latin-1")
    taken = [0]

    def chunks(most):
        chunk = data[taken[0]:taken[0] + most]
        taken[0] += len(chunk)
        return chunk

    return _take_chunks(chunks, Report(points, rate, scale, need_rate))
