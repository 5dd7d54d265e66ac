"""The look of the project's figures, shared by the tools that draw them
(plot-spectrum, draw-how-it-works, draw-leakage).

    from spectrum_tools import cli, style

    matplotlib = style.setup()                 # before anything is drawn
    fig = style.new_figure(880, 600)           # pixels; 1 pt of text = 1 px
    ax = fig.add_axes(style.box(fig, left=70, top=40, right=860, bottom=560))
    ax.plot(x, y, color=style.PALETTE["blue"])
    svg = style.render(fig, "svg", "What the figure shows, in one sentence",
                       style.description("my-tool", data_sha256))
    cli.write_files({"docs/figure.svg": svg})

setup()
    Imports matplotlib (without pyplot and without a display) and sets the
    look: DejaVu Sans with a font list that ends in sans-serif, TEXT_PX text,
    thin grey axes.  Where this interpreter cannot import matplotlib it stops
    with one line of the tool's (cli.fail), naming the interpreter and how to run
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
    shown (tests/figure_check.py reads VERSION and HASH back to compare
    figures).
kind_of(path)
    "svg" or "png" by the file name's extension, else None.

Writing the files, signals and messages are cli's.
"""

import io
import logging
import os
import re
import sys

from . import cli
from .cli import fail, quoted, reason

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


def setup():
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
            script = sys.argv[0] if sys.argv and sys.argv[0] else cli.name()
            fail(f"matplotlib is needed (Debian package python3-matplotlib), and {sys.executable} "
                 f"cannot import it; run it with a Python that can, for example: /usr/bin/python3 {script}")
        fail(f"cannot load matplotlib: {quoted(str(error), 200)}")
    except OSError as error:
        where = f" ({quoted(error.filename, 120)})" if error.filename else ""
        fail(f"cannot load matplotlib: {reason(error)}{where}; it needs a writable "
             "directory for its cache: MPLCONFIGDIR, HOME or TMPDIR")
    except Exception as error:  # noqa: BLE001 - whatever its import and configuration raise
        fail(f"cannot load matplotlib: {quoted(str(error), 200)}")
    try:
        _configure(matplotlib)
    except Exception as error:  # noqa: BLE001
        fail(f"cannot configure matplotlib: {quoted(str(error), 200)}")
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
        raise RuntimeError("style.setup() first")
    return _matplotlib.figure.Figure(figsize=(width_px / DPI, height_px / DPI), dpi=DPI)


def box(fig, left, top, right, bottom):
    """[left, bottom, width, height] in figure fractions, from pixels measured from the top left."""
    width, height = fig.get_size_inches() * DPI
    return [left / width, 1 - bottom / height, (right - left) / width, (bottom - top) / height]


def description(tool_name, data_sha256, what="its data"):
    return f"Drawn by {tool_name} with matplotlib {_matplotlib.__version__} from {what}, SHA-256 {data_sha256}"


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


__all__ = ["PALETTE", "GREY", "LIGHT_GREY", "INK", "FONTS", "MIN_TEXT_PX", "SMALL_PX", "TEXT_PX", "TITLE_PX", "DPI",
           "setup", "new_figure", "box", "render", "description", "kind_of"]
