#!/usr/bin/env python3
"""Checks tools/numpy-spectrum against the program's report.

  numpy_spectrum_test.py TOOL [--fftw FFTW_SPECTRUM] -- PROGRAM...

The tool's report must have the program's shape (header, 512 lines, bin and
frequency columns), the exact transform's values (A, 0 and -A * 512 at the
three peaks, zero elsewhere), amplitudes within the program's own departure
from them, and the same numbers as FFTW's report where that is given.  A
write error must end it with status 1 and one message.
"""

import os
import subprocess
import sys

# bin: (Power, Real, Image) of the exact transform of the test signal.
PEAKS = {10: (1000.0, 0.0, -512000.0), 500: (2000.0, 0.0, -1024000.0), 510: (3000.0, 0.0, -1536000.0)}
# The program's amplitudes depart from the exact ones by at most this much
# (its pi is 3.14159): 0.0012 at bin 510, 0.0026 at bin 254.
PROGRAM_POWER_TOLERANCE = 0.003

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    return done.returncode, done.stdout.decode("ascii"), done.stderr.decode("ascii", "replace")


def lines_of(report):
    """The report's lines without their line ends (CR LF from Windows too)."""
    return report.replace("\r\n", "\n").split("\n")[:-1]


def fields(line):
    return [float(field) for field in line.split(",")]


def main(argv):
    split = argv.index("--")
    options, program = argv[1:split], argv[split + 1 :]
    tool = options[0]
    fftw = options[options.index("--fftw") + 1] if "--fftw" in options else None
    python = sys.executable

    status, report, errors = run([python, tool])
    check(status == 0 and errors == "", "numpy-spectrum: status %d, stderr %r" % (status, errors))
    check(report.endswith("\n") and "\r" not in report, "numpy-spectrum: lines must end with LF alone")
    ours = lines_of(report)

    status, program_report, _ = run(program)
    check(status == 0, "the program ended with status %d" % status)
    theirs = lines_of(program_report)

    check(len(ours) == 513, "numpy-spectrum printed %d lines, not 513" % len(ours))
    check(ours[:1] == theirs[:1], "header %r differs from the program's %r" % (ours[:1], theirs[:1]))
    for bin_number, (line, program_line) in enumerate(zip(ours[1:], theirs[1:])):
        values, program_values = fields(line), fields(program_line)
        where = "bin %d: %r against the program's %r" % (bin_number, line, program_line)
        check(line.split(",")[:2] == program_line.split(",")[:2], where + ": bin or frequency differs")
        check(len(line.split(",")) == 5 and len(line) == 52, where + ": not the report's format")
        check(tuple(values[2:]) == PEAKS.get(bin_number, (0.0, 0.0, 0.0)), where + ": not the exact transform")
        check(abs(values[2] - program_values[2]) <= PROGRAM_POWER_TOLERANCE, where + ": amplitudes too far apart")

    if fftw is not None:
        status, fftw_report, _ = run([fftw])
        fftw_lines = lines_of(fftw_report)
        check(status == 0 and len(fftw_lines) == 513, "fftw_spectrum: status %d, %d lines" % (status, len(fftw_lines)))
        for line, fftw_line in zip(ours, fftw_lines):
            # Both transforms are exact to far below the printed digits; only
            # the sign of a value that prints as zero may differ.
            same = line == fftw_line or (line[:3] != "No." and fields(line) == fields(fftw_line))
            check(same, "%r differs from FFTW's %r" % (line, fftw_line))

    if os.path.exists("/dev/full"):
        with open("/dev/full", "wb") as full:
            done = subprocess.run([python, tool], stdout=full, stderr=subprocess.PIPE, check=False)
        message = done.stderr.decode("ascii", "replace")
        check(
            done.returncode == 1 and message == "numpy-spectrum: write error: No space left on device\n",
            "numpy-spectrum > /dev/full: status %d, stderr %r" % (done.returncode, message),
        )

    for failure in failures[:20]:
        print(failure)
    if len(failures) > 20:
        print("... and %d more" % (len(failures) - 20))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
