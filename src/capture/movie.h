// Whether F12's recording runs (the recorder itself is recorder_win.h's). Main thread.
#pragma once

bool IsRecording();
