/*
 * Makes and releases the two device sets through jobs noted in flags under the lock. The main
 * thread's calls set the flags and then Ask; DoDue turns them into work, on the worker or, without
 * one, on the caller. A finished set is posted in ready_, and Take moves it to live_.
 */
#include "settings_window/joy_devices_win.h"

#include "input/input_reader_win.h"

bool JoyPageDevices::Start(ErrorReason& why) { return worker_.Start(Body, this, why); }

void JoyPageDevices::Stop() {
  // The worker ends first, as it may still be inside Init or Release on one of the sets.
  worker_.Stop();
  for (InputDevices& set : sets_) set.Release();
  std::lock_guard<std::mutex> hold(lock_);
  live_ = ready_ = -1;
  wanted_ = bindDue_ = false;
  releaseDue_[0] = releaseDue_[1] = false;
}

void JoyPageDevices::Body(void* self) {
  auto& devices = *static_cast<JoyPageDevices*>(self);
  int32_t waitMs = -1;
  while (waitMs < 0 ? devices.worker_.Wait() : devices.worker_.WaitFor(waitMs))
    waitMs = devices.DoDue(false);
}

// Each round picks one job under the lock and does it after letting go, so the main thread is not
// held up by a slow Init.
int32_t JoyPageDevices::DoDue(bool soon) {
  for (;;) {
    int set = -1;
    bool bind = false;
    HWND window = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Sets handed back go first: a set to be made may be one of them.
      for (int k = 0; k < 2 && set < 0; k++) {
        if (releaseDue_[k]) {
          releaseDue_[k] = false;
          set = k;
        }
      }
      if (set < 0 && bindDue_) {
        const Clock::time_point now = Clock::now();
        if (!soon && now < bindAt_) {
          // Rounded up: 0.4 ms left gives 1, so the wait asked for is not shorter than the time
          // left.
          const auto ms = std::chrono::ceil<std::chrono::milliseconds>(bindAt_ - now).count();
          return int32_t(ms);
        }
        // Cleared before the work, so a bind asked for during Init sets it again and gets its own
        // round. With no set waiting, live_ 0 picks set 1, while live_ 1 or -1 picks set 0.
        bindDue_ = false;
        // A set made and not taken yet is made again; else the one the main thread is not
        // reading.
        set = ready_ >= 0 ? ready_ : (live_ == 0 ? 1 : 0);
        ready_ = -1;
        bind = true;
        window = window_;
      }
      if (set < 0) return -1;
    }
    InputDevices& devices = sets_[set];
    devices.Release();
    ErrorReason why = {};
    const bool made = !bind || devices.Init(window, false, why);
    if (bind) {
      std::lock_guard<std::mutex> hold(lock_);
      ready_ = set;
      readyFailed_ = !made;
      readyWhy_ = why;
    }
  }
}

void JoyPageDevices::Ask() {
  if (worker_.Started()) {
    worker_.Wake();
  } else {
    DoDue(true);
  }
}

void JoyPageDevices::Bind(HWND window) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    wanted_ = true;
    bindDue_ = true;
    bindAt_ = Clock::now();
    window_ = window;
  }
  Ask();
}

void JoyPageDevices::BindAfterChange() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!wanted_) return;
    bindDue_ = true;
    // Each further change moves the time on, which is how a burst ends in one set.
    bindAt_ = Clock::now() + std::chrono::milliseconds(ArrivalSettleMs);
  }
  Ask();
}

void JoyPageDevices::Renew() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!wanted_) return;
    // A set waiting in ready_ is not handed back here: DoDue picks that one to be made again.
    if (live_ >= 0) releaseDue_[live_] = true;
    live_ = -1;
    bindDue_ = true;
    bindAt_ = Clock::now();
  }
  Ask();
}

void JoyPageDevices::Release() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    wanted_ = false;
    bindDue_ = false;
    for (int* set : {&live_, &ready_}) {
      if (*set >= 0) releaseDue_[*set] = true;
      *set = -1;
    }
  }
  Ask();
}

bool JoyPageDevices::Making() {
  std::lock_guard<std::mutex> hold(lock_);
  return wanted_ && live_ < 0 && ready_ < 0;
}

bool JoyPageDevices::Take(bool& failed, ErrorReason& why) {
  bool taken = false;
  bool handedBack = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (ready_ < 0) return false;
    if (wanted_) {
      if (live_ >= 0) releaseDue_[live_] = handedBack = true;
      live_ = ready_;
      failed = readyFailed_;
      why = readyWhy_;
      taken = true;
    } else {
      releaseDue_[ready_] = handedBack = true;  // closed meanwhile
    }
    ready_ = -1;
  }
  if (handedBack) Ask();
  return taken;
}
