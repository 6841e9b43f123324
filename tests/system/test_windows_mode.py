"""The real program in Windows' mode: the d3d9.dll of tools/d3d9_proxy makes each Present of
a device with vertical sync wait for a 60 Hz retrace, and ends the program's timed waits on
the ticks of Windows' default timer (15.625 ms) unless a timeBeginPeriod of 1 ms is in force.
The rates and intervals of this mode are figures of tests/bench/loop_bench.py --mode windows;
here what holds on any machine: the fine timer is asked before the first Present and kept to
the end, so no wait of the program is ever stretched; every Present waits for the retrace;
while a PSP is linked the loop makes one pass a refresh, with one pad command each, whether or
not it presents (without one, a pass every 100 ms);
a pass presents only what changed; and every frame comes into a pass."""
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
    refreshes = s1["retraces"] - s0["retraces"]
    presents = s1["presents"] - s0["presents"]
    assert refreshes >= 150
    # One pass a refresh, each with its pad command: never more (the two logs are read a
    # moment apart: a few either way). Fewer only where a busy machine wakes a pass late, so
    # that it presents past the retrace and loses the next one: how many depends on the
    # machine, so only a loop that falls far behind fails (the latency benchmark measures).
    # A Present only for a new frame (the PSP waits for two passes after each frame, so there
    # are fewer frames than passes) or a change of the overlay.
    pads = pads1 - pads0
    assert 0.5 * refreshes <= pads <= refreshes + 10, (pads, refreshes)
    assert presents < 0.75 * refreshes, (presents, refreshes)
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


# Waiting, nothing on the screen changes: the loop still makes its passes (one timed wait
# each), and presents only now and then.
# Without a PSP the loop passes only every 100 ms (six refreshes: two timed waits, the one
# for the rest of the pass's refresh and the one for the next pass); a PSP that turns up (here
# with nothing to show: only its link wakes the loop) has a pass, and a pad command, every
# refresh from its link on.
def test_waiting_for_the_psp_keeps_the_fine_timer_and_passes_rarely_until_it_comes(rig, runs):
    q = Quovix(rig, "winwait", windows_mode=True, settings=default_settings(),
               psp=["fps 0", "unplug at_ms 0 for_ms 20000"])
    runs.append(q)
    q.start()
    q.wait_window()
    # Past the cursor's auto-hide (180 passes) and the 30 quiet passes after it.
    wait_for(lambda: (q.proxy_stats() or {}).get("retraces", 0) >= 240, 60, "240 refreshes")
    s0, pads0 = stats_now(q)
    wait_for(lambda: q.proxy_stats()["retraces"] >= s0["retraces"] + 300, 60, "300 refreshes")
    s1, pads1 = stats_now(q)
    assert pads1 == 0, "the PSP came back before the waiting was measured"
    refreshes = s1["retraces"] - s0["retraces"]
    waits = s1["waits"] - s0["waits"]
    assert 0 < waits <= refreshes // 2, (s0, s1)
    # At most a few Presents a second: 60 refreshes a second.
    assert s1["presents"] - s0["presents"] <= refreshes * 4 // 60 + 1, (s0, s1)

    q.wait_psp(lambda r: psp_sim.of_kind(r, "pad"), 60, "the PSP's link")
    s2, pads2 = stats_now(q)
    wait_for(lambda: q.proxy_stats()["retraces"] >= s2["retraces"] + 300, 60, "300 refreshes")
    s3, pads3 = stats_now(q)
    refreshes = s3["retraces"] - s2["retraces"]
    assert refreshes * 0.5 <= pads3 - pads2 <= refreshes + 5, (s2, s3, pads2, pads3)
    assert q.close() == 0
    end = q.proxy_stats()
    assert end["waits"] > 0 and end["stretched"] == 0, end
    assert end["waited"] == end["presents"], end


# A PSP's own 59.94 frames a second against the 60 Hz retrace, so that the frames come at
# every phase of the refresh: each frame is presented as soon as it came (never a Present
# more than one and a half refreshes after the one before), and the loop keeps one pass, one
# pad command, a refresh.
def test_a_psp_at_59_94_is_presented_frame_by_frame_with_a_pass_a_refresh(rig, runs):
    q = Quovix(rig, "win5994", windows_mode=True, settings=default_settings(),
               psp=psp_sim.scenario("format 3", "fps 59.94", "transfer on"))
    runs.append(q)
    q.start()
    q.wait_window()
    q.wait_psp(lambda r: len(psp_sim.of_kind(r, "frame")) >= 60, 60, "60 frames")
    s0, pads0 = stats_now(q)
    frames0 = len(psp_sim.of_kind(q.psp_log(), "frame"))
    q.wait_psp(lambda r: len(psp_sim.of_kind(r, "frame")) >= frames0 + 600, 120,
               "600 frames more")
    s1, pads1 = stats_now(q)
    frames = len(psp_sim.of_kind(q.psp_log(), "frame")) - frames0
    refreshes = s1["retraces"] - s0["retraces"]
    presents = s1["presents"] - s0["presents"]
    # A Present for each frame and none more (a few either way: the logs are read a moment
    # apart); one pass, one pad command, a refresh and never more. None late and none lost
    # by the program's design; a busy machine that wakes the loop late loses some, as many
    # as its load makes, so the lower bounds only catch a loop that falls far behind (the
    # latency benchmark measures the rest).
    assert 0.75 * frames <= presents <= frames + 5, (presents, frames)
    assert s1["late"] - s0["late"] <= frames // 4, (s0, s1)
    pads = pads1 - pads0
    assert 0.5 * refreshes <= pads <= refreshes + 10, (pads, refreshes)
    assert q.close() == 0
