// The worker's wake and stop on an auto-reset event (the Windows build; worker.h): a wake
// sets it, and the wait it ends (or the next one) resets it, so that a wake is never lost
// and several count as one. A stop is a flag that every wait looks at, then a wake.
#include <windows.h>

#include "common/worker.h"

void Worker::ResetSignal() {
  if (!event_) event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  else ResetEvent(static_cast<HANDLE>(event_));
  stopFlag_.store(false);
}

void Worker::AskStop() {
  stopFlag_.store(true);
  if (event_) SetEvent(static_cast<HANDLE>(event_));
}

void Worker::ReleaseSignal() {
  if (event_) CloseHandle(static_cast<HANDLE>(event_));
  event_ = nullptr;
}

void Worker::Wake() {
  if (event_) SetEvent(static_cast<HANDLE>(event_));
}

bool Worker::StopAsked() { return stopFlag_.load(); }

bool Worker::Wait() { return WaitFor(-1); }

bool Worker::WaitFor(int32_t ms) {
  if (stopFlag_.load()) return false;
  // Without an event (it could not be made) the wait is a sleep, so that a body never spins.
  const DWORD timeout = ms < 0 ? INFINITE : DWORD(ms);
  if (event_) WaitForSingleObject(static_cast<HANDLE>(event_), timeout);
  else Sleep(ms < 0 ? 10 : timeout);
  return !stopFlag_.load();
}
