"""The look of the project's figures, and writing them, shared by the tools
that draw them (plot-spectrum, draw-how-it-works).

    import figure_style as style

    matplotlib = style.setup("my-tool")       # before anything is drawn
    fig = style.new_figure(880, 600)           # pixels; 1 pt of text = 1 px
    ax = fig.add_axes(style.box(fig, left=70, top=40, right=860, bottom=560))
    ax.plot(x, y, color=style.PALETTE["blue"])
    style.save(fig, "docs/figure.svg", "my-tool", data_sha256,
               title="What the figure shows, in one sentence")

setup(tool_name)
    Imports matplotlib (without pyplot and without a display) and sets the
    look: DejaVu Sans with a font list that ends in sans-serif, TEXT_PX text,
    thin grey axes.  Where this interpreter cannot import matplotlib it stops
    with one line, "tool_name: ...", naming the interpreter and how to run
    another, and exit status 1; so it does, with the reason, where matplotlib
    cannot load (no writable cache directory, a broken matplotlibrc).  The
    backend is Agg's whatever MPLBACKEND says.  Returns the matplotlib module.
new_figure(width_px, height_px)
    A white matplotlib Figure of that size in pixels.  It is drawn at 72
    dots an inch, so a font size in points is the same number of pixels in
    the SVG and in the PNG.  At the README's width of 880 px no text should
    be smaller than MIN_TEXT_PX.
box(fig, left, top, right, bottom)
    An axes rectangle for fig.add_axes, given in pixels from the top left.
PALETTE
    The Okabe-Ito colours, told apart with any colour vision: "blue",
    "vermilion", "green", "orange", "sky", "yellow", "purple", "black"; and
    GREY, LIGHT_GREY and INK for structure and text.
TEXT_PX, SMALL_PX, TITLE_PX, MIN_TEXT_PX
    Font sizes in pixels: body text and ticks (15), smaller notes (13),
    titles (17), and the floor (12) for dense text such as values in boxes.
render(fig, kind, title, description_text)
    The picture's bytes, "svg" or "png" (PNG at 1 px per pixel asked of
    new_figure).  The SVG's size is in pixels and it carries title and
    description_text as its <title> and <desc>; neither format holds a date,
    the SVG's ids come from a fixed salt, and matplotlib's own defaults are
    used whatever a matplotlibrc says, so the same figure gives the same
    bytes on the same matplotlib.
description(tool_name, data_sha256, what="its data")
    The record that every figure carries: "Drawn by TOOL with matplotlib
    VERSION from WHAT, SHA-256 HASH", HASH being the SHA-256 of the data
    shown.  recorded_version(svg_text) and recorded_sha256(svg_text) read
    VERSION and HASH back (tests/figure_check.py compares figures by them).
save(fig, path, tool_name, data_sha256, title, what="its data")
    Renders fig as SVG or PNG, by path's extension (kind_of(path); another
    extension stops the tool with status 2), and writes it with
    write_files().
write_files({path: bytes, ...}, tool_name)
    Writes every file beside its target, then renames them all into place:
    with the process's umask honoured, each file replaced whole.  If any
    write fails, or a target is a directory, no target is touched; the
    temporary files are removed and the tool stops with one line
    "tool_name: cannot make a file in DIR: reason" (or "cannot write" or
    "cannot replace" PATH) and exit status 1.  SIGTERM, SIGHUP and SIGINT
    while writing remove the temporary files, then the process dies of the
    signal.
fail(tool_name, message, status=1)
    Writes "tool_name: message" as one line on standard error and exits; a
    full non-blocking standard error is waited on, MESSAGE_WAIT_SECONDS at
    most.
start(tool_name)
    Called first by each tool: SIGTERM, SIGHUP and SIGINT end it quietly by
    the signal's own disposition, removing any partial file.
cut(text, most=60)
    Text quoted from input as a short line.
run_bounded(command, most_output, most_errors=4096)
    Runs a program, reading its output and its errors together and with a
    bound: (status or None where the output was too long, output, errors).
sha256_hex(data)
    The SHA-256 of bytes, in hex.
"""

import errno
import hashlib
import io
import logging
import os
import re
import selectors
import signal
import subprocess
import sys
import tempfile

from checked_output import write_all

PALETTE = {
    "black": "#000000",
    "orange": "#E69F00",
    "sky": "#56B4E9",
    "green": "#009E73",
    "yellow": "#F0E442",
    "blue": "#0072B2",
    "vermilion": "#D55E00",
    "purple": "#CC79A7",
}
GREY = "#888888"
LIGHT_GREY = "#dddddd"
INK = "#222222"

FONTS = ["DejaVu Sans", "Verdana", "Arial", "sans-serif"]
MIN_TEXT_PX = 12
SMALL_PX = 13
TEXT_PX = 15
TITLE_PX = 17
# Points are pixels: the SVG's user units and the PNG's dots.
DPI = 72
# Ids in the SVG are hashes of this and of the content, so they repeat.
HASH_SALT = "spectrum figures"

_matplotlib = None


# A reader that takes nothing for this long is not coming back.
MESSAGE_WAIT_SECONDS = 30


def fail(tool_name, message, status=1):
    """One line on standard error, then exit with status."""
    try:
        write_all(2, f"{tool_name}: {message}\n".encode("utf-8", "backslashreplace"), MESSAGE_WAIT_SECONDS)
    except OSError:
        pass
    sys.exit(status)


def start(tool_name):
    """The first call of a tool: SIGTERM, SIGHUP and SIGINT from now on end it
    quietly, as the signal does, leaving no partial file behind.  The
    signal's own disposition ends the process, so the caller sees the
    conventional status (128 + the signal's number in a shell)."""
    for signal_number in _CAUGHT:
        if signal.getsignal(signal_number) in (signal.SIG_DFL, signal.default_int_handler):
            signal.signal(signal_number, _die_of)


def cut(text, most=60):
    """Text quoted from input, as one short line: control characters escaped,
    and cut after most characters."""
    shown = "".join(c if " " <= c <= "~" or c > "\xa0" else repr(c)[1:-1] for c in text)
    return shown if len(shown) <= most else shown[:most] + "..."


def run_bounded(command, most_output, most_errors=4096):
    """Runs command with no input; returns (status, its standard output, the
    first most_errors bytes of its standard error), both pipes read together
    so that neither can fill and stop the child.  Output past most_output
    bytes kills the child; then status is None.  OSError where it cannot
    start."""
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _children.append(child)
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
            child.kill()
        status = child.wait()
    _children.remove(child)
    return (None if too_long else status), b"".join(kept[child.stdout]), b"".join(kept[child.stderr])


def setup(tool_name):
    """Import matplotlib and set the figures' look; see the module's text."""
    global _matplotlib
    if _matplotlib is not None:
        return _matplotlib
    # Font-cache notices and the like go through logging: a tool's only
    # words are its own.
    logging.getLogger("matplotlib").setLevel(logging.ERROR)
    # These tools write files and never open a window: the one backend
    # they use is Agg's, whatever MPLBACKEND says.
    os.environ["MPLBACKEND"] = "agg"
    try:
        import matplotlib
        import matplotlib.figure  # noqa: F401
        import matplotlib.patches  # noqa: F401
        import matplotlib.backends.backend_agg  # noqa: F401
        import matplotlib.backends.backend_svg  # noqa: F401
    except ImportError as error:
        if not getattr(sys.modules.get("matplotlib"), "__version__", None):
            script = sys.argv[0] if sys.argv and sys.argv[0] else tool_name
            fail(tool_name, f"matplotlib is needed (Debian package python3-matplotlib), and {sys.executable} "
                            f"cannot import it; run it with a Python that can, for example: /usr/bin/python3 "
                            f"{script}")
        fail(tool_name, f"cannot load matplotlib: {cut(str(error), 200)}")
    except OSError as error:
        where = f" ({cut(os.fspath(error.filename), 120)})" if error.filename else ""
        reason = os.strerror(error.errno) if error.errno else str(error)
        fail(tool_name, f"cannot load matplotlib: {cut(reason, 200)}{where}; it needs a writable directory for "
                        "its cache: MPLCONFIGDIR, HOME or TMPDIR")
    except Exception as error:  # noqa: BLE001 - whatever its import and configuration raise
        fail(tool_name, f"cannot load matplotlib: {cut(str(error), 200)}")
    try:
        _configure(matplotlib)
    except Exception as error:  # noqa: BLE001
        fail(tool_name, f"cannot configure matplotlib: {cut(str(error), 200)}")
    _matplotlib = matplotlib
    return matplotlib


def _configure(matplotlib):
    # A matplotlibrc of the user's or the system's does not reach the figures.
    matplotlib.rcdefaults()
    matplotlib.rcParams.update({
        "svg.fonttype": "none",
        "svg.hashsalt": HASH_SALT,
        "font.family": "sans-serif",
        "font.sans-serif": FONTS,
        "font.size": TEXT_PX,
        "axes.titlesize": TITLE_PX,
        "axes.labelsize": TEXT_PX,
        "xtick.labelsize": TEXT_PX,
        "ytick.labelsize": TEXT_PX,
        "legend.fontsize": TEXT_PX,
        "axes.edgecolor": "#444444",
        "axes.linewidth": 0.8,
        "axes.unicode_minus": True,
        "axes.formatter.use_locale": False,
        "grid.color": "#cccccc",
        "grid.linestyle": ":",
        "text.color": INK,
        "axes.labelcolor": INK,
        "xtick.color": "#444444",
        "ytick.color": "#444444",
        "figure.facecolor": "white",
        "savefig.facecolor": "white",
        "path.simplify": False,
    })


def new_figure(width_px, height_px):
    """A white Figure of width_px by height_px pixels."""
    if _matplotlib is None:
        raise RuntimeError("figure_style.setup() first")
    return _matplotlib.figure.Figure(figsize=(width_px / DPI, height_px / DPI), dpi=DPI)


def box(fig, left, top, right, bottom):
    """[left, bottom, width, height] in figure fractions, from pixels measured from the top left."""
    width, height = fig.get_size_inches() * DPI
    return [left / width, 1 - bottom / height, (right - left) / width, (bottom - top) / height]


def description(tool_name, data_sha256, what="its data"):
    return f"Drawn by {tool_name} with matplotlib {_matplotlib.__version__} from {what}, SHA-256 {data_sha256}"


def recorded_version(svg_text):
    """The matplotlib version that a figure's description records, or None."""
    found = re.search(r"<desc>[^<]* with matplotlib ([^ <]+) ", svg_text)
    return found.group(1) if found else None


def recorded_sha256(svg_text):
    """The data's SHA-256 that a figure's description records, or None."""
    found = re.search(r"<desc>[^<]*, SHA-256 ([0-9a-f]{64})</desc>", svg_text)
    return found.group(1) if found else None


def _escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def render(fig, kind, title, description_text):
    """The figure's bytes as "svg" or "png", deterministic for a matplotlib version."""
    buffer = io.BytesIO()
    if kind == "svg":
        fig.savefig(buffer, format="svg", dpi=DPI, metadata={"Date": None})
        text = buffer.getvalue().decode("utf-8")
        # Pixels rather than points, so that the picture is as wide as it
        # says; and a title and a description that readers and tools see.
        text = re.sub(r'<svg ([^>]*?)width="([0-9.]+)pt" height="([0-9.]+)pt"', r'<svg \1width="\2" height="\3"',
                      text, count=1)
        start = text.index(">", text.index("<svg ")) + 1
        text = (text[:start] + f"\n <title>{_escape(title)}</title>\n <desc>{_escape(description_text)}</desc>"
                + text[start:])
        return text.encode("utf-8")
    if kind == "png":
        fig.savefig(buffer, format="png", dpi=DPI,
                    metadata={"Title": title, "Description": description_text, "Software": None})
        return buffer.getvalue()
    raise ValueError(f"no such kind of picture: {kind}")


def kind_of(path):
    """"svg" or "png" by the file name's extension, else None."""
    lower = os.fspath(path).lower()
    for kind in ("svg", "png"):
        if lower.endswith("." + kind):
            return kind
    return None


def save(fig, path, tool_name, data_sha256, title, what="its data"):
    """Render fig by path's extension and replace path with it whole."""
    kind = kind_of(path)
    if kind is None:
        fail(tool_name, f"{os.fspath(path)!r}: name the picture .svg or .png", 2)
    write_files({path: render(fig, kind, title, description(tool_name, data_sha256, what))}, tool_name)


_partials = []
# Programs run by run_bounded, ended with the tool.
_children = []
_CAUGHT = tuple(getattr(signal, name) for name in ("SIGTERM", "SIGHUP", "SIGINT") if hasattr(signal, name))


def _die_of(signal_number, frame):
    for child in _children:
        try:
            child.kill()
        except OSError:
            pass
    for partial in _partials:
        try:
            os.unlink(partial)
        except OSError:
            pass
    _partials.clear()
    signal.signal(signal_number, signal.SIG_DFL)
    os.kill(os.getpid(), signal_number)


def _blocked():
    return signal.pthread_sigmask(signal.SIG_BLOCK, _CAUGHT)


def _shown(path):
    text = os.fspath(path)
    return repr(text) if any(ord(c) < 32 or c == "\x7f" for c in text) else f"'{text}'"


def write_files(contents, tool_name):
    """Replace every path in contents with its bytes, all or none; see the module's text."""
    for signal_number in _CAUGHT:
        if signal.getsignal(signal_number) in (signal.SIG_DFL, signal.default_int_handler):
            signal.signal(signal_number, _die_of)
    umask = os.umask(0o022)
    os.umask(umask)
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
            previous = _blocked()
            try:
                fd, partial = tempfile.mkstemp(dir=directory or ".", prefix=f".{tool_name}.", suffix=".partial")
                _partials.append(partial)
            finally:
                signal.pthread_sigmask(signal.SIG_SETMASK, previous)
            doing = "write"
            try:
                os.fchmod(fd, 0o666 & ~umask)
                write_all(fd, data)
                os.fsync(fd)
            finally:
                os.close(fd)
            placed.append((partial, target))
        # Every file is written: only now is any target replaced.
        previous = _blocked()
        doing = "replace"
        try:
            for partial, target in placed:
                os.replace(partial, target)
                _partials.remove(partial)
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, previous)
    except OSError as error:
        for partial in list(_partials):
            try:
                os.unlink(partial)
            except OSError:
                pass
            _partials.remove(partial)
        reason = os.strerror(error.errno) if error.errno else str(error)
        where = _shown(os.path.dirname(target) or ".") if doing == "make a file in" else _shown(target)
        fail(tool_name, f"cannot {doing} {where}: {reason}")


def sha256_hex(data):
    return hashlib.sha256(data).hexdigest()


__all__ = ["PALETTE", "GREY", "LIGHT_GREY", "INK", "FONTS", "MIN_TEXT_PX", "SMALL_PX", "TEXT_PX", "TITLE_PX", "DPI",
           "setup", "new_figure", "box", "render", "description", "recorded_version", "recorded_sha256",
           "kind_of", "save", "write_files", "fail", "start", "cut", "run_bounded", "sha256_hex"]
