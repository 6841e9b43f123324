// The capture notices on the overlay (main thread).
#pragma once
#include "capture/capture_notices.h"

// Whether the capture folder's disk is full (any thread: the recorders ask it when a write
// fails, so that the main thread never waits on the disk).
bool RecordingDiskFull();
// Once per pass: the notices that are due, and the start-up repairs' report once it is in.
void CaptureNoticesPass(CaptureNotices& notices);
