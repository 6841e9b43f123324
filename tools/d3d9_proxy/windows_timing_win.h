// Windows' timing under Wine, for the program the proxy is loaded into: an emulated vertical
// retrace for Present, and Windows' default timer resolution for the program's own waits.
#pragma once
#include <windows.h>

#include <cstdint>

// Reads the switches from the environment and patches the main module's imports of Sleep,
// WaitForSingleObject, WaitForMultipleObjects, MsgWaitForMultipleObjects, timeBeginPeriod
// and timeEndPeriod, and with slow writes asked for those of AVIStreamWrite and mmioWrite.
// Called once when the proxy is loaded.
void TimingAttach();

// A cue line that switches a mode ("retrace 60", "retrace off", "timer windows",
// "timer wine") or asks for the counters ("stats"); false for a line that is none of these.
bool TimingCue(const char* line);

// The device's presentation interval (at its creation and after each successful Reset).
void TimingSetInterval(UINT interval);

// The performance counter.
int64_t TimingNow();

// After a Present that was made (called at counter value calledAt): waits for the next
// retrace when the retrace is emulated and the device asked for vertical sync. Also writes
// the counters once a second.
void TimingAfterPresent(int64_t calledAt);

// Writes the counters to the log (the device's final release).
void TimingLogStats(const char* when);

// The proxy's log (d3d9_proxy.log beside the DLL), one line per call.
void ProxyLog(const char* format, ...);
