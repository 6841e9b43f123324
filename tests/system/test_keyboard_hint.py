"""The first start of a new user: keyboard input is off until it is ticked on the Key page, so
the first key of the key map pressed on the main window brings up two overlay lines that say
so and where to turn it on, once a run, for a few seconds. Read from the screen in the
program's own glyphs, with the simulated PSP's log of pad commands beside it."""
import re
from pathlib import Path

import psp_sim
from harness import Quovix, default_settings, wait_for
from screen_pixels import grab_client, text_ink

VK_X = 0x58
CIRCLE = 0x2000
PSP = psp_sim.scenario("fps 0", "log_pad all")  # no frames: a black picture under the text
QUIET_PASSES = 150  # pad commands watched to see that nothing comes up
LOOKS = 3           # screenshots taken to see that nothing comes up

HEADER = Path(__file__).resolve().parents[2] / "src/input/keyboard_hint.h"


def hint_lines():
    """The hint's lines as the program's source gives them."""
    body = re.search(r"KeyboardHintText\[\] =\s*((?:\"[^\"]*\"\s*)+);", HEADER.read_text())
    text = "".join(re.findall(r'"([^"]*)"', body.group(1))).replace("\\n", "\n")
    return text.split("\n")


LINES = hint_lines()
# Two lines at the picture's bottom left: the whole ink of a picture that shows nothing else.
HINT_INK = set().union(*(text_ink(line, 0, 272 - 7 * (len(LINES) - i))
                         for i, line in enumerate(LINES)))


def pads(records):
    return [psp_sim.value(r, "v1") for r in psp_sim.of_kind(records, "pad") if r["result"] == 24]


def start_linked(rig, runs, name, **fields):
    q = Quovix(rig, name, settings=default_settings(**fields) if fields else None, psp=PSP)
    runs.append(q)
    q.start()
    w = q.wait_window()
    assert (w["client"][2], w["client"][3]) == (480, 272)
    q.focus(w["hwnd"])
    q.wait_psp(pads, what="the first pad command")
    return q, w


def ink(q, w):
    p = grab_client(q.rig, w, q.dir / "shot.png")
    return p.ink_points() if p else None


def passes_after(q, what):
    """The button words of the next QUIET_PASSES pad commands."""
    first = len(pads(q.psp_log()))
    q.wait_psp(lambda r: len(pads(r)) >= first + QUIET_PASSES, what=what)
    return set(pads(q.psp_log())[first:])


def nothing_shows(q, w):
    return all(ink(q, w) == set() for _ in range(LOOKS))


def test_first_key_with_keyboard_input_off_shows_the_hint_once(rig, runs):
    assert len(LINES) == 2 and LINES[0].startswith("Keyboard input is off")
    # No settings file: the defaults, keyboard input off.
    q, w = start_linked(rig, runs, "hint")
    assert nothing_shows(q, w)
    q.key(w["hwnd"], VK_X, "down")  # circle's key in the default map
    wait_for(lambda: ink(q, w) == HINT_INK, 30, "the hint at the bottom left")
    assert passes_after(q, "pad commands with X held") == {0}
    q.key(w["hwnd"], VK_X, "up")
    # It goes after a few seconds and does not come back for the rest of the run.
    wait_for(lambda: ink(q, w) == set(), 60, "the hint to go")
    q.key(w["hwnd"], VK_X, "down")
    assert passes_after(q, "pad commands with X held again") == {0}
    assert nothing_shows(q, w)
    q.key(w["hwnd"], VK_X, "up")
    assert not (q.dir / "Quovix.dat").exists()  # the settings file is not touched
    assert q.close() == 0


def test_keyboard_input_on_sends_the_button_and_shows_no_hint(rig, runs):
    q, w = start_linked(rig, runs, "nohint", keyEnable=1)
    q.key(w["hwnd"], VK_X, "down")
    q.wait_psp(lambda r: pads(r) and pads(r)[-1] == CIRCLE, what="X down as circle")
    assert nothing_shows(q, w)
    q.key(w["hwnd"], VK_X, "up")
    q.wait_psp(lambda r: pads(r) and pads(r)[-1] == 0, what="X let go")
    assert q.close() == 0


def test_keys_typed_into_another_window_show_no_hint(rig, runs):
    # Background input reads the keyboard while another window is active: only the main
    # window's keys bring the hint up.
    q, w = start_linked(rig, runs, "elsewhere", inactiveInput=1)
    with q.steal_focus() as other:
        q.key(other.hwnd, VK_X, "down")
        assert passes_after(q, "pad commands while another window is active") == {0}
        assert nothing_shows(q, w)
        q.key(other.hwnd, VK_X, "up")
    assert q.close() == 0
