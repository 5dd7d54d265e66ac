#!/usr/bin/env python3
"""Tests tools/plot-spectrum, run with a Python that has matplotlib:

  plot_spectrum_test.py GROUP --spectrum PROGRAM --lab SPECTRUM_LAB --tool PLOT_SPECTRUM
                        [--docs DIR] [--numpy NUMPY_SPECTRUM] [--fftw FFTW_SPECTRUM]

GROUP is one of
  drawn     pictures of the program's report, of numpy's and FFTW's, of
            spectrum-lab's (padded, windowed, other tones), of forms of it
            that are accepted and of edits of it
  refused   malformed reports, arguments and places: one line, the status,
            nothing left, an existing picture kept
  places    odd paths, TMPDIRs, locales and umasks
  killed    SIGTERM and SIGHUP at any moment leave nothing behind
  current   docs/spectrum.svg is what the tool draws now

Each group works in a temporary directory of its own.
"""

import argparse
import concurrent.futures
import fcntl
import hashlib
import math
import os
import random
import re
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

# No __pycache__ beside the sources: set before the first module of tests/ is imported.
sys.dont_write_bytecode = True

import figure_check  # noqa: E402
import harness  # noqa: E402
from harness import check, failures, finish  # noqa: E402
from spectrum_tools import facts as spectrum_facts, report as report_format, style  # noqa: E402

options = None
work = None


def plot(arguments, stdin=b"", env=None, cwd=None, case=None, check=False, preexec_fn=None):
    """Runs the tool; stdin is bytes, a file object or None for a closed one.
    A run that does not end within RUN_SECONDS fails its case (see finish)."""
    command = [sys.executable, str(options.tool), *arguments]
    run_env = dict(os.environ if env is None else env, PYTHONFAULTHANDLER="1")
    data = None
    if stdin is None:
        stdin, preexec_fn = subprocess.DEVNULL, lambda: os.close(0)
    elif isinstance(stdin, bytes):
        data, stdin = stdin, subprocess.PIPE
    name = case or f"plot-spectrum {' '.join(map(repr, arguments))}" + (f" in {cwd}" if cwd else "")
    child = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=run_env,
                             cwd=cwd, preexec_fn=preexec_fn)
    out, err = finish(child, name, data=data)
    done = subprocess.CompletedProcess(command, child.returncode, out, err)
    if check and done.returncode != 0:
        sys.exit("FAILED: " + (failures[-1] if done.returncode is None else
                               f"{name}: status {done.returncode}, {done.stderr[-600:]!r}"))
    return done


def one_message(done, text, status):
    """The run ended with status and one line of the tool's own holding text."""
    lines = done.stderr.decode("utf-8", "replace").splitlines()
    return (done.returncode == status and len(lines) == 1 and lines[0].startswith("plot-spectrum: ")
            and text in lines[0])


def leftovers(directory):
    return sorted(name for name in os.listdir(directory) if ".partial" in name or name.startswith(".plot"))


def report_bytes():
    return harness.output_of([options.spectrum])


LABEL = re.compile(r"\d+(\.\d+)? Hz, [0-9.]+")


def lab_report(arguments):
    return harness.output_of([options.lab, *arguments])


def svg_labels(svg):
    return [t for t in figure_check.texts(svg) if LABEL.fullmatch(t)]


def labels_clear(svg):
    """Peak labels inside the picture and clear of each other, a character
    taken as 0.64 of the font size wide (DejaVu Sans' widest digit)."""
    boxes = []
    for x, y, anchor, size, text in figure_check.placed_texts(svg):
        if not LABEL.fullmatch(text):
            continue
        width = len(text) * 0.64 * size
        left = x - width if anchor == "end" else x - width / 2 if anchor == "middle" else x
        boxes.append((left, left + width, y - size, y + 4))
    if not boxes:
        return False
    for i, (x0, x1, y0, y1) in enumerate(boxes):
        if x0 < 0 or x1 > 880:
            return False
        for u0, u1, v0, v1 in boxes[:i]:
            if x0 < u1 and u0 < x1 and y0 < v1 and v0 < y1:
                return False
    return True


def parallel(function, items):
    """function over items, four at a time: each run of the tool is mostly
    matplotlib's import, spent waiting on one core."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        return list(pool.map(function, items))


# ------------------------------------------------------------------ drawn


def moved(report, moves):
    """The report with whole bins' values moved: (from, to) pairs, each line still consistent."""
    lines = report.decode("ascii").split("\n")
    original = list(lines)
    for source, target in moves:
        lines[target + 1] = lines[target + 1][:10] + original[source + 1][10:]
    return "\n".join(lines).encode("ascii")


def widest_report():
    """The longest report consistent with the program's: every bin's Real and
    Image -1.2e41, 42 digits, its amplitude 2^0.5 * 1.2e41 / 512 as a float,
    CR LF line ends and a blank line at the end: 78,905 bytes."""
    real = -float(12 * 10 ** 40)
    amplitude = struct.unpack("<f", struct.pack("<f", math.sqrt(2 * real * real) * 2 / spectrum_facts.POINTS))[0]
    lines = [spectrum_facts.HEADER.rstrip("\n")] + [
        spectrum_facts.LINE_FORMAT.rstrip("\n") % (i, int(i * spectrum_facts.SAMPLE_RATE / spectrum_facts.POINTS),
                                                   amplitude, real, real) for i in range(spectrum_facts.BINS)]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("ascii")


def test_drawn():
    report = report_bytes()
    svg_path = work / "spectrum.svg"
    done = plot(["-o", str(svg_path)], report)
    check(done.returncode == 0 and not done.stderr, f"the program's report: status {done.returncode}, {done.stderr!r}")
    svg = svg_path.read_text(encoding="utf-8")
    try:
        ElementTree.fromstring(svg.encode("utf-8"))
    except ElementTree.ParseError as error:
        check(False, f"the SVG does not parse: {error}")
    check(svg_labels(svg) == ["2550 Hz, 2999.9988", "2500 Hz, 1999.9998", "50 Hz, 1000.0001"],
          f"the peak labels are {svg_labels(svg)}")
    check(labels_clear(svg), "the peak labels overlap or leave the picture")
    check(svg.count("<title>") == 1 and "<title>Amplitude against frequency of the report of spectrum, linear and "
          "in dB</title>" in svg, "no title that says what the figure shows")
    check(figure_check.unreadable(svg) is None, f"not readable: {figure_check.unreadable(svg)}")
    check(figure_check.recorded_sha256(svg) == spectrum_facts.report_sha256(),
          f"records the report's SHA-256 as {figure_check.recorded_sha256(svg)}")
    check(figure_check.recorded_version(svg) == style.setup().__version__,
          "does not record the matplotlib that drew it")
    zeros = report_format.parse(report).printed.count("0.0000")
    texts = figure_check.texts(svg)
    check(f"{zeros} bins printed as 0.0000: at most 0.00005, drawn at that bound (\u2212155.6 dB)" in texts,
          f"no key for the {zeros} bins printed as 0.0000")
    check("0.0001 (\u2212149.5 dB), 0.0002 (\u2212143.5 dB), 0.0003 (\u2212140.0 dB)" in texts,
          "the note does not name the print steps")
    check(str(work) not in svg, "a path inside the SVG")
    check(not leftovers(work), f"left behind: {leftovers(work)}")
    again = work / "again.svg"
    plot(["-o", str(again)], report)
    check(again.read_bytes() == svg_path.read_bytes(), "a second drawing differs")

    png = work / "spectrum.PNG"
    done = plot(["-o", str(png)], report)
    data = png.read_bytes() if png.exists() else b""
    check(done.returncode == 0 and data[:8] == b"\x89PNG\r\n\x1a\n" and int.from_bytes(data[16:20], "big") == 880,
          "no 880 px wide PNG")

    # Other forms of the same report, and other reports in its format.
    lines = report.split(b"\n")
    plain = b"\n".join([lines[0].rstrip(b" ")] + lines[1:])
    other_zero_signs = b"\n".join(lines[:1] + [line.replace(b"-0.0000", b" 0.0000") for line in lines[1:6]] + lines[6:])
    accepted = [
        ("CR LF line ends", report.replace(b"\n", b"\r\n"), True),
        ("the header without its trailing spaces", plain, True),
        ("a trailing blank line", report + b"\n", True),
        ("CR LF and a trailing blank line", (report + b"\n").replace(b"\n", b"\r\n"), True),
        ("Real and Image of another sign where printed as zero", other_zero_signs, False),
        ("the widest consistent report", widest_report(), None),
        ("every amplitude 0.0000, as spectrum-lab --tone 1000:0 prints", moved(report, [(0, i) for i in range(512)]),
         None),
    ]
    for extra in ("numpy", "fftw"):
        program = getattr(options, extra)
        if program:
            command = [sys.executable, program] if extra == "numpy" else [program]
            accepted.append((f"{extra}'s report", harness.output_of(command), False))

    def draw_variant(case):
        out = work / f"variant {case[0]}.svg"
        return plot(["-o", str(out)], case[1]), out

    for (name, variant, same), (done, out) in zip(accepted, parallel(draw_variant, accepted)):
        if check(done.returncode == 0 and not done.stderr, f"{name}: status {done.returncode}, {done.stderr!r}"):
            drawn = out.read_text(encoding="utf-8")
            if same:
                check(drawn == svg, f"{name}: not the same picture")
            elif same is None:
                check(len(widest_report()) == 78905 and figure_check.recorded_sha256(drawn) is not None
                      and ("Every amplitude is 0.0000: all 512 bins, nothing to draw" in figure_check.texts(drawn))
                      == name.startswith("every"), f"{name}: not drawn as it is")
            else:
                check(figure_check.recorded_sha256(drawn) != spectrum_facts.report_sha256()
                      and len(svg_labels(drawn)) == 3, f"{name}: not drawn as a report of its own")

    # spectrum-lab's reports: other tones, the Hann window, padded up to the
    # longest it writes.  Each is drawn, records its own SHA-256, labels its
    # largest bin with the frequency as printed and says how far apart its
    # bins are.  So is a report whose amplitude is not what Real and Image give:
    # that arithmetic is the program's tests', and the picture shows what is printed.
    labs = [["--pad-to", "2048"], ["--window", "hann"],
            ["--tone", "1002.5:1000", "--window", "hann", "--pad-to", "4096"],
            ["--tone", "1000:-6000", "--tone", "1:6000", "--tone", "2559.9:6000"], ["--tone", "1000:0.0001"],
            ["--tone", "2000:1000", "--pad-to", "1048576"], ["--tone", "1002.5:1000", "--pi", "exact"]]
    lab_cases = [(" ".join(arguments), lab_report(arguments)) for arguments in labs]
    lab_cases.append(("an amplitude that disagrees with Real and Image", sub_power(report, 10, "1000.0001",
                                                                                   "1000.0101")))

    def draw_lab(case):
        out = work / f"lab {case[0]}.svg"
        return plot(["-o", str(out)], case[1], case=f"drawn, spectrum-lab {case[0]}"), out

    for (name, data), (done, out) in zip(lab_cases, parallel(draw_lab, lab_cases)):
        if not check(done.returncode == 0 and not done.stderr, f"{name}: status {done.returncode}, {done.stderr!r}"):
            continue
        drawn = out.read_text(encoding="utf-8")
        found = report_format.parse(data)
        top = found.lines[found.amplitude.index(max(found.amplitude))].split(",")
        label = f"{top[1].strip()} Hz, {top[2].strip()}"
        bins = found.bins()
        apart = 5120 / (2 * bins)
        text = "\n".join(figure_check.texts(drawn))
        check(figure_check.recorded_sha256(drawn) == hashlib.sha256(data).hexdigest(),
              f"{name}: records {figure_check.recorded_sha256(drawn)}, not the report's SHA-256")
        check(label in svg_labels(drawn), f"{name}: labels {svg_labels(drawn)}, not {label!r}")
        check(labels_clear(drawn), f"{name}: labels overlap or leave the picture")
        padded = f"padded to {2 * bins} points" in text
        check(f"{apart:g} Hz apart" in text and padded == (bins > 512),
              f"{name}: does not say its bins are {apart:g} Hz apart, or padded: {padded}")

    # The same reports from a file, whose reads take more than a pipe holds:
    # the length that bin 0's line tells bounds the reading, not the program's 1024.
    def draw_lab_from_file(case):
        source = work / f"lab {case[0]}.txt"
        source.write_bytes(case[1])
        out = work / f"lab from a file {case[0]}.svg"
        with open(source, "rb") as stdin:
            return plot(["-o", str(out)], stdin, case=f"drawn from a file, spectrum-lab {case[0]}"), out

    for (name, _), (done, out) in zip(lab_cases, parallel(draw_lab_from_file, lab_cases)):
        check(done.returncode == 0 and not done.stderr and out.exists()
              and out.read_bytes() == (work / f"lab {name}.svg").read_bytes(),
              f"{name}, from a file: status {done.returncode}, {done.stderr!r}, not the picture drawn from a pipe")

    # spectrum-lab's reports of silence, at 1024 points and padded: two empty
    # panels that say so, since no dB is relative to a largest of 0.
    silent = [(" ".join(arguments), lab_report(arguments)) for arguments in
              (["--tone", "1000:0"], ["--tone", "1000:0", "--pad-to", "4096", "--window", "hann", "--pi", "exact"])]
    for (name, data), (done, out) in zip(silent, parallel(draw_lab, silent)):
        said = f"Every amplitude is 0.0000: all {report_format.parse(data).bins()} bins, nothing to draw"
        check(done.returncode == 0 and not done.stderr and out.exists()
              and said in figure_check.texts(out.read_text(encoding="utf-8")),
              f"{name}: status {done.returncode}, {done.stderr!r}, not drawn as {said!r}")

    # Consistent edits: labels wanted, texts wanted and texts not wanted.
    floor = [i for i, printed in enumerate(report_format.parse(report).printed) if printed == "0.0000"]
    edits = [
        ("a peak mid-band", [(510, 256), (256, 510)],
         ["1280 Hz, 2999.9988", "2500 Hz, 1999.9998", "50 Hz, 1000.0001"], "all 3 peaks", None),
        ("peaks at both ends", [(510, 0), (0, 510), (500, 511), (511, 500)],
         ["0 Hz, 2999.9988", "2555 Hz, 1999.9998", "50 Hz, 1000.0001"], "all 3 peaks", None),
        ("three peaks together", [(510, 256), (256, 510), (500, 260), (260, 500), (10, 250), (250, 10)],
         ["1280 Hz, 2999.9988", "1300 Hz, 1999.9998", "1250 Hz, 1000.0001"], "all 3 peaks", None),
        ("no bin printed as 0.0000", [(2, i) for i in floor], ["2550 Hz, 2999.9988"], "0.0003 (\u2212140.0 dB)",
         "printed as 0.0000"),
        ("nothing below the peaks", [(0, i) for i in range(512) if i not in (10, 500, 510)],
         ["2550 Hz, 2999.9988", "2500 Hz, 1999.9998", "50 Hz, 1000.0001"], "509 bins printed as 0.0000",
         "sit in rows"),
        ("twelve peaks", [(10, 40 * i) for i in range(1, 10)], ["2550 Hz, 2999.9988", "2500 Hz, 1999.9998"],
         "8 largest of 12 peaks", None),
    ]

    def draw_edit(case):
        out = work / f"edited {case[0]}.svg"
        return plot(["-o", str(out)], moved(report, case[1])), out

    for (name, moves, labels, wanted, unwanted), (done, out) in zip(edits, parallel(draw_edit, edits)):
        if not check(done.returncode == 0 and not done.stderr, f"{name}: status {done.returncode}, {done.stderr!r}"):
            continue
        drawn = out.read_text(encoding="utf-8")
        text = "\n".join(figure_check.texts(drawn))
        check(all(label in svg_labels(drawn) for label in labels), f"{name}: labels {svg_labels(drawn)}")
        check(labels_clear(drawn), f"{name}: labels overlap or leave the picture")
        check(wanted in text, f"{name}: does not say {wanted!r}")
        check(unwanted is None or unwanted not in text, f"{name}: says {unwanted!r}")
        if name == "twelve peaks":
            check(len(svg_labels(drawn)) == 8, f"{name}: {len(svg_labels(drawn))} labels, not 8")

    for word in ("-h", "--help"):
        done = plot([word])
        check(done.returncode == 0 and done.stdout.startswith(b"usage: ") and not done.stderr,
              f"{word} gives no usage: {done.returncode}, {done.stderr!r}")

    # A file-writing tool draws with Agg whatever MPLBACKEND asks for.
    out = work / "backend.svg"
    done = plot(["-o", str(out)], report, env={**os.environ, "MPLBACKEND": "nonsense"})
    check(done.returncode == 0 and not done.stderr and out.exists(),
          f"MPLBACKEND=nonsense: status {done.returncode}, {done.stderr[-300:]!r}")


# ---------------------------------------------------------------- refused


def nines(count):
    return "9" * count


def test_refused():
    report = report_bytes()
    text = report.decode("ascii")
    lines = text.split("\n")
    header, first, third = lines[0], lines[1], lines[3]

    def with_line(number, new):
        changed = list(lines)
        changed[number - 1] = new
        return "\n".join(changed).encode()

    def sub(number, old, new):
        return with_line(number, lines[number - 1].replace(old, new, 1))

    fake_peak = " 299,1495, 5000.0000, {}.0000,         0.0000"
    padded = lab_report(["--pad-to", "2048"])
    cases = [
        ("empty input", b"", "line 1: empty input; expected the header of the report of spectrum"),
        ("a foreign header", f"No. Freq Power\n{first}\n".encode(), "line 1: expected the header of the report"),
        ("the header with three trailing spaces", sub(1, "Image  ", "Image   "), "line 1: expected the header"),
        ("the header padded past the read limit", (header + " " * 100000 + "\n" + "\n".join(lines[1:])).encode(),
         "line 1: expected the header of the report of spectrum"),
        ("the header only", (header + "\n").encode(), "line 2: the report ends after the header; expected bin 0"),
        ("the first 100 lines", ("\n".join(lines[:100]) + "\n").encode(),
         "line 101: the report ends after bin 98; expected bin 99"),
        ("the first 300 lines of a CR LF report", "".join(line + "\r\n" for line in lines[:300]).encode(),
         "line 301: the report ends after bin 298; expected bin 299"),
        ("a byte after the widest report", widest_report() + b"x",
         "line 515: more than 78905 bytes of input; no report of spectrum is that long"),
        ("CR LF after the widest report", widest_report() + b"\r\n",
         "line 515: more than 78905 bytes of input"),
        ("10 MB of zeros after the widest report", widest_report() + bytes(10 ** 7),
         "line 515: more than 78905 bytes of input"),
        ("no newline at the end", report[:-1], "line 513: the input ends inside the line, without a newline"),
        ("a byte after the report", report + b"x", "line 514: expected the end of the report after bin 511"),
        ("two blank lines after it", report + b"\n\n", "line 515: expected the end of the report after bin 511"),
        ("the report twice", report * 2, "line 514: expected the end of the report after bin 511"),
        ("the bins reversed", ("\n".join([header] + lines[1:513][::-1]) + "\n").encode(),
         "line 2: expected bin 0, found bin '511'"),
        ("two bins exchanged", ("\n".join(lines[:5] + [lines[6], lines[5]] + lines[7:])).encode(),
         "line 6: expected bin 4, found bin '5'"),
        ("a million lines", report + (third + "\n").encode() * 1000000,
         "line 514: expected the end of the report after bin 511"),
        ("endless y", b"y\n" * 200000, "line 1: expected the header of the report of spectrum"),
        ("binary zeros", b"\0" * 200000, "line 1: expected the header of the report of spectrum"),
        ("a report longer than the read limit, one line", (header + "\n" + "1" * 200000).encode(),
         "line 2: expected bin 0 as five comma-separated numbers"),
        ("one CR LF line in an LF report", sub(5, lines[4], lines[4] + "\r"),
         "line 5: CR LF at the end, unlike line 1"),
        ("one LF line in a CR LF report",
         "".join(l + ("\n" if i == 4 else "\r\n") for i, l in enumerate(lines[:-1])).encode(),
         "line 5: expected CR LF at the end, as on line 1"),
        ("a CR inside a line", sub(5, ",", ",\r"), "line 5: a carriage return inside the line"),
        ("a word for a number", f"{header}\n   0,   0,    zero,   0.0000,   0.0000\n".encode(),
         "line 2: expected bin 0 as five comma-separated numbers"),
        ("inf for a number", with_line(300, lines[299][:10] + "       inf" + lines[299][20:]),
         "line 300: expected bin 298 as five comma-separated numbers"),
        ("nan for a number", with_line(300, lines[299][:-15] + "            nan"),
         "line 300: expected bin 298 as five comma-separated numbers"),
        ("an exponent form", with_line(300, lines[299][:10] + "   1.0e-04" + lines[299][20:]),
         "line 300: expected bin 298 as five comma-separated numbers"),
        ("four fields", f"{header}\n   0,   0,    0.0000,         0.0000\n".encode(),
         "line 2: expected bin 0 as five comma-separated numbers"),
        ("a blank line inside", f"{header}\n{first}\n\n".encode(),
         "line 3: expected bin 1 as five comma-separated numbers"),
        ("a wrong frequency", f"{header}\n   0,   5,    0.0000,         0.0000,         0.0000\n".encode(),
         "line 2: expected frequency 0 for bin 0, found '5'"),
        ("a padded report cut short", b"\n".join(padded.split(b"\n")[:1000]) + b"\n",
         "line 1001: the report ends after bin 998; expected bin 999"),
        ("a padded report's frequency off its bin", padded.replace(b"\n   1,   2.5,", b"\n   1,   5.0,", 1),
         "line 3: expected frequency 2.5 for bin 1, found '5.0'"),
        ("a padded report's frequency with a space too many", padded.replace(b"\n   1,   2.5,", b"\n   1,    2.5,", 1),
         "line 3: frequency 2.5 is not laid out as the program prints it (%6.1f)"),
        ("a padded report after the program's", padded + b"\n".join(padded.split(b"\n")[1:]),
         "line 1026: expected the end of the report after bin 1023"),
        ("bin 0 at 0 Hz with 11 decimals", with_line(2, "   0,0.00000000000" + lines[1][9:]),
         "line 2: expected frequency 0 for bin 0, found '0.00000000000'"),
        ("a space more before a bin", with_line(5, " " + lines[4]),
         "line 5: bin 3 is not laid out as the program prints it (%4d)"),
        ("a space more before Power", sub(5, ",    0", ",     0"),
         "line 5: Power '0.0000' is not laid out as the program prints it (%10.4f)"),
        ("a space less before Real", sub(5, ",        -0", ",       -0"),
         "line 5: Real '-0.0000' is not laid out as the program prints it (%15.4f)"),
        ("trailing spaces after a bin", with_line(5, lines[4] + "   "),
         "line 5: expected bin 3 as five comma-separated numbers"),
        ("a leading zero", sub(5, ",    0.0000", ",   00.0000"),
         "line 5: Power '00.0000' is not laid out as the program prints it (%10.4f)"),
        ("a plus sign", sub(5, ",    0.0000", ",   +0.0000"), "line 5: expected bin 3 as five comma-separated numbers"),
        ("a tab for spaces", sub(5, ",    0.0000", ",\t0.0000"), "line 5: expected bin 3 as five comma-separated"),
        ("non-ASCII digits", sub(5, ",    0.0000", ",    \u0660.0000"), "line 5: expected bin 3 as five comma"),
        ("-0.0000 for an amplitude", sub(2, "    0.0000,", "   -0.0000,"), "line 2: negative amplitude"),
        ("155 digits in Real", with_line(301, fake_peak.format(nines(155))),
         "line 301: Real has 155 digits before the point"),
        ("43 digits in Real", with_line(301, fake_peak.format(nines(43))),
         "line 301: Real has 43 digits before the point"),
        ("400 digits in Image", with_line(301, lines[300][:-16] + ", " + nines(400) + ".0000"),
         "line 301: Image has 400 digits before the point"),
        ("400 digits in Power", with_line(301, lines[300][:10] + nines(400) + ".0000" + lines[300][20:]),
         "line 301: Power has 400 digits before the point"),
        ("400 digits in the bin", with_line(301, nines(400) + lines[300][4:]),
         "line 301: expected bin 299, found bin '99999999999999999999...'"),
        ("400 digits in Freq", with_line(301, lines[300][:5] + nines(400) + lines[300][9:]),
         "line 301: expected frequency 1495 for bin 299, found '99999999999999999999...'"),
        ("39 nines for an amplitude: no double prints so",
         with_line(301, f" 299,1495,{nines(39)}.0000,         0.0000,         0.0000"),
         "line 301: Power '99999999999999999999...' is not laid out as the program prints it (%10.4f)"),
    ]
    out_dir = work / "refused"
    out_dir.mkdir()
    out = out_dir / "bad.svg"
    malformed = work / "malformed"
    malformed.mkdir()

    def refuse(numbered):
        number, (_, data, _) = numbered
        (malformed / str(number)).mkdir()
        return plot(["-o", str(malformed / str(number) / "bad.svg")], data, case=f"refused, {cases[number][0]}")

    for number, ((name, _, message), done) in enumerate(zip(cases, parallel(refuse, list(enumerate(cases))))):
        check(one_message(done, message, 1), f"{name}: status {done.returncode}, {done.stderr!r}, wanted {message!r}")
        check(not os.listdir(malformed / str(number)), f"{name}: left {os.listdir(malformed / str(number))}")

    # Input read with a bound: a file shares its offset with the tool, which
    # shows how far it read.  The widest consistent report is 78,905 bytes.
    endless = work / "endless.txt"
    endless.write_bytes(report + b"y\n" * 500000)
    with open(endless, "rb") as source:
        done = plot(["-o", str(out)], source)
        offset = os.lseek(source.fileno(), 0, os.SEEK_CUR)
    check(one_message(done, "line 514: expected the end of the report after bin 511", 1) and offset <= 78906,
          f"a long input: status {done.returncode}, {done.stderr!r}, {offset} bytes read")

    # Standard input that is closed, or a terminal.
    done = plot(["-o", str(out)], None)
    check(one_message(done, "standard input is closed; pipe the report in", 1), f"closed stdin: {done.stderr!r}")
    leader, follower = os.openpty()
    try:
        with os.fdopen(follower, "rb", closefd=True) as terminal:
            done = plot(["-o", str(out)], terminal)
    finally:
        os.close(leader)
    check(one_message(done, "standard input is a terminal; pipe the report in", 2), f"terminal stdin: {done.stderr!r}")
    check(not os.listdir(out_dir), f"closed or terminal stdin: left {os.listdir(out_dir)}")

    # Standard output and error closed: the picture drawn, the status kept,
    # nothing written where a closed stream's descriptor would be reused.
    def closed_output():
        os.close(1)
        os.close(2)

    for name, data, status in (("a report", report, 0), ("a bad report", b"not a report\n", 1)):
        closed = out_dir / "closed.svg"
        done = plot(["-o", str(closed)], data, preexec_fn=closed_output)
        check(done.returncode == status and (closed.exists() if status == 0 else not closed.exists()),
              f"stdout and stderr closed, {name}: status {done.returncode}")
        check(sorted(os.listdir(out_dir)) == (["closed.svg"] if status == 0 else []),
              f"stdout and stderr closed, {name}: left {os.listdir(out_dir)}")
        if closed.exists():
            closed.unlink()

    # Arguments that cannot name a picture: exit 2, nothing written.
    (out_dir / "pictures").mkdir()
    pictures = out_dir / "pictures"
    bad_arguments = [
        (["-o", str(pictures)], f"'{pictures}' is a directory"),
        (["-o", f"{pictures}/"], f"'{pictures}/' is a directory"),
        (["-o", ""], "-o needs a file name, not an empty one"),
        (["-o", f"{pictures}/x.pdf"], f"'{pictures}/x.pdf': name the picture .svg or .png"),
        (["-o", f"{pictures}/x"], f"'{pictures}/x': name the picture .svg or .png"),
        (["-o", f"{pictures}/x.svg\n"], f"'{pictures}/x.svg\\n': name the picture .svg or .png"),
        (["-x"], "unknown option '-x'"),
        (["-x\n"], "unknown option '-x\\n'"),
        (["-o"], "argument -o: expected one argument"),
        (["extra"], "unexpected argument 'extra'"),
        (["-o", f"{pictures}/x.svg", "extra"], "unexpected argument 'extra'"),
    ]
    for arguments, message in bad_arguments:
        done = plot(arguments, report)
        check(one_message(done, message, 2) and done.stderr.rstrip().endswith(b"plot-spectrum -h shows the usage"),
              f"arguments {arguments}: status {done.returncode}, {done.stderr!r}")
        check(not os.listdir(pictures), f"arguments {arguments}: left {os.listdir(pictures)}")

    # Places a picture cannot go: exit 1, nothing written.
    long_name = "x" * 300 + ".svg"
    report_file = out_dir / "report.txt"
    report_file.write_bytes(report)
    places = [
        (f"{out_dir}/none/x.svg", f"cannot write a picture into '{out_dir}/none': no such directory"),
        (f"{report_file}/x.svg", f"cannot write a picture into '{report_file}': not a directory"),
        ("/proc/x.svg", "cannot make a file in '/proc'"),
        (f"{pictures}/{long_name}", "the name is 304 bytes long; at most 255 fit there"),
    ]
    for path, message in places:
        done = plot(["-o", path], report)
        check(one_message(done, message, 1), f"-o {path[-40:]!r}: status {done.returncode}, {done.stderr!r}")
    check(not os.listdir(pictures), f"places: left {os.listdir(pictures)}")

    # A failed run leaves an existing picture as it was: bad input, a write
    # cut short (a file size limit, as on a full disk).
    keep = out_dir / "keep.svg"
    keep.write_bytes(b"old picture\n")
    done = plot(["-o", str(keep)], b"not a report\n")
    check(done.returncode == 1 and keep.read_bytes() == b"old picture\n", "bad input: existing picture changed")

    def small_files():
        resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))

    done = plot(["-o", str(keep)], report, preexec_fn=small_files)
    check(one_message(done, f"cannot write '{keep}': File too large", 1), f"a full disk: {done.stderr!r}")
    check(keep.read_bytes() == b"old picture\n", "a full disk: existing picture changed")
    check(sorted(os.listdir(out_dir)) == ["keep.svg", "pictures", "report.txt"], f"a full disk: left "
          f"{sorted(os.listdir(out_dir))}")

    # An interpreter without matplotlib: one line naming it and another way to run.
    done = harness.run([sys.executable, "-S", str(options.tool), "-o", str(out)], input=report,
                       capture_output=True)
    check(one_message(done, f"matplotlib is needed (Debian package python3-matplotlib), and {sys.executable} cannot "
                            "import it; run it with a Python that can, for example: /usr/bin/python3 ", 1),
          f"without matplotlib: {done.stderr!r}")
    check(not out.exists(), "without matplotlib: a picture written")

    # Standard error a full non-blocking pipe: the message waits for the
    # reader rather than being lost.
    reader, writer = os.pipe()
    os.set_blocking(writer, False)
    filled = 0
    try:
        while True:
            filled += os.write(writer, b"." * 4096)
    except BlockingIOError:
        pass
    child = subprocess.Popen([sys.executable, str(options.tool), "-x"], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=writer)
    os.close(writer)
    time.sleep(1)  # the tool meets the full pipe before anything is read
    said = b""
    with os.fdopen(reader, "rb") as pipe:
        said = pipe.read()
    finish(child, "a full non-blocking stderr")
    check(child.returncode == 2 and said[filled:] == b"plot-spectrum: unknown option '-x'; plot-spectrum -h shows the "
          b"usage\n", f"a full non-blocking stderr: status {child.returncode}, {said[filled:]!r}")


# ----------------------------------------------------------------- places


def make_locales(directory):
    """de_DE, tr_TR and ru_RU, which write a decimal comma, compiled here: LOCPATH."""
    made = []
    for name in ("de_DE", "tr_TR", "ru_RU"):
        done = harness.run(["localedef", "-i", name, "-f", "UTF-8", str(directory / f"{name}.UTF-8")],
                           capture_output=True)
        check(done.returncode in (0, 1) and (directory / f"{name}.UTF-8").is_dir(),
              f"cannot make the locale {name}.UTF-8 with localedef (Debian package locales): {done.stderr!r}")
        made.append(f"{name}.UTF-8")
    return made


def test_places():
    report = report_bytes()
    reference = work / "reference.svg"
    plot(["-o", str(reference)], report, check=True)
    expected = reference.read_bytes()
    report_file = work / "report.txt"
    report_file.write_bytes(report)

    # A path is a path: quotes, pipes, redirections, dashes, spaces, newlines.
    # (directory to make, -o value, TMPDIR), relative to a place of their own.
    cases = [
        ("a'; touch PWNED; '", "a'; touch PWNED; '/x y;'z\".svg", None),
        ("|touch PWNED;x", "|touch PWNED;x/y.svg", None),
        ("<touch PWNED;x", "<touch PWNED;x/y.svg", None),
        (None, "|touch PWNED;x.svg", None),
        (None, "<x.svg", None),
        (None, "-x.svg", None),
        ("-d", "-d/x.svg", None),
        (None, "~x.svg", None),
        (None, "name with spaces.svg", None),
        (None, "name\nwith a newline.svg", None),
        (None, "x" * 251 + ".svg", None),
        ("d\n", "d\n/x.svg", None),
        (None, "x.svg", "<touch PWNED;t"),
        (None, "x.svg", "-t"),
        (None, "x.svg", "t d\n"),
        (None, "x.svg", "/nonexistent/tmp"),
        (None, "x.svg", "/proc"),
        (None, "x.svg", str(report_file)),
    ]
    places = []
    for directory, value, tmp in cases:
        place = Path(tempfile.mkdtemp(dir=work, prefix="place."))
        if directory:
            (place / directory).mkdir()
        if tmp and not tmp.startswith("/"):
            (place / tmp).mkdir()
        places.append(place)
    runs = parallel(lambda case: plot(["-o", case[1][1]], report, cwd=case[0],
                                      env={**os.environ, **({"TMPDIR": case[1][2]} if case[1][2] else {})}),
                    list(zip(places, cases)))
    for place, (directory, value, tmp), done in zip(places, cases, runs):
        name = f"-o {value!r}" + (f", TMPDIR {tmp!r}" if tmp else "")
        target = place / value
        check(done.returncode == 0 and not done.stderr, f"{name}: status {done.returncode}, {done.stderr!r}")
        check(target.is_file() and target.read_bytes() == expected, f"{name}: not the picture")
        files = [str(p.relative_to(place)) for p in place.rglob("*") if p.is_file()]
        check(files == [value], f"{name}: files left {files}")
        check(not list(work.rglob("PWNED")), f"{name}: code ran")

    # -o given with its value joined, and after --.
    place = Path(tempfile.mkdtemp(dir=work, prefix="place."))
    for arguments in (["-ojoined.svg"], ["-o", "x.svg", "--"]):
        done = plot(arguments, report, cwd=place)
        check(done.returncode == 0, f"arguments {arguments}: status {done.returncode}, {done.stderr!r}")

    # A non-blocking pipe for standard input, the report arriving in parts.
    reader, writer = os.pipe()
    os.set_blocking(reader, False)
    out = work / "non-blocking.svg"
    # Standard output to /dev/null: a tool that outlived this test would otherwise hold ctest's pipe open.
    child = subprocess.Popen([sys.executable, str(options.tool), "-o", str(out)], stdin=reader,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             env=dict(os.environ, PYTHONFAULTHANDLER="1"))
    os.close(reader)
    try:
        for part in (report[:1000], report[1000:30000], report[30000:]):
            time.sleep(0.2)
            os.write(writer, part)
    except BrokenPipeError:
        pass  # the tool stopped reading: its status says why
    os.close(writer)
    _, error = finish(child, "a non-blocking standard input")
    check(child.returncode == 0 and out.exists() and out.read_bytes() == expected,
          f"a non-blocking standard input: status {child.returncode}, {error!r}")

    # A user's matplotlibrc does not reach the picture.
    config = work / "matplotlib config"
    config.mkdir()
    (config / "matplotlibrc").write_text("font.size: 30\nlines.linewidth: 9\nsavefig.bbox: tight\n"
                                         "svg.fonttype: path\naxes.prop_cycle: cycler('color', ['r'])\n")
    out = work / "configured.svg"
    done = plot(["-o", str(out)], report, env={**os.environ, "MPLCONFIGDIR": str(config)})
    check(done.returncode == 0 and out.read_bytes() == expected, f"a matplotlibrc changes the picture: "
                                                                 f"{done.stderr!r}")

    # Locales: the same picture under each, in each variable, with LOCPATH
    # set (glibc then reads no locale archive).
    locpath = work / "locales"
    locpath.mkdir()
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}
    env["LOCPATH"] = str(locpath)
    locales = make_locales(locpath)
    for locale in locales:
        probe = harness.run(["locale", "decimal_point"], env={**env, "LC_ALL": locale}, capture_output=True)
        check(probe.stdout.strip() == b",", f"locale {locale} is not in effect with a decimal comma")
    matrix = [(locale, variable) for locale in locales + ["C.UTF-8", "POSIX"]
              for variable in ("LC_ALL", "LANG", "LC_NUMERIC")]

    def under(case):
        locale, variable = case
        out = work / f"locale {locale} {variable}.svg"
        return plot(["-o", str(out)], report, env={**env, variable: locale}), out

    for (locale, variable), (done, out) in zip(matrix, parallel(under, matrix)):
        check(done.returncode == 0 and not done.stderr and out.read_bytes() == expected,
              f"{variable}={locale}: status {done.returncode}, {done.stderr!r} or another picture")
    for locale in locales:
        done = plot(["-o", str(work / "x.svg")], spaced(report), env={**env, "LC_ALL": locale})
        check(one_message(done, "line 12: Power '1000.0001' is not laid out as the program prints it (%10.4f)", 1),
              f"LC_ALL={locale}: a bad report: {done.stderr!r}")

    # The umask is honoured, for a new file and for one replaced.
    def masked(case):
        mask, _ = case
        out = work / f"umask-{mask:03o}.png"
        modes = []
        for _ in range(2):
            done = plot(["-o", str(out)], report, preexec_fn=lambda: os.umask(mask))
            modes.append(os.stat(out).st_mode & 0o777 if done.returncode == 0 and out.exists() else None)
        return modes

    masks = ((0o022, 0o644), (0o027, 0o640), (0o077, 0o600), (0o000, 0o666))
    # One at a time: preexec_fn is not safe beside threads.
    for (mask, mode), modes in zip(masks, map(masked, masks)):
        check(modes == [mode, mode], f"umask {mask:03o}: modes {[m and oct(m) for m in modes]}, not {oct(mode)} "
                                     "for a new file and a "
                                     "replaced one")


def sub_power(report, number, old, new):
    """The report with bin number's amplitude old replaced by new."""
    lines = report.split(b"\n")
    assert old.encode() in lines[number + 1]
    lines[number + 1] = lines[number + 1].replace(old.encode(), new.encode())
    return b"\n".join(lines)


def spaced(report):
    """The report with a space too many before bin 10's amplitude."""
    lines = report.split(b"\n")
    lines[11] = lines[11].replace(b", 1000.0001", b",  1000.0001")
    return b"\n".join(lines)


# ----------------------------------------------------------------- killed


def unread(pipe):
    """The bytes written to a pipe and not yet read."""
    return struct.unpack("i", fcntl.ioctl(pipe.fileno(), termios.FIONREAD, b"\0\0\0\0"))[0]


def test_killed():
    report = report_bytes()
    reference = work / "reference.svg"
    started = time.monotonic()
    plot(["-o", str(reference)], report, check=True)
    duration = time.monotonic() - started
    expected = reference.read_bytes()
    old = b"old picture\n"

    # The tool, killed at a random moment of its run: the picture is the old
    # one or the whole new one, and nothing else is there.
    seed = random.randrange(1 << 30)
    chooser = random.Random(seed)
    for run in range(12):
        place = Path(tempfile.mkdtemp(dir=work, prefix="killed."))
        out = place / "spectrum.svg"
        if run % 2:
            out.write_bytes(old)
        number = signal.SIGTERM if run % 3 else signal.SIGHUP
        child = subprocess.Popen([sys.executable, str(options.tool), "-o", str(out)], stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        child.stdin.write(report)
        child.stdin.close()
        time.sleep(chooser.uniform(0, duration * 1.1))
        child.send_signal(number)
        finish(child, f"killed run {run} (seed {seed}, {signal.Signals(number).name})")
        names = os.listdir(place)
        content = out.read_bytes() if out.exists() else None
        check(names in ([], ["spectrum.svg"]) and content in (expected, old if run % 2 else None, None),
              f"killed run {run} (seed {seed}, {signal.Signals(number).name}): left {names}")

    # A signal before anything is written, while the report is read: the
    # tool dies of it, quietly, leaving nothing.
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        place = Path(tempfile.mkdtemp(dir=work, prefix="reading."))
        child = subprocess.Popen([sys.executable, str(options.tool), "-o", str(place / "spectrum.svg")],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        child.stdin.write(report[:100])
        child.stdin.flush()
        # Once the pipe is empty the tool is reading, past its start.
        deadline = time.monotonic() + 60
        while unread(child.stdin) and time.monotonic() < deadline:
            time.sleep(0.01)
        child.send_signal(number)
        out, err = finish(child, f"{signal.Signals(number).name} while reading")
        check(child.returncode == -number and not out and not err and os.listdir(place) == [],
              f"{signal.Signals(number).name} while reading: status {child.returncode}, {err[-200:]!r}, "
              f"left {os.listdir(place)}")

    # The moment that matters, made certain: a signal while a big file is
    # being written leaves no partial file, and the process dies of it.
    for number in (signal.SIGTERM, signal.SIGHUP):
        place = Path(tempfile.mkdtemp(dir=work, prefix="writing."))
        script = ("import sys; sys.dont_write_bytecode = True; sys.path.insert(0, sys.argv[1]); "
                  "from spectrum_tools import cli; cli.start('writer'); "
                  "cli.write_files({sys.argv[2]: b'x' * 400_000_000})")
        child = subprocess.Popen([sys.executable, "-c", script, str(options.tool.parent), str(place / "big.svg")],
                                 stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        while not os.listdir(place) and time.monotonic() < deadline and child.poll() is None:
            time.sleep(0.002)
        check(bool(os.listdir(place)), f"{signal.Signals(number).name}: no partial file was ever seen")
        child.send_signal(number)
        _, err = finish(child, f"{signal.Signals(number).name} while writing")
        check(child.returncode == -number, f"{signal.Signals(number).name}: status {child.returncode}, {err!r}")
        check(os.listdir(place) == [], f"{signal.Signals(number).name} while writing: left {os.listdir(place)}")


# ---------------------------------------------------------------- current


def test_current():
    report = report_bytes()
    drawn_path = work / "spectrum.svg"
    plot(["-o", str(drawn_path)], report, check=True)
    drawn = drawn_path.read_bytes()
    committed = (options.docs / "spectrum.svg").read_bytes()
    problem = figure_check.mismatch(committed, drawn)
    check(problem is None, f"docs/spectrum.svg is not what plot-spectrum draws now ({problem}); draw it again: "
                           "build/spectrum | tools/plot-spectrum -o docs/spectrum.svg")

    # The comparison itself, on edits of the drawing.
    version = figure_check.recorded_version(drawn.decode())
    other_report = work / "other.svg"
    plot(["-o", str(other_report)], report.replace(b"-0.0000", b" 0.0000", 1), check=True)

    def another(data):
        return data.replace(f"with matplotlib {version} ".encode(), b"with matplotlib 0.0.1 ")

    cases = [
        ("the same drawing", drawn, True),
        ("another matplotlib, otherwise the same", another(drawn), True),
        ("another matplotlib, a label edited", another(drawn).replace(b">2550 Hz, 2999.9988<", b">2550 Hz, 2999.9990<"),
         False),
        ("another matplotlib, from another report", another(other_report.read_bytes()), False),
        ("another matplotlib, no record", re.sub(rb"<desc>[^<]*</desc>", b"", another(drawn)), False),
        ("the same matplotlib, one coordinate moved", drawn.replace(b'x="', b'x="1', 1), False),
        ("an empty file", b"", False),
        ("cut short", drawn[:5000], False),
    ]
    for name, data, accepted in cases:
        check((figure_check.mismatch(data, drawn) is None) == accepted,
              f"figure comparison, {name}: {'refused' if accepted else 'accepted'}")


def main(argv):
    global options, work
    # The tools run here inherit these dispositions: where this test was
    # started with one ignored (a background job), SIGINT would not reach them.
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.default_int_handler if number == signal.SIGINT else signal.SIG_DFL)
    groups = {"drawn": test_drawn, "refused": test_refused, "places": test_places, "killed": test_killed,
              "current": test_current}
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("group", choices=sorted(groups))
    parser.add_argument("--spectrum", type=Path, required=True)
    parser.add_argument("--tool", type=Path, required=True)
    parser.add_argument("--docs", type=Path)
    parser.add_argument("--numpy")
    parser.add_argument("--lab", type=Path, required=True)
    parser.add_argument("--fftw")
    options = parser.parse_args(argv)
    options.tool = options.tool.resolve()
    if options.group == "current" and not options.docs:
        parser.error("current needs --docs")
    try:
        temporary = tempfile.TemporaryDirectory(prefix="plot-spectrum-test.")
    except OSError as error:
        sys.exit(f"FAILED: cannot make a temporary directory: {error}")
    style.setup()
    with temporary as name:
        work = Path(name)
        groups[options.group]()
    return harness.verdict(f"plot-spectrum {options.group}")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
