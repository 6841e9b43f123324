#!/usr/bin/python3
"""Main-loop benchmark: CPU time, passes and pad commands per second, frames shown and the
intervals between them, for quovix.exe under Wine and Xvfb with the simulated PSP, while
"WAITING" (no PSP), while streaming 16-bit (0565) and 8888 frames at 60 per second and 8888
at 30 per second; and the time from a PSP's plug-in to its taking.

  tests/bench/loop_bench.py [--seconds S] [--exe LABEL=PATH ...] [--mode wine|windows|both]
                            [--rasteriser one|mesa|both] [--retrace HZ] [--wine-d3d CONFIG]
                            [--plugins N] [--panel]

Each exe (default: build/win/quovix.exe) runs every case in a fresh run on one private X
server, in each mode and rasteriser asked; the figures cover S seconds (default 10) after a
2-second warm-up:
  mode       wine: as Wine runs it (Present never waits, a 1 ms sleep lasts 1 ms); windows:
             the d3d9 proxy plays a retrace (--retrace, default 60 Hz) and Windows' default
             15.625 ms timer
  lp         one: one Mesa rasteriser thread (LP_NUM_THREADS=1); mesa: Mesa's default
  cpu %      user + system time of the quovix.exe process (all its threads) per second, in
             percent of one core
  own %      of that, the program's own: without Mesa's rasteriser threads and without the
             simulated PSP making its frames' pixels (on a user's machine the graphics card
             and the PSP do those)
  sim %      the simulated PSP (loaded into the process as libusb0.dll) making the pixels of
             its frames, from the gen_us of its log
  passes/s   drawings of the picture seen on the X server (one per Present)
  pads/s     pad commands logged by the simulated PSP (one per pass while linked)
  shown      frames seen on the X server of those the simulated PSP sent
  p10/50/90  the interval between one frame's first appearance and the next one's, ms
  longest    the longest pass: the longest interval between two pad commands (one a pass), ms
  >20ms      passes longer than 20 ms (pad intervals over 20 ms)
  cs/mesa/main/rest  the cpu % split by thread: Wine's Direct3D command thread (wined3d_cs),
             Mesa's rasteriser (llvmpipe), the program's main thread, the rest (the link
             thread, the command sender, the recorders, Wine's others)
  proxy      windows mode: the proxy's presents that waited for the retrace, the program's
             timed waits that were stretched to the coarse timer, and the time with a 1 ms
             timer in force, in percent of the run
Then "plug-in": the PSP leaves the bus N times (default 5) for 1.5 s while frames stream;
the time from its return to the program's open of it (median and largest).
Two more cases stream 8888 at 60/s: "settings" opens and closes the settings window (ESC) every
second; "record slow" records (F12) with every AVIStreamWrite and mmioWrite taking --write-ms
(default 6) and every --stall-every-th (default 60) --stall-ms (default 400), played by the
d3d9 proxy beside the program (a proxy without slow writes leaves them as the disk gives them).
--panel presses F2 before the warm-up, so that every case runs with the statistics panel
on (its case column says "+F2").
--wm-wait leaves Wine's windows to a window manager, which the private X server does not have:
Wine then waits 2 s at every hide of a window (Wine's default; the rigs turn it off).
--wine-d3d CONFIG sets Wine's WINE_D3D_CONFIG for the runs (default csmt=0, as scripts/run
starts Quovix; csmt=1 is Wine's own default, Direct3D on a command thread).
"""
import argparse
import shutil
import subprocess
import time

import wine_bench as wb
import psp_sim

CASES = [
    ("waiting", wb.WAITING),
    ("stream 0565 60/s", wb.streaming(0)),
    ("stream 8888 60/s", wb.streaming(3)),
    ("stream 8888 30/s", wb.streaming(3, 30)),
    ("settings", wb.streaming(3)),
    ("record slow", wb.streaming(3)),
]
VK_F2, VK_ESCAPE, VK_F12 = 0x71, 0x1B, 0x7B
SLOW_PASS_MS = 20
PLUG_GAP_MS, PLUG_AWAY_MS, PLUG_FIRST_MS = 3000, 1500, 6000


def frame_intervals(watcher, sent):
    """Frames of `sent` (numbers) seen on the screen, and the intervals in ms between the first
    appearances of successive ones."""
    first = {}
    for n, t, _ in watcher.frames_seen():
        first.setdefault(n, t)
    times = sorted(first[n] for n in sent if n in first)
    return sum(1 for n in sent if n in first), [(b - a) / 1000 for a, b in zip(times, times[1:])]


def prepare(run, case, args):
    """The settings and the slow writer a case needs, before the run starts."""
    if case != "record slow":
        return
    q = run.q
    (q.dir / "Quovix.dat").write_bytes(bytes(wb.harness.default_settings(aviEnable=1, aviFps=0)))
    if not (q.dir / "d3d9.dll").exists():
        shutil.copy(wb.harness.D3D9_PROXY, q.dir)
        q.env["WINEDLLOVERRIDES"] += ";d3d9=n,b"
    q.env.update({"QUOVIX_SLOW_WRITE_MS": str(args.write_ms),
                  "QUOVIX_SLOW_STALL_MS": str(args.stall_ms),
                  "QUOVIX_SLOW_STALL_EVERY": str(args.stall_every)})


def act(run, case, seconds):
    """What the user does during the measured seconds."""
    if case == "settings":
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            run.q.key(run.hwnd, VK_ESCAPE)
            w = run.q.wait_window("QuovixSettingWindow")
            time.sleep(0.5)
            run.q.key(w["hwnd"], VK_ESCAPE)
            wb.harness.wait_for(lambda: not (run.q.window("QuovixSettingWindow") or {}).get(
                "visible"), 30,
                                "the settings window to close")
            time.sleep(0.5)
    elif case == "record slow":
        run.q.key(run.hwnd, VK_F12)
        time.sleep(seconds)
        run.q.key(run.hwnd, VK_F12)
    else:
        time.sleep(seconds)


def measure(rig, label, exe, case, scenario, seconds, mode, lp, retrace, args):
    name = f"{label}-{case}-{mode}-{lp}".replace(" ", "_").replace("/", "")
    run = wb.Run(rig, name, exe, scenario, mode, lp, retrace)
    prepare(run, case, args)
    run.start()
    watcher = wb.Watcher(rig, *run.origin)
    try:
        if scenario is not wb.WAITING:
            run.q.wait_psp(lambda r: len(psp_sim.of_kind(r, "frame")) >= 30, 60, "frames")
        if args.panel:
            run.q.key(run.hwnd, VK_F2)
        time.sleep(2)
        t0, c0, th0 = wb.now_us(), wb.cpu_seconds(run.pid), wb.thread_seconds(run.pid)
        r0, p0 = run.records(), run.q.proxy_stats()
        pads0, frames0 = len(psp_sim.of_kind(r0, "pad")), len(psp_sim.of_kind(r0, "frame"))
        act(run, case, seconds)
        t1, c1, th1 = wb.now_us(), wb.cpu_seconds(run.pid), wb.thread_seconds(run.pid)
        r1, p1 = run.records(), run.q.proxy_stats()
        pads1, frames1 = len(psp_sim.of_kind(r1, "pad")), len(psp_sim.of_kind(r1, "frame"))
        time.sleep(0.5)  # the last frames' way to the screen
        span = (t1 - t0) / 1e6
        made = psp_sim.of_kind(r1, "frame")[frames0:frames1]
        pad_times = [p["t_ms"] for p in psp_sim.of_kind(r1, "pad")[max(0, pads0 - 1):pads1]]
        passes = [b - a for a, b in zip(pad_times, pad_times[1:])]
        sim_us = sum(f.get("gen_us", 0) for f in made)
        shown, intervals = frame_intervals(watcher, [f["n"] for f in made])
        groups = wb.thread_groups(th0, th1, span, run.pid)
        cpu = 100 * (c1 - c0) / span
        sim = 100 * sim_us / 1e6 / span
        proxy = None
        if p0 and p1:
            d = {k: p1[k] - p0[k] for k in p1}
            proxy = (d["waited"], d["presents"], d["stretched"], d["waits"],
                     100 * d["fine_ms"] / max(1, d["run_ms"]))
        return {
            "cpu": cpu,
            "own": cpu - groups["llvmpipe"] - sim,
            "sim": sim,
            "passes": watcher.draws_between(t0, t1) / span,
            "pads": (pads1 - pads0) / span,
            "sent": len(made),
            "shown": shown,
            "intervals": intervals,
            "longest": max(passes) if passes else None,
            "slow": sum(1 for p in passes if p > SLOW_PASS_MS),
            "threads": groups,
            "proxy": proxy,
        }
    finally:
        watcher.close()
        run.stop()


def measure_plugins(rig, label, exe, mode, lp, retrace, count):
    """Delays in ms from each return of the PSP to the program's open of it."""
    events = [f"unplug at_ms {PLUG_FIRST_MS + k * PLUG_GAP_MS} for_ms {PLUG_AWAY_MS}"
              for k in range(count)]
    run = wb.Run(rig, f"{label}-plugin-{mode}-{lp}", exe, wb.streaming(0, 60, *events), mode,
                 lp, retrace).start()
    try:
        run.q.wait_psp(lambda r: len(psp_sim.of_kind(r, "replug")) >= count,
                       (PLUG_FIRST_MS + count * PLUG_GAP_MS) / 1000 + 60, "every replug")
        time.sleep(1)
        records = run.records()
        opens = [r["t_ms"] for r in psp_sim.of_kind(records, "open") if r.get("result") == 0]
        # The simulated PSP notes its return when a search looks, so the return is taken
        # at its scheduled time (the log's clock starts at the same configuration).
        delays = []
        for k in range(count):
            back = PLUG_FIRST_MS + k * PLUG_GAP_MS + PLUG_AWAY_MS
            after = [t for t in opens if t >= back]
            if after:
                delays.append(after[0] - back)
        return delays
    finally:
        run.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--plugins", type=int, default=5)
    ap.add_argument("--write-ms", type=int, default=6)
    ap.add_argument("--stall-ms", type=int, default=400)
    ap.add_argument("--stall-every", type=int, default=60)
    ap.add_argument("--wm-wait", action="store_true")
    ap.add_argument("--panel", action="store_true", help="every case with the F2 panel on")
    ap.add_argument("--cases", help="comma-separated case names (default: all)")
    wb.add_run_options(ap)
    args = ap.parse_args()
    print(wb.run_line(args, f"{args.seconds:g} s per case"))
    print(f"{'exe':<10} {'mode':<7} {'lp':<4} {'case':<17} {'cpu %':>6} {'own %':>6} "
          f"{'sim %':>6} {'passes/s':>9} {'pads/s':>7} {'shown':>9} {'p10/50/90 ms':>17}"
          f" {'longest':>8} {'>20ms':>6}"
          f"   cs/mesa/main/rest %   proxy")
    rig = wb.make_rig("loop_bench", args.wine_d3d)
    if args.wm_wait:
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v",
                        "Managed", "/d", "Y", "/f"], env=rig.env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=120)
    cases = [c for c in CASES if not args.cases or c[0] in args.cases.split(",")]
    try:
        for label, exe, mode, lp in wb.variants(args):
            for case, scenario in cases:
                m = measure(rig, label, exe, case, scenario, args.seconds, mode, lp,
                            args.retrace, args)
                g = m["threads"]
                iv = m["intervals"]
                spread = (f"{wb.percentile(iv, 10):5.1f}/{wb.percentile(iv, 50):4.1f}/"
                          f"{wb.percentile(iv, 90):4.1f}" if iv else "-")
                proxy = ""
                if m["proxy"]:
                    waited, presents, stretched, waits, fine = m["proxy"]
                    proxy = (f"waited {waited}/{presents} stretched {stretched}/{waits} "
                             f"fine {fine:.0f} %")
                shown = f"{m['shown']}/{m['sent']}" if m["sent"] else "-"
                shown_case = f"{case} +F2" if args.panel else case
                print(f"{label:<10} {mode:<7} {lp:<4} {shown_case:<17} {m['cpu']:6.1f} {m['own']:6.1f} "
                      f"{m['sim']:6.1f} {m['passes']:9.1f} {m['pads']:7.1f} {shown:>9} "
                      f"{spread:>17} "
                      + (f"{m['longest']:8.1f} {m['slow']:6d}" if m["longest"] else f"{'-':>8} {'-':>6}")
                      + f"   {g['wined3d_cs']:.0f}/{g['llvmpipe']:.0f}/{g['main']:.1f}/"
                      f"{g['other']:.1f}   {proxy}", flush=True)
            if args.plugins > 0:
                d = measure_plugins(rig, label, exe, mode, lp, args.retrace, args.plugins)
                print(f"{label:<10} {mode:<7} {lp:<4} {'plug-in':<17} taken after "
                      + (f"{wb.percentile(d, 50):.0f} ms median, {max(d):.0f} ms largest "
                         f"({len(d)} of {args.plugins})" if d else "never"), flush=True)
    finally:
        rig.close()


if __name__ == "__main__":
    main()
