"""The Debian package as a Linux user gets it: installed with apt into a fresh Debian 12
(bookworm) chroot, its dependencies resolved from the Debian archive, then `quovix --demo`
and `quovix` run by an ordinary user on a virtual display, the udev rule read by udev, and
the package purged again.

Needs root (debootstrap, chroot, mounts) and the Debian archive on the network. The
debootstrapped base system is kept in build/package-test/base between runs; every run
installs into a fresh copy of it and downloads the packages anew. The test prints how long
it took from `apt-get install` to the demo's picture on screen.
"""
import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

TOP = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(TOP / "tests/system"))
import psp_sim  # noqa: E402
from screen_pixels import Picture, waiting_ink  # noqa: E402

if os.geteuid() != 0:
    pytest.skip("installing into a chroot needs root (debootstrap, chroot and mounts); "
                "CI runs as root", allow_module_level=True)

# The chroot's mounts are made in a mount namespace of this process's own: nobody else sees
# them, and they go when the test ends, however it ends.
CLONE_NEWNS = 0x00020000
if ctypes.CDLL(None, use_errno=True).unshare(CLONE_NEWNS) != 0:
    raise OSError(ctypes.get_errno(), "unshare(CLONE_NEWNS) failed")
subprocess.run(["mount", "--make-rprivate", "/"], check=True)

DEB = Path(os.environ.get("QUOVIX_DEB", ""))
WIN_DIR = Path(os.environ.get("QUOVIX_WIN_DIR", TOP / "build/win"))
WORK = Path(os.environ.get("QUOVIX_PACKAGE_TEST_DIR", TOP / "build/package-test")).resolve()
BASE, ROOT = WORK / "base", WORK / "root"
MIRROR = "http://deb.debian.org/debian"
USER, UID = "player", 1000
HOME = f"/home/{USER}"
FOLDER = f"{HOME}/.local/share/quovix"
SYSTEM_ENV = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8",
              "DEBIAN_FRONTEND": "noninteractive"}
USER_ENV = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": HOME, "USER": USER}
PREFIX_ENV = {"WINEPREFIX": f"{FOLDER}/wineprefix", "WINEARCH": "win32", "WINEDEBUG": "-all"}
# Demo scenario: 16-bit colour (format 0), no row flags.
DEMO_MODE = 0x00


def log(text):
    print(text, flush=True)


def run(cmd, timeout=600, check=True, **kw):
    r = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                       timeout=timeout, **kw)
    if check and r.returncode != 0:
        raise AssertionError(f"{cmd} exited {r.returncode}:\n{r.stdout[-4000:]}{r.stderr[-4000:]}")
    return r


def in_root(*cmd, timeout=1800, check=True, cwd="/"):
    """A command as root inside the chroot."""
    return run(["chroot", str(ROOT), "env", "-i", *[f"{k}={v}" for k, v in SYSTEM_ENV.items()],
                "sh", "-c", 'cd "$1" && shift && exec "$@"', "sh", cwd, *cmd],
               timeout=timeout, check=check)


def as_user_cmd(*cmd, **env):
    return ["chroot", f"--userspec={UID}:{UID}", f"--groups={UID}", str(ROOT), "env", "-i",
            *[f"{k}={v}" for k, v in {**USER_ENV, **env}.items()], *cmd]


# --- the chroot's mounts and processes ---
def mounts_under(path):
    found = []
    with open("/proc/self/mountinfo") as f:
        for line in f:
            point = line.split()[4].encode().decode("unicode_escape")
            if point == str(path) or point.startswith(str(path) + "/"):
                found.append(point)
    return found


def processes_in(path):
    pids = []
    for p in Path("/proc").iterdir():
        if p.name.isdigit():
            try:
                if os.readlink(p / "root") == str(path):
                    pids.append(int(p.name))
            except OSError:
                pass
    return pids


def release_root():
    """Ends what runs in the chroot and unmounts it, so that nothing outside can be reached."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in processes_in(ROOT):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.time() + 10
        while processes_in(ROOT) and time.time() < deadline:
            time.sleep(0.2)
    # A process that has just ended may hold a mount for a moment longer (umount says it is
    # busy): try again, then detach it lazily, which in this private mount namespace takes it
    # out of the tree at once, so that removing the chroot can never reach outside it.
    for attempt in range(6):
        for point in sorted(mounts_under(ROOT), key=len, reverse=True):
            subprocess.run(["umount"] + (["-l"] if attempt == 5 else []) + [point], check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not mounts_under(ROOT):
            break
        time.sleep(0.5)
    left = mounts_under(ROOT)
    assert not left, f"still mounted in the chroot: {left}"


def remove_root():
    if ROOT.exists():
        release_root()
        subprocess.run(["rm", "-rf", "--one-file-system", str(ROOT)], check=True)


def make_base():
    if (BASE / ".quovix-base-ready").is_file():
        return
    partial = WORK / "base.partial"
    subprocess.run(["rm", "-rf", "--one-file-system", str(partial)], check=True)
    t0 = time.monotonic()
    run(["debootstrap", "--variant=minbase", "bookworm", str(partial), MIRROR], timeout=1800)
    log(f"debootstrap of bookworm: {time.monotonic() - t0:.0f} s")
    subprocess.run(["rm", "-rf", "--one-file-system", str(BASE)], check=True)
    partial.rename(BASE)
    (BASE / ".quovix-base-ready").touch()


# --- the display ---
class Display:
    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp"], pass_fds=[write_fd], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        assert number, "Xvfb did not start"
        self.name = f":{number}"
        # The chroot reaches the server through its abstract socket, and through the path
        # socket in the chroot's own /tmp/.X11-unix (bound there).

    def window(self):
        """(x, y, width, height) of Quovix's main window, or None."""
        r = run(["xdotool", "search", "--onlyvisible", "--name", "^Quovix Ver"], check=False,
                timeout=30, env={**os.environ, "DISPLAY": self.name})
        ids = r.stdout.split()
        if not ids:
            return None
        g = run(["xdotool", "getwindowgeometry", "--shell", ids[0]], check=False, timeout=30,
                env={**os.environ, "DISPLAY": self.name}).stdout
        v = dict(line.split("=", 1) for line in g.split() if "=" in line)
        try:
            return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])
        except (KeyError, ValueError):
            return None

    def grab(self, path):
        w = self.window()
        if not w or w[2:] != (480, 272):
            return None
        run(["import", "-display", self.name, "-window", "root", str(path)], check=False,
            timeout=30)
        data = subprocess.run(["convert", str(path), "-crop", f"480x272+{w[0]}+{w[1]}",
                               "+repage", "-depth", "8", "rgb:-"], capture_output=True,
                              timeout=30).stdout
        return Picture(data, 480, 272) if len(data) == 480 * 272 * 3 else None

    def close(self):
        self.xvfb.terminate()
        try:
            self.xvfb.wait(10)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()


def wait_for(what, timeout, fn, proc=None, out=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        v = fn()
        if v:
            return v
        if proc is not None and proc.poll() is not None:
            raise AssertionError(f"quovix exited {proc.returncode} before {what}: "
                                 f"{out.read_text() if out else ''}")
        time.sleep(1)
    raise AssertionError(f"timed out after {timeout} s waiting for {what}: "
                         f"{out.read_text() if out else ''}")


class Session:
    """One `quovix` run by the chroot's user on the display."""

    def __init__(self, display, *args):
        self.display = display
        self.out = WORK / f"quovix{'_'.join(args)}.out"
        with open(self.out, "w") as f:
            self.proc = subprocess.Popen(as_user_cmd("quovix", *args, DISPLAY=display.name),
                                         stdin=subprocess.DEVNULL, stdout=f,
                                         stderr=subprocess.STDOUT)

    def wait_picture(self, condition, what, timeout):
        shot = WORK / "shot.png"
        return wait_for(what, timeout, lambda: (lambda p: p if p and condition(p) else None)(
            self.display.grab(shot)), self.proc, self.out)

    def probe(self, *args):
        r = run(as_user_cmd("wine", "/tmp/wprobe.exe", *map(str, args), DISPLAY=self.display.name,
                            **PREFIX_ENV), check=False, timeout=60)
        return json.loads(r.stdout) if r.stdout.strip() else None

    def close(self):
        """Closes the main window as the user would; the exit status of `quovix`."""
        w = self.probe("find", "QuovixWindow")
        assert w, "no main window to close"
        self.probe("post", w["hwnd"], 0x0010, 0, 0)  # WM_CLOSE
        return self.proc.wait(60)

    def output(self):
        return self.out.read_text()


@pytest.fixture(scope="module")
def installed():
    assert DEB.is_file(), f"no Debian package at {DEB!r} (the build's deb target makes it)"
    WORK.mkdir(parents=True, exist_ok=True)
    remove_root()
    make_base()
    run(["cp", "-a", "--reflink=auto", str(BASE), str(ROOT)], timeout=600)
    (ROOT / ".quovix-base-ready").unlink()
    shutil.copy("/etc/resolv.conf", ROOT / "etc/resolv.conf")
    # No services start in a chroot.
    policy = ROOT / "usr/sbin/policy-rc.d"
    policy.write_text("#!/bin/sh\nexit 101\n")
    policy.chmod(0o755)
    display = None
    try:
        for kind, point in (("proc", "proc"), ("sysfs", "sys"), ("tmpfs", "dev/shm"),
                            ("tmpfs", "tmp")):
            run(["mount", "-t", kind, kind, str(ROOT / point)])
        (ROOT / "tmp/.X11-unix").mkdir(mode=0o1777)
        run(["mount", "--bind", "-o", "ro", "/tmp/.X11-unix", str(ROOT / "tmp/.X11-unix")])
        in_root("dpkg", "--add-architecture", "i386")
        in_root("apt-get", "update")
        # udev itself, to read the rule back (it does not run in a chroot).
        in_root("apt-get", "install", "-y", "--no-install-recommends", "udev")
        in_root("useradd", "--create-home", "--uid", str(UID), USER)
        shutil.copy(DEB, ROOT / "tmp" / DEB.name)
        shutil.copy(WIN_DIR / "wprobe.exe", ROOT / "tmp/wprobe.exe")

        # What a user types (README), without the recommended extras: Depends must suffice.
        t0 = time.monotonic()
        r = in_root("apt-get", "install", "-y", "--no-install-recommends", f"./{DEB.name}",
                    cwd="/tmp")
        installed_s = time.monotonic() - t0
        newly = [line.split()[1] for line in r.stdout.splitlines() if line.startswith("Inst ")]
        log(f"apt-get install ./{DEB.name}: {installed_s:.0f} s")
        (ROOT / "tmp" / DEB.name).unlink()
        display = Display()
        yield {"t0": t0, "display": display, "apt": r.stdout, "newly": newly}
    finally:
        if display:
            display.close()
        release_root()


def test_demo_shows_the_simulated_psp_picture(installed):
    display = installed["display"]
    s = Session(display, "--demo")

    def frame(p):
        n = psp_sim.decode_frame_number(p.pixel, row=15)
        if not n:
            return None
        points = [(0, 16), (479, 16), (240, 136), (0, 271), (479, 271), (123, 200)]
        return n if [p.pixel(x, y) for x, y in points] == \
            [psp_sim.expected_rgb(DEMO_MODE, x, y, n) for x, y in points] else None
    s.wait_picture(frame, "the simulated PSP's picture, frame number and pixels", 300)
    log(f"from apt-get install to the demo's picture: {time.monotonic() - installed['t0']:.0f} s")
    out = s.output()
    assert f"in {FOLDER}" in out, out  # first start: where its files are
    assert s.close() == 0, s.output()


def test_quovix_without_a_psp_shows_waiting(installed):
    s = Session(installed["display"])
    expected = waiting_ink()
    s.wait_picture(lambda p: p.ink_points() == expected, "WAITING at the top right", 120)
    assert f"in {FOLDER}" not in s.output()  # said on the first start only
    assert s.close() == 0, s.output()
    assert (ROOT / FOLDER.lstrip("/") / "wineprefix/.quovix-ready").is_file()


def test_udev_reads_the_rule(installed):
    rule = ROOT / "usr/lib/udev/rules.d/70-quovix-psp.rules"
    assert rule.read_bytes() == (TOP / "src/usb_host/70-quovix-psp.rules").read_bytes()
    # udevadm test lists every rules file it reads, and complains about a line it cannot parse.
    r = in_root("udevadm", "test", "--action=add", "/sys/devices/virtual/net/lo", check=False)
    out = r.stdout + r.stderr
    assert "/usr/lib/udev/rules.d/70-quovix-psp.rules" in out, out[-3000:]
    assert "70-quovix-psp.rules:" not in out.replace(
        "Reading rules file: /usr/lib/udev/rules.d/70-quovix-psp.rules", ""), out[-3000:]


def test_purge_leaves_nothing_but_the_users_folder(installed):
    owned = in_root("dpkg-query", "-L", "quovix").stdout.split()
    assert "/usr/bin/quovix" in owned
    in_root("apt-get", "purge", "-y", "quovix")
    assert in_root("dpkg-query", "-W", "quovix", check=False).returncode != 0
    left = []
    for path in owned:
        p = ROOT / path.lstrip("/")
        if p.is_symlink() or p.is_file():
            left.append(path)
        elif p.is_dir() and in_root("dpkg-query", "-S", path, check=False).returncode != 0:
            left.append(path + "/")  # a folder of ours that nothing else owns
    found = run(["find", str(ROOT), "-xdev", "-iname", "*quovix*", "-not", "-path",
                 str(ROOT) + HOME + "/*"], timeout=300).stdout.split()
    assert not left and not found, f"left behind: {left + found}"
    assert (ROOT / FOLDER.lstrip("/") / "wineprefix").is_dir()  # the user's own stays
