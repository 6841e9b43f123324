"""The real program in Windows' mode: the d3d9.dll of tools/d3d9_proxy makes each Present of
a device with vertical sync wait for a 60 Hz retrace, and ends the program's timed waits on
the ticks of Windows' default timer (15.625 ms) unless a timeBeginPeriod of 1 ms is in force.
The rates and intervals of this mode are figures of tests/bench/loop_bench.py --mode windows;
here what holds on any machine: the fine timer is asked before the first Present and kept to
the end, so no wait of the program is ever stretched; every Present waits for the retrace;
the loop sends one pad command a pass; and every frame comes into a pass."""
import pytest

import psp_sim
from harness import Quovix, default_settings, wait_for
from test_capture import captures, check_movie, rec_gone, rec_shown, sent_numbers

VK_F12 = 0x7B


def proxy_lines(q):
    path = q.dir / "d3d9_proxy.log"
    return path.read_text().splitlines() if path.exists() else []


def stats_now(q):
    """The proxy's counters at the next Present after the cue, with the pad commands the
    simulated PSP had logged by then."""
    before = sum(1 for line in proxy_lines(q) if line.startswith("stats cue"))
    tmp = q.dir / "d3d9_cue.tmp"
    tmp.write_text("stats\n")
    tmp.rename(q.dir / "d3d9_cue.txt")
    wait_for(lambda: sum(1 for line in proxy_lines(q) if line.startswith("stats cue")) > before,
             30, "the proxy's counters")
    pads = len(psp_sim.of_kind(q.psp_log(), "pad"))
    return q.proxy_stats(), pads


# The PSP sends each frame only once two passes have begun since the program took the one
# before (or 250 ms have passed): every frame must then reach a pass, and so the movie.
@pytest.mark.parametrize("fps", [30, 60])
def test_stream_keeps_the_fine_timer_a_pad_command_a_pass_and_every_frame(rig, runs, fps):
    q = Quovix(rig, f"win{fps}", windows_mode=True,
               settings=default_settings(aviEnable=1, aviFps=0),
               psp=psp_sim.scenario("format 3", f"fps {fps}", "transfer on", "pace_by_pads 2",
                                    "log_pad all"))
    runs.append(q)
    q.start()
    w = q.wait_window()
    q.wait_psp(lambda r: len(psp_sim.of_kind(r, "frame")) >= 30, 60, "30 frames")
    q.focus(w["hwnd"])
    q.key(w["hwnd"], VK_F12)
    wait_for(lambda: rec_shown(q, w), 30, '"REC"')

    s0, pads0 = stats_now(q)
    frames0 = len(sent_numbers(q))
    q.wait_psp(lambda r: len(psp_sim.of_kind(r, "frame")) >= frames0 + 150, 120,
               "150 frames more")
    s1, pads1 = stats_now(q)
    passes = s1["presents"] - s0["presents"]
    assert passes >= 150
    # One pad command a pass (the two logs are read a moment apart: a few passes either way).
    assert abs((pads1 - pads0) - passes) <= max(10, passes // 20), (pads1 - pads0, passes)
    q.key(w["hwnd"], VK_F12)
    wait_for(lambda: rec_gone(q, w), 30, '"REC" to go')
    assert q.close() == 0

    lines = proxy_lines(q)
    end = q.proxy_stats()
    # Asked before the first Present, ended only after the device's release.
    assert lines[-2:] == [lines[-2], "period end 1"] and lines[-2].startswith("stats end"), lines[-3:]
    first_stats = next(i for i, line in enumerate(lines) if line.startswith("stats "))
    assert "period begin 1" in lines[:first_stats]
    assert not any(line.startswith("period end") for line in lines[:-1])
    assert end["waits"] > 0 and end["stretched"] == 0, end
    assert end["waited"] == end["presents"] > 0, end

    # Every frame sent while recording is in the movie, at the place its number gives.
    (avi,) = captures(q, "avi")
    _, numbers, _, _ = check_movie(avi, 1, sent_numbers(q))
    sent = sent_numbers(q)
    between = [n for n in sent if numbers[0] <= n <= numbers[-1]]
    assert len(numbers) >= 100
    assert numbers == between, sorted(set(between) - set(numbers))[:20]


def test_waiting_for_the_psp_keeps_the_fine_timer(rig, runs):
    q = Quovix(rig, "winwait", windows_mode=True, settings=default_settings())
    runs.append(q)
    q.start()
    q.wait_window()
    wait_for(lambda: (q.proxy_stats() or {}).get("presents", 0) >= 120, 60, "120 passes")
    assert q.close() == 0
    end = q.proxy_stats()
    assert end["waits"] > 0 and end["stretched"] == 0, end
    assert end["waited"] == end["presents"], end
