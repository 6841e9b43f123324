// The newest frame to its sinks, once a pass: the presenter converts it and hands the
// capture copy to the captures; the status lines are built from what the link, the
// presenter and the captures say. Main thread.
#pragma once
#include "capture/recorder.h"
#include "link/link_thread.h"
#include "video/picture_stats.h"
#include "video/presenter_win.h"

// stats: what became of the frames, for the F2 panel; statsPanelText: the panel's lines, or
// null while it is off; searching: the link looks for a PSP (it has its USB library). True
// when the picture texture took a new conversion in this pass
// (what is drawn changed).
bool HandFrameToSinks(ScreenDevice& screen, Presenter& presenter, const Link& link,
                      Recorder& recorder, PictureStats& stats, const char* statsPanelText,
                      bool searching);
