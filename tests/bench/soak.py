#!/usr/bin/python3
"""Soak benchmark: the real quovix.exe under Wine and Xvfb for a long time, with the simulated
PSP, watching its memory and its GDI objects, user objects and handles.

    /usr/bin/python3 tests/bench/soak.py [--minutes 60] [--variants stream,record,...]

Variants (each on a desktop of its own, all side by side):
  stream    the PSP streams 8888 frames at 60 a second; nothing else happens
  record    as stream, with F12 starting and stopping an AVI movie (60 frames a second):
            5 s recording, 5 s not; each finished file is deleted
  replug    as stream, the PSP unplugged for 3 s every 20 s
  settings  as stream, the settings window opened with ESC, all seven pages shown, and closed
            again, every 10 s
  nopsp     no PSP on the bus: the program waits for one

With --heap it also walks the program's Windows heaps (through wprobe's hook) and reports
the growth of their busy bytes: memory the program or a Windows library allocated and kept,
as opposed to pages of an existing block touched for the first time.

It samples, from /proc of the Wine process, the resident memory (VmRSS) and the private
memory (RssAnon; Private_Clean + Private_Dirty of smaps_rollup beside it), and through
`wprobe resources` the process's GDI objects, its windows and its handles, at moments when
every variant is in its resting state (no recording, settings window closed, PSP plugged).
At the end it prints, per variant, the growth per hour after the warm-up (least-squares
slope over the samples; "floor": over the lowest sample of every 5 minutes, which leaves out
the megabyte that a short-lived thread's stack adds for a moment) and the first, last and
largest counts after it. --summarize DIR prints the summary of an earlier run's samples.

--check (used by the CI smoke run) fails when a count of objects or handles rises after the
warm-up more than once or by more than one (Wine makes the odd handle or object once, late: a
leak makes them again and again); memory figures are only reported, never judged.
"""
import argparse
import json
import os
import shutil
import sys
import threading
import time
import traceback
from pathlib import Path

SYSTEM = Path(__file__).resolve().parents[1] / "system"
sys.path.insert(0, str(SYSTEM))

import psp_sim  # noqa: E402
from harness import NO_PSP, Quovix, Rig, default_settings, wait_for  # noqa: E402

VK_ESCAPE, VK_F12 = 0x1B, 0x7B
SETTINGS_CLASS = "QuovixSettingWindow"
PAGE_FIRST_ID = {0: 100, 1: 200, 2: 300, 3: 400, 4: 500, 5: 600, 6: 700}
MIB = 1024 * 1024
COUNTS = ("gdi", "windows", "handles")

REPLUG_PERIOD_S, REPLUG_OUT_S = 20, 3
RECORD_ON_S, RECORD_OFF_S = 5, 5
SETTINGS_PERIOD_S = 10


def read_memory(pid):
    """Resident and private memory of a Linux process, in bytes."""
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "RssAnon"):
                out[key] = int(rest.split()[0]) * 1024
    private = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("Private_Clean", "Private_Dirty"):
                private += int(rest.split()[0]) * 1024
    return {"rss": out.get("VmRSS", 0), "anon": out.get("RssAnon", 0), "private": private}


def floor_points(points, window_s=300):
    """The lowest sample of each window: memory that a short-lived thread's stack or a
    passing buffer adds for a moment stays out of the trend."""
    out = {}
    for t, v in points:
        k = int(t // window_s)
        if k not in out or v < out[k][1]:
            out[k] = (t, v)
    return [out[k] for k in sorted(out)]


def slope_per_hour(points):
    """Least-squares slope of (seconds, value) points, per hour; None with fewer than 3."""
    if len(points) < 3:
        return None
    n = len(points)
    mx = sum(t for t, _ in points) / n
    my = sum(v for _, v in points) / n
    sxx = sum((t - mx) ** 2 for t, _ in points)
    if sxx == 0:
        return None
    sxy = sum((t - mx) * (v - my) for t, v in points)
    return sxy / sxx * 3600


class Variant:
    """One soak run: a desktop, a program, its actions and its samples."""

    name = "?"

    def __init__(self, args, out_dir):
        self.args = args
        self.out = out_dir / self.name
        self.out.mkdir(parents=True, exist_ok=True)
        self.samples = []
        self.error = None
        self.cycles = 0

    # --- what each variant changes ---
    def scenario(self):
        return psp_sim.scenario("format 3", "log_frames off", "log_pad off")

    def settings(self):
        return default_settings()

    def step(self, elapsed):
        """One cycle of the variant's action; returns when the program is at rest again."""
        time.sleep(min(self.args.interval, 5))

    # --- running ---
    def run(self):
        rig = Rig(f"soak-{self.name}")
        q = None
        try:
            q = Quovix(rig, self.name, settings=self.settings(), psp=self.scenario())
            self.q = q
            q.start()
            self.w = q.wait_window()
            self.pid = q.proc.pid
            self.win_pid = self.w["pid"]
            self.t0 = time.monotonic()
            end = self.t0 + self.args.minutes * 60
            next_sample = self.t0
            while time.monotonic() < end:
                q._check_alive()
                elapsed = time.monotonic() - self.t0
                if time.monotonic() >= next_sample:
                    self.sample(elapsed)
                    next_sample += self.args.interval
                self.step(elapsed)
                self.cycles += 1
            self.sample(time.monotonic() - self.t0)
            q.close(60)
        except Exception:
            self.error = traceback.format_exc()
            if q:
                q.save_artifacts(f"soak/{self.name}")
        finally:
            if q:
                q.kill()
                if q.stdout_path.exists():
                    shutil.copy(q.stdout_path, self.out / "stdout.txt")
            rig.close()

    def sample(self, elapsed):
        mem = read_memory(self.pid)
        res = self.q.probe("resources", self.win_pid) or {}
        s = {"t": round(elapsed, 1), **mem, "gdi": res.get("gdi_table"),
             "windows": res.get("windows"), "handles": res.get("handle_list")}
        if self.args.heap:
            heap = self.q.probe("heap", self.w["hwnd"]) or {}
            s["heap"] = heap.get("small")  # blocks under 64 KiB: big ones come and go whole
            s["heap_all"] = heap.get("busy")
            s["heap_blocks"] = heap.get("blocks")
        self.samples.append(s)
        with open(self.out / "samples.jsonl", "a") as f:
            f.write(json.dumps(s) + "\n")

    # --- helpers for the actions ---
    def key(self, vk, hwnd=None):
        self.q.key(hwnd or self.w["hwnd"], vk)

    def sleep_until(self, t):
        time.sleep(max(0.0, t - (time.monotonic() - self.t0)))

    # --- the summary ---
    def summary(self):
        warm = [s for s in self.samples if s["t"] >= self.args.warmup]
        r = {"variant": self.name, "samples": len(self.samples), "after_warmup": len(warm),
             "minutes": round(self.samples[-1]["t"] / 60, 1) if self.samples else 0,
             "cycles": self.cycles, "error": self.error}
        for key in ("rss", "anon", "private", "heap"):
            if any(s.get(key) is None for s in warm):
                r[f"{key}_mib_h"] = r[f"{key}_first"] = r[f"{key}_last"] = None
                continue
            sl = slope_per_hour([(s["t"], s[key]) for s in warm])
            r[f"{key}_mib_h"] = None if sl is None else round(sl / MIB, 2)
            fl = slope_per_hour(floor_points([(s["t"], s[key]) for s in warm]))
            r[f"{key}_floor_mib_h"] = None if fl is None else round(fl / MIB, 2)
            r[f"{key}_first"] = round(warm[0][key] / MIB, 1) if warm else None
            r[f"{key}_last"] = round(warm[-1][key] / MIB, 1) if warm else None
        for key in COUNTS:
            vals = [s[key] for s in warm if s[key] is not None]
            r[key] = (vals[0], vals[-1], max(vals)) if vals else None
            r[f"{key}_rises"] = sum(b > a for a, b in zip(vals, vals[1:]))
        return r


class Stream(Variant):
    name = "stream"


class NoPsp(Variant):
    name = "nopsp"

    def scenario(self):
        return NO_PSP


class Record(Variant):
    name = "record"

    def settings(self):
        return default_settings(aviEnable=1, aviFps=0)

    def step(self, elapsed):
        start = time.monotonic() - self.t0
        self.key(VK_F12)
        self.sleep_until(start + RECORD_ON_S)
        self.key(VK_F12)
        self.sleep_until(start + RECORD_ON_S + 1)
        for p in (self.q.dir / "Capture").glob("*.avi"):
            p.unlink()  # the disk would not hold an hour of them
        self.sleep_until(start + RECORD_ON_S + RECORD_OFF_S)


class Replug(Variant):
    name = "replug"

    def scenario(self):
        lines = ["format 3", "log_frames off", "log_pad off"]
        # Unplugged at 20 s, 40 s, ... for 3 s; the samples fall between, with the PSP back.
        for k in range(1, int(self.args.minutes * 60 / REPLUG_PERIOD_S) + 2):
            lines.append(f"unplug at_ms {k * REPLUG_PERIOD_S * 1000} for_ms {REPLUG_OUT_S * 1000}")
        return psp_sim.scenario(*lines)

    def step(self, elapsed):
        # The scenario's clock starts with the program; the samples come 12 s into a period,
        # well after the PSP came back.
        k = int((elapsed - 12) // REPLUG_PERIOD_S) + 1
        self.sleep_until(k * REPLUG_PERIOD_S + 12)


class Settings(Variant):
    name = "settings"

    def step(self, elapsed):
        start = time.monotonic() - self.t0
        self.key(VK_ESCAPE)
        win = wait_for(lambda: (lambda w: w if w and w["visible"] else None)(
            self.q.window(SETTINGS_CLASS)), 30, "the settings window")
        tab = None
        for index in list(range(1, 7)) + [0]:
            if tab is None:
                tab = next(c for c in self.q.probe("children", win["hwnd"]) if c["id"] == 0)
            self.q.probe("tab", tab["hwnd"], index)
            wait_for(lambda: any(c["id"] == PAGE_FIRST_ID[index] and c["visible"]
                                 for c in self.q.probe("children", win["hwnd"])), 15,
                     f"page {index}")
        self.key(VK_ESCAPE, win["hwnd"])
        wait_for(lambda: not (self.q.window(SETTINGS_CLASS) or {}).get("visible"), 30,
                 "the settings window to close")
        self.sleep_until(start + SETTINGS_PERIOD_S)


VARIANTS = {v.name: v for v in (Stream, Record, Replug, Settings, NoPsp)}


def fmt_counts(c):
    return "-" if c is None else f"{c[0]}→{c[1]} (max {c[2]})"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--minutes", type=float, default=60)
    ap.add_argument("--variants", default=",".join(VARIANTS))
    ap.add_argument("--interval", type=float, default=None,
                    help="seconds between samples (default: 30, or 5 for runs under 10 minutes)")
    ap.add_argument("--warmup", type=float, default=60, help="seconds left out of the fit")
    ap.add_argument("--out", default=None, help="folder for samples and the summary")
    ap.add_argument("--heap", action="store_true",
                    help="also sample the busy bytes of the program's Windows heaps (wprobe "
                    "heap: a hook in the program walks them)")
    ap.add_argument("--summarize", default=None, metavar="DIR",
                    help="print the summary of the samples of an earlier run in DIR")
    ap.add_argument("--check", action="store_true",
                    help="fail when an object or handle count keeps growing after the warm-up")
    args = ap.parse_args()
    if args.interval is None:
        args.interval = 5 if args.minutes < 10 else 30
    out = Path(args.out or Path(os.environ.get("QUOVIX_ARTIFACTS", "/tmp/quovix-artifacts"))
               / f"soak-{time.strftime('%Y%m%d-%H%M%S')}")
    out.mkdir(parents=True, exist_ok=True)
    names = [n for n in args.variants.split(",") if n]
    unknown = [n for n in names if n not in VARIANTS]
    if unknown:
        ap.error(f"unknown variant(s) {unknown}; known: {list(VARIANTS)}")

    if args.summarize:
        out = Path(args.summarize)
        runs = []
        for n in names:
            if (out / n / "samples.jsonl").exists():
                r = VARIANTS[n](args, out)
                r.samples = [json.loads(line) for line in open(out / n / "samples.jsonl")]
                runs.append(r)
        return report(runs, args, out)
    runs = [VARIANTS[n](args, out) for n in names]
    threads = [threading.Thread(target=r.run, name=r.name) for r in runs]
    print(f"soak: {len(runs)} variant(s) for {args.minutes:g} min, a sample every "
          f"{args.interval:g} s, warm-up {args.warmup:g} s, WINE_D3D_CONFIG="
          f"{os.environ.get('WINE_D3D_CONFIG', Rig.D3D_CONFIG)}; samples in {out}", flush=True)
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return report(runs, args, out)


def report(runs, args, out):
    failed = False
    summaries = [r.summary() for r in runs]
    (out / "summary.json").write_text(json.dumps(summaries, indent=1))
    print(f"\n{'variant':9} {'min':>5} {'RSS MiB':>13} {'RSS MiB/h':>9} {'anon MiB/h':>10} "
          f"{'priv MiB/h':>10} {'floor':>6} {'heap MiB/h':>10}  GDI / windows / handles after warm-up"
          "\n(floor: anon over the lowest sample of every 5 minutes)")
    for r in summaries:
        def f(v):
            return "-" if v is None else f"{v:+.2f}"
        rss = f"{r['rss_first']}→{r['rss_last']}"
        print(f"{r['variant']:9} {r['minutes']:5.1f} {rss:>13} "
              f"{f(r['rss_mib_h']):>9} {f(r['anon_mib_h']):>10} {f(r['private_mib_h']):>10} "
              f"{f(r['anon_floor_mib_h']):>6} "
              f"{f(r['heap_mib_h']):>10}  "
              f"{fmt_counts(r['gdi'])} / {fmt_counts(r['windows'])} / {fmt_counts(r['handles'])}")
        if r["error"]:
            failed = True
            print(f"  {r['variant']} failed:\n{r['error']}")
        elif r["after_warmup"] < 2:
            failed = True
            print(f"  {r['variant']}: too few samples after the warm-up")
        elif args.check:
            for key in COUNTS:
                c = r[key]
                if c is None:
                    failed = True
                    print(f"  {r['variant']}: no {key} count")
                elif r[f"{key}_rises"] > 1 or c[1] - c[0] > 1:
                    failed = True
                    print(f"  {r['variant']}: {key} grew from {c[0]} to {c[1]} "
                          f"({r[f'{key}_rises']} rises)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
