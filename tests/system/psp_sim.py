"""The simulated PSP from the tests' side: its DLL, scenario files, its log, and the picture.

The picture functions mirror tools/psp_sim/pattern.cpp exactly (see psp_sim.h for the
formula); the texel functions mirror the program's conversion into the ARGB picture texture
with gamma off, so a test can compute every pixel it expects on screen or in a capture.
"""
import json
import os
import struct
import subprocess
import time
from pathlib import Path

WIN_DIR = Path(os.environ.get("QUOVIX_WIN_DIR", Path(__file__).resolve().parents[2] / "build/win"))
DLL = WIN_DIR / "psp_sim" / "libusb0.dll"
CHECK_EXE = WIN_DIR / "psp_sim" / "psp_sim_check.exe"
SCENARIO_NAME = "psp_scenario.txt"
LOG_NAME = "psp_sim.log"

WIDTH, HEIGHT = 480, 272
ODD_ROWS, ALTERNATE_ROWS, REPEAT_ROWS = 0x100, 0x200, 0x400
M32 = 0xFFFFFFFF


# --- scenario and log ---
def scenario(*lines):
    """Scenario text from directive lines, e.g. scenario("fps 30", "format 3")."""
    return "".join(line + "\n" for line in lines)


def write_scenario(directory, text, name=SCENARIO_NAME):
    path = Path(directory) / name
    path.write_text(text if isinstance(text, str) else scenario(*text), encoding="latin-1")
    return path


def parse_log(path):
    """The log's records as dicts, in order; a line still being written is left out."""
    try:
        data = Path(path).read_text(encoding="utf-8", errors="replace")
    except FileNotFoundError:
        return []
    records = []
    for line in data.splitlines():
        line = line.strip()
        if not line:
            continue
        try:
            records.append(json.loads(line))
        except json.JSONDecodeError:
            pass
    return records


def of_kind(records, *kinds):
    return [r for r in records if r.get("kind") in kinds]


def longest_run_of_frames(records):
    """The most frames the log holds between two pad commands (the program sends one a
    pass): how long a pass was held."""
    longest = run = 0
    for r in records:
        if r.get("kind") == "frame":
            run += 1
            longest = max(longest, run)
        elif r.get("kind") == "pad":
            run = 0
    return longest


def value(record, key):
    """A "0x%08X" field of a log record as an int."""
    return int(record[key], 16)


class LogFollower:
    """Reads the log as it grows, parsing each complete line once (the log of a long run
    holds a line per pad command)."""

    def __init__(self, path):
        self.path = Path(path)
        self.offset = 0
        self.partial = b""
        self.all = []

    def records(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                chunk = f.read()
        except FileNotFoundError:
            return self.all
        self.offset += len(chunk)
        lines = (self.partial + chunk).split(b"\n")
        self.partial = lines.pop()
        for line in lines:
            line = line.strip()
            if line:
                try:
                    self.all.append(json.loads(line.decode("utf-8", "replace")))
                except json.JSONDecodeError:
                    pass
        return self.all


def wait_log(path_or_follower, condition, timeout, what="the simulated PSP's log",
             interval=0.05):
    """Waits until condition(records) is true; returns its value. Bounded by timeout seconds."""
    follower = (path_or_follower if isinstance(path_or_follower, LogFollower)
                else LogFollower(path_or_follower))
    deadline = time.monotonic() + timeout
    while True:
        records = follower.records()
        v = condition(records)
        if v:
            return v
        if time.monotonic() > deadline:
            kinds = [r.get("kind") for r in records[-20:]]
            raise AssertionError(f"timed out after {timeout}s waiting for {what}; last: {kinds}")
        time.sleep(interval)


# --- the picture (mirror of pattern.cpp) ---
def psp_hash(x, y, n):
    s = ((x * 0x9E3779B1) ^ (y * 0x85EBCA77) ^ (n * 0xC2B2AE3D)) & M32
    s ^= s >> 15
    s = (s * 0x2C1B3C6D) & M32
    s ^= s >> 12
    s = (s * 0x297A2D39) & M32
    s ^= s >> 15
    return s


def bytes_per_pixel(pixel_format):
    return 4 if pixel_format == 3 else 2


def pixel(pixel_format, x, y, n):
    """Raw pixel value of frame number n at (x, y) as the simulated PSP sends it."""
    if not (0 <= x < WIDTH and 0 <= y < HEIGHT):
        return 0
    n &= M32
    if y < 16:
        if (n >> (23 - x // 20)) & 1:
            return M32 if pixel_format == 3 else 0xFFFF
        return 0
    h = psp_hash(x, y, n)
    r8 = ((x * 255) // 479) ^ (h & 15)
    g8 = (y - 16) ^ ((h >> 4) & 15)
    b8 = ((x + y + 2 * n) & 255) ^ ((h >> 8) & 15)
    a8 = h >> 24
    if pixel_format == 0:
        return (r8 >> 3) | (g8 >> 2) << 5 | (b8 >> 3) << 11
    if pixel_format == 1:
        return (r8 >> 3) | (g8 >> 3) << 5 | (b8 >> 3) << 10 | (a8 >> 7) << 15
    if pixel_format == 2:
        return (r8 >> 4) | (g8 >> 4) << 4 | (b8 >> 4) << 8 | (a8 >> 4) << 12
    if pixel_format == 3:
        return r8 | g8 << 8 | b8 << 16 | a8 << 24
    return h & 0xFFFF


def frame_data(mode, n, index=0):
    """The whole data phase of a frame: FrameHeader and 480 x 272 raw pixels."""
    fmt = (mode >> 4) & 0xF
    bpp = bytes_per_pixel(fmt)
    out = bytearray(struct.pack("<4I", index & M32, mode & M32, WIDTH * HEIGHT * bpp, n & M32))
    pack = struct.Struct("<I" if bpp == 4 else "<H").pack
    for y in range(HEIGHT):
        out += b"".join(pack(pixel(fmt, x, y, n)) for x in range(WIDTH))
    return bytes(out)


# --- the converted picture (gamma off) ---
def _e5(v):
    return (v << 3) | (v >> 2)


def _e6(v):
    return (v << 2) | (v >> 4)


def _e4(v):
    return (v << 4) | v


def texel(pixel_format, raw):
    """The ARGB texel the program makes of one raw pixel; 0 for an unknown format."""
    if pixel_format == 0:
        r, g, b = _e5(raw & 0x1F), _e6((raw >> 5) & 0x3F), _e5((raw >> 11) & 0x1F)
    elif pixel_format == 1:
        r, g, b = _e5(raw & 0x1F), _e5((raw >> 5) & 0x1F), _e5((raw >> 10) & 0x1F)
    elif pixel_format == 2:
        r, g, b = _e4(raw & 0xF), _e4((raw >> 4) & 0xF), _e4((raw >> 8) & 0xF)
    elif pixel_format == 3:
        r, g, b = raw & 0xFF, (raw >> 8) & 0xFF, (raw >> 16) & 0xFF
    else:
        return 0
    return 0xFF000000 | r << 16 | g << 8 | b


def texture_rows(mode):
    """For texture rows 0-272: the source row drawn there, or None where the conversion
    leaves the row as it was (row flags of the 16-bit formats)."""
    rows = [None] * (HEIGHT + 1)
    fmt = (mode >> 4) & 0xF
    if fmt == 3 or fmt > 3:
        for y in range(HEIGHT):
            rows[y] = y
        return rows
    src, dst, k = 0, 1 if mode & ODD_ROWS else 0, 0
    while k <= HEIGHT - 1:
        rows[dst] = src
        src += 1
        dst += 1
        if mode & REPEAT_ROWS and k % 2 == 0:
            src -= 1
        if mode & ALTERNATE_ROWS:
            k += 1
            dst += 1
        k += 1
    return rows


def expected_texel(mode, x, texture_row, n):
    """The texel expected at (x, texture_row) after converting frame n; None if untouched."""
    fmt = (mode >> 4) & 0xF
    src = texture_rows(mode)[texture_row]
    if src is None:
        return None
    if fmt > 3:
        return 0
    return texel(fmt, pixel(fmt, x, src, n))


def expected_picture(mode, n, fill=None):
    """The 273 texture rows of 480 texels after converting frame n onto a texture whose
    texels were all `fill` (rows the conversion does not touch keep it)."""
    fmt = (mode >> 4) & 0xF
    cache = {}
    out = []
    for src in texture_rows(mode):
        if src is None:
            out.append([fill] * WIDTH)
        elif fmt > 3:
            out.append([0] * WIDTH)
        else:
            if src not in cache:
                cache[src] = [texel(fmt, pixel(fmt, x, src, n)) for x in range(WIDTH)]
            out.append(cache[src])
    return out


def expected_rgb(mode, x, texture_row, n):
    t = expected_texel(mode, x, texture_row, n)
    return None if t is None else ((t >> 16) & 0xFF, (t >> 8) & 0xFF, t & 0xFF)


def bar_row(mode, source_row=8):
    """A texture row that shows the given source row of the frame-number bar."""
    rows = texture_rows(mode)
    return rows.index(source_row) if source_row in rows else rows.index(0)


# --- reading the frame number back from a picture ---
def decode_frame_number(get_rgb, row=8, x0=0, width=WIDTH, scale_y=1.0):
    """Decodes the frame-number bar from a picture: get_rgb(x, y) gives (r, g, b) of the
    picture at integer coordinates. The bar's 24 blocks span [x0, x0 + width) on row
    round(row * scale_y). Returns the low 24 bits of the number, or None when a block is
    neither clearly white nor clearly black (not a simulated frame, or a mixed one)."""
    y = int(round(row * scale_y))
    n = 0
    for b in range(24):
        bit = None
        for frac in (0.35, 0.5, 0.65):
            x = x0 + int((b + frac) * width / 24)
            r, g, bl = get_rgb(x, y)
            level = (r + g + bl) / 3
            this = 1 if level >= 192 else 0 if level <= 63 else None
            if this is None or (bit is not None and this != bit):
                return None
            bit = this
        n = n << 1 | bit
    return n


def decode_frame_number_rgb(data, width, height, row=8, bgr=False, bottom_up=False, x0=0,
                            bar_width=WIDTH, scale_y=1.0, stride=None):
    """decode_frame_number over a packed 24-bit picture (RGB or BGR bytes)."""
    stride = stride or width * 3

    def get(x, y):
        yy = height - 1 - y if bottom_up else y
        o = yy * stride + x * 3
        p = data[o:o + 3]
        return (p[2], p[1], p[0]) if bgr else (p[0], p[1], p[2])
    return decode_frame_number(get, row, x0, bar_width, scale_y)


def write_bmp(path, width, height, get_rgb):
    """A 24-bit bottom-up BMP of get_rgb(x, y) (for checking the readers here)."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = get_rgb(x, y)
            row += bytes((b, g, r))
        rows.append(bytes(row) + b"\0" * (stride - width * 3))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    Path(path).write_bytes(header + info + pixels)


def read_bmp(path):
    """A 24-bit uncompressed BMP: (width, height, bottom_up, stride, pixel bytes in BGR)."""
    data = Path(path).read_bytes()
    assert data[:2] == b"BM", "not a BMP file"
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    assert bits == 24, f"{bits}-bit BMP"
    stride = (width * 3 + 3) & ~3
    return width, abs(height), height > 0, stride, data[offset:]


def decode_frame_number_bmp(path, row=8):
    width, height, bottom_up, stride, px = read_bmp(path)
    return decode_frame_number_rgb(px, width, height, row, bgr=True, bottom_up=bottom_up,
                                   bar_width=width, stride=stride)


def bmp_rgb(path, x, y):
    """(r, g, b) of one pixel of a 24-bit BMP, y counted from the top."""
    width, height, bottom_up, stride, px = read_bmp(path)
    yy = height - 1 - y if bottom_up else y
    o = yy * stride + x * 3
    return (px[o + 2], px[o + 1], px[o])


def image_rgb(path, box=None):
    """Any image ImageMagick reads (a PNG screenshot), optionally cropped to box = (x, y,
    width, height): (width, height, packed RGB bytes, top row first)."""
    args = ["convert", str(path)]
    if box:
        x, y, w, h = box
        args += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
    size = subprocess.run(args + ["-format", "%w %h", "info:"], capture_output=True, text=True,
                          check=True, timeout=60).stdout.split()
    data = subprocess.run(args + ["-depth", "8", "rgb:-"], capture_output=True, check=True,
                          timeout=60).stdout
    return int(size[0]), int(size[1]), data


def avi_frame_rgb(path, index):
    """Frame `index` of a movie decoded by ffmpeg: (width, height, packed RGB, top row first)."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", str(path)],
                           capture_output=True, text=True, check=True, timeout=60).stdout
    width, height = (int(v) for v in probe.strip().split(",")[:2])
    data = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-vf",
                           f"select=eq(n\\,{index})", "-frames:v", "1", "-f", "rawvideo",
                           "-pix_fmt", "rgb24", "-"], capture_output=True, check=True,
                          timeout=120).stdout
    return width, height, data


def decode_frame_number_image(path, box=None, row=8):
    """The frame number shown by a picture in an image file (box: where the unrotated
    480 x 272 picture lies, scaled or not)."""
    w, h, data = image_rgb(path, box)
    return decode_frame_number_rgb(data, w, h, row=row, bar_width=w, scale_y=h / HEIGHT)
