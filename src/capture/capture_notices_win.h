// The capture notices on the overlay (main thread).
#pragma once
#include "capture/capture_notices.h"

extern CaptureNotices captureNotices;

// A recording could not write its files: tells the user, naming a full disk as such.
void NoticeRecordingWriteError(uint32_t code);
// Once per pass: the notices that are due, and the start-up repairs' report once it is in.
void CaptureNoticesPass();
