#include "app/loop_idle.h"

bool LoopIdle(const LoopActivity& a) {
  return !a.linkUp && !a.soundOn && !a.recording && !a.cursorCounting;
}
