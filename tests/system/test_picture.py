"""The picture and its overlay as the real program draws them, and the main window's hotkeys
and window modes, driven with real key presses and window messages."""
import random
import re

import pytest

import psp_sim
from harness import Quovix, default_settings, wait_for
from screen_pixels import WAITING_FOR, grab_client, read_text, text_ink, waiting_ink

VK_F1, VK_F4, VK_RETURN = 0x70, 0x73, 0x0D
WM_MENUCHAR = 0x0120
NORMAL_FRAME = 0x00CF0000
THIN_FRAME = 0x80840000
WS_POPUP = 0x80000000
FRAME_BITS = NORMAL_FRAME | THIN_FRAME


def start(rig, runs, name, **fields):
    q = Quovix(rig, name, settings=default_settings(**fields))
    runs.append(q)
    q.start()
    return q, q.wait_window()


def wait_picture(q, window, condition, what, timeout=30):
    shot = q.dir / "shot.png"

    def look():
        p = grab_client(q.rig, window, shot)
        return p if p and condition(p) else None
    return wait_for(look, timeout, what)


def wait_window_state(q, condition, what, timeout=30):
    return wait_for(lambda: (lambda w: w if w and condition(w) else None)(q.window()), timeout,
                    what)


def test_waiting_shows_without_a_psp_in_the_program_glyphs(rig, runs):
    q, w = start(rig, runs, "waiting")
    expected = waiting_ink()
    # The cleared picture blends to nothing: the only ink in the window is the text, ending
    # flush with the right edge of the 480-pixel picture, and the line of what it waits for.
    p = wait_picture(q, w, lambda p: p.ink_points() == expected, "WAITING at (437, 0)")
    assert read_text(p, 437, 0, 7) == "WAITING"
    assert read_text(p, 107, 132, len(WAITING_FOR)) == WAITING_FOR
    assert max(x for x, _ in expected) <= 478
    assert all(p.pixel(x, y) == (0, 0, 0) for x in range(480) for y in range(272)
               if (x, y) not in expected)
    assert q.close() == 0


def test_turned_picture_right_aligns_on_272(rig, runs):
    q, w = start(rig, runs, "turned", startRotate=1)
    assert (w["client"][2], w["client"][3]) == (272, 480)
    wait_picture(q, w, lambda p: p.ink_points() == waiting_ink(272, 480), "WAITING at (229, 0)")
    assert q.close() == 0


def test_f1_toggles_the_format_line(rig, runs):
    q, w = start(rig, runs, "f1")
    waiting = waiting_ink()
    wait_picture(q, w, lambda p: p.ink_points() == waiting, "WAITING alone")
    q.key(w["hwnd"], VK_F1)
    # With the link down the frame has no format: line 1 names it UNKNOWN.
    both = waiting | text_ink("UNKNOWN", 437, 7)
    wait_picture(q, w, lambda p: p.ink_points() == both, "UNKNOWN under WAITING")
    q.key(w["hwnd"], VK_F1)
    wait_picture(q, w, lambda p: p.ink_points() == waiting, "the format line hidden again")
    assert q.close() == 0


def test_other_function_keys_do_nothing(rig, runs):
    q, w = start(rig, runs, "otherkeys")
    waiting = waiting_ink()
    wait_picture(q, w, lambda p: p.ink_points() == waiting, "WAITING alone")
    for vk in (0x74, 0x75, 0x76, 0x77, 0x78, 0x79):  # F5 to F10 (F2: test_stats_panel.py)
        q.key(w["hwnd"], vk)
    q.key(w["hwnd"], VK_F1)  # a hotkey after them: they were all taken before it
    wait_picture(q, w, lambda p: p.ink_points() == waiting | text_ink("UNKNOWN", 437, 7),
                 "the format line of F1")
    after = q.window()
    assert (after["rect"], after["style"], after["topmost"]) == (w["rect"], w["style"],
                                                                w["topmost"])
    assert q.close() == 0


def test_keep_aspect_paints_only_the_fitted_rectangle(rig, runs):
    # Client 480 x 400: the fitted 480 x 272 picture sits 64 rows down, drawn 1:1.
    q, w = start(rig, runs, "aspect", keepAspect=1, startHeight=400)
    assert (w["client"][2], w["client"][3]) == (480, 400)
    shifted = {(x, y + 64) for x, y in waiting_ink()}
    wait_picture(q, w, lambda p: p.ink_points() == shifted, "WAITING in the fitted rectangle")
    assert q.close() == 0


def test_stretched_picture_fills_the_client(rig, runs):
    # Without keepAspect a 480 x 544 client shows every picture row twice (the stretch
    # filters, so the doubled rows are found at half white and above).
    q, w = start(rig, runs, "stretch", startHeight=544)
    doubled = {(x, 2 * y + d) for x, y in waiting_ink() for d in (0, 1)}
    wait_picture(q, w, lambda p: p.ink_points(128) == doubled,
                 "WAITING stretched to double height")
    assert q.close() == 0


@pytest.mark.parametrize("top_most", [0, 1])
def test_f4_keeps_left_bottom_and_client_size(rig, runs, top_most):
    q, w = start(rig, runs, "f4", startY=300, topMost=top_most)
    left, bottom, client = w["rect"][0], w["rect"][3], w["client"]
    assert w["style"] & FRAME_BITS == NORMAL_FRAME
    q.key(w["hwnd"], VK_F4)
    # The style changes a moment before the window moves: wait until it has done both.
    thin = wait_window_state(q, lambda v: v["style"] & FRAME_BITS == THIN_FRAME
                             and v["rect"] != w["rect"], "the thin frame")
    assert thin["rect"][0] == left and thin["rect"][3] == bottom
    assert thin["client"] == client
    assert thin["rect"][1] > w["rect"][1]  # the thinner frame moves the top edge down
    assert thin["topmost"] == top_most and thin["visible"] == 1
    q.key(w["hwnd"], VK_F4)
    back = wait_window_state(q, lambda v: v["style"] & FRAME_BITS == NORMAL_FRAME
                             and v["rect"] != thin["rect"], "the normal frame")
    assert back["rect"] == w["rect"] and back["client"] == client
    assert back["topmost"] == top_most
    assert q.close() == 0


@pytest.mark.parametrize("top_most, borderless", [(0, False), (1, False), (0, True)])
def test_alt_enter_twice_returns_rectangle_style_and_z_order(rig, runs, top_most, borderless):
    q, w = start(rig, runs, "altenter", startX=150, startY=120, topMost=top_most)
    if borderless:
        q.key(w["hwnd"], VK_F4)
        w = wait_window_state(q, lambda v: v["style"] & FRAME_BITS == THIN_FRAME
                              and v["rect"] != w["rect"], "thin frame")
    q.key(w["hwnd"], VK_RETURN, alt=True)
    # The style changes a moment before the window moves: wait until it has done both.
    full = wait_window_state(q, lambda v: v["style"] & FRAME_BITS == WS_POPUP
                             and v["rect"] != w["rect"], "full screen")
    assert full["rect"] == [0, 0, 1280, 1024]
    assert full["topmost"] == 1
    q.key(w["hwnd"], VK_RETURN, alt=True)
    back = wait_window_state(q, lambda v: v["style"] & FRAME_BITS != WS_POPUP
                             and v["rect"] != full["rect"], "a framed window")
    assert back["style"] & FRAME_BITS == w["style"] & FRAME_BITS
    assert back["rect"] == w["rect"]
    assert back["topmost"] == top_most
    assert q.close() == 0


def test_menu_char_closes_the_menu(rig, runs):
    q, w = start(rig, runs, "menuchar")
    assert q.send(w["hwnd"], WM_MENUCHAR, ord("x"), 0) == 0x10000
    assert q.close() == 0


# --- with the simulated PSP streaming ---

VK_F3 = 0x72


def screen_point(rotation, px, py):
    """Where the picture's pixel (px, py) lands in the back buffer for a rotation
    (clockwise turns)."""
    return [(px, py), (271 - py, px), (479 - px, 271 - py), (py, 479 - px)][rotation]


def shown_frame(p, rotation):
    """The frame number of the bar in the picture's rows 0-15, read in picture coordinates
    on row 15, below the two status lines."""
    def rgb(px, py):
        return p.pixel(*screen_point(rotation, px, py))
    return psp_sim.decode_frame_number(rgb, row=15)


def start_psp(rig, runs, name, psp, **fields):
    q = Quovix(rig, name, settings=default_settings(**fields), psp=psp)
    runs.append(q)
    q.start()
    return q, q.wait_window()


@pytest.mark.parametrize("rotation", [0, 1, 2, 3])
def test_each_rotation_turns_the_picture_clockwise(rig, runs, rotation):
    # Eight frames, then the picture stays: the last frame is what the window shows.
    q, w = start_psp(rig, runs, f"rot{rotation}", psp_sim.scenario("fps 30", "format 3",
                                                                   "frames 8"),
                     startRotate=rotation)
    size = (272, 480) if rotation & 1 else (480, 272)
    assert (w["client"][2], w["client"][3]) == size
    p = wait_picture(q, w, lambda p: shown_frame(p, rotation) == 8, "frame 8 on screen")
    mode = 0x33
    rnd = random.Random(rotation)
    points = [(0, 16), (479, 16), (0, 271), (479, 271), (240, 136)]
    points += [(rnd.randrange(480), rnd.randrange(16, 272)) for _ in range(60)]
    wrong = [(px, py) for px, py in points
             if p.pixel(*screen_point(rotation, px, py)) != psp_sim.expected_rgb(mode, px, py, 8)]
    assert not wrong, f"{len(wrong)} of {len(points)} sample points differ, e.g. {wrong[:5]}"
    assert q.close() == 0


def test_f1_shows_rate_and_format_name_and_f3_turns_transfer_off(rig, runs):
    # Pixels in 8888 while the status names the frame's display format, 0565.
    q, w = start_psp(rig, runs, "status", psp_sim.scenario("fps 30", "format 3",
                                                           "display_format 0"))
    wait_picture(q, w, lambda p: shown_frame(p, 0) is not None, "frames on screen")
    q.key(w["hwnd"], VK_F1)
    p = wait_picture(q, w, lambda p: re.fullmatch(r"FPS [ \d]\d\.\d", read_text(p, 431, 0, 8))
                     and read_text(p, 431, 7, 8) == "ARGB0565", "the frame rate and format")

    q.key(w["hwnd"], VK_F3)
    settings = q.wait_psp(lambda r: [s for s in psp_sim.of_kind(r, "settings")
                                     if not psp_sim.value(s, "v1") & 1],
                          what="a settings command with transfer off")
    first = psp_sim.of_kind(q.psp_log(), "settings")[0]
    assert psp_sim.value(settings[0], "v1") == psp_sim.value(first, "v1") ^ 1
    p = wait_picture(q, w, lambda p: read_text(p, 431, 0, 8) == "DISP OFF", "DISP OFF")
    # The picture freezes on the last frame converted.
    frozen = shown_frame(p, 0)
    assert frozen is not None
    p = wait_picture(q, w, lambda p: read_text(p, 431, 0, 8) == "DISP OFF", "DISP OFF again")
    assert shown_frame(p, 0) == frozen
    q.key(w["hwnd"], VK_F3)
    wait_picture(q, w, lambda p: (shown_frame(p, 0) or 0) > frozen, "frames flowing again")
    assert q.close() == 0


def test_psp_text_message_shows_at_the_top_left(rig, runs):
    # The PSP sends its text over and over so that a screenshot catches a pass showing it.
    texts = [f'text at_ms {1000 + 2 * i} "HELLO PC"' for i in range(2000)]
    q, w = start_psp(rig, runs, "text", psp_sim.scenario("fps 20", *texts))
    wait_picture(q, w, lambda p: read_text(p, 0, 0, 8) == "HELLO PC", "the PSP's text at (0, 0)")
    assert q.close() == 0


def test_link_lost_clears_the_picture_and_shows_waiting(rig, runs):
    q, w = start_psp(rig, runs, "unplug", psp_sim.scenario("fps 30", "format 0",
                                                           "unplug at_frame 10"))
    wait_picture(q, w, lambda p: shown_frame(p, 0) is not None, "frames on screen")
    waiting = waiting_ink()
    wait_picture(q, w, lambda p: p.ink_points() == waiting and
                 all(p.pixel(x, y) == (0, 0, 0) for x in range(0, 480, 7)
                     for y in range(0, 272, 5) if (x, y) not in waiting),
                 "a black picture with WAITING")
    assert q.close() == 0
