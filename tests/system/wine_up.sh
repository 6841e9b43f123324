#!/bin/sh
# Makes the template Wine prefix that every system test copies (once per build tree).
# Bump the marker's number when the template changes, so that existing prefixes are rebuilt.
set -e
: "${WINEPREFIX:?}"
marker="$WINEPREFIX/.quovix-ready-3"
if [ ! -f "$marker" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1
  # The settings window's Japanese faces, shown with the installed IPA fonts (the face
  # names are UTF-8 arguments, read as such only in a UTF-8 locale).
  fonts='HKCU\Software\Wine\Fonts\Replacements'
  LC_ALL=C.UTF-8 wine reg add "$fonts" /v 'ＭＳ ゴシック' /t REG_SZ /d IPAGothic /f </dev/null >/dev/null 2>&1
  LC_ALL=C.UTF-8 wine reg add "$fonts" /v 'ＭＳ Ｐゴシック' /t REG_SZ /d IPAPGothic /f </dev/null >/dev/null 2>&1
  LC_ALL=C.UTF-8 wine reg add "$fonts" /v 'MS UI Gothic' /t REG_SZ /d IPAGothic /f </dev/null >/dev/null 2>&1
  # The private displays have no window manager. Wine's X11 driver, before it unmaps a
  # window it left to a window manager, waits up to 2 s for the manager to have taken it:
  # every hide and every closing would take 2 s. Wine places its windows itself instead.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  wineserver -w </dev/null >/dev/null 2>&1 || true
  touch "$marker"
fi
