"""The picture and its overlay as the real program draws them, and the main window's hotkeys
and window modes, driven with real key presses and window messages."""
import pytest

from harness import Quovix, default_settings, wait_for
from screen_pixels import grab_client, read_text, text_ink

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


def wait_picture(q, window, condition, what, timeout=20):
    shot = q.dir / "shot.png"

    def look():
        p = grab_client(q.rig, window, shot)
        return p if p and condition(p) else None
    return wait_for(look, timeout, what)


def wait_window_state(q, condition, what, timeout=15):
    return wait_for(lambda: (lambda w: w if w and condition(w) else None)(q.window()), timeout,
                    what)


def test_waiting_shows_without_a_psp_in_the_program_glyphs(rig, runs):
    q, w = start(rig, runs, "waiting")
    expected = text_ink("WAITING", 437, 0)
    # The cleared picture blends to nothing: the only ink in the window is the text, ending
    # flush with the right edge of the 480-pixel picture.
    p = wait_picture(q, w, lambda p: p.ink_points() == expected, "WAITING at (437, 0)")
    assert read_text(p, 437, 0, 7) == "WAITING"
    assert max(x for x, _ in expected) <= 478
    assert all(p.pixel(x, y) == (0, 0, 0) for x in range(480) for y in range(272)
               if (x, y) not in expected)
    assert q.close() == 0


def test_f1_toggles_the_format_line(rig, runs):
    q, w = start(rig, runs, "f1")
    waiting = text_ink("WAITING", 437, 0)
    wait_picture(q, w, lambda p: p.ink_points() == waiting, "WAITING alone")
    q.key(w["hwnd"], VK_F1)
    # With the link down the frame has no format: line 1 names it UNKNOWN.
    both = waiting | text_ink("UNKNOWN", 437, 7)
    wait_picture(q, w, lambda p: p.ink_points() == both, "UNKNOWN under WAITING")
    q.key(w["hwnd"], VK_F1)
    wait_picture(q, w, lambda p: p.ink_points() == waiting, "the format line hidden again")
    assert q.close() == 0


def test_keep_aspect_paints_only_the_fitted_rectangle(rig, runs):
    # Client 480 x 400: the fitted 480 x 272 picture sits 64 rows down, drawn 1:1.
    q, w = start(rig, runs, "aspect", keepAspect=1, startHeight=400)
    assert (w["client"][2], w["client"][3]) == (480, 400)
    shifted = {(x, y + 64) for x, y in text_ink("WAITING", 437, 0)}
    wait_picture(q, w, lambda p: p.ink_points() == shifted, "WAITING in the fitted rectangle")
    assert q.close() == 0


def test_stretched_picture_fills_the_client(rig, runs):
    # Without keepAspect a 480 x 544 client shows every picture row twice (the stretch
    # filters, so the doubled rows are found at half white and above).
    q, w = start(rig, runs, "stretch", startHeight=544)
    doubled = {(x, 2 * y + d) for x, y in text_ink("WAITING", 437, 0) for d in (0, 1)}
    wait_picture(q, w, lambda p: p.ink_points(128) == doubled,
                 "WAITING stretched to double height")
    assert q.close() == 0


@pytest.mark.parametrize("top_most", [0, 1])
def test_f4_keeps_left_bottom_and_client_size(rig, runs, top_most):
    q, w = start(rig, runs, "f4", startY=300, topMost=top_most)
    left, bottom, client = w["rect"][0], w["rect"][3], w["client"]
    assert w["style"] & FRAME_BITS == NORMAL_FRAME
    q.key(w["hwnd"], VK_F4)
    thin = wait_window_state(q, lambda v: v["style"] & FRAME_BITS == THIN_FRAME, "the thin frame")
    assert thin["rect"][0] == left and thin["rect"][3] == bottom
    assert thin["client"] == client
    assert thin["rect"][1] > w["rect"][1]  # the thinner frame moves the top edge down
    assert thin["topmost"] == top_most and thin["visible"] == 1
    q.key(w["hwnd"], VK_F4)
    back = wait_window_state(q, lambda v: v["style"] & FRAME_BITS == NORMAL_FRAME,
                             "the normal frame")
    assert back["rect"] == w["rect"] and back["client"] == client
    assert back["topmost"] == top_most
    assert q.close() == 0


@pytest.mark.parametrize("top_most, borderless", [(0, False), (1, False), (0, True)])
def test_alt_enter_twice_returns_rectangle_style_and_z_order(rig, runs, top_most, borderless):
    q, w = start(rig, runs, "altenter", startX=150, startY=120, topMost=top_most)
    if borderless:
        q.key(w["hwnd"], VK_F4)
        w = wait_window_state(q, lambda v: v["style"] & FRAME_BITS == THIN_FRAME, "thin frame")
    q.key(w["hwnd"], VK_RETURN, alt=True)
    full = wait_window_state(q, lambda v: v["style"] & FRAME_BITS == WS_POPUP, "full screen")
    assert full["rect"] == [0, 0, 1280, 1024]
    assert full["topmost"] == 1
    q.key(w["hwnd"], VK_RETURN, alt=True)
    back = wait_window_state(q, lambda v: v["style"] & FRAME_BITS != WS_POPUP, "a framed window")
    assert back["style"] & FRAME_BITS == w["style"] & FRAME_BITS
    assert back["rect"] == w["rect"]
    assert back["topmost"] == top_most
    assert q.close() == 0


def test_menu_char_closes_the_menu(rig, runs):
    q, w = start(rig, runs, "menuchar")
    assert q.send(w["hwnd"], WM_MENUCHAR, ord("x"), 0) == 0x10000
    assert q.close() == 0
