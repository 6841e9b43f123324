"""Writes the Windows download: a zip holding quovix.exe without its debugging sections, the
guide for Windows users (README-Windows.txt, with Windows line ends and the version filled
in) and LICENSE.txt (the licence, then the notices of the runtime libraries linked into
quovix.exe, with Windows line ends).

Usage: make-dist.py VERSION QUOVIX_EXE GUIDE LICENSE RUNTIME_NOTICES OUT_ZIP
(run by the build's dist target)
"""
import os
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path


def windows_text(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii")


def main():
    version = sys.argv[1]
    exe, guide, licence, notices, out = (Path(a) for a in sys.argv[2:7])
    guide_bytes = windows_text(guide.read_text(encoding="utf-8").replace("@VERSION@", version))
    licence_bytes = windows_text(licence.read_text(encoding="utf-8") +
                                 notices.read_text(encoding="utf-8"))
    out.parent.mkdir(parents=True, exist_ok=True)
    partial = out.with_name(out.name + ".part")
    # Both entries carry the program's build time, so an unchanged build gives the same zip.
    stamp = time.localtime(exe.stat().st_mtime)[:6]
    with tempfile.TemporaryDirectory() as tmp:
        stripped = Path(tmp) / "quovix.exe"
        subprocess.run(["i686-w64-mingw32-strip", "-o", str(stripped), str(exe)], check=True)
        exe_bytes = stripped.read_bytes()
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data, mode in (("quovix.exe", exe_bytes, 0o755),
                                 ("README-Windows.txt", guide_bytes, 0o644),
                                 ("LICENSE.txt", licence_bytes, 0o644)):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = (0o100000 | mode) << 16
            z.writestr(info, data)
    os.replace(partial, out)


if __name__ == "__main__":
    main()
