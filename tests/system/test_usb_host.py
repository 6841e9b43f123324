"""The real quovix.exe under Wine through the host-side libusb0.dll (a Wine builtin on the
host's libusb-1.0): the link, frames in every format with the picture checked, text, pads,
time-outs, unplug and replug, device errors, a stalled data phase, a busy interface, and a
PSP that may not be opened.

The PSP is emulated at the kernel interface (tools/usb_emulator: umockdev's usbfs, sysfs and
udev, played by the simulated PSP's engine), so Debian's real libusb-1.0 runs between the
library and the PSP: its device discovery, URB submit, reap and discard, its time-outs. Only
what that cannot show runs on the project's stand-in libusb-1.0.so.0 (an open refused for
want of permission: the tests run as root, whom no device node refuses).

Wine's own USB bus driver is disabled for the rig, as scripts/run does for a real PSP."""
import os
import re
import subprocess
from pathlib import Path

import pytest

import psp_sim
from harness import (USB_EMULATOR, USB_HOST_DIR, USB_HOST_SIM_DIR, Quovix, Rig, default_settings,
                     wait_for)
from psp_sim import of_kind, value
from test_capture import assert_picture_of_frame, bmp_top_down, wait_bmp
from test_picture import wait_picture
from screen_pixels import read_text

WAITING_LINE = "Waiting for usbhostfs exit..."
VK_X, CIRCLE, CENTRED = 0x58, 0x2000, 0x00800080
VK_F11 = 0x7A
ACCESS_LINE = re.compile(
    r"libusb0: the PSP \(USB 054C:01C9, bus 002 device 004\) is plugged in but this user may "
    r"not open it: install Quovix's udev rule with \"sudo sh scripts/install-udev-rule\" "
    r"\(README, On Linux\), then plug the PSP in again\.")


@pytest.fixture(scope="module")
def rig():
    r = Rig("usb_host", dll_overrides="wineusb.sys=")
    yield r
    r.close()


HOST_LIBUSB = "/usr/lib/i386-linux-gnu/libusb-1.0.so.0"
emulated_only = pytest.mark.skipif(not USB_EMULATOR.exists(),
                                   reason="the emulated PSP is not built (32-bit umockdev)")


def start(rig, runs, name, psp, emulated=True, **fields):
    q = Quovix(rig, name, settings=default_settings(**fields), psp=psp, usb_host=True,
               emulated=emulated)
    runs.append(q)
    q.start()
    return q, q.wait_window()


def until(condition):
    return lambda records: records if condition(records) else None


def descendants(pid):
    children = []
    for task in Path(f"/proc/{pid}/task").iterdir():
        children += [int(c) for c in (task / "children").read_text().split()]
    return children + [d for c in children for d in descendants(c)]


def mapped_files(q):
    """The files mapped into the running program's process (under the emulator, its child)."""
    for pid in [q.proc.pid] + descendants(q.proc.pid):
        try:
            maps = open(f"/proc/{pid}/maps").read()
        except OSError:
            continue
        files = {line.split()[-1] for line in maps.splitlines() if line.count("/")}
        if any(f.endswith("libusb0.dll.so") for f in files):
            return files
    return set()


def settings_values(records):
    return [(value(r, "v1"), value(r, "v2")) for r in of_kind(records, "settings")]


def probes(records):
    return of_kind(records, "hello_probe")


def assert_in_order(kinds, steps):
    for step in steps:
        assert step in kinds, step
        kinds = kinds[kinds.index(step):]


def wait_all_but_one_closed(q):
    """Every handle but the link's own was closed. The device sees a close when libusb-1.0
    closes the device node, which may come after the next open."""
    def closed(r):
        opened = [o for o in of_kind(r, "open") if o["result"] == 0]
        return r if len(of_kind(r, "close")) == len(opened) - 1 else None
    return q.wait_psp(closed, what="the old handles closed")


@emulated_only
@pytest.mark.parametrize("beside", ["placeholder", "windows-dll"])
def test_hello_settings_and_pads_through_the_host_library(rig, runs, beside):
    # Wine takes the builtin on WINEDLLPATH for libusb0.dll, also over a Windows DLL of that
    # name beside the program (here the Windows-side simulated PSP).
    q = Quovix(rig, "hello", psp=["fps 0"], usb_host=True, emulated=True)
    if beside == "windows-dll":
        (q.dir / "libusb0.dll").write_bytes(psp_sim.DLL.read_bytes())
    runs.append(q)
    q.start()
    q.wait_window()
    log = q.wait_psp(until(lambda r: len(of_kind(r, "pad")) >= 20), what="pad commands")
    files = mapped_files(q)
    assert str(USB_HOST_DIR / "libusb0.dll.so") in files
    assert os.path.realpath(HOST_LIBUSB) in files  # Debian's own libusb-1.0
    assert not any(str(USB_HOST_SIM_DIR) in f for f in files)
    assert [r["kind"] for r in log if "ep" in r][:3] == ["hello_probe", "hello_reply", "settings"]
    assert settings_values(log) == [(0x10010001, 0x00004058)]
    assert all((value(p, "v1"), value(p, "v2")) == (0, CENTRED) and p["result"] == 24
               for p in of_kind(log, "pad"))
    assert q.close() == 0
    assert q.stdout().count(WAITING_LINE) == 1
    assert "libusb0:" not in q.stderr()


@emulated_only
@pytest.mark.parametrize("fmt", [0, 1, 2, 3])
def test_frames_in_every_format_show_the_picture_the_psp_sent(rig, runs, fmt):
    q, w = start(rig, runs, f"format{fmt}", ["fps 60", f"format {fmt}", "log_pad off"])
    q.wait_psp(lambda r: len(of_kind(r, "frame")) >= 30, what="30 frames sent")
    q.key(w["hwnd"], VK_F11)
    (bmp,) = wait_bmp(q)
    n = psp_sim.decode_frame_number_bmp(bmp)
    sent = [f["n"] for f in of_kind(q.psp_log(), "frame")]
    assert n in sent
    assert_picture_of_frame(bmp_top_down(bmp), fmt | fmt << 4, n)
    assert len(probes(q.psp_log())) == 1  # one link all along
    assert q.close() == 0


@emulated_only
def test_text_message_and_pad_keys(rig, runs):
    texts = [f'text at_ms {1000 + 2 * i} "HELLO LINUX"' for i in range(2000)]
    q, w = start(rig, runs, "text", ["fps 20", "log_pad all", *texts], keyEnable=1)
    wait_picture(q, w, lambda p: read_text(p, 0, 0, 11) == "HELLO LINUX", "the PSP's text")
    q.focus(w["hwnd"])
    q.key(w["hwnd"], VK_X, "down")
    q.wait_psp(lambda r: of_kind(r, "pad") and value(of_kind(r, "pad")[-1], "v1") == CIRCLE,
               what="X held as circle")
    q.key(w["hwnd"], VK_X, "up")
    q.wait_psp(lambda r: value(of_kind(r, "pad")[-1], "v1") == 0, what="X let go")
    assert q.close() == 0


@emulated_only
def test_idle_time_outs_keep_the_link(rig, runs):
    # 2.5 s without anything from the PSP: the 1000 ms packet reads time out, the link stays.
    q, w = start(rig, runs, "idle", ["fps 60", "log_pad off", "idle at_frame 5 for_ms 2500"])
    log = q.wait_psp(until(lambda r: len(of_kind(r, "frame")) >= 20), timeout=60,
                     what="frames after the idle time")
    assert len(probes(log)) == 1
    assert not of_kind(log, "release", "close")
    assert q.close() == 0


@emulated_only
def test_unplug_and_replug_bring_the_link_back(rig, runs):
    q, w = start(rig, runs, "replug", ["fps 60", "log_pad off", "unplug at_frame 10 for_ms 700"])

    def relinked(records):
        return "replug" in [r["kind"] for r in records] and len(probes(records)) >= 2 and \
            of_kind(records, "frame")[-1]["n"] > 12
    log = q.wait_psp(until(relinked), what="the link to come back")
    kinds = [r["kind"] for r in log]
    # libusb-1.0 knows the PSP is gone (the udev event) and resets nothing.
    assert_in_order(kinds[kinds.index("unplug"):],
                    ("release", "replug", "open", "hello_probe", "settings"))
    assert settings_values(log) == [(0x10010001, 0x00004058)] * 2
    wait_all_but_one_closed(q)
    assert q.close() == 0


@emulated_only
@pytest.mark.parametrize("fault", ["read_error at_frame 5 code -32",   # LIBUSB_ERROR_PIPE: -5
                                   "read_error at_frame 5 code -75",   # LIBUSB_ERROR_OVERFLOW: -5
                                   "read_error at_frame 5",            # LIBUSB_ERROR_IO: -5
                                   "read_error at_frame 5 code -19"],  # LIBUSB_ERROR_NO_DEVICE: 0
                         ids=["pipe", "overflow", "io", "no-device"])
def test_a_device_error_drops_the_link_and_it_comes_back(rig, runs, fault):
    q, w = start(rig, runs, "error", ["fps 60", "log_pad off", fault])
    log = q.wait_psp(until(lambda r: len(probes(r)) >= 2 and len(of_kind(r, "frame")) >= 10),
                     what="a second link after the error")
    kinds = [r["kind"] for r in log]
    assert_in_order(kinds[kinds.index("fault"):], ("release", "reset", "open", "hello_probe"))
    wait_all_but_one_closed(q)
    assert q.close() == 0


@emulated_only
def test_a_stalled_data_phase_keeps_the_link(rig, runs):
    # The PSP stops 1016 bytes into a frame; the piece's read times out after 10 s with -116
    # and no count, as libusb-win32's does, the link reads on and frames flow again.
    q, w = start(rig, runs, "stall", ["fps 60", "log_pad off", "stall at_frame 3 bytes 1016"])
    log = q.wait_psp(until(lambda r: len(of_kind(r, "frame")) >= 15), timeout=60,
                     what="frames after the stall")
    assert any(r.get("fault") == "stall 1016" for r in log)
    assert len(probes(log)) == 1
    assert q.close() == 0


@emulated_only
def test_a_failing_claim_is_retried_until_it_succeeds(rig, runs):
    q, w = start(rig, runs, "claim", ["fps 0", "claim_fail 20"])
    log = q.wait_psp(until(lambda r: probes(r)), what="the probe after the claim succeeded")
    claims = [r["result"] for r in of_kind(log, "claim")]
    assert claims[:20] == [-16] * 20 and claims[20] == 0  # busy: held by another program
    wait_all_but_one_closed(q)  # each failed take closed the device
    assert q.close() == 0


def test_a_psp_that_may_not_be_opened_is_named_once_with_what_to_install(rig, runs):
    # On the stand-in libusb-1.0: libusb_open says LIBUSB_ERROR_ACCESS, as the kernel does for
    # a user without the udev rule.
    q, w = start(rig, runs, "denied", ["fps 0", "open_denied 1000000"], emulated=False)
    # The search rests between walks (at most 200 ms): 20 refusals take about 4 s.
    q.wait_psp(lambda r: len([o for o in of_kind(r, "open") if o.get("error") == -13]) >= 20,
               what="many refused opens")
    lines = [line for line in q.stderr().splitlines() if line.startswith("libusb0:")]
    assert len(lines) == 1, lines
    assert ACCESS_LINE.fullmatch(lines[0]), lines[0]
    assert not probes(q.psp_log())
    assert q.close() == 0


@emulated_only
def test_a_psp_refusing_every_request_is_never_probed(rig, runs):
    # The emulated PSP cannot refuse the open itself (root opens any node); it refuses every
    # request on the node: libusb-1.0 opens it and fails the claim, the program closes it and
    # searches again, and nothing is written to the PSP.
    q, w = start(rig, runs, "refusing", ["fps 0", "open_denied 1000000"])
    q.wait_psp(lambda r: len([o for o in of_kind(r, "open") if o.get("error") == -13]) >= 50,
               what="many refused opens")
    assert not probes(q.psp_log()) and not of_kind(q.psp_log(), "claim")
    assert q.close() == 0


def test_the_udev_rule_installs_under_a_root_of_choice(tmp_path):
    top = Path(__file__).resolve().parents[2]
    r = subprocess.run(["sh", str(top / "scripts/install-udev-rule")],
                       env=dict(os.environ, DESTDIR=str(tmp_path)), capture_output=True,
                       text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    rule = tmp_path / "etc/udev/rules.d/70-quovix-psp.rules"
    assert rule.read_bytes() == (top / "src/usb_host/70-quovix-psp.rules").read_bytes()
    assert rule.stat().st_mode & 0o777 == 0o644
    lines = [x for x in rule.read_text().splitlines() if x and not x.startswith("#")]
    assert lines == ['SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="054c", '
                     'ATTR{idProduct}=="01c9", MODE="0660", GROUP="plugdev", TAG+="uaccess"']
