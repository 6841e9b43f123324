// The Joy page's own DirectInput devices (the keyboard and the joysticks, read while the
// settings window is open), made and released on a worker thread: DirectInput's creation and
// its enumeration of the joysticks take milliseconds under Wine, more on a busy machine, and
// the main thread must not wait for them. A set is made ahead, while the window is closed,
// so that an opening finds it ready and reads from its first pass; it is made again after
// each closing (with the joysticks attached then, in DirectInput's order, as an opening would
// find them) and after a device's arrival. The main thread asks and takes what was made.
//
// Two sets of devices take turns: the main thread reads the set it took (polls it, acquires
// it at the window's activation) while the worker makes the other; a set the main thread
// lets go goes back to the worker to be released. Neither thread touches the other's set.
#pragma once
#include <windows.h>

#include <chrono>
#include <mutex>

#include "common/message_box.h"
#include "common/worker.h"
#include "input/input_devices.h"

// The step named when the worker cannot be made ("Quovix Error10").
constexpr int32_t JoyDevicesThreadStep = 10;

class JoyPageDevices {
 public:
  JoyPageDevices() = default;
  JoyPageDevices(const JoyPageDevices&) = delete;
  JoyPageDevices& operator=(const JoyPageDevices&) = delete;
  ~JoyPageDevices() { Stop(); }

  // The worker; false (why) when it cannot start (without it, a set asked for is made on
  // the asking thread).
  bool Start(ErrorReason& why);
  // Joins the worker, then releases both sets.
  void Stop();

  // Main thread. A set cooperating with window, made at once; the window's devices from now on.
  void Bind(HWND window);
  // A device arrived or went: a set is made again a moment later (ArrivalSettleMs), and a
  // burst of such changes makes one.
  void BindAfterChange();
  // A closing: the set in use goes, and the next one is made.
  void Renew();
  // The window goes: every set goes, and none is made again.
  void Release();
  // Once a pass: true when a set made since the last call is now the one in use; failed and
  // why when DirectInput could not be started (the set is then empty).
  bool Take(bool& failed, ErrorReason& why);
  // Asked for and not made yet: no set is in use or waits to be taken.
  bool Making();
  // The set in use; null while none was taken since the last Bind.
  InputDevices* Current() { return live_ >= 0 ? &sets_[live_] : nullptr; }

 private:
  static void Body(void* self);
  // Does every job due now; the milliseconds until the next one is due, or -1 for none.
  // soon: a delayed job is done now too (no worker to wait for it).
  int32_t DoDue(bool soon);
  void Ask();  // the worker woken, or the jobs done here when there is none

  using Clock = std::chrono::steady_clock;
  InputDevices sets_[2];
  Worker worker_;
  std::mutex lock_;  // guards the fields below; sets_[k] belongs to the thread the fields say
  int live_ = -1;   // the main thread's set (written by it, under lock_)
  int ready_ = -1;  // a set the worker made, for the main thread to take
  bool readyFailed_ = false;
  ErrorReason readyWhy_ = {};
  bool wanted_ = false;  // between Bind and Release
  bool bindDue_ = false;
  Clock::time_point bindAt_ = {};
  HWND window_ = nullptr;      // the cooperative window of the next set
  bool releaseDue_[2] = {};    // sets handed back to the worker
};
