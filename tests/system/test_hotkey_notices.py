"""What a hotkey did, or why it did nothing: a notice at the picture's bottom left, read from
the screen in the program's own glyphs, beside the files the key did or did not write."""
import psp_sim
from harness import Quovix, default_settings, wait_for
from screen_pixels import grab_client, read_text, source_text

VK_ESCAPE, VK_F11, VK_F12 = 0x1B, 0x7A, 0x7B
HINT_LINES = 2  # the keyboard-off hint's place, below the notices
TEXTS = {name: source_text("app/key_notice.h", name)
         for name in ("RecordingOffText", "NoPictureText", "StopRecordingFirstText")}


def start(rig, runs, name, psp=None, **fields):
    q = Quovix(rig, name, settings=default_settings(**fields), psp=psp)
    runs.append(q)
    q.start()
    return q, q.wait_window()


def notice_shown(q, w, text, height=272):
    lines = text.split("\n")
    top = height - 7 * (HINT_LINES + len(lines))
    p = grab_client(q.rig, w, q.dir / "shot.png")
    return p is not None and all(read_text(p, 0, top + 7 * i, len(line)) == line
                                 for i, line in enumerate(lines))


def wait_notice(q, w, text, height=272):
    wait_for(lambda: notice_shown(q, w, text, height), 30, repr(text))


def captured(q):
    folder = q.dir / "Capture"
    return sorted(p.name for p in folder.iterdir()) if folder.exists() else []


def test_keys_that_can_do_nothing_say_why_and_write_nothing(rig, runs):
    # The first start's settings: both capture switches off, and no PSP yet.
    q, w = start(rig, runs, "idle_keys")
    q.key(w["hwnd"], VK_F12)
    wait_notice(q, w, TEXTS["RecordingOffText"])
    q.key(w["hwnd"], VK_F11)
    wait_notice(q, w, TEXTS["NoPictureText"])  # the latest notice replaces the one before
    # It goes after a few seconds.
    wait_for(lambda: not notice_shown(q, w, TEXTS["NoPictureText"]), 60, "the notice to go")
    assert captured(q) == []
    assert q.close() == 0
    assert captured(q) == []  # nor was a request left to be written later


def test_turned_picture_shows_the_notice_whole(rig, runs):
    q, w = start(rig, runs, "idle_turned", startRotate=1)
    q.key(w["hwnd"], VK_F12)
    wait_notice(q, w, TEXTS["RecordingOffText"], height=480)
    assert q.close() == 0


def test_f11_names_the_file_and_esc_while_recording_says_to_stop_first(rig, runs):
    q, w = start(rig, runs, "acting_keys", psp=psp_sim.scenario("format 3", "fps 30"),
                 aviEnable=1)
    q.wait_psp(lambda r: len(psp_sim.of_kind(r, "frame")) >= 5, 60, "frames sent")
    q.key(w["hwnd"], VK_F11)
    bmp = wait_for(lambda: next((q.dir / "Capture").glob("*.bmp"), None), 30, "the screenshot")
    wait_notice(q, w, "Saved Capture\\" + bmp.name)

    q.key(w["hwnd"], VK_F12)
    wait_for(lambda: next((q.dir / "Capture").glob("*.avi"), None), 30, "the movie")
    q.key(w["hwnd"], VK_ESCAPE)
    wait_notice(q, w, TEXTS["StopRecordingFirstText"])
    assert q.window("QuovixSettingWindow") is None or not q.window("QuovixSettingWindow")["visible"]
    q.key(w["hwnd"], VK_F12)
    assert q.close() == 0
