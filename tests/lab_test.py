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
             bins, the Hann window and zero-padding, against the same samples
             transformed by numpy and against the closed form of a sine's DFT;
  padding    the padded report's shape: n/2 lines, frequencies k * 5120 / n
             printed exactly, and every fourth bin of 4096 points equal to the
             bin of 1024 points it falls on;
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

import math
import os
import re
import subprocess
import sys
import tempfile

import numpy as np

import harness
from harness import check, failures
from spectrum_tools import facts as spectrum_facts, report as report_format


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
    """The report read by the tools' reader; where it is none the test stops, naming it."""
    try:
        return report_format.parse(report)
    except report_format.ReportError as error:
        check(False, "%s: not a report: %s" % (where, error))
        sys.exit(harness.verdict("spectrum-lab"))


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
    (["--window", "hamming"], '--window "hamming": expected rect or hann'),
    (["--window", ""], '--window "": expected rect or hann'),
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
    (["--noise", "1", "--seed", "18446744073709551616"], '--seed "18446744073709551616": not within 0 to 18446744073709551615'),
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
    (["--window=Hann"], '--window "Hann": expected rect or hann'),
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
    (["--window", "\n"], '--window "\\x0a": expected rect or hann'),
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
        for word in ["--tone F:A", "--window rect|hann", "--pad-to N", "--pi 3.14159|exact", "-h, --help",
                     "plain decimal", "512", "256", "1.25 Hz",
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
                       "--pi=3.14159"]]:
        status, report, errors = run(lab + arguments)
        check(status == 0 and errors == "", "spectrum-lab %r: status %d, stderr %r" % (arguments, status, errors))
        check(report == program_report, "spectrum-lab %r differs from spectrum's report" % arguments)


def samples(tones, window):
    """The program's synthesis, in numpy: each tone's ratio in single precision,
    then the phase i * ratio * 2pi in double; the periodic Hann window."""
    t = np.arange(spectrum_facts.POINTS)
    x = np.zeros(spectrum_facts.POINTS)
    for frequency, amplitude in tones:
        ratio = float(np.float32(frequency) / np.float32(spectrum_facts.SAMPLE_RATE))
        x += amplitude * np.sin(t * ratio * spectrum_facts.TWO_PI)
    if window == "hann":
        x *= 0.5 - 0.5 * np.cos(2 * np.pi * t / spectrum_facts.POINTS)
    return x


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
        # The largest bins that eight tones of 6000 can give (src/lab.cpp
        # says why): half a cycle and a little over 1024 samples, at bin 0;
        # the same just below 2560 Hz, near the top bin of 2^20 points.
        (["--tone", "1.856:6000"] * 8, "rect", 1024, 512),
        (["--tone", "2.207:-6000"] * 8 + ["--window", "hann"], "hann", 1024, 256),
        (["--tone", "2558.144:6000"] * 8 + ["--pad-to", "1048576"], "rect", 1 << 20, 512),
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

    # The worst cases' amplitudes, as src/lab.cpp gives them, below the bound
    # of 96000 that keeps %10.4f at 10 characters.
    for arguments, bin_index, largest in [(["--tone", "1.856:6000"] * 8, 0, 69528.71),
                                          (["--tone", "2.207:6000"] * 8 + ["--window", "hann"], 0, 83099.93)]:
        _, rows = lab_report(lab, *arguments)
        check(int(np.argmax(rows[:, 2])) == bin_index and abs(rows[bin_index, 2] - largest) < 0.01,
              "%s: the largest amplitude is %.4f at bin %d, not %.2f at bin %d"
              % (shown(arguments), np.max(rows[:, 2]), int(np.argmax(rows[:, 2])), largest, bin_index))

    # A tone on bin 200 shows its amplitude there, with fft's own pi too.
    for pi in ["3.14159", "exact"]:
        lines, rows = lab_report(lab, "--tone", "1000:1000", "--pi", pi)
        check(lines[201].split(",")[1:3] == ["1000", " 1000.0000"], "--tone 1000:1000 --pi %s: %r" % (pi, lines[201]))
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


def main(argv):
    checks = ("arguments", "defaults", "values", "padding", "memory")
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
    else:
        check_padding(lab)
    return harness.verdict("spectrum-lab %s" % argv[1], 1000)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
