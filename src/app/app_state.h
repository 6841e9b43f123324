// Program-wide state of the application shell (main thread only).
#pragma once
#include <cstdint>

#include "app/redraw.h"

extern int32_t running;       // the main loop runs while this is 1; WM_DESTROY clears it
extern int32_t cursorIdle;    // passes since the mouse last moved; 999 = hidden by us
extern int32_t sourceWidth;   // picture size in its display orientation, fixed for the run
extern int32_t sourceHeight;
extern Redraw redraw;         // whether a pass draws; the window procedure invalidates it
