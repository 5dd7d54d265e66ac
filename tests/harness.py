"""What every Python test script here shares: its failures, its bounded runs
of programs, the machine's processes as /proc shows them, and its verdict.

    sys.dont_write_bytecode = True   # before the first module of tests/
    import harness  # noqa: E402
    harness.check(done.returncode == 0, f"{case}: status {done.returncode}")
    done = harness.run([tool, "-h"], capture_output=True)   # as subprocess.run
    out = harness.output_of([program])                        # its stdout, status 0
    return harness.verdict("plot-spectrum drawn")

A run that does not end within its bound fails then and there, naming the
run and what the program had written, rather than waiting on it until
ctest's timeout.  Importing this puts tools/ on the path, so that a test
reads reports and facts with the tools' own package (spectrum_tools).  A
script says that no bytecode is written before it imports this: by then
Python would have written this module's beside it.

A process may end while /proc is read; it is then left out, as if it had
ended just before.
"""

import os
import signal
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
TOOLS = HERE.parent / "tools"
# The tests import the tools' package; a checkout is only read.
sys.dont_write_bytecode = True
sys.path.insert(0, str(TOOLS))

# On the busiest machine a run of any tool here takes a few seconds.
RUN_SECONDS = 240
# How long a process that was told to end may take to be gone.
END_SECONDS = 60

failures = []


def check(condition, message):
    """Records message as a failure where condition is false; returns condition."""
    if not condition:
        failures.append(message)
    return condition


def shown(data, most=1500):
    """The end of what a program wrote, as a message shows it."""
    return repr((data or b"")[-most:])


def run(command, *, case=None, seconds=RUN_SECONDS, **options):
    """subprocess.run(command, **options), ended after seconds."""
    try:
        return subprocess.run(command, timeout=seconds, **options)
    except subprocess.TimeoutExpired as expired:
        name = case or " ".join(map(str, command))
        sys.exit(f"FAILED: {name}: no end within {seconds} s; it had written {shown(expired.stdout)} on stdout, "
                 f"{shown(expired.stderr)} on stderr")


def output_of(command, *, case=None, **options):
    """command's standard output, where it ends with status 0; else the test stops, naming it."""
    command = [str(word) for word in command]
    done = run(command, case=case, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False, **options)
    if done.returncode != 0:
        sys.exit(f"FAILED: {case or ' '.join(command)}: status {done.returncode}, {shown(done.stderr, 300)}")
    return done.stdout


# The start of every stand-in that fake_program writes: where PREFIX_FAULT is
# "hang", it records its process id in the file PREFIX_STARTED, whole (by a
# rename, so that a test that sees the file reads the number), and sleeps.
FAKE_PROGRAM_START = r"""import os, sys
fault = os.environ["{prefix}_FAULT"]
if fault == "hang":
    with open(os.environ["{prefix}_STARTED"] + ".partial", "w") as started:
        started.write(str(os.getpid()))
    os.rename(os.environ["{prefix}_STARTED"] + ".partial", os.environ["{prefix}_STARTED"])
    os.execvp("sleep", ["sleep", "120"])
"""


def fake_program(path, prefix, body):
    """Writes an executable Python script at path that stands in for a
    program a tool starts: FAKE_PROGRAM_START, then body, which reads the
    fault it is to show from the variable fault."""
    with open(path, "w", encoding="utf-8") as file:
        file.write("#!" + sys.executable + "\n" + FAKE_PROGRAM_START.replace("{prefix}", prefix) + body)
    os.chmod(path, 0o755)


def communicate(child, data=None, *, case=None, seconds=RUN_SECONDS):
    """child.communicate(data), ended after seconds."""
    try:
        return child.communicate(data, timeout=seconds)
    except subprocess.TimeoutExpired:
        child.kill()
        out, err = child.communicate()
        name = case or " ".join(map(str, child.args))
        sys.exit(f"FAILED: {name}: no end within {seconds} s; it had written {shown(out)} on stdout, "
                 f"{shown(err)} on stderr")


def finish(child, case, seconds=RUN_SECONDS, data=None):
    """Waits for a started tool, within seconds: (stdout, stderr) as bytes
    where they were piped.  On expiry the tool is sent SIGABRT, on which
    Python's fault handler (PYTHONFAULTHANDLER, where the run sets it)
    writes where each of its threads stands, then killed; its case fails,
    named with what the tool had written, and its returncode is None."""
    if child.stdin is not None and child.stdin.closed:
        child.stdin = None  # communicate() would flush it
    try:
        out, err = child.communicate(data, timeout=seconds)
    except subprocess.TimeoutExpired:
        child.send_signal(signal.SIGABRT)
        try:
            out, err = child.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            child.kill()
            out, err = child.communicate()
        failures.append(f"{case}: no end within {seconds} s; it had written {shown(out, 300)} on stdout, "
                        f"{shown(err)} on stderr")
        child.returncode = None
    return out or b"", err or b""


def pids():
    """The process ids in /proc now."""
    return [int(entry) for entry in os.listdir("/proc") if entry.isdigit()]


def stat(pid):
    """(state, parent, group, session) of pid, or None once it has ended."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as file:
            # After the name, which may hold any byte but ends at the last ")".
            fields = file.read().rsplit(b")", 1)[1].split()
    except (OSError, IndexError):
        return None
    return fields[0], int(fields[1]), int(fields[2]), int(fields[3])


def table():
    """{pid: (state, parent, group, session)} of every process."""
    found = {}
    for pid in pids():
        fields = stat(pid)
        if fields is not None:
            found[pid] = fields
    return found


def command_line(pid):
    """pid's command line, its arguments joined by spaces; None once it has ended."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as file:
            return file.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return None


def kill(pids_to_kill):
    """SIGKILL to each of pids_to_kill that still runs."""
    for pid in pids_to_kill:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def ended(pid, seconds=END_SECONDS):
    """Whether the process pid is gone (or a zombie), within seconds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        fields = stat(pid)
        if fields is None or fields[0] == b"Z":
            return True
        time.sleep(0.05)
    return False


def verdict(name, most=30):
    """Prints each failure (the first most of them) and the script's verdict;
    the exit status: 1 where anything failed."""
    for failure in failures[:most]:
        print(f"FAILED: {failure}")
    if len(failures) > most:
        print(f"... and {len(failures) - most} more")
    print(f"{name}: {'FAILED' if failures else 'passed'}")
    sys.stdout.flush()
    return 1 if failures else 0
