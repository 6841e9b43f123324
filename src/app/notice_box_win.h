// A message box shown from a thread of its own, so that the main loop (the link, the pad,
// the sound, a recording) goes on while it is open. One at a time. Main thread.
#pragma once
#include <windows.h>

#include <atomic>
#include <thread>

class NoticeBox {
 public:
  // Shows text; dropped while a box of this one is still open.
  void Show(const char* text);
  // Closes a box that is still open and joins its thread.
  void Stop();

 private:
  void Join();

  std::thread thread_;              // made by Show, joined by Show or Stop (main thread)
  char text_[512] = {};             // written before the thread starts, then read by it only
  std::atomic<DWORD> threadId_{0};  // the box's thread, for closing its box
  std::atomic<bool> closed_{true};  // set by the box's thread once its box has returned
};
