// The newest frame to its sinks, once a pass: the presenter converts it and hands the
// capture copy to the captures; the status lines are built from what the link, the
// presenter and the captures say. Main thread.
#pragma once
#include "video/presenter_win.h"

extern Presenter presenter;

// True when the picture texture took a new conversion in this pass (what is drawn changed).
bool HandFrameToSinks(ScreenDevice& screen);
