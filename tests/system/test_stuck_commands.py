"""A PSP whose command reader is stuck (every pad and settings write on endpoint 3 waits out
its 10 s time-out) while it goes on streaming frames: the window stays responsive, hotkeys and
captures work, closing is at once and complete, and once the PSP takes commands again the pad
state reaches it."""
import json
import subprocess

import psp_sim
from harness import Quovix, default_settings, wait_for
from screen_pixels import grab_client, read_text
from psp_sim import of_kind, value

VK_F1, VK_F11, VK_F12 = 0x70, 0x7A, 0x7B
WM_GETTEXTLENGTH = 0x000E
TITLE = "Quovix Ver0.15"
BMP_BYTES = 391734


def start(rig, runs, name, *lines, **fields):
    q = Quovix(rig, name, settings=default_settings(**fields), psp=psp_sim.scenario(*lines))
    runs.append(q)
    q.start()
    return q, q.wait_window()


def stopped(records):
    return any(r["kind"] == "commands_stopped" for r in records)


def stalled_writes(q):
    return [r for r in of_kind(q.psp_log(), "pad", "settings") if r["result"] == -116]


def status_text(q, w):
    p = grab_client(q.rig, w, q.dir / "screen.png")
    assert p is not None, "no screenshot of the window"
    return read_text(p, 431, 0, 8)


def test_the_window_stays_responsive_and_closes_at_once(rig, runs):
    q, w = start(rig, runs, "stuck", "fps 60", "stop_commands at_frame 20",
                 aviEnable=1, aviFps=1)
    hwnd = w["hwnd"]
    q.wait_psp(stopped, what="the command reader to stop")
    answered = 0
    for _ in range(5):
        # wprobe gives each sent message 5 s, half a write time-out: a main loop that
        # waited on a command write would miss it.
        assert q.send(hwnd, WM_GETTEXTLENGTH) == len(TITLE)
        answered += 1
    q.key(hwnd, VK_F1)
    wait_for(lambda: status_text(q, w).startswith("FPS"), 30, "the frame rate shown by F1")
    q.key(hwnd, VK_F1)
    wait_for(lambda: status_text(q, w) == "        ", 30, "the frame rate hidden by F1")
    q.key(hwnd, VK_F11)
    wait_for(lambda: [p for p in (q.dir / "Capture").glob("*.bmp")
                      if p.stat().st_size == BMP_BYTES], 30, "the F11 screenshot")
    q.key(hwnd, VK_F12)
    wait_for(lambda: list((q.dir / "Capture").glob("*.avi")), 30, "the F12 movie")
    answered += 4
    # Each of those needed the main loop; while commands stay stuck a pass that wrote them
    # itself would have waited out a whole write for each.
    assert len(stalled_writes(q)) < answered

    q.post(hwnd, 0x0010)  # WM_CLOSE
    wait_for(lambda: not (q.window() or {}).get("visible"), 5, "the window to go at once")
    assert q.wait_exit(60) == 0
    assert q.stdout().count("Waiting for usbhostfs exit...") == 1
    # The recording was finished: the movie reads whole.
    (avi,) = (q.dir / "Capture").glob("*.avi")
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_streams",
                        "-of", "json", str(avi)], capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout)["streams"][0]["codec_name"] == "rawvideo"
    # The device was given back, and at most the write in progress waited after the close.
    log = q.psp_log()
    assert [x["kind"] for x in log][-3:] == ["release", "reset", "close"]


def test_the_pad_reaches_the_psp_again_when_it_takes_commands(rig, runs):
    # The reader stops after the program's 20th pad command, so that commands surely flowed
    # before it, however slowly the program came up; it comes back well after that (frame 400,
    # about 6.7 s into the stream).
    q, w = start(rig, runs, "resume", "fps 60", "stop_commands at_pad 20",
                 "take_commands at_frame 400")

    def taken_after(records):
        kinds = [x["kind"] for x in records]
        if "commands_taken" not in kinds:
            return None
        back = kinds.index("commands_taken")
        return [x for x in of_kind(records[back:], "pad") if x["result"] == 24]
    after = q.wait_psp(taken_after, what="a pad command taken after the reader came back")
    assert (value(after[0], "v1"), value(after[0], "v2")) == (0, 0x00800080)
    log = q.psp_log()
    kinds = [x["kind"] for x in log]
    stop, back = kinds.index("commands_stopped"), kinds.index("commands_taken")
    # Before the stop every command was taken; while the reader was stuck no command was, and
    # each write that ended meanwhile had waited out its time-out.
    assert all(x["result"] == 24 for x in of_kind(log[:stop], "pad", "settings"))
    assert all(x["result"] == -116 for x in of_kind(log[stop:back], "pad", "settings"))
    assert of_kind(log[:stop], "pad")
    assert q.close() == 0


def on_x_display(rig, title=TITLE):
    """Whether the X server shows (maps, viewable) a window of that title."""
    def xwininfo(*args):
        return subprocess.run(["xwininfo", "-display", rig.display, *args],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=30).stdout
    ids = [line.split()[0] for line in xwininfo("-root", "-tree").splitlines()
           if f'"{title}"' in line]
    return any("IsViewable" in xwininfo("-id", i) for i in ids)


def test_a_closed_window_leaves_the_x_display_while_the_link_is_still_waited_for(rig, runs):
    # The reader sticks after the program's 20th pad command: the write then in progress
    # waits out its whole time-out (10 s), and the shutdown waits for it. The window must
    # be off the X server's screen meanwhile, not only hidden to Windows' eyes.
    q, w = start(rig, runs, "unmapped", "fps 60", "stop_commands at_pad 20")
    q.wait_psp(stopped, what="the command reader to stop")
    assert on_x_display(rig), "the main window is on the X display"
    q.post(w["hwnd"], 0x0010)  # WM_CLOSE
    wait_for(lambda: not on_x_display(rig) or q.proc.poll() is not None, 30,
             "the window to leave the X display")
    assert q.proc.poll() is None, "the window left the X display only when the program ended"
    assert q.wait_exit(60) == 0
    assert [x["kind"] for x in q.psp_log()][-3:] == ["release", "reset", "close"]
