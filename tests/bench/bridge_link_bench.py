"""The link thread's CPU in the real quovix.exe under Wine through the host-side libusb0.dll on
Debian's real libusb-1.0, against the PSP emulated at the kernel interface (tools/usb_emulator).

    /usr/bin/python3 tests/bench/bridge_link_bench.py [--seconds 10]

For the PSP linked but sending nothing (fps 0) and streaming 0565 frames at 60 a second it
prints the CPU time (percent of one core) of the link thread, the main thread, the whole
program, and the emulator process (the engine making the pictures and serving the ioctls:
the emulation's own cost, which a real PSP does not add), and the frames the PSP sent a
second. The link thread is the thread that started libusb-1.0 (the one made just before
libusb-1.0's own "libusb_event" thread). While a read waits, the link thread spins in
libusb-1.0's event loop, since umockdev's usbfs node cannot be polled: the "fps 0" line is
that spin alone, the emulation's cost inside the program.

Needs the build (sh scripts/build) and the Wine prefix of the system tests (ctest -R wine_up).
Figures depend on the machine and its load; the CPU is printed beside them.
"""
import argparse
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wine_bench  # noqa: E402
from wine_bench import cpu_name, cpu_seconds, thread_seconds  # noqa: E402
from harness import Quovix, Rig  # noqa: E402
import psp_sim  # noqa: E402

STATES = [("linked, no frames", ["fps 0"]),
          ("60 frames/s of 0565", ["fps 60", "format 0", "log_pad off"])]


def link_thread(threads, pid):
    """The thread that made libusb-1.0's event thread: the newest before it."""
    event = [int(t) for t, (name, _) in threads.items() if name.startswith("libusb_event")]
    if not event:
        return None
    before = [int(t) for t, (name, _) in threads.items()
              if int(t) < event[0] and int(t) != pid and not name.startswith(("llvmpipe", "wine"))]
    return str(max(before)) if before else None


def measure(rig, name, scenario, seconds):
    q = Quovix(rig, name, psp=scenario, usb_host=True, emulated=True)
    q.start()
    q.wait_window()
    q.wait_psp(lambda r: psp_sim.of_kind(r, "settings"), what="the link")
    time.sleep(2)
    pid = wine_bench.wine_pids(rig.env["WINEPREFIX"], "quovix.exe")[-1]
    t0 = time.time()
    frames0 = len(psp_sim.of_kind(q.psp_log(), "frame"))
    before, emu0 = thread_seconds(pid), cpu_seconds(q.proc.pid)
    time.sleep(seconds)
    after, emu1 = thread_seconds(pid), cpu_seconds(q.proc.pid)
    span = time.time() - t0
    frames = (len(psp_sim.of_kind(q.psp_log(), "frame")) - frames0) / span

    def used(tid):
        return 100 * (after[tid][1] - before.get(tid, (None, 0.0))[1]) / span if tid else 0.0
    link = link_thread(after, pid)
    total = sum(used(t) for t in after)
    q.close()
    return frames, used(link), used(str(pid)), total, 100 * (emu1 - emu0) / span


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=10)
    args = ap.parse_args()
    rig = Rig("bridge_link_bench", dll_overrides="wineusb.sys=")
    try:
        print(f"CPU: {cpu_name()}; {args.seconds:.0f} s each; percent of one core")
        print(f"{'state':24} {'frames/s':>8} {'link':>6} {'main':>6} {'program':>8} {'emulator':>9}")
        for i, (label, scenario) in enumerate(STATES):
            frames, link, main_, total, emulator = measure(rig, f"s{i}", scenario, args.seconds)
            print(f"{label:24} {frames:8.1f} {link:6.1f} {main_:6.1f} {total:8.1f} {emulator:9.1f}")
    finally:
        rig.close()


if __name__ == "__main__":
    main()
