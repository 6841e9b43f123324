// The recorder's platform: movie files through Video for Windows, WAV files through the
// multimedia file functions, the files and clock of Windows, the overlay for the notices.
#pragma once
#include "capture/recorder.h"

extern const RecorderOps WindowsRecorderOps;
