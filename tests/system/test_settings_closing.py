"""Leaving the settings window: the save button writes the settings file, closing sends the
PSP its settings when linked and nothing otherwise."""
import pytest

from harness import wait_for
from settings_ui import SETTINGS_CLASS, record, start


def test_save_writes_the_whole_record_and_closing_does_not(rig, runs):
    st = start(rig, runs, "save")
    st.open()
    st.tab(6)
    st.click(700)
    st.close_with_escape()
    assert not (st.q.dir / "Quovix.dat").exists(), "closing does not save"
    st.open()
    st.tab(5)
    st.pick(601, 4)
    st.save()
    expected = bytes(record(debugMode=1, pspTransferType=4))
    wait_for(lambda: (st.q.dir / "Quovix.dat").exists() and st.saved() == expected, 30,
             "the settings file")
    assert st.saved() == expected, "edits of every page, the closed window's included"
    assert st.controls()[998]["title"] == "Saved to Quovix.dat", "the save says so"
    wait_for(lambda: 998 not in st.controls(), 30, "the sign to go after a few seconds")
    st.save()
    assert st.saved() == expected
    st.close_with_escape()
    assert st.q.close() == 0
    assert st.saved() == expected


def test_a_save_that_cannot_write_says_so(rig, runs):
    st = start(rig, runs, "savefail")
    (st.q.dir / "Quovix.dat").mkdir()  # a folder in the file's place: the write must fail
    st.open()
    st.q.post(st.control(999)["hwnd"], 0x00F5)  # BM_CLICK, posted: the box is modal
    box = st.q.wait_box()
    assert box["title"] == "Quovix"
    assert "Quovix.dat could not be saved.\r\nCheck that the folder is writable, then save again." in box["texts"]
    st.q.dismiss(box)
    assert 998 not in st.controls(), "a failed save is not signed as saved"
    st.close_with_escape()
    assert st.q.close() == 0


def test_closing_sends_the_psp_settings_once_when_linked(rig, runs):
    from psp_sim import of_kind, value

    def sent(records):
        return [(value(r, "v1"), value(r, "v2")) for r in of_kind(records, "settings")]
    st = start(rig, runs, "linked", psp=["fps 0"])
    st.q.wait_psp(lambda r: len(of_kind(r, "pad")) >= 3, what="the link to come up")
    st.open()
    st.tab(5)
    st.pick(601, 4)
    st.pick(607, 63)
    st.pick(605, 0)
    st.close_with_escape()
    log = st.q.wait_psp(lambda r: len(sent(r)) >= 2 and r, what="the settings at closing")
    pads = len(of_kind(log, "pad"))
    log = st.q.wait_psp(lambda r: len(of_kind(r, "pad")) >= pads + 20 and r, what="more passes")
    assert sent(log) == [(0x10010001, 0x00004058), (0x3F040001, 0xFFFFFF58)]
    assert st.q.close() == 0


def test_closing_sends_nothing_while_unlinked(rig, runs):
    from psp_sim import of_kind
    st = start(rig, runs, "unlinked")
    st.open()
    st.tab(6)
    st.click(700)
    st.close_with_escape()
    st.open()
    st.close_with_escape()
    assert st.q.close() == 0
    assert of_kind(st.q.psp_log(), "settings") == []


@pytest.mark.parametrize("page", ["whole", "half-built"])
def test_closing_the_main_window_closes_the_settings_window_as_its_close_box(rig, runs, page):
    """The settings window goes with the main window it belongs to: the PSP is sent its
    settings once, as at any closing, and the program ends cleanly, also when the Joy page is
    still being built a few controls a pass (the close is posted as soon as the window shows)."""
    from psp_sim import of_kind
    st = start(rig, runs, f"mainclose-{page}", psp=["fps 0"])
    st.q.wait_psp(lambda r: len(of_kind(r, "pad")) >= 3, what="the link to come up")
    hello = len(of_kind(st.q.psp_log(), "settings"))
    if page == "whole":
        st.open()
    else:
        st.press_escape()
        st.q.wait_window(SETTINGS_CLASS)
    assert st.q.close() == 0
    assert len(of_kind(st.q.psp_log(), "settings")) == hello + 1


def test_opening_and_closing_twenty_times_gives_everything_back(rig, runs):
    # Each opening shows the window and its page and makes the Joy page's devices, with their
    # registration for device arrivals; each closing must give all of that back.
    # Wine keeps a registration as a 48-byte heap block, not a handle: the heap's blocks are
    # counted by size, and none may grow by one an opening. (Three 12-byte blocks that are
    # not the program's own allocations stay behind at each opening under this Wine; their
    # size is left out.)
    st = start(rig, runs, "reopen")
    openings = 20

    def counts():
        w = st.q.window()
        heap = st.q.probe("heap", w["hwnd"])  # first: it puts the probe's hook in
        r = st.q.probe("resources", w["pid"])
        return ({k: r[k] for k in ("handle_list", "gdi_table", "windows")},
                {size: n for size, n in heap["sizes"] if size != 12})
    # The window and its pages are made once and kept: every page is built (a tab builds its
    # page at once) before the first count.
    st.open()
    for page in range(7):
        st.tab(page)
    st.close_with_escape()
    objects, blocks = counts()
    for _ in range(openings):
        st.open()
        st.close_with_escape()
    objects_after, blocks_after = counts()
    # Wine makes and lets go of a few objects of its own meanwhile (the GDI table moves by
    # about three either way): what an opening leaves behind grows by one an opening.
    grown_objects = {k: (objects[k], n) for k, n in objects_after.items()
                     if n - objects[k] >= openings}
    assert not grown_objects, f"(before, after): {grown_objects}"
    grown = {size: n - blocks.get(size, 0) for size, n in blocks_after.items()
             if n - blocks.get(size, 0) >= openings}
    assert not grown, f"heap blocks (size: more) left by each opening: {grown}"
    assert st.q.close() == 0
