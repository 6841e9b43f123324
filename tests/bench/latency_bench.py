#!/usr/bin/python3
"""Latency benchmark: from the simulated PSP's last byte of a frame to the frame's picture on
the X server, for quovix.exe under Wine and Xvfb.

  tests/bench/latency_bench.py [--frames N] [--fps F] [--exe LABEL=PATH ...] [--wine-d3d CONFIG]
                               [--mode wine|windows|both] [--retrace HZ] [--rasteriser one|mesa|both]

The simulated PSP logs the wall-clock time at which the program reads each frame's last byte
(frame_read, GetSystemTimePreciseAsFileTime under Wine); frame_watch, an X client, is told by
the X server's DAMAGE extension of every drawing and reads the frame number in the picture's
top rows, noting when each number first appears (CLOCK_REALTIME: the same clock). Prints the
median, 90th and 99th percentile and the largest delay, the median and largest interval
between the first appearances of successive frames, and how many frames never appeared
(with their numbers, and how many of them may have been drawn between two reads of the
watcher).
Each exe (default build/win/quovix.exe) streams 0565 and 8888 frames (N each, default 600,
at F per second, default 60), in each mode (wine: Present never waits; windows: the d3d9
proxy's retrace, by default at 59.9 Hz, and Windows' default timer) and with each rasteriser
asked (one Mesa rasteriser thread, or Mesa's default).
"""
import argparse
import time

import wine_bench as wb
import psp_sim

FORMATS = [("0565", 0), ("8888", 3)]
LEAD_MS = 6000  # no frames until the window is up and watched


def measure(rig, label, exe, pixel_format, frames, fps, mode, lp, retrace):
    scenario = wb.streaming(pixel_format, fps, f"frames {frames}", "log_frame_read on",
                            f"idle at_ms 0 for_ms {LEAD_MS}")
    run = wb.Run(rig, f"{label}-lat-{pixel_format}-{mode}-{lp}", exe, scenario, mode, lp,
                 retrace).start()
    watcher = wb.Watcher(rig, *run.origin)
    try:
        run.q.wait_psp(lambda r: len(psp_sim.of_kind(r, "frame_read")) >= frames,
                       LEAD_MS / 1000 + frames / fps * 3 + 60, "every frame read")
        time.sleep(1)  # the last frame's way to the screen
        reads = {r["n"]: r["wall_us"] for r in psp_sim.of_kind(run.records(), "frame_read")}
        seen, batch = {}, {}
        for n, t, k in watcher.frames_seen():
            seen.setdefault(n, t)
            batch.setdefault(n, k)
        delays = [(seen[n] - t) / 1000 for n, t in reads.items() if n in seen]
        missing = sorted(n for n in reads if n not in seen)
        # A number that never showed: when the next one seen was read after a single drawing
        # over the bar, the program never drew it; after several, this client may have read
        # too late to see it.
        later = lambda n: min((m for m in seen if m > n), default=None)
        unsure = sum(1 for n in missing if batch.get(later(n), 1) > 1)
        shown = sorted(seen[n] for n in reads if n in seen)
        intervals = [(b - a) / 1000 for a, b in zip(shown, shown[1:])]
        return len(reads), delays, missing, unsure, intervals
    finally:
        watcher.close()
        run.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--frames", type=int, default=600)
    ap.add_argument("--fps", type=float, default=60)
    # A retrace a little slower than the PSP's 60 frames a second meets the frames at every
    # phase within a run, as a real PSP's and display's clocks do; at exactly 60 Hz on one
    # clock each run would measure the one phase it happened to start at.
    wb.add_run_options(ap, retrace="59.9")
    args = ap.parse_args()
    print(wb.run_line(args, f"{args.frames} frames at {args.fps:g}/s"))
    print(f"{'exe':<10} {'mode':<7} {'lp':<4} {'format':<7} {'sent':>5} {'never':>6} "
          f"{'median ms':>10} {'p90 ms':>7} {'p99 ms':>7} {'max ms':>7} "
          f"{'interval p50/max ms':>20}")
    rig = wb.make_rig("latency_bench", args.wine_d3d)
    try:
        for label, exe, mode, lp in wb.variants(args):
            for name, pixel_format in FORMATS:
                sent, delays, missing, unsure, intervals = measure(rig, label, exe, pixel_format,
                                                        args.frames, args.fps, mode, lp,
                                                        args.retrace)
                never = sent - len(delays)
                label_cols = f"{label:<10} {mode:<7} {lp:<4}"
                if delays:
                    print(f"{label_cols} {name:<7} {sent:5d} {never:6d} "
                          f"{wb.percentile(delays, 50):10.2f} {wb.percentile(delays, 90):7.2f} "
                          f"{wb.percentile(delays, 99):7.2f} {max(delays):7.2f} "
                          f"{wb.percentile(intervals, 50):9.1f}/{max(intervals, default=0):.1f}"
                          + (f"   never: {missing[:10]}, {unsure} of them perhaps drawn and "
                             "not seen" if missing else ""), flush=True)
                else:
                    print(f"{label_cols} {name:<7} {sent:5d} {never:6d}   (none seen)", flush=True)
    finally:
        rig.close()


if __name__ == "__main__":
    main()
