#!/usr/bin/env python3
"""Checks that bench/compare-programs, sent SIGINT, SIGTERM, SIGHUP or SIGQUIT
while it times the programs, ends the runs it started and leaves no file.

  compare_programs_signals_test.py TOOL BUILD_DIR

Each case starts the tool in a session of its own with a TMPDIR of its own
and many runs, waits until the tool has started a job, and sends the signal
to the tool alone.  The tool must die of it, no process of its session may be
left, and the TMPDIR must be empty.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BOUND = 60  # seconds for each wait


def session_members(session):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as file:
                fields = file.read().rsplit(b")", 1)[1].split()
        except (OSError, IndexError):
            continue
        # After the name: state, parent, process group, session.
        if fields[0] != b"Z" and int(fields[3]) == session:
            found.append((int(entry), int(fields[1]), int(fields[2])))
    return found


def run_case(tool, build, number):
    name = signal.Signals(number).name
    tmpdir = tempfile.mkdtemp(prefix="compare-programs-signals.")
    problems = []
    process = subprocess.Popen([tool, build, "999999"], env={**os.environ, "TMPDIR": tmpdir},
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    try:
        deadline = time.monotonic() + BOUND
        # A job: a child in a process group of its own, which the tool starts
        # once its traps are set (its command substitutions share its group).
        while not any(parent == process.pid and group != process.pid
                      for _, parent, group in session_members(process.pid)):
            if process.poll() is not None or time.monotonic() > deadline:
                problems.append(f"started no job within {BOUND} s (status {process.poll()})")
                break
            time.sleep(0.01)
        os.kill(process.pid, number)
        try:
            process.communicate(timeout=BOUND)
        except subprocess.TimeoutExpired:
            problems.append(f"still running {BOUND} s after {name}")
        if process.returncode != -number:
            problems.append(f"status {process.returncode}, not death by {name}")
        left = session_members(process.pid)
        if left:
            problems.append(f"left running: {left}")
        if os.listdir(tmpdir):
            problems.append(f"left {os.listdir(tmpdir)} in its TMPDIR")
    finally:
        for pid, _, _ in session_members(process.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if process.poll() is None:
            process.kill()
            process.wait()
        shutil.rmtree(tmpdir, ignore_errors=True)
    return [f"{name}: {problem}" for problem in problems]


def main():
    if len(sys.argv) != 3:
        print("usage: compare_programs_signals_test.py TOOL BUILD_DIR", file=sys.stderr)
        return 2
    failures = []
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        signal.signal(number, signal.SIG_DFL)
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        failures.extend(run_case(sys.argv[1], sys.argv[2], number))
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
