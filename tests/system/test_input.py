"""The input devices of the real program under Wine: DirectInput start-up, and (with the
simulated PSP) real key presses reaching the PSP as pad state."""
import pytest

from harness import WIN_DIR, Quovix, default_settings

WM_DEVICECHANGE = 0x0219
DBT_DEVICEARRIVAL = 0x8000


def start(rig, runs, name, **kw):
    q = Quovix(rig, name, **kw)
    runs.append(q)
    return q.start()


@pytest.mark.parametrize("inactive", [0, 1], ids=["foreground", "background"])
def test_directinput_starts_without_a_box_and_shuts_down(rig, runs, inactive):
    q = start(rig, runs, f"init{inactive}", settings=default_settings(inactiveInput=inactive))
    w = q.wait_window()
    assert q.boxes() == []
    # A device arrival makes the devices enumerate again (Wine has no joystick to add).
    q.post(w["hwnd"], WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0)
    q.wait_window()
    assert q.boxes() == []
    assert q.close() == 0


@pytest.mark.parametrize("step, released", [
    (0, []),
    (1, ["release directinput"]),
    (2, ["release keyboard", "release directinput"]),
    (3, ["release keyboard", "release directinput"]),
])
def test_failing_start_up_step_shows_its_box_and_releases_what_exists(rig, runs, step, released):
    q = Quovix(rig, f"fail{step}", dlls=[WIN_DIR / "fake_dinput" / "dinput.dll"],
               dll_overrides="dinput=n")
    q.env["QUOVIX_FAKE_DINPUT_FAIL"] = str(step)
    runs.append(q)
    q.start()
    box = q.wait_box()
    assert box["title"] == "Quovix"
    assert f"DirectInput Error{step} (0x8004000{step})" in box["texts"]
    assert [b["text"] for b in box["buttons"]] == ["OK"]
    assert len(q.boxes()) == 1
    w = q.window()
    assert w is not None and not w["visible"]
    q.dismiss(box)
    assert q.wait_exit() == 0
    log = q.dir / "fake_dinput.log"
    assert (log.read_text().splitlines() if log.exists() else []) == released
