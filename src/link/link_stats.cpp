#include "link/link_stats.h"

namespace {
// One writer per counter: a load and a store are enough, and cheaper than a locked add.
void Add(std::atomic<uint32_t>& counter, uint32_t n) {
  counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}
}  // namespace

void CountLinkUp(LinkStats& s) {
  s.haveLast = false;
  constexpr auto relaxed = std::memory_order_relaxed;
  s.cutAtLinkUp.store(s.phasesCut.load(relaxed), relaxed);
  s.numberedAtLinkUp.store(s.numberedFrames.load(relaxed), relaxed);
  s.advanceAtLinkUp.store(s.numberAdvance.load(relaxed), relaxed);
  s.linkUps.store(s.linkUps.load(relaxed) + 1, std::memory_order_release);
}

void CountBytes(LinkStats& s, int readResult) {
  if (readResult > 0) Add(s.bytesReceived, uint32_t(readResult));
}

void CountFrame(LinkStats& s, uint32_t number) {
  // A number that goes back (the plug-in started over) begins a new count, as a link's
  // first frame does.
  const uint32_t advance = number - s.lastNumber;
  if (s.haveLast && advance < 0x80000000u) {
    Add(s.numberedFrames, 1);
    Add(s.numberAdvance, advance);
  }
  s.lastNumber = number;
  s.haveLast = true;
  Add(s.frames, 1);
}

void CountPhaseCut(LinkStats& s) { Add(s.phasesCut, 1); }

void CountPadCommand(LinkStats& s) { Add(s.padCommands, 1); }
