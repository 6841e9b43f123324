"""The simulated PSP's libusb0.dll under Wine, driven by psp_sim_check.exe as a link would:
its exports, the wire exchange, the frames against the Python mirror of the picture, the
scenario file and the log."""
import json
import shutil
import struct
import subprocess

import pytest

import psp_sim
from psp_sim import of_kind, value

NAMES = ["usb_init", "usb_find_busses", "usb_find_devices", "usb_get_busses", "usb_open",
         "usb_close", "usb_set_configuration", "usb_claim_interface", "usb_release_interface",
         "usb_reset", "usb_bulk_write", "usb_bulk_read"]


def test_dll_exports_the_twelve_plain_names_and_imports_only_windows():
    out = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(psp_sim.DLL)],
                         capture_output=True, text=True, check=True).stdout
    table = out.split("[Ordinal/Name Pointer] Table")[1].strip().split("\n\n")[0]
    exported = [line.split("]")[1].strip() for line in table.splitlines() if "]" in line]
    assert sorted(exported) == sorted(NAMES)
    imports = {line.split(":")[1].strip().lower() for line in out.splitlines()
               if "DLL Name:" in line}
    assert imports <= {"kernel32.dll", "msvcrt.dll"}, imports


def run_check(rig, name, frames, scenario_text=None, env_path=None):
    d = rig.workdir(name)
    shutil.copy(psp_sim.DLL, d)
    shutil.copy(psp_sim.CHECK_EXE, d)
    env = dict(rig.env)
    env.pop("QUOVIX_PSP_SCENARIO", None)
    if scenario_text is not None:
        path = psp_sim.write_scenario(d, scenario_text)
        env["QUOVIX_PSP_SCENARIO"] = env_path or path.name
    r = subprocess.run(["wine", "psp_sim_check.exe", str(frames), "frames.bin"], cwd=d, env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    out = r.stdout.decode("latin-1").strip()
    assert r.returncode == 0, out
    return d, json.loads(out)


@pytest.mark.parametrize("fmt,flags,step", [(0, 0, 1), (1, 0x100, 2), (2, 0x600, 3), (3, 0, 5)])
def test_link_exchange_and_frames_match_the_mirror(rig, fmt, flags, step):
    start = 0xABCDE
    d, res = run_check(rig, f"fmt{fmt}", 2, psp_sim.scenario(
        f"format {fmt}", f"flags {flags:#x}", f"start_frame {start}", f"step {step}", "fps 200",
        'text at_frame 1 "HELLO PC"'))
    assert res["devices"] == ["bus-0/046D:C077", "bus-0/054C:0268", "bus-1/1234:01C9",
                              "bus-1/054C:01C9"]
    assert res["before_probe"]["result"] == -116
    assert res["probe"] == 4 and res["reply"] == 12 and res["settings"] == 24
    assert res["hello"] == "12082f780000fc8f00000000"
    mode = fmt | fmt << 4 | flags
    numbers = [start, start + step]
    assert [f["n"] for f in res["frames"]] == numbers
    assert all(f["mode"] == mode for f in res["frames"])
    size = 16 + 480 * 272 * psp_sim.bytes_per_pixel(fmt)
    pieces = [65536] * (size // 65536) + [size % 65536]
    assert all(f["bytes"] == size and f["pieces"] == pieces for f in res["frames"])
    # The bytes on the wire equal the Python mirror of the picture.
    data = (d / "frames.bin").read_bytes()
    assert data == b"".join(psp_sim.frame_data(mode, n, i) for i, n in enumerate(numbers))
    text = bytes.fromhex(res["packets"][0])
    assert text[:16] == bytes.fromhex("13082f78010000000000000001000000")
    assert text[24:] == b"HELLO PC\0"
    assert res["after_off"]["result"] == -116
    assert (res["release"], res["reset"], res["close"]) == (0, 0, 0)

    # The converted picture decodes back to the frame number.
    row = psp_sim.bar_row(mode)
    assert psp_sim.decode_frame_number(
        lambda x, y: psp_sim.expected_rgb(mode, x, y, numbers[1]), row=row) == numbers[1]

    log = psp_sim.parse_log(d / psp_sim.LOG_NAME)
    writes = [r["kind"] for r in log if "ep" in r]
    assert writes == ["hello_probe", "hello_reply", "settings", "pad", "settings"]
    settings = of_kind(log, "settings")
    assert [value(r, "v1") for r in settings] == [0x10010001, 0x10010000]
    assert all(value(r, "v2") == 0x4058 and r["channel"] == 4 for r in settings)
    pad = of_kind(log, "pad")[0]
    assert (value(pad, "v1"), value(pad, "v2")) == (0x8000, 0x00800080)
    # One more frame may have been on its way when transfer went off; none after it.
    sent = [r["n"] for r in of_kind(log, "frame")]
    assert sent[:2] == numbers and sent[2:] in ([], [start + 2 * step])
    assert [r["kind"] for r in log if r["kind"] in ("open", "config", "claim", "release",
                                                    "reset", "close")] == [
        "open", "config", "claim", "release", "reset", "close"]
    assert of_kind(log, "text")[0]["text"] == "HELLO PC"
    assert log == sorted(log, key=lambda r: r["t_ms"])


def test_defaults_without_a_scenario_and_host_paths(rig, tmp_path):
    d, res = run_check(rig, "defaults", 2)
    assert [f["mode"] for f in res["frames"]] == [0, 0]
    assert [f["n"] for f in res["frames"]] == [1, 2]
    assert of_kind(psp_sim.parse_log(d / psp_sim.LOG_NAME), "hello_probe")

    # A scenario and a log named by host paths; bad lines are reported in the log.
    host_log = tmp_path / "host.log"
    scen = tmp_path / "host_scenario.txt"
    scen.write_text(psp_sim.scenario("format 9", "frobnicate 3", f"log {host_log}"))
    d, res = run_check(rig, "hostpaths", 1, scenario_text="", env_path=str(scen))
    assert [f["mode"] for f in res["frames"]] == [0x99]
    log = psp_sim.parse_log(host_log)
    errors = of_kind(log, "scenario_error")
    assert len(errors) == 1 and "frobnicate" in errors[0]["error"]
    assert not (d / psp_sim.LOG_NAME).exists()


@pytest.mark.parametrize("mode", [0x00, 0x111, 0x622, 0x33])
def test_frame_number_reads_back_from_a_captured_picture(tmp_path, mode):
    n = 0x5A0F3C
    path = tmp_path / "shot.bmp"
    rows = psp_sim.expected_picture(mode, n, fill=0xFF808080)  # untouched rows: grey
    psp_sim.write_bmp(path, 480, 272, lambda x, y: ((rows[y][x] >> 16) & 255,
                                                    (rows[y][x] >> 8) & 255, rows[y][x] & 255))
    assert psp_sim.decode_frame_number_bmp(path, row=psp_sim.bar_row(mode)) == n
    untouched = [y for y, src in enumerate(psp_sim.texture_rows(mode)[:20]) if src is None]
    for y in untouched:
        assert psp_sim.decode_frame_number_bmp(path, row=y) is None
    # The same picture through ImageMagick, twice its size inside a larger black screen.
    png = tmp_path / "shot.png"
    subprocess.run(["convert", str(path), "-scale", "200%", "-bordercolor", "black", "-border",
                    "30x20", str(png)], check=True, timeout=60)
    assert psp_sim.decode_frame_number_image(png, box=(30, 20, 960, 544),
                                             row=psp_sim.bar_row(mode)) == n


# Pinned in tests/unit/psp_sim_test.cpp too (ConvertedPictureDigestsMatchThePythonMirror),
# where the program's conversion produces them from the C++ picture.
CONVERTED_DIGESTS = {0x000: 497768377, 0x111: 3455704269, 0x622: 2253862469, 0x433: 1088455072,
                     0x055: 1338561989}


@pytest.mark.parametrize("mode", sorted(CONVERTED_DIGESTS))
def test_mirrored_picture_and_conversion_give_the_pinned_digests(mode):
    rows = psp_sim.expected_picture(mode, 0x123456, fill=0x12345678)
    data = b"".join(struct.pack("<480I", *row) for row in rows)
    h = 2166136261
    for byte in data:
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    assert h == CONVERTED_DIGESTS[mode]
