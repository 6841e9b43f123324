"""The gamma tables as quovix.exe computes them, on the thread that made its Direct3D device
(tools/gamma_check), equal the native build's, which the unit tests check."""
import os
import subprocess
from pathlib import Path

from harness import WIN_DIR

NATIVE = Path(os.environ.get("QUOVIX_GAMMA_NATIVE",
                             Path(__file__).resolve().parents[2] / "build/gamma_table_native"))


def tables(lines):
    return dict(line.split(":", 1) for line in lines.splitlines() if ":" in line)


def test_tables_after_the_device_is_made_equal_the_native_ones(rig):
    native = tables(subprocess.run([str(NATIVE)], capture_output=True, text=True, check=True,
                                   timeout=60).stdout)
    r = subprocess.run(["wine", str(WIN_DIR / "gamma_check.exe")], env=rig.env,
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stdout + r.stderr
    print(r.stderr.strip())
    exe = tables(r.stdout)
    assert len(exe) == len(native) == 500
    differ = [p for p in native if exe.get(p) != native[p]]
    assert not differ, f"{len(differ)} tables differ, percentages {differ[:10]}; {r.stderr}"
