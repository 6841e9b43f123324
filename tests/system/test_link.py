"""The PSP link of the real program under Wine, with the simulated PSP as its libusb0.dll:
the hello exchange and the settings after it, the pad state each pass, unplug and replug,
the waiting line at exit, and a missing or unusable libusb0.dll."""
import pytest

import psp_sim
from harness import WIN_DIR, Quovix, default_settings, wait_for
from psp_sim import of_kind, value
from screen_pixels import grab_client, read_text, source_text

WAITING_LINE = "Waiting for usbhostfs exit..."
WITHOUT_LINK = "Install the libusb-win32 driver for the PSP. Quovix runs without the PSP link."


def start(rig, runs, name, **kw):
    q = Quovix(rig, name, **kw)
    runs.append(q)
    return q.start()


def until(condition):
    """A wait condition that yields the records once condition(records) holds."""
    return lambda records: records if condition(records) else None


def settings_values(records):
    return [(value(r, "v1"), value(r, "v2")) for r in of_kind(records, "settings")]


def test_hello_then_settings_then_pad_every_pass(rig, runs):
    q = start(rig, runs, "hello", psp=["fps 0"])
    q.wait_window()
    log = q.wait_psp(until(lambda r: len(of_kind(r, "pad")) >= 20), what="pad commands")
    writes = [r["kind"] for r in log if "ep" in r]
    assert writes[:3] == ["hello_probe", "hello_reply", "settings"]
    assert settings_values(log) == [(0x10010001, 0x00004058)]
    pads = of_kind(log, "pad")
    assert all((value(p, "v1"), value(p, "v2")) == (0, 0x00800080) for p in pads)
    assert all(p["ep"] == 3 and p["size"] == 24 and p["result"] == 24 for p in pads)
    assert q.close() == 0
    assert q.stdout().count(WAITING_LINE) == 1


def test_unplug_and_replug_bring_the_link_back_with_the_settings(rig, runs):
    q = start(rig, runs, "replug", psp=["fps 60", "unplug at_frame 10 for_ms 700"])
    q.wait_window()

    def relinked(records):
        kinds = [r["kind"] for r in records]
        return "replug" in kinds and len(of_kind(records, "settings")) >= 2 and \
            of_kind(records, "frame")[-1]["n"] > 10
    log = q.wait_psp(until(relinked), what="the link to come back")
    kinds = [r["kind"] for r in log]
    after = kinds[kinds.index("unplug"):]
    for step in ("release", "reset", "close", "replug", "open", "hello_probe", "hello_reply",
                 "settings"):
        assert step in after, step
        after = after[after.index(step):]
    assert settings_values(log) == [(0x10010001, 0x00004058)] * 2
    assert q.close() == 0


def test_start_disp_off_sends_the_settings_with_transfer_off(rig, runs):
    q = start(rig, runs, "dispoff", settings=default_settings(startDispOff=1), psp=["fps 60"])
    q.wait_window()
    log = q.wait_psp(until(lambda r: of_kind(r, "settings") and len(of_kind(r, "pad")) >= 5))
    assert settings_values(log) == [(0x10010000, 0x00004058)]
    assert not of_kind(log, "frame")
    assert q.close() == 0


def test_closing_while_frames_stream_waits_for_the_link_once(rig, runs):
    q = start(rig, runs, "closing", psp=["fps 60", "log_pad off"])
    q.wait_window()
    q.wait_psp(lambda r: len(of_kind(r, "frame")) >= 30, what="frames")
    assert q.close() == 0
    assert q.stdout().splitlines().count(WAITING_LINE) == 1
    log = q.psp_log()
    assert [r["kind"] for r in log if r["kind"] in ("release", "reset", "close")][-3:] == \
        ["release", "reset", "close"]


def test_every_close_while_frames_stream_exits_0(rig, runs):
    # A fault at shutdown (a thread or a callback outliving what it uses) crashes only some
    # runs: ten in a row each stream frames and are closed.
    for i in range(10):
        q = start(rig, runs, f"again{i}", psp=["fps 60", "log_pad off"])
        q.wait_window()
        q.wait_psp(lambda r: len(of_kind(r, "frame")) >= 5, what="frames")
        assert q.close() == 0, f"run {i}"


@pytest.mark.parametrize("dll, text", [
    (None, "libusb0.dll was not found. " + WITHOUT_LINK),
    # A DLL of that name without the libusb functions (the failing Direct3D stand-in).
    (WIN_DIR / "fake_d3d9" / "d3d9.dll", "libusb0.dll has no function usb_init. " + WITHOUT_LINK),
], ids=["missing", "no-functions"])
def test_unusable_libusb_is_reported_once_and_the_window_works(rig, runs, dll, text):
    q = Quovix(rig, "nousb", libusb=False)
    if dll:
        (q.dir / "libusb0.dll").write_bytes(dll.read_bytes())
    runs.append(q)
    q.start()
    box = q.wait_box()
    assert box["title"] == "Quovix"
    assert text in box["texts"]
    q.dismiss(box)
    w = q.wait_window()
    assert w["visible"]
    # No PSP can come: the picture says so instead of waiting for one.
    why = source_text("video/status_text.h", "NoUsbLinkText")
    x = (480 - (6 * len(why) + 1)) // 2

    def said():
        p = grab_client(rig, w, q.dir / "shot.png")
        return p and read_text(p, 437, 0, 7) == "NO LINK" and read_text(p, x, 132, len(why)) == why
    wait_for(said, 30, "NO LINK and why on the picture")
    assert q.boxes() == []
    assert q.close() == 0
    assert WAITING_LINE not in q.stdout()
