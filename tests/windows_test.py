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
import shutil
import sys

import numpy as np
from scipy.signal import get_window

# No __pycache__ beside the sources: set before the first module of tests/ is imported.
sys.dont_write_bytecode = True

import docs_tool  # noqa: E402
import harness  # noqa: E402
from harness import check  # noqa: E402
from spectrum_tools import facts  # noqa: E402

REDRAW = "out of date: run /usr/bin/python3 tools/measure-windows after cmake --build build"
SCIPY_NAMES = {"rect": "boxcar", "hann": "hann", "hamming": "hamming", "blackman": "blackman",
               "flattop": "flattop"}
# The cosine terms of each window: its main lobe ends at that many bins.
TERMS = {"rect": 1, "hann": 2, "hamming": 2, "blackman": 3, "flattop": 5}


def read(path):
    with open(path, "rb") as file:
        return file.read(1 << 22)


def check_current(tool, lab, docs, work):
    shutil.copyfile(os.path.join(docs, "windows.md"), os.path.join(work, "windows.md"))
    done = harness.run([sys.executable, tool, "--lab", lab, "--docs", work], capture_output=True, check=False,
                       case="measure-windows")
    if not check(done.returncode == 0 and not done.stdout and not done.stderr,
                 "measure-windows: status %d, %r %r" % (done.returncode, done.stdout[-300:], done.stderr[-300:])):
        return
    check(read(os.path.join(work, "windows.md")) == read(os.path.join(docs, "windows.md")),
          "docs/windows.md: the tables differ from what the tool measures now; " + REDRAW)
    docs_tool.check_figures(docs, work, ["windows.svg"], REDRAW)


def tone_transform(window):
    """|X| at the 2^20 padded bins 0 to 2^19 - 1 of the tool's tone, 6000 at
    1280 Hz, synthesised as the program does and weighted by scipy's window."""
    t = np.arange(facts.POINTS)
    ratio = float(np.float32(1280.0) / np.float32(facts.SAMPLE_RATE))
    x = 6000.0 * np.sin(t * ratio * facts.TWO_PI) * get_window(SCIPY_NAMES[window], facts.POINTS)
    return np.abs(np.fft.rfft(x, 1 << 20))[: 1 << 19]


def check_scipy(docs):
    page = read(os.path.join(docs, "windows.md")).decode("utf-8")
    rows = docs_tool.table_rows(page, r"[^|]* \(`(\w+)`\)")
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
    windows = docs_tool.DocsTool("measure-windows", tool, lab, docs, "windows.md", work, "WINDOWS_TEST", FAKE_LAB)
    fake = windows.fake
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
        windows.refused(fault, 1, message)

    # A page without its markers is refused.
    windows.refused("none", 1, "'%s': expected one line '<!-- begin windows table: made by "
                    "tools/measure-windows -->'" % os.path.join(work, "odd no markers", "windows.md"),
                    "# Five windows\n", case="no markers", real_lab=True)
    windows.signalled()
    windows.usage([(["-h"], 0, "usage: measure-windows"),
                   (["--lab"], 2, "measure-windows: argument --lab: expected one argument; "
                                  "measure-windows -h shows the usage"),
                   (["extra"], 2, "measure-windows: unexpected argument 'extra'; "
                                  "measure-windows -h shows the usage")])


CHECKS = {"current": check_current, "scipy": lambda tool, lab, docs, work: check_scipy(docs),
          "refusals": check_refusals}


if __name__ == "__main__":
    sys.exit(docs_tool.main(sys.argv, "windows.md", CHECKS))
