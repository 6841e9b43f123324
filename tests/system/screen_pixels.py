"""Reads the real program's picture from an X screenshot and the overlay text in it.

The glyph designs are read from the program's own glyph table source, so the test looks for
the ink exactly where the program's font puts it: glyph i of a text printed at (x, y) has the
ink of its 5 x 5 design at (x + 6 i + 1 + column, y + 1 + row).
"""
import re
import subprocess
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2] / "src"
GLYPH_SOURCE = SOURCE / "video/glyph_table.cpp"


def _designs():
    rows = re.findall(r'"([.#]{5}(?: [.#]{5}){4})",', GLYPH_SOURCE.read_text())
    assert len(rows) == 95, f"expected 95 glyph designs, found {len(rows)}"
    return {chr(32 + i): [r for r in d.split(" ")] for i, d in enumerate(rows)}


DESIGNS = _designs()


class Picture:
    """An RGB rectangle of the screen: pixel(x, y) -> (r, g, b)."""

    def __init__(self, data, width, height):
        self.data, self.width, self.height = data, width, height

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def is_ink(self, x, y, threshold=200):
        return min(self.pixel(x, y)) >= threshold

    def ink_points(self, threshold=200):
        """White pixels. A stretched present filters, so scaled ink is found at half white."""
        return {(x, y) for y in range(self.height) for x in range(self.width)
                if self.is_ink(x, y, threshold)}


def grab(rig, x, y, width, height, path):
    """Screenshot of the whole display, cropped to the rectangle."""
    rig.screenshot(path)
    data = subprocess.run(["convert", str(path), "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                           "-depth", "8", "rgb:-"], capture_output=True, timeout=30).stdout
    if len(data) != 3 * width * height:
        return None
    return Picture(data, width, height)


def grab_client(rig, window, path):
    x0, y0 = window["client_origin"]
    return grab(rig, x0, y0, window["client"][2], window["client"][3], path)


def text_ink(text, x, y):
    """The ink pixels of a text printed at (x, y), one line."""
    points = set()
    for i, ch in enumerate(text):
        for row, bits in enumerate(DESIGNS[ch]):
            for col, b in enumerate(bits):
                if b == "#":
                    points.add((x + 6 * i + 1 + col, y + 1 + row))
    return points


def source_text(header, name):
    """A text constant of the program's source (`constexpr char name[] = "..." "...";`), its
    line feeds as such."""
    body = re.search(name + r"\[\] =\s*((?:\"[^\"]*\"\s*)+);", (SOURCE / header).read_text())
    return "".join(re.findall(r'"([^"]*)"', body.group(1))).replace("\\n", "\n")


WAITING_FOR = source_text("video/status_text.h", "WaitingForText")


def waiting_ink(width=480, height=272):
    """The waiting screen's ink: "WAITING" right-aligned on the top line and the line of what
    it waits for at the centre."""
    x = (width - (6 * len(WAITING_FOR) + 1)) // 2
    return text_ink("WAITING", width - 43, 0) | text_ink(WAITING_FOR, x, height // 2 - 4)


def read_text(picture, x, y, count, ox=0, oy=0):
    """The characters whose ink is at glyph positions 0..count-1 of a line at (x, y); '?' for
    a box that matches no design. (ox, oy) is where the picture starts in the grab."""
    out = ""
    for i in range(count):
        cell = []
        for row in range(5):
            cell.append("".join("#" if picture.is_ink(ox + x + 6 * i + 1 + c, oy + y + 1 + row)
                                else "." for c in range(5)))
        match = [ch for ch, d in DESIGNS.items() if d == cell]
        out += match[0] if match else "?"
    return out


STATS_GLYPHS = 42     # every line of the F2 panel, padded to this
STATS_MAX_LINES = 9


def read_stats_panel(picture, width=480, height=272):
    """The F2 panel's lines (trailing spaces cut) on a picture of width x height, or None
    when none shows: right-aligned, its last line above the two bottom lines that the
    keyboard hint may take, its first line the one that begins with "FPS "."""
    x = width - (6 * STATS_GLYPHS + 1)
    bottom = height - 2 * 7
    slots = [read_text(picture, x, bottom - 7 * k, STATS_GLYPHS)
             for k in range(STATS_MAX_LINES, 0, -1)]
    for i, line in enumerate(slots):
        if line.startswith("FPS "):
            return [s.rstrip() for s in slots[i:]]
    return None
