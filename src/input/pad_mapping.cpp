#include "input/pad_mapping.h"

#include <cstdio>
#include <cstring>

#include "settings/setting_data.h"

const char* const PadButtonNames[PadButtonNameCount] = {
    "SELECT", "DUMMY1", "DUMMY2", "START",  "↑",      "→",      "↓",      "←",
    "L-TRIG", "R-TRIG", "DUMMY3", "DUMMY4", "△",      "○",      "×",      "□",
    "HOME",   "DUMMY5", "DUMMY6", "DUMMY7", "VOL＋",  "VOL－",  "SCREEN", "♪"};

namespace {

constexpr int32_t AxisMin = -32768;
constexpr int32_t AxisMax = 32767;
constexpr int32_t StickCentre = 128;

constexpr uint32_t PadUp = 0x10;
constexpr uint32_t PadRight = 0x20;
constexpr uint32_t PadDown = 0x40;
constexpr uint32_t PadLeft = 0x80;

DirectionFlags DirectionSource(const InputDevices& input, int32_t source, int32_t n) {
  switch (source) {
    case 1: return input.GetAxisDirection(n, DirectionThreshold);
    case 2: return input.GetRotDirection(n, DirectionThreshold);
    case 3: case 4: case 5: case 6: return input.GetPovDirection(n, source - 3);
    default: return 0;  // 0 = none; unknown values from the file likewise
  }
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

uint32_t PadButtonsFrom(const InputDevices& input) {
  const SettingRecord& s = SettingData;
  uint32_t word = 0;
  if (s.keyEnable) {
    for (int i = 0; i < PadSlotCount; i++) {
      if (input.IsKeyDown(s.keyAssign[i])) word |= uint32_t(1) << PadSlotBits[i];
    }
  }
  const uint32_t buttons = input.GetJoyButtons(s.joyNumber);
  for (int i = 0; i < PadSlotCount; i++) {
    if (buttons & s.joyButton[i]) word |= uint32_t(1) << PadSlotBits[i];
  }
  const DirectionFlags d = DirectionSource(input, s.joyDirect, s.joyNumber);
  if (d & DirectionUp) word |= PadUp;
  if (d & DirectionRight) word |= PadRight;
  if (d & DirectionDown) word |= PadDown;
  if (d & DirectionLeft) word |= PadLeft;
  return word;
}

int32_t ApplyAnalogMargin(int32_t value, int32_t margin) {
  // The margin comes from the settings file: beyond 0..100 it means the nearest end, which
  // keeps every factor finite and positive. Axis values beyond the range set at Init (a
  // device may refuse the range) are taken as the nearest end as well.
  const int32_t m = Clamp(margin, 0, 100);
  const int32_t v = Clamp(value, AxisMin, AxisMax);
  if (m > 50) {
    // Dead zone d around the centre; the rest is stretched back to full deflection.
    const int32_t d = (m * 32767 - 1638350) / 100;
    const double k = 32767.0 / double(32767 - d);
    const int32_t magnitude = v < 0 ? -v : v;
    if (d > magnitude) return 0;
    if (v > 0) return int32_t(double(v - d) * k);
    if (v < 0) return int32_t(double(v + d) * k);
    return 0;
  }
  if (m < 50) {
    // Minimum deflection b: any movement off the exact centre jumps to at least b.
    const int32_t b = (50 - m) * 32767 / 100;
    const double k = double(32767 - b) / 32767.0;
    if (v > 0) return int32_t(double(v) * k + b);
    if (v < 0) return int32_t(double(v) * k - b);
    return 0;
  }
  return v;
}

int32_t AxisToStickByte(int32_t value) {
  // -32768 -> 0, 0 -> 128, 32767 -> 255; the dead zone may carry the far negative end one
  // past the range, which still truncates to 0. Clamped so that no value wraps around.
  const int64_t byte = (int64_t(value) + 32768) / 256;
  return int32_t(byte < 0 ? 0 : byte > 255 ? 255 : byte);
}

void FormatJoyStatus(const InputDevices& input, int32_t n, char* text, size_t textBytes) {
  if (textBytes == 0) return;
  std::memset(text, 0, textBytes);
  const JoyState& js = input.GetJoyState(n);
  auto low16 = [](int32_t v) { return unsigned(uint32_t(v) & 0xFFFFu); };
  std::snprintf(text, textBytes,
                "BUTTON  %04X\r\n"
                "POV[0]  %04X\r\n"
                "POV[1]  %04X\r\n"
                "POV[2]  %04X\r\n"
                "POV[3]  %04X\r\n"
                "AXIS    %04X\r\n"
                "ROT     %04X\r\n"
                "AXIS-X  %04X\r\n"
                "AXIS-Y  %04X\r\n"
                "AXIS-Z  %04X\r\n"
                "ROT-X   %04X\r\n"
                "ROT-Y   %04X\r\n"
                "ROT-Z   %04X\r\n",
                unsigned(input.GetJoyButtons(n)), unsigned(input.GetPovDirection(n, 0)),
                unsigned(input.GetPovDirection(n, 1)), unsigned(input.GetPovDirection(n, 2)),
                unsigned(input.GetPovDirection(n, 3)),
                unsigned(input.GetAxisDirection(n, DirectionThreshold)),
                unsigned(input.GetRotDirection(n, DirectionThreshold)), low16(js.lX),
                low16(js.lY), low16(js.lZ), low16(js.lRx), low16(js.lRy), low16(js.lRz));
}

void UpdateJoyStatus(const InputDevices& input, const JoyStatusSink& sink, char* last) {
  char text[JoyStatusBytes];
  FormatJoyStatus(input, SettingData.joyNumber, text, sizeof text);
  if (last && std::strcmp(text, last) == 0) return;
  if (sink.show) sink.show(sink.context, text);
  if (last) std::memcpy(last, text, JoyStatusBytes);
}

void SettingsPadPass(const PadHold& hold) {
  // While the settings window is open the PSP keeps the pad state stored before it opened;
  // the settings instance serves the Joy page instead.
  if (!hold.devices) return;
  hold.devices->Poll();
  if (hold.joyPageShown) UpdateJoyStatus(*hold.devices, hold.status, hold.lastStatus);
}

void SetPadButtons(PadStateRecord& pad, uint32_t buttons) { pad.padButtons = buttons; }

void SetPadAnalog(PadStateRecord& pad, int32_t x, int32_t y) {
  pad.padAnalogX = x & 0xFF;
  pad.padAnalogY = y & 0xFF;
}

void ResetPadState(PadStateRecord& pad) { pad = PadStateRecord{}; }

void UpdatePad(InputDevices& input, PadStateRecord& pad) {
  SetPadButtons(pad, PadButtonsFrom(input));

  const int32_t analog = SettingData.joyAnalog;
  if (analog == 0) {
    SetPadAnalog(pad, StickCentre, StickCentre);
    return;
  }
  int32_t x = 0, y = 0;
  const JoyState& js = input.GetJoyState(SettingData.joyNumber);
  if (analog == 1) {
    x = js.lX;
    y = js.lY;
  } else if (analog == 2) {
    x = js.lRx;
    y = js.lRy;
  }
  const int32_t margin = SettingData.joyMargin;
  SetPadAnalog(pad, AxisToStickByte(ApplyAnalogMargin(x, margin)),
               AxisToStickByte(ApplyAnalogMargin(y, margin)));
}
