#!/usr/bin/env python3
"""The report reader and plot-spectrum against spectrum-lab's own reports.

  report_reader_test.py reader --lab LAB...
  report_reader_test.py plot --lab LAB... --tool PLOT-SPECTRUM

reader: for each length, rate and scale of a table, the lab's report is read
and gives the length, the rate, the Nyquist line and the columns of the lab's
CSV of the same run (its numbers to 17 digits): frequencies exactly, the
rest within half the report's last digit.  Then the refusals, each with the
line and the reason.  plot: plot-spectrum draws such reports, its axis to
R/2 and its value axis named by --scale, or refuses with the reader's reason.
"""

import hashlib
import os
import sys
import tempfile

# No bytecode beside the sources: set before the first local import.
sys.dont_write_bytecode = True
import harness  # noqa: E402
from harness import check  # noqa: E402
from spectrum_tools import report as report_format  # noqa: E402

# name, the lab's arguments, what the reader is told, and what it must find:
# (points, rate, the Nyquist line).
READS = [
    ("the program's report", [], {}, (1024, 5120, False)),
    ("2 points: bin 0 alone, its rate unknown", ["--samples", "2"], {}, (2, None, False)),
    ("2 points, the rate given", ["--samples", "2"], {"rate": 5120}, (2, 5120, False)),
    ("2 points of power, the scale given", ["--samples", "2", "--scale", "power"], {"scale": "power"},
     (2, 5120, True)),
    # Two bins without a scale are read as amplitude's 4 points: the same lines.
    ("2 points of power, no scale given", ["--samples", "2", "--scale", "power"], {}, (4, 10240, False)),
    ("4 points at 1 Hz", ["--samples", "4", "--rate", "1", "--tone", "0.25:1"], {}, (4, 1, False)),
    ("4096 points at 44100 Hz", ["--samples", "4096", "--rate", "44100", "--tone", "1000:1"], {},
     (4096, 44100, False)),
    ("2^20 points at 48000 Hz", ["--pad-to", "1048576", "--rate", "48000", "--tone", "1000:1"], {},
     (1048576, 48000, False)),
    ("2^22 points at 384000 Hz", ["--pad-to", "4194304", "--rate", "384000", "--tone", "1000:1"], {},
     (4194304, 384000, False)),
    ("1 Hz, 2^10 points: 10 decimals", ["--rate", "1", "--tone", "0.25:1"], {}, (1024, 1, False)),
    ("power at 48000 Hz", ["--rate", "48000", "--scale", "power", "--tone", "1000:1"], {}, (1024, 48000, True)),
    ("psd at 44100 Hz, the scale given", ["--rate", "44100", "--scale", "psd"], {"scale": "psd"},
     (1024, 44100, True)),
    ("Welch's psd, segments of 256", ["--samples", "4096", "--segment", "256", "--scale", "psd"], {},
     (256, 5120, True)),
    ("the length and rate given", ["--pad-to", "4096"], {"points": 4096, "rate": 5120}, (4096, 5120, False)),
]
# Files for --input: values that widen Real and Image past %15.4f.
WIDE = "\n".join(["123456789012.5", "-98765432109.25", "5.5e11", "0"] * 16) + "\n"


def run_lab(lab, arguments, where):
    done = harness.run(lab + arguments, capture_output=True, check=False, case=where)
    check(done.returncode == 0 and not done.stderr, f"{where}: the lab's status {done.returncode}, {done.stderr!r}")
    return done.stdout


def csv_rows(lab, arguments, where):
    """The lab's CSV of the same run: (bin, frequency, value, real, imag) of each row."""
    table = run_lab(lab, arguments + ["--format", "csv"], where + ", CSV").decode("ascii").splitlines()[1:]
    return [tuple(float(x) for x in row.split(",")[:5]) for row in table]


def close(printed, exact, column):
    """A number printed with 4 decimals from exact: within half the last
    digit, or the value's own rounding where it is wider (amplitude's float)."""
    slack = 0.00005 + abs(exact) * (2.0 ** -23 if column == "value" else 2.0 ** -52)
    return abs(printed - exact) <= slack


def with_fields(data, number, fields):
    """The report with line number's fields (counted from 0) replaced."""
    lines = data.split(b"\n")
    line = lines[number - 1].split(b",")
    for at, field in fields.items():
        line[at] = field
    lines[number - 1] = b",".join(line)
    return b"\n".join(lines)


def check_read(name, data, told, expected, rows):
    try:
        found = report_format.parse(data, **told)
    except report_format.ReportError as error:
        check(False, f"{name}: refused: {error}")
        return None
    points, rate, nyquist = expected
    check((found.points, found.rate, found.nyquist) == expected,
          f"{name}: read as {found.points} points at {found.rate} Hz, Nyquist line {found.nyquist}, "
          f"not {points} at {rate}, {nyquist}")
    check(found.bins() == len(rows) == points // 2 + nyquist,
          f"{name}: {found.bins()} bins, the CSV {len(rows)}, expected {points // 2 + nyquist}")
    for k, row in enumerate(rows[:found.bins()]):
        got = (k, found.frequency[k], found.amplitude[k], found.real[k], found.imag[k])
        wrong = [column for column, g, e in zip(("bin", "frequency", "value", "real", "imag"), got, row)
                 if not (g == e if column in ("bin", "frequency") else close(g, e, column))]
        if wrong:
            check(False, f"{name}: bin {k} reads {got}, the CSV has {row}: {wrong}")
            break
    check(found.sha256 == hashlib.sha256(data.replace(b"\r\n", b"\n")).hexdigest(),
          f"{name}: SHA-256 {found.sha256} is not the report's")
    return found


def test_reader(lab, work):
    reports = {}
    for name, arguments, told, expected in READS:
        data = run_lab(lab, arguments, name)
        reports[name] = data
        check_read(name, data, told, expected, csv_rows(lab, arguments, name))
    wide = os.path.join(work, "wide.txt")
    with open(wide, "w", encoding="ascii") as file:
        file.write(WIDE)
    arguments = ["--input", wide, "--rate", "8000"]
    data = run_lab(lab, arguments, "widened")
    check(len(max(data.split(b"\n"), key=len)) > 60, f"widened: no line is wider than the format's minimum: {data!r}")
    check_read("widened fields: an --input of 1e11", data, {}, (64, 8000, False), csv_rows(lab, arguments, "widened"))
    crlf = reports["4096 points at 44100 Hz"].replace(b"\n", b"\r\n")
    found = check_read("CR LF line ends", crlf, {}, (4096, 44100, False),
                       csv_rows(lab, READS[6][1], "CR LF"))
    check(found is not None and found.crlf, "CR LF line ends: not said so")

    big = os.path.join(work, "big.txt")
    with open(big, "w", encoding="ascii") as file:
        file.write("1e308\n" * 4)
    huge = os.path.join(work, "huge.txt")
    with open(huge, "w", encoding="ascii") as file:
        file.write("1e300\n-1e300\n1e300\n1e300\n")
    program = reports["the program's report"]
    lines = program.split(b"\n")
    power = reports["power at 48000 Hz"]
    power_5120 = run_lab(lab, ["--scale", "power"], "power at 5120 Hz")
    nan = os.path.join(work, "nan.txt")
    with open(nan, "w", encoding="ascii") as file:
        file.write("1e308\n1e308\n-1e308\n-1e308\n")
    padded = run_lab(lab, ["--pad-to", "2048"], "padded")
    at_1024 = run_lab(lab, ["--rate", "1024"], "1024 Hz")
    two = run_lab(lab, ["--samples", "2", "--rate", "1"], "2 points at 1 Hz")
    refusals = [
        ("a power report without its Nyquist line, the scale given", b"\n".join(power.split(b"\n")[:-2]) + b"\n",
         {"scale": "power"}, "line 514: the report ends after bin 511; expected bin 512: 512 bins are N/2, without "
                             "the Nyquist line that power has"),
        ("a Nyquist line where amplitude has none, the scale given",
         program + power_5120.split(b"\n")[-2] + b"\n", {"scale": "amplitude"},
         "line 515: the report ends after bin 512; expected bin 513: 513 bins are N/2 + 1, the Nyquist line"),
        ("a count of bins that fits no length", b"\n".join(lines[:-11]) + b"\n", {},
         "line 504: the report ends after bin 501; expected bin 502: a report has a power of two of bins, or one "
         "more with the Nyquist line"),
        ("a rate past 384000 Hz", b"\n".join(lines[:1] + [
            line[:5] + b"%4d" % (int(line[5:9]) * 1000) + line[9:] if line else line
            for line in at_1024.split(b"\n")[1:]]), {},
         "line 514: bin 1 at 1000 Hz of 1024 points is a rate of 1.024e+06 Hz; the rates are 1 to 384000 Hz"),
        ("bin 1 at no rate's R/N", padded.replace(b"\n   1,   2.5,", b"\n   1,   3.0,", 1), {},
         "line 3: expected frequency 2.5 for bin 1, found '3.0'"),
        ("more decimals than 2 points have", two.replace(b"   0,   0.0,", b"   0,   0.00,", 1), {},
         "line 3: 1 bin of 2 decimals: no report of 2 points prints so many"),
        ("a rate the report is not at", reports["power at 48000 Hz"], {"rate": 44100},
         "line 3: bin 1 at 46.875 Hz is R/N at no length N at 44100 Hz"),
        ("a length the report is not of", program, {"points": 2048},
         "line 514: the report ends after bin 511; expected bin 512"),
        ("bin 0 alone where the rate is needed", reports["2 points: bin 0 alone, its rate unknown"],
         {"need_rate": True}, "line 3: the report ends after bin 0; expected bin 1 (bin 1 tells the rate)"),
        ("an amplitude past single precision", run_lab(lab, ["--input", big, "--rate", "8"], "inf"), {},
         "line 2: expected bin 0 as five comma-separated numbers; its Power is inf"),
        ("nan from inf - inf", run_lab(lab, ["--input", nan, "--rate", "8", "--scale", "power"], "nan"), {},
         "line 3: expected bin 1 as five comma-separated numbers; its Power is -nan"),
        ("power past double's range", run_lab(lab, ["--input", huge, "--rate", "8", "--scale", "psd"], "psd inf"),
         {}, "line 2: expected bin 0 as five comma-separated numbers; its Power is inf"),
        ("Real wider than power allows", with_fields(power, 5, {3: b"9" * 156 + b".0000", 4: b"0.0000"}), {},
         "line 5: Real has 156 digits before the point"),
        ("Real wider than amplitude allows at 1024 points, found at the end",
         with_fields(program, 301, {3: b"%15.4f" % 1e43}), {},
         "line 301: Real has 44 digits before the point; no bin of a report of 1024 points is that large"),
        ("a line past the longest", program[:60] + b"1" * (report_format.LONGEST_LINE + 10), {},
         "line 2: expected bin 0 as five comma-separated numbers"),
    ]
    for name, data, told, message in refusals:
        try:
            found = report_format.parse(data, **told)
            check(False, f"{name}: read as {found.points} points, not refused with {message!r}")
        except report_format.ReportError as error:
            check(str(error).startswith(message), f"{name}: {str(error)!r}, wanted {message!r}")


def test_plot(lab, tool, work):
    import figure_check

    cases = [
        ("power at 48000 Hz", ["--rate", "48000", "--scale", "power", "--tone", "1000:1"], ["--scale", "power"],
         24000, "power (units\u00b2)"),
        ("psd at 1 Hz", ["--rate", "1", "--scale", "psd", "--tone", "0.125:1"], ["--scale", "psd"], 0.5,
         "power spectral density (units\u00b2/Hz)"),
        ("2 points, the rate given", ["--samples", "2", "--offset", "1"], ["--rate", "5120"], 2560, "amplitude"),
        ("Welch at 44100 Hz", ["--samples", "8192", "--segment", "1024", "--rate", "44100", "--tone", "440:1"], [],
         22050, "amplitude"),
    ]
    for name, arguments, options, half_rate, label in cases:
        data = run_lab(lab, arguments, name)
        out = os.path.join(work, name + ".svg")
        done = harness.run([sys.executable, tool, "-o", out] + options, input=data, capture_output=True,
                           check=False, case=f"plot-spectrum, {name}")
        if not check(done.returncode == 0 and not done.stderr, f"{name}: status {done.returncode}, {done.stderr!r}"):
            continue
        with open(out, encoding="utf-8") as file:
            svg = file.read()
        texts = figure_check.texts(svg)
        # The frequency ticks: centred under the panels, where the value ticks end at their left.
        ticks = [float(t) for _, _, anchor, _, t in figure_check.placed_texts(svg)
                 if anchor == "middle" and t.replace(".", "", 1).isdigit()]
        check(label in texts, f"{name}: the value axis is not labelled {label!r}: {texts[:40]}")
        check(ticks and max(ticks) <= half_rate < max(ticks) * 1.25,
              f"{name}: the frequency ticks end at {max(ticks, default=None)}, not near R/2 = {half_rate}")
    # A power's dB is 10 log10: 0.0001 against 0.5 is -37.0 dB, not amplitude's -74.0.
    data = run_lab(lab, ["--rate", "1024", "--scale", "power", "--tone", "100:1", "--tone", "200:0.0141421356"],
                   "power dB")
    out = os.path.join(work, "power dB.svg")
    done = harness.run([sys.executable, tool, "-o", out, "--scale", "power"], input=data, capture_output=True,
                       check=False, case="plot-spectrum, power dB")
    if check(done.returncode == 0 and not done.stderr, f"power dB: status {done.returncode}, {done.stderr!r}"):
        with open(out, encoding="utf-8") as file:
            note = [t for t in figure_check.texts(file.read()) if "0.0001 (" in t]
        check(note and "0.0001 (\u221237.0 dB)" in note[0], f"power dB: the rows' note is {note!r}")
    refused = [
        ("a power report drawn as amplitude", ["--scale", "power"], [], "line 515: the report ends after bin 512; "
         "expected bin 513: 513 bins are N/2 + 1, the Nyquist line of a power or psd report"),
        ("bin 0 alone without --rate", ["--samples", "2"], [], "line 3: the report ends after bin 0; expected bin 1"),
        ("--rate against bin 1", [], ["--rate", "48000"], "line 3: bin 1 at 5 Hz is R/N at no length N at 48000 Hz"),
    ]
    for name, arguments, options, message in refused:
        data = run_lab(lab, arguments, name)
        out = os.path.join(work, "refused.svg")
        done = harness.run([sys.executable, tool, "-o", out] + options, input=data, capture_output=True,
                           check=False, case=f"plot-spectrum, {name}")
        errors = done.stderr.decode("utf-8", "replace").splitlines()
        check(done.returncode == 1 and len(errors) == 1 and errors[0].startswith(f"plot-spectrum: {message}")
              and not os.path.exists(out),
              f"{name}: status {done.returncode}, {done.stderr!r}, wanted {message!r}")
    done = harness.run([sys.executable, tool, "--scale", "dB"], input=b"", capture_output=True, check=False,
                       case="plot-spectrum --scale dB")
    check(done.returncode == 2 and b"--scale" in done.stderr, f"--scale dB: status {done.returncode}")


def main(argv):
    check_name, rest, tool = argv[0], list(argv[1:]), None
    if "--tool" in rest:
        at = rest.index("--tool")
        tool = rest[at + 1]
        del rest[at:at + 2]
    lab = rest[rest.index("--lab") + 1:]
    with tempfile.TemporaryDirectory() as work:
        if check_name == "reader":
            test_reader(lab, work)
        elif check_name == "plot":
            test_plot(lab, tool, work)
        else:
            print(f"report_reader_test.py: no check {check_name!r}", file=sys.stderr)
            return 2
    return harness.verdict(f"report reader {check_name}")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
