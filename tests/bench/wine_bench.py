"""Shared parts of the benchmarks that run the real quovix.exe under Wine and Xvfb with the
simulated PSP (loop_bench.py, latency_bench.py): the run, the process's CPU time from /proc,
and the screen watcher (frame_watch.c) that sees each drawing and frame number on the X
server. Figures, not pass/fail tests: the machine's CPU is printed beside them.
"""
import math
import os
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

TOP = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(TOP / "tests/system"))

import harness  # noqa: E402
import psp_sim  # noqa: E402

WATCH_SOURCE = TOP / "tests/bench/frame_watch.c"
BENCH_DIR = TOP / "build/bench"
CLK_TCK = os.sysconf("SC_CLK_TCK")

WAITING = ["unplug at_ms 0"]


def streaming(pixel_format, fps=60, *extra):
    return [f"fps {fps}", f"format {pixel_format}", "transfer on", *extra]


def cpu_name():
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return f"{line.split(':', 1)[1].strip()}, {os.cpu_count()} cores"
    return f"unknown CPU, {os.cpu_count()} cores"


def frame_watch():
    """Builds the watcher when it is missing or older than its source; returns its path."""
    exe = BENCH_DIR / "frame_watch"
    if not exe.exists() or exe.stat().st_mtime < WATCH_SOURCE.stat().st_mtime:
        BENCH_DIR.mkdir(parents=True, exist_ok=True)
        subprocess.run(["cc", "-O2", "-Wall", "-o", str(exe), str(WATCH_SOURCE), "-lX11",
                        "-lXdamage", "-lXfixes"], check=True)
    return exe


def wine_pids(prefix, name):
    """Pids of the Wine processes of this prefix whose command line names `name`."""
    pids = []
    for d in Path("/proc").iterdir():
        if not d.name.isdigit():
            continue
        try:
            cmd = (d / "cmdline").read_bytes().split(b"\0")
            env = (d / "environ").read_bytes().split(b"\0")
        except OSError:
            continue
        if not cmd or not cmd[0].lower().endswith(name.encode()):
            continue
        if f"WINEPREFIX={prefix}".encode() in env:
            pids.append(int(d.name))
    return pids


def cpu_seconds(pid):
    """User + system time of a process, all its threads, in seconds (None once it is gone)."""
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def thread_seconds(pid):
    """{thread id: (name, seconds on a CPU)} of every thread of a process: the scheduler's
    nanosecond count (schedstat) where the kernel keeps it, else user + system time in
    clock ticks."""
    out = {}
    try:
        tasks = list(Path(f"/proc/{pid}/task").iterdir())
    except OSError:
        return out
    for t in tasks:
        try:
            stat = (t / "stat").read_text()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        try:
            out[t.name] = (name, int((t / "schedstat").read_text().split()[0]) / 1e9)
            continue
        except (OSError, ValueError, IndexError):
            pass
        fields = stat.rsplit(")", 1)[1].split()
        out[t.name] = (name, (int(fields[11]) + int(fields[12])) / CLK_TCK)
    return out


def thread_groups(before, after, span, pid=None):
    """Percent of one core per group of threads between two thread_seconds snapshots: Wine's
    Direct3D command thread, Mesa's rasteriser threads, the program's main thread (the
    process's first, pid) and the rest (the program's other threads and Wine's others)."""
    groups = {"wined3d_cs": 0.0, "llvmpipe": 0.0, "main": 0.0, "other": 0.0}
    for tid, (name, secs) in after.items():
        used = secs - before.get(tid, (name, 0.0))[1]
        key = "wined3d_cs" if name.startswith("wined3d_cs") else (
            "llvmpipe" if name.startswith("llvmpipe") else (
                "main" if pid is not None and tid == str(pid) else "other"))
        groups[key] += 100 * used / span
    return groups


def precise_cpu(groups, before, after, span):
    """Percent of one core of a process between two snapshots: the sum of its threads'
    scheduler times (nanoseconds; the process's clock ticks are 10 ms, too coarse for a
    program that waits), or its ticks where the threads give nothing."""
    threads = sum(groups.values())
    if threads > 0:
        return threads
    return 100 * (after - before) / span if before is not None and after is not None else 0.0


def wineserver_pids(prefix):
    out = []
    for d in Path("/proc").iterdir():
        if d.name.isdigit():
            try:
                cmd = (d / "cmdline").read_bytes().split(b"\0")
                env = (d / "environ").read_bytes()
            except OSError:
                continue
            if cmd and b"wineserver" in cmd[0] and f"WINEPREFIX={prefix}".encode() in env:
                out.append(int(d.name))
    return out


class Watcher:
    """frame_watch on the rig's display, its lines collected with their kind."""

    def __init__(self, rig, x, y):
        env = dict(rig.env)
        self.proc = subprocess.Popen([str(frame_watch()), str(x), str(y)], env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.draws = []
        self.frames = []  # (n, t_us, drawings read at once), first appearance of each number
        self.lock = threading.Lock()
        first = self.proc.stdout.readline()
        if not first.startswith("ready"):
            raise RuntimeError("frame_watch did not start")
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for line in self.proc.stdout:
            parts = line.split()
            with self.lock:
                if parts[0] == "draw":
                    self.draws.append(int(parts[1]))
                elif parts[0] == "frame":
                    self.frames.append((int(parts[1]), int(parts[2]), int(parts[3])))

    def draws_between(self, t0_us, t1_us):
        with self.lock:
            return sum(1 for t in self.draws if t0_us <= t < t1_us)

    def frames_seen(self):
        with self.lock:
            return list(self.frames)

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


def add_run_options(ap, retrace="60"):
    """--exe LABEL=PATH (repeatable), --wine-d3d CONFIG, --mode, --retrace and --rasteriser,
    shared by the Wine benchmarks."""
    ap.add_argument("--exe", action="append", default=[],
                    help="LABEL=PATH of a quovix.exe to measure (repeatable)")
    ap.add_argument("--wine-d3d", default=None, help="WINE_D3D_CONFIG for the runs")
    ap.add_argument("--mode", choices=["wine", "windows", "both"], default="wine",
                    help="wine: Present never waits and sleeps last what they ask; windows: "
                    "the d3d9 proxy's retrace and Windows' default timer; both: each")
    ap.add_argument("--retrace", default=retrace, help="the retrace's rate in Windows' mode, "
                    f"Hz (default {retrace})")
    ap.add_argument("--rasteriser", choices=["one", "mesa", "both"], default="one",
                    help="one: one Mesa rasteriser thread (LP_NUM_THREADS=1, as the system "
                    "tests and scripts/run); mesa: Mesa's default, a thread per core; both: each")


def modes_to_run(args):
    return ["wine", "windows"] if args.mode == "both" else [args.mode]


def rasterisers_to_run(args):
    return ["one", "mesa"] if args.rasteriser == "both" else [args.rasteriser]


def variants(args):
    """(label, exe, mode, rasteriser) of every run the options ask for, exe by exe."""
    return [(label, exe, mode, lp) for label, exe in exes_to_run(args)
            for mode in modes_to_run(args) for lp in rasterisers_to_run(args)]


def exes_to_run(args):
    """[label, path] of each --exe, or the build's quovix.exe."""
    return [e.split("=", 1) for e in args.exe] or [["build", str(harness.WIN_DIR / "quovix.exe")]]


def run_line(args, what):
    """The first line every benchmark prints: the machine, what runs, Wine's Direct3D setup."""
    retrace = f"; Windows' mode: retrace {args.retrace} Hz" if args.mode != "wine" else ""
    return (f"CPU: {cpu_name()}; Wine + Xvfb; {what}; "
            f"WINE_D3D_CONFIG={args.wine_d3d or harness.Rig.D3D_CONFIG}{retrace}")


def make_rig(name, d3d_config=None):
    """A private X server and Wine prefix; d3d_config sets Wine's WINE_D3D_CONFIG (e.g.
    csmt=0: Direct3D runs on the calling thread instead of Wine's command thread)."""
    rig = harness.Rig(name)
    if d3d_config:
        rig.env["WINE_D3D_CONFIG"] = d3d_config
    return rig


def percentile(values, q):
    """The q-th percentile (0-100) of a non-empty list, nearest rank."""
    v = sorted(values)
    # The rank is the ceiling of q% of the count (round() of x + 0.5 rounds half to even,
    # which made the 99th of 100 values the largest).
    k = max(0, min(len(v) - 1, math.ceil(q * len(v) / 100) - 1))
    return v[k]


def now_us():
    return time.clock_gettime_ns(time.CLOCK_REALTIME) // 1000


class Run:
    """One run of an exe (a path to a quovix.exe) on a rig, with a simulated PSP scenario, in
    Wine's or Windows' mode, with one Mesa rasteriser thread or Mesa's default."""

    def __init__(self, rig, label, exe, scenario, mode="wine", rasteriser="one", retrace="60"):
        self.q = harness.Quovix(rig, label, settings=harness.default_settings(), psp=scenario,
                                windows_mode=mode == "windows")
        if mode == "windows":
            self.q.env["QUOVIX_D3D9_RETRACE"] = str(retrace)
        if rasteriser == "mesa":
            self.q.env.pop("LP_NUM_THREADS", None)
        shutil.copy(exe, self.q.dir / "quovix.exe")
        self.rig = rig

    def start(self):
        self.q.start()
        w = self.q.wait_window(timeout=60)
        self.hwnd = w["hwnd"]
        info = self.q.probe("info", self.hwnd)
        self.origin = info["client_origin"]
        self.pid = harness.wait_for(
            lambda: (wine_pids(self.rig.prefix, "quovix.exe") or [None])[0], 30,
            "the quovix.exe process")
        return self

    def records(self):
        return self.q.psp_log()

    def stop(self):
        try:
            self.q.close(timeout=30)
        finally:
            self.q.kill()
