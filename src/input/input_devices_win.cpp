// DirectInput 5 behind InputDevices: creation, joystick enumeration, acquisition, polling.
#include <windows.h>

#include <dbt.h>
#include <dinput.h>

#include <cstddef>
#include <cstring>

#include "input/input_devices.h"

// GetDeviceState fills JoyState as c_dfDIJoystick's record.
static_assert(sizeof(JoyState) == sizeof(DIJOYSTATE));
static_assert(offsetof(JoyState, lRz) == offsetof(DIJOYSTATE, lRz));
static_assert(offsetof(JoyState, rgdwPOV) == offsetof(DIJOYSTATE, rgdwPOV));
static_assert(offsetof(JoyState, rgbButtons) == offsetof(DIJOYSTATE, rgbButtons));
static_assert(sizeof(DeviceIdentity) == sizeof(GUID));

namespace {

constexpr char ErrorPart[] = "DirectInput";

// HID device interface class, for the arrival notifications of plugged-in joysticks.
constexpr GUID HidInterfaceClass = {
    0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

IDirectInputA* DirectInputOf(const InputDevices& d) {
  return static_cast<IDirectInputA*>(d.directInput);
}
IDirectInputDeviceA* KeyboardOf(const InputDevices& d) {
  return static_cast<IDirectInputDeviceA*>(d.keyboard);
}
IDirectInputDevice2A* JoystickOf(const InputDevices& d, int slot) {
  return static_cast<IDirectInputDevice2A*>(d.joysticks[slot]);
}

DWORD CooperativeFlags(const InputDevices& d) {
  return d.background ? (DISCL_BACKGROUND | DISCL_NONEXCLUSIVE)
                      : (DISCL_FOREGROUND | DISCL_NONEXCLUSIVE);
}

void SetAxisRanges(IDirectInputDevice2A* joystick) {
  static const DWORD axes[] = {DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RX, DIJOFS_RY, DIJOFS_RZ};
  for (DWORD axis : axes) {
    DIPROPRANGE range = {};
    range.diph.dwSize = sizeof(DIPROPRANGE);
    range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    range.diph.dwObj = axis;
    range.diph.dwHow = DIPH_BYOFFSET;
    range.lMin = -32768;
    range.lMax = 32767;
    // An axis the device lacks refuses the range and simply stays absent.
    joystick->SetProperty(DIPROP_RANGE, &range.diph);
  }
}

// One enumeration's attached joysticks, in DirectInput's order.
struct AttachedJoysticks {
  int32_t count;
  DeviceIdentity instances[MaxAttachedJoysticks];
  DeviceIdentity products[MaxAttachedJoysticks];
  char names[MaxAttachedJoysticks][JoyNameBytes];
};

DeviceIdentity IdentityOf(const GUID& guid) {
  DeviceIdentity id;
  static_assert(sizeof id.bytes == sizeof guid);
  std::memcpy(id.bytes, &guid, sizeof id.bytes);
  return id;
}

BOOL CALLBACK CollectJoystick(LPCDIDEVICEINSTANCEA instance, LPVOID context) {
  auto& list = *static_cast<AttachedJoysticks*>(context);
  if (list.count >= MaxAttachedJoysticks) return DIENUM_STOP;
  list.instances[list.count] = IdentityOf(instance->guidInstance);
  list.products[list.count] = IdentityOf(instance->guidProduct);
  static_assert(sizeof instance->tszInstanceName <= JoyNameBytes);
  std::memcpy(list.names[list.count], instance->tszInstanceName, sizeof instance->tszInstanceName);
  list.names[list.count][JoyNameBytes - 1] = 0;
  list.count++;
  return DIENUM_CONTINUE;
}

// A device's changes kept in a buffer and told through the event; set while the device is
// not acquired. A device that refuses either is still read by its state, at each event of
// the others and at each poll.
void WatchChanges(IDirectInputDeviceA* device, HANDLE event) {
  if (!event) return;
  DIPROPDWORD size = {};
  size.diph.dwSize = sizeof size;
  size.diph.dwHeaderSize = sizeof size.diph;
  size.diph.dwHow = DIPH_DEVICE;
  size.dwData = ChangeBufferItems;
  device->SetProperty(DIPROP_BUFFERSIZE, &size.diph);
  device->SetEventNotification(event);
}

bool IsPolled(IDirectInputDevice2A* joystick) {
  DIDEVCAPS caps = {};
  caps.dwSize = sizeof caps;
  return SUCCEEDED(joystick->GetCapabilities(&caps)) && (caps.dwFlags & DIDC_POLLEDDEVICE);
}

// Creates and sets up the joystick of one instance identity; nullptr when it cannot be used
// (noting the fault for the set-up steps that have a message).
IDirectInputDevice2A* SetUpJoystick(InputDevices& d, const DeviceIdentity& id) {
  GUID guid;
  std::memcpy(&guid, id.bytes, sizeof guid);
  IDirectInputDeviceA* device = nullptr;
  if (FAILED(DirectInputOf(d)->CreateDevice(guid, &device, nullptr)) || !device) return nullptr;
  IDirectInputDevice2A* joystick = nullptr;
  const HRESULT queried =
      device->QueryInterface(IID_IDirectInputDevice2A, reinterpret_cast<void**>(&joystick));
  device->Release();  // the Device2 interface keeps the device alive
  if (FAILED(queried) || !joystick) return nullptr;

  // A device that fails its set-up is released at once, so nothing is left in a slot
  // that is not counted (Release walks only the counted slots).
  HRESULT hr = joystick->SetDataFormat(&c_dfDIJoystick);
  if (FAILED(hr)) {
    d.NoteJoystickFault({ErrorPart, 4, uint32_t(hr)});
    joystick->Release();
    return nullptr;
  }
  hr = joystick->SetCooperativeLevel(static_cast<HWND>(d.window), CooperativeFlags(d));
  if (FAILED(hr)) {
    d.NoteJoystickFault({ErrorPart, 5, uint32_t(hr)});
    joystick->Release();
    return nullptr;
  }
  SetAxisRanges(joystick);
  WatchChanges(static_cast<IDirectInputDeviceA*>(joystick), static_cast<HANDLE>(d.changeEvent));
  return joystick;
}

// Takes the attached joysticks that are not held yet: a held one is recognised by its
// instance identity, one come back under a new identity by its product and name in the slot
// it left; new ones fill the next slots, while there are free ones.
void EnumerateJoysticks(InputDevices& d) {
  if (!d.directInput) return;
  // On the stack (about 19 KB): the error box that the caller may show afterwards has a
  // message loop, which may deliver another arrival and so enumerate again.
  AttachedJoysticks list;
  list.count = 0;
  DirectInputOf(d)->EnumDevices(DIDEVTYPE_JOYSTICK, CollectJoystick, &list, DIEDFL_ATTACHEDONLY);
  for (int32_t k = 0; k < list.count; k++) {
    if (d.FindIdentity(list.instances[k]) >= 0) continue;  // held already: taken once
    const int32_t slot =
        d.FindReturningSlot(list.products[k], list.names[k], list.instances, list.count);
    if (slot >= 0) {
      IDirectInputDevice2A* joystick = SetUpJoystick(d, list.instances[k]);
      if (!joystick) continue;
      if (d.joysticks[slot]) {
        JoystickOf(d, slot)->Unacquire();
        JoystickOf(d, slot)->Release();
      }
      d.joysticks[slot] = joystick;
      d.joyPolled[slot] = IsPolled(joystick);
      d.RenewJoystick(slot, list.instances[k]);
      continue;
    }
    if (d.JoySlotsFull()) continue;  // the seventeenth and later take no slot
    IDirectInputDevice2A* joystick = SetUpJoystick(d, list.instances[k]);
    if (!joystick) continue;
    d.joysticks[d.joyCount] = joystick;
    d.joyPolled[d.joyCount] = IsPolled(joystick);
    d.TakeJoystick(list.instances[k], list.products[k], list.names[k]);
  }
}

void AcquireAll(InputDevices& d) {
  if (d.keyboard) KeyboardOf(d)->Acquire();
  for (int i = 0; i < d.joyCount; i++) {
    if (d.joysticks[i]) JoystickOf(d, i)->Acquire();
  }
}

void UnacquireAll(InputDevices& d) {
  if (d.keyboard) KeyboardOf(d)->Unacquire();
  for (int i = 0; i < d.joyCount; i++) {
    if (d.joysticks[i]) JoystickOf(d, i)->Unacquire();
  }
}

// Windows tells the window of joysticks plugged in (WM_DEVICECHANGE) while this is held.
HDEVNOTIFY RegisterHidArrivals(HWND window) {
  DEV_BROADCAST_DEVICEINTERFACE_A filter = {};
  static_assert(sizeof filter == 32);
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = HidInterfaceClass;
  return RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

void UnregisterArrivals(InputDevices& d) {
  if (!d.arrivalNotice) return;
  UnregisterDeviceNotification(static_cast<HDEVNOTIFY>(d.arrivalNotice));
  d.arrivalNotice = nullptr;
}

}  // namespace

bool InputDevices::Init(void* cooperativeWindow, bool inBackground, ErrorReason& why) {
  ResetState(cooperativeWindow, inBackground);
  HWND hwnd = static_cast<HWND>(window);

  IDirectInputA* di = nullptr;
  HRESULT hr = DirectInputCreateA(GetModuleHandleA(nullptr), 0x0500, &di, nullptr);
  if (FAILED(hr) || !di) {
    why = {ErrorPart, 0, uint32_t(hr)};
    Release();
    return false;
  }
  directInput = di;

  IDirectInputDeviceA* kb = nullptr;
  hr = di->CreateDevice(GUID_SysKeyboard, &kb, nullptr);
  if (FAILED(hr) || !kb) {
    why = {ErrorPart, 1, uint32_t(hr)};
    Release();
    return false;
  }
  keyboard = kb;

  hr = kb->SetDataFormat(&c_dfDIKeyboard);
  if (FAILED(hr)) {
    why = {ErrorPart, 2, uint32_t(hr)};
    Release();
    return false;
  }
  hr = kb->SetCooperativeLevel(hwnd, CooperativeFlags(*this));
  if (FAILED(hr)) {
    why = {ErrorPart, 3, uint32_t(hr)};
    Release();
    return false;
  }

  EnumerateJoysticks(*this);
  AcquireAll(*this);
  // One registration from Init to Release (none where it fails: no arrivals, no joysticks
  // found later). A window's registration is not ended by its destruction.
  UnregisterArrivals(*this);
  arrivalNotice = RegisterHidArrivals(hwnd);
  return true;
}

void InputDevices::Release() {
  UnregisterArrivals(*this);
  if (keyboard) {
    KeyboardOf(*this)->Unacquire();
    KeyboardOf(*this)->Release();
    keyboard = nullptr;
  }
  for (int i = 0; i < joyCount && i < MaxJoysticks; i++) {
    if (!joysticks[i]) continue;
    JoystickOf(*this, i)->Unacquire();
    JoystickOf(*this, i)->Release();
    joysticks[i] = nullptr;
  }
  if (directInput) {
    DirectInputOf(*this)->Release();
    directInput = nullptr;
  }
}

void InputDevices::Poll() {
  if (keyboard) {
    // Not examined: a keyboard that is not acquired leaves every key up.
    std::memset(keyState, 0, sizeof keyState);
    KeyboardOf(*this)->GetDeviceState(sizeof keyState, keyState);
  }
  for (int i = 0; i < joyCount && i < MaxJoysticks; i++) {
    if (!joysticks[i]) continue;
    // A joystick that is not acquired or was unplugged reads as neutral.
    SetNeutral(joyStates[i]);
    IDirectInputDevice2A* joystick = JoystickOf(*this, i);
    if (SUCCEEDED(joystick->Poll())) joystick->GetDeviceState(sizeof(JoyState), &joyStates[i]);
  }
}

void InputDevices::SetChangeEvent(void* event) {
  changeEvent = event;
  UnacquireAll(*this);
  if (keyboard) WatchChanges(KeyboardOf(*this), static_cast<HANDLE>(event));
  for (int i = 0; i < joyCount && i < MaxJoysticks; i++) {
    if (joysticks[i])
      WatchChanges(static_cast<IDirectInputDeviceA*>(JoystickOf(*this, i)), static_cast<HANDLE>(event));
  }
  AcquireAll(*this);
}

namespace {

// Takes one device's buffered changes, oldest first, into its record through apply; calls
// changed after the last change of each moment. Ends when the buffer is empty or the device
// cannot be read (not acquired, unplugged, no buffer).
template <typename Record, typename Apply>
void TakeBuffered(IDirectInputDeviceA* device, Record& record, Apply apply,
                  void (*changed)(void*), void* context) {
  DIDEVICEOBJECTDATA items[ChangeBufferItems];
  for (int reads = 0; reads < 4; reads++) {  // a device that keeps filling its buffer ends too
    DWORD count = ChangeBufferItems;
    if (FAILED(device->GetDeviceData(sizeof items[0], items, &count, 0)) || count == 0) return;
    if (count > ChangeBufferItems) count = ChangeBufferItems;
    for (DWORD i = 0; i < count; i++) {
      apply(record, DeviceChange{items[i].dwOfs, items[i].dwData, items[i].dwSequence});
      if (i + 1 == count || items[i + 1].dwSequence != items[i].dwSequence) changed(context);
    }
  }
}

}  // namespace

void InputDevices::ReadChanges(void (*changed)(void* context), void* context) {
  if (keyboard) TakeBuffered(KeyboardOf(*this), keyState, ApplyKeyChange, changed, context);
  for (int i = 0; i < joyCount && i < MaxJoysticks; i++) {
    if (!joysticks[i]) continue;
    if (joyPolled[i]) JoystickOf(*this, i)->Poll();
    TakeBuffered(static_cast<IDirectInputDeviceA*>(JoystickOf(*this, i)), joyStates[i],
                 ApplyJoyChange, changed, context);
  }
  Poll();
  changed(context);
}

bool InputDevices::AnyPolledJoystick() const {
  for (int i = 0; i < joyCount && i < MaxJoysticks; i++)
    if (joysticks[i] && joyPolled[i]) return true;
  return false;
}

void InputDevices::HandleMessage(uint32_t message, uintptr_t wParam) {
  if (!directInput) return;
  switch (message) {
    case WM_ACTIVATE:
      if (background) break;
      // The low word is the activation state; the high word only says whether the window
      // is minimised, which must not turn a deactivation into an activation.
      if (LOWORD(wParam) != WA_INACTIVE) {
        AcquireAll(*this);
      } else {
        UnacquireAll(*this);
      }
      break;
    case WM_DEVICECHANGE:
      if (wParam != DBT_DEVICEARRIVAL) break;
      // Held joysticks are recognised by identity; new ones fill the next slots.
      EnumerateJoysticks(*this);
      AcquireAll(*this);
      break;
    default:
      break;
  }
}
