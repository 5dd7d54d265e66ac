#!/usr/bin/env python3
"""Checks that docs/leakage.md's figures and table are what tools/draw-leakage
draws now from spectrum-lab's reports.

  leakage_test.py TOOL LAB DOCS

The tool draws into a directory of this test's own, from a copy of the page.
The page's table must equal the committed one byte for byte.  Each figure
must equal the committed one byte for byte where the committed figure was
drawn with this matplotlib; with another version, its recorded SHA-256 of the
reports drawn and its title must match.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tools"))
import figure_style  # noqa: E402

FIGURES = ["leakage-between-bins.svg", "leakage-hann.svg", "leakage-padding.svg"]
REDRAW = "figures out of date: run tools/draw-leakage after cmake --build build"


def read(path):
    with open(path, "rb") as file:
        return file.read(1 << 22)


def title(svg):
    start = svg.find("<title>")
    return svg[start:svg.find("</title>", start)] if start >= 0 else None


def main(argv):
    if len(argv) != 4:
        sys.stderr.write("usage: leakage_test.py TOOL LAB DOCS\n")
        return 2
    tool, lab, docs = argv[1:]
    matplotlib = figure_style.setup("leakage_test")
    failures = []
    with tempfile.TemporaryDirectory(prefix="leakage-test-") as work:
        shutil.copyfile(os.path.join(docs, "leakage.md"), os.path.join(work, "leakage.md"))
        done = subprocess.run([sys.executable, tool, "--lab", lab, "--docs", work], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, check=False)
        if done.returncode != 0 or done.stdout or done.stderr:
            print("FAIL: draw-leakage: status %d, %r %r" % (done.returncode, done.stdout, done.stderr))
            return 1
        if read(os.path.join(work, "leakage.md")) != read(os.path.join(docs, "leakage.md")):
            failures.append("docs/leakage.md: the table of numbers differs from the runs'; " + REDRAW)
        for name in FIGURES:
            committed = read(os.path.join(docs, name)).decode("utf-8")
            drawn = read(os.path.join(work, name)).decode("utf-8")
            if figure_style.recorded_version(committed) == matplotlib.__version__:
                if committed != drawn:
                    failures.append("docs/%s differs byte for byte from what the tool draws; %s" % (name, REDRAW))
            else:
                print("docs/%s was drawn with matplotlib %s, this is %s: comparing the data's SHA-256 and the title"
                      % (name, figure_style.recorded_version(committed), matplotlib.__version__))
                recorded = figure_style.recorded_sha256(committed)
                if recorded is None or recorded != figure_style.recorded_sha256(drawn):
                    failures.append("docs/%s was drawn from other reports (SHA-256 %s); %s" % (name, recorded, REDRAW))
                if title(committed) != title(drawn):
                    failures.append("docs/%s: its title differs; %s" % (name, REDRAW))
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
