#!/usr/bin/env python3
"""Runs spectrum-lab as a user does and checks what it prints.

  lab_test.py CHECK [--sanitized] SPECTRUM -- LAB...

CHECK is one of
  arguments  bad arguments are refused with one line and status 2, nothing
             on standard output; --help is usage on standard output, status 0;
             a write error is one line and status 1;
  defaults   with no options, and with the defaults spelled out, the lab
             prints the program's report byte for byte;
  values     the report's numbers for a tone on a bin, one halfway between
             bins, each of the five windows and zero-padding, against the
             same samples weighted by scipy.signal.get_window's window and
             transformed by numpy, and against the closed form of a sine's
             DFT (scipy is needed for this one alone);
  padding    the padded report's shape: n/2 lines, frequencies k * 5120 / n
             printed exactly, and every fourth bin of 4096 points equal to the
             bin of 1024 points it falls on;
  inputs     bad files (WAV headers that lie, text that is not numbers, too
             few or too many samples, a fault after many good samples) are
             refused with one line naming the file, status 4, nothing on
             standard output;
  signals    the lab's own signals: a phase, an offset, noise of a seed,
             aliasing above R/2, what more samples resolve and padding does
             not, and Welch's single segment as the one spectrum, byte for
             byte;
  scipy      hidden random signals given as text and WAV files: every scale
             against scipy.signal.periodogram and welch, read through the
             CSV as numpy.genfromtxt reads it; Parseval's sum for psd;
  streaming  an hour of 48 kHz samples on standard input averaged in
             segments within 32 MB (peak RSS), no more than a minute's run
             takes; with --sanitized, where AddressSanitizer's own memory
             counts in and every access is checked, ten minutes against
             the minute alone;
  memory     with its address space limited (RLIMIT_AS), a transform that
             does not fit is one line naming what could not be allocated and
             status 3, and one that fits is a report; so too at every limit
             just above the least the lab starts in.  With --sanitized (a
             build with AddressSanitizer, which reserves terabytes of address
             space at start and so cannot run under such a limit) ASan's own
             cap on one allocation takes the limit's place.
LAB is the command that starts build/spectrum-lab (an emulator first in a
cross build); SPECTRUM is the program, started the same way.
"""

import io
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import threading

import numpy as np

# No __pycache__ beside the sources: set before the first module of tests/ is imported.
sys.dont_write_bytecode = True

import harness  # noqa: E402
from harness import check, failures  # noqa: E402
from spectrum_tools import facts as spectrum_facts, report as report_format  # noqa: E402


# A run takes under 2 s here; the bound is for a lab that hangs.
TIMEOUT = 120


def shown(arguments):
    """Arguments as a failure message shows them: each cut to 60 characters."""
    return " ".join(repr(a) if len(a) <= 60 else repr(a[:60]) + "..." for a in arguments)


def run(command, stdout=None, **options):
    """(status, standard output, standard error) of command; status -1 and a
    failure where it runs past the bound.  The output goes to unnamed files,
    not pipes, so that the run ends when the lab does: under wine, the
    wineserver that the first run starts inherits the lab's descriptors and
    would hold a pipe open for seconds after the lab has gone."""
    with tempfile.TemporaryFile() as output, tempfile.TemporaryFile() as errors:
        try:
            done = subprocess.run(command, stdout=output if stdout is None else stdout, stderr=errors, check=False,
                                  timeout=TIMEOUT, **options)
        except subprocess.TimeoutExpired:
            output.seek(0)
            errors.seek(0)
            failures.append("%s: still running after %d s, killed; it had written %r on standard output, %r on "
                            "standard error" % (shown(command), TIMEOUT, output.read(200), errors.read(200)))
            return -1, b"", ""
        output.seek(0)
        errors.seek(0)
        return done.returncode, output.read(), errors.read().decode("utf-8", "replace")


def read(report, where):
    """The report read by the tools' reader; where it is none the test stops,
    naming it.  The reader also takes a blank line at the end, which the
    program never prints."""
    try:
        found = report_format.parse(report)
    except report_format.ReportError as error:
        check(False, "%s: not a report: %s" % (where, error))
        sys.exit(harness.verdict("spectrum-lab"))
    check(report.count(b"\n") == 1 + found.bins(), "%s: %d lines, not the header and %d bins"
          % (where, report.count(b"\n"), found.bins()))
    return found


def line_width(length, k):
    """A report line's characters: the fields' widths (%4d, the frequency's
    4 or 5 + d, %10.4f, %15.4f, %15.4f) and their commas; a bin number past
    9999 widens the first field."""
    frequency = 4 if length == 1024 else 5 + int(math.log2(length // 1024))
    return len("%4d" % k) + 1 + frequency + 1 + 10 + 1 + 15 + 1 + 15


def lab_report(lab, *arguments):
    """The lab's report as its lines and as rows of numbers; every line as
    wide as its fields' widths make it."""
    status, report, errors = run(lab + list(arguments))
    where = "spectrum-lab %s" % " ".join(arguments)
    check(status == 0 and errors == "", "%s: status %d, stderr %r" % (where, status, errors))
    found = read(report, where)
    lines = [report.split(b"\n")[0].rstrip(b"\r").decode("ascii", "replace")] + found.lines
    check(lines[:1] == [spectrum_facts.HEADER.rstrip("\n")], "%s: header %r" % (where, lines[:1]))
    length = int(arguments[arguments.index("--pad-to") + 1]) if "--pad-to" in arguments else 1024
    for k, line in enumerate(lines[1:]):
        if len(line) != line_width(length, k):
            failures.append("%s: bin %d is %d characters wide, not %d: %r"
                            % (where, k, len(line), line_width(length, k), line))
            break
    rows = np.array([range(found.bins()), found.frequency, found.amplitude, found.real, found.imag]).T
    return lines, rows


# One bad command line each, and what its message must contain.  A number is
# a plain decimal (optional minus, digits, an optional point and fraction, or
# a point and digits), judged by the double it rounds to; what is given shows
# between double quotes, control bytes as \xNN, cut after 40 bytes.
NOT_DECIMAL = "is not a plain decimal number (write it like 2.5 or 1000)"
BAD_ARGUMENTS = [
    (["--tone"], "--tone needs a value"),
    (["--tone", "1000"], '--tone "1000": expected F:A'),
    (["--tone", ":1000"], 'the frequency "" ' + NOT_DECIMAL),
    (["--tone", "1000:"], 'the amplitude "" ' + NOT_DECIMAL),
    (["--tone", "1000x:1000"], 'the frequency "1000x" ' + NOT_DECIMAL),
    (["--tone", "1000:1e3x"], 'the amplitude "1e3x" ' + NOT_DECIMAL),
    (["--tone", " 1000:1000"], 'the frequency " 1000" ' + NOT_DECIMAL),
    (["--tone", "1000 :1000"], 'the frequency "1000 " ' + NOT_DECIMAL),
    (["--tone", "1000:1000:1:2"], 'the phase "1:2" ' + NOT_DECIMAL),
    (["--tone", "1000:1000:"], 'the phase "" ' + NOT_DECIMAL),
    (["--tone", "1000:1000:1e1"], 'the phase "1e1" ' + NOT_DECIMAL),
    (["--tone", "+5:1000"], 'the frequency "+5" ' + NOT_DECIMAL),
    (["--tone", "1,5:1000"], 'the frequency "1,5" ' + NOT_DECIMAL),
    (["--tone", ".:1000"], 'the frequency "." ' + NOT_DECIMAL),
    (["--tone", "-:1000"], 'the frequency "-" ' + NOT_DECIMAL),
    (["--tone", "1.2.3:1000"], 'the frequency "1.2.3" ' + NOT_DECIMAL),
    (["--tone", "1000:--1"], 'the amplitude "--1" ' + NOT_DECIMAL),
    # Other notations of numbers in range, refused for their notation alone.
    (["--tone", "50:5e-324"], '--tone "50:5e-324": the amplitude "5e-324" ' + NOT_DECIMAL),
    (["--tone", "50:0x1p-1074"], 'the amplitude "0x1p-1074" ' + NOT_DECIMAL),
    (["--tone", "1e-310:1"], 'the frequency "1e-310" ' + NOT_DECIMAL),
    (["--tone", "0x1p10:1000"], 'the frequency "0x1p10" ' + NOT_DECIMAL),
    (["--tone", "1000:1E3"], 'the amplitude "1E3" ' + NOT_DECIMAL),
    (["--tone", "nan:1000"], 'the frequency "nan" ' + NOT_DECIMAL),
    (["--tone", "1000:inf"], 'the amplitude "inf" ' + NOT_DECIMAL),
    (["--tone", "1000:-infinity"], 'the amplitude "-infinity" ' + NOT_DECIMAL),
    (["--tone", "1e999:1000"], 'the frequency "1e999" ' + NOT_DECIMAL),
    # Out of range by the double each rounds to: 5120.000000000001 rounds to
    # the double above 5120 (5120 + 2^-40), a decimal of 400 digits to infinity.
    # The frequency's bound is the rate, given before or after the tone.
    (["--tone", "-0.5:1000"], 'the frequency "-0.5" is not within 0 to 5120 Hz, the rate'),
    (["--tone", "5120.001:1000"], 'the frequency "5120.001" is not within 0 to 5120 Hz'),
    (["--tone", "5120.000000000001:1000"], "not within 0 to 5120 Hz"),
    (["--tone", "1000.5:1", "--rate", "1000"], '--tone "1000.5:1": the frequency "1000.5" is not within 0 to 1000 Hz'),
    (["--rate", "8000", "--tone", "8001:1"], 'the frequency "8001" is not within 0 to 8000 Hz'),
    (["--tone", "1000:1:360.0000000001"], 'the phase "360.0000000001" is not within -360 to 360 degrees'),
    (["--tone", "1000:1:-361"], 'the phase "-361" is not within -360 to 360 degrees'),
    (["--tone", "1" + "0" * 400 + ":1000"], 'the frequency "' + "1" + "0" * 39 + '"... is not within'),
    (["--tone", "1000:6000.5"], 'the amplitude "6000.5" is not within -6000 to 6000'),
    (["--tone", "1000:-6001"], 'the amplitude "-6001" is not within -6000 to 6000'),
    (["--tone", "1000:6000.000000000001"], "not within -6000 to 6000"),
    (["--tone", "1000:-" + "9" * 400], "not within -6000 to 6000"),
    (["--tone", "1:1"] * 9, "more than 8 tones"),
    (["--window"], "--window needs a value"),
    (["--window", "hanning"], '--window "hanning": expected rect, hann, hamming, blackman or flattop'),
    (["--window", "boxcar"], '--window "boxcar": expected rect, hann, hamming, blackman or flattop'),
    (["--window", ""], '--window "": expected rect, hann, hamming, blackman or flattop'),
    (["--window", "hann", "--window", "hann"], "--window given twice"),
    (["--pad-to", "1000"], '--pad-to "1000": not a power of two from 2 to 16777216'),
    # A power of two, but fewer points than the samples.
    (["--pad-to", "512"], "--pad-to 512: fewer points than the 1024 samples"),
    (["--samples", "4097", "--pad-to", "4096"], "--pad-to 4096: fewer points than the 4097 samples"),
    (["--pad-to", "1023"], '--pad-to "1023": not a power of two'),
    (["--pad-to", "1048577"], '--pad-to "1048577": not a power of two'),
    (["--pad-to", "33554432"], '--pad-to "33554432": not a power of two from 2 to 16777216'),
    (["--pad-to", "1"], '--pad-to "1": not a power of two from 2'),
    (["--pad-to", "0"], '--pad-to "0": not a power of two'),
    (["--pad-to", "0000"], '--pad-to "0000": not a power of two'),
    (["--pad-to", "00000000000000000000033554432"], '--pad-to "00000000000000000000033554432": not a power of two'),
    (["--pad-to", "18446744073709551616"], '--pad-to "18446744073709551616": not a power of two'),
    (["--pad-to", "1" + "0" * 100], "not a power of two"),
    (["--pad-to", "4096.0"], '--pad-to "4096.0": expected a power of two from 2 to 16777216, in digits'),
    (["--pad-to", "-4096"], '--pad-to "-4096": expected a power of two'),
    (["--pad-to", "+4096"], '--pad-to "+4096": expected a power of two'),
    (["--pad-to", "4e3"], '--pad-to "4e3": expected a power of two'),
    (["--pad-to", ""], '--pad-to "": expected a power of two'),
    (["--pad-to", "2048", "--pad-to", "4096"], "--pad-to given twice"),
    (["--pi", "3.14"], '--pi "3.14": expected 3.14159 or exact'),
    (["--pi", "exact", "--pi", "exact"], "--pi given twice"),
    # The signal's options: counts in digits, decimals plain, each in its range.
    (["--rate", "0"], '--rate "0": not within 1 to 384000'),
    (["--rate", "384001"], '--rate "384001": not within 1 to 384000'),
    (["--rate", "5120.0"], '--rate "5120.0": expected a whole number from 1 to 384000, in digits'),
    (["--rate", "8000", "--rate", "8000"], "--rate given twice"),
    (["--samples", "1"], '--samples "1": not within 2 to 16777216'),
    (["--samples", "16777217"], '--samples "16777217": not within 2 to 16777216'),
    (["--samples", "-4"], '--samples "-4": expected a whole number'),
    (["--offset", "6000.5"], '--offset "6000.5": not within -6000 to 6000'),
    (["--offset", "1e3"], '--offset "1e3": not a plain decimal number'),
    (["--noise", "-0.5"], '--noise "-0.5": not within 0 to 6000'),
    (["--noise", "nan"], '--noise "nan": not a plain decimal number'),
    (["--noise", "1", "--seed", "18446744073709551616"],
     '--seed "18446744073709551616": not within 0 to 18446744073709551615'),
    (["--noise", "1", "--seed", "1" + "0" * 30], "not within 0 to 18446744073709551615"),
    (["--noise", "1", "--seed", "0x10"], '--seed "0x10": expected a whole number from 0 to 18446744073709551615'),
    (["--seed", "7"], "--seed needs --noise: it seeds the noise"),
    (["--scale", "dB"], '--scale "dB": expected amplitude, power or psd'),
    (["--format", "json"], '--format "json": expected report or csv'),
    (["--format", "csv", "--format", "csv"], "--format given twice"),
    (["--segment", "1000"], '--segment "1000": not a power of two from 2 to 16777216'),
    (["--segment", "2048"], "--segment 2048: longer than the 1024 samples"),
    (["--segment", "256", "--overlap", "256"], "--overlap 256: not below the segment's 256 samples"),
    (["--segment", "256", "--overlap", "-1"], '--overlap "-1": expected a whole number'),
    (["--overlap", "4"], "--overlap needs --segment: it is the segments' overlap"),
    (["--segment", "256", "--pad-to", "2048"], "--pad-to cannot be used with --segment: segments are not padded"),
    (["--channel", "2"], "--channel needs --input: it chooses a channel of the input"),
    (["--input", "-", "--channel", "0"], '--channel "0": not within 1 to 65535'),
    # The input is the signal: nothing is synthesised or added to it.
    (["--input", "-", "--tone", "1:1"], "--tone cannot be used with --input: the input is the signal"),
    (["--offset", "1", "--input", "-"], "--offset cannot be used with --input"),
    (["--input", "-", "--noise", "1"], "--noise cannot be used with --input"),
    (["--input", "-", "--input", "-"], "--input given twice"),
    (["--input"], "--input needs a value"),
    (["--tones", "1000:1000"], 'unknown argument "--tones" (spectrum-lab --help tells the options)'),
    (["1000:1000"], 'unknown argument "1000:1000"'),
    ([""], 'unknown argument "" (spectrum-lab --help tells the options)'),
    # -- ends the options, and the lab takes nothing after them.
    (["--", "--tone", "1:1"], 'unexpected argument "--tone" after -- (spectrum-lab takes options only)'),
    (["--tone", "1:1", "--", ""], 'unexpected argument "" after --'),
    (["--", "--"], 'unexpected argument "--" after --'),
    (["--tone", "--"], '--tone "--": expected F:A'),
    # --name=value is --name value, refused as that would be.
    (["--tone="], '--tone "": expected F:A'),
    (["--window=Hann"], '--window "Hann": expected rect, hann, hamming, blackman or flattop'),
    (["--pad-to=4096", "--pad-to", "4096"], "--pad-to given twice"),
    (["--pi=exact", "--pi=exact"], "--pi given twice"),
    (["--tone=1:1"] * 9, "more than 8 tones"),
    (["--tone=1:1=2"], 'the amplitude "1=2" ' + NOT_DECIMAL),
    (["--tones=1:1"], 'unknown argument "--tones=1:1"'),
    (["--help=1"], 'unknown argument "--help=1"'),
    (["--=1"], 'unknown argument "--=1"'),
    (["-h=1"], 'unknown argument "-h=1"'),
    # Quoted as given: escapes shown escaped, nothing that moves the cursor or
    # reorders the line, and a long argument cut.
    (["-x\t\x1b[2J\"\\"], 'unknown argument "-x\\x09\\x1b[2J\\"\\\\" ('),
    (["--" + "y" * 100], 'unknown argument "--' + "y" * 38 + '"... ('),
    (["--window", "\n"], '--window "\\x0a": expected rect, hann, hamming, blackman or flattop'),
]

# Bytes outside ASCII, as a POSIX system hands them to a program: Windows
# hands it its arguments in the ANSI code page instead, where these become
# "?", so there they are not the lab's to show.
BAD_BYTES = [
    (["--tone", b"\xd9\xa1\xd9\xa2:1000"], 'the frequency "\\xd9\\xa1\\xd9\\xa2" ' + NOT_DECIMAL),
    ([b"-x\xe2\x80\xae\xc3\xa9"], 'unknown argument "-x\\xe2\\x80\\xae\\xc3\\xa9" ('),
]


def plain(text):
    """The number as a plain decimal written out in full: 1e-310 as 0.000...1."""
    mantissa, exponent = text.split("e")
    digits = mantissa.replace(".", "")
    point = mantissa.index(".") if "." in mantissa else len(mantissa)
    place = point + int(exponent)
    if place <= 0:
        return "0." + "0" * -place + digits
    return digits[:place] + "0" * (place - len(digits)) + ("." + digits[place:] if place < len(digits) else "")


# The edges of what is accepted: each prints a report of 1024 points, or of N
# with --pad-to N.  Numbers are judged by the double they round to:
# subnormals and values that round to zero or onto a bound are in range.
EDGE_ARGUMENTS = [
    ["--tone", "0:1"],
    ["--tone", "2560:1"],
    ["--tone", "5120:1"],
    ["--tone", "1000:1000:1"],
    ["--tone", "1000:1000:-360", "--tone", "1:1:360"],
    ["--noise", "6000", "--seed", "18446744073709551615", "--offset", "-6000"],
    ["--noise", "0", "--seed", "0000"],
    ["--tone", "1000:6000"],
    ["--tone", "1000:-6000"],
    ["--tone", "-0:1"],
    ["--tone", "1000:-0"],
    ["--tone", "5.:.5"],
    ["--tone", "-.0:-.5"],
    ["--tone", plain("1e-310") + ":1"],
    ["--tone", "50:" + plain("5e-324")],
    ["--tone", "50:" + plain("1e-400")],
    ["--tone", "2560.0000000000000000001:1"],
    ["--tone", "1000:6000.0000000000000000001"],
    ["--tone", "1000:-6000.0000000000000000001"],
    ["--tone", "0" * 400 + "1000:1"],
    ["--tone", "1:1"] * 8,
    ["--pad-to", "1024"],
    ["--pad-to", "0000001024"],
    ["--pad-to", "0" * 100 + "2048"],
    ["--tone", "1:1", "--"],
    ["--pad-to=2048"],
    ["--tone=1:1"] * 8,
    ["--window", "hamming"],
    ["--window", "blackman"],
    ["--pad-to", "2048", "--window=flattop"],
]

# The edges of the rate, the samples and the length, beyond what the tools'
# reader of 5120 Hz reports takes: (arguments, the lines after the header,
# the last line's bin and frequency fields).  k * R / N is printed with the
# decimals it needs: R = 1 = 2^0 needs 12 at 4096 points, 8000 = 125 * 2^6
# 4 at 1024, 384000 = 375 * 2^10 one at 2048.
RATE_EDGES = [
    (["--tone", "8000:1", "--rate", "8000"], 512, " 511,3992.1875"),
    (["--pad-to", "2", "--samples", "2"], 1, "   0,   0"),
    (["--samples", "2", "--scale", "power"], 2, "   1,2560"),
    (["--pad-to", "4096", "--samples", "4096", "--rate", "1"], 2048, "2047,   0.499755859375"),
    (["--pad-to", "2048", "--rate", "384000", "--samples", "1025"], 1024, "1023,191812.5"),
    (["--samples", "3", "--rate", "3"], 2, "   1,   0.75"),
]

# Spellings of one double give one report.
SAME_TONE = [["--tone", "1002.5:1000"], ["--tone", "001002.500000000000000000001:1000.0"],
             ["--tone", "1002.50:" + "0" * 30 + "1000"]]


def check_arguments(lab):
    for arguments in EDGE_ARGUMENTS:
        status, output, errors = run(lab + arguments)
        lengths = [int(a.split("=")[1]) for a in arguments if a.startswith("--pad-to=")]
        expected = int(arguments[1]) if arguments[0] == "--pad-to" else lengths[0] if lengths else 1024
        try:
            points = report_format.parse(output).points
        except report_format.ReportError as error:
            points = str(error)
        if output.count(b"\n") != 1 + expected // 2:
            points = "%d lines" % output.count(b"\n")
        check(status == 0 and errors == "" and points == expected,
              "spectrum-lab %s: status %d, a report of %r points, stderr %r"
              % (shown(arguments), status, points, errors))
    for arguments, lines, last in RATE_EDGES:
        status, output, errors = run(lab + arguments)
        found = output.decode("ascii", "replace").split("\n")
        check(status == 0 and errors == "" and len(found) == lines + 2 and found[-1] == ""
              and found[-2].startswith(last + ","),
              "spectrum-lab %s: status %d, %d lines ending %r, stderr %r, not %d lines, the last %r"
              % (shown(arguments), status, len(found) - 2, found[-2:], errors, lines, last))
    reports = [run(lab + arguments) for arguments in SAME_TONE]
    check(reports[0][0] == 0 and all(report == reports[0] for report in reports),
          "%s: not the same report" % " and ".join(shown(arguments) for arguments in SAME_TONE))
    windows = lab[-1].endswith(".exe")
    for arguments, expected in BAD_ARGUMENTS + ([] if windows else BAD_BYTES):
        status, output, errors = run(lab + arguments)
        where = "spectrum-lab %s" % shown(arguments)
        check(status == 2, "%s: status %d, not 2" % (where, status))
        check(output == b"", "%s: wrote %d bytes on standard output" % (where, len(output)))
        lines = errors.replace("\r\n", "\n").split("\n")
        check(len(lines) == 2 and lines[1] == "" and lines[0].startswith("spectrum-lab: ") and expected in lines[0],
              "%s: stderr %r is not one line with %r" % (where, errors, expected))

    helps = []
    for option in ["--help", "-h"]:
        status, output, errors = run(lab + [option])
        helps.append(output)
        usage = output.decode("ascii")
        check(status == 0 and errors == "", "%s: status %d, stderr %r" % (option, status, errors))
        check(usage.startswith("Usage: spectrum-lab "), "%s: %r is not a usage" % (option, usage[:40]))
        wide = [line for line in usage.split("\n") if len(line) > 79]
        check(wide == [], "%s: lines wider than a terminal of 80 columns: %r" % (option, wide))
        for word in ["--tone F:A", "--window W", "--pad-to N", "--pi 3.14159|exact", "-h, --help",
                     "plain decimal", "512", "256", "1.25 Hz",
                     "  rect      ", "  hann      0.5 - 0.5 cos", "  hamming   0.54 - 0.46 cos",
                     "  blackman  0.42 - 0.5 cos", "  flattop   ", "552.96", "430.08", "220.7528448",
                     "3 when there is not enough memory for the transform or the report",
                     "--tone F:A[:P]", "--offset C", "--noise SIGMA", "--seed S", "--rate R", "--samples N",
                     "--input FILE", "--channel C", "--segment N", "--overlap M", "--scale amplitude|power|psd",
                     "--format report|csv", "4 for an input", "R - F"]:
            check(word in usage, "%s does not mention %r" % (option, word))
    check(helps[0] == helps[1], "-h and --help print different texts")

    # /dev/full takes no byte: the report cannot be written.
    if os.path.exists("/dev/full"):
        for arguments in [[], ["--help"]]:
            with open("/dev/full", "wb") as full:
                done = subprocess.run(lab + arguments, stdout=full, stderr=subprocess.PIPE, check=False)
            errors = done.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
            check(done.returncode == 1 and errors.startswith("spectrum-lab: write error: ") and errors.count("\n") == 1,
                  "spectrum-lab %r > /dev/full: status %d, stderr %r" % (arguments, done.returncode, errors))
    else:
        failures.append("no /dev/full to write to")


def check_defaults(spectrum, lab):
    status, program_report, _ = run(spectrum)
    check(status == 0 and read(program_report, "spectrum").points == 1024, "spectrum: status %d" % status)
    for arguments in [[], ["--"], ["--window", "rect", "--pad-to", "1024", "--pi", "3.14159"],
                      ["--tone", "50:1000", "--tone", "2500:2000", "--tone", "2550:3000"],
                      ["--tone=50:1000", "--tone=2500:2000", "--tone=2550:3000", "--window=rect", "--pad-to=1024",
                       "--pi=3.14159"],
                      ["--rate", "5120", "--samples", "1024", "--scale", "amplitude", "--format", "report"],
                      ["--tone", "50:1000:0", "--tone", "2500:2000:-0", "--tone", "2550:3000:0.0", "--offset", "0",
                       "--noise", "0"],
                      # One segment of Welch's average is the one spectrum; its
                      # samples come from the synthesis of any rate and phase.
                      ["--segment", "1024", "--overlap", "0"]]:
        status, report, errors = run(lab + arguments)
        check(status == 0 and errors == "", "spectrum-lab %r: status %d, stderr %r" % (arguments, status, errors))
        check(report == program_report, "spectrum-lab %r differs from spectrum's report" % arguments)


# The lab's windows by scipy's names.
SCIPY_WINDOWS = {"rect": "boxcar", "hann": "hann", "hamming": "hamming", "blackman": "blackman",
                 "flattop": "flattop"}


def samples(tones, window):
    """The program's synthesis, in numpy: each tone's ratio in single precision,
    then the phase i * ratio * 2pi in double; the window as
    scipy.signal.get_window gives it, periodic over the 1024 samples."""
    from scipy.signal import get_window

    t = np.arange(spectrum_facts.POINTS)
    x = np.zeros(spectrum_facts.POINTS)
    for frequency, amplitude in tones:
        ratio = float(np.float32(frequency) / np.float32(spectrum_facts.SAMPLE_RATE))
        x += amplitude * np.sin(t * ratio * spectrum_facts.TWO_PI)
    return x * get_window(SCIPY_WINDOWS[window], spectrum_facts.POINTS)


def sine_dft(frequency, amplitude, bins):
    """The DFT of amplitude * sin(2 pi frequency t / 5120) over 1024 samples,
    in closed form: (A / 2i) (D(k - c) - D(k + c)), c the cycles in the
    samples, D(x) the sum of exp(-2 pi i x t / 1024) over t, a Dirichlet kernel."""
    n = spectrum_facts.POINTS
    cycles = frequency * n / spectrum_facts.SAMPLE_RATE

    def kernel(x):
        return np.exp(-1j * np.pi * x * (n - 1) / n) * np.sin(np.pi * x) / np.sin(np.pi * x / n)

    return amplitude / 2j * (kernel(bins - cycles) - kernel(bins + cycles))


# Printed to 4 decimals (half a unit: 5e-5); the exact-pi transforms agree
# far below that.  The amplitude is first stored in single precision, half a
# unit in its last place more (3e-5 at 1000, 2.4e-4 at 4000).
PRINTED = 1e-4


def stored_and_printed(amplitude):
    return PRINTED + np.abs(amplitude) * 2.0**-24


def check_values(lab):
    # (arguments, tones, window, length, the amplitude's divisor S / 2)
    cases = [
        (["--tone", "1000:1000"], "rect", 1024, 512),
        (["--tone", "1002.5:1000"], "rect", 1024, 512),
        (["--tone", "1000:1000", "--window", "hann"], "hann", 1024, 256),
        (["--tone", "1002.5:1000", "--window", "hann"], "hann", 1024, 256),
        (["--tone", "1002.5:1000", "--pad-to", "4096"], "rect", 4096, 512),
        (["--tone", "1002.5:1000", "--window", "hann", "--pad-to", "4096"], "hann", 4096, 256),
        (["--tone", "300:-2500", "--tone", "1777.7:6000", "--tone", "0:100", "--pad-to", "2048"], "rect", 2048, 512),
        # The largest bins that eight tones of 6000 can give (src/analysis.h
        # says why): half a cycle and a little over 1024 samples, at bin 0;
        # the same just below 2560 Hz, near the top bin of 2^20 points.
        (["--tone", "1.856:6000"] * 8, "rect", 1024, 512),
        (["--tone", "2.207:-6000"] * 8 + ["--window", "hann"], "hann", 1024, 256),
        (["--tone", "2558.144:6000"] * 8 + ["--pad-to", "1048576"], "rect", 1 << 20, 512),
        # The other windows, each on a bin, between bins and padded, and at
        # its worst case (src/analysis.h); flat-top's negative weights too.
        (["--tone", "1000:1000", "--window", "hamming"], "hamming", 1024, 276.48),
        (["--tone", "1002.5:1000", "--window", "hamming", "--pad-to", "4096"], "hamming", 4096, 276.48),
        (["--tone", "2.151:6000"] * 8 + ["--window", "hamming"], "hamming", 1024, 276.48),
        (["--tone", "1000:1000", "--window", "blackman"], "blackman", 1024, 215.04),
        (["--tone", "1002.5:1000", "--window", "blackman", "--pad-to", "4096"], "blackman", 4096, 215.04),
        (["--tone", "2.268:6000"] * 8 + ["--window", "blackman"], "blackman", 1024, 215.04),
        (["--tone", "1000:1000", "--window", "flattop"], "flattop", 1024, 110.3764224),
        (["--tone", "1002.5:1000", "--tone", "300:-2500", "--window", "flattop", "--pad-to", "4096"], "flattop",
         4096, 110.3764224),
        (["--tone", "2.492:-6000"] * 8 + ["--window", "flattop", "--pad-to", "1048576"], "flattop", 1 << 20,
         110.3764224),
    ]
    for arguments, window, length, divisor in cases:
        tones = [tuple(float(v) for v in arguments[i + 1].split(":")) for i, a in enumerate(arguments) if a == "--tone"]
        where = "spectrum-lab %s --pi exact" % " ".join(arguments)
        _, rows = lab_report(lab, *(arguments + ["--pi", "exact"]))
        bins = np.fft.fft(samples(tones, window), length)[: length // 2]
        check(rows.shape == (length // 2, 5), "%s: %r values" % (where, rows.shape))
        if rows.shape != (length // 2, 5):
            continue
        for column, expected, tolerance in [(2, np.abs(bins) / divisor, stored_and_printed(np.abs(bins) / divisor)),
                                            (3, bins.real, PRINTED), (4, bins.imag, PRINTED)]:
            excess = np.abs(rows[:, column] - expected) - tolerance
            worst = int(np.argmax(excess))
            check(excess[worst] <= 0,
                  "%s: bin %d column %d is %.4f, numpy's fft gives %.6f"
                  % (where, worst, column, rows[worst, column], expected[worst]))

    # The worst cases' amplitudes, as src/analysis.h gives them, below the
    # bound of 96000 (96025.82 for flat-top) that keeps %10.4f at 10
    # characters; lab_report checks every line's width.
    for arguments, bin_index, largest in [(["--tone", "1.856:6000"] * 8, 0, 69528.71),
                                          (["--tone", "2.207:6000"] * 8 + ["--window", "hann"], 0, 83099.93),
                                          (["--tone", "2.151:6000"] * 8 + ["--window", "hamming"], 0, 80758.72),
                                          (["--tone", "2.268:6000"] * 8 + ["--window", "blackman"], 0, 85602.19),
                                          (["--tone", "2.492:6000"] * 8 + ["--window", "flattop"], 0, 95893.17)]:
        _, rows = lab_report(lab, *arguments)
        check(int(np.argmax(rows[:, 2])) == bin_index and abs(rows[bin_index, 2] - largest) < 0.01,
              "%s: the largest amplitude is %.4f at bin %d, not %.2f at bin %d"
              % (shown(arguments), np.max(rows[:, 2]), int(np.argmax(rows[:, 2])), largest, bin_index))

    # A tone on bin 200 shows its amplitude there, with fft's own pi too, and
    # through every window: each divides by its own sum of weights.
    for pi in ["3.14159", "exact"]:
        lines, rows = lab_report(lab, "--tone", "1000:1000", "--pi", pi)
        check(lines[201].split(",")[1:3] == ["1000", " 1000.0000"], "--tone 1000:1000 --pi %s: %r" % (pi, lines[201]))
        for window in SCIPY_WINDOWS:
            windowed, _ = lab_report(lab, "--tone", "1000:1000", "--window", window, "--pi", pi)
            check(windowed[201].split(",")[1:3] == ["1000", " 1000.0000"],
                  "--tone 1000:1000 --window %s --pi %s: %r" % (window, pi, windowed[201]))
        check(np.max(np.delete(rows[:, 2], 200)) < 0.01, "--tone 1000:1000 --pi %s: leaks %.4f"
              % (pi, np.max(np.delete(rows[:, 2], 200))))

    # Halfway between bins 200 and 201: 2/pi of the amplitude in both, and
    # skirts of amplitude / (pi |k - 200.5|), as the closed form has them.
    _, rows = lab_report(lab, "--tone", "1002.5:1000", "--pi", "exact")
    closed = sine_dft(1002.5, 1000.0, np.arange(512))
    check(np.max(np.abs(rows[:, 3] - closed.real)) <= PRINTED and np.max(np.abs(rows[:, 4] - closed.imag)) <= PRINTED,
          "--tone 1002.5:1000: not the closed form of a sine's DFT")
    for k in [200, 201]:
        check(abs(rows[k, 2] - 2 / math.pi * 1000) < 0.5, "bin %d: %.4f, not 2/pi * 1000" % (k, rows[k, 2]))
    for k in [190, 199, 202, 210]:
        skirt = 1000 / (math.pi * abs(k - 200.5))
        check(abs(rows[k, 2] / skirt - 1) < 0.02,
              "bin %d: %.4f, not 1000 / (pi |k - 200.5|) = %.4f" % (k, rows[k, 2], skirt))

    # Hann: the on-bin peak's |X| is halved, the /256 rule gives 1000 back, the
    # neighbours take half of it, and nothing else leaks.
    _, rows = lab_report(lab, "--tone", "1000:1000", "--window", "hann", "--pi", "exact")
    check(abs(rows[200, 4] + 256000) < 0.01 and rows[200, 2] == 1000.0, "hann peak: %r" % rows[200].tolist())
    check(abs(rows[199, 2] - 500) < 0.001 and abs(rows[201, 2] - 500) < 0.001, "hann: bins 199, 201 not 500")
    check(np.max(np.delete(rows[:, 2], [199, 200, 201])) < 0.001, "hann: leaks beyond the main lobe")


def check_padding(lab):
    for length in [1024, 2048, 4096, 1 << 20]:
        arguments = ["--tone", "1002.5:1000", "--pad-to", str(length), "--pi", "exact"]
        lines, _ = lab_report(lab, *arguments)
        check(len(lines) == 1 + length // 2, "--pad-to %d: %d lines, not %d" % (length, len(lines), 1 + length // 2))
        decimals = int(math.log2(length // 1024))
        for k, line in enumerate(lines[1:]):
            fields = line.split(",")
            # Exact: 5120 / n is 5 / 2^decimals.
            if decimals == 0:
                expected = "%4d" % (k * 5 // 2**decimals)
            else:
                expected = "%*.*f" % (5 + decimals, decimals, k * 5 / 2**decimals)
            if fields[0] != "%4d" % k or fields[1] != expected or len(fields) != 5:
                failures.append("--pad-to %d, bin %d: %r, frequency not %r" % (length, k, line, expected))
                break

    # Padding only interpolates: bin 4k of 4096 points is bin k of 1024.
    _, rows = lab_report(lab, "--tone", "1002.5:1000", "--pi", "exact")
    _, padded = lab_report(lab, "--tone", "1002.5:1000", "--pad-to", "4096", "--pi", "exact")
    check(np.max(np.abs(padded[::4, 2:] - rows[:, 2:])) <= 2 * PRINTED,
          "--pad-to 4096: bins 4k are not the bins k of 1024")
    check(padded[802, 2] == 1000.0, "--pad-to 4096: 1002.5 Hz is bin 802, %.4f there" % padded[802, 2])


# The lab's whole address space at 1024 points is some 6 MiB here; 20000 KiB
# leaves room for that, and not for the 16 MiB of bins at 2^20 points.
ADDRESS_SPACE = 20000 * 1024
# What AddressSanitizer adds to standard error for an allocation it refuses
# with allocator_may_return_null=1.
ASAN_REFUSAL = re.compile(r"==\d+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes\n")


def limited(address_space):
    def limit():
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
    return limit


def check_memory(lab, sanitized):
    if sanitized:
        environment = dict(os.environ)
        environment["ASAN_OPTIONS"] = ":".join(
            filter(None, [os.environ.get("ASAN_OPTIONS", ""), "allocator_may_return_null=1",
                          "max_allocation_size_mb=8"]))
        options = {"env": environment}
    else:
        options = {"preexec_fn": limited(ADDRESS_SPACE)}

    def run_limited(arguments):
        status, output, errors = run(lab + arguments, **options)
        return status, output, ASAN_REFUSAL.sub("", errors) if sanitized else errors

    status, output, errors = run_limited(["--pad-to", "1024"])
    check(status == 0 and errors == "" and output.count(b"\n") == 513,
          "--pad-to 1024 with the limit: status %d, %d lines, stderr %r (the limit leaves no room for a run)"
          % (status, output.count(b"\n"), errors))
    status, output, errors = run_limited(["--pad-to", "1048576"])
    expected = "spectrum-lab: not enough memory for the 1048576 points of the transform (16777216 bytes)\n"
    check(status == 3 and output == b"" and errors == expected,
          "--pad-to 1048576 with the limit: status %d, %d bytes out, stderr %r, not status 3 and %r"
          % (status, len(output), errors, expected))
    if sanitized:
        # ASan's cap is for one allocation: the amplitudes, smaller than the
        # bins, cannot fail while the bins fit.
        return

    # Room for the bins and not for the amplitudes after them: a limit
    # 128 KiB larger each time, from the one above, falls into the 2 MiB
    # between within 16 steps; 200 steps is a bound.
    expected = "spectrum-lab: not enough memory for the 524288 amplitudes of the report (2097152 bytes)\n"
    seen = []
    for step in range(1, 201):
        space = ADDRESS_SPACE + step * 128 * 1024
        status, _, errors = run(lab + ["--pad-to", "1048576"], stdout=subprocess.DEVNULL, preexec_fn=limited(space))
        seen.append((space // 1024, status, errors))
        if status != 3 or "points of the transform" not in errors:
            break
    space, status, errors = seen[-1]
    check(status == 3 and errors == expected,
          "--pad-to 1048576 with %d KiB: status %d, stderr %r, not status 3 and %r (limits tried: %s)"
          % (space, status, errors, expected, ", ".join("%d KiB: %d" % (k, s) for k, s, _ in seen)))

    # Just above the least address space the lab starts in, the C++ runtime
    # has found no room for the reserve it throws exceptions from (some 70
    # KiB), and an allocation that fails by throwing ends the lab in abort().
    # At every limit from 64 KiB below the least one to 256 KiB above it,
    # 4 KiB apart, the lab says what it could not allocate, or it does not
    # start: the system cannot load it (status 127, which the lab never
    # gives, or exec fails); no run ends by a signal.  The least one is found
    # by halving, from 512 KiB to the limit above, which the lab starts in.
    def outcome(space):
        try:
            return run(lab + ["--pad-to", "1048576"], preexec_fn=limited(space))
        except OSError:
            return 127, b"", ""

    expected = "spectrum-lab: not enough memory for the 1048576 points of the transform (16777216 bytes)\n"
    low, high = 512 * 1024, ADDRESS_SPACE
    while high - low > 4096:
        middle = (low + high) // 2 // 4096 * 4096
        if outcome(middle)[0] == 127:
            low = middle
        else:
            high = middle
    for space in range(high - 64 * 1024, high + 256 * 1024 + 1, 4096):
        status, output, errors = outcome(space)
        check(status == 127 or (status == 3 and output == b"" and errors == expected),
              "--pad-to 1048576 with %d KiB (the lab starts from %d KiB): status %d, %d bytes out, stderr %r, "
              "not status 3 and %r" % (space // 1024, high // 1024, status, len(output), errors[:200], expected))


# The value column's name for each scale, as the CSV header names it.
CSV_VALUE = {"amplitude": "amplitude", "power": "power", "psd": "psd_per_hz"}


def csv_table(lab, arguments, where, **options):
    """The lab's CSV as numpy.genfromtxt(names=True) reads it, or None (a failure)."""
    status, output, errors = run(lab + arguments + ["--format", "csv"], **options)
    if not check(status == 0 and errors == "", "%s: status %d, stderr %r" % (where, status, errors)):
        return None
    table = np.genfromtxt(io.BytesIO(output), delimiter=",", names=True)
    names = table.dtype.names or ()
    if not check(names[:2] + names[3:] == ("bin", "frequency_hz", "real", "imag", "phase_deg")
                 and names[2:3] in [(value,) for value in CSV_VALUE.values()], "%s: columns %r" % (where, names)):
        return None
    return table


def wav_chunk(tag, data, size=None):
    """A RIFF chunk: its tag, its size (or a lie), its data, a pad byte after an odd size."""
    return tag + struct.pack("<I", len(data) if size is None else size) + data + (b"\0" if len(data) % 2 else b"")


def wav_fmt(tag=1, channels=1, rate=8000, bits=16, block=None, byte_rate=None):
    block = channels * bits // 8 if block is None else block
    return wav_chunk(b"fmt ", struct.pack("<HHIIHH", tag, channels, rate, rate * block if byte_rate is None
                                          else byte_rate, block, bits))


def wav_file(chunks, riff_size=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if riff_size is None else riff_size) + body


def wav_of(samples, rate, kind, channels=1):
    """samples (frames x channels, or one channel) as a WAV file of kind 16 (PCM) or float (32 bits),
    and the values the file holds, as doubles."""
    frames = np.asarray(samples, dtype=float).reshape(len(samples), -1) if channels > 1 else \
        np.asarray(samples, dtype=float).reshape(-1, 1)
    if kind == "16":
        ints = np.round(frames / np.max(np.abs(frames)) * 20000).astype("<i2")
        return wav_file([wav_fmt(1, channels, rate, 16), wav_chunk(b"data", ints.tobytes())]), ints / 32768.0
    floats = frames.astype("<f4")
    return wav_file([wav_fmt(3, channels, rate, 32), wav_chunk(b"data", floats.tobytes())]), floats.astype(float)


def hidden_signal(seed, n, rate):
    """A signal the lab cannot know: a few tones of random frequency, amplitude and phase, and noise."""
    rng = np.random.default_rng(seed)
    t = np.arange(n) / rate
    x = rng.normal(0, 0.05, n) + rng.uniform(-0.3, 0.3)
    for _ in range(rng.integers(1, 5)):
        x += rng.uniform(0.1, 1) * np.sin(2 * np.pi * rng.uniform(0, rate / 2) * t + rng.uniform(0, 2 * np.pi))
    return x


# (kind, samples, rate, channels, arguments): each a hidden signal of its own
# seed, in a file (text: numpy.savetxt %.17g, at --rate, 5120 when none), the
# lab's spectrum of it at the scale and layout given.
SCIPY_CASES = [
    ("text", 1000, 5120, 1, ["--scale", "amplitude"]),
    ("text", 3000, 8000, 1, ["--rate", "8000", "--window", "hann", "--scale", "power", "--pad-to", "8192"]),
    ("text", 4096, 1000, 1, ["--rate", "1000", "--window", "hann", "--scale", "psd"]),
    ("text", 1000, 5120, 1, ["--samples", "700", "--scale", "psd"]),
    ("text", 2500, 5120, 1, ["--window", "hann", "--scale", "amplitude", "--segment", "1024", "--overlap", "0"]),
    ("16", 5000, 44100, 1, ["--scale", "psd"]),
    ("16", 2048, 48000, 2, ["--channel", "2", "--window", "hann", "--scale", "power"]),
    ("16", 4000, 16000, 1, ["--window", "hann", "--scale", "psd", "--segment", "128", "--overlap", "127",
                            "--samples", "3000", "--stdin"]),
    ("float", 3001, 22050, 1, ["--window", "hann", "--scale", "psd", "--segment", "256"]),
    ("float", 10000, 8000, 3, ["--channel", "3", "--scale", "power", "--segment", "512", "--overlap", "100"]),
    ("float", 6000, 8000, 1, ["--window", "hann", "--scale", "amplitude", "--segment", "2048", "--overlap", "1000"]),
]


def option(arguments, name, default):
    return arguments[arguments.index(name) + 1] if name in arguments else default


def welch_mean(x, window, n, overlap):
    """The mean over the segments of each one's transform, as the lab averages Real and Image."""
    step = n - overlap
    starts = range(0, len(x) - n + 1, step)
    return np.mean([np.fft.rfft(x[s:s + n] * window) for s in starts], axis=0)


def check_scipy(lab):
    import scipy.signal

    with tempfile.TemporaryDirectory() as folder:
        for seed, (kind, count, rate, channels, arguments) in enumerate(SCIPY_CASES, start=1):
            arguments = list(arguments)
            signal = np.array([hidden_signal(seed * 10 + c, count, rate) for c in range(channels)]).T
            name = os.path.join(folder, "case%d.%s" % (seed, "txt" if kind == "text" else "wav"))
            if kind == "text":
                np.savetxt(name, signal[:, 0], fmt="%.17g")
                values = signal
            else:
                data, values = wav_of(signal, rate, kind, channels)
                with open(name, "wb") as out:
                    out.write(data)
            x = values[:, int(option(arguments, "--channel", "1")) - 1]
            x = x[:int(option(arguments, "--samples", len(x)))]
            stdin = "--stdin" in arguments
            if stdin:
                arguments.remove("--stdin")
            where = "case %d (%s, %d samples at %d Hz): spectrum-lab --input %s %s" % (
                seed, kind, count, rate, "-" if stdin else name, " ".join(arguments))
            with open(name, "rb") as given:
                table = csv_table(lab, ["--input", "-" if stdin else name, "--pi", "exact"] + arguments, where,
                                  **({"stdin": given} if stdin else {}))
            if table is None:
                continue
            scale = option(arguments, "--scale", "amplitude")
            window_name = {"rect": "boxcar", "hann": "hann"}[option(arguments, "--window", "rect")]
            segment = int(option(arguments, "--segment", 0))
            scaling = "density" if scale == "psd" else "spectrum"
            if segment:
                overlap = int(option(arguments, "--overlap", segment // 2))
                frequencies, reference = scipy.signal.welch(x, rate, window=window_name, nperseg=segment,
                                                            noverlap=overlap, detrend=False, scaling=scaling)
                window = scipy.signal.get_window(window_name, segment)
                bins = welch_mean(x, window, segment, overlap)
                length = segment
            else:
                length = int(option(arguments, "--pad-to", 2 ** math.ceil(math.log2(len(x)))))
                frequencies, reference = scipy.signal.periodogram(x, rate, window=window_name, nfft=length,
                                                                  detrend=False, scaling=scaling)
                bins = np.fft.rfft(x * scipy.signal.get_window(window_name, len(x)), length)
            if scale == "amplitude":
                # 2 |X| / S from the spectrum's |X|^2 / S^2, doubled but at 0 and N/2.
                sides = np.where((np.arange(len(reference)) > 0) & (np.arange(len(reference)) < length // 2), 2, 1)
                reference = (2 * np.sqrt(reference / sides))[:length // 2]
                frequencies, bins = frequencies[:length // 2], bins[:length // 2]
            if not check(len(table) == len(reference),
                         "%s: %d rows, scipy has %d" % (where, len(table), len(reference))):
                continue
            value = table[CSV_VALUE[scale]]
            shown_bins = reference > 1e-12 * np.max(reference)
            error = np.where(shown_bins, np.abs(value - reference) / np.where(shown_bins, reference, 1), 0)
            worst = int(np.argmax(error))
            check(error[worst] <= 1e-9, "%s: bin %d is %r, scipy's %r (relative %.3g)"
                  % (where, worst, value[worst], reference[worst], error[worst]))
            check(np.array_equal(table["bin"], np.arange(len(reference)))
                  and np.allclose(table["frequency_hz"], frequencies, rtol=1e-15, atol=0),
                  "%s: bins or frequencies are not scipy's k * %d / %d" % (where, rate, length))
            peak = np.max(np.abs(bins))
            for column, expected in [("real", bins.real), ("imag", bins.imag)]:
                excess = np.max(np.abs(table[column] - expected))
                check(excess <= 1e-9 * peak, "%s: %s differs from numpy's by %.3g of the peak"
                      % (where, column, excess / peak))
            phase = np.degrees(np.arctan2(table["imag"], table["real"]))
            check(np.array_equal(phase, table["phase_deg"]) or np.max(np.abs(phase - table["phase_deg"])) < 1e-9,
                  "%s: phase_deg is not the angle of real and imag" % where)

        # Parseval: the psd summed over its one-sided bins, times the bin
        # width, is the samples' mean square (rect, no padding).
        for kind, count, rate in [("text", 4096, 5120), ("16", 8192, 48000)]:
            x = hidden_signal(count, count, rate)
            name = os.path.join(folder, "parseval.%s" % ("txt" if kind == "text" else "wav"))
            if kind == "text":
                np.savetxt(name, x, fmt="%.17g")
            else:
                data, values = wav_of(x, rate, kind)
                x = values[:, 0]
                with open(name, "wb") as out:
                    out.write(data)
            # The exact pi: 3.14159's twiddles make a transform that is not
            # quite unitary (2e-8 here).
            rate_option = ["--rate", str(rate)] if kind == "text" else []
            table = csv_table(lab, ["--input", name, "--scale", "psd", "--pi", "exact"] + rate_option,
                              "Parseval, %s" % kind)
            if table is not None:
                total = np.sum(table["psd_per_hz"]) * rate / count
                check(abs(total / np.mean(x ** 2) - 1) <= 1e-12, "Parseval, %s: sum(psd) * df = %r, mean square %r"
                      % (kind, total, np.mean(x ** 2)))

    try:
        import pandas
    except ImportError:
        return
    status, output, _ = run(lab + ["--format", "csv", "--scale", "psd"])
    frame = pandas.read_csv(io.BytesIO(output))
    check(status == 0 and list(frame.columns) == ["bin", "frequency_hz", "psd_per_hz", "real", "imag", "phase_deg"]
          and len(frame) == 513 and frame["frequency_hz"].iloc[-1] == 2560,
          "pandas.read_csv of the lab's CSV: columns %r, %d rows" % (list(frame.columns), len(frame)))


def peak_frequencies(table, column, low, high, fraction=0.5):
    """The frequencies of the local maxima within low ... high hertz above fraction of the largest value."""
    value, frequency = table[column], table["frequency_hz"]
    inside = (frequency >= low) & (frequency <= high)
    top = np.max(value[inside])
    return [frequency[k] for k in range(1, len(value) - 1)
            if inside[k] and value[k] >= fraction * top and value[k] >= value[k - 1] and value[k] > value[k + 1]]


def check_signals(lab):
    # (arguments, bin, its phase in degrees): a cosine on a bin has phase 0,
    # a sine -90, an inverted sine 90, an offset 0 (or 180) at bin 0.
    for arguments, k, expected in [(["--tone", "1000:1000:90"], 200, 0.0), (["--tone", "1000:1000"], 200, -90.0),
                                   (["--tone", "1000:1000:0"], 200, -90.0), (["--tone", "1000:1000:180"], 200, 90.0),
                                   (["--tone", "1000:1000:-90"], 200, 180.0),
                                   (["--tone", "250:10:45", "--rate", "1000", "--samples", "4096"], 1024, -45.0),
                                   (["--tone", "0:0", "--offset", "5"], 0, 0.0),
                                   (["--tone", "0:0", "--offset", "-2.5"], 0, 180.0)]:
        where = "spectrum-lab %s --pi exact" % " ".join(arguments)
        table = csv_table(lab, arguments + ["--pi", "exact"], where)
        if table is not None:
            turn = (table["phase_deg"][k] - expected + 180) % 360 - 180
            check(abs(turn) < 1e-6, "%s: bin %d has phase %r, not %r" % (where, k, table["phase_deg"][k], expected))
            check(int(np.argmax(table["amplitude"])) == k, "%s: the peak is not at bin %d" % (where, k))

    # An offset of C shows at bin 0 as 2 C, as the program doubles bin 0.
    table = csv_table(lab, ["--tone", "0:0", "--offset", "5", "--pi", "exact"], "--offset 5")
    if table is not None:
        check(abs(table["amplitude"][0] - 10) < 1e-12, "--offset 5: bin 0 amplitude %r, not 10" % table["amplitude"][0])

    # Above R/2 a tone lands at R - F.
    for arguments, expected in [(["--tone", "3000:1000"], 2120), (["--tone", "4000:1000", "--window", "hann"], 1120),
                                (["--tone", "5000:1", "--rate", "8000", "--samples", "800"], 3000),
                                (["--tone", "2000:1", "--tone", "9000:1", "--rate", "10000"], None)]:
        where = "spectrum-lab %s" % " ".join(arguments)
        table = csv_table(lab, arguments, where)
        if table is None:
            continue
        found = table["frequency_hz"][int(np.argmax(table["amplitude"]))]
        if expected is None:
            # 9000 Hz at 10000 Hz folds onto 1000 Hz, not onto the other tone.
            peaks = peak_frequencies(table, "amplitude", 0, 5000)
            check(len(peaks) == 2 and abs(peaks[0] - 1000) < 10 and abs(peaks[1] - 2000) < 10,
                  "%s: peaks at %r, not near 1000 and 2000 Hz" % (where, peaks))
        else:
            check(abs(found - expected) < 1e-9, "%s: the peak is at %r Hz, not %r" % (where, found, expected))

    # 2.5 Hz apart: 4096 samples (bins 1.25 Hz apart, each tone's lobe two
    # bins wide) show two peaks; 1024 samples padded to 4096 points show one,
    # the padding adding no resolution.
    tones = ["--tone", "1000:1000", "--tone", "1002.5:1000"]
    for arguments, count in [(["--samples", "4096"], 2), (["--pad-to", "4096"], 1)]:
        table = csv_table(lab, tones + arguments, " ".join(tones + arguments))
        if table is not None:
            peaks = peak_frequencies(table, "amplitude", 990, 1012)
            check(len(peaks) == count, "%s: peaks at %r Hz, not %d" % (" ".join(arguments), peaks, count))

    # Noise of sigma 1 and sigma 3: its mean density 2 sigma^2 / R in a rect
    # psd, its mean square sigma^2 (Parseval), its mean near 0.  The values
    # are fixed by the seed, so the bounds are for a wrong distribution, not
    # for luck: 32767 bins put the mean density within 1% of its expectation
    # at one standard deviation.
    rate, count = 5120, 65536
    outputs = {}
    for sigma, seed in [(1, 7), (3, 7), (1, 8)]:
        arguments = ["--tone", "0:0", "--noise", str(sigma), "--seed", str(seed), "--samples", str(count),
                     "--scale", "psd"]
        where = "spectrum-lab %s" % " ".join(arguments)
        table = csv_table(lab, arguments, where)
        outputs[(sigma, seed)] = run(lab + arguments + ["--format", "csv"])[1]
        if table is None:
            continue
        density = table["psd_per_hz"]
        check(abs(np.mean(density[1:-1]) / (2 * sigma ** 2 / rate) - 1) < 0.05,
              "%s: mean density %r, not near 2 sigma^2 / R = %r"
              % (where, np.mean(density[1:-1]), 2 * sigma ** 2 / rate))
        square = np.sum(density) * rate / count
        check(abs(square / sigma ** 2 - 1) < 0.05, "%s: mean square %r, not near %r" % (where, square, sigma ** 2))
        mean = table["real"][0] / count
        check(abs(mean) < 5 * sigma / math.sqrt(count), "%s: mean %r, not near 0" % (where, mean))
    check(outputs[(1, 7)] != outputs[(1, 8)], "seeds 7 and 8 give the same noise")
    again = run(lab + ["--tone", "0:0", "--noise", "1", "--seed", "7", "--samples", str(count), "--scale", "psd",
                       "--format", "csv"])[1]
    check(again == outputs[(1, 7)] and again != b"", "seed 7 twice: not the same bytes")
    default = run(lab + ["--tone", "0:0", "--noise", "1", "--samples", "64"])[1]
    seed_one = run(lab + ["--tone", "0:0", "--noise", "1", "--seed", "1", "--samples", "64"])[1]
    check(default == seed_one and default != b"", "--noise without --seed is not seed 1")

    # The general synthesis (Welch's, any rate or phase) is the program's,
    # bit for bit: one segment of Welch's average is the one spectrum.
    for arguments in [["--tone", "1777.7:6000", "--tone", "300:-2500", "--tone", "0:100"],
                      ["--tone", "1002.5:1000", "--window", "hann", "--pi", "exact", "--offset", "0.5",
                       "--noise", "2", "--seed", "3"],
                      ["--tone", "2558.144:6000", "--samples", "4096", "--scale", "power", "--format", "csv"]]:
        length = option(arguments, "--samples", "1024")
        single = run(lab + arguments)
        welch = run(lab + arguments + ["--segment", length, "--overlap", "0"])
        check(single[0] == 0 and single == welch, "%s: one segment of %s is not the one spectrum"
              % (" ".join(arguments), length))


# (name, the file's bytes, arguments after --input NAME, status, what the
# one line says after the quoted name).
def bad_files():
    good_fmt = wav_fmt(1, 1, 8000, 16)
    samples = struct.pack("<4h", 1, 2, 3, 4)
    data = wav_chunk(b"data", samples)
    lines = "".join("%d.5\n" % i for i in range(3000))
    return [
        ("truncated.wav", wav_file([good_fmt, data])[:30], [], 4,
         "fmt chunk at byte 12 ends at byte 36 but the file ends at byte 30"),
        ("riff-only.wav", b"RIFF", [], 4, "the file ends at byte 4, inside the 12-byte RIFF header"),
        ("lying-data.wav", wav_file([good_fmt, wav_chunk(b"data", samples, size=10000)]), [], 4,
         "data chunk ends at byte 10044 but the file ends at byte 52"),
        ("lying-fmt.wav", wav_file([wav_chunk(b"fmt ", good_fmt[8:], size=1000), data]), [], 4,
         "fmt chunk at byte 12 ends at byte 1020, past the RIFF chunk's end at byte 52"),
        ("4gb.wav", wav_file([good_fmt, wav_chunk(b"data", samples, size=0xFFFFFFFE)]), [], 4,
         "data chunk ends at byte 4294967338 but the file ends at byte 52"),
        ("zero-channels.wav", wav_file([wav_fmt(1, 0, 8000, 16, block=2), data]), [], 4, "0 channels"),
        ("zero-rate.wav", wav_file([wav_fmt(1, 1, 0, 16), data]), [], 4, "sample rate of 0"),
        ("adpcm.wav", wav_file([wav_fmt(2, 1, 8000, 4, block=1), data]), [], 4, "format tag 0x0002 is not supported"),
        ("no-data.wav", wav_file([good_fmt]), [], 4, "no data chunk: the file ends at byte 36"),
        ("empty-data.wav", wav_file([good_fmt, wav_chunk(b"data", b"")]), [], 4, "no samples: the data chunk is empty"),
        ("channel.wav", wav_file([wav_fmt(1, 2, 8000, 16), data]), ["--channel", "3"], 4,
         "channel 3 was asked for but the file has 2 channels"),
        ("fast.wav", wav_file([wav_fmt(1, 1, 384001, 16), data]), [], 4, "a sample rate of 384001 Hz, above 384000"),
        ("rate.wav", wav_file([good_fmt, data]), ["--rate", "8000"], 2,
         '--rate cannot be used with the WAV file "rate.wav", whose header gives its rate'),
        ("bad-line.txt", b"1.5\nabc\n2\n", [], 4, "line 2 is not a number"),
        ("late.txt", (lines + "1.0x\n").encode(), [], 4, "line 3001 is not a number"),
        ("late-segments.txt", (lines + "nan\n").encode(), ["--segment", "256"], 4, "line 3001 is not a number"),
        ("empty.txt", b"", [], 4, "no samples"),
        ("comments.txt", b"# nothing\n\n   \n", [], 4, "no samples"),
        ("one.txt", b"1\n", [], 4, "1 sample, fewer than the 2 a spectrum needs"),
        ("short.txt", lines.encode(), ["--samples", "4000"], 4, "3000 samples, fewer than --samples 4000"),
        ("segment.txt", lines.encode(), ["--segment", "4096"], 4, "3000 samples, fewer than one --segment of 4096"),
        ("short.wav", wav_file([good_fmt, data]), ["--segment", "8"], 4, "4 samples, fewer than one --segment of 8"),
        ("padded.txt", lines.encode(), ["--pad-to", "2048"], 2,
         '--pad-to 2048: fewer points than the 3000 samples of "padded.txt"'),
    ]


def check_inputs(lab):
    with tempfile.TemporaryDirectory() as folder:
        cases = bad_files()
        # More than one spectrum takes: 2^24 + 1 samples of 8 bits.  Node's
        # WASI (wasi-run, the wasm32 build's emulator) dies of a segmentation
        # fault when a module's memory grows by hundreds of MiB, which the
        # 2^24 samples read before the refusal take: there the file is only
        # averaged in segments, below.
        long_wav = wav_file([wav_fmt(1, 1, 8000, 8), wav_chunk(b"data", bytes(2 ** 24 + 1))])
        if any(os.path.basename(part) == "wasi-run" for part in lab[:-1]):
            with open(os.path.join(folder, "long.wav"), "wb") as out:
                out.write(long_wav)
        else:
            cases.append(("long.wav", long_wav, [], 4, "more than 16777216 samples for one spectrum: take the first "
                          "ones with --samples, or average --segment"))
        cases.append(("missing.wav", None, [], 4, "cannot open: "))
        for name, content, arguments, status_wanted, said in cases:
            if content is not None:
                with open(os.path.join(folder, name), "wb") as out:
                    out.write(content)
            for via_stdin in ([False, True] if content is not None and status_wanted == 4 else [False]):
                given = "-" if via_stdin else name
                where = "spectrum-lab --input %s %s (%s)" % (given, " ".join(arguments), name)
                if via_stdin:
                    with open(os.path.join(folder, name), "rb") as source:
                        status, output, errors = run(lab + ["--input", "-"] + arguments, stdin=source, cwd=folder)
                else:
                    status, output, errors = run(lab + ["--input", name] + arguments, cwd=folder)
                lines = errors.replace("\r\n", "\n").split("\n")
                start = "spectrum-lab: " + ('"%s": ' % given if status_wanted == 4 else "")
                check(status == status_wanted, "%s: status %d, not %d" % (where, status, status_wanted))
                check(output == b"", "%s: wrote %d bytes on standard output" % (where, len(output)))
                check(len(lines) == 2 and lines[1] == "" and lines[0].startswith(start)
                      and said in lines[0],
                      "%s: stderr %r is not one line %r...%r" % (where, errors, start, said))
        # The same long file averaged in segments is taken: its memory is a
        # segment's.
        status, output, errors = run(lab + ["--input", "long.wav", "--segment", "4096", "--format", "csv"],
                                     cwd=folder)
        check(status == 0 and errors == "" and output.count(b"\n") == 2049,
              "long.wav --segment 4096: status %d, %d lines, stderr %r" % (status, output.count(b"\n"), errors))
        # A name is data: quoted, escaped and cut as the refusals show text.
        status, _, errors = run(lab + ["--input", "no\x1b[2J" + "x" * 50])
        check(status == 4 and errors.startswith('spectrum-lab: "no\\x1b[2J' + "x" * 34 + '"...: cannot open: '),
              "a name with an escape: status %d, stderr %r" % (status, errors))


# An hour at 48 kHz, 16 bits: 172800000 samples, 345600000 bytes of data.
HOUR_RATE = 48000
STREAM_LIMIT_KIB = 32 * 1024
# Segments of 16384 samples: 8193 rows of CSV, some 750 kB, far more than a
# pipe holds, so the lab cannot end before its standard output is read.
STREAM_SEGMENT = 16384
STREAM_SECONDS = 600


def streamed_peak(lab, seconds):
    """(status, standard output, standard error, peak RSS in KiB) of the lab
    averaging `seconds` of noise given on its standard input.  The peak is
    the lab's VmHWM, read while it is blocked writing to a pipe that is not
    yet read: the output begins only once every sample has been analysed,
    so the mark covers the whole analysis (rusage's maxrss would count the
    Python process that the lab was forked from)."""
    import select
    rng = np.random.default_rng(seconds)
    second = rng.integers(-20000, 20000, HOUR_RATE).astype("<i2").tobytes()
    size = len(second) * seconds
    header = b"RIFF" + struct.pack("<I", 36 + size) + b"WAVE" + wav_fmt(1, 1, HOUR_RATE, 16) + b"data" + \
        struct.pack("<I", size)
    where = "%d s of samples on standard input" % seconds
    with tempfile.TemporaryFile() as errors:
        child = subprocess.Popen(lab + ["--input", "-", "--segment", str(STREAM_SEGMENT), "--scale", "psd",
                                        "--format", "csv"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=errors)
        try:
            def feed():
                try:
                    child.stdin.write(header)
                    for _ in range(seconds):
                        child.stdin.write(second)
                    child.stdin.close()
                except (BrokenPipeError, ValueError):
                    pass
            feeder = threading.Thread(target=feed, daemon=True)
            feeder.start()
            ready, _, _ = select.select([child.stdout], [], [], STREAM_SECONDS)
            peak = -1
            first = b""
            if not ready:
                failures.append("%s: no output after %d s" % (where, STREAM_SECONDS))
            else:
                first = os.read(child.stdout.fileno(), 1)
                with open("/proc/%d/status" % child.pid) as status:
                    marks = [line.split()[1] for line in status if line.startswith("VmHWM:")]
                peak = int(marks[0]) if marks else -1
                check(peak > 0, "%s: no VmHWM in /proc/%d/status" % (where, child.pid))
            feeder.join(STREAM_SECONDS)
            rest = []
            drainer = threading.Thread(target=lambda: rest.append(child.stdout.read()), daemon=True)
            drainer.start()
            drainer.join(STREAM_SECONDS)
            rest = rest[0] if rest else b""
            child.wait(STREAM_SECONDS)
        except subprocess.TimeoutExpired:
            failures.append("%s: still running after %d s, killed" % (where, STREAM_SECONDS))
            rest = b""
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()
        errors.seek(0)
        return child.returncode, first + rest, errors.read().decode("utf-8", "replace"), peak


def check_streaming(lab, sanitized):
    # The sanitized build (unoptimised, every access checked) takes minutes
    # over an hour of samples: ten minutes against one show the growth there.
    longest = 600 if sanitized else 3600
    results = {}
    for seconds in [60, longest]:
        status, output, errors, peak = streamed_peak(lab, seconds)
        results[seconds] = peak
        check(status == 0 and errors == "" and output.count(b"\n") == STREAM_SEGMENT // 2 + 2,
              "%d s of samples: status %d, %d lines, stderr %r" % (seconds, status, output.count(b"\n"), errors))
    if not sanitized:
        check(results[longest] <= STREAM_LIMIT_KIB, "an hour of samples: peak RSS %d KiB, over %d KiB"
              % (results[longest], STREAM_LIMIT_KIB))
    check(results[longest] <= results[60] + 2048, "%d s of samples: peak RSS %d KiB, a minute's %d KiB: it grows"
          % (longest, results[longest], results[60]))


def main(argv):
    checks = ("arguments", "defaults", "values", "padding", "memory", "inputs", "signals", "scipy", "streaming")
    if len(argv) < 4 or argv[1] not in checks or "--" not in argv:
        sys.stderr.write("usage: lab_test.py %s [--sanitized] SPECTRUM -- LAB...\n" % "|".join(checks))
        return 2
    split = argv.index("--")
    sanitized = argv[2] == "--sanitized"
    spectrum = argv[3 if sanitized else 2:split]
    lab = argv[split + 1 :]
    emulator = lab[:-1]
    if argv[1] == "arguments":
        check_arguments(lab)
    elif argv[1] == "defaults":
        check_defaults(emulator + spectrum, lab)
    elif argv[1] == "values":
        check_values(lab)
    elif argv[1] == "memory":
        check_memory(lab, sanitized)
    elif argv[1] == "inputs":
        check_inputs(lab)
    elif argv[1] == "signals":
        check_signals(lab)
    elif argv[1] == "scipy":
        check_scipy(lab)
    elif argv[1] == "streaming":
        check_streaming(lab, sanitized)
    else:
        check_padding(lab)
    return harness.verdict("spectrum-lab %s" % argv[1], 1000)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
