"""A movie and its sound recorded from the simulated PSP at a display's rate, and the three
times that must agree: the movie's duration (ffprobe), the frames' own time (the numbers
from the first stored frame to the last, over the PSP's rate) and the WAV's length.

The simulated PSP numbers its display's refreshes (count_refreshes), so its numbers advance
at exactly `fps` a second of the PC's clock however busy the machine, and it holds each
frame until the program has run passes after the one before (pace_by_pads): every frame it
sends is recorded. Used by test_movie_clock.py and tests/bench/movie_clock_bench.py.
"""
import tempfile
import wave
from fractions import Fraction
from pathlib import Path

import psp_sim
from audio import RATE, is_sine, left_channel
from harness import Quovix, default_settings, wait_for
from test_capture import (VK_F12, captures, ffprobe, movie_frames, movie_start, press,
                          rec_gone, rec_shown, sent_numbers, wait_frames, wait_movie_complete)


def scenario(fps):
    return psp_sim.scenario("format 0", f"fps {fps}", "count_refreshes on", "pace_by_pads 2")


class Recording:
    """One run of the program recording a movie (60 frames a second) and its sound."""

    def __init__(self, rig, pulse, name, fps, exe=None):
        self.fps = fps
        self.q = Quovix(rig, name, settings=default_settings(aviEnable=1, aviFps=0, wavEnable=1),
                        psp=scenario(fps), exe=exe)
        self.q.env.update(pulse.env)
        self.pulse = pulse

    def start(self):
        """Starts the program and, once its sound plays back and frames flow, the recording
        (F12 starts the movie and the WAV file in the same pass)."""
        self.q.start()
        self.w = self.q.wait_window()
        wait_frames(self.q, 5)
        with tempfile.TemporaryDirectory() as d:
            out = Path(d) / "out.raw"
            wait_for(lambda: is_sine(left_channel(self.pulse.record_output(out, 0.5))), 30,
                     "the sine played back on the output")
        press(self.q, self.w, VK_F12)
        wait_for(lambda: rec_shown(self.q, self.w), 30, '"REC"')
        self.first_sent = max(sent_numbers(self.q))
        return self

    def recorded_long_enough(self, seconds):
        """Whether the PSP has sent the frame `seconds` after the one it sent as "REC" showed."""
        due = self.first_sent + int(seconds * self.fps) + 1
        return any(n >= due for n in sent_numbers(self.q))

    def stop(self):
        press(self.q, self.w, VK_F12)
        wait_for(lambda: rec_gone(self.q, self.w), 60, '"REC" to go')
        (avi,) = captures(self.q, "avi")
        (wav,) = captures(self.q, "wav")
        self.avi = wait_movie_complete(avi)
        self.wav = wav
        assert self.q.close() == 0
        return self

    def times(self):
        """The movie's stream, rate and duration, the frames' time and the WAV's length; the
        stored frames' numbers and the frames sent in their span that were not stored."""
        stream, positions = ffprobe(self.avi)
        numbers, _ = movie_frames(self.avi)
        assert None not in numbers and len(numbers) == len(positions) > 0
        assert movie_start(numbers, positions, 1) == numbers[0]
        sent = sent_numbers(self.q)
        missing = sorted(n for n in set(sent) - set(numbers) if numbers[0] <= n <= numbers[-1])
        with wave.open(str(self.wav)) as w:
            wav_seconds = w.getnframes() / RATE
        return {
            "stream": stream,
            "rate": Fraction(stream["r_frame_rate"]),
            "movie": float(stream["duration"]),
            "frames": (numbers[-1] - numbers[0] + 1) / self.fps,
            "wav": wav_seconds,
            "numbers": numbers,
            "missing": missing,
        }
