"""Settings that act on the picture at once, seen on the screen with the simulated PSP
streaming: the Filter page's gamma."""
import struct

import psp_sim
from harness import wait_for
from screen_pixels import grab_client
from settings_ui import record, start

MODE = 0x33  # 8888 frames, shown as 8888


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def gamma_table(percent):
    """The program's table for a gamma percentage (single-precision steps, as it computes)."""
    e = f32(100.0 / percent)
    return [min(255, int(f32(f32(j / 255.0) ** e) * 255.0 + 0.5)) for j in range(256)]


def shown(st, tables):
    """The picture when its visible part (the rows above the settings window and the
    columns right of it) shows a whole frame through the tables; None otherwise."""
    w = st.main
    p = grab_client(st.q.rig, w, st.q.dir / "shot.png")
    if not p:
        return None
    n = psp_sim.decode_frame_number(p.pixel, row=15)
    if n is None:
        return None
    points = [(x, y) for x in range(430, 480, 7) for y in range(40, 272, 23)]
    points += [(x, y) for x in range(0, 480, 37) for y in (18, 22)]
    for x, y in points:
        r, g, b = psp_sim.expected_rgb(MODE, x, y, n)
        if p.pixel(x, y) != (tables[0][r], tables[1][g], tables[2][b]):
            return None
    return n


def test_filter_page_changes_the_picture_at_once(rig, runs):
    st = start(rig, runs, "gamma", settings=record(), psp=["fps 30", "format 3"])
    identity = [list(range(256))] * 3
    wait_for(lambda: shown(st, identity), 30, "frames through gamma 1.00")
    st.open()
    st.tab(3)
    st.pick(411, 490)  # 5.00
    bright = [gamma_table(500)] * 3
    wait_for(lambda: shown(st, bright), 30, "frames through gamma 5.00")
    st.click(400)  # per channel: the three lists stand at 1.00
    wait_for(lambda: shown(st, identity), 30, "frames through gamma 1.00 again")
    st.pick(422, 0)  # green 0.10
    wait_for(lambda: shown(st, [identity[0], gamma_table(10), identity[2]]), 30,
             "green through gamma 0.10")
    st.close_with_escape()
    assert st.q.close() == 0


def test_keep_aspect_applies_from_the_next_pass(rig, runs):
    # A 480 x 400 client: with the aspect kept the picture is 272 rows high between black
    # bars of 64 rows; stretched, it fills the client.
    st = start(rig, runs, "aspect", settings=record(startHeight=400), psp=["fps 30", "format 3"])

    def top_strip(black):
        p = grab_client(st.q.rig, st.main, st.q.dir / "shot.png")
        if not p:
            return False
        lit = [p.pixel(x, y) != (0, 0, 0) for x in range(420, 480, 3) for y in range(0, 26, 2)]
        return not any(lit) if black else sum(lit) > len(lit) // 2
    wait_for(lambda: top_strip(black=False), 30, "the stretched picture")
    st.open()
    st.tab(2)
    st.click(300)
    wait_for(lambda: top_strip(black=True), 30, "the black bar above the fitted picture")
    st.click(300)
    wait_for(lambda: top_strip(black=False), 30, "the stretched picture again")
    st.close_with_escape()
    assert st.q.close() == 0
