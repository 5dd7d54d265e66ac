"""Whether a committed figure is what its tool draws now, for the tests of
plot-spectrum and of draw-how-it-works.

Where the matplotlib that drew the committed figure is the one that drew it
now, the two must be equal byte for byte.  Elsewhere another matplotlib lays
out the same figure a little differently, so the two must record the same
data (its SHA-256) and hold the same texts.
"""

import html
import re

import harness  # noqa: F401 - puts the tools' package on the path
from spectrum_tools import style

TEXT = re.compile(r"<text\b([^>]*)>([^<]*)</text>")


def recorded_version(svg_text):
    """The matplotlib version that a figure's description records, or None."""
    found = re.search(r"<desc>[^<]* with matplotlib ([^ <]+) ", svg_text)
    return found.group(1) if found else None


def recorded_sha256(svg_text):
    """The data's SHA-256 that a figure's description records, or None."""
    found = re.search(r"<desc>[^<]*, SHA-256 ([0-9a-f]{64})</desc>", svg_text)
    return found.group(1) if found else None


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
        size = re.search(r"font: (?:[a-z0-9]+ )*?([0-9.]+)px", attributes)
        found.append((float(x.group(1)) if x else None, float(y.group(1)) if y else None,
                      anchor.group(1) if anchor else "start", float(size.group(1)) if size else None,
                      html.unescape(content)))
    return found


def unreadable(svg):
    """None where every text is at least MIN_TEXT_PX at the README's width of
    880 px, in a font list that ends in sans-serif, under a <title>; else
    what is wrong."""
    width = re.search(r'<svg [^>]*width="([0-9.]+)"', svg)
    sizes = [float(size) for size in re.findall(r"font: (?:[a-z0-9]+ )*?([0-9.]+)px", svg)]
    families = re.findall(r"font: [^;\"]*px ([^;\"]*)", svg)
    if not width or not sizes or len(families) != len(sizes):
        return "no width or no texts"
    smallest = min(sizes) * 880 / float(width.group(1))
    if smallest < style.MIN_TEXT_PX:
        return f"text {smallest:.1f} px at 880 px wide"
    odd = [family for family in families if not family.strip().endswith("sans-serif")]
    if odd:
        return f"fonts {odd[0]!r}"
    if not re.search(r"<title>[^<]+</title>", svg):
        return "no title"
    return None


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
    version = recorded_version(committed_text)
    if version is None or recorded_sha256(committed_text) is None:
        return "no record of what drew it"
    if version == recorded_version(drawn_text):
        return None if committed == drawn else f"drawn by the same matplotlib {version}, but other bytes"
    if recorded_sha256(committed_text) != recorded_sha256(drawn_text):
        return "drawn from other data"
    if texts(committed_text) != texts(drawn_text):
        return "other texts"
    return None
