"""Runs the real quovix.exe under Wine on a private Xvfb display and looks at it from outside.

A Rig is one isolated desktop: its own Xvfb display and its own copy of the template Wine
prefix (so its own wineserver). A Quovix is one run of the program in a fresh working
directory. Every wait is bounded and waits for a condition.
"""
import json
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
from pathlib import Path

import psp_sim

WIN_DIR = Path(os.environ.get("QUOVIX_WIN_DIR", Path(__file__).resolve().parents[2] / "build/win"))
ARTIFACTS = Path(os.environ.get("QUOVIX_ARTIFACTS", Path(tempfile.gettempdir()) / "quovix-artifacts"))
TEMPLATE_PREFIX = Path(os.environ.get("WINEPREFIX", Path(__file__).resolve().parents[2] / "build/wineprefix"))
# The host-side libusb0.dll (a Wine builtin on libusb-1.0) and the simulated PSP behind
# libusb-1.0's API (cmake/UsbHost.cmake).
_BUILD = Path(__file__).resolve().parents[2] / "build"
USB_HOST_DIR = Path(os.environ.get("QUOVIX_USB_HOST_DIR", _BUILD / "usb_host"))
USB_HOST_SIM_DIR = Path(os.environ.get("QUOVIX_USB_HOST_SIM_DIR", _BUILD / "usb_host_sim"))
USB_EMULATOR = Path(os.environ.get("QUOVIX_USB_EMULATOR", _BUILD / "usb_emulator/usb_emulator"))

# The d3d9.dll of tools/d3d9_proxy and the switches of its Windows' mode: a Present of a
# device with vertical sync waits for a 60 Hz retrace, and the program's waits end on the
# ticks of Windows' default timer unless it asked for a finer one.
D3D9_PROXY = WIN_DIR / "d3d9_proxy" / "d3d9.dll"
WINDOWS_MODE_ENV = {"QUOVIX_D3D9_RETRACE": "60", "QUOVIX_D3D9_TIMER": "windows"}
# QUOVIX_WINDOWS_MODE=1 runs every program of a test suite in that mode (a run that brings a
# d3d9.dll of its own keeps it).
ALL_IN_WINDOWS_MODE = os.environ.get("QUOVIX_WINDOWS_MODE") == "1"

# A simulated PSP scenario in which the PSP never appears on the bus.
NO_PSP = ["unplug at_ms 0"]

WM_CLOSE = 0x0010
WM_KEYDOWN = 0x0100
WM_KEYUP = 0x0101
IDOK = 1


def prefix_processes(prefix):
    """The processes running with WINEPREFIX=prefix, the wineserver included: (pid, name)."""
    mark = b"WINEPREFIX=" + os.fsencode(prefix) + b"\0"
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            if mark in b"\0" + (entry / "environ").read_bytes():
                found.append((int(entry.name), (entry / "comm").read_text().strip()))
        except OSError:
            continue  # gone meanwhile, or not ours to read
    return found


def end_prefix(prefix, grace=10):
    """Ends what still runs in the prefix after its wineserver was told to end: waits up to
    grace seconds, then SIGKILLs the rest (a wineserver killed with -k9 leaves its services
    running, each spinning on its lost server) until none is left."""
    deadline = time.monotonic() + grace
    while prefix_processes(prefix) and time.monotonic() < deadline:
        time.sleep(0.1)
    for _ in range(100):
        left = prefix_processes(prefix)
        if not left:
            return
        for pid, _ in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        time.sleep(0.1)
    raise AssertionError(f"processes of {prefix} that do not end: {prefix_processes(prefix)}")


class TimeoutError_(AssertionError):
    pass


def wait_for(condition, timeout, what, interval=0.05):
    """Polls condition() until it returns a true value; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError_(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


class Rig:
    # Wine's Direct3D on the calling thread, as scripts/run starts Quovix: its command thread
    # would spin a core per program on its empty queue.
    D3D_CONFIG = "csmt=0"

    def __init__(self, name, dll_overrides=None, env=None, dpi=None):
        self.name = name
        self.root = Path(tempfile.mkdtemp(prefix=f"quovix-{name}-"))
        self.prefix = self.root / "prefix"
        shutil.copytree(TEMPLATE_PREFIX, self.prefix, symlinks=True)
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=[write_fd], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": self.display,
            "WINEPREFIX": str(self.prefix),
            "WINEARCH": "win32",
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            # one software-rendering thread per program: without a vertical retrace the
            # main loop presents as fast as it can, and tests run side by side
            "LP_NUM_THREADS": "1",
            "WINE_D3D_CONFIG": os.environ.get("WINE_D3D_CONFIG", self.D3D_CONFIG),
        })
        # Overrides that Wine's own services must see too (they start with the server).
        if dll_overrides:
            self.env["WINEDLLOVERRIDES"] += ";" + dll_overrides
        self.env.pop("WAYLAND_DISPLAY", None)
        # Added before the wineserver starts: its device host inherits them (virtual joysticks).
        self.env.update(env or {})
        # dpi: the display's scale as Windows' control panel sets it (96 = 100 %), written
        # before anything of the desktop starts, which reads it once.
        if dpi is not None:
            subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                            "/t", "REG_DWORD", "/d", str(dpi), "/f"], env=self.env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=120, check=True)
            subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            subprocess.run(["wineserver", "-w"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60,
                           check=False)
        # The wineserver is started here, with no stream of ours, so that it never holds
        # the test runner's output open.
        subprocess.run(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        subprocess.run(["wine", "cmd", "/c", "exit"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        end_prefix(self.prefix)
        self.xvfb.terminate()
        try:
            self.xvfb.wait(10)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()
        shutil.rmtree(self.root, ignore_errors=True)

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.display, "-window", "root", str(path)],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30, check=False)

    def workdir(self, name):
        d = self.root / "runs" / name
        if d.exists():
            shutil.rmtree(d)
        d.mkdir(parents=True)
        return d


class Quovix:
    """One run of quovix.exe in its own working directory."""

    def __init__(self, rig, name, settings=None, dlls=(), dll_overrides=None, files=None,
                 psp=None, libusb=True, exe=None, usb_host=False, emulated=False,
                 windows_mode=False):
        self.rig = rig
        self.name = name
        self.dir = rig.workdir(name)
        # exe: another build of the program to run (the one from the Windows download)
        shutil.copy(exe or WIN_DIR / "quovix.exe", self.dir / "quovix.exe")
        shutil.copy(WIN_DIR / "wprobe.exe", self.dir)
        if (WIN_DIR / "wprobe_hook.dll").exists():
            shutil.copy(WIN_DIR / "wprobe_hook.dll", self.dir)
        for dll in dlls:
            shutil.copy(dll, self.dir)
        if settings is not None:
            (self.dir / "Quovix.dat").write_bytes(bytes(settings))
        for rel, data in (files or {}).items():
            (self.dir / rel).write_bytes(data)
        self.env = dict(rig.env)
        if dll_overrides:
            self.env["WINEDLLOVERRIDES"] += ";" + dll_overrides
        # windows_mode: the program runs with Windows' retrace and timer (the proxy beside it,
        # which loads Wine's own d3d9.dll)
        brings_proxy = any(Path(d) == D3D9_PROXY for d in dlls)
        own_d3d9 = not brings_proxy and any(Path(d).name.lower() == "d3d9.dll" for d in dlls)
        if windows_mode or (ALL_IN_WINDOWS_MODE and not own_d3d9):
            if not brings_proxy:
                shutil.copy(D3D9_PROXY, self.dir)
                self.env["WINEDLLOVERRIDES"] += ";d3d9=n,b"
            self.env.update(WINDOWS_MODE_ENV)
        # psp: scenario text (or a list of lines) for the simulated PSP, whose libusb0.dll is
        # put beside the program; it logs to psp_sim.log in the run's directory.
        self.psp_log_path = self.dir / psp_sim.LOG_NAME
        self._psp_log = psp_sim.LogFollower(self.psp_log_path)
        # Without a libusb0.dll the program says so in a box at start-up. A run that plays no
        # PSP gets the simulated one with no PSP on its bus, as on a PC with the driver
        # installed and the PSP not plugged in; libusb=False leaves the DLL out.
        if psp is None and libusb:
            psp = NO_PSP
        # usb_host: the host-side libusb0.dll instead, loaded by Wine as a builtin (its
        # placeholder beside the program, the library on WINEDLLPATH), on the simulated PSP's
        # libusb-1.0, which LD_LIBRARY_PATH puts ahead of the host's; the paths are absolute,
        # since that library runs on the Unix side.
        # emulated (with usb_host): the host's real libusb-1.0, and the simulated PSP at the
        # kernel interface (tools/usb_emulator), which runs the program under it.
        self.emulated = emulated
        if psp is not None and usb_host:
            shutil.copy(USB_HOST_DIR / "libusb0.dll", self.dir)
            text = psp if isinstance(psp, str) else psp_sim.scenario(*psp)
            path = psp_sim.write_scenario(self.dir, text + f"log {self.psp_log_path}\n")
            self.env["QUOVIX_PSP_SCENARIO"] = str(path)
            self.env["WINEDLLPATH"] = str(USB_HOST_DIR)
            self.env["WINEDLLOVERRIDES"] += ";libusb0=b"
            if not emulated:
                self.env["LD_LIBRARY_PATH"] = ":".join(
                    p for p in (str(USB_HOST_SIM_DIR), self.env.get("LD_LIBRARY_PATH")) if p)
        elif psp is not None:
            shutil.copy(psp_sim.DLL, self.dir)
            psp_sim.write_scenario(self.dir, psp)
            self.env["QUOVIX_PSP_SCENARIO"] = psp_sim.SCENARIO_NAME
        self.stdout_path = self.dir / "stdout.txt"
        self.stderr_path = self.dir / "stderr.txt"
        self.proc = None

    # --- running ---
    def start(self):
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        command = ["wine", "quovix.exe"]
        if self.emulated:
            command = [str(USB_EMULATOR), "--"] + command
        self.proc = subprocess.Popen(command, cwd=self.dir, env=self.env,
                                     stdin=subprocess.DEVNULL, stdout=self._out, stderr=self._err)
        return self

    def wait_exit(self, timeout=60):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError_(f"quovix.exe did not exit within {timeout}s")

    def stdout(self):
        return self.stdout_path.read_bytes().decode("latin-1")

    def stderr(self):
        return self.stderr_path.read_bytes().decode("latin-1")

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)

    # --- the d3d9 proxy (windows_mode) ---
    def proxy_stats(self):
        """The proxy's newest counters: presents, waited, waits, stretched, fine_ms, run_ms
        (ints), or None before its first."""
        path = self.dir / "d3d9_proxy.log"
        lines = path.read_text().splitlines() if path.exists() else []
        for line in reversed(lines):
            if line.startswith("stats "):
                return {k: int(v) for k, v in (f.split("=") for f in line.split()[2:])}
        return None

    # --- the simulated PSP ---
    def psp_log(self):
        """The simulated PSP's log records so far (see psp_sim.parse_log)."""
        return list(self._psp_log.records())

    def wait_psp(self, condition, timeout=30, what="the simulated PSP's log", interval=0.05):
        """Waits until condition(records) holds for the simulated PSP's log."""
        def check(records):
            v = condition(records)
            if not v:
                self._check_alive()
            return v
        return psp_sim.wait_log(self._psp_log, check, timeout, what, interval)

    # --- looking from inside Wine ---
    # Commands that only read: one that timed out (a wine start-up stalled by a loaded
    # machine) is simply run again. Commands that act are never repeated, since a timed-out
    # run may already have acted.
    READ_ONLY_PROBES = {"find", "info", "list", "boxes", "children", "page", "font",
                        "cbitems", "check", "focused"}

    def probe(self, *args):
        attempts = 3 if args and args[0] in self.READ_ONLY_PROBES else 1
        for attempt in range(attempts):
            try:
                r = subprocess.run(["wine", "wprobe.exe", *map(str, args)], cwd=self.dir,
                                   env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                                   timeout=40)
                break
            except subprocess.TimeoutExpired:
                if attempt == attempts - 1:
                    raise
        out = r.stdout.decode("utf-8", "replace").strip()
        return json.loads(out) if out else None

    def window(self, cls="QuovixWindow"):
        return self.probe("find", cls)

    def wait_window(self, cls="QuovixWindow", visible=True, timeout=30):
        def ready():
            w = self.window(cls)
            if w and (not visible or w["visible"]):
                return w
            self._check_alive()
            return None
        return wait_for(ready, timeout, f"window {cls}")

    def boxes(self):
        return self.probe("boxes") or []

    def wait_box(self, timeout=30):
        def one():
            b = self.boxes()
            if not b:
                self._check_alive()
            return b[0] if b else None
        return wait_for(one, timeout, "a message box")

    def dismiss(self, box):
        self.probe("command", box["hwnd"], IDOK)
        wait_for(lambda: all(b["hwnd"] != box["hwnd"] for b in self.boxes()), 30,
                 "the message box to close")

    def post(self, hwnd, msg, wparam=0, lparam=0):
        return self.probe("post", hwnd, msg, wparam, lparam)

    def send(self, hwnd, msg, wparam=0, lparam=0):
        return self.probe("send", hwnd, msg, wparam, lparam)

    def key(self, hwnd, vk, how="tap", alt=False):
        args = ["key", hwnd, vk, how] + (["alt"] if alt else [])
        return self.probe(*args)

    def steal_focus(self, ms=120000):
        """Starts a window of wprobe's own that takes the foreground for up to ms
        milliseconds; returns a StolenFocus (a context manager that ends it)."""
        return StolenFocus(self, ms)

    def focus(self, hwnd, timeout=30):
        """Makes the window the foreground window and waits until its thread has taken the
        activation: the probe returns once the window is foreground, and the program
        activates it (acquiring its input devices in the foreground, before it takes the
        focus) in a later pass, after which a key pressed at once would be seen."""
        self.probe("focus", hwnd)

        def taken():
            f = self.probe("focused", hwnd) or {}
            if f.get("active") != hwnd or not f.get("focus"):
                self._check_alive()
                return None
            return f
        return wait_for(taken, timeout, f"window {hwnd} to take the activation")

    def close(self, timeout=60):
        """Closes the main window as the user would and returns the exit code."""
        w = self.window()
        assert w, "no main window to close"
        self.post(w["hwnd"], WM_CLOSE)
        return self.wait_exit(timeout)

    def _check_alive(self):
        if self.proc and self.proc.poll() is not None:
            raise AssertionError(f"quovix.exe exited early with {self.proc.returncode}; "
                                 f"stdout: {self.stdout()!r}")

    # --- evidence ---
    def save_artifacts(self, label):
        dest = ARTIFACTS / label
        dest.mkdir(parents=True, exist_ok=True)
        self.rig.screenshot(dest / "screen.png")
        for p in (self.stdout_path, self.stderr_path, self.psp_log_path):
            if p.exists():
                shutil.copy(p, dest / p.name)
        return dest


class StolenFocus:
    """A wprobe window holding the foreground away from the program under test."""

    def __init__(self, q, ms):
        self.proc = subprocess.Popen(["wine", "wprobe.exe", "steal", str(ms)], cwd=q.dir,
                                     env=q.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline().decode().strip()
        if not line:
            self.end()
            raise AssertionError("wprobe steal showed no window")
        self.hwnd = int(line)
        wait_for(lambda: (q.probe("info", self.hwnd) or {}).get("foreground") == 1, 30,
                 "the stealing window to be in the foreground")

    def end(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(10)
        self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.end()


# --- the settings file ---
SETTING_FIELDS = {
    "version": 0x000, "joyNumber": 0x004, "joyDirect": 0x04C, "joyAnalog": 0x050,
    "joyMargin": 0x054, "keyEnable": 0x058, "startState": 0x0A0, "startX": 0x0A4,
    "startY": 0x0A8, "startWidth": 0x0AC, "startHeight": 0x0B0, "startRotate": 0x0B4,
    "keepAspect": 0x0B8, "startDispOff": 0x0BC, "topMost": 0x0C0, "gammaRgb": 0x0C4,
    "gammaR": 0x0C8, "gammaG": 0x0CC, "gammaB": 0x0D0, "gamma": 0x0D4, "aviEnable": 0x0D8,
    "aviFps": 0x0DC, "cbSize": 0x0E0, "dwFlags": 0x0E4, "hic": 0x0E8, "fccType": 0x0EC,
    "fccHandler": 0x0F0, "lpbiIn": 0x0F4, "lpbiOut": 0x0F8, "lpBitsOut": 0x0FC,
    "lpBitsPrev": 0x100, "lFrame": 0x104, "lKey": 0x108, "lDataRate": 0x10C, "lQ": 0x110,
    "lKeyCount": 0x114, "lpState": 0x118, "cbState": 0x11C, "wavEnable": 0x120,
    "inactiveInput": 0x124, "pspTransferType": 0x128, "pspSaveAddr": 0x12C,
    "pspSaveAddr2000": 0x130, "pspPriority": 0x134, "pspDispOff": 0x138, "debugMode": 0x13C,
}
JOY_BUTTON, KEY_ASSIGN = 0x008, 0x05C
DEFAULT_KEYS = [0x2D, 0x2C, 0x1E, 0x1F, 0x10, 0x11, 0xC8, 0xCD, 0xD0, 0xCB, 0x39, 0x1C, 0xC7,
                0, 0, 0xC9, 0xD1]


def default_settings(**fields):
    """The default record as a saved file (version 15), with fields overridden."""
    rec = bytearray(320)
    values = dict(version=15, dwFlags=1, joyMargin=50, aviFps=1, cbSize=64,
                  fccHandler=0x20424944, lQ=-1, startHeight=272, startX=100, startY=0,
                  startWidth=480, gammaR=100, gammaG=100, gammaB=100, gamma=100,
                  pspTransferType=1, pspSaveAddr=88, pspSaveAddr2000=65, pspPriority=16)
    values.update(fields)
    for name, value in values.items():
        struct.pack_into("<i" if value < 0 else "<I", rec, SETTING_FIELDS[name], value)
    for i, k in enumerate(DEFAULT_KEYS):
        struct.pack_into("<I", rec, KEY_ASSIGN + 4 * i, k)
    return rec
