"""The settings window: opening and closing with ESC, the window itself, keyboard
navigation and page switching."""
from harness import wait_for
from settings_ui import G12, SETTINGS_CLASS, VK_TAB, record, start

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
        wait_for(lambda: st.q.probe("focused", st.w["hwnd"])["focus_id"] == cid, 30,
                 f"control {cid} to have the focus")
        st.close_with_escape()
        assert st.q.window()["enabled"]
    assert st.q.close() == 0


def test_tab_key_walks_the_controls_in_creation_order(rig, runs):
    st = start(rig, runs, "tabkey", settings=record(keyEnable=1))
    st.open()
    st.q.probe("click", st.control(100)["hwnd"])
    wait_for(lambda: st.q.probe("focused", st.w["hwnd"])["focus_id"] == 100, 30, "focus on 100")

    def walk(count, start):
        seen = [start]
        for _ in range(count):
            st.q.key(st.w["hwnd"], VK_TAB)
            moved = wait_for(lambda: (lambda f: [f] if f != seen[-1] else None)(
                st.q.probe("focused", st.w["hwnd"])["focus_id"]), 30, "the focus to move")
            seen.append(moved[0])
        return seen[1:]
    assert walk(23, 100) == list(range(101, 117)) + [161, 163, 165, 166, 999, 0, 100]
    st.tab(1)
    st.q.probe("click", st.control(999)["hwnd"])
    wait_for(lambda: st.q.probe("focused", st.w["hwnd"])["focus_id"] == 999, 30, "focus on 999")
    assert walk(19, 999) == [0] + list(range(240, 257)) + [260]
    st.close_with_escape()
    assert st.q.close() == 0


def test_escape_does_nothing_while_a_recording_runs(rig, runs):
    VK_F12 = 0x7B
    st = start(rig, runs, "recording", settings=record(aviEnable=1), psp=["fps 30", "format 3"])
    capture = st.q.dir / "Capture"
    st.q.key(st.main["hwnd"], VK_F12)
    wait_for(lambda: list(capture.glob("*.avi")), 30, "the movie to start")
    st.press_escape()
    st.q.key(st.main["hwnd"], VK_F12)  # stops it; keys are taken in order
    st.open()  # opens: no recording runs now, and the first ESC opened nothing
    st.close_with_escape()
    assert st.q.close() == 0


def test_joy_status_shows_again_on_every_new_page(rig, runs):
    names = ["BUTTON  ", "POV[0]  ", "POV[1]  ", "POV[2]  ", "POV[3]  ", "AXIS    ", "ROT     ",
             "AXIS-X  ", "AXIS-Y  ", "AXIS-Z  ", "ROT-X   ", "ROT-Y   ", "ROT-Z   "]
    idle = "".join(f"{n}0000\r\n" for n in names)  # no joystick attached
    st = start(rig, runs, "joystatus")
    for _ in range(2):
        st.open()
        wait_for(lambda: st.control(168)["title"] == idle, 30, "the status text")
        st.tab(2)
        st.tab(0)
        wait_for(lambda: st.control(168)["title"] == idle, 30, "the status text again")
        st.close_with_escape()
    assert st.q.close() == 0


def test_opening_and_closing_hold_neither_the_pad_nor_the_picture(rig, runs):
    """The main loop sends a pad command every pass; the simulated PSP streams 60 frames a
    second. Counted in frames sent between two pad commands, a held main loop shows at once:
    building the Joy page and taking it down in one pass held it for 24 to 45 frames at the
    opening (and, with Wine's wait for a window manager, 125 at the closing); built, painted
    and taken down a few milliseconds a pass, the longest gap is a frame or two (a busy machine
    can stretch that to ten or more, so only a hold like the old ones fails)."""
    from psp_sim import longest_run_of_frames, of_kind
    st = start(rig, runs, "gaps", psp=["fps 60", "format 3", "transfer on"])
    st.q.wait_psp(lambda r: len(of_kind(r, "frame")) >= 30, what="frames")

    for _ in range(2):
        start_at = len(st.q.psp_log())
        st.open()
        st.close_with_escape()
        pads = len(of_kind(st.q.psp_log(), "pad"))
        log = st.q.wait_psp(lambda r: len(of_kind(r, "pad")) >= pads + 20 and r,
                            what="passes after the closing")
        during = log[start_at:]
        assert of_kind(during, "frame"), "frames came while the window opened and closed"
        assert longest_run_of_frames(during) <= 20
    assert st.q.close() == 0


def test_window_stays_top_most_above_the_main_window_whatever_band_that_takes(rig, runs):
    """The window belongs to the main window: brought forward, or moved into the top-most band
    and out of it by the Etc page, the main window stays below it, and it stays top-most."""
    st = start(rig, runs, "above")
    st.open()

    def order():
        return [(w["class"], w["topmost"]) for w in st.q.probe("list")
                if w["class"] in ("QuovixWindow", SETTINGS_CLASS)]
    st.q.focus(st.main["hwnd"])
    assert order() == [(SETTINGS_CLASS, 1), ("QuovixWindow", 0)]
    st.tab(2)
    st.click(301)
    assert order() == [(SETTINGS_CLASS, 1), ("QuovixWindow", 1)]
    st.click(301)
    assert order() == [(SETTINGS_CLASS, 1), ("QuovixWindow", 0)]
    st.close_with_escape()
    assert st.q.close() == 0
