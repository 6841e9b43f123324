"""The input devices of the real program under Wine: DirectInput start-up, and real key
presses (SendInput, which reaches DirectInput's keyboard) reaching the simulated PSP as the
pad commands' button word."""
import subprocess

import pytest

import psp_sim
from harness import WIN_DIR, Quovix, default_settings

# Virtual keys and the PSP bits of the slots their default DirectInput keys are assigned to.
VK_X, VK_Z, VK_A = 0x58, 0x5A, 0x41
CIRCLE, CROSS, SQUARE = 0x2000, 0x4000, 0x8000
CENTRED = 0x00800080
PSP = psp_sim.scenario("fps 0", "log_pad all")
QUIET_PASSES = 150  # pad commands watched to see that a key changes nothing

WM_DEVICECHANGE = 0x0219
DBT_DEVICEARRIVAL = 0x8000


def start(rig, runs, name, **kw):
    q = Quovix(rig, name, **kw)
    runs.append(q)
    return q.start()


@pytest.mark.parametrize("inactive", [0, 1], ids=["foreground", "background"])
def test_directinput_starts_without_a_box_and_shuts_down(rig, runs, inactive):
    q = start(rig, runs, f"init{inactive}", settings=default_settings(inactiveInput=inactive))
    w = q.wait_window()
    assert q.boxes() == []
    # A device arrival makes the devices enumerate again (Wine has no joystick to add).
    q.post(w["hwnd"], WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0)
    q.wait_window()
    assert q.boxes() == []
    assert q.close() == 0


@pytest.mark.parametrize("step, released", [
    (0, []),
    (1, ["release directinput"]),
    (2, ["release keyboard", "release directinput"]),
    (3, ["release keyboard", "release directinput"]),
])
def test_failing_start_up_step_shows_its_box_and_releases_what_exists(rig, runs, step, released):
    q = Quovix(rig, f"fail{step}", dlls=[WIN_DIR / "fake_dinput" / "dinput.dll"],
               dll_overrides="dinput=n")
    q.env["QUOVIX_FAKE_DINPUT_FAIL"] = str(step)
    runs.append(q)
    q.start()
    box = q.wait_box()
    assert box["title"] == "Quovix"
    assert f"DirectInput Error{step} (0x8004000{step})" in box["texts"]
    assert [b["text"] for b in box["buttons"]] == ["OK"]
    assert len(q.boxes()) == 1
    w = q.window()
    assert w is not None and not w["visible"]
    q.dismiss(box)
    assert q.wait_exit() == 0
    log = q.dir / "fake_dinput.log"
    assert (log.read_text().splitlines() if log.exists() else []) == released


def pads(records):
    """(button word, analog word) of every pad command so far."""
    return [(psp_sim.value(r, "v1"), psp_sim.value(r, "v2"))
            for r in psp_sim.of_kind(records, "pad") if r["result"] == 24]


def start_linked(rig, runs, name, **fields):
    q = start(rig, runs, name, settings=default_settings(**fields), psp=PSP)
    w = q.wait_window()
    q.focus(w["hwnd"])
    first = q.wait_psp(pads, what="the first pad command")[0]
    assert first == (0, CENTRED)
    return q, w["hwnd"]


def wait_buttons(q, word, what):
    q.wait_psp(lambda r: pads(r) and pads(r)[-1][0] == word, what=what)


def quiet_after(q, what):
    """The button words of the next QUIET_PASSES pad commands."""
    start_count = len(pads(q.psp_log()))
    q.wait_psp(lambda r: len(pads(r)) >= start_count + QUIET_PASSES, what=what)
    return {b for b, _ in pads(q.psp_log())[start_count:]}


def test_held_keys_reach_the_psp_and_are_let_go(rig, runs):
    q, hwnd = start_linked(rig, runs, "keys", keyEnable=1)
    q.key(hwnd, VK_X, "down")
    wait_buttons(q, CIRCLE, "X down as circle")
    q.key(hwnd, VK_Z, "down")
    wait_buttons(q, CIRCLE | CROSS, "X and Z down together")
    q.key(hwnd, VK_X, "up")
    wait_buttons(q, CROSS, "X let go")
    q.key(hwnd, VK_Z, "up")
    wait_buttons(q, 0, "every key let go")
    assert {a for _, a in pads(q.psp_log())} == {CENTRED}  # no joystick: stick centred
    assert q.close() == 0


def test_keys_do_nothing_with_the_keyboard_off(rig, runs):
    # Background input, so that the keyboard is certainly read whatever the activation.
    q, hwnd = start_linked(rig, runs, "keyoff", keyEnable=0, inactiveInput=1)
    q.key(hwnd, VK_X, "down")
    q.key(hwnd, VK_Z, "down")
    assert quiet_after(q, "pad commands with the keys held") == {0}
    q.key(hwnd, VK_X, "up")
    q.key(hwnd, VK_Z, "up")
    assert q.close() == 0


def test_another_active_window_stops_the_keyboard_unless_background(rig, runs):
    q, hwnd = start_linked(rig, runs, "foreground", keyEnable=1, inactiveInput=0)
    q.key(hwnd, VK_X, "down")
    wait_buttons(q, CIRCLE, "X down")
    with q.steal_focus() as other:
        # The keyboard is given up with the foreground: X reads as up although held.
        wait_buttons(q, 0, "no key down while another window is active")
        q.key(other.hwnd, VK_Z, "down")
        assert quiet_after(q, "pad commands while inactive") == {0}
        q.key(other.hwnd, VK_Z, "up")
        q.key(other.hwnd, VK_X, "up")
    # Active again: the keyboard is read again.
    q.focus(hwnd)
    q.key(hwnd, VK_A, "down")
    wait_buttons(q, SQUARE, "A after activation")
    q.key(hwnd, VK_A, "up")
    wait_buttons(q, 0, "every key let go")
    assert q.close() == 0


def test_background_input_keeps_reading_while_inactive(rig, runs):
    q, hwnd = start_linked(rig, runs, "background", keyEnable=1, inactiveInput=1)
    q.key(hwnd, VK_X, "down")
    wait_buttons(q, CIRCLE, "X down")
    with q.steal_focus() as other:
        q.key(other.hwnd, VK_Z, "down")
        wait_buttons(q, CIRCLE | CROSS, "Z pressed while another window is active")
        q.key(other.hwnd, VK_X, "up")
        wait_buttons(q, CROSS, "X let go while another window is active")
        q.key(other.hwnd, VK_Z, "up")
        wait_buttons(q, 0, "every key let go")
    assert q.close() == 0


# Keys as the X server gets them (XTest), taps of a few milliseconds in a row, faster than
# the refresh, while the PSP streams at 30 frames a second (half the passes present, and in
# Windows' mode each of those waits in Present for the retrace).
SEQUENCE = "xzasxxzsazxs"
KEY_BITS = {"x": CIRCLE, "z": CROSS, "a": SQUARE, "s": 0x1000}
TAP_S = 0.004


def transitions(words):
    """("down"|"up", bit) of each button's change from one logged state to the next, in
    order; within one command the releases before the presses (each tap lets go before the
    next key goes down)."""
    out = []
    for a, b in zip(words, words[1:]):
        for bit in KEY_BITS.values():
            if a & bit and not b & bit:
                out.append(("up", bit))
        for bit in KEY_BITS.values():
            if b & bit and not a & bit:
                out.append(("down", bit))
    return out


@pytest.mark.parametrize("mode", ["wine", "windows"])
def test_every_press_and_release_of_a_fast_key_sequence_reaches_the_psp(rig, runs, mode):
    q = Quovix(rig, f"keyseq-{mode}", settings=default_settings(keyEnable=1),
               psp=psp_sim.scenario("fps 30", "format 3", "transfer on", "log_pad changes"),
               windows_mode=mode == "windows")
    runs.append(q)
    q.start()
    w = q.wait_window()
    q.focus(w["hwnd"])
    q.wait_psp(lambda r: len(psp_sim.of_kind(r, "frame")) >= 10, 60, "frames")
    mark = len(pads(q.psp_log()))
    # Without a window manager the X server gives the keys to the window under the pointer.
    x, y = q.probe("info", w["hwnd"])["client_origin"]
    chain = ["mousemove", str(x + 100), str(y + 100), "sleep", "0.2"]
    for key in SEQUENCE:
        chain += ["keydown", key, "sleep", str(TAP_S), "keyup", key, "sleep", str(TAP_S)]
    subprocess.run(["xdotool", *chain], env=rig.env, check=True, timeout=30)
    expected = [(how, KEY_BITS[k]) for k in SEQUENCE for how in ("down", "up")]

    def seen(records):
        words = [b for b, _ in pads(records)[max(mark - 1, 0):]]
        return transitions(words) if len(transitions(words)) >= len(expected) else None
    assert q.wait_psp(seen, 30, "every press and release") == expected
    assert q.close() == 0
