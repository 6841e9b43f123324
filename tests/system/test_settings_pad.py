"""While the settings window is open the pad state sent to the PSP is held."""
from psp_sim import of_kind, value
from settings_ui import record, start

VK_X = 0x58
CIRCLE = 0x2000  # slot 0, key X by default


def test_pad_state_is_held_while_the_window_is_open(rig, runs):
    st = start(rig, runs, "padhold", settings=record(keyEnable=1), psp=["fps 0"])
    q = st.q

    def pads(records):
        return [value(r, "v1") for r in of_kind(records, "pad")]
    q.wait_psp(lambda r: len(pads(r)) >= 3, what="pad commands")
    q.key(st.main["hwnd"], VK_X, "down")
    q.wait_psp(lambda r: pads(r) and pads(r)[-1] == CIRCLE, what="○ pressed")
    st.open()
    q.key(st.w["hwnd"], VK_X, "up")
    before = len(pads(q.psp_log()))
    log = q.wait_psp(lambda r: len(pads(r)) >= before + 30 and r, what="passes with the window open")
    assert set(pads(log)[before:]) == {CIRCLE}, "held while the window is open"
    st.close_with_escape()
    q.wait_psp(lambda r: pads(r)[-1] == 0, what="the pad released after closing")
    assert q.close() == 0
