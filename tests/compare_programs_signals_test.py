#!/usr/bin/env python3
"""Checks that bench/compare-programs, sent SIGINT, SIGTERM, SIGHUP or SIGQUIT
while it times the programs, ends the runs it started and leaves no file.

  compare_programs_signals_test.py TOOL BUILD_DIR

Each case starts the tool in a session of its own with a TMPDIR of its own
and many runs, waits until the tool has started a job, and sends the signal
to the tool alone.  The tool must die of it, no process of its session may be
left, and the TMPDIR must be empty.

The Ctrl-Z case starts the tool as a job of this session (a process group of
its own; one in a session of its own would be orphaned, and the kernel
discards SIGTSTP to it) and sends SIGTSTP to that group, as the terminal
does.  The tool and every process under it must stop; then SIGTERM and
SIGCONT, as the shell's kill %1 sends them, must end it as above.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# No __pycache__ beside the sources: set before the first module of tests/ is imported.
sys.dont_write_bytecode = True

import harness  # noqa: E402

BOUND = 60  # seconds for each wait


def members(session, groups=()):
    """The processes, zombies aside, of the session or of one of the groups."""
    return [(pid, parent, group) for pid, (state, parent, group, in_session) in harness.table().items()
            if state != b"Z" and (in_session == session or group in groups)]


def descendants(ancestor):
    """The processes under ancestor, as (pid, state, group), zombies included."""
    children = {}
    for pid, (state, parent, group, _) in harness.table().items():
        children.setdefault(parent, []).append((pid, state, group))
    found = []
    pending = [ancestor]
    while pending:
        for pid, state, group in children.get(pending.pop(), []):
            found.append((pid, state, group))
            pending.append(pid)
    return found


def stop_with_ctrl_z(process):
    os.killpg(process.pid, signal.SIGTSTP)
    deadline = time.monotonic() + BOUND
    while True:
        fields = harness.stat(process.pid)
        if fields is None:
            return [f"ended on SIGTSTP, with status {process.wait()}"]
        stopped = fields[0] == b"T"
        running = [pid for pid, state, _ in descendants(process.pid) if state not in (b"T", b"t", b"Z")]
        if stopped and not running:
            return []
        if time.monotonic() > deadline:
            return [f"{BOUND} s after SIGTSTP, the tool {'stopped' if stopped else 'running'}, "
                    f"running under it: {running}"]
        time.sleep(0.05)


def run_case(tool, build, number, ctrl_z=False):
    name = ("Ctrl-Z, then " if ctrl_z else "") + signal.Signals(number).name
    tmpdir = tempfile.mkdtemp(prefix="compare-programs-signals.")
    problems = []
    job_groups = set()
    group = {"process_group": 0} if ctrl_z else {"start_new_session": True}
    process = subprocess.Popen([tool, build, "999999"], env={**os.environ, "TMPDIR": tmpdir},
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **group)
    try:
        deadline = time.monotonic() + BOUND
        # A job: a child in a process group of its own, which the tool starts
        # once its traps are set (its command substitutions share its group).
        while not (job_groups := {group for _, _, group in descendants(process.pid) if group != process.pid}):
            if process.poll() is not None or time.monotonic() > deadline:
                ended = process.poll() is not None
                said = process.communicate()[1] if ended else b""
                return [f"{name}: started no job within {BOUND} s (status {process.poll()}, it wrote {said!r})"]
            time.sleep(0.01)
        if ctrl_z:
            problems.extend(stop_with_ctrl_z(process))
            os.killpg(process.pid, number)
            os.killpg(process.pid, signal.SIGCONT)
        else:
            os.kill(process.pid, number)
        try:
            process.communicate(timeout=BOUND)
        except subprocess.TimeoutExpired:
            problems.append(f"still running {BOUND} s after {name}")
        if process.returncode != -number:
            problems.append(f"status {process.returncode}, not death by {name}")
        left = members(process.pid, job_groups)
        if left:
            problems.append(f"left running: {left}")
        if os.listdir(tmpdir):
            problems.append(f"left {os.listdir(tmpdir)} in its TMPDIR")
    finally:
        harness.kill(pid for pid, _, _ in members(process.pid, job_groups))
        if process.poll() is None:
            process.kill()
            process.wait()
        shutil.rmtree(tmpdir, ignore_errors=True)
    return [f"{name}: {problem}" for problem in problems]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("tool")
    parser.add_argument("build")
    options = parser.parse_args()
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        signal.signal(number, signal.SIG_DFL)
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        harness.failures.extend(run_case(options.tool, options.build, number))
    harness.failures.extend(run_case(options.tool, options.build, signal.SIGTERM, ctrl_z=True))
    return harness.verdict("compare-programs under signals", 1000)


if __name__ == "__main__":
    sys.exit(main())
