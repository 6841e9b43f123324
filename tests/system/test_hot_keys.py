"""Hotkeys held down. While a key is held the keyboard repeats its key-down (here X's
auto-repeat on the rig's display, which Wine passes on as key-downs with bit 30 of lParam
set): only the first press of a hotkey acts."""
import subprocess
import time

import psp_sim
from harness import Quovix, default_settings, wait_for
from settings_ui import SETTINGS_CLASS
from test_capture import captures, press, rec_gone, rec_shown, wait_frames, VK_F12

HOLD_S = 2.0  # past X's repeat delay (660 ms by default): some 30 repeats at 25 a second


def hold(q, w, keysym):
    """Holds the key down on the main window, then lets go. The rig's display has no window
    manager: the X input focus is given to the window's X window by hand."""
    env = q.rig.env
    q.focus(w["hwnd"])
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quovix Ver"],
                           env=env, capture_output=True, text=True, check=True, timeout=30)
    subprocess.run(["xdotool", "windowfocus", "--sync", found.stdout.split()[0]], env=env,
                   check=True, timeout=30)
    subprocess.run(["xdotool", "keydown", keysym], env=env, check=True, timeout=30)
    try:
        time.sleep(HOLD_S)
    finally:
        subprocess.run(["xdotool", "keyup", keysym], env=env, check=True, timeout=30)


def start(rig, runs, name):
    q = Quovix(rig, name, settings=default_settings(aviEnable=1, aviFps=0),
               psp=psp_sim.scenario("format 3", "fps 30"))
    runs.append(q)
    q.start()
    return q, q.wait_window()


def test_held_f12_starts_one_recording(rig, runs):
    q, w = start(rig, runs, "held-f12")
    wait_frames(q, 5)
    hold(q, w, "F12")
    wait_for(lambda: rec_shown(q, w), 30, '"REC"')
    wait_frames(q, len(psp_sim.of_kind(q.psp_log(), "frame")) + 30)  # time for the repeats, had they toggled, to have begun more files
    assert rec_shown(q, w)
    press(q, w, VK_F12)
    wait_for(lambda: rec_gone(q, w), 30, '"REC" to go')
    assert len(captures(q, "avi")) == 1, [p.name for p in captures(q, "avi")]
    assert q.close() == 0


def settings_sent(q):
    return len(psp_sim.of_kind(q.psp_log(), "settings"))


def test_held_escape_opens_the_settings_once(rig, runs):
    q, w = start(rig, runs, "held-escape")
    wait_frames(q, 5)
    before = settings_sent(q)
    hold(q, w, "Escape")
    s = q.wait_window(SETTINGS_CLASS)
    # Repeats taken as presses would have closed it and opened it again some 25 times, and
    # each closing sends the settings to the PSP: it must be open, and stay open, over the
    # main window, with nothing sent.
    wait_frames(q, len(psp_sim.of_kind(q.psp_log(), "frame")) + 30)
    assert q.window(SETTINGS_CLASS)["hwnd"] == s["hwnd"]
    assert q.window(SETTINGS_CLASS)["visible"]
    assert not q.window()["enabled"]
    assert settings_sent(q) == before
    q.key(s["hwnd"], 0x1B)
    # The window is kept for the run: closing hides it.
    wait_for(lambda: not q.window(SETTINGS_CLASS)["visible"], 30, "the settings window to close")
    assert q.close() == 0
