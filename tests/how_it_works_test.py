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
      gets one line and is left as it was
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
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

# No __pycache__ beside the modules: a checkout is only read.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import figure_check  # noqa: E402
import report_model  # noqa: E402

# The transform's pi is 3.14159 (single precision): its values differ from the
# exact DFT by about 1e-6 of their size at n = 8 and n = 1024.
TOLERANCE = 2e-5

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(command, **options):
    done = subprocess.run([str(word) for word in command], capture_output=True, check=False, **options)
    if done.returncode != 0:
        sys.exit(f"FAILED: {' '.join(map(str, command))} exited with {done.returncode}: "
                 f"{done.stderr.decode(errors='replace').strip()}")
    return done.stdout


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
        done = subprocess.run([sys.executable, str(draw), "--fft-trace", str(fft_trace), "--docs", str(blocked)],
                              capture_output=True, preexec_fn=limit, check=False)
        lines = done.stderr.decode(errors="replace").splitlines()
        check(done.returncode == 1 and len(lines) == 1 and lines[0].startswith("draw-how-it-works: ")
              and message in lines[0], f"{name}: status {done.returncode}, {done.stderr!r}")
        after = {p.name: p.read_bytes() if p.is_file() else None for p in blocked.iterdir()}
        check(after == before, f"{name}: the folder changed: {sorted(after)}")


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
    shown = 20
    for failure in failures[:shown]:
        print(f"FAILED: {failure}")
    if len(failures) > shown:
        print(f"... and {len(failures) - shown} more")
    print(f"how-it-works {argv[0]}: {'FAILED' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
