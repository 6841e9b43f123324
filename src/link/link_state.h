// The link's stop handshake (Link::state).
#pragma once
#include <cstdint>

enum : int32_t { LinkNotStarted = -1, LinkRunning = 0, LinkStopRequested = 1, LinkStopped = 2 };
