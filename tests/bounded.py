"""Runs of programs in the tests, each with its own bound.  A run that does
not end within it fails the test then and there, naming the run and what
the program had written, rather than waiting on it until ctest's timeout.

    done = bounded.run([tool, "-h"], capture_output=True)   # as subprocess.run
    out, err = bounded.communicate(child)                    # a started Popen
"""

import subprocess
import sys

# On the busiest machine a run of any tool here takes a few seconds.
RUN_SECONDS = 240


def _shown(data):
    return repr((data or b"")[-1500:])


def run(command, *, case=None, seconds=RUN_SECONDS, **options):
    """subprocess.run(command, **options), ended after seconds."""
    try:
        return subprocess.run(command, timeout=seconds, **options)
    except subprocess.TimeoutExpired as expired:
        name = case or " ".join(map(str, command))
        sys.exit(f"FAILED: {name}: no end within {seconds} s; it had written {_shown(expired.stdout)} on stdout, "
                 f"{_shown(expired.stderr)} on stderr")


def communicate(child, data=None, *, case=None, seconds=RUN_SECONDS):
    """child.communicate(data), ended after seconds."""
    try:
        return child.communicate(data, timeout=seconds)
    except subprocess.TimeoutExpired:
        child.kill()
        out, err = child.communicate()
        name = case or " ".join(map(str, child.args))
        sys.exit(f"FAILED: {name}: no end within {seconds} s; it had written {_shown(out)} on stdout, "
                 f"{_shown(err)} on stderr")
