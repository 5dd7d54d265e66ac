#!/usr/bin/env python3
"""Checks that every amplitude a report prints is one its program can store
from the Real and Image printed beside it (report_model.amplitude_disagreement),
and that the check finds an amplitude that disagrees.

  report_amplitudes_test.py SPECTRUM LAB [-- EMULATOR...]

The reports of spectrum and of spectrum-lab (other tones, the Hann window,
padded) must agree on every line; edits of the program's report, each an
amplitude moved from what Real and Image give, must be found, with the
amplitudes that Real and Image give.
"""

import sys

# No __pycache__ beside the sources: set before the first module of tests/ is imported.
sys.dont_write_bytecode = True

import harness  # noqa: E402
import report_model  # noqa: E402
from harness import check  # noqa: E402
from spectrum_tools import report as report_format  # noqa: E402


def run(command):
    return harness.output_of(command).decode("ascii")


def disagreements(name, report, weight_sum):
    """(line number, amplitude, what Real and Image give) for each line of the
    report that disagrees; None, and a failure, where it is no report."""
    try:
        found = report_format.parse(report)
    except report_format.ReportError as error:
        check(False, f"{name}: not a report: {error}")
        return None
    given = [report_model.amplitude_disagreement(found.printed[k], found.real[k], found.imag[k], weight_sum)
             for k in range(found.bins())]
    return [(k + 2, found.printed[k], g) for k, g in enumerate(given) if g is not None]


def main(argv):
    if len(argv) < 3 or (len(argv) > 3 and argv[3] != "--"):
        sys.exit(__doc__)
    emulator = argv[4:]
    spectrum, lab = emulator + [argv[1]], emulator + [argv[2]]
    program = run(spectrum)
    # (name, report, the sum of the window's weights that divides |X| / 2)
    reports = [("spectrum", program, 1024)]
    for arguments, weight_sum in ((["--tone", "1002.5:1000"], 1024),
                                  (["--window", "hann"], 512),
                                  (["--tone", "1002.5:1000", "--window", "hann"], 512),
                                  (["--tone", "1002.5:1000", "--pad-to", "4096"], 1024),
                                  (["--window", "hann", "--pad-to", "8192"], 512),
                                  (["--tone", "1000:-6000", "--tone", "1:6000", "--tone", "2559.9:6000"], 1024),
                                  (["--pi", "exact"], 1024)):
        reports.append(("spectrum-lab " + " ".join(arguments), run(lab + arguments), weight_sum))
    for name, report, weight_sum in reports:
        found = disagreements(name, report, weight_sum)
        check(not found, f"{name}: {len(found or [])} amplitudes disagree with Real and Image, "
                         f"first {(found or [])[:3]}")

    lines = program.split("\n")

    def line_with(number, new):
        # A line put in keeps the program's line end: CR LF where it writes
        # text mode (Windows).
        end = "\r" if lines[number - 1].endswith("\r") else ""
        return "\n".join(lines[:number - 1] + [new.rstrip("\r") + end] + lines[number:])

    def sub(number, old, new):
        assert old in lines[number - 1], (number, old)
        return line_with(number, lines[number - 1].replace(old, new, 1))

    # (name, the report edited, its line that disagrees, what Real and Image give)
    cases = [
        ("an amplitude that disagrees", sub(12, "1000.0001", "1000.0101"), 12, "1000.0001"),
        ("2999.9990 at bin 510", sub(512, "2999.9988", "2999.9990"), 512, "2999.9988"),
        ("2999.9987 at bin 510", sub(512, "2999.9988", "2999.9987"), 512, "2999.9988"),
        ("1999.9997 at bin 500", sub(502, "1999.9998", "1999.9997"), 502, "1999.9998"),
        ("1000.0000 at bin 10", sub(12, "1000.0001", "1000.0000"), 12, "1000.0001"),
        ("1000.0002 at bin 10", sub(12, "1000.0001", "1000.0002"), 12, "1000.0001"),
        ("0.0004 at bin 2", sub(4, "0.0003", "0.0004"), 4, "0.0003"),
        ("0.0001 at bin 0", sub(2, "0.0000,", "0.0001,"), 2, "0.0000"),
        ("2^128 for an amplitude, from 2^137 in Real",
         line_with(301, " 299,1495,340282366920938463463374607431768211456.0000,"
                        "174224571863520493293247799005065324265472.0000,         0.0000"), 301,
         "more than the largest single-precision value"),
        ("the largest float for an amplitude, from too small a Real",
         line_with(301, " 299,1495,340282346638528859811704183484516925440.0000,         0.0000,         0.0000"),
         301, "0.0000"),
        ("a Hann report's amplitude read as rect's: half of it", run(lab + ["--window", "hann"]), None, None),
    ]
    for name, report, number, given in cases:
        found = disagreements(name, report, 1024)
        if found is None:
            continue
        if number is None:
            # Read with rect's 1024, the tone's bin 10 shows twice what Real and Image give.
            check(12 in [n for n, _, _ in found], f"{name}: not found: {found[:3]}")
            continue
        check([(n, g) for n, _, g in found] == [(number, given)],
              f"{name}: found {found[:3]}, wanted line {number} giving {given}")
    return harness.verdict("report amplitudes")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
