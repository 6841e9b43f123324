#!/bin/sh
# Makes the template Wine prefix that every system test copies (once per build tree).
set -e
: "${WINEPREFIX:?}"
if [ ! -f "$WINEPREFIX/.quovix-ready" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w </dev/null >/dev/null 2>&1 || true
  touch "$WINEPREFIX/.quovix-ready"
fi
