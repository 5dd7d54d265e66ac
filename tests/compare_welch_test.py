#!/usr/bin/env python3
"""bench/compare-welch with stand-ins for spectrum-lab: its table, its check
that the two spectra agree, and its one-line answers to bad arguments and a
lab that fails.

  compare_welch_test.py TOOL

Each stand-in is a Python script that takes the lab's command line, computes
the Welch average with scipy and prints it in the program's report layout;
the wrong ones change one thing each.  The recording is 0.05 minutes long.
Run with a Python that has numpy and scipy: the tool and the stand-ins run
under it.  Nothing here depends on how long a run takes, except that a run
that sleeps half a second takes at least that.
"""

import os
import re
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
expected = ["--segment", "4096", "--overlap", "2048", "--window", "hann", "--scale", "psd"]
if arguments[:1] != ["--input"] or arguments[2:] != expected:
    sys.exit("stand-in: not the lab's command line: %%r" %% arguments)
if VARIANT == "fails":
    sys.exit("spectrum-lab: unknown option '--input'")
if VARIANT == "garbage":
    print("hello")
    sys.exit(0)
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
if VARIANT == "changes":
    p = p + time.time_ns() %% 1000 * 1e-3
if VARIANT == "large and slow":
    held = numpy.ones(25_000_000)  # 200 MB, touched
    time.sleep(0.5)
bins = {"with 24 kHz": 2049, "one bin short": 2047}.get(VARIANT, 2048)
power = "%%.20f" if VARIANT in ("more digits", "slightly off") else "%%10.4f"
lines = ["No. Freq      Power           Real            Image  \n"]
for k in range(bins):
    lines.append(("%%4d,%%.5f," + power + ",%%15.4f,%%15.4f\n") %% (k, f[k], p[k], 0.0, 0.0))
sys.stdout.write("".join(lines))
"""

AGREE = r"spectra agree: (\d+) bins, .*"
ROW = r"%s +([0-9.]+) s +([0-9.]+) MB"


def stand_in(work, variant):
    path = os.path.join(work, "lab " + variant.replace(" ", "-").replace("'", ""))
    with open(path, "w", encoding="utf-8") as file:
        file.write(STAND_IN % {"python": sys.executable, "variant": variant})
    os.chmod(path, 0o755)
    return path


def run(tool, arguments, case, temporary):
    """The tool's (status, stdout, stderr) with TMPDIR an empty folder of its
    own, which must be empty again after."""
    done = harness.run([sys.executable, tool] + arguments, case=case, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False,
                       env=dict(os.environ, TMPDIR=temporary, LC_ALL="C"))
    left = os.listdir(temporary)
    check(not left, "%s: left %r in TMPDIR" % (case, left))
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
            ("the report's layout, three rounds", "report", 3, 2048),
            ("the bin at 24 kHz too", "with 24 kHz", 1, 2049),
            ("more digits", "more digits", 1, 2048),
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
        rows = table(case, out, 2048) if check(status == 0, "%s: status %d, %r" % (case, status, err)) else None
        if rows:
            (lab_time, lab_memory), (_, scipy_memory) = rows["spectrum-lab"], rows["scipy.signal.welch"]
            check(lab_time >= 0.5 and lab_memory >= 200 and scipy_memory < lab_memory - 150,
                  "%s: lab %.3f s and %.1f MB, scipy %.1f MB" % (case, lab_time, lab_memory, scipy_memory))

        # (case, stand-in variant or a path, extra arguments, status, message pattern)
        missing = os.path.join(work, "no lab")
        # A program that SIGXFSZ ends at the bound, as Python's stand-ins,
        # which ignore it, are not.
        endless = os.path.join(work, "endless")
        with open(endless, "w", encoding="ascii") as file:
            file.write("#!/bin/sh\nexec yes No.\n")
        os.chmod(endless, 0o755)
        failing = [
            ("densities 1e-7 off", "slightly off", [], 1,
             r"the spectra differ: bin \d+: spectrum-lab's density .*, scipy's .*"),
            ("the spectrum, not the density", "spectrum scaling", [], 1,
             r"the spectra differ: bin \d+: spectrum-lab's density .*, scipy's .*"),
            ("the program's sample rate", "program's rate", [], 1,
             r"the spectra differ: bin 1 is at 1\.25 Hz in spectrum-lab's report, at 11\.71875 Hz in scipy's"),
            ("one bin short", "one bin short", [], 1, r"the spectra differ: spectrum-lab printed 2047 bins, not 2048 "
             r"or 2049"),
            ("a lab that fails", "fails", [], 1,
             r"spectrum-lab failed \(status 1\): 'spectrum-lab: unknown option \\'--input\\''"),
            ("a lab that prints no report", "garbage", [], 1,
             r"spectrum-lab printed no report: its first line is 'hello'"),
            ("a lab that prints without end", "endless", [], 1, r"spectrum-lab wrote more than 16777216 bytes"),
            ("yes as the lab", endless, [], 1, r"spectrum-lab wrote more than 16777216 bytes"),
            ("another report each round", "changes", ["--rounds", "2"], 1,
             r"spectrum-lab printed another report in another round, on the same file"),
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
        ]
        for case, variant, extra, status_wanted, pattern in failing:
            lab = variant if os.path.isabs(variant) else stand_in(work, variant)
            status, out, err = run(tool, short + ["--rounds", "1", "--lab", lab] + extra, case, temporary)
            check(status == status_wanted and out == "" and re.fullmatch("compare-welch: " + pattern + "\n", err),
                  "%s: status %d (not %d), stdout %r, stderr %r" % (case, status, status_wanted, out[:300], err))
    return harness.verdict("compare-welch against stand-ins of the lab")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
