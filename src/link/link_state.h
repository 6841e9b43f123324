// The link's state words, shared by the link thread and the main thread, and the reset of
// everything the link hands over.
#pragma once
#include <atomic>
#include <cstdint>

#include "link/frame_mailbox.h"

// Link stop handshake: LinkStart and LinkStop (main thread) write LinkRunning and
// LinkStopRequested, the link thread LinkStopped as its last act.
enum : int32_t { LinkNotStarted = -1, LinkRunning = 0, LinkStopRequested = 1, LinkStopped = 2 };
extern std::atomic<int32_t> linkState;
// 1 from a good hello probe until the link drops; written by the link thread only.
extern std::atomic<int32_t> linkUp;
// 1 while screen transfer is on. Two writers, each by an atomic operation: the link thread
// sets it at a hello, the main thread flips it (F3) with a compare-exchange.
extern std::atomic<int32_t> dispOn;

// No frame yet, transfer off. Called by LinkStart before the link thread exists.
void ResetFrameState();
