#include "app/loop_idle.h"

bool LoopIdle(const LoopActivity& a) {
  return !a.linkUp && !a.settingsOpen && !a.soundOn && !a.recording && !a.cursorCounting;
}
