#!/usr/bin/env python3
"""Tests the plumbing that the Python tools share, called directly:
cli.write_all against writers that take little at a time, cli.write_files'
descriptors over many files, cli.quoted, cli.parser's reading of a command
line, cli.fill_page's blocks, style.setup's message where matplotlib has no
writable cache, and that neither the tools nor the test scripts write
bytecode beside the sources.

  tool_plumbing_test.py

Run with a Python that has matplotlib.
"""

import errno
import os
import shutil
import sys
import tempfile
from pathlib import Path

# No __pycache__ beside the sources: set before the first module of tests/ is imported.
sys.dont_write_bytecode = True

import harness  # noqa: E402
from harness import check  # noqa: E402
from spectrum_tools import cli  # noqa: E402


def test_write_all():
    """Each writer in the table takes what it takes; every byte must arrive
    in order, or the write must fail with the writer's error."""
    real_write = os.write
    calls = []

    class Endless(Exception):
        """write_all went on calling a writer that takes nothing."""

    def counted(write):
        def bounded(fd, data):
            calls.append(1)
            if len(calls) > 100000:
                raise Endless()
            return write(fd, data)
        return bounded

    def taking(most):
        def write(fd, data):
            return real_write(fd, bytes(data[:most]))
        return write

    def nothing(fd, data):
        return 0

    def failing_after(count):
        calls = []

        def write(fd, data):
            calls.append(1)
            if len(calls) > count:
                raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
            return real_write(fd, bytes(data[:1]))
        return write

    data = bytes(range(256)) * 20
    # (name, os.write stand-in, the error wanted or None)
    cases = [
        ("a writer of one byte at a time", taking(1), None),
        ("a writer of two bytes at a time", taking(2), None),
        ("a writer of 4095 bytes at a time", taking(4095), None),
        ("a writer that takes everything", real_write, None),
        ("a writer that takes nothing", nothing, errno.EIO),
        ("a writer that fails after three bytes", failing_after(3), errno.ENOSPC),
    ]
    for name, write, error in cases:
        with tempfile.TemporaryFile() as file:
            calls.clear()
            cli.os.write = counted(write)
            try:
                cli.write_all(file.fileno(), data)
                raised = None
            except OSError as caught:
                raised = caught.errno
            except Endless:
                raised = "no end: 100000 calls"
            finally:
                cli.os.write = real_write
            file.seek(0)
            written = file.read()
        if error is None:
            check(raised is None and written == data, f"{name}: error {raised}, {len(written)} of {len(data)} "
                                                      "bytes, in order: " + str(written == data[:len(written)]))
        else:
            check(raised == error, f"{name}: error {raised}, not {error}")


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def test_write_files():
    """50 files written together, then 50 times one: no descriptor stays open,
    and every file holds its bytes."""
    with tempfile.TemporaryDirectory() as directory:
        before = open_descriptors()
        contents = {os.path.join(directory, f"file {k}.svg"): b"x" * k for k in range(50)}
        cli.write_files(contents)
        for path, data in contents.items():
            cli.write_files({path: data + b"y"})
        after = open_descriptors()
        check(after == before, f"write_files: {before} descriptors open before 100 files, {after} after")
        wrong = [path for path, data in contents.items() if Path(path).read_bytes() != data + b"y"]
        check(not wrong, f"write_files: {len(wrong)} files hold other bytes")
        check(sorted(os.listdir(directory)) == sorted(os.path.basename(p) for p in contents),
              f"write_files: left {sorted(set(os.listdir(directory)) - {os.path.basename(p) for p in contents})}")


def test_quoted():
    cases = [
        ("plain", 60, "'plain'"),
        ("a space and a 'quote'", 60, "'a space and a \\'quote\\''"),
        ("new\nline", 60, "'new\\nline'"),
        ("tab\tand CR\r", 60, "'tab\\tand CR\\r'"),
        ("back\\slash", 60, "'back\\\\slash'"),
        ("\x00\x1b\x7f", 60, "'\\x00\\x1b\\x7f'"),
        ("caf\u00e9 \u03c0", 60, "'caf\u00e9 \u03c0'"),
        ("x" * 61, 60, "'" + "x" * 60 + "...'"),
        ("x" * 60, 60, "'" + "x" * 60 + "'"),
        ("12345", 3, "'123...'"),
        (b"bytes \xff", 60, "'bytes \\udcff'"),
    ]
    for text, most, wanted in cases:
        got = cli.quoted(text, most)
        check(got == wanted and "\n" not in got, f"quoted({text!r}, {most}) is {got!r}, not {wanted!r}")


def test_parser():
    """A command line as the tools read it: an option's value is the next
    word whatever it is, "--" ends the options, no option is abbreviated, and
    what is left is named quoted, in one line with status 2."""
    script = ("import sys; sys.dont_write_bytecode = True; sys.path.insert(0, sys.argv[1]); "
              "from spectrum_tools import cli; cli.start('probe'); parser = cli.parser(description='probe'); "
              "parser.add_argument('-o', default='none'); parser.add_argument('--lab', default='none'); "
              "options = parser.parse_args(sys.argv[2:]); cli.write_out(f'{options.o!r} {options.lab!r}')")
    usage = "; probe -h shows the usage\n"
    # (arguments, status, standard output, standard error)
    cases = [
        (["-o", "-x.svg"], 0, "'-x.svg' 'none'", ""),
        (["-o", "=x.svg"], 0, "'=x.svg' 'none'", ""),
        (["-ox.svg"], 0, "'x.svg' 'none'", ""),
        (["-o=x.svg"], 0, "'=x.svg' 'none'", ""),
        (["-o-x.svg"], 0, "'-x.svg' 'none'", ""),
        (["-o", ""], 0, "'' 'none'", ""),
        (["--lab", "--lab"], 0, "'none' '--lab'", ""),
        (["--lab=a=b"], 0, "'none' 'a=b'", ""),
        (["-o", "x.svg", "--"], 0, "'x.svg' 'none'", ""),
        (["-x"], 2, "", "probe: unknown option '-x'" + usage),
        (["-x\nsecond line"], 2, "", "probe: unknown option '-x\\nsecond line'" + usage),
        (["--la", "x"], 2, "", "probe: unknown option '--la'" + usage),
        (["extra"], 2, "", "probe: unexpected argument 'extra'" + usage),
        (["--", "-o"], 2, "", "probe: unexpected argument '-o'" + usage),
        (["-o", "x.svg", "--", "--"], 2, "", "probe: unexpected argument '--'" + usage),
        (["-o"], 2, "", "probe: argument -o: expected one argument" + usage),
        (["-o", "--"], 2, "", "probe: argument -o: expected one argument" + usage),
    ]
    for arguments, status, out, err in cases:
        done = harness.run([sys.executable, "-c", script, str(harness.TOOLS), *arguments], case=f"parser {arguments}",
                           capture_output=True)
        check((done.returncode, done.stdout.decode(), done.stderr.decode()) == (status, out, err),
              f"parser {arguments}: status {done.returncode}, {done.stdout!r}, {done.stderr!r}; "
              f"not {status}, {out!r}, {err!r}")


def test_fill_page():
    """A page's block between its two marker lines replaced, each marker
    alone on its line and there once, the begin before the end; else one
    line naming both markers, and status 1."""
    script = ("import sys; sys.dont_write_bytecode = True; sys.path.insert(0, sys.argv[1]); "
              "from spectrum_tools import cli; cli.start('probe'); "
              "cli.write_out(cli.fill_page(sys.stdin.read(), {'table': 'new 1\\nnew 2'}, 'the page'))")
    begin, end = "<!-- begin table: made by tools/probe -->", "<!-- end table -->"
    refused = (f"probe: the page: expected one line '{begin}' and after it one line '{end}'\n")
    # (name, page, standard output, standard error)
    cases = [
        ("a block replaced", f"a\n{begin}\nold 1\nold 2\nold 3\n{end}\nb\n",
         f"a\n{begin}\nnew 1\nnew 2\n{end}\nb\n", ""),
        ("an empty block filled", f"{begin}\n{end}", f"{begin}\nnew 1\nnew 2\n{end}", ""),
        ("no markers", "a\nb\n", "", refused),
        ("no end", f"a\n{begin}\nold\n", "", refused),
        ("the begin twice", f"{begin}\n{end}\n{begin}\n{end}\n", "", refused),
        ("the end first", f"{end}\nold\n{begin}\n", "", refused),
        ("a marker inside a line", f"see {begin}\nold\n{end}\n", "", refused),
    ]
    for name, page, out, err in cases:
        done = harness.run([sys.executable, "-c", script, str(harness.TOOLS)], case=f"fill_page, {name}",
                           input=page.encode(), capture_output=True)
        check((done.returncode, done.stdout.decode(), done.stderr.decode()) == (1 if err else 0, out, err),
              f"fill_page, {name}: status {done.returncode}, {done.stdout!r}, {done.stderr!r}")


def test_no_cache():
    """matplotlib with no writable directory for its cache: one line of the
    tool's own, naming what to set, and status 1."""
    script = ("import sys, tempfile; sys.dont_write_bytecode = True; sys.path.insert(0, sys.argv[1]); "
              "tempfile.tempdir = '/proc/no such directory'; "
              "from spectrum_tools import cli, style; cli.start('probe'); style.setup(); print('loaded')")
    env = dict(os.environ, MPLCONFIGDIR="/proc/no such directory", HOME="/proc/no such directory")
    done = harness.run([sys.executable, "-c", script, str(harness.TOOLS)], case="setup without a cache",
                       capture_output=True, env=env)
    lines = done.stderr.decode("utf-8", "replace").splitlines()
    check(done.returncode == 1 and not done.stdout and len(lines) == 1
          and lines[0].startswith("probe: cannot load matplotlib: ")
          and lines[0].endswith("; it needs a writable directory for its cache: MPLCONFIGDIR, HOME or TMPDIR"),
          f"setup without a cache: status {done.returncode}, {done.stdout!r}, {done.stderr[-600:]!r}")


def test_no_bytecode():
    """Neither a test script nor a tool leaves a __pycache__ beside the
    sources, where Python would write one (no PYTHONDONTWRITEBYTECODE): each
    script's modules are imported as it imports them, in a copy of tests/ and
    tools/, and each tool shows its help there."""
    env = {name: value for name, value in os.environ.items() if name != "PYTHONDONTWRITEBYTECODE"}
    with tempfile.TemporaryDirectory(prefix="no-bytecode.") as copy:
        tests = Path(copy) / "tests"
        tools = Path(copy) / "tools"
        tests.mkdir()
        for script in harness.HERE.glob("*.py"):
            shutil.copy(script, tests)
        shutil.copytree(harness.TOOLS / "spectrum_tools", tools / "spectrum_tools",
                        ignore=shutil.ignore_patterns("__pycache__"))
        runs = []
        for script in sorted(tests.glob("*.py")):
            if '__name__ == "__main__"' not in script.read_text(encoding="utf-8"):
                continue  # a module, imported by the scripts after they have said so
            # Its imports and definitions, but not its main().
            runs.append((f"the imports of tests/{script.name}",
                         [sys.executable, "-c", "import runpy, sys; sys.path.insert(0, sys.argv[1]); "
                          "runpy.run_path(sys.argv[2], run_name='imported')", str(tests), str(script)]))
        for tool in ("plot-spectrum", "numpy-spectrum", "draw-leakage", "draw-own-signal", "draw-how-it-works",
                     "libm-last-bit"):
            shutil.copy(harness.TOOLS / tool, tools)
            runs.append((f"tools/{tool} -h", [sys.executable, str(tools / tool), "-h"]))
        for case, command in runs:
            done = harness.run(command, case=case, capture_output=True, env=env)
            left = sorted(str(path.relative_to(copy)) for path in Path(copy).rglob("__pycache__"))
            check(done.returncode == 0 and not left,
                  f"{case}: status {done.returncode}, {done.stderr[-300:]!r}, left {left}")
            for path in left:
                shutil.rmtree(Path(copy) / path)


def main():
    cli.start("plumbing")
    test_write_all()
    try:
        test_write_files()
    except SystemExit as stop:
        check(False, f"write_files stopped the test with status {stop.code}")
    test_quoted()
    test_parser()
    test_fill_page()
    test_no_cache()
    test_no_bytecode()
    return harness.verdict("tool plumbing")


if __name__ == "__main__":
    sys.exit(main())
