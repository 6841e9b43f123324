"""A movie and its sound keep the PSP's time: the real program records half a minute from the
simulated PSP numbering its display's refreshes at 59.94 and at 60 a second, every frame it
sends recorded (movie_clock.py). The movie's header carries the measured rate, so its
duration (ffprobe) is the frames' own time within a frame, and the WAV recorded beside it
lasts as long within what its start and stop can add or take."""
import pytest

from audio import BUFFER_BYTES, FRAME_BYTES, RATE, PulseServer
from movie_clock import Recording

SECONDS = 30
BUFFER_SECONDS = BUFFER_BYTES / FRAME_BYTES / RATE
RING_BUFFERS = 8


@pytest.fixture(scope="module")
def pulse():
    server = PulseServer()
    yield server
    server.close()


@pytest.mark.parametrize("fps", [59.94, 60.0])
def test_movie_and_sound_keep_the_psps_time(rig, runs, pulse, fps):
    r = Recording(rig, pulse, f"clock-{fps:g}", fps)
    runs.append(r.q)
    r.start()
    # By the PSP's own frames, not the wall clock: a busy machine only takes longer.
    q = r.q
    q.wait_psp(lambda _: r.recorded_long_enough(SECONDS), SECONDS * 4 + 60,
               f"{SECONDS} s of frames")
    t = r.stop().times()
    print(f"{fps}: rate {t['rate']}, movie {t['movie']:.4f} s, frames {t['frames']:.4f} s, "
          f"WAV {t['wav']:.4f} s")
    assert not t["missing"], f"{len(t['missing'])} frames sent but not recorded"
    assert t["frames"] >= SECONDS
    assert abs(t["movie"] - t["frames"]) < 1 / fps
    if fps != 60:
        assert t["rate"].denominator != 1  # the nominal 60 would be 1.8 frames short
    # The WAV is made of whole buffers; at either key press the ring of eight buffers may hold
    # sound taken before it that goes into the file, or sound after the last buffer taken
    # that does not.
    offsets = RING_BUFFERS * BUFFER_SECONDS + 1 / fps
    assert abs(t["wav"] - t["frames"]) <= offsets
    for p in (r.avi, r.wav):
        p.unlink()
