/*
 * Resetting empties the mailbox and clears dispOn; linkState and linkUp stay.
 */
#include "link/link_state.h"

std::atomic<int32_t> linkState{LinkNotStarted};
std::atomic<int32_t> linkUp{0};
std::atomic<int32_t> dispOn{0};

void ResetFrameState() {
  frameMailbox.Reset();
  dispOn.store(0);
}
