#!/usr/bin/env python3
"""Checks that tools/measure-cost, sent SIGINT, SIGTERM or SIGHUP while it
works, ends what it started and leaves nothing behind.

  measure_cost_signals_test.py TOOL

Each case runs the tool in a new session with a TMPDIR of its own and sends
one signal to the tool alone (as kill does, not to its process group) once
the tool has reached a step: configuring, building, counting under
callgrind, or a random moment.  A step is reached when the log the tool opens
for it exists, so a step cannot be missed, however fast the tool runs.  Then
the tool must die of that signal, quietly, no process may be left with the
TMPDIR in its command line or its working directory, and the TMPDIR must be
empty.  A tool that finished before the signal came must have done so
cleanly.
"""

import concurrent.futures
import glob
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

STEP_BOUND = 120  # seconds for the tool to reach a step
EXIT_BOUND = 60  # seconds for the tool to end after the signal
STEPS = {
    "configuring": "configure.log",
    "building": "build.log",
    "counting": "valgrind.log",
}
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]

failures = []


def processes_under(directory):
    """The running processes (zombies aside) whose command line or working
    directory names directory."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as file:
                state = file.read().rsplit(b")", 1)[1].split()[0]
            with open(f"/proc/{entry}/cmdline", "rb") as file:
                command = file.read().replace(b"\0", b" ").decode(errors="replace")
            try:
                cwd = os.readlink(f"/proc/{entry}/cwd")
            except OSError:
                cwd = ""
        except (OSError, IndexError):
            continue
        if state != b"Z" and (directory in command or cwd == directory or cwd.startswith(directory + "/")):
            found.append(f"{entry}: {command.strip()}")
    return found


def run_case(tool, name, number, step, delay):
    tmpdir = tempfile.mkdtemp(prefix="measure-cost-signals.")
    tool_process = None
    problems = []
    try:
        env = {**os.environ, "TMPDIR": tmpdir}
        tool_process = subprocess.Popen([tool], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, start_new_session=True)
        deadline = time.monotonic() + STEP_BOUND
        if step is not None:
            while not glob.glob(os.path.join(tmpdir, "*", STEPS[step])) and tool_process.poll() is None:
                if time.monotonic() > deadline:
                    problems.append(f"not {step} within {STEP_BOUND} s")
                    break
                time.sleep(0.01)
        else:
            time.sleep(delay)
        sent = tool_process.poll() is None
        if sent:
            os.kill(tool_process.pid, number)
        try:
            out, err = tool_process.communicate(timeout=EXIT_BOUND)
        except subprocess.TimeoutExpired:
            tool_process.kill()
            out, err = tool_process.communicate()
            problems.append(f"still running {EXIT_BOUND} s after the signal; it wrote {out!r} {err!r}")
        else:
            if sent and tool_process.returncode == 0:
                # The signal came as the tool was printing its result.
                sent = False
            if sent and (tool_process.returncode != -number or out or err):
                problems.append(f"status {tool_process.returncode}, not death by the signal, "
                                f"quietly; it wrote {out!r} {err!r}")
            if not sent and (tool_process.returncode != 0 or b"ratio:" not in out):
                problems.append(f"finished before the signal, with status {tool_process.returncode}; "
                                f"it wrote {out!r} {err!r}")
        left = processes_under(tmpdir)
        if left:
            problems.append("left running: " + "; ".join(left))
        files = sorted(os.listdir(tmpdir))
        if files:
            problems.append(f"left {files} in its TMPDIR")
    finally:
        if tool_process is not None and tool_process.poll() is None:
            os.killpg(tool_process.pid, signal.SIGKILL)
            tool_process.wait()
        for line in processes_under(tmpdir):
            try:
                os.kill(int(line.split(":")[0]), signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(tmpdir, ignore_errors=True)
    return [f"{name}: {problem}" for problem in problems]


def main():
    if len(sys.argv) != 2:
        print("usage: measure_cost_signals_test.py TOOL", file=sys.stderr)
        return 2
    tool = sys.argv[1]
    # The tool inherits these; where they are ignored (ctest started in the
    # background of a shell, nohup) it could not trap them.
    for number in SIGNALS:
        signal.signal(number, signal.SIG_DFL)
    seed = random.randrange(1 << 32)
    chooser = random.Random(seed)
    cases = []
    for number in SIGNALS:
        for step in STEPS:
            cases.append((f"{signal.Signals(number).name} while {step}", number, step, 0.0))
        delay = chooser.uniform(0.0, 2.5)
        cases.append((f"{signal.Signals(number).name} after {delay:.3f} s (seed {seed})", number, None, delay))
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        results = pool.map(lambda case: run_case(tool, *case), cases)
        for problems in results:
            failures.extend(problems)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
