"""The Windows download, build/dist/quovix-<version>-win32.zip: what it holds, read with
unzip; what the program in it imports, read with objdump; and that program itself, taken out
of the zip, showing the simulated PSP's picture under Wine."""
import os
import re
import subprocess
from pathlib import Path

import pytest

import psp_sim
from harness import Quovix, wait_for
from screen_pixels import grab_client

TOP = Path(__file__).resolve().parents[2]
ZIP = Path(os.environ.get("QUOVIX_DIST_ZIP", ""))
GUIDE = "README-Windows.txt"
LICENCE = "LICENSE.txt"
# Windows' own DLLs; libusb0.dll comes with the driver and is loaded at run time.
WINDOWS_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "ole32.dll",
                "advapi32.dll", "shell32.dll", "msvcrt.dll", "d3d9.dll", "dinput.dll",
                "winmm.dll", "avifil32.dll", "msvfw32.dll"}


def words(text):
    return " ".join(text.split())


def c_string(path, name):
    """The value of `constexpr char name[] = "...";` in a source file (literals joined)."""
    m = re.search(re.escape(name) + r'\[\]\s*=\s*((?:\s*"(?:[^"\\]|\\.)*")+)\s*;',
                  (TOP / path).read_text())
    assert m, f"{name} not found in {path}"
    return "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', m.group(1))).encode().decode(
        "unicode_escape")


def box_texts():
    """Every box text the program can show, from its sources (the error boxes as their
    format, with <n> and <code> for the step and the code)."""
    library = c_string("src/link/usb_library_win.cpp", "UsbLibraryName")
    without = c_string("src/link/usb_library_win.cpp", "WithoutLinkText")
    texts = [f"{library} was not found. {without}", f"{library} has no function",
             c_string("src/settings/setting_data.h", "SettingVersionErrorText"),
             c_string("src/settings/setting_data.h", "SettingSaveErrorText")]
    parts = set()
    for src in (TOP / "src").rglob("*.cpp"):
        code = src.read_text()
        parts.update(re.findall(r'ShowErrorBox\("(\w+)"', code))
        parts.update(re.findall(r'constexpr char ErrorPart\[\] = "(\w+)";', code))
    assert {"Direct3D", "DirectInput", "DebugFont", "Quovix", "Movie"} <= parts
    return texts + [f'"{p} Error<n> (0x<code>)"' for p in sorted(parts)]


@pytest.fixture(scope="module")
def unpacked(tmp_path_factory):
    assert ZIP.is_file(), f"no Windows download at {ZIP!r} (the build's dist target makes it)"
    d = tmp_path_factory.mktemp("dist")
    subprocess.run(["unzip", "-q", str(ZIP), "-d", str(d)], check=True, timeout=60)
    return d


def test_zip_holds_the_program_and_the_guide(unpacked):
    version = re.fullmatch(r"quovix-(\d+\.\d+)-win32\.zip", ZIP.name).group(1)
    names = subprocess.run(["unzip", "-Z1", str(ZIP)], capture_output=True, text=True,
                           check=True).stdout.split()
    assert sorted(names) == sorted(["quovix.exe", GUIDE, LICENCE])
    assert subprocess.run(["unzip", "-tq", str(ZIP)], capture_output=True).returncode == 0

    # The version in the zip's name is the one the program carries in its version resource.
    exe = (unpacked / "quovix.exe").read_bytes()
    assert ("ProductVersion\0" + version + "\0").encode("utf-16le") in exe

    raw = (unpacked / GUIDE).read_bytes()
    assert raw.count(b"\n") > 50 and raw.count(b"\n") == raw.count(b"\r\n"), "not CRLF"
    guide = raw.decode("ascii")
    assert guide.startswith(f"Quovix {version} for Windows\r\n")
    text = words(guide)
    for fact in ["054C:01C9", "libusb-win32", "USB mode", "folder of its own", "Quovix.dat",
                 "Capture", "Double-click quovix.exe"]:
        assert fact in text
    # every key of the README's key table, and every box the program can show
    readme = (TOP / "README.md").read_text()
    keys = re.findall(r"^\| (F\d+|Alt\+Enter|ESC) \|", readme, re.M)
    assert len(keys) == 8
    missing = [k for k in keys if not re.search(rf"^  {re.escape(k)} ", guide, re.M)]
    missing += [t for t in box_texts() if words(t) not in text]
    assert not missing, f"the guide lacks {missing}"


def test_zip_carries_the_licence_with_windows_line_ends(unpacked):
    raw = (unpacked / LICENCE).read_bytes()
    assert raw.count(b"\n") == raw.count(b"\r\n"), "not CRLF"
    text = raw.decode("ascii").replace("\r\n", "\n")
    # The project's licence first, then the notices of the runtimes linked into quovix.exe.
    assert text.startswith((TOP / "LICENSE").read_text())
    assert text.startswith("MIT License\n\nCopyright (c) 2026 The Quovix developers\n")
    for runtime in ("mingw-w64 C runtime", "winpthreads", "GCC Runtime Library Exception"):
        assert runtime in words(text)


def test_program_imports_only_windows_own_dlls(unpacked):
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(unpacked / "quovix.exe")],
                          capture_output=True, text=True, check=True).stdout
    imports = {n.lower() for n in re.findall(r"DLL Name: (\S+)", dump)}
    assert "kernel32.dll" in imports and "d3d9.dll" in imports
    assert imports <= WINDOWS_DLLS, f"imports beyond Windows: {imports - WINDOWS_DLLS}"
    headers = subprocess.run(["i686-w64-mingw32-objdump", "-h", str(unpacked / "quovix.exe")],
                             capture_output=True, text=True, check=True).stdout
    assert ".debug_" not in headers


def test_program_from_the_zip_shows_the_simulated_psp(rig, runs, unpacked):
    # Eight frames, then the picture stays: the window shows the eighth, pixel for pixel.
    q = Quovix(rig, "from_zip", psp=psp_sim.scenario("fps 30", "format 3", "frames 8"),
               exe=unpacked / "quovix.exe")
    runs.append(q)
    q.start()
    w = q.wait_window()
    assert q.boxes() == []
    shot = q.dir / "shot.png"

    def eighth_frame():
        p = grab_client(rig, w, shot)
        return p if p and psp_sim.decode_frame_number(p.pixel, row=15) == 8 else None
    p = wait_for(eighth_frame, 30, "frame 8 of the simulated PSP on screen")
    points = [(0, 16), (479, 16), (240, 136), (0, 271), (479, 271), (123, 200)]
    assert [p.pixel(x, y) for x, y in points] == [psp_sim.expected_rgb(0x33, x, y, 8)
                                                   for x, y in points]
    assert q.close() == 0
