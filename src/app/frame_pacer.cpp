#include "app/frame_pacer.h"

#include <algorithm>

namespace {

int64_t Median(const FramePacer& p, const int64_t (&ring)[PacerWindowPresents]) {
  int64_t sorted[PacerWindowPresents] = {};
  std::copy(ring, ring + p.presentCount, sorted);
  int64_t* mid = sorted + p.presentCount / 2;
  std::nth_element(sorted, mid, sorted + p.presentCount);
  return *mid;
}

// How long before a slot's end a pass begins: where Present waits, the time a pass takes up
// to its Present and a margin; elsewhere none.
int64_t Lead(const FramePacer& p) {
  if (p.mode != PaceMode::Display) return 0;
  const int64_t lead =
      Median(p, p.works) + p.frequency * PacerLeadMarginMs / 1000 + p.leadExtra;
  return std::clamp(lead, p.period / 8, p.period / 2);
}

}  // namespace

bool LoopIdle(const LoopActivity& a) {
  return !a.linkUp && !a.soundOn && !a.recording && !a.cursorCounting;
}

int32_t UsableRefreshHz(int32_t reportedHz) {
  return reportedHz > 1 && reportedHz <= MaxRefreshHz ? reportedHz : DefaultRefreshHz;
}

void PacerStart(FramePacer& p, int64_t now, int64_t frequency, int32_t refreshHz) {
  p = FramePacer{};
  p.frequency = frequency > 0 ? frequency : 1;
  PacerSetRefresh(p, refreshHz);
  p.slotStart = now;
}

void PacerSetRefresh(FramePacer& p, int32_t refreshHz) {
  p.period = std::max<int64_t>(1, p.frequency / UsableRefreshHz(refreshHz));
  const int64_t idleTicks = p.frequency * IdlePassMs / 1000;
  p.idleSlots = std::max<int64_t>(1, (idleTicks + p.period / 2) / p.period);
}

void PacerSetIdle(FramePacer& p, bool idleWanted) {
  if (!idleWanted || p.passEarly) {
    p.quietPasses = 0;
  } else if (p.quietPasses < IdleAfterPasses) {
    p.quietPasses++;
  }
  p.idle = p.quietPasses >= IdleAfterPasses;
}

PaceWait PacerNextWait(FramePacer& p, int64_t now) {
  const int64_t slotEnd = p.slotStart + p.period;
  // Idle, the next timed pass falls in the slot that ends idleSlots periods after the end of
  // the last pass's slot; the slots before it are the wait's, for a frame or input to end.
  const int64_t idleEnd = p.idle ? p.passSlot + (p.idleSlots + 1) * p.period : 0;
  if (!p.slotTaken) {
    // At its end at the latest, sooner for a frame. Where Present waits, a little before
    // the end: a pass begun later, or a wait that ends late, would find its Present past
    // the retrace and lose the next refresh's pass; a frame that comes in that last moment
    // waits for the next slot instead.
    p.waitEnd = std::max(slotEnd, idleEnd);
    return {p.waitEnd - Lead(p), true};
  }
  if (now >= slotEnd) {
    // The slot holding now (after a long pass or wait, several periods on) is not taken.
    p.slotStart += (now - p.slotStart) / p.period * p.period;
    p.slotTaken = false;
    p.waitEnd = std::max(p.slotStart + p.period, idleEnd);
    return {p.waitEnd, true};
  }
  return {slotEnd, false};  // this slot had its pass: nothing begins before the next one
}

void PacerInput(FramePacer& p, int64_t) {
  // The passes keep the refresh rate for a while, as after a pass begun early.
  p.quietPasses = 0;
  p.idle = false;
}

void PacerPassBegin(FramePacer& p, int64_t now) {
  p.passEarly = !p.slotTaken && now < p.waitEnd - Lead(p);
  if (p.slotTaken) {
    // A slot already taken gives way to the one holding now.
    if (now >= p.slotStart + p.period) p.slotStart += (now - p.slotStart) / p.period * p.period;
  } else if (now >= p.slotStart + p.period) {
    // A pass at the end of the wait belongs to the slot whose end it waited for (the slot
    // not taken, or the last of an idle wait's slots); one that input or a frame began
    // early in an idle wait, to the slot holding now.
    if (now >= p.waitEnd - Lead(p)) {
      p.slotStart = std::max(p.slotStart, p.waitEnd - p.period);
    } else {
      p.slotStart += (now - p.slotStart) / p.period * p.period;
    }
  }
  // Where Present does not wait the slots' grid is the program's own, and a pass that a
  // frame began centres its slot on it: with the PSP at the slots' rate the next frame comes
  // in the middle of the next slot, whatever its jitter. On a fixed grid one frame held into
  // the next slot (a late frame, a busy moment) left every later frame's slot taken by the
  // pass of the one before it, and each frame waited for its slot's end from then on.
  if (p.mode == PaceMode::Self && p.passEarly) p.slotStart = now - p.period / 2;
  p.slotTaken = true;
  p.passStart = now;
  p.passSlot = p.slotStart;
}

void PacerPassEnd(FramePacer& p, int64_t presentTicks, int64_t presentEnd) {
  if (presentTicks < 0) return;
  p.works[p.presentNext] = std::max<int64_t>(0, presentEnd - presentTicks - p.passStart);
  p.presents[p.presentNext] = presentTicks;
  p.presentNext = (p.presentNext + 1) % PacerWindowPresents;
  p.presentCount = std::min(p.presentCount + 1, PacerWindowPresents);
  p.mode = 4 * Median(p, p.presents) >= p.period ? PaceMode::Display : PaceMode::Self;
  if (p.mode != PaceMode::Display) return;
  if (presentTicks > p.period) {
    p.leadExtra = std::min(p.leadExtra + p.period / 16, p.period / 2);
  } else {
    p.leadExtra = std::max<int64_t>(0, p.leadExtra - p.period / 256);
  }
  // The Present returned at a retrace: the next refresh, and its slot, begin now.
  p.slotStart = presentEnd;
  p.slotTaken = false;
}

uint32_t PacerWaitMs(int64_t now, int64_t deadline, int64_t frequency) {
  if (deadline <= now || frequency <= 0) return 0;
  const int64_t ms = ((deadline - now) * 1000 + frequency - 1) / frequency;
  return uint32_t(std::min<int64_t>(ms, 1000));
}
