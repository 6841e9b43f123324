// The platform side of the pacing: the performance counter, the refresh rate of the monitor
// the window is on, the event the link thread signals after a hand-off, and the wait.
#include <windows.h>

#include "app/app_state.h"
#include "app/frame_pacer.h"
#include "app/frame_pacer_win.h"
#include "app/main_window_win.h"
#include "link/link_thread.h"

namespace {

// Input and messages for the program end a wait at once: keys, mouse buttons, posted and
// sent messages. Mouse moves, paint and timers wait for the next tick, as they do for a
// retrace.
constexpr DWORD WakeMask = QS_KEY | QS_MOUSEBUTTON | QS_POSTMESSAGE | QS_SENDMESSAGE | QS_HOTKEY;
constexpr int64_t RefreshQuerySeconds = 2;

// Main thread, except frameEvent, which the link thread signals through the hook.
FramePacer pacer;
bool started = false;
HANDLE frameEvent = nullptr;  // auto-reset
int64_t refreshQueriedAt = 0;

int64_t Now() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

void SignalHandOff() { SetEvent(frameEvent); }

// The current rate of the monitor that holds most of the main window; 0 when unknown.
int32_t MonitorRefreshHz() {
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

void Start() {
  started = true;
  LARGE_INTEGER f;
  if (!QueryPerformanceFrequency(&f) || f.QuadPart <= 0) f.QuadPart = 1000;
  const int64_t now = Now();
  PacerStart(pacer, now, f.QuadPart, MonitorRefreshHz());
  refreshQueriedAt = now;
  frameEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Without the event the loop still paces; a new frame then waits for the next tick.
  if (frameEvent) frameHandOffHook.store(SignalHandOff);
}

}  // namespace

void PaceMainLoop() {
  if (!started) Start();
  if (running != 1) return;
  int64_t now = Now();
  const int64_t deadline = PacerPassEnd(pacer, now);
  // The waits below end to the millisecond: the program keeps a 1 ms timer for its run.
  const bool selfPaced = pacer.mode == PaceMode::Self;
  if (selfPaced && now - refreshQueriedAt >= RefreshQuerySeconds * pacer.frequency) {
    PacerSetRefresh(pacer, MonitorRefreshHz());
    refreshQueriedAt = now;
  }
  PaceWake why = PaceWake::Tick;
  while (now < deadline) {
    const DWORD ms = PacerWaitMs(now, deadline, pacer.frequency);
    const DWORD r = frameEvent
                        ? MsgWaitForMultipleObjects(1, &frameEvent, FALSE, ms, WakeMask)
                        : MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, WakeMask);
    const DWORD inputResult = frameEvent ? WAIT_OBJECT_0 + 1 : WAIT_OBJECT_0;
    if (frameEvent && r == WAIT_OBJECT_0) {
      why = PaceWake::Frame;
      break;
    }
    if (r == inputResult) {
      why = PaceWake::Input;
      break;
    }
    if (r != WAIT_TIMEOUT) break;  // a failed wait must not turn into a spin
    now = Now();
  }
  PacerPassBegin(pacer, Now(), why);
}

void FramePacingRelease() {
  frameHandOffHook.store(nullptr);
  if (frameEvent) {
    CloseHandle(frameEvent);
    frameEvent = nullptr;
  }
  started = false;
}
