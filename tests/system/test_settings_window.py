"""The settings window: opening and closing with ESC, the window itself, keyboard
navigation, page switching and the save button."""
import struct

import pytest

from harness import wait_for
from settings_ui import (G12, SETTINGS_CLASS, VK_ESCAPE, VK_TAB, parse_record, record, start)

WS_CAPTION_SYSMENU_VISIBLE = 0x10C80000
WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_THICKFRAME = 0x00020000, 0x00010000, 0x00040000


def test_window_opens_top_most_over_the_disabled_main_window(rig, runs):
    st = start(rig, runs, "open", settings=record(startX=120, startY=40))
    w = st.open()
    main = st.q.window()
    assert (w["title"], w["class"]) == ("QuovixSetting", SETTINGS_CLASS)
    assert w["style"] & WS_CAPTION_SYSMENU_VISIBLE == WS_CAPTION_SYSMENU_VISIBLE
    assert w["style"] & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME) == 0
    assert w["client"] == [0, 0, 360, 308]
    assert w["rect"][:2] == [main["rect"][0] + 50, main["rect"][1] + 50] == [170, 90]
    assert w["topmost"] and w["foreground"]
    assert not main["enabled"]
    tab = st.page()[0]
    assert tab["class"] == "SysTabControl32"
    assert tab["style"] == 0x54010000
    ox, oy = st.origin
    assert [tab["rect"][0] - ox, tab["rect"][1] - oy, tab["rect"][2] - ox, tab["rect"][3] - oy] \
        == [5, 5, 355, 275]
    assert (tab["font"]["face"], tab["font"]["height"], tab["font"]["weight"]) == G12
    st.close_with_escape()
    main = st.q.window()
    assert main["enabled"] and not main["topmost"]
    assert st.q.close() == 0


def test_escape_closes_whatever_has_the_focus_and_reopens_on_the_joy_page(rig, runs):
    st = start(rig, runs, "escape", settings=record(keyEnable=1))
    # (page, control to click) — a button, an open drop-down list, a check box, a number box
    targets = [(0, 100), (0, 165), (1, 260), (2, 319), (3, 411), (6, 700)]
    for page, cid in targets:
        st.open()
        assert 100 in st.controls(), "the window opens on the Joy page"
        if page:
            st.tab(page)
        st.q.probe("click", st.control(cid)["hwnd"])
        wait_for(lambda: st.q.probe("focused", st.w["hwnd"])["focus_id"] == cid, 10,
                 f"control {cid} to have the focus")
        st.close_with_escape()
        assert st.q.window()["enabled"]
    assert st.q.close() == 0


def test_tab_key_walks_the_controls_in_creation_order(rig, runs):
    st = start(rig, runs, "tabkey", settings=record(keyEnable=1))
    st.open()
    st.q.probe("click", st.control(100)["hwnd"])
    wait_for(lambda: st.q.probe("focused", st.w["hwnd"])["focus_id"] == 100, 10, "focus on 100")

    def walk(count, start):
        seen = [start]
        for _ in range(count):
            st.q.key(st.w["hwnd"], VK_TAB)
            moved = wait_for(lambda: (lambda f: [f] if f != seen[-1] else None)(
                st.q.probe("focused", st.w["hwnd"])["focus_id"]), 10, "the focus to move")
            seen.append(moved[0])
        return seen[1:]
    assert walk(23, 100) == list(range(101, 117)) + [161, 163, 165, 166, 999, 0, 100]
    st.tab(1)
    st.q.probe("click", st.control(999)["hwnd"])
    wait_for(lambda: st.q.probe("focused", st.w["hwnd"])["focus_id"] == 999, 10, "focus on 999")
    assert walk(19, 999) == [0] + list(range(240, 257)) + [260]
    st.close_with_escape()
    assert st.q.close() == 0


def test_save_writes_the_whole_record_and_closing_does_not(rig, runs):
    st = start(rig, runs, "save")
    st.open()
    st.tab(6)
    st.click(700)
    st.close_with_escape()
    assert not (st.q.dir / "Quovix.dat").exists(), "closing does not save"
    st.open()
    st.tab(5)
    st.pick(601, 4)
    st.save()
    expected = bytes(record(debugMode=1, pspTransferType=4))
    wait_for(lambda: (st.q.dir / "Quovix.dat").exists(), 10, "the settings file")
    assert st.saved() == expected, "edits of every page, the closed window's included"
    st.save()
    assert st.saved() == expected
    st.close_with_escape()
    assert st.q.close() == 0
    assert st.saved() == expected


def test_closing_sends_the_psp_settings_once_when_linked(rig, runs):
    from psp_sim import of_kind, value

    def sent(records):
        return [(value(r, "v1"), value(r, "v2")) for r in of_kind(records, "settings")]
    st = start(rig, runs, "linked", psp=["fps 0"])
    st.q.wait_psp(lambda r: len(of_kind(r, "pad")) >= 3, what="the link to come up")
    st.open()
    st.tab(5)
    st.pick(601, 4)
    st.pick(607, 63)
    st.pick(605, 0)
    st.close_with_escape()
    log = st.q.wait_psp(lambda r: len(sent(r)) >= 2 and r, what="the settings at closing")
    pads = len(of_kind(log, "pad"))
    log = st.q.wait_psp(lambda r: len(of_kind(r, "pad")) >= pads + 20 and r, what="more passes")
    assert sent(log) == [(0x10010001, 0x00004058), (0x3F040001, 0xFFFFFF58)]
    assert st.q.close() == 0


def test_closing_sends_nothing_while_unlinked(rig, runs):
    from psp_sim import of_kind
    st = start(rig, runs, "unlinked")
    st.open()
    st.tab(6)
    st.click(700)
    st.close_with_escape()
    st.open()
    st.close_with_escape()
    assert st.q.close() == 0
    assert of_kind(st.q.psp_log(), "settings") == []


def test_escape_does_nothing_while_a_recording_runs(rig, runs):
    VK_F12 = 0x7B
    st = start(rig, runs, "recording", settings=record(aviEnable=1), psp=["fps 30", "format 3"])
    capture = st.q.dir / "Capture"
    st.q.key(st.main["hwnd"], VK_F12)
    wait_for(lambda: list(capture.glob("*.avi")), 20, "the movie to start")
    st.press_escape()
    st.q.key(st.main["hwnd"], VK_F12)  # stops it; keys are taken in order
    st.press_escape()  # opens: no recording runs now, and the first ESC opened nothing
    st.w = st.q.wait_window(SETTINGS_CLASS)
    assert 100 in st.controls()
    st.close_with_escape()
    assert st.q.close() == 0


def test_joy_status_shows_again_on_every_new_page(rig, runs):
    names = ["BUTTON  ", "POV[0]  ", "POV[1]  ", "POV[2]  ", "POV[3]  ", "AXIS    ", "ROT     ",
             "AXIS-X  ", "AXIS-Y  ", "AXIS-Z  ", "ROT-X   ", "ROT-Y   ", "ROT-Z   "]
    idle = "".join(f"{n}0000\r\n" for n in names)  # no joystick attached
    st = start(rig, runs, "joystatus")
    for _ in range(2):
        st.open()
        wait_for(lambda: st.control(168)["title"] == idle, 15, "the status text")
        st.tab(2)
        st.tab(0)
        wait_for(lambda: st.control(168)["title"] == idle, 15, "the status text again")
        st.close_with_escape()
    assert st.q.close() == 0
