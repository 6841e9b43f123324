// A message box shown from a thread of its own, so that the main loop (the link, the pad,
// the sound, a recording) goes on while it is open. One at a time. Main thread.
#pragma once
#include <windows.h>

#include <mutex>

#include "common/worker.h"

class NoticeBox {
 public:
  // Shows text; dropped while a box of this one is still open. Without a thread for it the
  // box is shown here, and returns when the user has closed it.
  void Show(const char* text);
  // Closes a box that is still open and joins its thread.
  void Stop();

  Worker worker;  // the box's thread

 private:
  static void Run(void* self);
  static LRESULT CALLBACK WatchBox(int code, WPARAM wParam, LPARAM lParam);

  char text_[512] = {};  // written before the thread starts, then read by it only
  std::mutex lock_;
  HWND box_ = nullptr;     // guarded by lock_: the box, once the box's thread made it
  bool closing_ = false;   // guarded by lock_: Stop asked, a box made from now on is closed
};
