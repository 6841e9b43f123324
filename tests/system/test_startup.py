"""Start-up, placement, the settings file at start, and shutdown of the real program."""
import struct
import subprocess

import pytest

from harness import WIN_DIR, Quovix, default_settings, wait_for

WS_OVERLAPPEDWINDOW = 0x00CF0000
WS_POPUP = 0x80000000
WS_VISIBLE = 0x10000000
VERSION_TEXT = "Setting Data Version Error.\r\n   Please Setting Again."


def client_size(w):
    return (w["client"][2], w["client"][3])


def start(rig, runs, name, **kw):
    q = Quovix(rig, name, **kw)
    runs.append(q)
    return q.start()


def test_no_settings_file_uses_defaults_and_creates_nothing(rig, runs):
    q = start(rig, runs, "nofile")
    w = q.wait_window()
    assert w["class"] == "QuovixWindow"
    assert w["title"] == "Quovix Ver0.15"
    assert client_size(w) == (480, 272)
    assert w["rect"][:2] == [100, 0]
    assert w["style"] & WS_OVERLAPPEDWINDOW == WS_OVERLAPPEDWINDOW
    assert not w["topmost"] and not w["iconic"]
    assert q.boxes() == []
    assert (q.dir / "Capture").is_dir()
    assert q.close() == 0
    assert not (q.dir / "Quovix.dat").exists()


def test_window_is_black_and_presented(rig, runs):
    q = start(rig, runs, "black")
    w = q.wait_window()
    x0, y0 = w["client_origin"]
    shot = q.dir / "shot.png"

    def black(shot, crop):
        out = subprocess.run(["convert", str(shot), "-crop", crop, "-format",
                              "%[fx:maxima.r]%[fx:maxima.g]%[fx:maxima.b]", "info:"],
                             capture_output=True, text=True).stdout
        return out == "000"

    def black_client():
        # Black everywhere but "WAITING" at the top right (x 437-479, y 0-6) and the line of
        # what it waits for across the middle (y 132-138).
        rig.screenshot(shot)
        return (black(shot, f"437x132+{x0}+{y0}") and black(shot, f"480x125+{x0}+{y0 + 7}")
                and black(shot, f"480x133+{x0}+{y0 + 139}")
                and not black(shot, f"43x7+{x0 + 437}+{y0}")
                and not black(shot, f"480x7+{x0}+{y0 + 132}"))
    wait_for(black_client, 30, "a black client area")
    assert q.close() == 0


@pytest.mark.parametrize("fields, client, origin, iconic, topmost", [
    (dict(startX=200, startY=150, startWidth=640, startHeight=360), (640, 360), [200, 150], 0, 0),
    (dict(startRotate=1, startX=30, startY=40), (272, 480), [30, 40], 0, 0),
    (dict(startRotate=3, startWidth=500, startHeight=300), (300, 500), [100, 0], 0, 0),
    (dict(startState=2), None, None, 1, 0),
    (dict(startState=7), (480, 272), [100, 0], 0, 0),
    (dict(topMost=1), (480, 272), [100, 0], 0, 1),
    # Mostly off the 1280 x 1024 screen, but a grip of the title bar on it: kept.
    (dict(startX=1200, startY=990), (480, 272), [1200, 990], 0, 0),
], ids=["placed", "rotate1", "rotate3", "minimised", "bad-state", "topmost", "edge"])
def test_valid_file_places_the_window(rig, runs, fields, client, origin, iconic, topmost):
    settings = default_settings(**fields)
    q = start(rig, runs, "valid", settings=settings)
    w = q.wait_window()
    assert q.boxes() == []
    assert w["iconic"] == iconic
    assert w["topmost"] == topmost
    if client:
        assert client_size(w) == client
        assert w["rect"][:2] == origin
    assert q.close() == 0
    assert (q.dir / "Quovix.dat").read_bytes() == bytes(settings)


@pytest.mark.parametrize("x, y", [(-3000, -3000), (5000, 200), (1250, 0), (100, -2000)])
def test_stored_position_off_the_screen_starts_the_window_on_it(rig, runs, x, y):
    # As a file saved on a second monitor that has gone since: the window comes up whole on
    # the screen, its title bar there to drag it by, and the file is left as it was.
    settings = default_settings(startX=x, startY=y)
    q = start(rig, runs, "offscreen", settings=settings)
    w = q.wait_window()
    left, top, right, bottom = w["rect"]
    assert 0 <= left < right <= 1280 and 0 <= top < bottom <= 1024, w["rect"]
    assert top < w["client_origin"][1] and client_size(w) == (480, 272)
    assert q.close() == 0
    assert (q.dir / "Quovix.dat").read_bytes() == bytes(settings)


def test_full_screen_at_start(rig, runs):
    q = start(rig, runs, "fullscreen", settings=default_settings(startState=1))
    # The style changes a moment before the window moves: wait until it has done both.
    w = wait_for(lambda: (lambda w: w if w and w["visible"] and w["style"] & WS_POPUP
                          and w["rect"] == [0, 0, 1280, 1024] else None)(q.window()),
                 30, "a popup window covering the 1280x1024 screen")
    assert w["style"] & WS_OVERLAPPEDWINDOW == 0
    assert w["topmost"] == 1
    assert q.close() == 0


@pytest.mark.parametrize("content", [
    default_settings(version=14),
    default_settings(version=16),
    bytes(default_settings())[:200],  # version 15 but cut short: treated as damaged
    b"",
    b"\x0f\x00\x00",
], ids=["v14", "v16", "short", "empty", "three-bytes"])
def test_bad_file_shows_version_box_then_defaults(rig, runs, content):
    q = start(rig, runs, "badversion", settings=content)
    box = q.wait_box()
    assert box["title"] == "Quovix"
    assert VERSION_TEXT in box["texts"]
    assert [b["text"] for b in box["buttons"]] == ["OK"]
    assert q.window() is None or not q.window()["visible"]
    q.dismiss(box)
    w = q.wait_window()
    assert client_size(w) == (480, 272) and w["rect"][:2] == [100, 0]
    assert q.close() == 0
    assert (q.dir / "Quovix.dat").read_bytes() == bytes(content)


def test_longer_file_uses_its_first_320_bytes(rig, runs):
    content = bytes(default_settings(startX=321, startY=77)) + b"\xff" * 700
    q = start(rig, runs, "long", settings=content)
    w = q.wait_window()
    assert q.boxes() == []
    assert w["rect"][:2] == [321, 77]
    assert q.close() == 0


def test_failing_presenter_start_shows_one_box_and_exits_0(rig, runs):
    q = start(rig, runs, "d3dfail", dlls=[WIN_DIR / "fake_d3d9" / "d3d9.dll"],
              dll_overrides="d3d9=n")
    box = q.wait_box()
    assert box["title"] == "Quovix"
    assert "Direct3D Error0 (0x00000000)" in box["texts"]
    assert len(q.boxes()) == 1
    w = q.window()
    assert w is not None and not w["visible"]
    q.dismiss(box)
    assert q.wait_exit() == 0
    assert q.stdout() == ""


@pytest.mark.parametrize("texture, text, released", [
    # The picture's texture, the presenter's last step: the device goes, nothing else ran.
    (1, "Quovix Error0 (0x8876017C)", ["release device", "release d3d"]),
    # The overlay's font texture: the input and the presenter before it are given back.
    (2, "DebugFont Error0 (0x8876017C)",
     ["release keyboard", "release directinput", "release texture", "release device",
      "release d3d"]),
], ids=["picture", "overlay"])
def test_failing_start_up_unwinds_what_started_and_exits_0(rig, runs, texture, text, released):
    q = Quovix(rig, f"texture{texture}", psp="fps 60\n",
               dlls=[WIN_DIR / "d3d9_proxy" / "d3d9.dll", WIN_DIR / "fake_dinput" / "dinput.dll"],
               dll_overrides="d3d9=n,b;dinput=n")
    q.env["QUOVIX_D3D9_FAIL_TEXTURE"] = str(texture)
    q.env["QUOVIX_FAKE_DINPUT_FAIL"] = "-1"  # its devices work, and their release is logged
    runs.append(q)
    q.start()
    box = q.wait_box()
    assert box["title"] == "Quovix"
    assert text in box["texts"]
    assert len(q.boxes()) == 1
    w = q.window()
    assert w is not None and not w["visible"]
    q.dismiss(box)
    assert q.wait_exit() == 0
    # What was started was stopped, the last first, and nothing after the failing step ran:
    # no link (no waiting line, the PSP's library never called), no capture folder, no
    # settings file.
    logs = []
    for name in ("fake_dinput.log", "d3d9_proxy.log"):
        path = q.dir / name
        logs += [l for l in (path.read_text().splitlines() if path.exists() else [])
                 if l.startswith("release ")]
    assert logs == released
    assert q.stdout() == ""
    assert q.psp_log() == []
    assert not (q.dir / "Capture").exists()
    assert not (q.dir / "Quovix.dat").exists()
