#!/usr/bin/env python3
"""SIGINT, SIGTERM and SIGHUP at random moments of a tool's run, from its
first instruction to the start of the program it runs and after: the tool
ends quietly, of the signal (or, where it had finished, with its whole
output), and leaves no process and no file behind.

  tool_signals_test.py TOOL --source DIR --spectrum PROGRAM [--runs N]

TOOL is plot-spectrum, numpy-spectrum, draw-leakage, measure-windows,
draw-own-signal, draw-how-it-works, libm-last-bit (in tools/) or compare-welch (in bench/).
The tools that start a program are given one that stays
(a script that notes that it started, then sleeps): every run of those ends
by the signal, before, during or after the program's start.  Quietly means
nothing on standard error but, for a SIGINT that comes while Python itself
starts, before the tool's first line has set its signals, Python's own
traceback of that.  Python's start-up may also report such a SIGINT and go
on (an exception "ignored" in its import machinery): the tool then runs on,
to its end, or, where it starts a program, until the same signal, sent again
once that program runs, ends it.  Each process that a run starts carries a mark in its
environment: after the run none may be left.  The seed of the random moments
is printed with any failure.
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# No __pycache__ beside the sources: set before the first module of tests/ is imported.
sys.dont_write_bytecode = True

import harness  # noqa: E402
from harness import failures  # noqa: E402

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
# Bounds on the waits, on the busiest machine; each expiry fails its case by name.
RUN_SECONDS = 120
GONE_SECONDS = 60
MARK = "TOOL_SIGNALS_TEST_RUN"

# A program that stays: it notes its pid once it runs, then sleeps.
STAYING = """#!/bin/sh
echo $$ > "$TOOL_SIGNALS_TEST_STARTED.partial" && mv "$TOOL_SIGNALS_TEST_STARTED.partial" "$TOOL_SIGNALS_TEST_STARTED"
exec sleep 600
"""


def marked(mark):
    """The processes, other than zombies, whose environment carries mark."""
    wanted = f"{MARK}={mark}".encode()
    found = []
    for pid in harness.pids():
        try:
            with open(f"/proc/{pid}/environ", "rb") as file:
                if wanted not in file.read().split(b"\0"):
                    continue
        except OSError:
            continue
        fields = harness.stat(pid)
        command = harness.command_line(pid)
        if fields is not None and command is not None and fields[0] not in (b"Z", b"X"):
            found.append(f"{pid} {command}")
    return found


def left_running(mark):
    """What still runs with the mark after GONE_SECONDS at most; [] once nothing does."""
    deadline = time.monotonic() + GONE_SECONDS
    while True:
        found = marked(mark)
        if not found or time.monotonic() > deadline:
            return found
        time.sleep(0.05)


def files_in(directory):
    return sorted(str(p.relative_to(directory)) for p in Path(directory).rglob("*"))


class Tool:
    """How one tool is run, and what its finished run leaves."""

    def __init__(self, name, options, work):
        self.name = name
        self.options = options
        self.work = work
        self.tools = Path(options.source).resolve() / "tools"
        self.path = self.tools.parent / ("bench" if name == "compare-welch" else "tools") / name
        text = self.path.read_text(encoding="utf-8").splitlines()
        # The line that sets the tool's signals: before it, a SIGINT is Python's.
        self.start_line = next((i for i, line in enumerate(text, 1) if line.startswith("cli.start(")), 0)
        self.staying = work / "staying"
        self.staying.write_text(STAYING)
        self.staying.chmod(0o755)
        self.report = harness.output_of([options.spectrum])
        self.starts_a_program = name in ("draw-leakage", "measure-windows", "draw-own-signal", "draw-how-it-works",
                                         "libm-last-bit", "compare-welch")
        if name == "plot-spectrum":
            picture = work / "reference.svg"
            harness.output_of([sys.executable, self.path, "-o", picture], input=self.report)
            self.picture = picture.read_bytes()

    def prepare(self, place):
        """The command, its standard input's bytes and what it writes into."""
        docs = place / "docs"
        docs.mkdir()
        source_docs = Path(self.options.source).resolve() / "docs"
        python = sys.executable
        if self.name == "plot-spectrum":
            return [python, self.path, "-o", docs / "spectrum.svg"], self.report
        if self.name == "numpy-spectrum":
            return [python, self.path], b""
        if self.name in ("draw-leakage", "measure-windows", "draw-own-signal"):
            page = {"draw-leakage": "leakage.md", "measure-windows": "windows.md"}.get(self.name, "own-signal.md")
            shutil.copyfile(source_docs / page, docs / page)
            return [python, self.path, "--lab", self.staying, "--docs", docs], b""
        if self.name == "draw-how-it-works":
            shutil.copyfile(source_docs / "how-it-works.md", docs / "how-it-works.md")
            return [python, self.path, "--fft-trace", self.staying, "--docs", docs], b""
        if self.name == "compare-welch":
            return [python, self.path, "--minutes", "0.05", "--rounds", "1", "--lab", self.staying], b""
        return [python, self.path, "--seeds", "1", self.staying], b""

    def run(self, case, number, delay):
        """Runs the tool, sends it number after delay seconds; failures named by case."""
        place = Path(tempfile.mkdtemp(dir=self.work, prefix="run."))
        tmp = place / "tmp"
        tmp.mkdir()
        command, data = self.prepare(place)
        before = {name: (place / "docs" / name).read_bytes() for name in files_in(place / "docs")}
        started = place / "started"
        env = dict(os.environ, TMPDIR=str(tmp), TOOL_SIGNALS_TEST_STARTED=str(started), **{MARK: str(place)})
        (place / "stdin").write_bytes(data)
        with open(place / "stdout", "wb") as stdout, open(place / "stdin", "rb") as stdin, \
                open(place / "stderr", "wb") as stderr:
            # The input is all there from the start: the signal may come at any moment of the run.
            child = subprocess.Popen([str(word) for word in command], stdin=stdin, stdout=stdout, stderr=stderr,
                                     env=env)
            time.sleep(delay)
            child.send_signal(number)
            deadline = time.monotonic() + RUN_SECONDS
            again = False
            while child.poll() is None and time.monotonic() < deadline:
                # Python's start-up can take a SIGINT as a KeyboardInterrupt
                # that it reports and then ignores ("Exception ignored in",
                # "Failed checking if argv[0] is an import path entry"): the
                # tool then runs on.  Once the program it starts runs, its
                # own signals are set: the same signal again must end it.
                if number == signal.SIGINT and not again and started.exists() and \
                        b"KeyboardInterrupt" in (place / "stderr").read_bytes():
                    child.send_signal(number)
                    again = True
                time.sleep(0.02)
            if child.poll() is None:
                child.kill()
                child.wait()
                failures.append(f"{case}: no end within {RUN_SECONDS} s after the signal; it wrote "
                                f"{(place / 'stderr').read_bytes()[-600:]!r}")
        errors = (place / "stderr").read_bytes()
        output = (place / "stdout").read_bytes()
        status = child.returncode
        after = files_in(place / "docs")
        still = left_running(place)
        for pid in still:
            try:
                os.kill(int(pid.split()[0]), signal.SIGKILL)
            except OSError:
                pass
        if still:
            failures.append(f"{case}: still running after it ended: {still}")
        if files_in(tmp):
            failures.append(f"{case}: left in TMPDIR: {files_in(tmp)}")
        if status == 0 and not self.starts_a_program:
            self.check_finished(case, place, output, errors, number)
            return
        if number == signal.SIGINT and status == 1 and errors and self.quiet(errors, number):
            pass  # Python's start-up cut short: it exits with 1 after its traceback
        elif status != -number:
            failures.append(f"{case}: status {status}, not death by the signal; stderr {errors[-600:]!r}")
        elif not self.quiet(errors, number):
            failures.append(f"{case}: not quiet: {errors[-900:]!r}")
        if self.name != "numpy-spectrum" and output:
            failures.append(f"{case}: wrote {output[-200:]!r}")
        now = {name: (place / "docs" / name).read_bytes() for name in after}
        if self.name == "plot-spectrum" and now == {"spectrum.svg": self.picture}:
            pass  # the signal came as the whole picture was put in place
        elif now != before:
            failures.append(f"{case}: the files it writes into changed: {sorted(before)} became {after}")

    def check_finished(self, case, place, output, errors, number):
        # A SIGINT that Python's start-up reported and ignored: the run went on to its end.
        if errors and not (number == signal.SIGINT and self.quiet(errors, number)):
            failures.append(f"{case}: finished with {errors[-600:]!r} on stderr")
        if self.name == "numpy-spectrum":
            if len(output) != len(self.report) or output.split(b"\n")[0] != self.report.split(b"\n")[0]:
                failures.append(f"{case}: finished with {len(output)} bytes, not the report's {len(self.report)}")
        elif files_in(place / "docs") != ["spectrum.svg"] or \
                not (place / "docs" / "spectrum.svg").read_bytes().rstrip().endswith(b"</svg>"):
            failures.append(f"{case}: finished, leaving {files_in(place / 'docs')}")

    def quiet(self, errors, number):
        """Nothing on stderr, or Python's traceback of a SIGINT that came before the tool set its signals."""
        if not errors:
            return True
        text = errors.decode("utf-8", "replace")
        # Python's own words for it: a traceback ending in KeyboardInterrupt,
        # an exception "ignored", or a fatal error of its initialisation
        # ("Fatal Python error: init_import_site", "init_sys_streams", with
        # whatever exception the interrupted step then raised).
        if number != signal.SIGINT or not (re.search(r"^KeyboardInterrupt:?\s*$", text, re.M)
                                           or text.startswith("Fatal Python error: init_")):
            return False
        frames = re.findall(r'File "([^"]+)", line (\d+)', text)
        # The tool stopped at or before its cli.start() line: its signals were
        # not yet set, and whatever it was running then (the cli module's own
        # lines as it was imported among them) was Python's to interrupt.
        if any(file == str(self.path) and int(line) <= self.start_line for file, line in frames):
            return True
        # Otherwise no frame of the tools' may be in it (Python's start-up alone).
        return not any(file.startswith(str(self.tools)) or file == str(self.path) for file, line in frames)

    def program_start(self):
        """Seconds from the tool's start until the program it runs has started, or
        until it has finished where it starts none."""
        place = Path(tempfile.mkdtemp(dir=self.work, prefix="measure."))
        (place / "tmp").mkdir()
        command, data = self.prepare(place)
        started = place / "started"
        env = dict(os.environ, TMPDIR=str(place / "tmp"), TOOL_SIGNALS_TEST_STARTED=str(started),
                   **{MARK: str(place)})
        (place / "stdin").write_bytes(data)
        with open(place / "stdin", "rb") as stdin:
            begun = time.monotonic()
            child = subprocess.Popen([str(word) for word in command], stdin=stdin,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        if not self.starts_a_program:
            _, errors = harness.communicate(child, case=f"{self.name}, a whole run", seconds=RUN_SECONDS)
            if child.returncode != 0:
                sys.exit(f"FAILED: {self.name}: a whole run ended with {child.returncode}: {errors[-600:]!r}")
            return time.monotonic() - begun
        deadline = begun + RUN_SECONDS
        while not started.exists() and time.monotonic() < deadline and child.poll() is None:
            time.sleep(0.005)
        seconds = time.monotonic() - begun
        child.send_signal(signal.SIGTERM)
        _, errors = harness.communicate(child, case=f"{self.name}, until its program starts", seconds=RUN_SECONDS)
        left_running(place)
        if not started.exists():
            sys.exit(f"FAILED: {self.name}: the program it runs did not start within {RUN_SECONDS} s: "
                     f"status {child.returncode}, {errors[-600:]!r}")
        return seconds


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("tool", choices=["plot-spectrum", "numpy-spectrum", "draw-leakage", "measure-windows",
                                         "draw-own-signal", "draw-how-it-works", "libm-last-bit", "compare-welch"])
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--spectrum", type=Path, required=True)
    parser.add_argument("--runs", type=int, default=120)
    options = parser.parse_args(argv)
    # The tools inherit these as they are here: where this test was started
    # with one ignored (a background job), the tools would ignore it too.
    for number in SIGNALS:
        signal.signal(number, signal.default_int_handler if number == signal.SIGINT else signal.SIG_DFL)
    seed = random.randrange(1 << 30)
    chooser = random.Random(seed)
    with tempfile.TemporaryDirectory(prefix="tool-signals-test.") as name:
        work = Path(name)
        tool = Tool(options.tool, options, work)
        reach = tool.program_start()
        # A third at any moment up to the program's start and a little past it,
        # a third around its start, a third in the tool's first tenth.
        cases = []
        for run in range(options.runs):
            kind = run % 3
            delay = chooser.uniform(0, reach * 1.3) if kind == 0 else \
                chooser.uniform(reach * 0.8, reach * 1.1) if kind == 1 else chooser.uniform(0, reach * 0.1)
            number = SIGNALS[run % len(SIGNALS)]
            cases.append((f"{options.tool} run {run} (seed {seed}): {signal.Signals(number).name} after "
                          f"{delay:.3f} s of {reach:.3f}", number, delay))
        with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
            for future in [pool.submit(tool.run, *case) for case in cases]:
                future.result()
    return harness.verdict(f"{options.tool} under signals, {options.runs} runs", 20)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
