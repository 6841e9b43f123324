// The input's own way to the PSP: a thread that sleeps until DirectInput says that the
// keyboard or a joystick changed, reads what changed, maps it into the pad state and hands
// every new state on at once, whatever the main loop is doing (waiting for its slot, or in a
// Present that waits for the retrace). The main loop only repeats the newest state once a
// refresh.
//
// The main devices are shared with the main thread, which hands their window messages
// (activation, device arrival) in here: every use of them is under lock_. A device arrival
// is answered on this thread, a moment later, so that a burst of arrivals (a device brings
// several interfaces) makes one enumeration, and the main thread never waits for one.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/message_box.h"
#include "common/worker.h"
#include "input/input_devices.h"
#include "input/pad_state.h"

// Where a new pad state goes (the link's command sender). Called on the reader's thread.
struct PadSink {
  void (*post)(void* context, const PadStateRecord& pad) = nullptr;
  void* context = nullptr;
};

// Whether the pad is held (the settings window is open), asked on the main thread.
struct HoldSource {
  bool (*held)(const void* context) = nullptr;
  const void* context = nullptr;
};

constexpr uint32_t ArrivalSettleMs = 100;  // an arrival waits this long for the next one
constexpr uint32_t PolledJoystickMs = 16;  // a joystick without an event is read this often
// A device gone tells nothing through its event, and may still read for a moment after the
// message that says so: it is read again at the message and these times after it.
constexpr uint32_t RemovalRereadMs[] = {ArrivalSettleMs, 1000};

class InputReader {
 public:
  // After the devices' Init. Maps and posts the state as it is now, then on every change.
  // False (the reason in why) when the thread or its events cannot be made.
  bool Start(InputDevices& devices, const PadSink& sink, const HoldSource& hold,
             ErrorReason& why);
  void Stop();

  // Main thread: the main window's messages for the devices.
  void HandleMessage(uint32_t message, uintptr_t wParam);
  bool TakeJoystickFault(ErrorReason& why);
  // Main thread, once a pass and at each activation: asks the hold source. While held (the
  // settings window is open) the PSP keeps its pad state and what is typed goes nowhere;
  // when let go, the state is mapped again.
  void CheckHold();
  // Whether a key of the key map is down (the keyboard hint). Any thread.
  bool MapKeyDown() const { return mapKeyDown_.load(); }

 private:
  static void Run(void* self);
  static void SetChanged(void* self);
  void Loop();
  void Read();
  static void Map(void* self);
  static void Ignore(void*) {}

  std::mutex lock_;                  // guards *devices_ and the fields up to arrivalDue_
  InputDevices* devices_ = nullptr;  // set by Start, before the thread runs
  PadSink sink_;
  HoldSource holdSource_;            // main thread
  PadStateRecord pad_;               // the state handed on last
  bool posted_ = false;              // pad_ has been handed on
  bool held_ = false;
  bool wasHeld_ = false;             // reader thread: held at the last read
  bool arrivalDue_ = false;          // a device arrived; enumerate at arrivalAt_
  uint32_t arrivalAt_ = 0;           // timeGetTime of that moment
  int rereadsDue_ = 0;               // reads still due after a removal, the next at rereadAt_
  uint32_t rereadAt_ = 0;
  uint32_t removedAt_ = 0;
  // Auto-reset event: DirectInput's, Hold's, a message's, the worker's wake and stop.
  void* changed_ = nullptr;
  std::atomic<bool> mapKeyDown_{false};
  std::atomic<bool> faultDue_{false};  // a joystick fault waits in the devices
  Worker worker_;                    // started by Start, stopped and joined by Stop (main thread)
};
