"""Recording onto a slow disk: the d3d9 proxy makes the program's AVIStreamWrite and mmioWrite
calls slow (a set time each, a longer stall every so many) or holds them altogether, while
the simulated PSP streams. The movie is read with ffprobe and ffmpeg, the sound with Python's
wave and sox. The PSP paces its frames by the program's pad commands (one a pass), so that
every frame is seen by a pass however busy the machine: what a recording keeps depends on
its writer alone, and the counts below are of frames, never of milliseconds."""
import wave

import pytest

import psp_sim
from audio import RATE, PulseServer, sox_stat
from harness import D3D9_PROXY, Quovix, default_settings, wait_for
from screen_pixels import grab_client, read_text
from test_capture import (VK_F12, captures, check_movie, press, rec_gone, rec_shown,
                          sent_numbers, wait_frames, wait_movie_complete)
from test_recording_cut_off import NOTICE_Y, notice_shown

# 30 frames a second, numbered 60 a second, into a movie of 60 a second: every frame sent is
# one the movie keeps.
PACED = ("format 3", "fps 30", "step 2", "pace_by_pads 2")
# Each write 6 ms, every 60th 400 ms: about 13 ms a write on average, less than the 33 ms
# between frames, with stalls as a disk spinning up or a virus scanner gives them.
SLOW = {"QUOVIX_SLOW_WRITE_MS": "6", "QUOVIX_SLOW_STALL_MS": "400", "QUOVIX_SLOW_STALL_EVERY": "60"}


@pytest.fixture(scope="module")
def pulse():
    server = PulseServer()
    yield server
    server.close()


def start(rig, runs, name, env, pulse=None):
    q = Quovix(rig, name, settings=default_settings(aviEnable=1, aviFps=0,
                                                    wavEnable=1 if pulse else 0),
               psp=psp_sim.scenario(*PACED), dlls=[D3D9_PROXY], dll_overrides="d3d9=n,b")
    q.env.update(env)
    if pulse:
        q.env.update(pulse.env)
    runs.append(q)
    q.start()
    return q, q.wait_window()


def cue(q, line):
    """Hands the proxy a cue (written whole, then renamed) and waits until it is taken."""
    tmp = q.dir / "d3d9_cue.tmp"
    tmp.write_text(line + "\n")
    tmp.rename(q.dir / "d3d9_cue.txt")
    wait_for(lambda: not (q.dir / "d3d9_cue.txt").exists(), 30, f"the proxy to take {line!r}")


def sent_between(q, first, last):
    return [n for n in sent_numbers(q) if first <= n <= last]


def rec_line(q, w, glyphs=20):
    p = grab_client(q.rig, w, q.dir / "rec.png")
    return read_text(p, 0, 0, glyphs).rstrip() if p else None


def test_slow_writes_keep_every_frame_and_every_second_of_sound(rig, runs, pulse):
    q, w = start(rig, runs, "slow", SLOW, pulse)
    wait_frames(q, 10)
    press(q, w, VK_F12)
    wait_for(lambda: rec_shown(q, w), 30, '"REC"')
    # 300 frames: ten seconds of the PSP's, with about ten stalls of the movie's writes.
    wait_frames(q, len(sent_numbers(q)) + 300, timeout=240)
    assert rec_line(q, w) == "REC"  # nothing dropped
    press(q, w, VK_F12)
    wait_for(lambda: rec_gone(q, w), 30, '"REC" to go')
    (avi,) = captures(q, "avi")
    (wav,) = captures(q, "wav")
    stream, numbers, positions, _ = check_movie(wait_movie_complete(avi, 120), 1, sent_numbers(q))
    assert int(stream["nb_frames"]) == positions[-1] + 1  # read whole, to its last position
    missing = sorted(set(sent_between(q, numbers[0], numbers[-1])) - set(numbers))
    assert not missing, f"{len(missing)} frames sent but not in the movie, first {missing[:10]}"
    assert len(numbers) >= 300
    assert notice_shown(q, w, "")  # no "REC ended: ... dropped": the queues never ran over
    assert q.close() == 0

    # The sound: a finished file of the sine, as long as the recording. The frames' numbers
    # advance 60 a second of the PSP's time, which the pacing can only stretch, never shrink.
    with wave.open(str(wav)) as f:
        seconds = f.getnframes() / RATE
    movie_seconds = (numbers[-1] - numbers[0]) / 60
    assert seconds >= movie_seconds * 0.9, (seconds, movie_seconds)
    assert abs(sox_stat(wav)["Rough   frequency"] - 1000) < 20
    log = (q.dir / "d3d9_proxy.log").read_text()
    assert "slow writes 6 ms, 400 ms every 60" in log


def test_a_queue_that_runs_over_drops_frames_leaves_their_positions_empty_and_says_so(rig, runs):
    q, w = start(rig, runs, "overflow", {"QUOVIX_SLOW_WRITE_MS": "0"})
    wait_frames(q, 10)
    press(q, w, VK_F12)
    wait_for(lambda: rec_shown(q, w), 30, '"REC"')
    wait_frames(q, len(sent_numbers(q)) + 30)
    # The disk stands still for 100 frames: the queue holds 60 of them (and the writer the
    # one it waits on), the rest are dropped.
    cue(q, "writes hold")
    held_from = len(sent_numbers(q))
    wait_frames(q, held_from + 100, timeout=120)
    shown = wait_for(lambda: (lambda t: t if t and t.endswith("dropped") else None)(rec_line(q, w)),
                     30, '"REC n dropped"')
    cue(q, "writes go")
    wait_frames(q, len(sent_numbers(q)) + 30, timeout=120)
    press(q, w, VK_F12)
    wait_for(lambda: rec_gone(q, w), 30, '"REC" to go')
    (avi,) = captures(q, "avi")
    stream, numbers, positions, _ = check_movie(wait_movie_complete(avi, 120), 1, sent_numbers(q))
    assert int(stream["nb_frames"]) == positions[-1] + 1
    dropped = sorted(set(sent_between(q, numbers[0], numbers[-1])) - set(numbers))
    assert len(dropped) >= 100 - 62, dropped
    # Every frame dropped was sent while the writes were held, and its position is empty.
    assert min(dropped) >= sent_numbers(q)[held_from - 1]
    s = numbers[0]
    assert not {n - s for n in dropped} & set(positions)
    # Said while recording, and once it has ended, with the same count.
    count = len(dropped)
    assert int(shown.split()[1]) <= count
    line = f"REC ended: {count} frames dropped"
    assert notice_shown(q, w, line), read_text(grab_client(q.rig, w, q.dir / "n.png"), 0,
                                               NOTICE_Y, len(line))
    assert q.close() == 0
