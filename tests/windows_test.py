#!/usr/bin/env python3
"""Checks docs/windows.md and docs/windows.svg against tools/measure-windows
and against scipy.

  windows_test.py CHECK TOOL LAB DOCS

CHECK is one of
current    the tool, run into a directory of this test's own from a copy of
           the page, gives the committed page byte for byte, and the
           committed figure (byte for byte where it was drawn with this
           matplotlib, else the same data and texts); the figure's text is
           at least style.MIN_TEXT_PX tall at 390 px wide as well as at 880.
scipy      each number of the committed table against the same quantity
           computed by numpy over scipy.signal.get_window(name, 1024), to the
           table's last decimal: coherent gain, noise bandwidth and
           scalloping loss from the window itself, the main lobe from its
           nulls, and the highest side lobe and the fall-off from numpy's
           transform of the tone the tool measures (its mirror image
           included), whose highest side lobe is the window's own within
           0.02 dB.
refusals   a lab gone wrong, a page without its markers and bad usage: one
           line each, its status, the directory as it was; a signal while
           the lab runs ends the tool and the lab and leaves no file.
"""

import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.signal import get_window

# No __pycache__ beside the sources: set before the first module of tests/ is imported.
sys.dont_write_bytecode = True

import figure_check  # noqa: E402
import harness  # noqa: E402
from harness import check  # noqa: E402
from spectrum_tools import facts, style  # noqa: E402

REDRAW = "out of date: run /usr/bin/python3 tools/measure-windows after cmake --build build"
SCIPY_NAMES = {"rect": "boxcar", "hann": "hann", "hamming": "hamming", "blackman": "blackman",
               "flattop": "flattop"}
# The cosine terms of each window: its main lobe ends at that many bins.
TERMS = {"rect": 1, "hann": 2, "hamming": 2, "blackman": 3, "flattop": 5}


def read(path):
    with open(path, "rb") as file:
        return file.read(1 << 22)


def table_rows(page):
    """{lab name: [the six numbers]} of the page's measured table."""
    rows = {}
    for line in page.split("\n"):
        found = re.fullmatch(r"\| [^|]* \(`(\w+)`\) \|(.*)\|", line)
        if found:
            rows[found.group(1)] = [cell.strip().replace("\u2212", "-") for cell in found.group(2).split("|")]
    return rows


def check_current(tool, lab, docs, work):
    shutil.copyfile(os.path.join(docs, "windows.md"), os.path.join(work, "windows.md"))
    done = harness.run([sys.executable, tool, "--lab", lab, "--docs", work], capture_output=True, check=False,
                       case="measure-windows")
    if not check(done.returncode == 0 and not done.stdout and not done.stderr,
                 "measure-windows: status %d, %r %r" % (done.returncode, done.stdout[-300:], done.stderr[-300:])):
        return
    check(read(os.path.join(work, "windows.md")) == read(os.path.join(docs, "windows.md")),
          "docs/windows.md: the tables differ from what the tool measures now; " + REDRAW)
    committed, drawn = read(os.path.join(docs, "windows.svg")), read(os.path.join(work, "windows.svg"))
    differs = figure_check.mismatch(committed, drawn)
    check(differs is None, "docs/windows.svg: %s; %s" % (differs, REDRAW))
    svg = committed.decode("utf-8", "replace")
    check(figure_check.unreadable(svg) is None, "docs/windows.svg at 880 px: %s" % figure_check.unreadable(svg))
    width = float(re.search(r'<svg [^>]*width="([0-9.]+)"', svg).group(1))
    smallest = min(float(size) for size in re.findall(r"font: (?:[a-z0-9]+ )*?([0-9.]+)px", svg))
    check(smallest * min(1.0, 390 / width) >= style.MIN_TEXT_PX,
          "docs/windows.svg: text %.1f px at 390 px wide, below %d" % (smallest * 390 / width, style.MIN_TEXT_PX))


def tone_transform(window):
    """|X| at the 2^20 padded bins 0 to 2^19 - 1 of the tool's tone, 6000 at
    1280 Hz, synthesised as the program does and weighted by scipy's window."""
    t = np.arange(facts.POINTS)
    ratio = float(np.float32(1280.0) / np.float32(facts.SAMPLE_RATE))
    x = 6000.0 * np.sin(t * ratio * facts.TWO_PI) * get_window(SCIPY_NAMES[window], facts.POINTS)
    return np.abs(np.fft.rfft(x, 1 << 20))[: 1 << 19]


def check_scipy(docs):
    page = read(os.path.join(docs, "windows.md")).decode("utf-8")
    rows = table_rows(page)
    check(sorted(rows) == sorted(SCIPY_NAMES), "docs/windows.md: the table's windows are %s" % sorted(rows))
    n, step = facts.POINTS, 1024
    i = np.arange(n)
    for window, cells in rows.items():
        w = get_window(SCIPY_NAMES[window], n)
        spectrum = np.abs(np.fft.fft(w, n * step))
        beyond = range(TERMS[window], 200)
        side_lobe = max(spectrum[d * step + 1:(d + 1) * step].max() for d in beyond) / spectrum[0]
        x = tone_transform(window)
        peak = 256 * step
        # The largest |X| between two whole bins from the tone, d to d + 1,
        # on both sides, for d + 0.5 within the decade.
        lobes = [(d + 0.5, x[peak + d * step + 1:peak + (d + 1) * step].max()) for d in range(10, 100)]
        lobes += [(d + 0.5, x[peak - (d + 1) * step + 1:peak - d * step].max()) for d in range(10, 100)]
        tone_side_lobe = max(max(x[peak + d * step + 1:peak + (d + 1) * step].max(),
                                 x[peak - (d + 1) * step + 1:peak - d * step].max()) for d in beyond) / x[peak]
        # The mirror image's skirt moves the tone's side lobes by 0.012 dB at
        # most (flat-top's, at -93 dB), the window's own by nothing.
        check(abs(20 * math.log10(tone_side_lobe / side_lobe)) <= 0.02,
              "%s: the tone's highest side lobe is %.4f dB, the window's %.4f dB"
              % (window, 20 * math.log10(tone_side_lobe), 20 * math.log10(side_lobe)))
        fall_off = np.polyfit([math.log10(d) for d, _ in lobes], [20 * math.log10(a / x[peak]) for _, a in lobes],
                              1)[0]
        expected = [
            ("coherent gain", w.sum() / n, 4),
            ("noise bandwidth", n * np.sum(w * w) / w.sum() ** 2, 4),
            ("scalloping loss", -20 * math.log10(abs(np.sum(w * np.exp(-1j * np.pi * i / n))) / w.sum()), 2),
            ("highest side lobe", 20 * math.log10(tone_side_lobe), 2),
            ("fall-off", fall_off, 1),
            ("main lobe", 2.0 * TERMS[window], 3),
        ]
        if not check(len(cells) == len(expected), "%s: %d numbers in its row" % (window, len(cells))):
            continue
        for cell, (what, value, decimals) in zip(cells, expected):
            # The last decimal, and the 4-decimal Real and Image the tool reads.
            check(abs(float(cell) - value) <= 0.5 * 10.0**-decimals + 2e-5,
                  "%s: the %s is %s in docs/windows.md, %.6f from numpy over scipy's window"
                  % (window, what, cell, value))


# A lab that runs LAB and spoils its report as WINDOWS_TEST_FAULT says.
FAKE_LAB = r"""import subprocess
arguments = sys.argv[1:]
if fault == "silent":
    arguments = [a.replace(":6000", ":0") for a in arguments]
elif fault == "moved":
    arguments = [a.replace("1280:", "1000:") for a in arguments]
elif fault == "short":
    arguments = [a.replace("1048576", "524288") for a in arguments]
if fault == "failing":
    os.write(2, b"spectrum-lab: no room\nmore\n")
    sys.exit(3)
report = subprocess.run([os.environ["WINDOWS_TEST_LAB"]] + arguments, stdout=subprocess.PIPE, check=True).stdout
if fault == "header only":
    report = report[:report.index(b"\n") + 1]
os.write(1, report)
while fault == "endless":
    os.write(1, b"0" * 65536)
"""


def check_refusals(tool, lab, docs, work):
    fake = os.path.join(work, "fake lab")
    harness.fake_program(fake, "WINDOWS_TEST", FAKE_LAB)
    padded = "--tone 1280:6000 --window rect --pad-to 1048576"
    cases = [
        ("header only", "spectrum-lab %s: not a report: line 2: the report ends after the header; expected bin 0"
         % padded),
        ("short", "spectrum-lab %s: 262144 bins, expected 524288" % padded),
        ("silent", "spectrum-lab %s: every amplitude is 0.0000; the measures need the tone" % padded),
        ("moved", "spectrum-lab %s: the tone at 1280 Hz is not the largest bin" % padded),
        ("failing", "'%s' --pi exact %s ended with status 3: 'spectrum-lab: no room'" % (fake, padded)),
        ("endless", "'%s' --pi exact %s: more than " % (fake, padded)),
    ]
    for fault, message in cases:
        place = os.path.join(work, "odd " + fault)
        os.mkdir(place)
        shutil.copyfile(os.path.join(docs, "windows.md"), os.path.join(place, "windows.md"))
        done = harness.run([sys.executable, tool, "--lab", fake, "--docs", place], capture_output=True, check=False,
                           env=dict(os.environ, WINDOWS_TEST_FAULT=fault, WINDOWS_TEST_LAB=lab), case=fault)
        said = done.stderr.decode("utf-8", "replace").splitlines()
        check(done.returncode == 1 and len(said) == 1 and said[0].startswith("measure-windows: " + message),
              "%s: status %d, %r, wanted %r" % (fault, done.returncode, done.stderr[-300:], message))
        check(os.listdir(place) == ["windows.md"], "%s: left %s" % (fault, sorted(os.listdir(place))))

    # A page without its markers is refused before any run.
    place = os.path.join(work, "no markers")
    os.mkdir(place)
    with open(os.path.join(place, "windows.md"), "w", encoding="utf-8") as file:
        file.write("# Five windows\n")
    done = harness.run([sys.executable, tool, "--lab", lab, "--docs", place], capture_output=True, check=False,
                       case="no markers")
    said = done.stderr.decode("utf-8", "replace").splitlines()
    check(done.returncode == 1 and len(said) == 1 and "expected one line '<!-- begin windows table: made by "
          "tools/measure-windows -->'" in said[0] and os.listdir(place) == ["windows.md"],
          "a page without markers: status %d, %r" % (done.returncode, done.stderr[-300:]))

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        place = os.path.join(work, "signalled %d" % number)
        os.mkdir(place)
        shutil.copyfile(os.path.join(docs, "windows.md"), os.path.join(place, "windows.md"))
        started = os.path.join(work, "started %d" % number)
        child = subprocess.Popen([sys.executable, tool, "--lab", fake, "--docs", place], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=dict(os.environ, WINDOWS_TEST_FAULT="hang",
                                                                  WINDOWS_TEST_LAB=lab, WINDOWS_TEST_STARTED=started))
        deadline = time.monotonic() + 60
        while not os.path.exists(started) and time.monotonic() < deadline:
            time.sleep(0.01)
        check(os.path.exists(started), "%s: the lab did not start within 60 s" % number.name)
        child.send_signal(number)
        out, err = harness.communicate(child, case="%s while the lab runs" % number.name)
        check(child.returncode == -number and not out and not err and os.listdir(place) == ["windows.md"],
              "%s while the lab runs: status %d, %r, left %s" % (number.name, child.returncode, err[-300:],
                                                                 sorted(os.listdir(place))))
        with open(started if os.path.exists(started) else os.devnull) as file:
            pid = file.read(100)
        check(not pid or harness.ended(int(pid)), "%s: the lab still runs" % number.name)

    for arguments, status, text in [(["-h"], 0, "usage: measure-windows"),
                                    (["--lab"], 2, "measure-windows: argument --lab: expected one argument; "
                                                   "measure-windows -h shows the usage"),
                                    (["extra"], 2, "measure-windows: unexpected argument 'extra'; "
                                                   "measure-windows -h shows the usage")]:
        done = harness.run([sys.executable, tool] + arguments, capture_output=True, check=False, case=arguments[0])
        said = (done.stdout if status == 0 else done.stderr).decode("utf-8", "replace").splitlines()
        other = done.stderr if status == 0 else done.stdout
        check(done.returncode == status and said and said[0].startswith(text) and not other
              and (status == 0 or len(said) == 1),
              "%s: status %d, %r %r" % (arguments[0], done.returncode, done.stdout[:200], done.stderr))


def main(argv):
    # The tools run here inherit these dispositions: where this test was
    # started with one ignored (a background job), SIGINT would not reach them.
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.default_int_handler if number == signal.SIGINT else signal.SIG_DFL)
    checks = ("current", "scipy", "refusals")
    if len(argv) != 5 or argv[1] not in checks:
        sys.stderr.write("usage: windows_test.py %s TOOL LAB DOCS\n" % "|".join(checks))
        return 2
    check_name, tool, lab, docs = argv[1:]
    style.setup()
    if check_name == "scipy":
        check_scipy(docs)
    else:
        with tempfile.TemporaryDirectory(prefix="windows-test-") as work:
            (check_current if check_name == "current" else check_refusals)(tool, lab, docs, work)
    return harness.verdict("docs/windows.md %s" % check_name)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
