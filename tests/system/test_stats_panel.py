"""The statistics panel of F2 on the real program's picture, read from the screen in the
program's own glyphs, against scenarios of the simulated PSP whose counts are fixed: frame
numbers that advance by 2, data phases cut or too large, a PSP faster than a pass a refresh,
and a recording whose writes are held. Figures that depend on the machine's speed (MB/s,
delays, passes a second) are checked for their form only."""
import re

import psp_sim
from harness import D3D9_PROXY, Quovix, default_settings, wait_for
from screen_pixels import grab_client, read_stats_panel, read_text
from test_capture import VK_F12, press, rec_shown, sent_numbers, wait_frames
from test_recording_slow_disk import cue

VK_F1, VK_F2 = 0x70, 0x71


def start(rig, runs, name, psp, dlls=(), dll_overrides=None, env=None, **fields):
    q = Quovix(rig, name, settings=default_settings(**fields), psp=psp, dlls=list(dlls),
               dll_overrides=dll_overrides)
    q.env.update(env or {})
    runs.append(q)
    q.start()
    return q, q.wait_window()


def panel(q, w):
    p = grab_client(q.rig, w, q.dir / "panel.png")
    return read_stats_panel(p) if p else None


def figure(lines, pattern):
    for line in lines:
        m = re.fullmatch(pattern, line)
        if m:
            return m.groups()
    raise AssertionError(f"no line {pattern!r} in {lines}")


def wait_panel(q, w, condition, what, timeout=60):
    return wait_for(lambda: (lambda l: l if l and condition(l) else None)(panel(q, w)),
                    timeout, what)


def counts(lines, label):
    """(last second, since the link came up) of a counted line."""
    a, b = figure(lines, rf"{label} +(-|\d+) +(\d+)")
    return (None if a == "-" else int(a)), int(b)


def measured(lines):
    return figure(lines, r"pass/s (-|\d+)  pad/s (-|\d+)  longest (-|\d+\.\d) ms")[0] != "-"


def test_f2_shows_the_panel_and_f2_again_hides_it(rig, runs):
    q, w = start(rig, runs, "f2", psp_sim.scenario("fps 59.94", "count_refreshes on"))
    wait_frames(q, 10)
    assert panel(q, w) is None  # off at the start
    press(q, w, VK_F1)  # the F1 lines stay where they are, at the top right
    press(q, w, VK_F2)
    lines = wait_panel(q, w, measured, "the panel with a second measured")
    assert len(lines) == 7, lines  # no recording lines
    fps, mb = figure(lines, r"FPS (\d+\.\d) ARGB0565  USB (\d+\.\d\d) MB/s")
    assert float(fps) > 0 and float(mb) > 0
    assert lines[1] == " " * 18 + "   last s  link up"
    figure(lines, r"delay ms  median \d+\.\d  max \d+\.\d")
    passes, pads, _ = figure(lines, r"pass/s (\d+)  pad/s (\d+)  longest (\d+\.\d) ms")
    assert int(passes) > 0 and int(pads) > 0
    p = grab_client(q.rig, w, q.dir / "f1.png")
    assert read_text(p, 480 - 49, 7, 8) == "ARGB0565"
    press(q, w, VK_F2)
    wait_for(lambda: panel(q, w) is None, 30, "the panel to go")
    assert q.close() == 0


def test_frame_numbers_by_two_show_two_refreshes_a_frame_and_no_loss(rig, runs):
    # 30 frames a second, numbered as a display's 60 refreshes are; each frame waits for the
    # program's passes, so none is replaced unseen however busy the machine.
    q, w = start(rig, runs, "by_two",
                 psp_sim.scenario("fps 30", "step 2", "pace_by_pads 2", "format 3"))
    wait_frames(q, 10)
    press(q, w, VK_F2)
    lines = wait_panel(q, w, measured, "the panel with a second measured")
    assert figure(lines, r"refreshes/frame +(\S+) +(\S+)") == ("2.00", "2.00")
    assert counts(lines, "cut or failed") == (0, 0)
    assert counts(lines, "never shown") == (0, 0)
    figure(lines, r"FPS \d+\.\d ARGB8888  USB \d+\.\d\d MB/s")
    assert q.close() == 0


def test_cut_and_oversized_data_phases_are_counted_exactly(rig, runs):
    faults = ["cut at_frame 20", "cut at_frame 40 bytes 5000", "oversize at_frame 60",
              "cut at_frame 80 bytes 100000", "oversize at_frame 100 n 1100000"]
    q, w = start(rig, runs, "cut", psp_sim.scenario("fps 60", *faults))
    press(q, w, VK_F2)
    wait_frames(q, 120)
    fired = [r for r in q.psp_log() if r.get("kind") == "fault"]
    assert len(fired) == len(faults), fired
    lines = wait_panel(q, w, lambda l: measured(l) and counts(l, "cut or failed")[1] == 5,
                       "5 data phases cut or failed")
    assert counts(lines, "cut or failed")[1] == 5
    assert q.close() == 0


def test_a_psp_faster_than_a_pass_a_refresh_raises_never_shown(rig, runs):
    # Passes keep to a refresh (about 60 a second); frames come several times faster.
    q, w = start(rig, runs, "fast", psp_sim.scenario("fps 240", "log_frames off"))
    press(q, w, VK_F2)
    lines = wait_panel(q, w, lambda l: measured(l) and counts(l, "never shown")[1] > 0,
                       '"never shown" above 0')
    second, link = counts(lines, "never shown")
    assert second is not None and second > 0
    assert q.close() == 0


def test_recording_with_held_writes_shows_the_drops_and_the_full_queue(rig, runs):
    q, w = start(rig, runs, "rec",
                 psp_sim.scenario("format 3", "fps 30", "step 2", "pace_by_pads 2"),
                 dlls=[D3D9_PROXY], dll_overrides="d3d9=n,b",
                 env={"QUOVIX_SLOW_WRITE_MS": "0"}, aviEnable=1, aviFps=0)
    wait_frames(q, 10)
    press(q, w, VK_F2)
    press(q, w, VK_F12)
    wait_for(lambda: rec_shown(q, w), 30, '"REC"')
    lines = wait_panel(q, w, lambda l: len(l) == 9 and figure(l, r"REC frames (\d+).*")[0] != "0",
                       "frames written")
    figure(lines, r"REC queue \d+/60  sound - s")
    cue(q, "writes hold")
    held_from = len(sent_numbers(q))
    wait_frames(q, held_from + 100, timeout=120)

    def full(l):
        if len(l) != 9:
            return False
        dropped = int(figure(l, r"REC frames \d+  dropped (\d+)")[0])
        return dropped > 0 and figure(l, r"REC queue (\d+)/60  sound - s")[0] == "60"
    lines = wait_panel(q, w, full, "the queue full and frames dropped")
    written, dropped = map(int, figure(lines, r"REC frames (\d+)  dropped (\d+)"))
    cue(q, "writes go")
    lines = wait_panel(q, w, lambda l: len(l) == 9 and int(
        figure(l, r"REC frames (\d+)  dropped \d+")[0]) > written + 30, "the writes going on")
    assert int(figure(lines, r"REC frames \d+  dropped (\d+)")[0]) >= dropped
    press(q, w, VK_F12)
    wait_panel(q, w, lambda l: len(l) == 7, "the recording lines gone")
    assert q.close() == 0
