#include <windows.h>
#include <mmsystem.h>

#include <dbt.h>

#include "input/input_reader_win.h"
#include "input/keyboard_hint.h"
#include "input/pad_mapping.h"

bool InputReader::Start(InputDevices& devices, const PadSink& sink, const HoldSource& hold,
                        ErrorReason& why) {
  devices_ = &devices;
  sink_ = sink;
  holdSource_ = hold;
  posted_ = false;
  held_ = wasHeld_ = arrivalDue_ = false;
  changed_ = CreateEventA(nullptr, FALSE, TRUE, nullptr);  // set: the first read maps
  why = {"DirectInput", 6, uint32_t(GetLastError())};
  if (changed_) {
    devices.SetChangeEvent(changed_);
    // The body waits on DirectInput's event: the worker's stop reaches it through its wake hook.
    worker_.wakeHook = SetChanged;
    worker_.wakeHookContext = this;
    ErrorReason thread;
    if (worker_.Start(Run, this, thread)) return true;
    why.code = thread.code;
  }
  devices.SetChangeEvent(nullptr);
  if (changed_) CloseHandle(changed_);
  changed_ = nullptr;
  devices_ = nullptr;
  return false;
}

void InputReader::Stop() {
  if (!worker_.Started()) {
    devices_ = nullptr;
    return;
  }
  worker_.Stop();
  worker_.wakeHook = nullptr;  // the event is closed below
  {
    std::lock_guard<std::mutex> hold(lock_);
    devices_->SetChangeEvent(nullptr);
  }
  CloseHandle(changed_);
  changed_ = nullptr;
  devices_ = nullptr;  // the devices are released next; a later message finds nothing
}

void InputReader::HandleMessage(uint32_t message, uintptr_t wParam) {
  if (!devices_) return;  // never started: a failed start-up's last messages
  if (message == WM_DEVICECHANGE && wParam == DBT_DEVICEARRIVAL) {
    std::lock_guard<std::mutex> hold(lock_);
    arrivalDue_ = true;
    arrivalAt_ = timeGetTime() + ArrivalSettleMs;  // a later arrival puts it off again
  } else if (message == WM_DEVICECHANGE) {
    // A joystick pulled out reads as neutral once DirectInput has let it go.
    std::lock_guard<std::mutex> hold(lock_);
    removedAt_ = timeGetTime();
    rereadsDue_ = int(sizeof RemovalRereadMs / sizeof RemovalRereadMs[0]);
    rereadAt_ = removedAt_ + RemovalRereadMs[0];
  } else if (message == WM_ACTIVATE) {
    // Acquired or given up with the window: what reads as down changes with it. The
    // settings window holds the pad from its opening, which comes before its activation:
    // the keys given up with the main window's activation are not let go on the PSP.
    const bool held = holdSource_.held && holdSource_.held(holdSource_.context);
    std::lock_guard<std::mutex> hold(lock_);
    held_ = held;
    devices_->HandleMessage(message, wParam);
  } else {
    return;
  }
  if (changed_) SetEvent(changed_);
}

bool InputReader::TakeJoystickFault(ErrorReason& why) {
  // Asked at every message: the lock only when the reader's enumeration noted a fault.
  if (!faultDue_.exchange(false)) return false;
  std::lock_guard<std::mutex> hold(lock_);
  return devices_ && devices_->TakeJoystickFault(why);
}

void InputReader::CheckHold() {
  const bool held = holdSource_.held && holdSource_.held(holdSource_.context);
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (held == held_) return;
    held_ = held;
  }
  if (changed_) SetEvent(changed_);
}

void InputReader::Map(void* self) {
  auto& r = *static_cast<InputReader*>(self);
  PadStateRecord pad = r.pad_;
  UpdatePad(*r.devices_, pad);
  r.mapKeyDown_.store(KeyMapKeyDown(*r.devices_));
  if (r.posted_ && pad.padButtons == r.pad_.padButtons && pad.padAnalogX == r.pad_.padAnalogX &&
      pad.padAnalogY == r.pad_.padAnalogY)
    return;
  r.pad_ = pad;
  r.posted_ = true;
  if (r.sink_.post) r.sink_.post(r.sink_.context, pad);
}

// Under lock_. Held, the changes are taken and dropped, so that none of them reaches the
// PSP later; let go, the state is read and mapped afresh.
void InputReader::Read() {
  constexpr int rereads = int(sizeof RemovalRereadMs / sizeof RemovalRereadMs[0]);
  if (rereadsDue_ > 0 && int32_t(timeGetTime() - rereadAt_) >= 0) {
    rereadsDue_--;
    if (rereadsDue_ > 0) rereadAt_ = removedAt_ + RemovalRereadMs[rereads - rereadsDue_];
  }
  if (arrivalDue_ && int32_t(timeGetTime() - arrivalAt_) >= 0) {
    arrivalDue_ = false;
    devices_->HandleMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL);
    if (devices_->joyFault.Due()) faultDue_.store(true);
  }
  if (held_) {
    devices_->ReadChanges(Ignore, nullptr);
    mapKeyDown_.store(false);
  } else if (wasHeld_) {
    devices_->ReadChanges(Ignore, nullptr);
    Map(this);
  } else {
    devices_->ReadChanges(Map, this);
  }
  wasHeld_ = held_;
}

void InputReader::SetChanged(void* self) {
  SetEvent(static_cast<InputReader*>(self)->changed_);
}

void InputReader::Run(void* self) {
  static_cast<InputReader*>(self)->Loop();
}

void InputReader::Loop() {
  for (;;) {
    DWORD timeout = INFINITE;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (devices_->AnyPolledJoystick()) timeout = PolledJoystickMs;
      const uint32_t now = timeGetTime();
      auto until = [&](uint32_t at) {
        const int32_t left = int32_t(at - now);
        const DWORD wait = left > 0 ? DWORD(left) : 0;
        if (wait < timeout) timeout = wait;
      };
      if (arrivalDue_) until(arrivalAt_);
      if (rereadsDue_ > 0) until(rereadAt_);
    }
    const DWORD r = WaitForSingleObject(changed_, timeout);
    if (worker_.StopAsked()) return;
    if (r != WAIT_OBJECT_0 && r != WAIT_TIMEOUT) return;  // a wait that fails ends it
    std::lock_guard<std::mutex> hold(lock_);
    Read();
  }
}
