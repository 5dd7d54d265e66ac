#!/usr/bin/env python3
"""Checks that docs/leakage.md's figures and table are what tools/draw-leakage
draws now from spectrum-lab's reports.

  leakage_test.py TOOL LAB DOCS

The tool draws into a directory of this test's own, from a copy of the page.
The page's table must equal the committed one byte for byte.  Each figure
must equal the committed one byte for byte where the committed figure was
drawn with this matplotlib; with another version, its recorded SHA-256 of the
reports drawn and its title must match.

Then a table of lab programs gone wrong (too few bins, infinite or zero
amplitudes, a failing run, much on standard error) and of bad usage: one
line each, the status, the directory as it was.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

# No __pycache__ beside the sources: set before the first module of tests/ is imported.
sys.dont_write_bytecode = True

import docs_tool  # noqa: E402
import figure_check  # noqa: E402
import harness  # noqa: E402
from harness import check  # noqa: E402
from spectrum_tools import style  # noqa: E402

FIGURES = ["leakage-between-bins.svg", "leakage-hann.svg", "leakage-padding.svg"]
REDRAW = "figures out of date: run tools/draw-leakage after cmake --build build"


def read(path):
    with open(path, "rb") as file:
        return file.read(1 << 22)


def title(svg):
    start = svg.find("<title>")
    return svg[start:svg.find("</title>", start)] if start >= 0 else None


# A lab that runs LAB and spoils its report as LEAKAGE_TEST_FAULT says.
FAKE_LAB = r"""import re, subprocess
arguments = sys.argv[1:]
if fault == "zero":
    arguments = [re.sub(r":1000$", ":0", a) for a in arguments]
elif fault == "padded" and "--pad-to" not in arguments:
    arguments += ["--pad-to", "2048"]
report = subprocess.run([os.environ["LEAKAGE_TEST_LAB"]] + arguments, stdout=subprocess.PIPE, check=True).stdout
lines = report.split(b"\n")
if fault == "header only":
    report = lines[0] + b"\n"
elif fault == "two bins":
    report = b"\n".join(lines[:3]) + b"\n"
elif fault == "inf":
    report = b"\n".join(lines[:1] + [l[:10] + b"       inf" + l[20:] for l in lines[1:-1]]) + b"\n"
elif fault == "errors":
    os.write(2, b"e" * 200000)
elif fault == "failing":
    os.write(2, b"spectrum-lab: first\nsecond\n")
    sys.exit(3)
elif fault == "endless":
    report = report * 200
os.write(1, report)
"""


def odd_labs(tool, lab, docs, work):
    """Failures of the lab and of usage: each one line and its status."""
    leakage = docs_tool.DocsTool("draw-leakage", tool, lab, docs, "leakage.md", work, "LEAKAGE_TEST", FAKE_LAB)
    fake = leakage.fake
    # The lab's path as a message quotes it.
    shown = "'%s' --pi exact --tone 1000:1000" % fake
    cases = [
        ("header only", 1, "spectrum-lab --tone 1000:1000: not a report: line 2: the report ends after the header; "
                           "expected bin 0"),
        ("two bins", 1, "spectrum-lab --tone 1000:1000: not a report: line 4: the report ends after bin 1; "
                        "expected bin 2"),
        ("padded", 1, "spectrum-lab --tone 1000:1000: 1024 bins, expected 512"),
        ("inf", 1, "spectrum-lab --tone 1000:1000: not a report: line 2: expected bin 0 as five comma-separated "
                   "numbers"),
        ("zero", 1, "spectrum-lab --tone 1000:1000: every amplitude is 0.0000; the figures need the tone"),
        ("failing", 1, shown + " ended with status 3: 'spectrum-lab: first'"),
        ("endless", 1, shown + ": more than 78905 bytes"),
        ("errors", 0, None),
    ]
    for fault, status, message in cases:
        leakage.refused(fault, status, message)
    # A signal while the lab runs: the tool and the lab end, quietly.
    leakage.signalled()
    leakage.usage([(["-h"], 0, "usage: draw-leakage"),
                   (["--help"], 0, "usage: draw-leakage"),
                   (["--bogus"], 2, "draw-leakage: unknown option '--bogus'; draw-leakage -h shows the usage"),
                   (["--lab", os.path.join(work, "no\nlab"), "--docs", work], 1,
                    "draw-leakage: cannot run '%s': " % os.path.join(work, "no\\nlab"))])


def main(argv):
    # The tools run here inherit these dispositions: where this test was
    # started with one ignored (a background job), SIGINT would not reach them.
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.default_int_handler if number == signal.SIGINT else signal.SIG_DFL)
    if len(argv) != 4:
        sys.stderr.write("usage: leakage_test.py TOOL LAB DOCS\n")
        return 2
    tool, lab, docs = argv[1:]
    matplotlib = style.setup()
    with tempfile.TemporaryDirectory(prefix="leakage-test-") as work:
        shutil.copyfile(os.path.join(docs, "leakage.md"), os.path.join(work, "leakage.md"))
        done = harness.run([sys.executable, tool, "--lab", lab, "--docs", work], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, check=False)
        if done.returncode != 0 or done.stdout or done.stderr:
            print("FAIL: draw-leakage: status %d, %r %r" % (done.returncode, done.stdout, done.stderr))
            return 1
        check(read(os.path.join(work, "leakage.md")) == read(os.path.join(docs, "leakage.md")),
              "docs/leakage.md: the table of numbers differs from the runs'; " + REDRAW)
        for name in FIGURES:
            committed = read(os.path.join(docs, name)).decode("utf-8")
            drawn = read(os.path.join(work, name)).decode("utf-8")
            if figure_check.recorded_version(committed) == matplotlib.__version__:
                check(committed == drawn, "docs/%s differs byte for byte from what the tool draws; %s" % (name, REDRAW))
            else:
                print("docs/%s was drawn with matplotlib %s, this is %s: comparing the data's SHA-256 and the title"
                      % (name, figure_check.recorded_version(committed), matplotlib.__version__))
                recorded = figure_check.recorded_sha256(committed)
                check(recorded is not None and recorded == figure_check.recorded_sha256(drawn),
                      "docs/%s was drawn from other reports (SHA-256 %s); %s" % (name, recorded, REDRAW))
                check(title(committed) == title(drawn), "docs/%s: its title differs; %s" % (name, REDRAW))
        odd_labs(tool, lab, docs, work)
    return harness.verdict("docs/leakage.md")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
