#!/usr/bin/python3
"""Input benchmark: from a key press at the X server, or a joystick's change, to the pad
command that carries it written to the simulated PSP, for quovix.exe under Wine and Xvfb;
and the frames' delay with and without keys being pressed.

  tests/bench/input_bench.py [--presses N] [--fps LIST] [--exe LABEL=PATH ...]
                             [--mode wine|windows|both] [--retrace HZ] [--wine-d3d CONFIG]

key_press (an X client, XTest) presses and lets go of a mapped key (X, the circle) at random
moments and notes when the X server has handled each (CLOCK_REALTIME); the virtual joystick
(tools/virtual_joystick, in Wine's device host) sets a button and answers with the moment it
did. The simulated PSP logs the wall clock of every pad command written (wall_us, with
log_frame_read: GetSystemTimePreciseAsFileTime under Wine, the same clock). A press's delay
runs to the first pad command after it with the button down. N presses of each (default 60)
for each PSP rate (default 60, 30 and 0: linked, no frames), in each mode (wine: Present never
waits; windows: the d3d9 proxy's retrace, by default at 59.9 Hz, and Windows' default timer).
With frames, the frames' delay (the PSP's last byte to the frame's first appearance on the X
server, seen by frame_watch as latency_bench.py does) over the seconds before any key and over
those of the key presses, each given as median and 99th percentile; and the time the simulated
PSP took to make each frame's pixels (made ahead by the link's reader with the simulator's
lock given up: a pad command is not held up by it). In Windows' mode a frame waits for the
next retrace, so its delay follows the phase of the PSP's frames to the retrace, which turns
through a whole cycle every 1 / |retrace - k * fps| seconds (k retraces a frame: 10 s at
60 fps and a 59.9 Hz retrace); there both windows of frames last a whole cycle (when it is
at most MAX_CYCLE_S), the key presses going on until it is over, so that the two medians see
every phase alike (the frames with keys are those of the first cycle of key presses).
"""
import argparse
import random
import subprocess
import sys
import time

import wine_bench as wb

sys.path.insert(0, str(wb.TOP / "tests/system"))
import psp_sim  # noqa: E402
import vjoy  # noqa: E402
from settings_ui import record  # noqa: E402

KEY_SOURCE = wb.TOP / "tests/bench/key_press.c"
XTST = "/usr/lib/x86_64-linux-gnu/libXtst.so.6"
CIRCLE = 0x2000  # slot 0: the X key by default, joystick button 0 here
QUIET_S = 5      # frames watched before the first key
MAX_CYCLE_S = 30  # the longest phase cycle a window of frames is stretched to


def window_s(mode, fps, retrace):
    """How long each window of frames lasts (see the top)."""
    if mode != "windows" or not fps:
        return QUIET_S
    k = max(1, round(retrace / fps))
    drift = abs(retrace - k * fps)
    cycle = 1 / drift if drift else 0
    return cycle if QUIET_S <= cycle <= MAX_CYCLE_S else QUIET_S


def key_press():
    exe = wb.BENCH_DIR / "key_press"
    if not exe.exists() or exe.stat().st_mtime < KEY_SOURCE.stat().st_mtime:
        wb.BENCH_DIR.mkdir(parents=True, exist_ok=True)
        subprocess.run(["cc", "-O2", "-Wall", "-o", str(exe), str(KEY_SOURCE), "-lX11", XTST],
                       check=True)
    return exe


class Keys:
    def __init__(self, rig):
        env = {k: v for k, v in rig.env.items() if k != "LD_PRELOAD"}  # Wine's, 32-bit
        self.proc = subprocess.Popen([str(key_press())], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        assert self.proc.stdout.readline().startswith("ready")

    def do(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        reply = self.proc.stdout.readline().split()
        assert reply and reply[0] == "done", reply
        return int(reply[1])

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(10)


def pad_writes(records):
    return [(r["wall_us"], psp_sim.value(r, "v1")) for r in psp_sim.of_kind(records, "pad")
            if r["result"] == 24 and "wall_us" in r]


def press_delays(q, press, release, n, at_least_s=0):
    """Presses n times at random moments, and on until at_least_s seconds have passed; each
    press's delay in ms to its pad command (None for a press that never reached the PSP
    within a second)."""
    delays = []

    def first_after(t0, down):
        """Waits (up to a second) for the first pad command after t0 with the button down
        (or up); its wall clock, or None."""
        mark = max(0, len(q.psp_log()) - 200)  # no further back than the change can be
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:
            for t, b in pad_writes(q.psp_log()[mark:]):
                if t >= t0 and bool(b & CIRCLE) == down:
                    return t
            time.sleep(0.003)
        return None

    end = time.monotonic() + at_least_s
    while len(delays) < n or time.monotonic() < end:
        time.sleep(random.uniform(0.02, 0.06))
        t0 = press()
        found = first_after(t0, True)
        delays.append(None if found is None else (found - t0) / 1000)
        time.sleep(random.uniform(0.01, 0.03))
        first_after(release(), False)
    return delays


def frame_delays(run, watcher, t0_us, t1_us):
    reads = {r["n"]: r["wall_us"] for r in psp_sim.of_kind(run.records(), "frame_read")
             if t0_us <= r["wall_us"] < t1_us}
    seen = {}
    for n, t, _ in watcher.frames_seen():
        seen.setdefault(n, t)
    return [(seen[n] - t) / 1000 for n, t in reads.items() if n in seen]


def measure(rig, label, exe, mode, fps, presses, retrace):
    scenario = ["fps %g" % fps, "format 3", "transfer on", "log_frame_read on", "log_pad all",
                "frames 100000"]
    run = wb.Run(rig, f"{label}-in-{mode}-{fps:g}", exe, scenario, mode, "one", retrace)
    (run.q.dir / "Quovix.dat").write_bytes(bytes(record(keyEnable=1, inactiveInput=1,
                                                        joyButton={0: 1})))
    run.start()
    watcher = wb.Watcher(rig, *run.origin) if fps else None
    keys = Keys(rig)
    try:
        run.q.wait_psp(lambda r: pad_writes(r), 60, "the link")
        x, y = run.origin
        keys.do(f"move {x + 100} {y + 100}")
        rig.buttons(0, 0)
        span = window_s(mode, fps, float(retrace))
        t_quiet = wb.now_us()
        time.sleep(span)
        t_keys = wb.now_us()
        key = press_delays(run.q, lambda: keys.do("down x"), lambda: keys.do("up x"), presses,
                           span if watcher else 0)
        t_joy = wb.now_us()
        joy = press_delays(run.q, lambda: int(rig.send("buttons 0 1")[0]),
                           lambda: int(rig.send("buttons 0 0")[0]), presses)
        time.sleep(1)
        t_typed = t_keys + int(span * 1e6) if span != QUIET_S else t_joy
        frames = (frame_delays(run, watcher, t_quiet, t_keys),
                  frame_delays(run, watcher, t_keys, t_typed)) if watcher else ([], [])
        gen = [r["gen_us"] / 1000 for r in psp_sim.of_kind(run.records(), "frame")]
        return key, joy, frames, gen
    finally:
        keys.close()
        if watcher:
            watcher.close()
        run.stop()


def summary(delays):
    got = [d for d in delays if d is not None]
    lost = len(delays) - len(got)
    if not got:
        return f"{'-':>6} {'-':>6} {'-':>6} {'-':>6} {lost:>5}"
    return (f"{wb.percentile(got, 50):6.2f} {wb.percentile(got, 90):6.2f} "
            f"{wb.percentile(got, 99):6.2f} {max(got):6.2f} {lost:>5}")


def frame_summary(delays):
    if not delays:
        return f"{'-':>13}"
    return f"{wb.percentile(delays, 50):6.2f}/{wb.percentile(delays, 99):6.2f}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--presses", type=int, default=60)
    ap.add_argument("--fps", default="60,30,0", help="the PSP's rates, comma-separated")
    wb.add_run_options(ap, retrace="59.9")
    args = ap.parse_args()
    rates = [float(f) for f in args.fps.split(",")]
    print(wb.run_line(args, f"{args.presses} presses per device and case"))
    print(f"{'exe':<8} {'mode':<8} {'fps':>4} {'device':<9} {'p50 ms':>6} {'p90':>6} {'p99':>6} "
          f"{'max':>6} {'lost':>5}   frames p50/p99 ms: before keys, with keys; "
          "the PSP's making of a frame")
    if not vjoy.available():
        sys.exit("the virtual joystick is not built (sh scripts/build)")
    rig = vjoy.JoyRig("input_bench")
    if args.wine_d3d:
        rig.env["WINE_D3D_CONFIG"] = args.wine_d3d
    try:
        rig.attach(0)
        for label, exe in wb.exes_to_run(args):
            for mode in wb.modes_to_run(args):
                for fps in rates:
                    key, joy, (quiet, typed), gen = measure(rig, label, exe, mode, fps,
                                                            args.presses, args.retrace)
                    print(f"{label:<8} {mode:<8} {fps:>4g} {'keyboard':<9} {summary(key)}   "
                          f"{frame_summary(quiet)}  {frame_summary(typed)}  "
                          f"{frame_summary(gen)}", flush=True)
                    print(f"{label:<8} {mode:<8} {fps:>4g} {'joystick':<9} {summary(joy)}",
                          flush=True)
    finally:
        rig.close()


if __name__ == "__main__":
    main()
