"""A pass draws and presents only when something on the screen changes, under Wine (the d3d9
proxy beside the program counts the Presents and plays no retrace): a waiting program
presents only now and then, a stream is presented once a frame while the loop keeps its pass
rate (one pad command a pass), and a window resized or uncovered is drawn again."""
import psp_sim
from harness import D3D9_PROXY, Quovix, default_settings, wait_for
from screen_pixels import grab_client, text_ink
from test_windows_mode import stats_now

VK_RETURN = 0x0D


def start(rig, runs, name, psp=None):
    q = Quovix(rig, name, settings=default_settings(), psp=psp, dlls=[D3D9_PROXY],
               dll_overrides="d3d9=n,b")
    runs.append(q)
    q.start()
    return q, q.wait_window()


def picture(q, window, condition, what):
    shot = q.dir / "shot.png"

    def look():
        p = grab_client(q.rig, window, shot)
        return p if p and condition(p) else None
    return wait_for(look, 30, what)


def top_ink(p, height):
    """The ink of the picture's status line (the top rows; the keyboard hint may show at the
    bottom for its first seconds)."""
    return sorted((x, y) for x, y in p.ink_points() if y < height)


def test_waiting_presents_rarely_and_a_resized_or_uncovered_window_is_drawn_again(rig, runs):
    q, w = start(rig, runs, "redraw_wait")
    waiting = text_ink("WAITING", 437, 0)
    picture(q, w, lambda p: top_ink(p, 14) == sorted(waiting), "WAITING")
    s0, _ = stats_now(q)
    wait_for(lambda: q.proxy_stats()["run_ms"] >= s0["run_ms"] + 3000, 60, "3 s more")
    s1, _ = stats_now(q)
    seconds = (s1["run_ms"] - s0["run_ms"]) / 1000
    # Nothing changes while waiting: a few Presents a second at most (60 passes a second).
    assert (s1["presents"] - s0["presents"]) / seconds <= 4, (s0, s1)

    # Full screen: the client is resized and the picture is drawn again, stretched over it.
    q.focus(w["hwnd"])
    q.key(w["hwnd"], VK_RETURN, alt=True)
    full = wait_for(lambda: (lambda v: v if v and v["client"][2] > 480 else None)(q.window()),
                    30, "full screen")
    sx, sy = full["client"][2] / 480, full["client"][3] / 272
    rows = int(14 * sy)
    stretched = picture(q, full, lambda p: len(top_ink(p, rows)) > len(waiting),
                        "WAITING stretched")
    ink = top_ink(stretched, rows)
    xs = [x for x, _ in ink]
    ys = [y for _, y in ink]
    assert min(xs) >= int(437 * sx) - 2 and max(ys) <= int(7 * sy) + 2, (min(xs), max(ys))

    # Covered by another window and uncovered: drawn again over the class background.
    with q.steal_focus(1500):
        wait_for(lambda: True, 1, "")
    picture(q, full, lambda p: top_ink(p, rows) == ink,
            "WAITING again after the window was uncovered")
    assert q.close() == 0


def test_a_stream_is_presented_once_a_frame_and_the_pad_keeps_the_pass_rate(rig, runs):
    q, w = start(rig, runs, "redraw_30", psp=psp_sim.scenario("format 3", "fps 30", "transfer on"))
    q.wait_psp(lambda r: len(psp_sim.of_kind(r, "frame")) >= 30, 60, "30 frames")
    s0, pads0 = stats_now(q)
    frames0 = len(psp_sim.of_kind(q.psp_log(), "frame"))
    q.wait_psp(lambda r: len(psp_sim.of_kind(r, "frame")) >= frames0 + 150, 60, "150 frames more")
    s1, pads1 = stats_now(q)
    frames = len(psp_sim.of_kind(q.psp_log(), "frame")) - frames0
    presents = s1["presents"] - s0["presents"]
    pads = pads1 - pads0
    # One Present a frame and none more (the logs are read a moment apart: a few either
    # way), and the passes (one pad command each) at the refresh rate, twice the stream's,
    # not the stream's own. A busy machine that wakes a pass late may take two frames in one
    # pass or, where Present waits for the retrace, lose the next refresh's pass: as many as
    # its load makes, so the lower bounds only catch a loop that falls far behind.
    assert 0.75 * frames <= presents <= frames + 5, (presents, frames)
    assert 1.4 * frames <= pads <= 2.2 * frames, (pads, frames)
    assert q.close() == 0
