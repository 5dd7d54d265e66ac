"""What the tests of the tools that fill a page of docs/ from spectrum-lab's
runs share (draw-leakage, measure-windows, draw-own-signal): a directory of
the test's own with a copy of the page, the tool's refusals of a lab gone
wrong, a signal while the lab runs, its usage, and its figures as committed.

    tool = docs_tool.DocsTool("measure-windows", TOOL, LAB, DOCS, "windows.md", work, "WINDOWS_TEST", FAKE_LAB)
    tool.refused("failing", 1, "'...' ended with status 3")   # one line, status, the directory as it was
    tool.signalled()                                          # SIGINT, SIGTERM, SIGHUP while the lab runs
    tool.usage([(["-h"], 0, "usage: measure-windows")])
    docs_tool.check_figures(DOCS, work, ["windows.svg"], REDRAW)
    sys.exit(docs_tool.main(sys.argv, "windows.md", {"current": check_current, "refusals": check_refusals}))

FAKE_LAB is the body of a harness.fake_program: it reads its fault from
fault, and the real lab's path from PREFIX_LAB.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import figure_check
import harness
from harness import check
from spectrum_tools import style

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
# How long the fake lab may take to start, on the busiest machine.
START_SECONDS = 60


def read(path):
    with open(path, "rb") as file:
        return file.read(1 << 22)


class DocsTool:
    """One tool, run with a fake lab into directories of the test's own."""

    def __init__(self, name, tool, lab, docs, page, work, prefix, fake_lab, watch_tmpdir=False):
        self.name, self.tool, self.lab, self.docs, self.page, self.work = name, tool, lab, docs, page, work
        self.prefix = prefix
        # Whether every run gets a TMPDIR of its own that must be empty after it.
        self.watch_tmpdir = watch_tmpdir
        self.fake = os.path.join(work, "fake lab")
        harness.fake_program(self.fake, prefix, fake_lab)

    def place(self, name, text=None):
        """A directory holding the page: a copy of the committed one, or text."""
        place = os.path.join(self.work, name)
        os.mkdir(place)
        if text is None:
            shutil.copyfile(os.path.join(self.docs, self.page), os.path.join(place, self.page))
        else:
            with open(os.path.join(place, self.page), "w", encoding="utf-8") as file:
                file.write(text)
        return place

    def environment(self, fault, case, **more):
        env = dict(os.environ, **{f"{self.prefix}_FAULT": fault, f"{self.prefix}_LAB": self.lab}, **more)
        tmp = None
        if self.watch_tmpdir:
            tmp = os.path.join(self.work, "tmp " + case)
            os.mkdir(tmp)
            env["TMPDIR"] = tmp
        return env, tmp

    def left_in_tmpdir(self, tmp):
        return sorted(os.listdir(tmp)) if tmp else []

    def refused(self, fault, status, message, page_text=None, case=None, real_lab=False):
        """The tool with the lab showing fault (or with the real lab), from a
        copy of the page (or page_text): status and one line that begins
        "tool: message", the directory as it was; or, where message is None,
        status 0 and nothing said.  Returns the lines it said.  case names it
        (default fault)."""
        case = case or fault
        place = self.place("odd " + case, page_text)
        env, tmp = self.environment(fault, case)
        lab = self.lab if real_lab else self.fake
        done = harness.run([sys.executable, self.tool, "--lab", lab, "--docs", place], capture_output=True,
                           check=False, env=env, case=case)
        said = done.stderr.decode("utf-8", "replace").splitlines()
        if message is None:
            check(done.returncode == 0 and not said, "%s: status %d, %r" % (case, done.returncode,
                                                                            done.stderr[-300:]))
        else:
            check(done.returncode == status and len(said) == 1 and said[0].startswith(f"{self.name}: {message}"),
                  "%s: status %d, %r, wanted %r" % (case, done.returncode, done.stderr[-300:], message))
            check(os.listdir(place) == [self.page], "%s: left %s" % (case, sorted(os.listdir(place))))
        check(not self.left_in_tmpdir(tmp), "%s: left in TMPDIR %s" % (case, self.left_in_tmpdir(tmp)))
        return said

    def signalled(self):
        """SIGINT, SIGTERM and SIGHUP while the lab runs: the tool ends of it,
        quietly, the lab ends with it, and no file is left."""
        for number in SIGNALS:
            place = self.place("signalled %d" % number)
            started = os.path.join(self.work, "started %d" % number)
            env, tmp = self.environment("hang", "signalled %d" % number, **{f"{self.prefix}_STARTED": started})
            child = subprocess.Popen([sys.executable, self.tool, "--lab", self.fake, "--docs", place],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
            deadline = time.monotonic() + START_SECONDS
            while not os.path.exists(started) and time.monotonic() < deadline:
                time.sleep(0.01)
            check(os.path.exists(started), "%s: the lab did not start within %d s" % (number.name, START_SECONDS))
            child.send_signal(number)
            out, err = harness.communicate(child, case="%s while the lab runs" % number.name)
            check(child.returncode == -number and not out and not err and os.listdir(place) == [self.page]
                  and not self.left_in_tmpdir(tmp),
                  "%s while the lab runs: status %d, %r, left %s and %s in TMPDIR"
                  % (number.name, child.returncode, err[-300:], sorted(os.listdir(place)),
                     self.left_in_tmpdir(tmp)))
            with open(started if os.path.exists(started) else os.devnull) as file:
                pid = file.read(100)
            check(not pid or harness.ended(int(pid)), "%s: the lab still runs" % number.name)

    def usage(self, cases):
        """(arguments, status, text): status 0 writes text's line first on
        standard output; any other, one line beginning with text on standard
        error."""
        for arguments, status, text in cases:
            done = harness.run([sys.executable, self.tool] + arguments, capture_output=True, check=False,
                               case=arguments[0])
            said = (done.stdout if status == 0 else done.stderr).decode("utf-8", "replace").splitlines()
            other = done.stderr if status == 0 else done.stdout
            check(done.returncode == status and said and said[0].startswith(text) and not other
                  and (status == 0 or len(said) == 1),
                  "%s: status %d, %r %r" % (arguments[0], done.returncode, done.stdout[:200], done.stderr))


def table_rows(page, key):
    """{the first cell's group 1: [the other cells]} of each row of the
    page's tables whose first cell matches the pattern key; a minus sign in
    a cell as Python reads it."""
    rows = {}
    for line in page.split("\n"):
        found = re.fullmatch(r"\| " + key + r" \|(.*)\|", line)
        if found:
            rows[found.group(1)] = [cell.strip().replace("\u2212", "-") for cell in found.group(2).split("|")]
    return rows


def check_figures(docs, work, names, redraw):
    """Each figure drawn into work is the committed one (figure_check.mismatch),
    and the committed one is readable at 880 px and at 390 px wide."""
    for name in names:
        committed, drawn = read(os.path.join(docs, name)), read(os.path.join(work, name))
        differs = figure_check.mismatch(committed, drawn)
        check(differs is None, "docs/%s: %s; %s" % (name, differs, redraw))
        svg = committed.decode("utf-8", "replace")
        check(figure_check.unreadable(svg) is None, "docs/%s at 880 px: %s" % (name, figure_check.unreadable(svg)))
        width = re.search(r'<svg [^>]*width="([0-9.]+)"', svg)
        sizes = [float(size) for size in re.findall(r"font: (?:[a-z0-9]+ )*?([0-9.]+)px", svg)]
        if not check(width and sizes, "docs/%s: no width or no texts" % name):
            continue
        scale = min(1.0, 390 / float(width.group(1)))
        check(min(sizes) * scale >= style.MIN_TEXT_PX,
              "docs/%s: text %.1f px at 390 px wide, below %d" % (name, min(sizes) * scale, style.MIN_TEXT_PX))


def main(argv, page, checks):
    """A page's test: argv is SCRIPT CHECK TOOL LAB DOCS, and checks maps
    each CHECK to its function of (tool, lab, docs, work), work a temporary
    directory of its own.  Returns the exit status."""
    # The tools run here inherit these dispositions: where this test was
    # started with one ignored (a background job), SIGINT would not reach them.
    for number in SIGNALS:
        signal.signal(number, signal.default_int_handler if number == signal.SIGINT else signal.SIG_DFL)
    if len(argv) != 5 or argv[1] not in checks:
        sys.stderr.write("usage: %s %s TOOL LAB DOCS\n" % (os.path.basename(argv[0]), "|".join(checks)))
        return 2
    name, tool, lab, docs = argv[1:]
    style.setup()
    with tempfile.TemporaryDirectory(prefix=os.path.splitext(page)[0] + "-test-") as work:
        checks[name](tool, lab, docs, work)
    return harness.verdict("docs/%s %s" % (page, name))
