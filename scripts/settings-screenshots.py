#!/usr/bin/python3
"""Takes a picture of each page of the settings window from the real program under Wine
and writes them to docs/settings-<page>.png (run after scripts/build). With --dpi N (144 is
150 %) it takes the Key page alone on a display of that scale, as docs/settings-key-<N>dpi.png."""
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/system"))

from harness import Rig, wait_for  # noqa: E402
from settings_ui import SETTINGS_CLASS, record, start  # noqa: E402

PAGES = ["joy", "key", "etc", "filter", "capture", "psp", "debug"]


def shoot(rig, st, index, name, suffix=""):
    if index:
        st.tab(index)
    w = st.q.window(SETTINGS_CLASS)
    left, top, right, bottom = w["rect"]
    shot = st.q.dir / "screen.png"
    out = ROOT / "docs" / f"settings-{name}{suffix}.png"
    wait_for(lambda: rig.screenshot(shot) or shot.exists(), 10, "a screenshot")
    subprocess.run(["convert", str(shot), "-crop", f"{right - left}x{bottom - top}+{left}+{top}",
                    "+repage", str(out)], check=True)
    print(out)


def run(rig, runs, name, pages, settings, suffix=""):
    st = start(rig, runs, name, settings=settings)
    st.open()
    for index, page in pages:
        shoot(rig, st, index, page, suffix)
    st.close_with_escape()
    st.q.close()


def main():
    dpi = int(sys.argv[sys.argv.index("--dpi") + 1]) if "--dpi" in sys.argv else None
    rig = Rig("screens", dpi=dpi)
    runs = []
    try:
        # Wine draws the caption itself, since Xvfb has no window manager.
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated",
                        "/d", "N", "/f"], env=rig.env, capture_output=True, check=False)
        # The Key page as a new user first sees it: no settings file, so the default keys
        # and keyboard input off. The others with learnt buttons and both captures on.
        if dpi:
            run(rig, runs, "screens_new", [(1, "key")], None, f"-{dpi}dpi")
            return
        run(rig, runs, "screens_new", [(1, "key")], None)
        run(rig, runs, "screens", [(i, p) for i, p in enumerate(PAGES) if p != "key"],
            record(joyButton={0: 5, 10: 0x10000}, aviEnable=1, wavEnable=1))
    finally:
        for q in runs:
            q.kill()
        rig.close()


if __name__ == "__main__":
    main()
