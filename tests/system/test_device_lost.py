"""A Direct3D device lost while the real program runs: the d3d9.dll of tools/d3d9_proxy sits
in front of Wine's own and, on cue, reports the device lost, then not-reset until a Reset
(which it can make fail a chosen number of times). The program must go on with the link,
input and captures, draw nothing while the device is lost, and show the current picture
again once it is back; a device that cannot be recovered is said once in a box."""
import re

import pytest

import psp_sim
from audio import BUFFER_BYTES, PulseServer, is_sine, left_channel, sox_stat
from harness import WIN_DIR, Quovix, default_settings, wait_for
from screen_pixels import grab_client, read_text
from test_capture import (assert_picture_of_frame, bmp_top_down, captures, check_movie,
                          movie_frames, rec_gone, rec_shown, sent_numbers, wait_bmp)
from test_sound import HEADER_BYTES, check_wav, finished, recording_file

PROXY = WIN_DIR / "d3d9_proxy" / "d3d9.dll"
VK_F1, VK_F4, VK_F11, VK_F12, VK_RETURN, VK_X = 0x70, 0x73, 0x7A, 0x7B, 0x0D, 0x58
CIRCLE = 0x2000
NORMAL_FRAME, THIN_FRAME = 0x00CF0000, 0x80840000
DEVICE_LOST, DRIVER_INTERNAL_ERROR = 0x88760868, 0x88760827
FPS_TEXT = re.compile(r"FPS [ \d]\d\.\d")
RESET = re.compile(r"reset 0x(?P<hr>[0-9A-F]{8}) state=(?P<state>\w+) presents=(?P<presents>\d+) "
                   r"scenes=(?P<scenes>\d+) levels=\d+ (?P<w>\d+)x(?P<h>\d+) fmt=\d+ "
                   r"count=(?P<count>\d+) swap=(?P<swap>\d+) windowed=(?P<windowed>-?\d+) "
                   r"interval=0x(?P<interval>[0-9A-F]+)")
STREAM = ("fps 30", "format 0", "log_pad all")


# --- the program with the proxy ---
def start(rig, runs, name, psp=STREAM, env=None, **fields):
    q = Quovix(rig, name, settings=default_settings(keyEnable=1, **fields),
               psp=psp_sim.scenario(*psp), dlls=[PROXY],
               # native first for the proxy beside the program; it loads the builtin one
               dll_overrides="d3d9=n,b")
    q.env.update(env or {})
    runs.append(q)
    q.start()
    w = q.wait_window()
    assert any(line.startswith("loaded ") for line in proxy_log(q))
    return q, w


def cue(q, *lines):
    """Hands the proxy its cue (written whole, then renamed, so it is never read half)."""
    tmp = q.dir / "d3d9_cue.tmp"
    tmp.write_text("".join(line + "\n" for line in lines))
    tmp.rename(q.dir / "d3d9_cue.txt")
    wait_for(lambda: not (q.dir / "d3d9_cue.txt").exists(), 30, f"the proxy to take {lines}")


def proxy_log(q):
    path = q.dir / "d3d9_proxy.log"
    return path.read_text().splitlines() if path.exists() else []


def resets(q):
    return [m.groupdict() for m in map(RESET.match, proxy_log(q)) if m]


def wait_resets(q, count, timeout=60):
    return wait_for(lambda: (lambda r: r if len(r) >= count else None)(resets(q)), timeout,
                    f"{count} reset(s)")


# --- the picture ---
def client(q, w):
    p = grab_client(q.rig, w, q.dir / "screen.png")
    assert p is not None, "no screenshot of the window"
    return p


def shown_frame(q, w):
    return psp_sim.decode_frame_number(client(q, w).pixel, row=15)


def status_text(q, w):
    return read_text(client(q, w), 431, 0, 8)


def wait_current_picture(q, w, timeout=30):
    """Waits until the window shows a frame at least as new as the newest sent when called,
    with the frame-rate line over it."""
    newest = max(sent_numbers(q))

    def ok():
        p = client(q, w)
        n = psp_sim.decode_frame_number(p.pixel, row=15)
        return n is not None and n >= newest and FPS_TEXT.fullmatch(read_text(p, 431, 0, 8))
    wait_for(ok, timeout, f"frame {newest} or later with the frame rate on screen")


def pad_count(q):
    return len(psp_sim.of_kind(q.psp_log(), "pad"))


def wait_more_pads(q, count, what):
    before = pad_count(q)
    q.wait_psp(lambda r: len(psp_sim.of_kind(r, "pad")) >= before + count, 60, what)


def assert_reset_with_the_created_parameters(r, presents=1):
    """The reset the program made: its creation parameters (back buffer the picture size,
    not the window's, one back buffer that Present copies), after exactly the one Present that found the device lost, and no
    scene drawn while it was."""
    assert (r["w"], r["h"], r["count"], r["swap"], r["windowed"], r["interval"]) == \
        ("480", "272", "1", "3", "1", "1"), r
    assert (r["presents"], r["scenes"]) == (str(presents), "0"), r


def streaming(rig, runs, name, env=None, **fields):
    q, w = start(rig, runs, name, env=env, **fields)
    q.focus(w["hwnd"])
    q.key(w["hwnd"], VK_F1)
    wait_current_picture(q, w)
    return q, w


# --- tests ---
def test_lost_device_keeps_link_input_and_captures_and_comes_back(rig, runs):
    q, w = streaming(rig, runs, "lost", aviEnable=1, aviFps=0)
    q.key(w["hwnd"], VK_F12)
    wait_for(lambda: rec_shown(q, w), 30, '"REC"')

    # Texture locks fail too while lost: the captures must come from the frames all the same.
    cue(q, "lose locks")
    lost_from = max(sent_numbers(q))
    frozen = shown_frame(q, w)
    q.wait_psp(lambda r: max(f["n"] for f in psp_sim.of_kind(r, "frame")) >= lost_from + 30, 60,
               "30 more frames sent while the device is lost")
    assert shown_frame(q, w) == frozen  # nothing is presented
    wait_more_pads(q, 30, "pad commands while the device is lost")
    q.key(w["hwnd"], VK_X, "down")
    q.wait_psp(lambda r: [p for p in psp_sim.of_kind(r, "pad") if psp_sim.value(p, "v1") == CIRCLE],
               60, "X reaching the PSP while the device is lost")
    q.key(w["hwnd"], VK_X, "up")
    q.key(w["hwnd"], VK_F11)
    (bmp,) = wait_bmp(q)
    n = psp_sim.decode_frame_number_bmp(bmp)
    assert n > lost_from and n in sent_numbers(q)
    assert_picture_of_frame(bmp_top_down(bmp), 0, n)
    lost_until = max(sent_numbers(q))
    assert shown_frame(q, w) == frozen
    assert resets(q) == []  # no Reset while the device is held

    cue(q, "restore")
    (r,) = wait_resets(q, 1)
    assert r["hr"] == "00000000" and r["state"] == "notreset"
    assert_reset_with_the_created_parameters(r)
    wait_current_picture(q, w)
    assert rec_shown(q, w)
    q.key(w["hwnd"], VK_F12)
    wait_for(lambda: rec_gone(q, w), 30, '"REC" to go')
    assert q.boxes() == []
    assert q.close() == 0

    # The movie went on through the loss: frames of it, each exactly the frame it shows.
    (avi,) = captures(q, "avi")
    _, numbers, _, _ = check_movie(avi, 1, sent_numbers(q))
    during = [i for i, k in enumerate(numbers) if lost_from < k <= lost_until]
    assert len(during) >= 15, f"{len(during)} movie frames while lost"
    _, kept = movie_frames(avi, keep={during[len(during) // 2]})
    (index, frame), = kept.items()
    assert_picture_of_frame(frame, 0, numbers[index])


def test_sound_goes_on_while_the_device_is_lost(rig, runs, tmp_path):
    pulse = PulseServer()
    try:
        q, w = streaming(rig, runs, "sound", env=pulse.env, wavEnable=1)
        cue(q, "lose")
        wait_for(lambda: is_sine(left_channel(pulse.record_output(tmp_path / "out.raw", 0.5))),
                 30, "the sine played back while the device is lost")
        q.key(w["hwnd"], VK_F12)
        path = recording_file(q)
        wait_for(lambda: path.stat().st_size >= HEADER_BYTES + 60 * BUFFER_BYTES, 30,
                 "2 s of sound recorded while the device is lost")
        q.key(w["hwnd"], VK_F12)
        wait_for(lambda: finished(path), 30, "the finished file")
        assert resets(q) == []  # all of it while lost
        assert check_wav(path) >= 60 * BUFFER_BYTES // 4
        assert abs(sox_stat(path)["Rough   frequency"] - 1000) < 20
        cue(q, "restore")
        wait_resets(q, 1)
        wait_current_picture(q, w)
        assert q.close() == 0
    finally:
        pulse.close()


def test_reset_that_fails_twice_is_tried_again_without_a_box(rig, runs):
    # The PSP stops sending during the loss: the picture shown after it must be the last
    # frame, converted again although no new frame comes.
    q, w = streaming(rig, runs, "resetfail", psp=("fps 30", "format 0", "frames 150"))
    cue(q, "lose locks")
    q.wait_psp(lambda r: len(psp_sim.of_kind(r, "frame")) >= 150, 60, "the last frame sent")
    cue(q, "resetfail 2", "restore")
    first, second, third = wait_resets(q, 3)
    assert [first["hr"], second["hr"], third["hr"]] == [f"{DEVICE_LOST:08X}"] * 2 + ["00000000"]
    assert_reset_with_the_created_parameters(third)
    wait_current_picture(q, w)
    assert shown_frame(q, w) == 150
    assert len(resets(q)) == 3 and q.boxes() == []
    assert q.close() == 0


@pytest.mark.parametrize("mode", ["full screen", "thin frame"])
def test_lost_in_a_window_mode_comes_back_at_the_picture_size(rig, runs, mode):
    q, w = streaming(rig, runs, mode.replace(" ", ""))
    if mode == "full screen":
        q.key(w["hwnd"], VK_RETURN, alt=True)
        wait_for(lambda: q.window()["rect"] == [0, 0, 1280, 1024], 30, "full screen")
    else:
        q.key(w["hwnd"], VK_F4)
        wait_for(lambda: (lambda v: v["style"] & (NORMAL_FRAME | THIN_FRAME) == THIN_FRAME
                          and v["rect"] != w["rect"])(q.window()), 30, "the thin frame")
    cue(q, "lose")
    wait_more_pads(q, 30, "pad commands while the device is lost")
    cue(q, "resetfail 1", "restore")
    failed, done = wait_resets(q, 2)
    assert failed["hr"] == f"{DEVICE_LOST:08X}" and done["hr"] == "00000000"
    assert_reset_with_the_created_parameters(done)
    if mode == "full screen":
        # Stretched over the screen, the frame number is read at scale.
        newest = max(sent_numbers(q))
        shot = q.dir / "full.png"

        def full_frame():
            q.rig.screenshot(shot)
            return psp_sim.decode_frame_number_image(shot, (0, 0, 1280, 1024), row=15)
        wait_for(lambda: (full_frame() or 0) >= newest, 30, "the current frame in full screen")
        q.key(w["hwnd"], VK_RETURN, alt=True)
        wait_for(lambda: q.window()["rect"] == w["rect"], 30, "the window back")
    # 1:1 in the window: the back buffer kept the picture size.
    w = q.window()
    assert (w["client"][2], w["client"][3]) == (480, 272)
    wait_current_picture(q, w)
    assert q.boxes() == []
    assert q.close() == 0


def test_window_closed_while_the_device_is_lost_exits_0(rig, runs):
    q, w = streaming(rig, runs, "closelost", aviEnable=1, aviFps=1)
    q.key(w["hwnd"], VK_F12)
    wait_for(lambda: rec_shown(q, w), 30, '"REC"')
    cue(q, "lose locks")
    wait_more_pads(q, 30, "pad commands while the device is lost")
    assert q.close() == 0
    assert resets(q) == []
    (avi,) = captures(q, "avi")
    check_movie(avi, 2, sent_numbers(q))


@pytest.mark.parametrize("how, lines, code, reset_count", [
    ("broken driver", ["fatal"], DRIVER_INTERNAL_ERROR, 0),
    ("reset keeps failing", ["resetfail 1000", "restore"], DEVICE_LOST, 20),
])
def test_unrecoverable_device_is_said_once_and_the_program_goes_on(rig, runs, how, lines, code,
                                                                    reset_count):
    q, w = streaming(rig, runs, how.replace(" ", ""))
    cue(q, "lose")
    cue(q, *lines)
    box = q.wait_box(timeout=60)
    assert box["title"] == "Quovix"
    assert any(t.startswith(f"Direct3D Error3 (0x{code:08X})") and "without the picture" in t
               for t in box["texts"]), box["texts"]
    assert len(resets(q)) == reset_count
    # With the box open the loop goes on: pad commands, frames, screenshots.
    wait_more_pads(q, 30, "pad commands after giving up")
    q.key(w["hwnd"], VK_F11)
    (bmp,) = wait_bmp(q)
    n = psp_sim.decode_frame_number_bmp(bmp)
    assert n in sent_numbers(q)
    assert_picture_of_frame(bmp_top_down(bmp), 0, n)
    wait_more_pads(q, 30, "more pad commands")
    assert [b["hwnd"] for b in q.boxes()] == [box["hwnd"]]
    assert len(resets(q)) == reset_count
    assert q.close() == 0
