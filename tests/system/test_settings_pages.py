"""Every control of the seven settings pages, checked against its layout for the default
record and for a record of non-default and out-of-range values."""
import pytest

from settings_ui import PAGES, check_page, parse_record, record, start

CUSTOM = dict(
    joyButton={0: 5, 16: 0x10000, 9: 0xFFFFFFFF}, joyDirect=3, joyAnalog=9, joyMargin=0,
    joyNumber=15,
    keyEnable=1, keyAssign={0: 0x01, 13: 0xD2, 16: 0},
    keepAspect=1, topMost=1, startState=5, startRotate=2, startX=-20, startY=7, startWidth=0,
    startHeight=123456, startDispOff=1, inactiveInput=1,
    gammaRgb=1, gammaR=10, gammaG=500, gammaB=600, gamma=150,
    aviEnable=1, aviFps=9, wavEnable=1,
    pspTransferType=4, pspSaveAddr=200, pspSaveAddr2000=0, pspPriority=63, pspDispOff=1,
    debugMode=1)


@pytest.mark.parametrize("fields", [{}, CUSTOM], ids=["defaults", "custom"])
def test_every_page_matches_its_layout(rig, runs, fields):
    data = record(**fields)
    st = start(rig, runs, "layout", settings=data)
    st.open()
    expected = parse_record(data)
    for index, page in enumerate(PAGES):
        if index:
            st.tab(index)
        got = check_page(st, page(expected), expected)
        if index == 1:  # the key lists are enabled exactly while keyboard input is on
            assert {got[240 + i]["combo"]["enabled"] for i in range(17)} == {expected["keyEnable"]}
        if index == 4:  # the frame rate and codec choice only with AVI capture on
            assert got[502]["enabled"] == got[503]["enabled"] == expected["aviEnable"]
    st.close_with_escape()
    assert st.q.close() == 0
    assert st.saved() == bytes(data)  # nothing was written
