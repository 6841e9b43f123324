#include "link/link_stats.h"

LinkStats linkStats;

namespace {
// Link thread only: the newest frame number of the current link.
uint32_t lastNumber = 0;
bool haveLast = false;

// One writer per counter: a load and a store are enough, and cheaper than a locked add.
void Add(std::atomic<uint32_t>& counter, uint32_t n) {
  counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}
}  // namespace

void CountLinkUp() {
  haveLast = false;
  Add(linkStats.linkUps, 1);
}

void CountBytes(int readResult) {
  if (readResult > 0) Add(linkStats.bytesReceived, uint32_t(readResult));
}

void CountFrame(uint32_t number) {
  // A number that goes back (the plug-in started over) begins a new count, as a link's
  // first frame does.
  const uint32_t advance = number - lastNumber;
  if (haveLast && advance < 0x80000000u) {
    Add(linkStats.numberedFrames, 1);
    Add(linkStats.numberAdvance, advance);
  }
  lastNumber = number;
  haveLast = true;
  Add(linkStats.frames, 1);
}

void CountPhaseCut() { Add(linkStats.phasesCut, 1); }

void CountPadCommand() { Add(linkStats.padCommands, 1); }
