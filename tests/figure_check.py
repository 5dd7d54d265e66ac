"""Whether a committed figure is what its tool draws now, for the tests of
plot-spectrum and of draw-how-it-works.

Where the matplotlib that drew the committed figure is the one that drew it
now, the two must be equal byte for byte.  Elsewhere another matplotlib lays
out the same figure a little differently, so the two must record the same
data (its SHA-256) and hold the same texts.
"""

import html
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
import figure_style  # noqa: E402

TEXT = re.compile(r"<text\b([^>]*)>([^<]*)</text>")


def texts(svg):
    """Every text of an SVG that matplotlib wrote, in order."""
    return [html.unescape(content) for _, content in TEXT.findall(svg)]


def placed_texts(svg):
    """(x, y, anchor, size in px, text) for every text of the SVG."""
    found = []
    for attributes, content in TEXT.findall(svg):
        x = re.search(r'\bx="([-0-9.]+)"', attributes)
        y = re.search(r'\by="([-0-9.]+)"', attributes)
        anchor = re.search(r"text-anchor: (\w+)", attributes)
        size = re.search(r"font: (?:bold )?([0-9.]+)px", attributes)
        found.append((float(x.group(1)) if x else None, float(y.group(1)) if y else None,
                      anchor.group(1) if anchor else "start", float(size.group(1)) if size else None,
                      html.unescape(content)))
    return found


def mismatch(committed, drawn):
    """None where the committed figure (bytes) is what was drawn now
    (bytes), else what differs."""
    if not committed:
        return "empty"
    try:
        committed_text, drawn_text = committed.decode("utf-8"), drawn.decode("utf-8")
    except UnicodeDecodeError:
        return "not UTF-8"
    if not committed_text.rstrip().endswith("</svg>"):
        return "not a whole SVG"
    version = figure_style.recorded_version(committed_text)
    if version is None or figure_style.recorded_sha256(committed_text) is None:
        return "no record of what drew it"
    if version == figure_style.recorded_version(drawn_text):
        return None if committed == drawn else f"drawn by the same matplotlib {version}, but other bytes"
    if figure_style.recorded_sha256(committed_text) != figure_style.recorded_sha256(drawn_text):
        return "drawn from other data"
    if texts(committed_text) != texts(drawn_text):
        return "other texts"
    return None
