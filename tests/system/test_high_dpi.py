"""On a display at 150 % (144 DPI) the program draws at the display's own pixels: the main
window's client, the picture scaled once by Direct3D, the overlay's glyphs at a whole factor
anchored at the window's corners, and the settings window laid out and lettered for the DPI,
no text wider than its control."""
import pytest

import psp_sim
from harness import Quovix, Rig, default_settings, wait_for
from screen_pixels import waiting_ink
from settings_ui import CHECKS, PAGES, SETTINGS_CLASS, parse_record, start
# The thin frame and full screen, run here again at 150 %: each keeps the client, the
# rectangle and the z-order as at 100 %.
from test_picture import (test_alt_enter_twice_returns_rectangle_style_and_z_order,  # noqa: F401
                          test_f4_keeps_left_bottom_and_client_size, wait_picture)

DPI = 144
SCALE = DPI / 96
GLYPHS = 2  # round(144 / 96): the overlay's whole factor


@pytest.fixture(scope="module")
def rig():
    r = Rig("high_dpi", dpi=DPI)
    yield r
    r.close()


@pytest.fixture(scope="module")
def plain_rig():
    """A display at 100 %, for a window moved to another monitor."""
    r = Rig("high_dpi_96")
    yield r
    r.close()


@pytest.fixture(scope="module", params=[120, 144, 192])
def any_dpi_rig(request, rig):
    """A display at 125, 150 or 200 % (150 %: the module's own)."""
    if request.param == DPI:
        yield rig
        return
    r = Rig(f"high_dpi_{request.param}", dpi=request.param)
    yield r
    r.close()




def test_the_picture_fills_720_by_408_pixels_each_from_one_texel(rig, runs):
    q = Quovix(rig, "picture", settings=default_settings(),
               psp=psp_sim.scenario("fps 30", "format 3", "frames 8"))
    runs.append(q)
    q.start()
    w = q.wait_window()
    assert (w["client"][2], w["client"][3]) == (720, 408)

    def frame(p):
        return psp_sim.decode_frame_number(p.pixel, row=15, width=720, scale_y=SCALE)
    p = wait_picture(q, w, lambda p: frame(p) == 8, "frame 8 on screen")
    # Point sampling once, from the picture to the display's pixels: every pixel is exactly
    # the texel under its centre (a pixel on a texel edge may take either). A second, filtered
    # stretch would blend neighbours, which the noise of the picture shows at once.

    def texels(X, size):
        t = (X + 0.5) / SCALE
        return {min(int(t - 0.01), size - 1), min(int(t + 0.01), size - 1)}
    wrong = []
    for Y in range(0, 408, 7):
        for X in range(720):
            got = p.pixel(X, Y)
            if not any(got == psp_sim.expected_rgb(0x33, px, py, 8)
                       for px in texels(X, 480) for py in texels(Y, 272)):
                wrong.append((X, Y, got))
    assert not wrong, f"{len(wrong)} pixels are no texel of the frame, e.g. {wrong[:5]}"
    assert q.close() == 0


def test_overlay_glyphs_at_a_whole_factor_flush_with_the_corners_and_the_icon(rig, runs):
    q = Quovix(rig, "overlay", settings=default_settings())
    runs.append(q)
    q.start()
    w = q.wait_window()
    # The overlay's space is the back buffer over the factor (360 x 204): "WAITING" ends at
    # the right edge and the line of what it waits for is centred, each glyph pixel a 2 x 2
    # square.
    expected = {(GLYPHS * x + dx, GLYPHS * y + dy) for x, y in waiting_ink(360, 204)
                for dx in range(GLYPHS) for dy in range(GLYPHS)}
    wait_picture(q, w, lambda p: p.ink_points() == expected, "WAITING at twice the size")
    assert max(x for x, _ in expected) == 717  # the box's closing column fills 718-719
    # The icon's own 48 and 24-pixel images, not the 32 and 16 ones stretched.
    assert q.probe("icons", w["hwnd"]) == {"big": [48, 48], "small": [24, 24]}
    assert q.close() == 0


def test_a_turned_picture_keeps_its_texts_whole_at_one_glyph_pixel_a_pixel(rig, runs):
    # 408 pixels across: at twice the glyphs the line of what it waits for would not fit.
    q = Quovix(rig, "turned", settings=default_settings(startRotate=1))
    runs.append(q)
    q.start()
    w = q.wait_window()
    assert (w["client"][2], w["client"][3]) == (408, 720)
    wait_picture(q, w, lambda p: p.ink_points() == waiting_ink(408, 720), "WAITING at (365, 0)")
    assert q.close() == 0


def check_scaled_page(st, expected, dpi):
    """Every control of the shown page at its 96-DPI place scaled to the DPI (within a
    pixel), its font at the scaled height, no text wider than its control."""
    def scaled(v):
        return int(v * dpi / 96 + 0.5)
    ox, oy = st.origin
    got = st.page()
    for cid, cls, text, x, y, width, height, style, font in expected:
        c = got[cid]
        left, top, right, bottom = c["rect"]
        place = [left - ox, top - oy, right - left]
        want = [scaled(x), scaled(y), scaled(width)]
        if cls != "ComboBox":  # a combo box's height is its field's, made from its font
            place.append(bottom - top)
            want.append(scaled(height))
        assert all(abs(a - b) <= 1 for a, b in zip(place, want)), (cid, place, want)
        if font is None:
            continue
        f = c["font"]
        assert (f["height"], f["weight"]) == (scaled(font[1]), font[2]), cid
        if cls in ("Static", "Button") and c["title"]:
            # A label's text may fill it; a check box's starts after its box; a push
            # button's and a frame's lie inside their edges. The width measured is the
            # glyphs' advance, which ends with the last glyph's blank side bearing (a pixel
            # or two of the font): so much may pass the edge without clipping ink.
            edges = 0 if cls == "Static" else scaled(13) if cid in CHECKS else scaled(4)
            room = right - left - edges + scaled(2)
            assert f["text_width"] <= room, (cid, c["title"], f["text_width"], room)


def test_settings_window_laid_out_and_lettered_for_the_dpi(any_dpi_rig, runs, request):
    dpi = request.node.callspec.params["any_dpi_rig"]
    record = default_settings()
    fields = parse_record(record)
    st = start(any_dpi_rig, runs, "settings", settings=record)
    w = st.open()
    assert (w["client"][2], w["client"][3]) == (round(360 * dpi / 96), round(308 * dpi / 96))
    for index, page in enumerate(PAGES):
        if index:
            st.tab(index)
        check_scaled_page(st, page(fields), dpi)
    tab = st.controls()[0]
    left, top, right, bottom = tab["rect"]
    assert abs(right - left - 350 * dpi / 96) <= 1 and abs(bottom - top - 270 * dpi / 96) <= 1
    st.close_with_escape()
    assert st.q.close() == 0


def test_a_move_to_a_monitor_of_150_percent_lays_both_windows_out_again(plain_rig, runs):
    record = default_settings()
    fields = parse_record(record)
    st = start(plain_rig, runs, "moved", settings=record)
    q, main = st.q, st.main
    assert (main["client"][2], main["client"][3]) == (480, 272)
    assert q.probe("icons", main["hwnd"]) == {"big": [32, 32], "small": [16, 16]}
    q.probe("dpichange", main["hwnd"], DPI)
    main = wait_for(lambda: (lambda w: w if (w["client"][2], w["client"][3]) == (720, 408)
                             else None)(q.window()), 30, "the main window at 720 x 408")
    # The back buffer followed and the overlay's glyphs doubled.
    expected = {(GLYPHS * x + dx, GLYPHS * y + dy) for x, y in waiting_ink(360, 204)
                for dx in range(GLYPHS) for dy in range(GLYPHS)}
    wait_picture(q, main, lambda p: p.ink_points() == expected, "WAITING at twice the size")
    st.main = main
    w = st.open()
    q.probe("dpichange", w["hwnd"], DPI)
    w = wait_for(lambda: (lambda w: w if (w["client"][2], w["client"][3]) == (540, 462)
                          else None)(q.window(SETTINGS_CLASS)), 30, "the settings window at 150 %")
    st.origin = w["client_origin"]
    for index in (0, 1):
        if index:
            st.tab(index)
        check_scaled_page(st, PAGES[index](fields), DPI)
    st.close_with_escape()
    assert q.close() == 0
