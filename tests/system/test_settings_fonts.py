"""Where the Japanese faces the settings window asks for are not installed, it takes the
nearest installed Japanese font of the same pixel height, and its texts stay legible."""
import subprocess

from settings_ui import start

REPLACEMENTS = r"HKCU\Software\Wine\Fonts\Replacements"


def test_missing_faces_fall_back_to_an_installed_japanese_font(rig, runs):
    subprocess.run(["wine", "reg", "delete", REPLACEMENTS, "/f"], env=rig.env,
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=60, check=True)
    st = start(rig, runs, "fallback")
    st.open()
    for page, cids in [(0, (100, 140, 160)), (1, (260,)), (2, (300, 310)), (5, (604,))]:
        if page:
            st.tab(page)
        got = st.page()
        for cid in cids:
            f = got[cid]["font"]
            assert f["face"] not in ("ＭＳ ゴシック", "ＭＳ Ｐゴシック"), cid
            assert f["installed"] == 1 and f["charset"] == 128, cid
            assert f["missing"] == 0, (cid, f)
            assert (f["height"], f["weight"]) == {140: (14, 400), 160: (12, 700),
                                                  310: (12, 700)}.get(cid, (12, 400)), cid
    assert got[999]["font"]["height"] == 12
    st.close_with_escape()
    assert st.q.close() == 0
