#!/usr/bin/python3
"""Takes a picture of each page of the settings window from the real program under Wine
and writes them to docs/settings-<page>.png (run after scripts/build)."""
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/system"))

from harness import Rig, wait_for  # noqa: E402
from settings_ui import SETTINGS_CLASS, record, start  # noqa: E402

PAGES = ["joy", "key", "etc", "filter", "capture", "psp", "debug"]


def main():
    rig = Rig("screens")
    runs = []
    try:
        # Wine draws the caption itself, since Xvfb has no window manager.
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated",
                        "/d", "N", "/f"], env=rig.env, capture_output=True, check=False)
        st = start(rig, runs, "screens", settings=record(
            keyEnable=1, joyButton={0: 5, 10: 0x10000}, aviEnable=1, wavEnable=1))
        st.open()
        for index, name in enumerate(PAGES):
            if index:
                st.tab(index)
            w = st.q.window(SETTINGS_CLASS)
            left, top, right, bottom = w["rect"]
            shot = st.q.dir / "screen.png"
            out = ROOT / "docs" / f"settings-{name}.png"
            wait_for(lambda: rig.screenshot(shot) or shot.exists(), 10, "a screenshot")
            subprocess.run(["convert", str(shot), "-crop",
                            f"{right - left}x{bottom - top}+{left}+{top}", "+repage", str(out)],
                           check=True)
            print(out)
        st.close_with_escape()
        st.q.close()
    finally:
        for q in runs:
            q.kill()
        rig.close()


if __name__ == "__main__":
    main()
