// The main loop's pacing (see frame_pacer.h): one pass a refresh, begun by a frame, input,
// or the end of the refresh.
#pragma once
#include <cstdint>

// The performance counter, in the pacer's ticks.
int64_t PacerNow();
// The pass presented: its Present was called at `called` and returned at `returned`.
void PacerPresented(int64_t called, int64_t returned);
// Called once between two main-loop passes: ends the pass just made and waits for the next
// one's moment (a frame handed off by the link thread, input for the program's windows, or
// the end of the refresh). Sets itself up at its first call.
void PaceMainLoop();
// After the link thread has stopped.
void FramePacingRelease();
