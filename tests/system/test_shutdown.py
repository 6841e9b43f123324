"""How the program ends: a quit message posted by anyone ends it with its code, as the
window's destruction does, after the same shutdown."""
from harness import Quovix, default_settings

WM_QUIT = 0x0012


def test_a_posted_quit_ends_the_program_with_its_code(rig, runs):
    q = Quovix(rig, "quit", settings=default_settings(), psp="fps 60\n")
    runs.append(q)
    q.start()
    w = q.wait_window()
    q.wait_psp(lambda r: [x for x in r if x["kind"] == "pad"], what="the link")
    q.post(w["hwnd"], WM_QUIT, 7)
    assert q.wait_exit(60) == 7
    assert q.stdout().count("Waiting for usbhostfs exit...") == 1
    assert [x["kind"] for x in q.psp_log()][-3:] == ["release", "reset", "close"]
