#!/usr/bin/env python3
"""Checks that tools/measure-cost, sent SIGINT, SIGTERM, SIGHUP or SIGQUIT
while it works, ends what it started and leaves nothing behind, and that
Ctrl-Z stops all of it.

  measure_cost_signals_test.py TOOL

Each case runs the tool in a new session with a TMPDIR of its own and sends
one signal to the tool alone (as kill does, not to its process group) once
the tool has reached a step: configuring, building, counting under
callgrind, or a random moment.  A step is reached when the log the tool opens
for it exists, so a step cannot be missed, however fast the tool runs.  Then
the tool must die of that signal, quietly, no process may be left with the
TMPDIR in its command line or its working directory, and the TMPDIR must be
empty.  A tool that finished before a signal sent at a random moment must
have done so cleanly.

The Ctrl-Z cases start the tool in a process group of its own in this
session, as a shell starts a job, with a cmake in front of the real one on
PATH that holds the build until the case lets it go.  Once the build is held
they send SIGTSTP to the tool's group, as the terminal does.  The tool must
stop, and with it every process it started; then SIGCONT must let it finish,
or SIGTERM and SIGCONT (as the shell's kill %1 sends them) must end it as
above.
"""

import argparse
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

# No __pycache__ beside the sources: set before the first module of tests/ is imported.
sys.dont_write_bytecode = True

import harness  # noqa: E402

STEP_BOUND = 120  # seconds for the tool to reach a step
EXIT_BOUND = 60  # seconds for the tool to end after the signal
STOP_BOUND = 30  # seconds for the tool and what it started to stop on SIGTSTP
STEPS = {
    "configuring": "configure.log",
    "building": "build.log",
    "counting": "valgrind.log",
}
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]


def processes_under(directory, states=b"Z"):
    """The processes, but for those in states (zombies by default), whose
    command line or working directory names directory."""
    found = []
    for pid, (state, _, _, _) in harness.table().items():
        command = harness.command_line(pid)
        if pid == os.getpid() or command is None:
            continue
        try:
            cwd = os.readlink(f"/proc/{pid}/cwd")
        except OSError:
            cwd = ""
        if state not in states and (directory in command or cwd == directory or cwd.startswith(directory + "/")):
            found.append(f"{pid}: {command}")
    return found


def tool_state(pid):
    fields = harness.stat(pid)
    return b"" if fields is None else fields[0]


HOLDING_CMAKE = """#!/bin/sh
# Holds a build until the file go exists beside this script.
if [ "$1" = --build ]; then
    : > "${0%/*}/held"
    while [ ! -e "${0%/*}/go" ]; do sleep 0.05; done
fi
exec "$REAL_CMAKE" "$@"
"""


def stop_with_ctrl_z(tool_process, tmpdir):
    """Sends SIGTSTP to the tool's group; the problems if the tool, or what it
    started, does not stop within STOP_BOUND."""
    os.killpg(tool_process.pid, signal.SIGTSTP)
    deadline = time.monotonic() + STOP_BOUND
    while True:
        stopped = tool_state(tool_process.pid) == b"T"
        running = processes_under(tmpdir, states=b"ZTt")
        if stopped and not running:
            return []
        if time.monotonic() > deadline:
            problems = [] if stopped else [f"not stopped {STOP_BOUND} s after SIGTSTP"]
            if running:
                problems.append(f"running {STOP_BOUND} s after SIGTSTP: " + "; ".join(running))
            return problems
        time.sleep(0.05)


def run_case(tool, name, number, step, delay, after_stop=None):
    tmpdir = tempfile.mkdtemp(prefix="measure-cost-signals.")
    hold = None
    tool_process = None
    problems = []
    try:
        env = {**os.environ, "TMPDIR": tmpdir}
        if after_stop is not None:
            hold = tempfile.mkdtemp(prefix="measure-cost-hold.")
            with open(os.path.join(hold, "cmake"), "w") as file:
                file.write(HOLDING_CMAKE)
            os.chmod(os.path.join(hold, "cmake"), 0o755)
            env.update(PATH=hold + os.pathsep + env["PATH"], REAL_CMAKE=shutil.which("cmake"))
        # A job of this session for the Ctrl-Z cases: a group in a session of
        # its own would be orphaned, and the kernel discards SIGTSTP to one.
        group = {"process_group": 0} if after_stop is not None else {"start_new_session": True}
        tool_process = subprocess.Popen([tool], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, **group)
        deadline = time.monotonic() + STEP_BOUND
        if after_stop is not None:
            while not os.path.exists(os.path.join(hold, "held")) and tool_process.poll() is None:
                if time.monotonic() > deadline:
                    problems.append(f"no build held within {STEP_BOUND} s")
                    break
                time.sleep(0.01)
        elif step is not None:
            while not glob.glob(os.path.join(tmpdir, "*", STEPS[step])) and tool_process.poll() is None:
                if time.monotonic() > deadline:
                    problems.append(f"not {step} within {STEP_BOUND} s")
                    break
                time.sleep(0.01)
        else:
            time.sleep(delay)
        sent = tool_process.poll() is None
        if sent and after_stop is not None:
            problems.extend(stop_with_ctrl_z(tool_process, tmpdir))
            if number is None:
                open(os.path.join(hold, "go"), "w").close()
            else:
                os.killpg(tool_process.pid, number)
            os.killpg(tool_process.pid, signal.SIGCONT)
            sent = number is not None
        elif sent:
            os.kill(tool_process.pid, number)
        try:
            out, err = tool_process.communicate(timeout=EXIT_BOUND)
        except subprocess.TimeoutExpired:
            tool_process.kill()
            out, err = tool_process.communicate()
            problems.append(f"still running {EXIT_BOUND} s after the signal; it wrote {out!r} {err!r}")
        else:
            if sent and step is None and after_stop is None and tool_process.returncode == 0:
                # The signal came at a random moment, as the tool was printing
                # its result.  Sent at a step, it comes long before.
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
        harness.kill(int(line.split(":")[0]) for line in processes_under(tmpdir))
        shutil.rmtree(tmpdir, ignore_errors=True)
        if hold is not None:
            shutil.rmtree(hold, ignore_errors=True)
    return [f"{name}: {problem}" for problem in problems]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("tool")
    tool = parser.parse_args().tool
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
    cases.append(("Ctrl-Z while building, then SIGCONT", None, None, 0.0, "continue"))
    cases.append(("Ctrl-Z while building, then SIGTERM", signal.SIGTERM, None, 0.0, "end"))
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        results = pool.map(lambda case: run_case(tool, *case), cases)
        for problems in results:
            harness.failures.extend(problems)
    return harness.verdict("measure-cost under signals", 1000)


if __name__ == "__main__":
    sys.exit(main())
