"""Real mouse clicks through the X server: a tab clicked as soon as the settings window shows,
and a control clicked as soon as its page shows, take effect; on a fresh start (the pages
still being made) and on a later opening."""
import subprocess

from harness import wait_for
from settings_ui import SETTINGS_CLASS, start

TCM_GETCURSEL = 0x130B
KEY_TAB = (67, 15)       # the Key tab, in the settings window's client area
KEY_ENABLE = (197, 247)  # the Key page's check box (190, 240, 140 x 15), on its box


def click(rig, origin, at):
    subprocess.run(["xdotool", "mousemove", "--sync", str(origin[0] + at[0]),
                    str(origin[1] + at[1]), "click", "1"],
                   env=rig.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                   check=True)


def test_a_tab_and_a_control_clicked_at_once_take_effect(rig, runs):
    st = start(rig, runs, "clicks")
    for opening, want in [(1, 1), (2, 0)]:
        st.press_escape()
        w = st.q.wait_window(SETTINGS_CLASS)
        st.w = w
        click(rig, w["client_origin"], KEY_TAB)
        click(rig, w["client_origin"], KEY_ENABLE)
        tab = st.controls()[0]
        wait_for(lambda: st.q.send(tab["hwnd"], TCM_GETCURSEL) == 1, 30,
                 f"the Key tab chosen (opening {opening})")
        page = wait_for(lambda: (lambda p: p if p[260]["check"] == want else None)(st.page()),
                        30, f"the check box clicked (opening {opening})")
        assert {page[240 + i]["combo"]["enabled"] for i in range(17)} == {want}
        st.close_with_escape()
    assert st.q.close() == 0
