#include "app/notice_box_win.h"

#include <cstring>

#include "common/message_box.h"

namespace {
thread_local NoticeBox* watched = nullptr;  // the box's thread: whose box it shows
thread_local HHOOK watchHook = nullptr;
}  // namespace

// Sees the box's window as it is activated (on the box's thread), so that a stop that came
// before the window existed still closes it: no polling for the window.
LRESULT CALLBACK NoticeBox::WatchBox(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && watched) {
    NoticeBox& b = *watched;
    std::lock_guard<std::mutex> hold(b.lock_);
    if (!b.box_) {
      b.box_ = reinterpret_cast<HWND>(wParam);
      if (b.closing_) PostMessageA(b.box_, WM_CLOSE, 0, 0);  // an OK box takes it as OK
    }
  }
  return CallNextHookEx(watchHook, code, wParam, lParam);
}

void NoticeBox::Run(void* self) {
  NoticeBox& b = *static_cast<NoticeBox*>(self);
  watched = &b;
  watchHook = SetWindowsHookExA(WH_CBT, WatchBox, nullptr, GetCurrentThreadId());
  bool closing;
  {
    std::lock_guard<std::mutex> hold(b.lock_);
    closing = b.closing_;
  }
  if (!closing) ShowMessageBox(b.text_);  // else stopped before the box was shown
  if (watchHook) UnhookWindowsHookEx(watchHook);
  watchHook = nullptr;
  watched = nullptr;
}

void NoticeBox::Show(const char* text) {
  if (worker.Started() && !worker.Finished()) return;  // the last one is still open
  worker.Stop();  // join the last one
  std::strncpy(text_, text, sizeof text_ - 1);
  {
    std::lock_guard<std::mutex> hold(lock_);
    box_ = nullptr;
    closing_ = false;
  }
  ErrorReason why;
  if (!worker.Start(Run, this, why)) ShowMessageBox(text_);  // the loop waits for this one
}

void NoticeBox::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    closing_ = true;
    if (box_) PostMessageA(box_, WM_CLOSE, 0, 0);
  }
  worker.Stop();
}
