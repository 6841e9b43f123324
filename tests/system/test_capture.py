"""F11 screenshots and F12 movies of the real program, fed by the simulated PSP; every file
is checked with outside tools (Python's own BMP reading, ImageMagick, ffprobe, ffmpeg)."""
import json
import os
import re
import struct
import subprocess
import time
from fractions import Fraction
from pathlib import Path

import pytest

import psp_sim
from harness import WIN_DIR, Quovix, default_settings, wait_for
from screen_pixels import grab_client, read_text

VK_F1, VK_F3, VK_F11, VK_F12 = 0x70, 0x72, 0x7A, 0x7B
BMP_BYTES = 391734
FRAME_BYTES = 480 * 272 * 3
STAMP = re.compile(r"^\d{14}")
MOVIE_OPEN_FAILED = "Movie Error0 (0x8004406F)"  # AVIERR_FILEOPEN


# --- running ---
def start(rig, runs, name, psp, files=None, exe=None, **fields):
    q = Quovix(rig, name, settings=default_settings(**fields), psp=psp, files=files, exe=exe)
    runs.append(q)
    q.start()
    return q, q.wait_window()


def sent_numbers(q):
    return [r["n"] for r in psp_sim.of_kind(q.psp_log(), "frame")]


def wait_frames(q, count, timeout=60):
    q.wait_psp(lambda r: len(psp_sim.of_kind(r, "frame")) >= count, timeout,
               f"{count} frames sent")


def wait_frame_number(q, n, timeout=60):
    q.wait_psp(lambda r: any(f["n"] >= n for f in psp_sim.of_kind(r, "frame")), timeout,
               f"frame {n} sent")


def press(q, w, vk):
    q.key(w["hwnd"], vk)


def captures(q, ext):
    return sorted((q.dir / "Capture").glob(f"*.{ext}"))


# --- looking at the window ---
def client_picture(q, w):
    p = grab_client(q.rig, w, q.dir / "screen.png")
    assert p is not None, "no screenshot of the window"
    return p


def rec_text(q, w):
    """The three glyphs at the top-left corner, where "REC" is drawn over the (black) top
    bit of the frame-number bar."""
    return read_text(client_picture(q, w), 0, 0, 3)


def rec_shown(q, w):
    return rec_text(q, w) == "REC"


def rec_gone(q, w):
    """No "REC" row: the corner is blank, or a capture notice has moved up into the top row
    ("REC ended: ...", "REC stopped: ...")."""
    p = client_picture(q, w)
    return (read_text(p, 0, 0, 3) == "   "
            or read_text(p, 0, 0, 10) in ("REC ended:", "REC stoppe"))


def screen_frame_number(q, w):
    p = client_picture(q, w)
    return psp_sim.decode_frame_number(p.pixel)


def wait_screen_changes(q, w, timeout=30):
    """Waits until the picture on screen shows two different frames: passes are running."""
    first = screen_frame_number(q, w)
    wait_for(lambda: screen_frame_number(q, w) not in (None, first), timeout,
             "the picture to move on")


# --- files ---
def bmp_header():
    return (b"BM" + struct.pack("<IHHI", BMP_BYTES, 0, 0, 54)
            + struct.pack("<IiiHHIIiiII", 40, 480, 272, 1, 24, 0, FRAME_BYTES, 0, 0, 0, 0))


def wait_bmp(q, count=1, timeout=30):
    return wait_for(lambda: (lambda f: f if len(f) >= count and all(
        p.stat().st_size == BMP_BYTES for p in f) else None)(captures(q, "bmp")),
        timeout, f"{count} screenshot(s)")


def held_open(path):
    """Whether any process has the file open: a Windows program's open file is a descriptor
    of its own process and of the wineserver until the last handle to it is closed."""
    target = os.path.realpath(path)
    for fds in Path("/proc").glob("[0-9]*/fd"):
        try:
            entries = list(os.scandir(fds))
        except OSError:  # a process that has just ended, or one we may not look into
            continue
        for fd in entries:
            try:
                if os.readlink(fd.path) == target:
                    return True
            except OSError:
                pass
    return False


def wait_movie_complete(path, timeout=60):
    """Waits until a movie file ended by F12 is complete. "REC" goes at once, but the file's
    headers and index are written by the program's closer thread as it releases the file,
    which on a busy machine can take a while: the file is complete once nobody holds it."""
    def complete():
        with open(path, "rb") as f:
            magic = f.read(4)
        return magic == b"RIFF" and not held_open(path)  # once our own look is closed
    wait_for(complete, timeout, f"{path.name} to be complete")
    return path


def identify(path):
    return subprocess.run(["identify", "-format", "%m %w %h %z %[type]", str(path)],
                          capture_output=True, text=True, timeout=30).stdout


def assert_picture_of_frame(bgr_top_down, mode, n):
    """Every pixel equals the conversion of frame n (the picture rows from the top)."""
    for y in range(272):
        row = bgr_top_down[y * 1440:(y + 1) * 1440]
        expected = bytearray()
        for x in range(480):
            r, g, b = psp_sim.expected_rgb(mode, x, y, n)
            expected += bytes((b, g, r))
        assert row == expected, f"row {y} differs from frame {n}"


def bmp_top_down(path):
    data = path.read_bytes()
    rows = [data[54 + (271 - y) * 1440:54 + (272 - y) * 1440] for y in range(272)]
    return b"".join(rows)


def ffprobe(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_streams",
                        "-show_packets", "-of", "json", str(path)],
                       capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, f"ffprobe: {r.stderr}"
    j = json.loads(r.stdout)
    return j["streams"][0], [int(p["pts"]) for p in j["packets"]]


def movie_frames(path, keep=()):
    """The frame number shown by each stored frame, in order, and the pictures of the
    stored frames whose indexes are in keep (BGR, rows from the top)."""
    p = subprocess.Popen(["ffmpeg", "-v", "error", "-i", str(path), "-fps_mode", "passthrough",
                          "-f", "rawvideo", "-pix_fmt", "bgr24", "-"],
                         stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    numbers, kept = [], {}
    while True:
        frame = p.stdout.read(FRAME_BYTES)
        if len(frame) < FRAME_BYTES:
            break
        if len(numbers) in keep:
            kept[len(numbers)] = frame
        numbers.append(psp_sim.decode_frame_number_rgb(frame, 480, 272, bgr=True))
    assert p.wait(300) == 0
    return numbers, kept


def movie_start(numbers, positions, step):
    """The frame number at position 0: the one start s that puts every stored frame at
    (n - s) // step, or None when no start does."""
    n0, p0 = numbers[0], positions[0]
    for s in range(n0 - step * p0 - step + 1, n0 - step * p0 + 1):
        if all((n - s) // step == p for n, p in zip(numbers, positions)):
            return s
    return None


def movie_rate(stream):
    return Fraction(stream["r_frame_rate"])


def check_movie(path, step, sent):
    """The stream is 480 x 272 bgr24 at 60 / step, or at the rate measured from the PSP's
    numbers within 2 % of it; each stored frame sits at the position its number gives, at
    most one per step, and every one is a frame the PSP sent."""
    stream, positions = ffprobe(path)
    assert (stream["width"], stream["height"], stream["pix_fmt"]) == (480, 272, "bgr24")
    rate = movie_rate(stream)
    assert stream["avg_frame_rate"] == stream["r_frame_rate"]
    assert rate == Fraction(60, step) or abs(rate * step / 60 - 1) <= Fraction(2, 100), rate
    numbers, kept = movie_frames(path, keep={0})
    assert len(numbers) == len(positions) > 0
    assert None not in numbers
    assert set(numbers) <= set(sent)
    assert all(b - a >= step for a, b in zip(numbers, numbers[1:]))
    s = movie_start(numbers, positions, step)
    assert s is not None, f"positions {positions[:20]} do not follow numbers {numbers[:20]}"
    return stream, numbers, positions, kept[0]


# --- screenshots ---
def test_screenshot_is_the_unrotated_converted_frame_without_overlay(rig, runs):
    q, w = start(rig, runs, "shot", psp_sim.scenario("format 0"), startRotate=1)
    wait_frames(q, 10)
    press(q, w, VK_F1)  # status text on: it shows in the window, never in the file
    press(q, w, VK_F11)
    (bmp,) = wait_bmp(q)
    assert re.fullmatch(r"\d{14}_0\.bmp", bmp.name)
    data = bmp.read_bytes()
    assert len(data) == BMP_BYTES and data[:54] == bmp_header()
    assert identify(bmp) == "BMP3 480 272 8 TrueColor"
    n = psp_sim.decode_frame_number_bmp(bmp)
    assert n in sent_numbers(q)
    assert_picture_of_frame(bmp_top_down(bmp), 0, n)

    # A second one of the same second gets the next suffix; another second starts at _0.
    press(q, w, VK_F11)
    first, second = wait_bmp(q, 2)
    assert second.name in (first.name[:14] + "_1.bmp", second.name[:14] + "_0.bmp")
    assert q.close() == 0


def test_screenshot_with_the_link_down_is_black(rig, runs):
    q, w = start(rig, runs, "down", psp_sim.scenario("unplug at_frame 20"))
    q.wait_psp(lambda r: psp_sim.of_kind(r, "unplug"), 60, "the unplug")
    wait_for(lambda: screen_frame_number(q, w) == 0, 30, "the picture to go black")
    press(q, w, VK_F11)
    (bmp,) = wait_bmp(q)
    data = bmp.read_bytes()
    assert data[:54] == bmp_header()
    assert data[54:] == bytes(FRAME_BYTES)
    assert q.close() == 0


def test_nothing_is_captured_while_transfer_is_off(rig, runs):
    q, w = start(rig, runs, "dispoff", psp_sim.scenario("format 3"), aviEnable=1, aviFps=0)
    wait_frames(q, 10)

    def transfer_commands():
        return [r for r in psp_sim.of_kind(q.psp_log(), "settings")]
    before = len(transfer_commands())
    press(q, w, VK_F3)
    wait_for(lambda: len(transfer_commands()) > before, 30, "the transfer-off command")
    assert psp_sim.value(transfer_commands()[-1], "v1") & 1 == 0
    last_before_off = max(sent_numbers(q))

    press(q, w, VK_F11)
    press(q, w, VK_F12)
    wait_for(lambda: rec_shown(q, w), 30, '"REC"')  # passes ran after both keys
    assert captures(q, "bmp") == []

    press(q, w, VK_F3)
    (bmp,) = wait_bmp(q)
    assert psp_sim.decode_frame_number_bmp(bmp) >= last_before_off
    wait_frame_number(q, last_before_off + 30)
    press(q, w, VK_F12)
    wait_for(lambda: rec_gone(q, w), 30, '"REC" to go')
    (avi,) = captures(q, "avi")
    _, numbers, positions, _ = check_movie(wait_movie_complete(avi), 1, sent_numbers(q))
    assert len(numbers) >= 2
    assert q.close() == 0


# --- movies ---
SKIPPED = list(range(300, 314))  # 14 numbers in a row: at least one empty position at any rate


@pytest.mark.parametrize("avi_fps", [0, 1, 5])
def test_movie_follows_frame_numbers(rig, runs, avi_fps):
    step = avi_fps + 1
    # 30 frames a second: the recording must begin before frame 300, and the key press that
    # begins it may take seconds on a busy machine (the frame numbers do not depend on it).
    scen = psp_sim.scenario("format 0", "fps 30", "skip " + " ".join(map(str, SKIPPED)))
    q, w = start(rig, runs, f"movie{avi_fps}", scen, aviEnable=1, aviFps=avi_fps)
    wait_frames(q, 5)
    press(q, w, VK_F12)
    wait_for(lambda: rec_shown(q, w), 30, '"REC"')
    wait_frame_number(q, 400)
    press(q, w, VK_F12)
    wait_for(lambda: rec_gone(q, w), 30, '"REC" to go')

    # Closed by F12 while the program runs on.
    (avi,) = captures(q, "avi")
    assert STAMP.match(avi.name) and avi.name.endswith(".avi")
    stream, numbers, positions, first = check_movie(wait_movie_complete(avi), step,
                                                    sent_numbers(q))
    assert_picture_of_frame(first, 0, numbers[0])
    assert numbers[0] < SKIPPED[0] and numbers[-1] > SKIPPED[-1]
    s = movie_start(numbers, positions, step)
    empty = set(range(positions[0], positions[-1] + 1)) - set(positions)
    must_be_empty = {p for p in range(positions[0], positions[-1] + 1)
                     if all((n - s) // step != p for n in sent_numbers(q))}
    assert must_be_empty and must_be_empty <= empty
    assert int(stream["nb_frames"]) == positions[-1] + 1
    assert q.close() == 0


def test_ending_the_program_while_recording_leaves_a_complete_movie(rig, runs):
    q, w = start(rig, runs, "endrec", psp_sim.scenario("format 3"), aviEnable=1, aviFps=1)
    wait_frames(q, 5)
    press(q, w, VK_F12)
    wait_for(lambda: rec_shown(q, w), 30, '"REC"')
    wait_frames(q, 60)
    assert q.close() == 0
    (avi,) = captures(q, "avi")
    _, numbers, _, _ = check_movie(avi, 2, sent_numbers(q))
    assert len(numbers) >= 5


def test_recording_of_an_already_used_second_keeps_the_earlier_files(rig, runs):
    # Files of earlier recordings for each of the coming seconds, as if made just before:
    # three minutes of them, as a busy machine may take long to start the program and press.
    now = time.time()
    earlier = {}
    for i in range(-1, 180):
        stamp = time.strftime("%Y%m%d%H%M%S", time.localtime(now + i))
        earlier[f"Capture/{stamp}.avi"] = b"earlier movie " + stamp.encode()
        earlier[f"Capture/{stamp}.wav"] = b"earlier sound " + stamp.encode()
    q = Quovix(rig, "sameSecond", settings=default_settings(aviEnable=1, aviFps=0),
               psp=psp_sim.scenario("format 3"))
    runs.append(q)
    (q.dir / "Capture").mkdir()
    for rel, data in earlier.items():
        (q.dir / rel).write_bytes(data)
    q.start()
    w = q.wait_window()
    wait_frames(q, 5)
    press(q, w, VK_F12)
    wait_for(lambda: rec_shown(q, w), 30, '"REC"')
    wait_frames(q, 40)
    press(q, w, VK_F12)
    wait_for(lambda: rec_gone(q, w), 30, '"REC" to go')
    for rel, data in earlier.items():
        assert (q.dir / rel).read_bytes() == data
    new = [p for p in captures(q, "avi") if f"Capture/{p.name}" not in earlier]
    assert len(new) == 1 and re.fullmatch(r"\d{14}_1\.avi", new[0].name)
    check_movie(wait_movie_complete(new[0]), 1, sent_numbers(q))
    assert q.close() == 0


# --- no capture folder ---
@pytest.mark.parametrize("how", ["removed", "file-in-its-place"])
def test_without_a_capture_folder_nothing_breaks_and_no_rec_shows(rig, runs, how):
    files = {"Capture": b"not a folder"} if how == "file-in-its-place" else None
    q, w = start(rig, runs, f"nofolder-{how}", psp_sim.scenario("format 3"), files=files,
                 aviEnable=1)
    if how == "removed":
        (q.dir / "Capture").rmdir()
    wait_frames(q, 5)
    press(q, w, VK_F11)
    press(q, w, VK_F12)
    box = q.wait_box()
    assert box["title"] == "Quovix" and MOVIE_OPEN_FAILED in box["texts"]
    q.dismiss(box)
    wait_screen_changes(q, w)
    assert rec_gone(q, w)
    # F12 tries again, and fails again the same way.
    press(q, w, VK_F12)
    box = q.wait_box()
    assert MOVIE_OPEN_FAILED in box["texts"]
    q.dismiss(box)
    wait_screen_changes(q, w)
    assert rec_gone(q, w)
    assert q.close() == 0
    assert not (q.dir / "Capture").is_dir()


# --- movies longer than one file can hold ---
def movie_parts(q):
    """The files of the one movie recorded, in order: base.avi, base_2.avi, base_3.avi..."""
    files = captures(q, "avi")
    base = min(files, key=lambda p: len(p.name)).name[:-4]

    def part(p):
        rest = p.name[len(base):-4]
        return 1 if rest == "" else int(rest[1:])
    files.sort(key=part)
    assert [part(p) for p in files] == list(range(1, len(files) + 1)), [p.name for p in files]
    return files


def check_split_movie(files, sent, psp_fps=None):
    """A movie in several files at 60 frames per second: each file starts with its first
    frame at position 0 and holds every later one at the position its number gives; one
    file goes on where the one before it ended; and every frame the PSP sent from the first
    stored one to the last is stored in one of them, exactly once. With psp_fps (the rate at
    which the PSP's numbers advance) every file carries the rate measured up to its end:
    its duration is its frames' time within a frame."""
    stored = []
    for path in files:
        assert path.stat().st_size < 2**31
        stream, numbers, positions, _ = check_movie(path, 1, sent)
        assert positions[0] == 0 and movie_start(numbers, positions, 1) == numbers[0], path.name
        assert int(stream["nb_frames"]) == positions[-1] + 1
        if psp_fps:
            rate = movie_rate(stream)
            assert rate.denominator != 1, f"{path.name} keeps the nominal {rate}"
            movie_s = float(stream["duration"])
            frames_s = (positions[-1] + 1) / psp_fps
            assert abs(movie_s - frames_s) < 1 / psp_fps, (path.name, rate, movie_s, frames_s)
        if stored:
            assert numbers[0] > stored[-1], f"{path.name} begins before the file before it ends"
        stored += numbers
    assert len(stored) == len(set(stored)), "a frame is stored twice"
    expected = [n for n in sent if stored[0] <= n <= stored[-1]]
    missing = sorted(set(expected) - set(stored))
    assert not missing, f"{len(missing)} frames sent but not stored, first {missing[:20]}"
    return stored


def record_until_part(q, w, part, timeout):
    wait_frames(q, 5)
    press(q, w, VK_F12)
    wait_for(lambda: rec_shown(q, w), 30, '"REC"')
    wait_for(lambda: any(p.name.endswith(f"_{part}.avi") for p in captures(q, "avi")), timeout,
             f"file {part}")
    wait_frames(q, len(sent_numbers(q)) + 60)
    press(q, w, VK_F12)
    wait_for(lambda: rec_gone(q, w), 60, '"REC" to go')


# The PSP counts its display's refreshes, 59.94 frame numbers a second as a PSP does, and
# sends every second one, at most 30 a second into a movie of 60 frames a second, and each
# frame only once two passes have begun since the program took the one before (or 250 ms
# have passed): a busy machine that holds a pass up loses no frame, while a main loop held
# up for longer loses one every 250 ms. The numbers keep to the clock however late the
# frames go out, so every file of the movie can be held to the PSP's rate.
PSP_FPS = 60000 / 1001
PACED_SPLIT_SCENARIO = ("format 3", f"fps {PSP_FPS / 2:.6f}", "step 2", "count_refreshes on",
                        "pace_by_pads 2")


def test_movie_split_loses_no_frame(rig, runs):
    # The test build ends its files at 100 MB (255 frames), so the movie goes on in a second
    # and a third file, and completing each finished file takes it a second, while the
    # recorder goes on into the next file.
    q, w = start(rig, runs, "split", psp_sim.scenario(*PACED_SPLIT_SCENARIO),
                 exe=WIN_DIR / "quovix_split_test.exe", aviEnable=1, aviFps=0)
    record_until_part(q, w, 3, 120)
    assert q.close() == 0  # the last files are complete once the program has ended
    files = movie_parts(q)
    assert len(files) >= 3
    stored = check_split_movie(files, sent_numbers(q), PSP_FPS)
    assert len(stored) >= 2 * 255


# A movie past the real 2 GB limit (minutes; run by hand).
@pytest.mark.skipif(os.environ.get("QUOVIX_LONG_TESTS") != "1",
                    reason="writes 2 GB; set QUOVIX_LONG_TESTS=1")
def test_long_movie_goes_on_in_a_second_file(rig, runs):
    # The PSP sends as in the split test above: 5105 frames fill the first file in 3 minutes.
    q, w = start(rig, runs, "long", psp_sim.scenario(*PACED_SPLIT_SCENARIO),
                 aviEnable=1, aviFps=0)
    record_until_part(q, w, 2, 1800)
    assert q.close() == 0
    first, second = movie_parts(q)
    assert second.name == first.name[:-4] + "_2.avi"
    check_split_movie([first, second], sent_numbers(q), PSP_FPS)
