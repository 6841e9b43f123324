"""The conversion paths as the 32-bit Windows build compiles them, run under Wine."""
import subprocess

from harness import WIN_DIR


def test_every_path_equals_the_plain_path_with_a_misaligned_stack(rig):
    result = subprocess.run(["wine", str(WIN_DIR / "convert_check.exe")], env=rig.env,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    lines = result.stdout.splitlines()
    assert result.returncode == 0, result.stdout + result.stderr
    assert "sse2: 150 cases, 0 differ" in lines, result.stdout
    assert any(line.startswith("best: ") for line in lines), result.stdout
