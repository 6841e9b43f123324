#include "app/notice_box_win.h"

#include <cstring>
#include <system_error>

#include "common/message_box.h"

namespace {
BOOL CALLBACK CloseBox(HWND window, LPARAM) {
  PostMessageA(window, WM_CLOSE, 0, 0);  // an OK box takes its close as OK
  return TRUE;
}
}  // namespace

void NoticeBox::Show(const char* text) {
  if (!closed_.load()) return;
  Join();
  std::strncpy(text_, text, sizeof text_ - 1);
  closed_.store(false);
  try {
    thread_ = std::thread([this] {
      threadId_.store(GetCurrentThreadId());
      ShowMessageBox(text_);
      closed_.store(true);
    });
  } catch (const std::system_error&) {
    closed_.store(true);  // no thread, no box: the program goes on without it
  }
}

void NoticeBox::Join() {
  if (thread_.joinable()) thread_.join();
}

void NoticeBox::Stop() {
  // The box may not exist yet when its thread has only just started: ask until it returns.
  while (!closed_.load()) {
    if (const DWORD id = threadId_.load()) EnumThreadWindows(id, CloseBox, 0);
    Sleep(10);
  }
  Join();
}
