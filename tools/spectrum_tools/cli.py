"""The command-line layer of every tool: its signals, the programs it starts,
the files it makes, its options and its one-line messages.  Imported first,
before anything heavy, so that a signal is the tool's from its first line on:

    import os, sys
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
    from spectrum_tools import cli  # noqa: E402
    cli.start("my-tool")
    import numpy  # and the rest

start(tool_name)
    Names the tool for its messages.  SIGTERM, SIGHUP and SIGINT from now on
    end it quietly, by the signal's own disposition (so a shell sees 128 +
    its number): first every program it started is ended, with the programs
    that one started in turn, then every partial file and temporary
    directory is removed.  A standard descriptor that is closed gets
    /dev/null in its place, so that no file opened later takes its number;
    closed() tells which were.
parser(description=...)
    argparse, with a usage error as one line "tool: message; tool -h shows
    the usage" and status 2, and the help written whole (write_help).
spawn(command, **popen_options)
    subprocess.Popen in a process group of its own, recorded before any of
    those signals can be taken: they are held from before the start until
    the child is recorded, and the child gets the signal mask the tool had.
    ended(child) forgets it once it has been waited for.
run_bounded(command, most_output, most_errors=4096, env=None)
    Runs a program with no input, reading its output and its errors
    together and with a bound: (status or None where the output was too
    long, output, errors).
holding(path) / let_go(path)
    Records a partial file or a temporary directory (removed, with what is
    in it, if a signal ends the tool), and forgets it.
held()
    A context in which those signals wait, for the steps that must not be
    cut in two (make a file and record it; rename it and forget it).
fail(message, status=1)
    "tool: message" as one line on standard error, then exit; a full
    non-blocking standard error is waited on, MESSAGE_WAIT_SECONDS at most.
quoted(text, most=60)
    Text from input or a path, as every message shows it: in quotes, on one
    line, control characters escaped, cut after most characters.
reason(error)
    An OSError's reason as strerror gives it.
write_all(fd, data, wait_seconds=None)
    Every byte of data to the descriptor, or OSError.
write_out(text) / write_help(text)
    Text on standard output, every byte of it; where it cannot be written
    (standard output closed or full), one line and exit status 1.
read_page(path, most) / fill_page(page, blocks, source)
    A UTF-8 page of the docs, read with a bound; and the page with the text
    between each block's marker lines replaced.
write_files({path: bytes, ...})
    Writes every file beside its target, then renames them all into place:
    with the process's umask honoured, each file replaced whole.  If any
    write fails, or a target is a directory, no target is touched; the
    temporary files are removed and the tool stops with one line
    "tool: cannot make a file in DIR: reason" (or "cannot write" or "cannot
    replace" PATH) and exit status 1.  A signal while writing removes the
    temporary files, then the process dies of it.
"""

import os
import signal
import sys

# Nothing else is imported here before start(): until it has run, a SIGINT
# is Python's KeyboardInterrupt.  What the other functions need they import.

CAUGHT = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)
# A reader that takes nothing for this long is not coming back.
MESSAGE_WAIT_SECONDS = 30

_tool = os.path.basename(sys.argv[0]) if sys.argv and sys.argv[0] else "tool"
_closed = []
_children = []
_partials = []  # files and directories, removed if a signal ends the tool


def start(tool_name):
    """The first call of a tool; see the module's text."""
    global _tool
    _tool = tool_name
    # Held while they are set, so that one coming now is the tool's.
    previous = signal.pthread_sigmask(signal.SIG_BLOCK, [])
    try:
        signal.pthread_sigmask(signal.SIG_BLOCK, CAUGHT)
        for number in CAUGHT:
            if signal.getsignal(number) in (signal.SIG_DFL, signal.default_int_handler):
                signal.signal(number, _die_of)
    except KeyboardInterrupt:
        # A SIGINT that came just before, taken by Python's handler: end as
        # the tool's own handler would, with nothing to clean up yet.
        _die_of(signal.SIGINT, None)
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, previous)
    # A closed standard stream would be reused by the first file opened
    # here: /dev/null takes its place.
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            _closed.append(fd)
            opened = os.open(os.devnull, os.O_RDWR)
            if opened != fd:
                os.dup2(opened, fd)
                os.close(opened)


def name():
    """The tool's name, as its messages begin."""
    return _tool


def closed():
    """The standard descriptors (0, 1, 2) that were closed when the tool started."""
    return tuple(_closed)


def _die_of(number, frame):
    # A second signal waits: this one's clean-up is not cut short.
    signal.pthread_sigmask(signal.SIG_BLOCK, CAUGHT)
    for child in list(_children):
        _end(child)
    for path in list(_partials):
        _remove(path)
    _partials.clear()
    signal.signal(number, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, [number])
    os.kill(os.getpid(), number)


def _kill_group(child):
    try:
        os.killpg(child.pid, signal.SIGKILL)
    except OSError:
        pass


def _end(child):
    """Ends the child and every program in its group, and reaps it.  Popen's
    own wait is not called here: the signal may have come inside it."""
    if child.returncode is not None:
        _kill_group(child)
        return
    try:
        os.killpg(child.pid, signal.SIGKILL)
    except OSError:
        try:
            os.kill(child.pid, signal.SIGKILL)
        except OSError:
            pass
    try:
        os.waitpid(child.pid, 0)
    except OSError:
        pass


def _remove(path):
    """Removes a file, or a directory with what is in it.  Called from the
    signal handler too, so it imports nothing: the signal may have come in
    the middle of an import."""
    try:
        if os.path.isdir(path) and not os.path.islink(path):
            for directory, folders, files in os.walk(path, topdown=False):
                for name in files:
                    os.unlink(os.path.join(directory, name))
                for name in folders:
                    name = os.path.join(directory, name)
                    os.unlink(name) if os.path.islink(name) else os.rmdir(name)
            os.rmdir(path)
        else:
            os.unlink(path)
    except OSError:
        pass


class held:
    """The caught signals held for the length of a with block; one that came
    meanwhile is taken at its end."""

    def __enter__(self):
        self.previous = signal.pthread_sigmask(signal.SIG_BLOCK, CAUGHT)
        return self

    def __exit__(self, *exception):
        # Python runs a handler only at its next check between two steps,
        # which a blocking call straight after this block (a select, a wait)
        # would not reach: a signal of the tool's that came meanwhile is
        # taken here, at once.
        came = [number for number in CAUGHT
                if number in signal.sigpending() and number not in self.previous]
        signal.pthread_sigmask(signal.SIG_SETMASK, self.previous)
        for number in came:
            if signal.getsignal(number) is _die_of:
                _die_of(number, None)
        return False


def holding(path):
    _partials.append(os.fspath(path))


def let_go(path):
    path = os.fspath(path)
    if path in _partials:
        _partials.remove(path)


def spawn(command, **popen_options):
    """A started child, in a process group of its own and recorded; see the module's text."""
    import subprocess
    with held() as hold:
        previous = hold.previous

        def in_the_child():
            os.setpgid(0, 0)
            signal.pthread_sigmask(signal.SIG_SETMASK, previous)

        child = subprocess.Popen(command, preexec_fn=in_the_child, **popen_options)
        _children.append(child)
    return child


def ended(child):
    """Forgets a child that has been waited for."""
    with held():
        if child in _children:
            _children.remove(child)


def run_bounded(command, most_output, most_errors=4096, env=None):
    """Runs command with no input; returns (status, its standard output, the
    first most_errors bytes of its standard error), both pipes read together
    so that neither can fill and stop the child.  Output past most_output
    bytes kills the child; then status is None.  OSError where it cannot
    start."""
    import selectors
    import subprocess
    child = spawn(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    kept = {child.stdout: [], child.stderr: []}
    sizes = {child.stdout: 0, child.stderr: 0}
    limits = {child.stdout: most_output, child.stderr: most_errors}
    too_long = False
    with child, selectors.DefaultSelector() as selector:
        for pipe in kept:
            selector.register(pipe, selectors.EVENT_READ)
        while selector.get_map() and not too_long:
            for key, _ in selector.select():
                pipe = key.fileobj
                chunk = os.read(pipe.fileno(), 65536)
                if not chunk:
                    selector.unregister(pipe)
                    continue
                if sizes[pipe] < limits[pipe]:
                    kept[pipe].append(chunk[:limits[pipe] - sizes[pipe]])
                sizes[pipe] += len(chunk)
                if pipe is child.stdout and sizes[pipe] > most_output:
                    too_long = True
                    break
        if too_long:
            _kill_group(child)
        status = child.wait()
        # Whatever it started and left behind in its group ends with it.
        _kill_group(child)
    ended(child)
    return (None if too_long else status), b"".join(kept[child.stdout]), b"".join(kept[child.stderr])


def first_line(errors):
    """The first line a program wrote on standard error, as a message shows
    it after a colon, or "" where it wrote nothing."""
    said = errors.decode("utf-8", "replace").strip().splitlines()
    return f": {quoted(said[0], 200)}" if said else ""


def reason(error):
    """The reason of a failed call, as strerror gives it."""
    return os.strerror(error.errno) if getattr(error, "errno", None) else str(error)


def quoted(text, most=60):
    """Text as a message shows it: in single quotes, on one line (a control
    character, a quote or a backslash escaped as Python writes it), cut after
    most characters."""
    text = os.fspath(text)
    if isinstance(text, bytes):
        text = os.fsdecode(text)
    shown = "".join(c if c.isprintable() and c not in "\\'" else "\\" + c if c in "\\'" else repr(c)[1:-1]
                    for c in text)
    return f"'{shown}'" if len(shown) <= most else f"'{shown[:most]}...'"


def write_all(fd, data, wait_seconds=None):
    """Writes every byte of data to the descriptor fd, or raises OSError.

    With PYTHONUNBUFFERED=1 a write to sys.stdout that the system cuts short
    drops the rest without an error; this writes again after every partial
    write.  A non-blocking descriptor that is full is waited on, for at most
    wait_seconds each time where that is given (BlockingIOError after it)."""
    import errno
    import select
    view = memoryview(data)
    while view:
        try:
            written = os.write(fd, view)
        except BlockingIOError:
            if not select.select([], [fd], [], wait_seconds)[1]:
                raise
            continue
        if written == 0:
            raise OSError(errno.EIO, os.strerror(errno.EIO))
        view = view[written:]


def fail(message, status=1):
    """One line on standard error, then exit with status."""
    try:
        write_all(2, f"{_tool}: {message}\n".encode("utf-8", "backslashreplace"), MESSAGE_WAIT_SECONDS)
    except OSError:
        pass
    sys.exit(status)


def usage_error(message):
    """A bad command line: one line that points at the help, and status 2."""
    fail(f"{message}; {_tool} -h shows the usage", 2)


def write_out(data, what="write error"):
    """Text or bytes on standard output, every byte; else "tool: what: reason" and status 1."""
    if 1 in _closed:
        fail(f"{what}: standard output is closed")
    try:
        write_all(1, data.encode("utf-8") if isinstance(data, str) else data)
    except OSError as error:
        fail(f"{what}: {reason(error)}")


def write_help(text, what="cannot write the help"):
    """The usage on standard output; one line and status 1 where it cannot be
    written (a standard output closed when the tool started is in closed())."""
    write_out(text, what)


def parser(help_error="cannot write the help", **options):
    """An argparse.ArgumentParser with the tool's own one-line usage errors
    (usage_error) and its help written whole, or "tool: help_error: reason"."""
    import argparse

    class Parser(argparse.ArgumentParser):
        def error(self, message):
            usage_error(message)

        def parse_args(self, args=None, namespace=None):
            args = list(sys.argv[1:] if args is None else args)
            # As getopt takes them: an option's value is the next word,
            # whatever it begins with, and "--" ends the options.
            taking = {name for action in self._actions if action.nargs is None for name in action.option_strings}
            words = []
            while args:
                word = args.pop(0)
                if word == "--":
                    words += ["--"] + args if args else []
                    break
                if len(word) > 2 and word[1] != "-" and word[:2] in taking:
                    # -o=x.svg is -o with the value "=x.svg", which argparse
                    # alone would read as "x.svg".
                    word = word[:2] + "=" + word[2:]
                elif word in taking and args:
                    if args[0] == "--":
                        usage_error(f"argument {word}: expected one argument")
                    word += "=" + args.pop(0)
                words.append(word)
            # What argparse leaves is named here, quoted as all input is.
            options, left = self.parse_known_args(words, namespace)
            operands = left[:1] == ["--"]
            left = left[1:] if operands else left
            if left:
                word = left[0]
                option = word.startswith("-") and word != "-" and not operands
                usage_error(f"{'unknown option' if option else 'unexpected argument'} {quoted(word)}")
            return options

        def print_help(self, file=None):
            write_help(self.format_help(), help_error)

    options.setdefault("prog", _tool)
    options.setdefault("allow_abbrev", False)
    return Parser(**options)


def read_page(path, most):
    """The text of a UTF-8 file of at most most bytes, or one line and status 1."""
    try:
        with open(path, "rb") as file:
            data = file.read(most + 1)
    except OSError as error:
        fail(f"cannot read {quoted(path, 200)}: {reason(error)}")
    if len(data) > most:
        fail(f"{quoted(path, 200)}: more than {most} bytes; not the page")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        fail(f"{quoted(path, 200)}: line {line}: not UTF-8")


def fill_page(page, blocks, source):
    """The page with the lines between "<!-- begin NAME: made by tools/TOOL -->"
    and "<!-- end NAME -->" replaced by blocks[NAME], for each block; each
    pair of marker lines must be there once.  source names the page."""
    lines = page.split("\n")
    for name, content in blocks.items():
        begin, end = f"<!-- begin {name}: made by tools/{_tool} -->", f"<!-- end {name} -->"
        if lines.count(begin) != 1 or lines.count(end) != 1 or lines.index(begin) > lines.index(end):
            fail(f"{source}: expected one line {quoted(begin, 200)} and after it one line {quoted(end, 200)}")
        lines[lines.index(begin) + 1:lines.index(end)] = content.split("\n")
    return "\n".join(lines)


def write_files(contents):
    """Replace every path in contents with its bytes, all or none; see the module's text."""
    import errno
    import tempfile

    umask = os.umask(0o022)
    os.umask(umask)
    made = []
    placed = []  # (partial, target)
    target = None
    doing = "replace"
    try:
        for path in contents:
            target = os.fspath(path)
            if os.path.isdir(target):
                raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), target)
        for path, data in contents.items():
            target = os.fspath(path)
            directory = os.path.dirname(target)
            doing = "make a file in"
            # A partial file is made and recorded with the signals held, so
            # that none can end the tool between the two.
            with held():
                fd, partial = tempfile.mkstemp(dir=directory or ".", prefix=f".{_tool}.", suffix=".partial")
                holding(partial)
                made.append(partial)
            doing = "write"
            try:
                os.fchmod(fd, 0o666 & ~umask)
                write_all(fd, data)
                os.fsync(fd)
            finally:
                os.close(fd)
            placed.append((partial, target))
        # Every file is written: only now is any target replaced.
        doing = "replace"
        with held():
            for partial, target in placed:
                os.replace(partial, target)
                let_go(partial)
    except OSError as error:
        with held():
            for partial in made:
                if partial in _partials:
                    _remove(partial)
                    let_go(partial)
        where = quoted(os.path.dirname(target) or ".", 200) if doing == "make a file in" else quoted(target, 200)
        fail(f"cannot {doing} {where}: {reason(error)}")
