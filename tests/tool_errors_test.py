#!/usr/bin/env python3
"""The tools' answers to bad arguments and failed writes: each one line of
the tool's own on standard error, nothing on standard output, and the status
(2 for bad usage, 1 for everything else).

  tool_errors_test.py SOURCE_DIR PROGRAM

PROGRAM is the built spectrum, which libm-last-bit runs.  compare-programs
times a stand-in build of two shell scripts, once, under hyperfine where it
is installed and in its own loop elsewhere.
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile

# No __pycache__ beside the sources: set before the first module of tests/ is imported.
sys.dont_write_bytecode = True

import harness  # noqa: E402
from harness import check  # noqa: E402


def cases(source, program, work):
    compare_programs = ["bash", os.path.join(source, "bench", "compare-programs")]
    last_bit = [sys.executable, os.path.join(source, "tools", "libm-last-bit")]
    chatty = os.path.join(work, "chatty")
    with open(chatty, "w", encoding="ascii") as file:
        file.write("#!/bin/sh\nexec yes\n")
    os.chmod(chatty, 0o755)
    # A program whose report stops after bin 1: the reader names the line.
    cut = os.path.join(work, "cut")
    with open(cut, "w", encoding="ascii") as file:
        file.write("#!/bin/sh\n%s | head -n 3\n" % shlex.quote(program))
    os.chmod(cut, 0o755)
    no_build = os.path.join(work, "no build")
    # A build whose programs print nothing; in the failing one, spectrum fails.
    # A space and a quote in their paths, which hyperfine reads as a shell would.
    stand_in, failing = os.path.join(work, "stand-in 'build'"), os.path.join(work, "failing 'build'")
    for build, status in ((stand_in, 0), (failing, 3)):
        os.makedirs(os.path.join(build, "tests", "support"))
        for name in ("spectrum", os.path.join("tests", "support", "fftw_spectrum")):
            with open(os.path.join(build, name), "w", encoding="ascii") as file:
                file.write("#!/bin/sh\nexit %d\n" % (status if name == "spectrum" else 0))
            os.chmod(os.path.join(build, name), 0o755)
    runs_message = r"compare-programs: runs must be a whole number from 1 to 999999999, not '%s'; usage: .*"
    measure_cost = [os.path.join(source, "tools", "measure-cost")]
    unbuildable = {character: os.path.join(work, "a%sb" % character) for character in "\n#;\""}
    for folder in unbuildable.values():
        os.mkdir(folder)
    cost_usage = r"; usage: tools/measure-cost \[--emulated\] \[PRESET\]"
    rows = [
        # (name, command, standard output, status, message pattern[, environment])
        ("compare-programs, no runs", compare_programs + [no_build, "0"], None, 2, runs_message % "0"),
        ("compare-programs, negative runs", compare_programs + [no_build, "-3"], None, 2, runs_message % "-3"),
        ("compare-programs, runs not a number", compare_programs + [no_build, "x"], None, 2, runs_message % "x"),
        ("compare-programs, fractional runs", compare_programs + [no_build, "1.5"], None, 2,
         runs_message % r"1\.5"),
        ("compare-programs, empty runs", compare_programs + [no_build, ""], None, 2, runs_message % ""),
        ("compare-programs, too many runs", compare_programs + [no_build, "1234567890"], None, 2,
         runs_message % "1234567890"),
        ("compare-programs, three arguments", compare_programs + [no_build, "1", "2"], None, 2,
         r"compare-programs: at most two arguments; usage: .*"),
        ("compare-programs, no build", compare_programs + [no_build, "1"], None, 1,
         r"compare-programs: no program at .*; build with FFTW .* first"),
        ("compare-programs, a full disk", compare_programs + [stand_in, "1"], "/dev/full", 1,
         r"compare-programs: cannot write the result"),
        ("compare-programs, a failing program", compare_programs + [failing, "1"], None, 1,
         r"compare-programs: (hyperfine failed: .*exit code: 3.*|%s failed)"
         % re.escape(os.path.join(failing, "spectrum"))),
        ("libm-last-bit, no seeds", last_bit + ["--seeds", "0", program], None, 2,
         r"libm-last-bit: argument --seeds: '0' is not a positive whole number; libm-last-bit -h shows the usage"),
        ("libm-last-bit, seeds not a number", last_bit + ["--seeds", "x", program], None, 2,
         r"libm-last-bit: argument --seeds: 'x' is not a positive whole number; libm-last-bit -h shows the usage"),
        ("libm-last-bit, 26 digits of seeds", last_bit + ["--seeds", "9" * 26, program], None, 2,
         r"libm-last-bit: argument --seeds: '9{26}' is more than 100000; libm-last-bit -h shows the usage"),
        ("libm-last-bit, one seed past the bound", last_bit + ["--seeds", "100001", program], None, 2,
         r"libm-last-bit: argument --seeds: '100001' is more than 100000; libm-last-bit -h shows the usage"),
        ("libm-last-bit, a folder", last_bit + [work], None, 1,
         r"libm-last-bit: '%s' is a folder, not a program" % re.escape(work)),
        ("libm-last-bit, no program", last_bit + [no_build], None, 1,
         r"libm-last-bit: no program at '%s'; build it first" % re.escape(no_build)),
        ("libm-last-bit, a newline in the program's path", last_bit + [no_build + "\nsecond line"], None, 1,
         r"libm-last-bit: no program at '%s\\nsecond line'; build it first" % re.escape(no_build)),
        ("libm-last-bit -h, a full disk", last_bit + ["-h"], "/dev/full", 1,
         r"libm-last-bit: write error: No space left on device"),
        ("libm-last-bit, a full disk", last_bit + ["--seeds", "1", program], "/dev/full", 1,
         r"libm-last-bit: write error: No space left on device"),
        ("libm-last-bit, a report cut short", last_bit + ["--seeds", "1", cut], None, 1,
         r"libm-last-bit: '%s' did not print spectrum's report: line 4: the report ends after bin 1; expected bin 2"
         % re.escape(cut)),
        ("libm-last-bit, endless output", last_bit + ["--seeds", "1", chatty], None, 1,
         r"libm-last-bit: '.*chatty' printed more than \d+ bytes: not spectrum's report"),
        ("measure-cost -h, a full disk", measure_cost + ["-h"], "/dev/full", 1,
         r"measure-cost: cannot write the usage"),
        ("measure-cost, two presets", measure_cost + ["default", "ld64"], None, 2,
         r"measure-cost: one preset at a time, not default and ld64" + cost_usage),
        ("measure-cost, an unknown option", measure_cost + ["--fast"], None, 2,
         r"measure-cost: unknown option --fast" + cost_usage),
        ("measure-cost, no such preset", measure_cost + ["sparc"], None, 2,
         r"measure-cost: no such preset: sparc \(the configure presets: default .*\)"),
        ("measure-cost, an empty preset", measure_cost + [""], None, 2, r"measure-cost: no such preset: "),
        ("measure-cost, no TMPDIR", measure_cost, None, 1,
         r"measure-cost: failed to create directory via template '%s/tmp\.X+': No such file or directory"
         % re.escape(no_build), {"TMPDIR": no_build}),
    ]
    rows += [("measure-cost, a TMPDIR with %r" % character, measure_cost, None, 1,
              r"measure-cost: cannot build in a TMPDIR with a newline, #, ; or \" in its name",
              {"TMPDIR": folder}) for character, folder in unbuildable.items()]
    # Help that cannot be written, from every tool: standard output closed or full.
    tools = {
        "plot-spectrum": "plot-spectrum: cannot write the help: %s",
        "draw-leakage": "draw-leakage: cannot write the help: %s",
        "draw-own-signal": "draw-own-signal: cannot write the help: %s",
        "draw-how-it-works": "draw-how-it-works: cannot write the help: %s",
        "numpy-spectrum": "numpy-spectrum: write error: %s",
        "libm-last-bit": "libm-last-bit: write error: %s",
    }
    for tool, message in tools.items():
        for word in ("-h", "--help"):
            command = [sys.executable, os.path.join(source, "tools", tool), word]
            rows.append(("%s %s, standard output full" % (tool, word), command, "/dev/full", 1,
                         re.escape(message % "No space left on device")))
            rows.append(("%s %s, standard output closed" % (tool, word), command, CLOSED, 1,
                         re.escape(message % "standard output is closed")))
    return rows


# Standard output closed, in place of a file.
CLOSED = "closed"


def main(argv):
    source, program = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    # A sanitized program must let libm-last-bit's library load first.
    asan_options = os.environ.get("ASAN_OPTIONS")
    environment = dict(os.environ, ASAN_OPTIONS=(asan_options + ":" if asan_options else "")
                       + "verify_asan_link_order=0")
    with tempfile.TemporaryDirectory() as work:
        for name, command, output, status, pattern, *row_environment in cases(source, program, work):
            with open(output, "wb") if output not in (None, CLOSED) else tempfile.TemporaryFile() as out:
                done = harness.run(command, stdout=out, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                   cwd=work, env=dict(environment, **(row_environment or [{}])[0]), check=False,
                                   case=name, preexec_fn=(lambda: os.close(1)) if output == CLOSED else None)
                written = b""
                if output in (None, CLOSED):
                    out.seek(0)
                    written = out.read()
            errors = done.stderr.decode("utf-8", "replace")
            check(done.returncode == status and written == b"" and re.fullmatch(pattern + r"\n", errors),
                  "%s: status %d (not %d), stdout %r, stderr %r"
                  % (name, done.returncode, status, written[:200], errors))
    return harness.verdict("the tools' error cases, one line each", 1000)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
