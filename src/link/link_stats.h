// What the link has done, counted where it happens, for the statistics panel. Every counter
// only grows (32 bits, read as differences, so a wrap does no harm); each has one writer,
// named beside it, and is read by the main thread with a plain atomic load. Counting costs an
// atomic add where the work is done; nothing is counted per main-loop pass.
#pragma once
#include <atomic>
#include <cstdint>

struct LinkStats {
  std::atomic<uint32_t> linkUps{0};        // link thread: hellos answered, links come up
  std::atomic<uint32_t> bytesReceived{0};  // link thread: bytes of every successful read
  std::atomic<uint32_t> frames{0};         // link thread: frames handed to the mailbox
  // link thread: of the frames after a link's first, how many, and by how much their
  // numbers advanced in all (a PSP's frame numbers count its display's refreshes).
  std::atomic<uint32_t> numberedFrames{0};
  std::atomic<uint32_t> numberAdvance{0};
  std::atomic<uint32_t> phasesCut{0};      // link thread: data phases that failed or ended early
  std::atomic<uint32_t> padCommands{0};    // command sender thread: pad commands written
  // link thread, at each link up, before linkUps counts it (a release store, read after an
  // acquire load of linkUps): the link thread's counters then, so that the counts since the
  // link came up start at its hello, however late the main loop first sees it.
  std::atomic<uint32_t> cutAtLinkUp{0};
  std::atomic<uint32_t> numberedAtLinkUp{0};
  std::atomic<uint32_t> advanceAtLinkUp{0};

  // Link thread only: the newest frame number of the current link.
  uint32_t lastNumber = 0;
  bool haveLast = false;
};

// Link thread. A link came up: the next frame has no predecessor to count from.
void CountLinkUp(LinkStats& stats);
void CountBytes(LinkStats& stats, int readResult);  // a read's result; only what arrived counts
void CountFrame(LinkStats& stats, uint32_t number);
void CountPhaseCut(LinkStats& stats);
// Command sender thread.
void CountPadCommand(LinkStats& stats);
