#!/usr/bin/env python3
"""Checks tools/numpy-spectrum against the program's report.

  numpy_spectrum_test.py TOOL [--fftw FFTW_SPECTRUM] -- PROGRAM...

The tool's report must have the program's shape (header, 512 lines, bin and
frequency columns), the exact transform's values (A, 0 and -A * 512 at the
three peaks, zero elsewhere), amplitudes within the program's own departure
from them, and the same numbers as FFTW's report where that is given.  Every
write that falls short must end it with status 1 and one message, with
Python's buffering and without; a non-blocking pipe read slowly must get the
whole report.  Where numpy cannot be imported it must say which Python ran
and what to run instead.
"""

import fcntl
import os
import resource
import subprocess
import sys
import tempfile
import time

# No __pycache__ beside the sources: set before the first module of tests/ is imported.
sys.dont_write_bytecode = True

import harness  # noqa: E402
from harness import check  # noqa: E402
from spectrum_tools import report as report_format  # noqa: E402
from spectrum_tools.facts import HEADER, LINE_FORMAT, POINTS, SAMPLE_RATE, TONES  # noqa: E402

# bin: (Power, Real, Image) of the exact transform of the test signal: a sine
# of amplitude A on its bin gives A, 0 and -A * POINTS / 2.
PEAKS = {int(frequency * POINTS / SAMPLE_RATE): (amplitude, 0.0, -amplitude * POINTS / 2)
         for frequency, amplitude in TONES}
LINE_LENGTH = len(LINE_FORMAT % (0, 0, 0.0, 0.0, 0.0))
# The program's amplitudes depart from the exact ones by at most this much
# (its pi is 3.14159): 0.0012 at bin 510, 0.0026 at bin 254.
PROGRAM_POWER_TOLERANCE = 0.003


def run(command):
    done = harness.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    return done.returncode, done.stdout.decode("ascii"), done.stderr.decode("ascii", "replace")


def read(report, whose):
    """The report read by the tools' reader; None, and a failure, where it is none."""
    try:
        return report_format.parse(report)
    except report_format.ReportError as error:
        check(False, "%s: not a report: %s" % (whose, error))
        return None


def values(found, k):
    return found.amplitude[k], found.real[k], found.imag[k]


def limited_file(size):
    """Standard output to a file that may grow to size bytes (ulimit -f)."""
    def run_with(command, environment):
        with tempfile.TemporaryFile() as file:
            def limit():
                resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
            done = harness.run(command, stdout=file, stderr=subprocess.PIPE, env=environment,
                               preexec_fn=limit, check=False)
            file.seek(0)
            return done.returncode, file.read(), done.stderr
    return run_with


def device(path):
    def run_with(command, environment):
        with open(path, "wb") as file:
            done = harness.run(command, stdout=file, stderr=subprocess.PIPE, env=environment, check=False)
        return done.returncode, b"", done.stderr
    return run_with


def closed_stdout(command, environment):
    done = harness.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=environment,
                       preexec_fn=lambda: os.close(1), check=False)
    return done.returncode, b"", done.stderr


def slow_nonblocking_pipe(command, environment):
    """A non-blocking pipe that the reader leaves full for a while: each write
    takes what fits (64 KiB at most on Linux) and then fails with EAGAIN."""
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    try:
        # A pipe smaller than the report, where the system lets it shrink.
        fcntl.fcntl(write_end, getattr(fcntl, "F_SETPIPE_SZ", 1031), 4096)
    except OSError:
        pass
    tool = subprocess.Popen(command, stdout=write_end, stderr=subprocess.PIPE, env=environment)
    os.close(write_end)
    time.sleep(0.3)
    chunks = []
    with os.fdopen(read_end, "rb") as pipe:
        while True:
            chunk = pipe.read(1000)
            if not chunk:
                break
            chunks.append(chunk)
            time.sleep(0.001)
    _, errors = harness.communicate(tool, case="numpy-spectrum to a slow non-blocking pipe")
    return tool.returncode, b"".join(chunks), errors


def check_short_writes(python, tool, report):
    """Outputs that take less than the whole report, each with the one line
    it must give, and one that takes it all, slowly."""
    cases = [
        ("a 16 KiB file size limit", limited_file(16384), "File too large"),
        ("/dev/full", device("/dev/full"), "No space left on device"),
        ("a closed standard output", closed_stdout, "standard output is closed"),
        ("a slow non-blocking pipe", slow_nonblocking_pipe, None),
    ]
    for buffering in ("1", None):
        environment = dict(os.environ)
        environment.pop("PYTHONUNBUFFERED", None)
        if buffering:
            environment["PYTHONUNBUFFERED"] = buffering
        for name, run_with, reason in cases:
            where = "numpy-spectrum to %s (PYTHONUNBUFFERED %s)" % (name, buffering or "unset")
            status, written, errors = run_with([python, tool], environment)
            errors = errors.decode("ascii", "replace")
            if reason is None:
                check(status == 0 and errors == "" and written.decode("ascii") == report,
                      "%s: status %d, %d of %d bytes, stderr %r" % (where, status, len(written), len(report), errors))
            else:
                check(status == 1 and errors == "numpy-spectrum: write error: %s\n" % reason,
                      "%s: status %d, stderr %r" % (where, status, errors))
        status, _, errors = device("/dev/full")([python, tool, "-h"], environment)
        check(status == 1 and errors == b"numpy-spectrum: write error: No space left on device\n",
              "numpy-spectrum -h > /dev/full: status %d, stderr %r" % (status, errors))


def check_without_numpy(python, tool):
    """A numpy that cannot be imported, first on the path: the tool names the
    Python that ran it and what to run instead, in one line."""
    with tempfile.TemporaryDirectory() as directory:
        os.mkdir(os.path.join(directory, "numpy"))
        with open(os.path.join(directory, "numpy", "__init__.py"), "w", encoding="ascii") as file:
            file.write("raise ImportError('not here')\n")
        environment = dict(os.environ, PYTHONPATH=directory)
        done = harness.run([python, tool], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=environment, check=False)
    errors = done.stderr.decode("ascii", "replace")
    where = "numpy-spectrum without numpy: status %d, stdout %r, stderr %r" % (done.returncode, done.stdout, errors)
    check(done.returncode == 1 and done.stdout == b"" and errors.count("\n") == 1, where)
    check(errors.startswith("numpy-spectrum: %s has no numpy" % python) and "python3-numpy" in errors, where)
    if os.path.realpath(python) != os.path.realpath("/usr/bin/python3"):
        check(errors.endswith(": /usr/bin/python3 %s\n" % tool), where + ": does not say what to run")


def main(argv):
    split = argv.index("--")
    options, program = argv[1:split], argv[split + 1 :]
    tool = options[0]
    fftw = options[options.index("--fftw") + 1] if "--fftw" in options else None
    python = sys.executable

    status, report, errors = run([python, tool])
    check(status == 0 and errors == "", "numpy-spectrum: status %d, stderr %r" % (status, errors))
    check(report.endswith("\n") and "\r" not in report, "numpy-spectrum: lines must end with LF alone")
    ours = read(report, "numpy-spectrum")

    status, program_report, _ = run(program)
    check(status == 0, "the program ended with status %d" % status)
    theirs = read(program_report, "the program")

    check(report.startswith(HEADER), "header %r is not %r" % (report.split("\n")[0], HEADER))
    check(report.split("\n")[0] == program_report.split("\n")[0].rstrip("\r"),
          "header %r differs from the program's %r" % (report.split("\n")[0], program_report.split("\n")[0]))
    if ours is not None and theirs is not None:
        check(ours.points == POINTS, "numpy-spectrum printed %d bins, not %d" % (ours.bins(), POINTS // 2))
        # The reader takes a blank line after the last bin; the program prints none.
        check(report.count("\n") == 1 + ours.bins(), "numpy-spectrum printed %d lines, not the header and %d bins"
              % (report.count("\n"), ours.bins()))
        for bin_number, (line, program_line) in enumerate(zip(ours.lines, theirs.lines)):
            where = "bin %d: %r against the program's %r" % (bin_number, line, program_line)
            check(line.split(",")[:2] == program_line.split(",")[:2], where + ": bin or frequency differs")
            check(len(line) + 1 == LINE_LENGTH, where + ": not the report's format")
            check(values(ours, bin_number) == PEAKS.get(bin_number, (0.0, 0.0, 0.0)),
                  where + ": not the exact transform")
            check(abs(ours.amplitude[bin_number] - theirs.amplitude[bin_number]) <= PROGRAM_POWER_TOLERANCE,
                  where + ": amplitudes too far apart")

    if fftw is not None:
        status, fftw_report, _ = run([fftw])
        check(status == 0, "fftw_spectrum: status %d" % status)
        fftw_found = read(fftw_report, "fftw_spectrum")
        check(fftw_report.split("\n")[0].rstrip("\r") == report.split("\n")[0],
              "FFTW's header %r differs from %r" % (fftw_report.split("\n")[0], report.split("\n")[0]))
        check(fftw_found is None or (fftw_found.points == POINTS and fftw_report.count("\n") == 1 + POINTS // 2),
              "fftw_spectrum printed %d lines, not the header and %d bins" % (fftw_report.count("\n"), POINTS // 2))
        if ours is not None and fftw_found is not None:
            for k, (line, fftw_line) in enumerate(zip(ours.lines, fftw_found.lines)):
                # Both transforms are exact to far below the printed digits; only
                # the sign of a value that prints as zero may differ.
                same = line == fftw_line or values(ours, k) == values(fftw_found, k)
                check(same, "%r differs from FFTW's %r" % (line, fftw_line))

    check_short_writes(python, tool, report)
    check_without_numpy(python, tool)

    return harness.verdict("numpy-spectrum", 20)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
