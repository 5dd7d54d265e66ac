"""The machine's processes as /proc shows them, for the tests that check
that a tool leaves nothing running.  A process may end while it is read; it
is then left out, as if it had ended just before."""

import os
import signal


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
