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
2-second warm-up that begins once the settings window's pages are all made (the program
makes them a few controls a pass in its first seconds):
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
  longest    the longest pass: the longest interval between the starts of two passes, as the
             program counts them (QUOVIX_PASS_LOG); for a build without that count, the
             longest interval between two pad commands (one a pass in those builds), ms
  >20ms      passes longer than 20 ms, counted the same way
  cs/mesa/main/rest  the cpu % split by thread: Wine's Direct3D command thread (wined3d_cs),
             Mesa's rasteriser (llvmpipe), the program's main thread, the rest (the link
             thread, the command sender, the recorders, Wine's others)
  proxy      windows mode: the proxy's presents that waited for the retrace, the program's
             timed waits that were stretched to the coarse timer, and the time with a 1 ms
             timer in force, in percent of the run
"waiting 20ms walks" waits as "waiting" does with every search of the bus taking 20 ms, as
with libusb-win32's own libusb0.dll (the simulated PSP's QUOVIX_PSP_SEARCH_MS).
Then "plug-in": the PSP leaves the bus N times (default 5) for --away-ms (default 1500)
while frames stream;
the time from its return to the program's open of it (median and largest), found by the
search alone, and "plug-in +notice" with Windows' notice of the arrival (WM_DEVICECHANGE)
posted to the main window once the PSP is back (through wprobe: the notice's own way adds
its start, about 0.1 s, to the figure).
Three more cases stream 8888 at 60/s: "settings" opens and closes the settings window (ESC)
every second; "settings tabs" opens it, chooses each of its seven tabs in turn, 0.3 s apart
(the tab control's own message, as a click on a tab sends), and closes it again; "record slow"
records (F12) with every AVIStreamWrite and mmioWrite taking --write-ms (default 6) and every --stall-every-th (default 60) --stall-ms (default 400), played by the
d3d9 proxy beside the program (a proxy without slow writes leaves them as the disk gives them).
--panel presses F2 before the warm-up, so that every case runs with the statistics panel
on (its case column says "+F2").
--wm-wait leaves Wine's windows to a window manager, which the private X server does not have:
Wine then waits 2 s at every hide of a window (Wine's default; the rigs turn it off).
--wine-d3d CONFIG sets Wine's WINE_D3D_CONFIG for the runs (default csmt=0, as scripts/run
starts Quovix; csmt=1 is Wine's own default, Direct3D on a command thread).
--floor-rounds N (default 2; 0 for none) measures the floor program beside the cases that
have one: build/win/d3d_floor.exe (tests/bench/d3d_floor_win.cpp), the least a Direct3D 9
program does to show a changing 480 x 272 picture, paced as the main loop is, at the rate
the case presents (60 or 30 frames a second; 2 while "WAITING"). Each round runs the floor
and then every exe, so that the machine's load changes alike for both; "floor x" is the
exe's own % over the floor's own % (every thread but Mesa's rasteriser) of the same round,
printed as the median of the rounds, their lowest and highest; the "floor" rows give the
floor's own figures.
"""
import argparse
import re
import shutil
import subprocess
import threading
import time

import wine_bench as wb
import psp_sim

# The floor program's frame rate for each case that has one.
FLOOR_FPS = {"waiting": 2, "waiting 20ms walks": 2, "stream 0565 60/s": 60, "stream 8888 60/s": 60, "stream 8888 30/s": 30}
FLOOR_EXE = wb.harness.WIN_DIR / "d3d_floor.exe"

CASES = [
    ("waiting", wb.WAITING),
    ("waiting 20ms walks", wb.WAITING),
    ("stream 0565 60/s", wb.streaming(0)),
    ("stream 8888 60/s", wb.streaming(3)),
    ("stream 8888 30/s", wb.streaming(3, 30)),
    ("settings", wb.streaming(3)),
    ("settings tabs", wb.streaming(3)),
    ("record slow", wb.streaming(3)),
]
VK_F2, VK_ESCAPE, VK_F12 = 0x71, 0x1B, 0x7B
WM_DEVICECHANGE, DBT_DEVNODES_CHANGED = 0x0219, 0x0007
SLOW_PASS_MS = 20
PLUG_FIRST_MS = 6000


def frame_intervals(watcher, sent):
    """Frames of `sent` (numbers) seen on the screen, and the intervals in ms between the first
    appearances of successive ones."""
    first = {}
    for n, t, _ in watcher.frames_seen():
        first.setdefault(n, t)
    times = sorted(first[n] for n in sent if n in first)
    return sum(1 for n in sent if n in first), [(b - a) / 1000 for a, b in zip(times, times[1:])]


def pass_gaps(run):
    """The program's own count of its passes so far: one line a second on its standard error,
    (longest gap in ms, gaps over 20 ms) each; empty for a build that does not count."""
    try:
        text = run.q.stderr_path.read_text(errors="replace")
    except FileNotFoundError:
        return []
    found = re.findall(r"^quovix passes \d+ longest_us (\d+) over_20ms (\d+)$", text, re.M)
    return [(int(a) / 1000, int(b)) for a, b in found]


def prepare(run, case, args):
    """The settings, the slow writer and the slow search a case needs, before the run
    starts."""
    run.q.env["QUOVIX_PASS_LOG"] = "1"
    if case == "waiting 20ms walks":
        run.q.env["QUOVIX_PSP_SEARCH_MS"] = "20"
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
    elif case == "settings tabs":
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            run.q.key(run.hwnd, VK_ESCAPE)
            w = run.q.wait_window("QuovixSettingWindow")
            tab = next(c for c in run.q.probe("children", w["hwnd"])
                       if c["class"] == "SysTabControl32")
            for index in (1, 2, 3, 4, 5, 6, 0):
                time.sleep(0.3)
                run.q.probe("tab", tab["hwnd"], index)
            time.sleep(0.3)
            run.q.key(w["hwnd"], VK_ESCAPE)
            wb.harness.wait_for(lambda: not (run.q.window("QuovixSettingWindow") or {}).get(
                "visible"), 30, "the settings window to close")
            time.sleep(0.5)
    elif case == "record slow":
        run.q.key(run.hwnd, VK_F12)
        time.sleep(seconds)
        run.q.key(run.hwnd, VK_F12)
    else:
        time.sleep(seconds)


def wait_settings_built(q, timeout=120):
    """A program that makes its settings window's pages in the passes after its start (a few
    controls a pass, for some seconds under Wine) has made them all: its count of controls
    has stayed the same for two seconds. The figures are of the loop that runs from then on;
    a program without that window goes on at once."""
    end = time.monotonic() + timeout
    last, same_since = None, time.monotonic()
    while time.monotonic() < end:
        w = q.window("QuovixSettingWindow")
        if not w:
            return
        count = len(q.probe("children", w["hwnd"]))
        if count != last:
            last, same_since = count, time.monotonic()
        elif time.monotonic() - same_since >= 2:
            return
        time.sleep(0.5)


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
        wait_settings_built(run.q)
        time.sleep(2)
        t0, c0, th0 = wb.now_us(), wb.cpu_seconds(run.pid), wb.thread_seconds(run.pid)
        r0, p0, g0 = run.records(), run.q.proxy_stats(), len(pass_gaps(run))
        pads0, frames0 = len(psp_sim.of_kind(r0, "pad")), len(psp_sim.of_kind(r0, "frame"))
        act(run, case, seconds)
        t1, c1, th1 = wb.now_us(), wb.cpu_seconds(run.pid), wb.thread_seconds(run.pid)
        r1, p1 = run.records(), run.q.proxy_stats()
        pads1, frames1 = len(psp_sim.of_kind(r1, "pad")), len(psp_sim.of_kind(r1, "frame"))
        time.sleep(0.5)  # the last frames' way to the screen (and the last second's count)
        seconds_counted = pass_gaps(run)[g0:]
        span = (t1 - t0) / 1e6
        made = psp_sim.of_kind(r1, "frame")[frames0:frames1]
        pad_times = [p["t_ms"] for p in psp_sim.of_kind(r1, "pad")[max(0, pads0 - 1):pads1]]
        passes = [b - a for a, b in zip(pad_times, pad_times[1:])]
        sim_us = sum(f.get("gen_us", 0) for f in made)
        shown, intervals = frame_intervals(watcher, [f["n"] for f in made])
        groups = wb.thread_groups(th0, th1, span, run.pid)
        cpu = wb.precise_cpu(groups, c0, c1, span)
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
            "longest": (max(g for g, _ in seconds_counted) if seconds_counted
                        else max(passes) if passes else None),
            "slow": (sum(n for _, n in seconds_counted) if seconds_counted
                     else sum(1 for p in passes if p > SLOW_PASS_MS)),
            "threads": groups,
            "proxy": proxy,
        }
    finally:
        watcher.close()
        run.stop()


def measure_floor(rig, fps, seconds, lp):
    """The floor program at fps for `seconds` after a 2-second warm-up: its CPU, all and
    without Mesa's rasteriser, in percent of one core."""
    env = dict(rig.env)
    if lp == "mesa":
        env.pop("LP_NUM_THREADS", None)
    proc = subprocess.Popen(["wine", str(FLOOR_EXE), str(fps), str(int(seconds + 4))],
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        pid = wb.harness.wait_for(
            lambda: (wb.wine_pids(rig.prefix, "d3d_floor.exe") or [None])[0], 30,
            "the floor program")
        time.sleep(2)
        t0, c0, th0 = wb.now_us(), wb.cpu_seconds(pid), wb.thread_seconds(pid)
        time.sleep(seconds)
        t1, c1, th1 = wb.now_us(), wb.cpu_seconds(pid), wb.thread_seconds(pid)
        span = (t1 - t0) / 1e6
        groups = wb.thread_groups(th0, th1, span, pid)
        cpu = wb.precise_cpu(groups, c0, c1, span)
        return {"cpu": cpu, "own": cpu - groups["llvmpipe"], "threads": groups}
    finally:
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(10)


def post_arrivals(run, count, away_ms, stop):
    """Windows' notice of each return of the PSP (WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, to
    the main window), posted once the PSP is back: after each unplug seen in the log, its
    time away and a little more (the log is read every 50 ms)."""
    for k in range(count):
        while not stop.is_set() and len(psp_sim.of_kind(run.records(), "unplug")) <= k:
            time.sleep(0.05)
        if stop.wait((away_ms + 20) / 1000):
            return
        run.q.post(run.hwnd, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED)


def measure_plugins(rig, label, exe, mode, lp, retrace, count, away_ms, notice=False):
    """Delays in ms from each return of the PSP to the program's open of it; with notice,
    Windows' notice of the arrival is posted to the main window at each return."""
    gap_ms = away_ms + 1500
    events = [f"unplug at_ms {PLUG_FIRST_MS + k * gap_ms} for_ms {away_ms}"
              for k in range(count)]
    run = wb.Run(rig, f"{label}-plugin{'-notice' if notice else ''}-{mode}-{lp}", exe,
                 wb.streaming(0, 60, *events), mode, lp, retrace).start()
    stop = threading.Event()
    poster = threading.Thread(target=post_arrivals, args=(run, count, away_ms, stop), daemon=True)
    if notice:
        poster.start()
    try:
        run.q.wait_psp(lambda r: len(psp_sim.of_kind(r, "replug")) >= count,
                       (PLUG_FIRST_MS + count * gap_ms) / 1000 + 60, "every replug")
        time.sleep(1)
        records = run.records()
        opens = [r["t_ms"] for r in psp_sim.of_kind(records, "open") if r.get("result") == 0]
        # The simulated PSP notes its return when a search looks, so the return is taken
        # at its scheduled time (the log's clock starts at the same configuration).
        delays = []
        for k in range(count):
            back = PLUG_FIRST_MS + k * gap_ms + away_ms
            after = [t for t in opens if t >= back]
            if after:
                delays.append(after[0] - back)
        return delays
    finally:
        stop.set()
        if notice:
            poster.join(30)
        run.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--plugins", type=int, default=5)
    ap.add_argument("--away-ms", type=int, default=1500, help="how long the PSP is away")
    ap.add_argument("--write-ms", type=int, default=6)
    ap.add_argument("--stall-ms", type=int, default=400)
    ap.add_argument("--stall-every", type=int, default=60)
    ap.add_argument("--wm-wait", action="store_true")
    ap.add_argument("--panel", action="store_true", help="every case with the F2 panel on")
    ap.add_argument("--cases", help="comma-separated case names (default: all)")
    ap.add_argument("--floor-rounds", type=int, default=2,
                    help="alternating rounds of the floor program and the exes (0: none)")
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
    ratios = {}
    rounds = args.floor_rounds if FLOOR_EXE.exists() else 0
    if args.floor_rounds and not rounds:
        print(f"no floor program at {FLOOR_EXE}: no floor rounds")
    try:
        for case, scenario in cases:
            floor_fps = FLOOR_FPS.get(case) if rounds else None
            for r in range(rounds if floor_fps else 1):
                floors = {}
                for label, exe, mode, lp in wb.variants(args):
                    if floor_fps and lp not in floors:
                        f = floors[lp] = measure_floor(rig, floor_fps, args.seconds, lp)
                        g = f["threads"]
                        print(f"{'floor':<10} {'wine':<7} {lp:<4} {f'{floor_fps}/s round {r + 1}':<17} "
                              f"{f['cpu']:6.1f} {f['own']:6.1f}{'':>70}"
                              f"   {g['wined3d_cs']:.0f}/{g['llvmpipe']:.0f}/{g['main']:.1f}/"
                              f"{g['other']:.1f}", flush=True)
                    m = measure(rig, label, exe, case, scenario, args.seconds, mode, lp,
                                args.retrace, args)
                    if floor_fps:
                        ratios.setdefault((label, mode, lp, case), []).append(
                            m["own"] / max(floors[lp]["own"], 1e-9))
                    print_row(label, mode, lp, case, m, args)
        for (label, mode, lp, case), rs in ratios.items():
            print(f"{label:<10} {mode:<7} {lp:<4} {case:<17} floor x {wb.percentile(rs, 50):.2f}"
                  f" (lowest {min(rs):.2f}, highest {max(rs):.2f}, {len(rs)} rounds)", flush=True)
        if args.plugins > 0:
            for label, exe, mode, lp in wb.variants(args):
                for notice in (False, True):
                    d = measure_plugins(rig, label, exe, mode, lp, args.retrace, args.plugins,
                                        args.away_ms, notice)
                    what = "plug-in +notice" if notice else "plug-in"
                    print(f"{label:<10} {mode:<7} {lp:<4} {what:<17} taken after "
                          + (f"{wb.percentile(d, 50):.0f} ms median, {max(d):.0f} ms largest "
                             f"({len(d)} of {args.plugins})" if d else "never"), flush=True)
    finally:
        rig.close()


def print_row(label, mode, lp, case, m, args):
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


if __name__ == "__main__":
    main()
