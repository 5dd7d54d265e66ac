#!/usr/bin/env python3
"""Checks docs/own-signal.md and its figures against tools/draw-own-signal and
against numpy and scipy.

  own_signal_test.py CHECK TOOL LAB DOCS

CHECK is one of
current    the page and its three figures are what the tool makes now, from
           a copy of the page in a directory of this test's own: the page
           byte for byte, the figures as docs_tool.check_figures compares
           and reads them (at 880 and at 390 px wide).
numpy      each number of the committed page measured again: the page's own
           Python lines make tone.wav, and numpy and scipy give its
           spectrum, its density's integral and its mean square; tones
           synthesised by numpy give the resolution, phase and aliasing
           rows; the noise rows lie where the noise's statistics put them
           (the mean floor 2 sigma^2 / R, the spread 1 / sqrt(segments)),
           and the power floor is the density's times the bin width.
refusals   a lab gone wrong, a page without its markers and bad usage: one
           line each, status 1 (2 for usage), the directory as it was and
           nothing left in TMPDIR; a signal while the lab runs ends the tool
           and the lab and leaves no file.
"""

import math
import os
import re
import shutil
import sys

import numpy as np
import scipy.io.wavfile
import scipy.signal

# No __pycache__ beside the sources: set before the first module of tests/ is imported.
sys.dont_write_bytecode = True

import docs_tool  # noqa: E402
import harness  # noqa: E402
from harness import check  # noqa: E402

PAGE = "own-signal.md"
FIGURES = ["own-signal-recording.svg", "own-signal-averaging.svg", "own-signal-resolution.svg"]
REDRAW = "out of date: run /usr/bin/python3 tools/draw-own-signal after cmake --build build"
NOISE = "spectrum-lab --tone 0:0 --noise 1 --seed 7"


def read(path):
    with open(path, "rb") as file:
        return file.read(1 << 22)


def check_current(tool, lab, docs, work):
    shutil.copyfile(os.path.join(docs, PAGE), os.path.join(work, PAGE))
    done = harness.run([sys.executable, tool, "--lab", lab, "--docs", work], capture_output=True, check=False,
                       case="draw-own-signal")
    if not check(done.returncode == 0 and not done.stdout and not done.stderr,
                 "draw-own-signal: status %d, %r %r" % (done.returncode, done.stdout[-300:], done.stderr[-300:])):
        return
    check(read(os.path.join(work, PAGE)) == read(os.path.join(docs, PAGE)),
          "docs/own-signal.md: its numbers differ from what the tool measures now; " + REDRAW)
    docs_tool.check_figures(docs, work, FIGURES, REDRAW)


def numbers(cell):
    return [float(x) for x in re.findall(r"-?[0-9]+(?:\.[0-9]+)?(?:e[-+][0-9]+)?", cell)]


def close(cell, value, decimals, where, slack=1e-6):
    """The page's number (the cell's last) is value to its printed decimals."""
    found = numbers(cell)
    return check(found and abs(found[-1] - value) <= 0.5 * 10.0 ** -decimals + slack,
                 "%s: %s on the page, %.8g from numpy" % (where, cell, value))


def tallest(rows, command, a, rate, points, where):
    """A row "bin k, f Hz | amplitude" against the amplitudes a."""
    cells = rows.get(command)
    if not check(cells is not None, "docs/own-signal.md: no row for %s" % command):
        return
    k = int(np.argmax(a))
    check(numbers(cells[-2])[:2] == [k, round(k * rate / points, 4)], "%s: %s on the page, bin %d from numpy"
          % (where, cells[-2], k))
    close(cells[-1], a[k], 4, where)


def page_recording(page, work):
    """Makes tone.wav in work by the page's first block of Python."""
    code = re.search(r"```python\n(import math, random, wave\n.*?)```", page, re.S)
    if not check(code is not None, "docs/own-signal.md: no block of Python that makes tone.wav"):
        return None
    with open(os.path.join(work, "make.py"), "w", encoding="utf-8") as file:
        file.write(code.group(1))
    harness.output_of([sys.executable, "make.py"], cwd=work, case="the page's lines that make tone.wav")
    rate, x = scipy.io.wavfile.read(os.path.join(work, "tone.wav"))
    check(rate == 8000 and x.shape == (8000, 2), "tone.wav: %d Hz, %s samples" % (rate, x.shape))
    # The page's lines that write left.txt give the left channel exactly.
    code = re.search(r"```python\n(rate, x = scipy.io.wavfile.read.*?)```", page, re.S)
    if check(code is not None, "docs/own-signal.md: no block of Python that writes left.txt"):
        with open(os.path.join(work, "text.py"), "w", encoding="utf-8") as file:
            file.write("import numpy as np\nimport scipy.io.wavfile\n" + code.group(1))
        harness.output_of([sys.executable, "text.py"], cwd=work, case="the page's lines that write left.txt")
        check(np.array_equal(np.loadtxt(os.path.join(work, "left.txt")), x[:, 0] / 32768),
              "left.txt, as the page's lines write it, is not tone.wav's left channel")
    return x / 32768


def check_numpy(docs, work):
    page = read(os.path.join(docs, PAGE)).decode("utf-8")
    rows = docs_tool.table_rows(page, r"`(spectrum-lab [^`]*)`")
    x = page_recording(page, work)
    if x is not None:
        for command, channel, window in [("spectrum-lab --input tone.wav --window hann", 0, "hann"),
                                         ("spectrum-lab --input tone.wav --channel 2 --window hann", 1, "hann"),
                                         ("spectrum-lab --input left.txt --rate 8000 --window hann", 0, "hann"),
                                         ("spectrum-lab --input tone.wav --window flattop", 0, "flattop")]:
            w = scipy.signal.get_window(window, 8000)
            tallest(rows, command, 2 * np.abs(np.fft.rfft(x[:, channel] * w, 8192))[:4096] / w.sum(), 8000, 8192,
                    command)
        command = "spectrum-lab --input tone.wav --scale psd"
        f, p = scipy.signal.periodogram(x[:, 0], 8000, "boxcar", nfft=8192)
        cells = rows.get(command)
        if check(cells is not None and len(cells) == 2, "docs/own-signal.md: no Parseval row"):
            close(cells[0], p.sum() * (f[1] - f[0]), 6, command + ": the density's integral")
            close(cells[1], np.mean(x[:, 0] ** 2), 6, command + ": the mean square")

    # The noise: a mean floor of 2 sigma^2 / R with the standard error of
    # its bins' mean, and a spread of 1 / sqrt(K) within a third.
    floor = 2 / 5120
    for k in (1, 4, 16, 64):
        command = "%s --samples %d --segment 256 --overlap 0 --scale psd" % (NOISE, 256 * k)
        cells = rows.get(command)
        if not check(cells is not None and len(cells) == 4, "docs/own-signal.md: no row for %s" % command):
            continue
        segments, mean, spread, law = (numbers(cell)[0] for cell in cells)
        check(segments == k and abs(law - 1 / math.sqrt(k)) <= 5e-4, "%s: %s" % (command, cells))
        check(abs(mean / floor - 1) <= 4 / math.sqrt(127 * k), "%s: mean floor %g, expected %g within %.3f"
              % (command, mean, floor, 4 / math.sqrt(127 * k)))
        check(abs(spread * math.sqrt(k) - 1) <= 1 / 3, "%s: spread %g, expected %g" % (command, spread, law))
    for samples, option in [(1024, ""), (4096, " --samples 4096")]:
        psd, power = rows.get(NOISE + option + " --scale psd"), rows.get(NOISE + option + " --scale power")
        if not check(psd is not None and power is not None, "docs/own-signal.md: no density rows at %d" % samples):
            continue
        density, in_bin = numbers(psd[-1])[0], numbers(power[-1])[0]
        check(abs(density / floor - 1) <= 4 / math.sqrt(samples / 2), "%d samples: density %g" % (samples, density))
        check(abs(in_bin / (density * 5120 / samples) - 1) <= 2e-3,
              "%d samples: the power floor %g is not the density %g times the bin width" % (samples, in_bin, density))

    def tone(f, amplitude, samples, degrees=0.0, rate=5120):
        return amplitude * np.sin(2 * np.pi * f * np.arange(samples) / rate + np.radians(degrees))

    pair = tone(1000, 1, 4096) + tone(1002.5, 1, 4096)
    for command, a in [("spectrum-lab --tone 1000:1 --tone 1002.5:1 --samples 4096",
                        2 * np.abs(np.fft.rfft(pair)) / 4096),
                       ("spectrum-lab --tone 1000:1 --tone 1002.5:1 --pad-to 4096",
                        2 * np.abs(np.fft.rfft(pair[:1024], 4096)) / 1024)]:
        cells = rows.get(command)
        if check(cells is not None and len(cells) == 3, "docs/own-signal.md: no row for %s" % command):
            for cell, k in zip(cells, (800, 801, 802)):
                close(cell, a[k], 4, "%s at bin %d" % (command, k))

    for command, samples, bins in [("spectrum-lab --tone 1000:1", tone(1000, 1, 1024), (200,)),
                                   ("spectrum-lab --tone 1000:1:90", tone(1000, 1, 1024, 90), (200,)),
                                   ("spectrum-lab --tone 1002.5:1", tone(1002.5, 1, 1024), (200, 201)),
                                   ("spectrum-lab --tone 0:0 --offset 0.5", np.full(1024, 0.5), (0,)),
                                   ("spectrum-lab --tone 0:0 --offset -0.5", np.full(1024, -0.5), (0,))]:
        cells = rows.get(command)
        if not check(cells is not None and len(cells) == 2 and numbers(cells[0]) == list(bins),
                     "docs/own-signal.md: no phase row for %s" % command):
            continue
        angles = np.angle(np.fft.rfft(samples), deg=True)
        for shown, k in zip(numbers(cells[1]), bins):
            turn = (shown - angles[k] + 180) % 360 - 180
            check(abs(turn) <= 0.005 + 0.01, "%s: phase %g at bin %d, numpy's %g" % (command, shown, k, angles[k]))

    for command, rate in [("spectrum-lab --tone 3000:1", 5120), ("spectrum-lab --tone 3000:1 --rate 8000", 8000)]:
        cells = rows.get(command)
        a = 2 * np.abs(np.fft.rfft(tone(3000, 1, 1024, rate=rate)))[:512] / 1024
        if check(cells is not None and len(cells) == 2, "docs/own-signal.md: no row for %s" % command):
            check(numbers(cells[0]) == [round(np.argmax(a) * rate / 1024)], "%s: %s, numpy's tallest bin %g Hz"
                  % (command, cells[0], np.argmax(a) * rate / 1024))
            close(cells[1], a.max(), 4, command)


# A lab that runs LAB and spoils its CSV as OWN_SIGNAL_TEST_FAULT says.
FAKE_LAB = r"""import subprocess
arguments = sys.argv[1:]
if fault == "failing":
    os.write(2, b"spectrum-lab: no room\nmore\n")
    sys.exit(3)
if fault == "report":
    arguments.remove("csv")
    arguments.insert(arguments.index("--format") + 1, "report")
table = subprocess.run([os.environ["OWN_SIGNAL_TEST_LAB"]] + arguments, stdout=subprocess.PIPE, check=True).stdout
lines = table.split(b"\n")
if fault == "header only":
    table = lines[0] + b"\n"
elif fault == "nan":
    table = b"\n".join(lines[:3] + [b"2,10,nan,0,0,0"] + lines[4:])
elif fault == "bin skipped":
    table = b"\n".join(lines[:3] + lines[4:])
os.write(1, table)
while fault == "endless":
    os.write(1, b"0" * 65536)
"""


def check_refusals(tool, lab, docs, work):
    own = docs_tool.DocsTool("draw-own-signal", tool, lab, docs, PAGE, work, "OWN_SIGNAL_TEST", FAKE_LAB,
                             watch_tmpdir=True)
    first = "spectrum-lab --input tone.wav --window hann"
    cases = [
        ("header only", first + ": 0 rows, expected 4096"),
        ("report", first + ": not the lab's CSV: line 1: expected 'bin,frequency_hz,amplitude,real,imag,"
                           "phase_deg'"),
        ("nan", first + ": not the lab's CSV: line 4: expected bin 2 as six numbers"),
        ("bin skipped", first + ": 4095 rows, expected 4096"),
        ("failing", "'%s' --pi exact --format csv --input " % own.fake),
        ("endless", "'%s' --pi exact --format csv --input " % own.fake),
    ]
    # The command names the recording by its place in TMPDIR: the line's end is checked apart.
    ends = {"failing": "ended with status 3: 'spectrum-lab: no room'", "endless": ": more than 647484 bytes"}
    for fault, message in cases:
        said = own.refused(fault, 1, message)
        check(fault not in ends or said[-1:] and said[-1].endswith(ends[fault]),
              "%s: %r, wanted it to end %r" % (fault, said, ends.get(fault)))
    # A page without its markers is refused before any run.
    own.refused("failing", 1, "'%s': expected one line '<!-- begin own-signal recording: made by "
                "tools/draw-own-signal -->'" % os.path.join(work, "odd no markers", PAGE), "# Your own signal\n",
                case="no markers")
    own.signalled()
    own.usage([(["-h"], 0, "usage: draw-own-signal"),
               (["--docs"], 2, "draw-own-signal: argument --docs: expected one argument; "
                               "draw-own-signal -h shows the usage"),
               (["extra"], 2, "draw-own-signal: unexpected argument 'extra'; draw-own-signal -h shows the usage")])


CHECKS = {"current": check_current, "numpy": lambda tool, lab, docs, work: check_numpy(docs, work),
          "refusals": check_refusals}


if __name__ == "__main__":
    sys.exit(docs_tool.main(sys.argv, "own-signal.md", CHECKS))
