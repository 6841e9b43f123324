// The capture folder's disk, as the recorders see it.
#pragma once

// Whether the capture folder's disk is full (any thread: the recorders ask it when a write
// fails, so that the main thread never waits on the disk).
bool RecordingDiskFull();
