// The platform side of the pacing: the performance counter, the refresh rate of the monitor
// the window is on, the event the link thread signals after a hand-off, and the wait.
#include <windows.h>

#include "app/frame_pacer_win.h"

#include "app/window_geometry.h"
#include "capture/recorder.h"
#include "settings/setting_data.h"

namespace {

// Input and messages for the program end a wait at once: keys, mouse buttons, posted and
// sent messages. Mouse moves, paint and timers wait for the pass of the slot. (Under Wine the
// wait is also where the window's X events are read, and so where DirectInput first sees a
// key: a wait that would not end for a key would hold the key back from the input reader.)
constexpr DWORD WakeMask = QS_KEY | QS_MOUSEBUTTON | QS_POSTMESSAGE | QS_SENDMESSAGE | QS_HOTKEY;
// Idle, the next slot may be a tenth of a second away: a mouse move (the hidden cursor shows
// again) and a paint (the exposed window is drawn again) end the wait too.
constexpr DWORD IdleWakeMask = WakeMask | QS_MOUSEMOVE | QS_PAINT;
constexpr int64_t RefreshQuerySeconds = 2;

bool IdleNow(const MainWindow& window, const Link& link) {
  return LoopIdle({link.up.load() != 0, SettingData.wavEnable != 0,
                   window.recorder && window.recorder->IsRecording(),
                   window.cursorIdle != CursorHidden});
}

// The current rate of the monitor that holds most of the main window; 0 when unknown.
int32_t MonitorRefreshHz(HWND mainWindow) {
  MONITORINFOEXA info = {};
  info.cbSize = sizeof info;
  HMONITOR monitor = MonitorFromWindow(mainWindow, MONITOR_DEFAULTTONEAREST);
  DEVMODEA mode = {};
  mode.dmSize = sizeof mode;
  if (!monitor || !GetMonitorInfoA(monitor, &info) ||
      !EnumDisplaySettingsA(info.szDevice, ENUM_CURRENT_SETTINGS, &mode))
    return 0;
  return int32_t(mode.dmDisplayFrequency);
}

}  // namespace

void LoopPacer::SignalHandOff(void* event) { SetEvent(static_cast<HANDLE>(event)); }

void LoopPacer::Start(HWND window, Link& link) {
  started_ = true;
  LARGE_INTEGER f;
  if (!QueryPerformanceFrequency(&f) || f.QuadPart <= 0) f.QuadPart = 1000;
  const int64_t now = PacerNow();
  const int32_t hz = MonitorRefreshHz(window);
  PacerStart(pacer_, now, f.QuadPart, hz);
  // The pad's one command a refresh: timed by the command sender, not by the passes.
  link.RepeatPadEvery(UsableRefreshHz(hz));
  refreshQueriedAt_ = now;
  frameEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Without the event the loop still paces; a new frame then waits for the slot's end.
  if (frameEvent_) {
    hook_ = {SignalHandOff, frameEvent_};
    link.handOffHook.store(&hook_);
  }
}

int64_t PacerNow() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

void LoopPacer::Presented(int64_t called, int64_t returned) {
  presentTicks_ = returned - called;
  presentEnd_ = returned;
}

bool LoopPacer::Pace(const MainWindow& mainWindow, Link& link) {
  HWND window = mainWindow.handle;
  if (!started_) Start(window, link);
  PacerPassEnd(pacer_, presentTicks_, presentEnd_);
  presentTicks_ = -1;
  if (mainWindow.running != 1) return true;
  int64_t now = PacerNow();
  if (now - refreshQueriedAt_ >= RefreshQuerySeconds * pacer_.frequency) {
    const int32_t hz = MonitorRefreshHz(window);
    PacerSetRefresh(pacer_, hz);
    link.RepeatPadEvery(UsableRefreshHz(hz));
    refreshQueriedAt_ = now;
  }
  PacerSetIdle(pacer_, IdleNow(mainWindow, link));
  const DWORD wakeMask = pacer_.idle ? IdleWakeMask : WakeMask;
  // The waits below end to the millisecond: the program keeps a 1 ms timer for its run.
  for (;;) {
    const PaceWait wait = PacerNextWait(pacer_, now);
    if (wait.until <= now) break;
    const DWORD ms = PacerWaitMs(now, wait.until, pacer_.frequency);
    // A slot that had its pass leaves the frame event set for the next one. Input that came
    // after the pass's pump had drained the queue is new to this wait and ends it.
    const DWORD handles = wait.frameWake && frameEvent_ ? 1 : 0;
    const DWORD r = MsgWaitForMultipleObjects(handles, &frameEvent_, FALSE, ms, wakeMask);
    if (handles == 1 && r == WAIT_OBJECT_0) break;  // a frame
    if (r == WAIT_OBJECT_0 + handles) {
      PacerInput(pacer_, PacerNow());
      return false;
    }
    if (r != WAIT_TIMEOUT) break;  // a failed wait must not turn into a spin
    now = PacerNow();
  }
  PacerPassBegin(pacer_, PacerNow());
  return true;
}

void LoopPacer::Release(Link& link) {
  link.handOffHook.store(nullptr);
  if (frameEvent_) {
    CloseHandle(frameEvent_);
    frameEvent_ = nullptr;
  }
  started_ = false;
}
