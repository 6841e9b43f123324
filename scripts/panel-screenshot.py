#!/usr/bin/python3
"""Takes the picture of the statistics panel (F2, with the F1 lines) over the simulated PSP's
test picture from the real program under Wine and writes it to docs/stats-panel.png (run
after scripts/build)."""
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/system"))

from harness import Quovix, Rig, default_settings, wait_for  # noqa: E402
from screen_pixels import grab_client, read_stats_panel  # noqa: E402

VK_F1, VK_F2 = 0x70, 0x71
# Fewer colours keep the file small; the noise of the test picture is what costs.
COLOURS = 64


def main():
    rig = Rig("panel_screenshot")
    q = None
    try:
        q = Quovix(rig, "panel", settings=default_settings(),
                   psp=(ROOT / "tools/psp_sim/demo.scenario").read_text())
        q.start()
        w = q.wait_window()
        time.sleep(2)
        q.key(w["hwnd"], VK_F1)
        q.key(w["hwnd"], VK_F2)
        shot = q.dir / "shot.png"

        def measured():
            p = grab_client(rig, w, shot)
            lines = read_stats_panel(p) if p else None
            return lines if lines and not lines[0].startswith("FPS -") else None
        # Two seconds in: the figures of a whole second.
        wait_for(measured, 30, "the panel's figures")
        time.sleep(1.2)
        lines = wait_for(measured, 30, "the panel's figures")
        out = ROOT / "docs" / "stats-panel.png"
        (x, y), (width, height) = w["client_origin"], w["client"][2:]
        subprocess.run(["convert", str(shot), "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                        "-colors", str(COLOURS), "-strip", f"PNG8:{out}"], check=True)
        print(out)
        print("\n".join(lines))
        q.close()
    finally:
        if q:
            q.kill()
        rig.close()


if __name__ == "__main__":
    main()
