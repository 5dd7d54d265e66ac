#!/usr/bin/env python3
"""Runs spectrum-lab as a user does and checks what it prints.

  lab_test.py CHECK SPECTRUM -- LAB...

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
             bin of 1024 points it falls on.
LAB is the command that starts build/spectrum-lab (an emulator first in a
cross build); SPECTRUM is the program, started the same way.
"""

import math
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tools"))
import spectrum_facts  # noqa: E402

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


def report_lines(report):
    """The report's lines without their line ends (CR LF from Windows too)."""
    return report.decode("ascii").replace("\r\n", "\n").split("\n")[:-1]


def lab_report(lab, *arguments):
    """The lab's report as its lines and as rows of numbers."""
    status, report, errors = run(lab + list(arguments))
    where = "spectrum-lab %s" % " ".join(arguments)
    check(status == 0 and errors == "", "%s: status %d, stderr %r" % (where, status, errors))
    lines = report_lines(report)
    check(lines[:1] == [spectrum_facts.HEADER.rstrip("\n")], "%s: header %r" % (where, lines[:1]))
    rows = np.array([[float(field) for field in line.split(",")] for line in lines[1:]])
    return lines, rows


# One bad command line each, and a word its message must contain.
BAD_ARGUMENTS = [
    (["--tone"], "needs a value"),
    (["--tone", "1000"], "F:A"),
    (["--tone", ":1000"], "frequency"),
    (["--tone", "1000:"], "amplitude"),
    (["--tone", "1000x:1000"], "frequency is not a number"),
    (["--tone", "1000:1e3x"], "amplitude is not a number"),
    (["--tone", " 1000:1000"], "frequency"),
    (["--tone", "1000:1000:1"], "amplitude"),
    (["--tone", "nan:1000"], "frequency is not finite"),
    (["--tone", "1000:inf"], "amplitude is not finite"),
    (["--tone", "1e999:1000"], "frequency is too large or too small"),
    (["--tone", "1e-400:1000"], "frequency is too large or too small"),
    (["--tone", "1000:-1e-400"], "amplitude is too large or too small"),
    (["--tone", "-0.5:1000"], "2560"),
    (["--tone", "2560.001:1000"], "2560"),
    (["--tone", "1000:6000.5"], "6000"),
    (["--tone", "1000:-6001"], "6000"),
    (["--tone", "1:1"] * 9, "8 tones"),
    (["--window"], "needs a value"),
    (["--window", "hamming"], "rect or hann"),
    (["--window", "hann", "--window", "hann"], "twice"),
    (["--pad-to", "1000"], "power of two"),
    (["--pad-to", "512"], "power of two"),
    (["--pad-to", "2097152"], "power of two"),
    (["--pad-to", "4096.0"], "power of two"),
    (["--pad-to", "-4096"], "power of two"),
    (["--pad-to", "18446744073709551616"], "power of two"),
    (["--pad-to", "2048", "--pad-to", "4096"], "twice"),
    (["--pi", "3.14"], "3.14159 or exact"),
    (["--pi", "exact", "--pi", "exact"], "twice"),
    (["--tones", "1000:1000"], "unknown"),
    (["-h"], "unknown"),
    (["1000:1000"], "unknown"),
    ([""], "unknown"),
]


# The edges of what is accepted: each prints a report of 513 lines.
EDGE_ARGUMENTS = [
    ["--tone", "0:1"],
    ["--tone", "2560:1"],
    ["--tone", "1000:6000"],
    ["--tone", "1000:-6000"],
    ["--tone", "0x1p10:1e3"],
    ["--tone", "1:1"] * 8,
    ["--pad-to", "1024"],
]


def check_arguments(lab):
    for arguments in EDGE_ARGUMENTS:
        status, output, errors = run(lab + arguments)
        lines = output.replace(b"\r\n", b"\n").split(b"\n")
        expected = 1 + (int(arguments[1]) // 2 if arguments[0] == "--pad-to" else 512)
        check(status == 0 and errors == "" and len(lines) == expected + 1 and lines[-1] == b"",
              "spectrum-lab %r: status %d, %d lines, stderr %r" % (arguments, status, len(lines) - 1, errors))
    for arguments, word in BAD_ARGUMENTS:
        status, output, errors = run(lab + arguments)
        where = "spectrum-lab %r" % arguments
        check(status == 2, "%s: status %d, not 2" % (where, status))
        check(output == b"", "%s: wrote %d bytes on standard output" % (where, len(output)))
        lines = errors.replace("\r\n", "\n").split("\n")
        check(len(lines) == 2 and lines[1] == "" and lines[0].startswith("spectrum-lab: ") and word in lines[0],
              "%s: stderr %r is not one line about %r" % (where, errors, word))

    status, output, errors = run(lab + ["--help"])
    usage = output.decode("ascii")
    check(status == 0 and errors == "", "--help: status %d, stderr %r" % (status, errors))
    check(usage.startswith("Usage: spectrum-lab "), "--help: %r is not a usage" % usage[:40])
    for word in ["--tone F:A", "--window rect|hann", "--pad-to N", "--pi 3.14159|exact", "512", "256", "1.25 Hz"]:
        check(word in usage, "--help does not mention %r" % word)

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
    check(status == 0 and len(report_lines(program_report)) == 513, "spectrum: status %d" % status)
    for arguments in [[], ["--window", "rect", "--pad-to", "1024", "--pi", "3.14159"],
                      ["--tone", "50:1000", "--tone", "2500:2000", "--tone", "2550:3000"]]:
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
        check(abs(rows[k, 2] / skirt - 1) < 0.02, "bin %d: %.4f, not 1000 / (pi |k - 200.5|) = %.4f" % (k, rows[k, 2], skirt))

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
            expected = "%4d" % (k * 5 // 2**decimals) if decimals == 0 else "%*.*f" % (5 + decimals, decimals, k * 5 / 2**decimals)
            if fields[0] != "%4d" % k or fields[1] != expected or len(fields) != 5:
                failures.append("--pad-to %d, bin %d: %r, frequency not %r" % (length, k, line, expected))
                break

    # Padding only interpolates: bin 4k of 4096 points is bin k of 1024.
    _, rows = lab_report(lab, "--tone", "1002.5:1000", "--pi", "exact")
    _, padded = lab_report(lab, "--tone", "1002.5:1000", "--pad-to", "4096", "--pi", "exact")
    check(np.max(np.abs(padded[::4, 2:] - rows[:, 2:])) <= 2 * PRINTED, "--pad-to 4096: bins 4k are not the bins k of 1024")
    check(padded[802, 2] == 1000.0, "--pad-to 4096: 1002.5 Hz is bin 802, %.4f there" % padded[802, 2])


def main(argv):
    if len(argv) < 4 or argv[1] not in ("arguments", "defaults", "values", "padding") or "--" not in argv:
        sys.stderr.write("usage: lab_test.py arguments|defaults|values|padding SPECTRUM -- LAB...\n")
        return 2
    split = argv.index("--")
    spectrum = argv[2:split]
    lab = argv[split + 1 :]
    emulator = lab[:-1]
    if argv[1] == "arguments":
        check_arguments(lab)
    elif argv[1] == "defaults":
        check_defaults(emulator + spectrum, lab)
    elif argv[1] == "values":
        check_values(lab)
    else:
        check_padding(lab)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
