#include "link/frame_state.h"

FrameStateRecord FrameState;
std::atomic<int32_t> linkState{LinkNotStarted};
std::atomic<int32_t> linkUp{0};
