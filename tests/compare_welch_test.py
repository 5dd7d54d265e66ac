#!/usr/bin/env python3
"""bench/compare-welch with stand-ins for spectrum-lab: its table, its check
that the two spectra agree, that the time and the peak memory it prints are
the lab's own, and its one-line answers to bad arguments and to a lab that
fails, prints something else or takes too long.

  compare_welch_test.py TOOL

Each stand-in is a Python script that takes the lab's command line, computes
the Welch average with scipy and prints it as the lab's CSV; the wrong ones
change one thing each.  The recording is 0.05 minutes long.
Run with a Python that has numpy and scipy: the tool and the stand-ins run
under it.  Nothing here depends on how long a run takes, except that a run
that sleeps half a second takes at least that, and one that sleeps ten
minutes before it writes takes more than a second.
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

STAND_IN = r"""#!%(python)s
import os, sys, time
import numpy, scipy.io.wavfile, scipy.signal
VARIANT = %(variant)r
arguments = sys.argv[1:]
expected = ["--segment", "4096", "--overlap", "2048", "--window", "hann", "--scale", "psd", "--format", "csv",
            "--pi", "exact"]
if arguments[:1] != ["--input"] or arguments[2:] != expected:
    sys.exit("stand-in: not the lab's command line: %%r" %% arguments)
if VARIANT == "fails":
    sys.exit("spectrum-lab: unknown option '--input'")
if VARIANT == "garbage":
    print("hello")
    sys.exit(0)
if VARIANT == "silent":
    time.sleep(600)
while VARIANT == "endless":
    sys.stdout.write("No. " * 16384)
rate, x = scipy.io.wavfile.read(arguments[1])
scaling = "spectrum" if VARIANT == "spectrum scaling" else "density"
f, p = scipy.signal.welch(x.astype(numpy.float64) / 32768, rate, window="hann", nperseg=4096, noverlap=2048,
                          detrend=False, scaling=scaling)
if VARIANT == "program's rate":
    f = f * 5120 / rate
if VARIANT == "slightly off":
    p = p * (1 + 1e-7)
if VARIANT == "within the tolerance":
    p = p * (1 + 1e-10)
if VARIANT == "changes":
    p = p + time.time_ns() %% 1000 * 1e-3
if VARIANT == "large and slow":
    held = numpy.ones(25_000_000)  # 200 MB, touched
    time.sleep(0.5)
bins = 2048 if VARIANT == "one bin short" else 2049
header = "bin,frequency_hz,amplitude,real,imag,phase_deg" if VARIANT == "amplitude" else \
    "bin,frequency_hz,psd_per_hz,real,imag,phase_deg"
end = "\r\n" if VARIANT == "CRLF" else "\n"
lines = [header + end]
for k in range(bins):
    density = "nan" if VARIANT == "nan" and k == 7 else "%%.17g" %% p[k]
    lines.append("%%d,%%.17g,%%s,%%.17g,%%.17g,%%.17g%%s" %% (k, f[k], density, 0.0, 0.0, 0.0, end))
text = "".join(lines)
if VARIANT == "saves":
    # What the tool reads, also beside the stand-in, for a lab that only prints it.
    with open(os.path.join(os.path.dirname(sys.argv[0]), "saved.csv"), "w") as saved:
        saved.write(text)
sys.stdout.write(text)
"""

# The runs so far, each marked by its number in the environment of every
# process it starts.
runs = []
MARK = "COMPARE_WELCH_TEST_RUN"
AGREE = r"spectra agree: (\d+) bins, .*"
ROW = r"%s +([0-9.]+) s +([0-9.]+) MB"


def stand_in(work, variant):
    path = os.path.join(work, "lab " + variant.replace(" ", "-").replace("'", ""))
    with open(path, "w", encoding="utf-8") as file:
        file.write(STAND_IN % {"python": sys.executable, "variant": variant})
    os.chmod(path, 0o755)
    return path


def still_running(mark):
    """The processes, other than zombies, whose environment carries mark."""
    found = []
    for pid in harness.pids():
        try:
            with open("/proc/%d/environ" % pid, "rb") as file:
                if mark not in file.read().split(b"\0"):
                    continue
        except OSError:
            continue
        fields = harness.stat(pid)
        if fields is not None and fields[0] not in (b"Z", b"X"):
            found.append("%d %s" % (pid, harness.command_line(pid)))
    return found


def run(tool, arguments, case, temporary):
    """The tool's (status, stdout, stderr) with TMPDIR an empty folder of its
    own, which must be empty again after; nothing it started may still run.
    Each process of the run carries a mark in its environment."""
    runs.append(case)
    value = "%d.%d" % (os.getpid(), len(runs))
    done = harness.run([sys.executable, tool] + arguments, case=case, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False,
                       env=dict(os.environ, TMPDIR=temporary, LC_ALL="C", **{MARK: value}))
    left = os.listdir(temporary)
    check(not left, "%s: left %r in TMPDIR" % (case, left))
    still = still_running(("%s=%s" % (MARK, value)).encode())
    harness.kill([int(line.split()[0]) for line in still])
    check(not still, "%s: still running after the tool ended: %r" % (case, still))
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def table(case, out, bins):
    """The table's numbers, checked against one another: the ratio is the
    times' own, and the agreement line names the lab's bins."""
    rows = {}
    for name in ("spectrum-lab", "scipy.signal.welch"):
        found = re.search(ROW % re.escape(name), out)
        if not check(found, "%s: no row for %s in %r" % (case, name, out)):
            return None
        rows[name] = (float(found.group(1)), float(found.group(2)))
    ratio = re.search(r"time ratio, lab / scipy: ([0-9.]+) \(target: at most 2\); "
                      r"lab's memory: ([0-9.]+) MB \(target: at most 32 MB\)", out)
    if check(ratio, "%s: no ratio line in %r" % (case, out)):
        (lab_time, lab_memory), (scipy_time, scipy_memory) = rows["spectrum-lab"], rows["scipy.signal.welch"]
        check(scipy_time > 0 and lab_memory > 0 and scipy_memory > 0, "%s: a time or a peak of 0 in %r" % (case, out))
        # Each time is printed to 1 ms, the ratio to 0.01.
        if scipy_time > 0:
            low, high = (lab_time - 5e-4) / (scipy_time + 5e-4), (lab_time + 5e-4) / max(scipy_time - 5e-4, 1e-9)
            check(low - 0.005 <= float(ratio.group(1)) <= high + 0.005,
                  "%s: ratio %s, not lab %.3f s over scipy %.3f s" % (case, ratio.group(1), lab_time, scipy_time))
        check(float(ratio.group(2)) == lab_memory, "%s: the lab's memory twice, %s and %s MB"
              % (case, ratio.group(2), lab_memory))
    agree = re.search(AGREE, out)
    check(agree and int(agree.group(1)) == bins, "%s: not %d bins agreeing in %r" % (case, bins, out))
    return rows


def main(argv):
    tool = os.path.abspath(argv[1])
    short = ["--minutes", "0.05"]
    with tempfile.TemporaryDirectory() as work:
        temporary = os.path.join(work, "tmp")
        os.mkdir(temporary)
        # (case, stand-in variant, rounds, bins) that agree with scipy
        agreeing = [
            ("the lab's CSV, three rounds", "csv", 3, 2049),
            ("CR LF line ends", "CRLF", 1, 2049),
            ("densities 1e-10 off, within the tolerance", "within the tolerance", 1, 2049),
        ]
        for case, variant, rounds, bins in agreeing:
            status, out, err = run(tool, short + ["--rounds", str(rounds), "--lab", stand_in(work, variant)],
                                   case, temporary)
            if check(status == 0 and err == "", "%s: status %d, stderr %r" % (case, status, err)):
                check(out.startswith("0.05 minutes at 48000 Hz (144000 samples), segments of 4096 overlapping by "
                                     "2048, Hann, density; %d round%s of each, alternating\n"
                                     % (rounds, "" if rounds == 1 else "s")), "%s: first line of %r" % (case, out))
                table(case, out, bins)

        # The lab's time and memory are its own run's, not the tool's nor scipy's.
        case = "a lab that takes 200 MB and half a second"
        status, out, err = run(tool, short + ["--rounds", "1", "--lab", stand_in(work, "large and slow")], case,
                               temporary)
        rows = table(case, out, 2049) if check(status == 0, "%s: status %d, %r" % (case, status, err)) else None
        if rows:
            (lab_time, lab_memory), (_, scipy_memory) = rows["spectrum-lab"], rows["scipy.signal.welch"]
            check(lab_time >= 0.5 and lab_memory >= 200 and scipy_memory < lab_memory - 150,
                  "%s: lab %.3f s and %.1f MB, scipy %.1f MB" % (case, lab_time, lab_memory, scipy_memory))

        # A lab whose program is cat, printing a CSV saved by an earlier run
        # (the recording is the same each run): a megabyte or two of its own,
        # where the tool, numpy and scipy loaded, holds tens.  The resident
        # set of the process it was forked from must not count.
        case = "cat as the lab"
        status, out, err = run(tool, short + ["--rounds", "1", "--lab", stand_in(work, "saves")], case + ", saving",
                               temporary)
        check(status == 0, "%s, saving: status %d, %r" % (case, status, err))
        small = os.path.join(work, "cat")
        with open(small, "w", encoding="utf-8") as file:
            file.write("#!/bin/sh\nexec cat %s\n" % shlex.quote(os.path.join(work, "saved.csv")))
        os.chmod(small, 0o755)
        status, out, err = run(tool, short + ["--rounds", "1", "--lab", small], case, temporary)
        rows = table(case, out, 2049) if check(status == 0, "%s: status %d, %r" % (case, status, err)) else None
        if rows:
            (_, lab_memory), (_, scipy_memory) = rows["spectrum-lab"], rows["scipy.signal.welch"]
            check(lab_memory <= 16 and scipy_memory >= lab_memory + 30,
                  "%s: lab %.1f MB, scipy %.1f MB: not cat's own peak" % (case, lab_memory, scipy_memory))

        # (case, stand-in variant or a path, extra arguments, status, message pattern)
        missing = os.path.join(work, "no lab")
        # Programs that write as fast as they can: on the output the tool
        # reads up to its bound, on the errors (a file) SIGXFSZ ends them.
        endless = os.path.join(work, "endless")
        endless_errors = os.path.join(work, "endless errors")
        for path, line in ((endless, "exec yes No."), (endless_errors, "exec yes No. >&2")):
            with open(path, "w", encoding="ascii") as file:
                file.write("#!/bin/sh\n%s\n" % line)
            os.chmod(path, 0o755)
        failing = [
            ("densities 1e-7 off", "slightly off", [], 1,
             r"the spectra differ: bin \d+: spectrum-lab's density .*, scipy's .*"),
            ("the spectrum, not the density", "spectrum scaling", [], 1,
             r"the spectra differ: bin \d+: spectrum-lab's density .*, scipy's .*"),
            ("the program's sample rate", "program's rate", [], 1,
             r"the spectra differ: bin 1 is at 1\.25 Hz in spectrum-lab's CSV, at 11\.71875 Hz in scipy's"),
            ("one bin short", "one bin short", [], 1, r"the spectra differ: spectrum-lab printed 2048 bins, not 2049"),
            ("a lab that fails", "fails", [], 1,
             r"spectrum-lab failed \(status 1\): 'spectrum-lab: unknown option \\'--input\\''"),
            ("a lab that prints no CSV", "garbage", [], 1,
             r"spectrum-lab printed no CSV of the density: its first line is 'hello', not "
             r"'bin,frequency_hz,psd_per_hz,real,imag,phase_deg'"),
            ("the amplitude, not the density", "amplitude", [], 1,
             r"spectrum-lab printed no CSV of the density: its first line is "
             r"'bin,frequency_hz,amplitude,real,imag,phase_deg', not "
             r"'bin,frequency_hz,psd_per_hz,real,imag,phase_deg'"),
            ("a density that is no number", "nan", [], 1,
             r"spectrum-lab's CSV, line 9: '7,82\.03125,nan,0,0,0' is not bin 7's row of 6 numbers"),
            ("a lab that prints without end", "endless", [], 1, r"spectrum-lab wrote more than 16777216 bytes"),
            ("yes as the lab", endless, [], 1, r"spectrum-lab wrote more than 16777216 bytes"),
            ("yes on the lab's errors", endless_errors, [], 1, r"spectrum-lab wrote more than 16777216 bytes"),
            ("a lab that writes nothing for ten minutes", "silent", ["--wait", "1"], 1,
             r"spectrum-lab wrote nothing within 1 s \(round 1 of 1, 0\.05 minutes of samples\); it was ended"),
            ("another CSV each round", "changes", ["--rounds", "2"], 1,
             r"spectrum-lab printed another CSV in another round, on the same file"),
            ("no lab", missing, [], 1, r"no program at '%s'; build it first" % re.escape(missing)),
            ("no minutes", "report", ["--minutes", "0"], 2, r"argument --minutes: '0' is not a number of minutes "
             r"above 0 and at most 60; write it like 2\.5; compare-welch -h shows the usage"),
            ("an exponent", "report", ["--minutes", "1e1"], 2, r"argument --minutes: '1e1' is not .*"),
            ("past an hour", "report", ["--minutes", "60.01"], 2, r"argument --minutes: '60.01' is not .*"),
            ("less than a segment", "report", ["--minutes", "0.001"], 2,
             r"argument --minutes: '0.001' is shorter than one segment of 4096 samples; .*"),
            ("no rounds", "report", ["--rounds", "0"], 2,
             r"argument --rounds: '0' is not a whole number from 1 to 20; .*"),
            ("21 rounds", "report", ["--rounds", "21"], 2, r"argument --rounds: '21' is not .*"),
            ("no wait", "report", ["--wait", "0"], 2,
             r"argument --wait: '0' is not a whole number of seconds from 1 to 86400; .*"),
            ("half a second's wait", "report", ["--wait", "0.5"], 2, r"argument --wait: '0.5' is not .*"),
            ("a wait past a day", "report", ["--wait", "86401"], 2, r"argument --wait: '86401' is not .*"),
        ]
        for case, variant, extra, status_wanted, pattern in failing:
            lab = variant if os.path.isabs(variant) else stand_in(work, variant)
            status, out, err = run(tool, short + ["--rounds", "1", "--lab", lab] + extra, case, temporary)
            check(status == status_wanted and out == "" and re.fullmatch("compare-welch: " + pattern + "\n", err),
                  "%s: status %d (not %d), stdout %r, stderr %r" % (case, status, status_wanted, out[:300], err))

    return harness.verdict("compare-welch against stand-ins of the lab")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
