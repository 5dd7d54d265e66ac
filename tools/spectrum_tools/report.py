"""The one reader of the report's format, for every tool and test that reads
a report of spectrum or of spectrum-lab.

    from spectrum_tools import report
    try:
        found = report.read(0)              # a descriptor, read with a bound
        found = report.parse(data)          # or bytes already read
    except report.ReportError as error:     # "line N: what is wrong"
        ...
    found.points, found.amplitude[k], found.lines[k], found.sha256

The grammar: the header (its two trailing spaces optional), then one line
for each bin 0 to N/2 - 1, N the transform's length (the program's 1024, or
a power of two up to 2^20 that spectrum-lab pads to), each laid out exactly
as the program prints it: "%4d,%4d,%10.4f,%15.4f,%15.4f" at 1024 points;
past it the frequency printed exactly, with log2(N / 1024) decimals.  Line
ends are LF, or CR LF on every line; one blank line may end the report.  No
report of N points is longer than most_bytes(N), and no more is read.  What
the numbers must satisfy among themselves (an amplitude from its Real and
Image) is the program's arithmetic, checked by its tests: every report in
the format is read.  Every number is Python's own (no locale).
"""

import hashlib
import re

from . import facts
from .cli import quoted

HEADER = facts.HEADER.rstrip("\n")
BARE_HEADER = HEADER.rstrip(" ")
LENGTHS = tuple(facts.POINTS << d for d in range(11))  # 1024 to 1048576
WIDTHS = [int(width) for width in re.findall(r"%(\d+)\.?\d*[df]", facts.LINE_FORMAT)]
# The report's own bound on its numbers: an amplitude is a finite float (at
# most 39 digits before the point), so Real and Image have at most 42.
MOST_DIGITS = {"Power": 39, "Real": 42, "Image": 42}
# Until line 2 tells the length, no more than this is read at a time: the
# bound of a longer report is not yet known.
FIRST_READ = 4096

DECIMAL = re.compile(r" *-?[0-9]+\.[0-9]{4}")
WHOLE = re.compile(r" *-?[0-9]+")
FREQUENCY = re.compile(r" *-?[0-9]+(\.[0-9]+)?")
BIN_ZERO = re.compile(r" *0(\.0{1,10})?")


class ReportError(Exception):
    """What makes the input no report: "line N: ..."."""


def decimals_of(points):
    """The Freq column's decimals at a length: 5120 / N Hz needs log2(N / 1024)."""
    return points.bit_length() - facts.POINTS.bit_length()


def frequency_of(bin_number, points):
    """The Freq column as spectrum and spectrum-lab print it: whole hertz
    (truncated) at 1024 points, otherwise exactly, with the decimals needed."""
    if points == facts.POINTS:
        return "%*d" % (WIDTHS[1], int(bin_number * facts.SAMPLE_RATE / points))
    decimals = decimals_of(points)
    return "%*.*f" % (5 + decimals, decimals, bin_number * facts.SAMPLE_RATE / points)


def most_bytes(points):
    """The longest report of points that the format allows: every number as
    wide as it can be, CR LF line ends and one blank line at the end."""
    bins = points // 2
    line = len("%*d" % (WIDTHS[0], bins - 1)) + 1 + len(frequency_of(bins - 1, points)) + 1 + \
        (MOST_DIGITS["Power"] + 5) + 1 + (MOST_DIGITS["Real"] + 6) + 1 + (MOST_DIGITS["Image"] + 6) + 2
    return (len(HEADER) + 2) + bins * line + 2


def _check_decimal(text, number, column, width):
    """A number laid out as "%<width>.4f" prints it, and within the report's bound."""
    digits = text.lstrip(" ").lstrip("-").split(".")[0]
    if len(digits) > MOST_DIGITS[column]:
        raise ReportError(f"line {number}: {column} has {len(digits)} digits before the point; "
                          "no bin of the report is that large")
    if text != "%*.4f" % (width, float(text)):
        raise ReportError(f"line {number}: {column} {quoted(text.lstrip(' '), 20)} is not laid out as the program "
                          f"prints it (%{width}.4f)")


def _shown(text):
    return quoted(text.lstrip(" "), 20)


class Report:
    """A checked report, taken line by line: each bin's line (without its
    end), its frequency in Hz, its amplitude as printed and as a number, its
    Real and Image; the transform's length; whether the lines end in CR LF;
    and, once finished, the SHA-256 of the report as the program prints it
    (LF ends, the full header)."""

    def __init__(self):
        self.lines = []
        self.printed = []
        self.frequency = []
        self.amplitude = []
        self.real = []
        self.imag = []
        self.points = facts.POINTS
        self.crlf = False
        self.sha256 = None
        self._digest = hashlib.sha256((HEADER + "\n").encode("ascii"))
        self._blank = False
        self._taken = 0

    def bins(self):
        return self.points // 2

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
        if number == 2:
            # Bin 0's frequency, 0 with as many decimals as the length needs,
            # tells the length; anything else is named by the checks below.
            field = line.split(",")
            if len(field) == 5 and BIN_ZERO.fullmatch(field[1]):
                self.points = LENGTHS[len(field[1].strip(" ")[2:])]
        if len(self.lines) == self.bins():
            if line == "" and not self._blank:
                self._blank = True
                return
            raise ReportError(f"line {number}: expected the end of the report after bin {self.bins() - 1}")
        self._take_bin(line, number, len(self.lines))
        self._digest.update(line.encode("latin-1") + b"\n")

    def _take_bin(self, line, number, bin_number):
        field = line.split(",")
        if len(field) != 5 or not WHOLE.fullmatch(field[0]) or not FREQUENCY.fullmatch(field[1]) or \
                not all(DECIMAL.fullmatch(f) for f in field[2:]):
            raise ReportError(f"line {number}: expected bin {bin_number} as five comma-separated numbers")
        if field[0] != "%*d" % (WIDTHS[0], bin_number):
            if field[0].lstrip(" ") != str(bin_number):
                raise ReportError(f"line {number}: expected bin {bin_number}, found bin {_shown(field[0])}")
            raise ReportError(f"line {number}: bin {bin_number} is not laid out as the program prints it "
                              f"(%{WIDTHS[0]}d)")
        frequency = frequency_of(bin_number, self.points)
        if field[1] != frequency:
            if field[1].lstrip(" ") != frequency.lstrip(" "):
                raise ReportError(f"line {number}: expected frequency {frequency.lstrip(' ')} for bin {bin_number}, "
                                  f"found {_shown(field[1])}")
            layout = "d" if self.points == facts.POINTS else f".{decimals_of(self.points)}f"
            raise ReportError(f"line {number}: frequency {frequency.lstrip(' ')} is not laid out as the program "
                              f"prints it (%{len(frequency)}{layout})")
        for text, column, width in zip(field[2:], ("Power", "Real", "Image"), WIDTHS[2:]):
            _check_decimal(text, number, column, width)
        if "-" in field[2]:
            raise ReportError(f"line {number}: negative amplitude")
        self.lines.append(line)
        self.printed.append(field[2].strip(" "))
        self.frequency.append(bin_number * facts.SAMPLE_RATE / self.points)
        self.amplitude.append(float(field[2]))
        self.real.append(float(field[3]))
        self.imag.append(float(field[4]))

    def finish(self, partial, cut_short):
        """The end of the input: partial is what follows the last newline;
        cut_short, that the input went on past the bound."""
        number = self._taken + 1
        if partial:
            self.take(partial)
            if not cut_short:
                raise ReportError(f"line {number}: the input ends inside the line, without a newline")
            number += 1
        if cut_short:
            # Whatever the bytes past the bound are, no report reaches them.
            raise ReportError(f"line {number}: more than {most_bytes(self.points)} bytes of input; "
                              f"no report of {'spectrum' if self.points == facts.POINTS else f'{self.points} points'} "
                              "is that long")
        if self._taken == 0:
            raise ReportError("line 1: empty input; expected the header of the report of spectrum")
        if len(self.lines) < self.bins():
            after = "the header" if not self.lines else f"bin {len(self.lines) - 1}"
            raise ReportError(f"line {number}: the report ends after {after}; expected bin {len(self.lines)}")
        self.sha256 = self._digest.hexdigest()
        return self


def _take_chunks(chunks):
    """A Report from the chunks that read(most) yields, read no further than
    the longest report of its length."""
    found = Report()
    pending = b""
    size = 0
    while size <= most_bytes(found.points):
        # Until line 2 has told the length, a little at a time.
        most = most_bytes(found.points) + 1 - size
        chunk = chunks(min(most, FIRST_READ if found._taken < 2 else 1 << 20))
        if not chunk:
            break
        size += len(chunk)
        pending += chunk
        if size > most_bytes(found.points):
            pending = pending[:len(pending) - (size - most_bytes(found.points))]
        lines = pending.split(b"\n")
        pending = lines.pop()
        for line in lines:
            found.take(line.decode("latin-1"))
    return found.finish(pending.decode("latin-1"), size > most_bytes(found.points))


def read(fd):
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

    return _take_chunks(chunks)


def parse(data):
    """The report in bytes (or ASCII text); ReportError where it is none."""
    if isinstance(data, str):
        data = data.encode("latin-1")
    taken = [0]

    def chunks(most):
        chunk = data[taken[0]:taken[0] + most]
        taken[0] += len(chunk)
        return chunk

    return _take_chunks(chunks)
