#!/usr/bin/python3
"""How a movie and its sound keep the PSP's time: the real quovix.exe under Wine records
a movie (60 frames a second) and its sound from the simulated PSP numbering its display's
refreshes at each rate asked, every frame recorded, for S seconds; printed per run: the
movie's rate and duration (ffprobe), the frames' own time (the numbers from the first
stored frame to the last over the PSP's rate) and the WAV's length, with the movie's and
the WAV's difference from the frames' time.

  tests/bench/movie_clock_bench.py [--seconds S] [--fps F ...] [--exe LABEL=PATH ...]

Defaults: 60 s, at 59.94 and 60; build/win/quovix.exe. Runs one at a time, each with its
own sound server (a sine at the default input).
"""
import argparse
import time

import wine_bench as wb
from audio import PulseServer
from movie_clock import Recording


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--fps", type=float, action="append")
    ap.add_argument("--exe", action="append", default=[],
                    help="LABEL=PATH of a quovix.exe to measure (repeatable)")
    args = ap.parse_args()
    rates = args.fps or [60000 / 1001, 60.0]
    exes = [tuple(e.split("=", 1)) for e in args.exe] or [("build", None)]
    print(f"# {wb.cpu_name()}; {args.seconds:g} s recorded per run")
    print(f"{'exe':<12} {'PSP fps':>8} {'movie rate':>18} {'movie s':>9} {'frames s':>9} "
          f"{'WAV s':>8} {'movie-frames ms':>16} {'WAV-frames ms':>14} {'missed':>7}")
    rig = wb.make_rig("movie_clock_bench", None)
    pulse = PulseServer()
    try:
        for label, exe in exes:
            for fps in rates:
                r = Recording(rig, pulse, f"{label}-{fps:g}", fps, exe=exe).start()
                try:
                    deadline = time.monotonic() + args.seconds * 3 + 120
                    while not r.recorded_long_enough(args.seconds):
                        assert time.monotonic() < deadline, "the PSP sent too few frames"
                        time.sleep(0.2)
                    t = r.stop().times()
                finally:
                    r.q.kill()
                print(f"{label:<12} {fps:8.3f} {str(t['rate']):>18} {t['movie']:9.3f} "
                      f"{t['frames']:9.3f} {t['wav']:8.3f} "
                      f"{(t['movie'] - t['frames']) * 1000:16.1f} "
                      f"{(t['wav'] - t['frames']) * 1000:14.1f} {len(t['missing']):7d}",
                      flush=True)
                for p in (r.avi, r.wav):
                    p.unlink()
    finally:
        pulse.close()
        rig.close()


if __name__ == "__main__":
    main()
