#!/usr/bin/python3
"""Takes the picture of the statistics panel (F2, with the F1 lines) over the simulated PSP's
test picture from the real program under Wine and writes it to docs/stats-panel.png (run
after scripts/build). With --dpi N (144 is 150 %) on a display of that scale, as
docs/stats-panel-<N>dpi.png; with --out PATH wherever PATH says."""
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/system"))

from harness import Quovix, Rig, default_settings, wait_for  # noqa: E402
from screen_pixels import Picture, grab_client, read_stats_panel  # noqa: E402

VK_F1, VK_F2 = 0x70, 0x71
# Fewer colours keep the file small; the noise of the test picture is what costs.
COLOURS = 64


def glyph_pixels(p):
    """The picture in the overlay's glyph pixels: above 96 DPI each is a square of k x k
    (k = round(DPI / 96), which the client's height over 272 gives for these scales)."""
    k = max(1, round(p.height / 272))
    if k == 1:
        return p, p.width, p.height
    w, h = p.width // k, p.height // k
    data = bytearray()
    for y in range(h):
        for x in range(w):
            data += bytes(p.pixel(k * x, k * y))
    return Picture(bytes(data), w, h), w, h


def option(name):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else None


def main():
    dpi = int(option("--dpi")) if option("--dpi") else None
    rig = Rig("panel_screenshot", dpi=dpi)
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
            lines = read_stats_panel(*glyph_pixels(p)) if p else None
            return lines if lines and not lines[0].startswith("FPS -") else None
        # Two seconds in: the figures of a whole second.
        wait_for(measured, 30, "the panel's figures")
        time.sleep(1.2)
        lines = wait_for(measured, 30, "the panel's figures")
        out = Path(option("--out") or ROOT / "docs" / f"stats-panel{f'-{dpi}dpi' if dpi else ''}.png")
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
