"""The settings window opened and closed 50 times, every tab chosen each time, while the PSP
streams: the window and its pages are made once and kept, so the program's GDI objects,
windows and handles stay as they were after the first opening, and the main loop goes on
sending the pad while the window opens, switches and closes."""
from psp_sim import longest_run_of_frames, of_kind
from settings_ui import start

OPENINGS = 50


def test_fifty_openings_leave_the_counts_flat_and_the_pad_flowing(rig, runs):
    st = start(rig, runs, "fifty", psp=["fps 60", "format 3", "transfer on"])
    st.q.wait_psp(lambda r: len(of_kind(r, "frame")) >= 30, what="frames")
    pid = st.main["pid"]

    def counts():
        r = st.q.probe("resources", pid)
        return {k: r[k] for k in ("gdi_table", "windows", "handle_list")}

    start_at = len(st.q.psp_log())
    first = None
    for opening in range(OPENINGS):
        st.open()
        tab = st.controls()[0]
        for index in (1, 2, 3, 4, 5, 6, 0):
            # The switch is made while the probe's message is handled.
            assert st.q.probe("tab", tab["hwnd"], index) == index
        st.close_with_escape()
        if opening == 0:
            first = counts()  # every page made and shown once by now
    last = counts()
    print(f"after the first opening {first}, after the last {last}")
    assert last["windows"] == first["windows"]
    assert last["gdi_table"] <= first["gdi_table"] + 2, (first, last)
    assert last["handle_list"] <= first["handle_list"] + 2, (first, last)
    during = st.q.psp_log()[start_at:]
    assert len(of_kind(during, "pad")) > OPENINGS * 8, "passes went on"
    print(f"longest run of frames without a pad command: {longest_run_of_frames(during)}")
    assert st.q.close() == 0
