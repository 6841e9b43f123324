#!/usr/bin/python3
"""Recording benchmark: what a recording costs the picture, with the disk as it comes and with
slow writes, for quovix.exe under Wine and Xvfb with the simulated PSP streaming 8888 frames.

  tests/bench/recording_bench.py [--seconds S] [--exe LABEL=PATH ...] [--wine-d3d CONFIG]
                                 [--write-ms W] [--stall-ms T] [--stall-every N] [--no-sound]

Each exe (default build/win/quovix.exe) records for S seconds (default 10) a 60-frames-a-second
movie, and the PC's sound beside it (a private audio server playing a sine; --no-sound: the
movie alone), while the PSP streams 60 frames a second: once with the writes as the disk gives
them, once with every AVIStreamWrite and mmioWrite of the program taking W ms (default 6) and
every N-th call of each (default 60) T ms (default 400), played by the d3d9 proxy's slow
writes. Printed per run:
  shown      frames seen on the X server of those the PSP sent during the recording
  longest    the longest interval between the first appearances of two shown frames, ms
  movie      frames in the movie of those the PSP sent from its first stored frame to its
             last
  wav s      seconds of sound in the WAV file, and the seconds the recording lasted (from
             the first to the last F12, as this script saw them)
Figures, not a test: the machine's CPU is printed with them.
"""
import argparse
import json
import subprocess
import sys
import time
import wave

import wine_bench as wb
import psp_sim

sys.path.insert(0, str(wb.TOP / "tests/system"))
from audio import PulseServer  # noqa: E402

VK_F12 = 0x7B


def movie_numbers(path):
    """Frame numbers of the stored frames (the non-empty packets' pictures), in order."""
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_packets",
                        "-of", "json", str(path)], capture_output=True, text=True, timeout=300)
    packets = [p for p in json.loads(r.stdout or "{}").get("packets", [])
               if int(p.get("size", 0)) > 0]
    p = subprocess.Popen(["ffmpeg", "-v", "error", "-i", str(path), "-fps_mode", "passthrough",
                          "-f", "rawvideo", "-pix_fmt", "bgr24", "-"],
                         stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    numbers = []
    while True:
        frame = p.stdout.read(480 * 272 * 3)
        if len(frame) < 480 * 272 * 3:
            break
        numbers.append(psp_sim.decode_frame_number_rgb(frame, 480, 272, bgr=True))
    p.wait(300)
    return len(packets), numbers


def measure(rig, pulse, label, exe, slow, args):
    name = f"{label}-{'slow' if slow else 'disk'}"
    run = wb.Run(rig, name, exe, wb.streaming(3, 60))
    q = run.q
    q.env.update(pulse.env if pulse else {})
    (q.dir / "Quovix.dat").write_bytes(bytes(wb.harness.default_settings(
        aviEnable=1, aviFps=0, wavEnable=1 if pulse else 0)))
    if slow:
        wb.shutil.copy(wb.harness.D3D9_PROXY, q.dir)
        q.env["WINEDLLOVERRIDES"] += ";d3d9=n,b"
        q.env.update({"QUOVIX_SLOW_WRITE_MS": str(args.write_ms),
                      "QUOVIX_SLOW_STALL_MS": str(args.stall_ms),
                      "QUOVIX_SLOW_STALL_EVERY": str(args.stall_every)})
    run.start()
    watcher = wb.Watcher(rig, *run.origin)
    try:
        q.wait_psp(lambda r: len(psp_sim.of_kind(r, "frame")) >= 60, 60, "frames")
        time.sleep(2)
        q.key(run.hwnd, VK_F12)
        t0 = time.monotonic()
        w0 = wb.now_us()
        first = len(psp_sim.of_kind(q.psp_log(), "frame"))
        time.sleep(args.seconds)
        sent_before_stop = psp_sim.of_kind(q.psp_log(), "frame")
        q.key(run.hwnd, VK_F12)
        t1 = time.monotonic()
        time.sleep(1)
        made = sent_before_stop[first:]
        first_seen = {}
        for n, t, _ in watcher.frames_seen():
            first_seen.setdefault(n, t)
        sent = [f["n"] for f in made]
        times = sorted(first_seen[n] for n in sent if n in first_seen)
        intervals = [(b - a) / 1000 for a, b in zip(times, times[1:])]
        longest_at = ((times[intervals.index(max(intervals))] - w0) / 1e6) if intervals else 0
    finally:
        watcher.close()
        run.stop()
    avis = sorted((q.dir / "Capture").glob("*.avi"))
    packets, numbers = movie_numbers(avis[0]) if avis else (0, [])
    all_sent = [f["n"] for f in psp_sim.of_kind(q.psp_log(), "frame")]
    due = [n for n in all_sent if numbers and numbers[0] <= n <= numbers[-1]]
    wav_seconds = None
    wavs = sorted((q.dir / "Capture").glob("*.wav"))
    if wavs:
        with wave.open(str(wavs[0])) as w:
            wav_seconds = w.getnframes() / w.getframerate()
    return {"sent": len(sent), "shown": len(times), "longest": max(intervals, default=0),
            "longest_at": longest_at,
            "stored": packets, "due": len(due), "wav": wav_seconds, "span": t1 - t0}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--write-ms", type=int, default=6)
    ap.add_argument("--stall-ms", type=int, default=400)
    ap.add_argument("--stall-every", type=int, default=60)
    ap.add_argument("--no-sound", action="store_true")
    wb.add_run_options(ap)
    args = ap.parse_args()
    print(wb.run_line(args, f"{args.seconds:g} s recorded per run; slow writes {args.write_ms} "
                      f"ms, {args.stall_ms} ms every {args.stall_every}th"))
    print(f"{'exe':<10} {'writes':<7} {'shown':>9} {'longest ms':>11} {'movie':>9} "
          f"{'wav s / rec s':>14}")
    rig = wb.make_rig("recording_bench", args.wine_d3d)
    pulse = None if args.no_sound else PulseServer()
    try:
        for label, exe in wb.exes_to_run(args):
            for slow in (False, True):
                m = measure(rig, pulse, label, exe, slow, args)
                wav = f"{m['wav']:.2f} / {m['span']:.2f}" if m["wav"] is not None else "-"
                print(f"{label:<10} {'slow' if slow else 'disk':<7} "
                      f"{m['shown']:>4}/{m['sent']:<4} {m['longest']:11.0f} "
                      f"{m['stored']:>4}/{m['due']:<4} {wav:>14}   (longest at "
                      f"{m['longest_at']:+.1f} s from the first F12)", flush=True)
    finally:
        if pulse:
            pulse.close()
        rig.close()


if __name__ == "__main__":
    main()
