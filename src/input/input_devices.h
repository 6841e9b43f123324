// The DirectInput owner: the system keyboard and up to 16 joysticks, polled once per pass,
// and the state queries the pad mapping and the Joy page are built from.
//
// The state records are plain data: Poll (platform) fills them, the queries read them, so
// the mapping can be exercised without DirectInput by filling the records directly. The
// DirectInput interfaces are held as opaque pointers; only input_devices_win.cpp knows them.
#pragma once
#include <cstdint>

#include "common/message_box.h"
#include "common/take_once.h"

// One joystick's state: DirectInput's DIJOYSTATE (the c_dfDIJoystick layout), 80 bytes.
struct JoyState {
  int32_t lX, lY, lZ;     // axes, range -32768..32767 (set at Init)
  int32_t lRx, lRy, lRz;  // rotation axes, same range
  int32_t rglSlider[2];   // read, never used
  uint32_t rgdwPOV[4];    // hats: hundredths of a degree clockwise from up; PovCentred
  uint8_t rgbButtons[32]; // bit 7 set = pressed
};
static_assert(sizeof(JoyState) == 80);

constexpr uint32_t PovCentred = 0xFFFFFFFFu;

// One hexadecimal digit per direction, so the word reads well printed in hexadecimal.
using DirectionFlags = uint16_t;
constexpr DirectionFlags DirectionUp = 0x0001;
constexpr DirectionFlags DirectionRight = 0x0010;
constexpr DirectionFlags DirectionDown = 0x0100;
constexpr DirectionFlags DirectionLeft = 0x1000;

constexpr int MaxJoysticks = 16;
constexpr int JoyNameBytes = 260;           // a device instance name (MAX_PATH)
constexpr int MaxAttachedJoysticks = 64;    // devices one enumeration looks at
constexpr int KeyStateBytes = 256;
constexpr int32_t DirectionThreshold = 0x4000;  // half of the positive axis range

// A DirectInput instance GUID, compared byte-wise.
struct DeviceIdentity {
  uint8_t bytes[16];
};

// One change a device buffered (DirectInput's DIDEVICEOBJECTDATA): where in the device's
// state record it falls, its new value, and its place in DirectInput's sequence (changes made
// at one moment share a number).
struct DeviceChange {
  uint32_t offset;
  uint32_t data;
  uint32_t sequence;
};
constexpr int ChangeBufferItems = 64;  // the changes a device keeps between two reads

// A buffered change into the keyboard's state (offset: the key code) or a joystick's (offset
// into JoyState: an axis, slider or hat word, or a button byte). False, and nothing changed,
// for an offset that is not in the record (outside input: never trusted).
bool ApplyKeyChange(uint8_t (&keys)[KeyStateBytes], const DeviceChange& change);
bool ApplyJoyChange(JoyState& state, const DeviceChange& change);

class InputDevices {
 public:
  // Platform (input_devices_win.cpp). window is the HWND the devices cooperate with.
  // False when a step fails ("DirectInput Error%d (0x%08X)" in why), with nothing left.
  bool Init(void* window, bool background, ErrorReason& why);
  void Release();
  void Poll();
  void HandleMessage(uint32_t message, uintptr_t wParam);
  // The event (a Win32 event handle) that DirectInput sets when a device's state changes,
  // for the devices held now and those taken later; each keeps a buffer of its changes.
  void SetChangeEvent(void* event);
  // Reads what changed: each device's buffered changes in order, calling changed(context)
  // after each moment's changes are in the state records (so that a press let go before
  // this read is seen once as a press), then the devices' state as Poll reads it, and
  // changed once more.
  void ReadChanges(void (*changed)(void* context), void* context);
  // Whether a held joystick has to be polled for its state (it sets no event).
  bool AnyPolledJoystick() const;

  // Queries over the state records. Joystick numbers are 0-based slot numbers; any number
  // that is not a held slot (negative, or not below the count) reads as neutral.
  bool IsKeyDown(uint32_t code) const;  // whether DirectInput key code is down
  int32_t GetJoyCount() const { return joyCount; }
  const JoyState& GetJoyState(int32_t n) const;
  uint32_t GetJoyButtons(int32_t n) const;
  DirectionFlags GetPovDirection(int32_t n, int32_t hat) const;
  DirectionFlags GetAxisDirection(int32_t n, int32_t threshold) const;
  DirectionFlags GetRotDirection(int32_t n, int32_t threshold) const;

  // Start of Init: no joysticks, the neutral record, no keys, no identities.
  void ResetState(void* window, bool background);
  // Poll's first step: every state record reads as no input.
  void ClearState();
  // Enumeration bookkeeping: whether all slots are taken, the slot of an identity (-1
  // when not held), and taking slot joyCount for a set-up device with its product identity
  // and instance name.
  bool JoySlotsFull() const { return joyCount >= MaxJoysticks; }
  int32_t FindIdentity(const DeviceIdentity& id) const;
  void TakeJoystick(const DeviceIdentity& id, const DeviceIdentity& product = {},
                    const char* name = "");
  // A joystick plugged in again may come back under a new instance identity (Wine gives one
  // per plug): the slot of a held joystick that is not among the attached ones and has the
  // same product and name, so that it takes its own slot again; -1 when there is none.
  int32_t FindReturningSlot(const DeviceIdentity& product, const char* name,
                            const DeviceIdentity* attached, int32_t attachedCount) const;
  void RenewJoystick(int32_t slot, const DeviceIdentity& id);

  static void SetNeutral(JoyState& state);

  // A joystick that could not be set up (Init, a device arrival) goes without a slot; the
  // first such fault since it was last taken waits here for the caller to tell the user
  // ("DirectInput Error4/5 (0x%08X)"). True once per fault noted.
  void NoteJoystickFault(const ErrorReason& why);
  bool TakeJoystickFault(ErrorReason& why);

  // Fields, in this order. Main thread only (main loop and the window procedures).
  void* directInput = nullptr;              // IDirectInputA*
  void* keyboard = nullptr;                 // IDirectInputDeviceA*
  void* joysticks[MaxJoysticks] = {};       // IDirectInputDevice2A*, slots 0..joyCount-1
  void* window = nullptr;                   // the cooperative window (HWND)
  void* arrivalNotice = nullptr;            // HDEVNOTIFY of window's device arrivals
  int32_t joyCount = 0;                     // slots taken since the last Init, 0..16
  uint8_t keyState[KeyStateBytes] = {};     // by DIK_* code, bit 7 = down
  JoyState neutralState = {0, 0, 0, 0, 0, 0, {0, 0},  // answers for numbers not held:
                           {PovCentred, PovCentred, PovCentred, PovCentred}, {}};  // hats centred
  JoyState joyStates[MaxJoysticks] = {};    // one per slot
  DeviceIdentity joyIdentities[MaxJoysticks] = {};  // guidInstance of each slot
  DeviceIdentity joyProducts[MaxJoysticks] = {};    // guidProduct of each slot
  char joyNames[MaxJoysticks][JoyNameBytes] = {};   // instance name of each slot
  int32_t background = 0;                   // nonzero: read also while inactive
  TakeOnce<ErrorReason> joyFault;           // the joystick fault not yet taken
  void* changeEvent = nullptr;              // HANDLE set on a change (SetChangeEvent)
  bool joyPolled[MaxJoysticks] = {};        // the slot's joystick must be polled
};

