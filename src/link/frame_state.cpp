#include "link/frame_state.h"

#include <cstring>

FrameStateRecord FrameState;
std::atomic<int32_t> linkState{LinkNotStarted};
std::atomic<int32_t> linkUp{0};

void ResetFrameState() {
  FrameStateRecord& f = FrameState;
  // Field by field: the lock and the atomic words are not plain bytes.
  std::memset(f.FrameBuffer, 0, sizeof f.FrameBuffer);
  f.frameMode.store(NoFrame);
  f.frameNumber.store(0);
  f.dispOn.store(0);
  f.handOffs = 0;
  f.handOffUs = 0;
}
