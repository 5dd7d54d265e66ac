#!/usr/bin/env python3
"""Tests that docs/how-it-works.md and its figures show the program's own run.

  how_it_works_test.py samples FFT_TRACE TRACE_REPORT SPECTRUM
      the samples that fft-trace prints, and the figure draws, are the
      program's: transformed by fft and put in the report's format they give
      the program's report byte for byte, and they equal, bit for bit, the
      exact model of the synthesis in report_model.py
  how_it_works_test.py figures FFT_TRACE DRAW DOCS
      the figures and the generated tables of the page are what
      tools/draw-how-it-works draws from fft-trace now: the tables byte for
      byte, the figures as tests/figure_check.py compares them (run with a
      Python that has matplotlib); and a docs folder that cannot take them
      gets one line and is left as it was; so does odd output of fft-trace
      (indices out of range, infinite values, a byte not ASCII, a long line,
      too much output, a failing run), a page not UTF-8 and bad usage
  how_it_works_test.py transform FFT_TRACE
      what fft-trace records is a radix-2 decimation-in-frequency transform:
      spans n down to 2, pairs half a span apart, each twiddle
      exp(-2 pi i j / span) with pi = 3.14159, the values after the last stage the bins in
      bit-reversed order, and the output the DFT of the input

Each test works in a temporary directory of its own.
"""

import cmath
import filecmp
import math
import os
import resource
import shutil
import signal as signal_module
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# No __pycache__ beside the sources: set before the first module of tests/ is imported.
sys.dont_write_bytecode = True

import figure_check  # noqa: E402
import harness  # noqa: E402
import report_model  # noqa: E402
from harness import check, ended  # noqa: E402

# The transform's pi is 3.14159 (single precision): its values differ from the
# exact DFT by about 1e-6 of their size at n = 8 and n = 1024.
TOLERANCE = 2e-5

run = harness.output_of


def records(text, name):
    return [line.split()[1:] for line in text.splitlines() if line.split()[:1] == [name]]


def bits(x):
    return struct.pack("<d", x)


def test_samples(fft_trace, trace_report, spectrum, work):
    trace = run([fft_trace, "signal"])
    (work / "trace.txt").write_bytes(trace)
    with open(work / "trace.txt", "rb") as source:
        report = run([trace_report], stdin=source)
    program = run([spectrum])
    check(report == program, "the samples of fft-trace signal, transformed by fft, do not give the "
                             "program's report")

    samples = [(float.fromhex(re), float.fromhex(im)) for _, re, im in records(trace.decode(), "input")]
    model = report_model.synthesise()
    check(len(samples) == len(model) == 1024, f"expected 1024 samples, fft-trace printed {len(samples)}")
    differing = [i for i, (drawn, (re, im)) in enumerate(zip(samples, model))
                 if bits(drawn[0]) != bits(re) or bits(drawn[1]) != bits(im)]
    check(not differing, f"samples {differing[:5]} differ from the model of the program's synthesis")


def test_figures(fft_trace, draw, docs, work):
    drawn = work / "docs folder with spaces 'and quotes'"
    drawn.mkdir()
    shutil.copyfile(docs / "how-it-works.md", drawn / "how-it-works.md")
    run([sys.executable, draw, "--fft-trace", fft_trace, "--docs", drawn])
    for name in ("signal.svg", "butterflies.svg"):
        problem = figure_check.mismatch((docs / name).read_bytes(), (drawn / name).read_bytes())
        check(problem is None, f"docs/{name} is not what tools/draw-how-it-works draws now ({problem}); run it "
                               "and commit the result")
        problem = figure_check.unreadable((drawn / name).read_text(encoding="utf-8"))
        check(problem is None, f"{name} is not readable at 880 px: {problem}")
    check(filecmp.cmp(docs / "how-it-works.md", drawn / "how-it-works.md", shallow=False),
          "docs/how-it-works.md's tables are not what tools/draw-how-it-works writes now; run it and commit the "
          "result")
    again = work / "again"
    again.mkdir()
    shutil.copyfile(drawn / "how-it-works.md", again / "how-it-works.md")
    run([sys.executable, draw, "--fft-trace", fft_trace, "--docs", again])
    for name in ("signal.svg", "butterflies.svg", "how-it-works.md"):
        check(filecmp.cmp(drawn / name, again / name, shallow=False), f"a second drawing of {name} differs")

    # A docs folder that cannot take the figures: one line, no traceback, and
    # the three files as they were, none of them replaced.
    def small_files():
        resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))

    def in_the_way():
        (blocked / "signal.svg").unlink()
        (blocked / "signal.svg").mkdir()

    for name, prepare, limit, message in (
            ("a full docs folder", None, small_files, "signal.svg': File too large"),
            ("signal.svg a directory", in_the_way, None, "signal.svg': Is a directory")):
        blocked = work / name
        blocked.mkdir()
        for file in ("signal.svg", "butterflies.svg", "how-it-works.md"):
            (blocked / file).write_text("old\n")
        shutil.copyfile(docs / "how-it-works.md", blocked / "how-it-works.md")
        if prepare:
            prepare()
        before = {p.name: p.read_bytes() if p.is_file() else None for p in blocked.iterdir()}
        done = harness.run([sys.executable, str(draw), "--fft-trace", str(fft_trace), "--docs", str(blocked)],
                           capture_output=True, preexec_fn=limit, check=False)
        lines = done.stderr.decode(errors="replace").splitlines()
        check(done.returncode == 1 and len(lines) == 1 and lines[0].startswith("draw-how-it-works: ")
              and message in lines[0], f"{name}: status {done.returncode}, {done.stderr!r}")
        after = {p.name: p.read_bytes() if p.is_file() else None for p in blocked.iterdir()}
        check(after == before, f"{name}: the folder changed: {sorted(after)}")
    test_odd_traces(fft_trace, draw, docs, work)


FAKE_TRACE = """#!/bin/sh
# Prints a trace kept beside it, and what else this case asks for.
here=$(dirname "$0")
if [ -f "$here/hang" ]; then echo $$ > "$here/started"; exec sleep 120; fi
cat "$here/$1.txt"
if [ -f "$here/errors.txt" ]; then cat "$here/errors.txt" >&2; fi
exit "$(cat "$here/status.txt")"
"""


def test_odd_traces(fft_trace, draw, docs, work):
    """Odd output of fft-trace, a bad page and bad usage: one line each, the
    status, the docs folder as it was."""
    signal = run([fft_trace, "signal"])
    impulse = run([fft_trace, "impulse", 8, 1])

    def edited(trace, old, new):
        lines = trace.split(b"\n")
        index = next(i for i, line in enumerate(lines) if line.startswith(old))
        lines[index] = new
        return b"\n".join(lines)

    # (name, signal trace, impulse trace, its stderr, its status, the message)
    cases = [
        ("an exchange out of range", signal, impulse + b"exchange 1 99999\n", b"", 0,
         "fft-trace impulse 8 1: exchange (1, 99999) outside the 8 values"),
        ("a butterfly out of range", signal,
         edited(impulse, b"butterfly 8 0 0 4", b"butterfly 8 0 0 99 0x1p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0"),
         b"", 0, "fft-trace impulse 8 1: butterfly of span 8 at j = 0 pairs (0, 99) in 8 values"),
        ("an infinite output", signal, edited(impulse, b"output 3 ", b"output 3 inf 0x0p+0"), b"", 0,
         "fft-trace impulse 8 1: line 26: cannot read 'output 3 inf 0x0p+0'"),
        ("an infinite twiddle", signal,
         edited(impulse, b"butterfly 8 0 0 4", b"butterfly 8 0 0 4 inf 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0"), b"", 0,
         "fft-trace impulse 8 1: line 9: cannot read 'butterfly 8 0 0 4 inf 0x0p+0 0x0p+0 0x0p+0 0x0p+0 0x0p+0'"),
        ("a rate of 0", edited(signal, b"rate ", b"rate 0x0p+0"), impulse, b"", 0,
         "fft-trace signal: the rate is 0.0, not a positive number"),
        ("a byte 0xff", signal, impulse.replace(b"exchange 1 4", b"exchange 1 \xff"), b"", 0,
         "fft-trace impulse 8 1: line 21: a byte that is not ASCII"),
        ("a record of no kind", signal, impulse + b"twiddle 0 0\n", b"", 0,
         "fft-trace impulse 8 1: line 31: cannot read 'twiddle 0 0'"),
        ("a 2 MB line", signal, impulse + b"exchange " + b"1" * 2000000 + b"\n", b"", 0,
         "fft-trace impulse 8 1: line 31: cannot read 'exchange " + "1" * 51 + "...'"),
        ("more than 4 MiB", signal * 8, impulse, b"", 0,
         "signal: more than 4194304 bytes of output; no trace of fft is that long"),
        ("a failing run with two lines of errors", signal, impulse, b"fft-trace: first\nsecond\n", 3,
         "signal failed (status 3): 'fft-trace: first'"),
        ("200 kB of errors, then success", signal, impulse, b"e" * 200000, 0, None),
    ]
    fake = work / "fake trace"
    fake.mkdir()
    (fake / "fft-trace").write_text(FAKE_TRACE)
    (fake / "fft-trace").chmod(0o755)
    for name, signal_text, impulse_text, errors, status, message in cases:
        (fake / "signal.txt").write_bytes(signal_text)
        (fake / "impulse.txt").write_bytes(impulse_text)
        (fake / "errors.txt").write_bytes(errors)
        (fake / "status.txt").write_text(str(status))
        place = work / f"odd {name}"
        place.mkdir()
        shutil.copyfile(docs / "how-it-works.md", place / "how-it-works.md")
        done = harness.run([sys.executable, str(draw), "--fft-trace", str(fake / "fft-trace"), "--docs", str(place)],
                           capture_output=True, check=False, case=name)
        lines = done.stderr.decode(errors="replace").splitlines()
        if message is None:
            check(done.returncode == 0 and not lines and (place / "signal.svg").is_file(),
                  f"{name}: status {done.returncode}, {done.stderr[-300:]!r}")
            continue
        check(done.returncode == 1 and len(lines) == 1 and lines[0].startswith("draw-how-it-works: ")
              and lines[0].endswith(message) and len(lines[0]) < 400,
              f"{name}: status {done.returncode}, {done.stderr[-300:]!r}, wanted {message!r}")
        check(sorted(p.name for p in place.iterdir()) == ["how-it-works.md"], f"{name}: left files")

    # A signal while fft-trace runs: the tool and fft-trace end, quietly.
    (fake / "hang").write_text("")
    for number in (signal_module.SIGINT, signal_module.SIGTERM, signal_module.SIGHUP):
        place = work / f"signalled {number}"
        place.mkdir()
        shutil.copyfile(docs / "how-it-works.md", place / "how-it-works.md")
        started = fake / "started"
        if started.exists():
            started.unlink()
        child = subprocess.Popen([sys.executable, str(draw), "--fft-trace", str(fake / "fft-trace"), "--docs",
                                  str(place)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        while not (started.exists() and started.read_text().strip()) and time.monotonic() < deadline:
            time.sleep(0.01)
        child.send_signal(number)
        out, err = harness.communicate(child, case=f"{number.name} while fft-trace runs")
        traced = started.read_text().strip() if started.exists() else ""
        check(child.returncode == -number and not out and not err and sorted(p.name for p in place.iterdir())
              == ["how-it-works.md"], f"{number.name} while fft-trace runs: status {child.returncode}, "
                                      f"{err[-300:]!r}")
        check(traced and ended(int(traced)), f"{number.name}: fft-trace still runs")
    (fake / "hang").unlink()

    # A page that is not UTF-8, bad usage, help that cannot be written.
    bad_page = work / "bad page"
    bad_page.mkdir()
    (bad_page / "how-it-works.md").write_bytes(b"# How it works\n\xff\n")
    good_page = work / "good page"
    good_page.mkdir()
    shutil.copyfile(docs / "how-it-works.md", good_page / "how-it-works.md")
    runs = [
        ("a page not UTF-8", ["--fft-trace", fft_trace, "--docs", bad_page], None, 1,
         "how-it-works.md': line 2: not UTF-8"),
        ("an unknown option", ["--bogus"], None, 2,
         "unknown option '--bogus'; draw-how-it-works -h shows the usage"),
        ("--docs without its value", ["--docs"], None, 2, "argument --docs: expected one argument"),
        ("a newline in fft-trace's path", ["--fft-trace", work / "no\nfft-trace", "--docs", good_page], None, 1,
         f"cannot run '{work}/no\\nfft-trace': No such file or directory"),
        ("-h to a full device", ["-h"], "/dev/full", 1, "cannot write the help: No space left on device"),
    ]
    for name, arguments, output, status, message in runs:
        with open(output or os.devnull, "wb") as stdout:
            done = harness.run([sys.executable, str(draw), *map(str, arguments)], stdout=stdout,
                               stderr=subprocess.PIPE, check=False)
        lines = done.stderr.decode(errors="replace").splitlines()
        check(done.returncode == status and len(lines) == 1 and lines[0].startswith("draw-how-it-works: ")
              and message in lines[0], f"{name}: status {done.returncode}, {done.stderr[-300:]!r}")
    done = harness.run([sys.executable, str(draw), "-h"], capture_output=True, check=False)
    check(done.returncode == 0 and done.stdout.startswith(b"usage: draw-how-it-works") and not done.stderr,
          f"-h: status {done.returncode}, {done.stderr!r}")


def reverse_bits(r, width):
    return int(format(r, f"0{width}b")[::-1], 2)


def test_transform(fft_trace, work):
    # (n, t): the page's n = 8 at every t, and the program's length.
    cases = [(8, t) for t in range(8)] + [(2, 1), (1024, 1), (1024, 777)]
    for n, t in cases:
        name = f"impulse {n} {t}"
        text = run([fft_trace, "impulse", n, t]).decode()
        width = n.bit_length() - 1
        dft = [cmath.exp(-2j * math.pi * k * t / n) for k in range(n)]
        values = [complex(float.fromhex(re), float.fromhex(im)) for _, re, im in records(text, "input")]
        output = [complex(float.fromhex(re), float.fromhex(im)) for _, re, im in records(text, "output")]
        spans = []
        for span, j, k, p, *numbers in records(text, "butterfly"):
            span, j, k, p = int(span), int(j), int(k), int(p)
            twiddle, upper, lower = (complex(float.fromhex(numbers[i]), float.fromhex(numbers[i + 1]))
                                     for i in (0, 2, 4))
            if not spans or spans[-1] != span:
                spans.append(span)
            ok = check(p == k + span // 2 and k % span == j, f"{name}: span {span} pairs ({k}, {p}) at j = {j}")
            # fft's own angle, 2 pi j / span with pi = 3.14159 in single precision,
            # evaluated in the same order; cos and sin are the same library's.
            angle = 2.0 * report_model.TRANSFORM_PI / n * ((n // span) * j)
            ok = ok and check(twiddle == complex(math.cos(angle), -math.sin(angle)),
                              f"{name}: span {span}, j = {j}: twiddle {twiddle}, not e^(-2 pi i j / span) "
                              "with pi = 3.14159")
            a, b = values[k], values[p]
            values[k], values[p] = upper, lower
            if ok:
                check(abs(upper - (a + b)) < TOLERANCE and abs(lower - (a - b) * twiddle) < TOLERANCE,
                      f"{name}: butterfly ({k}, {p}) wrote {upper}, {lower}")
        check(spans == [n >> s for s in range(width)], f"{name}: spans {spans}, expected n down to 2")
        check(all(abs(values[r] - dft[reverse_bits(r, width)]) < TOLERANCE for r in range(n)),
              f"{name}: after the stages, index r does not hold bin bit-reverse(r)")
        check(len(output) == n and all(abs(output[k] - dft[k]) < TOLERANCE for k in range(n)),
              f"{name}: the output is not the DFT of the impulse")
        expected = sorted((r, reverse_bits(r, width)) for r in range(n) if r < reverse_bits(r, width))
        exchanges = [(int(i), int(j)) for i, j in records(text, "exchange")]
        check(sorted(exchanges) == expected, f"{name}: exchanges {exchanges[:4]}..., expected {expected[:4]}...")


def main(argv):
    # The tools run here inherit these dispositions: where this test was
    # started with one ignored (a background job), SIGINT would not reach them.
    for number in (signal_module.SIGINT, signal_module.SIGTERM, signal_module.SIGHUP):
        signal_module.signal(number, signal_module.default_int_handler
                             if number == signal_module.SIGINT else signal_module.SIG_DFL)
    tests = {"samples": (test_samples, 3), "figures": (test_figures, 3), "transform": (test_transform, 1)}
    if len(argv) < 1 or argv[0] not in tests or len(argv) != 1 + tests[argv[0]][1]:
        sys.exit(__doc__)
    test, _ = tests[argv[0]]
    try:
        work_dir = tempfile.TemporaryDirectory(prefix="how-it-works-test.")
    except OSError as error:
        sys.exit(f"FAILED: cannot make a temporary directory: {error}")
    with work_dir as work:
        test(*(Path(a).resolve() for a in argv[1:]), Path(work))
    return harness.verdict(f"how-it-works {argv[0]}", 20)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
