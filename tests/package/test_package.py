"""The Debian package, build/dist/quovix_<version>_amd64.deb: lintian's verdict, what it holds
and what it depends on, and its quovix command run from the unpacked package against stand-in
Wine tools that record how they were called (the real Wine run is in test_chroot_install.py).
"""
import json
import os
import pty
import re
import stat
import subprocess
from pathlib import Path

import pytest

TOP = Path(__file__).resolve().parents[2]
DEB = Path(os.environ.get("QUOVIX_DEB", ""))
WIN_DIR = Path(os.environ.get("QUOVIX_WIN_DIR", TOP / "build/win"))
USB_HOST_DIR = Path(os.environ.get("QUOVIX_USB_HOST_DIR", TOP / "build/usb_host"))
VERSION = re.search(r"project\(Quovix VERSION ([\d.]+)", (TOP / "CMakeLists.txt").read_text())[1]

FILES = {
    "usr/bin/quovix": 0o755,
    "usr/lib/quovix/quovix.exe": 0o644,
    "usr/lib/quovix/libusb0.dll": 0o644,
    "usr/lib/quovix/libusb0.dll.so": 0o644,
    "usr/lib/quovix/demo/libusb0.dll": 0o644,
    "usr/share/quovix/demo.scenario": 0o644,
    "usr/lib/udev/rules.d/70-quovix-psp.rules": 0o644,
    "usr/share/applications/quovix.desktop": 0o644,
    "usr/share/man/man1/quovix.1.gz": 0o644,
    "usr/share/doc/quovix/copyright": 0o644,
    "usr/share/doc/quovix/changelog.gz": 0o644,
    **{f"usr/share/icons/hicolor/{s}x{s}/apps/quovix.png": 0o644 for s in (16, 24, 32, 48, 256)},
}
LINKS = {"usr/lib/quovix/demo/quovix.exe": "../quovix.exe"}


def control_field(name):
    return subprocess.run(["dpkg-deb", "-f", str(DEB), name], capture_output=True, text=True,
                          check=True).stdout.strip()


@pytest.fixture(scope="module")
def unpacked(tmp_path_factory):
    assert DEB.is_file(), f"no Debian package at {DEB!r} (the build's deb target makes it)"
    # A folder name a shell would take apart or run, were the launcher to leave a path unquoted.
    root = tmp_path_factory.mktemp("deb") / "it's $(touch INJECTED) `touch INJECTED` a b"
    subprocess.run(["dpkg-deb", "-x", str(DEB), str(root)], check=True, timeout=60)
    return root


def test_lintian_finds_no_error_or_warning():
    assert DEB.is_file(), f"no Debian package at {DEB!r}"
    r = subprocess.run(["lintian", "--fail-on", "error,warning", str(DEB)],
                       capture_output=True, text=True, timeout=600)
    tags = [line for line in r.stdout.splitlines() if re.match(r"[EW]: ", line)]
    assert r.returncode == 0 and not tags, f"lintian:\n{r.stdout}{r.stderr}"


def test_package_fields_and_run_time_dependencies():
    assert DEB.name == f"quovix_{VERSION}_amd64.deb"
    assert (control_field("Package"), control_field("Version"),
            control_field("Architecture")) == ("quovix", VERSION, "amd64")
    depends = {re.sub(r"\s*\(.*\)", "", d).strip() for d in control_field("Depends").split(",")}
    # 32-bit Wine for the 32-bit program, 32-bit libusb-1.0 for the 32-bit bridge.
    assert {"wine", "wine32:i386", "libusb-1.0-0:i386", "libgl1-mesa-dri:i386"} <= depends
    build_only = [d for d in depends
                  if re.search(r"-dev\b|-tools\b|mingw|cmake|g\+\+|gcc|clang|xvfb|imagemagick", d)]
    assert not build_only, f"build tools among the dependencies: {build_only}"


def test_package_holds_its_files_with_their_modes(unpacked):
    found = {}
    links = {}
    for p in unpacked.rglob("*"):
        rel = str(p.relative_to(unpacked))
        if p.is_symlink():
            links[rel] = os.readlink(p)
        elif p.is_file():
            found[rel] = stat.S_IMODE(p.stat().st_mode)
    assert found == FILES
    assert links == LINKS
    assert (unpacked / "usr/lib/quovix/demo/quovix.exe").resolve() == \
        (unpacked / "usr/lib/quovix/quovix.exe").resolve()

    # The programs are the build's, without their debugging sections.
    exe = (unpacked / "usr/lib/quovix/quovix.exe").read_bytes()
    assert ("ProductVersion\0" + VERSION + "\0").encode("utf-16le") in exe
    for path in ("usr/lib/quovix/quovix.exe", "usr/lib/quovix/demo/libusb0.dll"):
        headers = subprocess.run(["i686-w64-mingw32-objdump", "-h", str(unpacked / path)],
                                 capture_output=True, text=True, check=True).stdout
        assert ".debug_" not in headers, path
    bridge = unpacked / "usr/lib/quovix/libusb0.dll.so"
    elf = subprocess.run(["readelf", "-h", "-S", "-d", str(bridge)], capture_output=True,
                         text=True, check=True).stdout
    assert "ELF32" in elf and "Intel 80386" in elf and ".debug_" not in elf
    assert set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", elf)) <= {
        "libusb-1.0.so.0", "libc.so.6", "libm.so.6", "ld-linux.so.2"}
    assert (unpacked / "usr/lib/quovix/libusb0.dll").read_bytes() == \
        (USB_HOST_DIR / "libusb0.dll").read_bytes()
    assert (unpacked / "usr/lib/udev/rules.d/70-quovix-psp.rules").read_bytes() == \
        (TOP / "src/usb_host/70-quovix-psp.rules").read_bytes()

    # Every icon is the size its folder says, made from the program's own icon.
    for s in (16, 24, 32, 48, 256):
        size = subprocess.run(["identify", "-format", "%wx%h", str(
            unpacked / f"usr/share/icons/hicolor/{s}x{s}/apps/quovix.png")],
            capture_output=True, text=True, check=True).stdout
        assert size == f"{s}x{s}"
    desktop = (unpacked / "usr/share/applications/quovix.desktop").read_text()
    assert re.search(r"^Exec=quovix$", desktop, re.M) and re.search(r"^Icon=quovix$", desktop, re.M)


# --- the quovix command, with stand-in Wine tools ---
FAKE_TOOL = r"""#!/usr/bin/python3
import json, os, sys
name = os.path.basename(sys.argv[0])
with open(os.environ["FAKE_LOG"], "a") as f:
    f.write(json.dumps({"tool": name, "argv": sys.argv[1:], "cwd": os.getcwd(),
                        "env": dict(os.environ)}) + "\n")
if name == "xdpyinfo":
    sys.exit(0 if os.environ.get("FAKE_DISPLAY_OK") else 1)
if name == "wineboot":
    if os.environ.get("FAKE_WINEBOOT_FAIL"):
        print("wine: could not load kernel32.dll", file=sys.stderr)
        sys.exit(1)
    os.makedirs(os.environ["WINEPREFIX"], exist_ok=True)
    open(os.path.join(os.environ["WINEPREFIX"], "system.reg"), "w").close()
if name == "wine":
    sys.exit(int(os.environ.get("FAKE_WINE_STATUS", "0")))
"""
# What the command itself may use from the system: a shell and a few file tools.
SYSTEM_TOOLS = ["sh", "readlink", "dirname", "mkdir", "rm", "touch", "cat"]


class Launcher:
    def __init__(self, root, tmp):
        self.root, self.tmp = root, tmp
        self.bin = tmp / "fake-bin"
        self.bin.mkdir()
        for tool in ("wine", "wineboot", "wineserver", "xdpyinfo"):
            (self.bin / tool).write_text(FAKE_TOOL)
            (self.bin / tool).chmod(0o755)
        self.system = tmp / "system-bin"
        self.system.mkdir()
        for tool in SYSTEM_TOOLS:
            (self.system / tool).symlink_to(subprocess.run(
                ["sh", "-c", f"command -v {tool}"], capture_output=True, text=True,
                check=True).stdout.strip())
        self.log = tmp / "calls.jsonl"
        self.home = tmp / "home of $USER"
        self.home.mkdir()

    def run(self, *args, wine=True, **env):
        base = {"PATH": f"{self.bin}:{self.system}" if wine else str(self.system),
                "HOME": str(self.home), "DISPLAY": ":42", "FAKE_DISPLAY_OK": "1",
                "FAKE_LOG": str(self.log)}
        base.update(env)
        base = {k: v for k, v in base.items() if v is not None}
        if not wine:
            (self.system / "xdpyinfo").unlink(missing_ok=True)
            (self.system / "xdpyinfo").symlink_to(self.bin / "xdpyinfo")
        self.log.unlink(missing_ok=True)
        r = subprocess.run([str(self.root / "usr/bin/quovix"), *args], env=base,
                           cwd=self.tmp, capture_output=True, text=True, timeout=60)
        calls = [json.loads(line) for line in self.log.read_text().splitlines()] \
            if self.log.exists() else []
        return r, calls


@pytest.fixture
def launcher(unpacked, tmp_path):
    return Launcher(unpacked, tmp_path)


def test_quovix_starts_the_program_as_scripts_run_does(launcher, unpacked):
    folder = launcher.home / ".local/share/quovix"
    r, calls = launcher.run(FAKE_WINE_STATUS="7")
    assert r.returncode == 7, r.stderr  # the program's exit status
    assert f"in {folder}" in r.stdout  # first start: it says where its files go
    assert [c["tool"] for c in calls] == ["xdpyinfo", "wineboot", "wineserver", "wine"]
    boot, wine = calls[1], calls[-1]
    assert boot["argv"] == ["-i"]
    lib = unpacked / "usr/lib/quovix"
    assert wine["argv"] == [str(lib / "quovix.exe")]
    assert wine["cwd"] == str(folder)
    env = wine["env"]
    assert env["WINEPREFIX"] == str(folder / "wineprefix") == boot["env"]["WINEPREFIX"]
    assert (env["WINEARCH"], env["WINEDEBUG"], env["WINE_D3D_CONFIG"], env["LP_NUM_THREADS"]) \
        == ("win32", "-all", "csmt=0", "1")
    # The bridge: its placeholder beside quovix.exe, the builtin found through WINEDLLPATH,
    # and Wine's own USB bus driver off.
    assert env["WINEDLLPATH"] == str(lib) and (lib / "libusb0.dll.so").is_file()
    overrides = env["WINEDLLOVERRIDES"].split(";")
    assert {"mscoree,mshtml=", "libusb0=b", "wineusb.sys="} == set(overrides)
    assert "QUOVIX_PSP_SCENARIO" not in env
    assert not list(launcher.tmp.rglob("INJECTED")) and not list(Path.cwd().glob("INJECTED"))

    # The second start finds the prefix ready and says nothing about the folder.
    r, calls = launcher.run()
    assert r.returncode == 0 and r.stdout == "", r.stdout + r.stderr
    assert [c["tool"] for c in calls] == ["xdpyinfo", "wine"]


def test_quovix_demo_uses_the_simulated_psp(launcher, unpacked):
    data = launcher.tmp / "data $(touch INJECTED) 'x'"
    r, calls = launcher.run("--demo", XDG_DATA_HOME=str(data))
    assert r.returncode == 0, r.stderr
    wine = calls[-1]
    exe = Path(wine["argv"][0])
    assert exe.parent == unpacked / "usr/lib/quovix/demo"
    assert (exe.parent / "libusb0.dll").read_bytes() != \
        (unpacked / "usr/lib/quovix/libusb0.dll").read_bytes()
    assert wine["cwd"] == str(data / "quovix")
    # The demo's scenario with the simulated PSP's log off: nothing grows while it runs.
    assert Path(wine["env"]["QUOVIX_PSP_SCENARIO"]).read_bytes() == \
        (TOP / "tools/psp_sim/demo.scenario").read_bytes() + b"log off\n"
    assert not (data / "quovix" / "psp_sim.log").exists()
    assert "libusb0=b" not in wine["env"]["WINEDLLOVERRIDES"]
    assert not list(launcher.tmp.rglob("INJECTED"))


@pytest.mark.parametrize("args, env, wine, message", [
    (["--frobnicate"], {}, True, "unknown argument '--frobnicate'"),
    ([], {"DISPLAY": None}, True, "no display: DISPLAY is not set"),
    ([], {"DISPLAY": ""}, True, "no display: DISPLAY is not set"),
    ([], {"FAKE_DISPLAY_OK": None}, True, "cannot open the display ':42'"),
    ([], {}, False, "Wine is not installed"),
    ([], {"FAKE_WINEBOOT_FAIL": "1"}, True, "Wine could not set up"),
    ([], {"HOME": None}, True, "HOME is not set"),
])
def test_quovix_says_why_it_cannot_start(launcher, args, env, wine, message):
    r, calls = launcher.run(*args, wine=wine, **env)
    assert r.returncode != 0
    assert message in r.stderr, r.stderr
    assert "wine" not in [c["tool"] for c in calls]


def test_failed_wine_set_up_is_retried_and_its_log_kept(launcher):
    folder = launcher.home / ".local/share/quovix"
    r, _ = launcher.run(FAKE_WINEBOOT_FAIL="1")
    assert "kernel32" in (folder / "wine-setup.log").read_text()
    assert str(folder / "wine-setup.log") in r.stderr and "wine32:i386" in r.stderr
    r, calls = launcher.run()
    assert r.returncode == 0, r.stderr
    assert [c["tool"] for c in calls] == ["xdpyinfo", "wineboot", "wineserver", "wine"]
    assert not (folder / "wine-setup.log").exists()


def test_a_start_from_the_menu_tells_the_desktop_and_its_log(launcher):
    # No terminal: what the launcher says reaches a notification and quovix.log.
    (launcher.bin / "notify-send").write_text(FAKE_TOOL)
    (launcher.bin / "notify-send").chmod(0o755)
    folder = launcher.home / ".local/share/quovix"
    r, calls = launcher.run()
    assert r.returncode == 0, r.stderr
    notes = [c["argv"][-1] for c in calls if c["tool"] == "notify-send"]
    assert any("Setting up Wine" in n for n in notes), notes
    assert "Setting up Wine" in (folder / "quovix.log").read_text()
    # A launcher error, too; the log holds only the last start's lines.
    r, calls = launcher.run(FAKE_DISPLAY_OK=None)
    assert r.returncode != 0
    notes = [c["argv"][-1] for c in calls if c["tool"] == "notify-send"]
    assert any("cannot open the display" in n for n in notes), notes
    assert "Setting up Wine" not in (folder / "quovix.log").read_text()


def test_a_start_from_a_terminal_tells_only_the_terminal(launcher):
    (launcher.bin / "notify-send").write_text(FAKE_TOOL)
    (launcher.bin / "notify-send").chmod(0o755)
    main, terminal = pty.openpty()
    try:
        env = {"PATH": f"{launcher.bin}:{launcher.system}", "HOME": str(launcher.home),
               "DISPLAY": ":42", "FAKE_DISPLAY_OK": "1", "FAKE_LOG": str(launcher.log)}
        r = subprocess.run([str(launcher.root / "usr/bin/quovix")], env=env, cwd=launcher.tmp,
                           stdout=subprocess.PIPE, stderr=terminal, timeout=60)
    finally:
        os.close(terminal)
        os.close(main)
    assert r.returncode == 0
    calls = [json.loads(line)["tool"] for line in launcher.log.read_text().splitlines()]
    assert "notify-send" not in calls
    assert not (launcher.home / ".local/share/quovix/quovix.log").exists()


def test_help_names_every_key_and_what_starts_off(launcher):
    r, _ = launcher.run("--help")
    text = " ".join(r.stdout.split())
    for key in ("F1 ", "F2 ", "F3 ", "F4 ", "F11 ", "F12 ", "Alt+Enter", "ESC"):
        assert key in text, key
    assert "Keyboard input for the PSP and recording start off" in text
    assert "not part of Quovix" in text
    man = subprocess.run(["man", "-l", "-P", "cat", str(TOP / "packaging/linux/quovix.1")],
                         capture_output=True, text=True, env={**os.environ, "MANWIDTH": "200"})
    page = " ".join(man.stdout.split()) if man.returncode == 0 else \
        (TOP / "packaging/linux/quovix.1").read_text()
    for key in ("F2", "F11", "F12", "ESC"):
        assert key in page, key
    assert "plug-in is not part of it" in page.replace("\\-", "-")


def test_help_and_relative_data_home(launcher):
    r, calls = launcher.run("--help", DISPLAY=None, XDG_DATA_HOME="relative/dir")
    assert r.returncode == 0 and r.stderr == ""
    assert "--demo" in r.stdout and str(launcher.home / ".local/share/quovix") in r.stdout
    assert calls == [] and not (launcher.home / ".local").exists()


def test_copyright_file_states_the_mit_licence(unpacked):
    """Machine-readable copyright: Quovix's own files are MIT, with the text of LICENSE; every
    licence a Files paragraph names has a paragraph of its own with its text."""
    text = (unpacked / "usr/share/doc/quovix/copyright").read_text(encoding="utf-8")
    paragraphs = [p for p in re.split(r"\n\s*\n", text.strip())]
    assert paragraphs[0].startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")

    def fields(p):
        out, key = {}, None
        for line in p.splitlines():
            if line.startswith((" ", "\t")):
                out[key] += "\n" + line[1:]
            else:
                key, _, value = line.partition(":")
                out[key] = value.strip()
        return out

    parsed = [fields(p) for p in paragraphs[1:]]
    files = [p for p in parsed if "Files" in p]
    standalone = {p["License"].split("\n")[0]: p["License"] for p in parsed if "Files" not in p}
    everything = next(p for p in files if p["Files"] == "*")
    assert everything["License"] == "MIT"
    assert everything["Copyright"] == "2026 The Quovix developers"
    named = set()
    for p in files:
        short = p["License"].split("\n")[0]
        named.update(s.strip() for s in short.split(" and "))
    assert named <= set(standalone), f"licences without a paragraph: {named - set(standalone)}"
    mit = standalone["MIT"].split("\n", 1)[1].replace("\n.\n", "\n\n")
    licence = (TOP / "LICENSE").read_text().split("\n", 3)[3]   # after the title and notice
    assert " ".join(mit.split()) == " ".join(licence.split())
    assert "Copyright (c) 2026 The Quovix developers" in (TOP / "LICENSE").read_text()


def test_maintainer_is_a_placeholder_nobody_receives_mail_at():
    maintainer = control_field("Maintainer")
    assert re.fullmatch(r"[^<>]*placeholder[^<>]* <[^@<>\s]+@[^@<>\s]+\.invalid>", maintainer), \
        maintainer
