// The main loop's pacing (see frame_pacer.h): one pass a refresh, begun by a frame or the
// end of the refresh; input ends a wait to be pumped. Main thread, except the hand-off event, which the link thread
// signals through the link's hook.
#pragma once
#include <windows.h>

#include <cstdint>

#include "app/frame_pacer.h"
#include "app/main_window_win.h"
#include "link/link_thread.h"

// The performance counter, in the pacer's ticks.
int64_t PacerNow();

class LoopPacer {
 public:
  // The pass presented: its Present was called at `called` and returned at `returned`.
  void Presented(int64_t called, int64_t returned);
  // Called between two main-loop passes: ends the pass just made and, while the loop goes on
  // (window.running), waits for the next one's moment (a frame handed off by link's thread,
  // or the end of the refresh, further apart while nothing needs a pass) on the monitor of
  // the window. True: the pass is to begin. False: input for the program's windows came
  // first; the caller pumps the messages and calls again. Sets itself up at its first call.
  bool Pace(const MainWindow& window, Link& link);
  // After the link thread has stopped.
  void Release(Link& link);

 private:
  void Start(HWND window, Link& link);
  static void SignalHandOff(void* event);

  FramePacer pacer_;
  bool started_ = false;
  HANDLE frameEvent_ = nullptr;  // auto-reset; set by the link thread through hook_
  Link::HandOffHook hook_ = {};  // fixed while the link holds it
  int64_t refreshQueriedAt_ = 0;
  int64_t presentTicks_ = -1;    // the Present of the pass just made, -1 for none
  int64_t presentEnd_ = 0;
};
