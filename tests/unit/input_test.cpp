// The input state queries and the pad mapping, over state records filled by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/overlay_text.h"
#include "input/hot_keys.h"
#include "input/input_devices.h"
#include "input/keyboard_hint.h"
#include "input/pad_mapping.h"
#include "settings/setting_data.h"
#include "support/input_fakes.h"
#include "input/pad_state.h"

namespace {

PadStateRecord PadState;  // the pad state UpdatePad maps into, as the program's input holds one

// The PSP button bits of the slots used below.
constexpr uint32_t PadCircle = 0x2000;  // slot 0
constexpr uint32_t PadCross = 0x4000;   // slot 1
constexpr uint32_t PadUp = 0x10, PadRight = 0x20, PadDown = 0x40, PadLeft = 0x80;
constexpr int SlotUp = 6;

// DirectInput key codes.
constexpr uint32_t DikX = 0x2D, DikZ = 0x2C, DikUp = 0xC8;

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultSettings();
    input_fakes::Reset();
    lastStatus[0] = 0;
    devices = InputDevices{};
    devices.ResetState(nullptr, false);
    settingsInput = InputDevices{};
    settingsInput.ResetState(nullptr, false);
  }
  // The settings window's own devices, polled while it holds the pad, and its record of the
  // hold (as the settings window keeps it), with the Joy page's last status text.
  InputDevices settingsInput;
  char lastStatus[JoyStatusBytes] = {};
  PadHold hold;
  PadHold Held(bool joyPage) {
    return {&settingsInput, joyPage, input_fakes::StatusSink(), lastStatus};
  }

  // Gives the devices `count` joysticks, all neutral.
  static void Attach(InputDevices& d, int count) {
    for (int i = 0; i < count; i++) {
      DeviceIdentity id = {};
      id.bytes[0] = uint8_t(i + 1);
      d.TakeJoystick(id);
      InputDevices::SetNeutral(d.joyStates[i]);
    }
  }
  static void Press(JoyState& js, int button) { js.rgbButtons[button] = 0x80; }

  // A pad state that no pass computes, to see whether UpdatePad stored one.
  static void MarkPad() {
    PadState.padButtons = 0xDEAD0000u;
    PadState.padAnalogX = 7;
    PadState.padAnalogY = 9;
  }
  static bool PadUntouched() {
    return PadState.padButtons == 0xDEAD0000u && PadState.padAnalogX == 7 &&
           PadState.padAnalogY == 9;
  }

  InputDevices devices;
};

// --- the queries ---

TEST_F(InputTest, FreshInstanceHoldsNothingAndReadsNeutral) {
  InputDevices fresh;
  EXPECT_EQ(fresh.GetJoyCount(), 0);
  EXPECT_EQ(fresh.directInput, nullptr);
  EXPECT_EQ(fresh.keyboard, nullptr);
  for (uint32_t pov : fresh.GetJoyState(0).rgdwPOV) EXPECT_EQ(pov, PovCentred);
  EXPECT_EQ(fresh.GetPovDirection(0, 0), 0);
}

TEST_F(InputTest, NumbersThatAreNotHeldReadNeutral) {
  Attach(devices, 2);
  // Every held slot and the slots beyond the count are busy, so a wrong index shows.
  for (JoyState& js : devices.joyStates) {
    js.lX = js.lY = js.lRx = js.lRy = 30000;
    for (uint32_t& pov : js.rgdwPOV) pov = 9000;
    std::memset(js.rgbButtons, 0x80, sizeof js.rgbButtons);
  }
  for (int32_t n : {-1, 2, 15, 16, 17, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(n);
    const JoyState& js = devices.GetJoyState(n);
    EXPECT_EQ(&js, &devices.neutralState);
    EXPECT_EQ(js.lX, 0);
    for (uint32_t pov : js.rgdwPOV) EXPECT_EQ(pov, PovCentred);
    EXPECT_EQ(devices.GetJoyButtons(n), 0u);
    EXPECT_EQ(devices.GetAxisDirection(n, DirectionThreshold), 0);
    EXPECT_EQ(devices.GetRotDirection(n, DirectionThreshold), 0);
    for (int hat = 0; hat < 4; hat++) EXPECT_EQ(devices.GetPovDirection(n, hat), 0);
  }
  EXPECT_EQ(devices.GetJoyButtons(1), 0xFFFFFFFFu);
  EXPECT_EQ(devices.GetAxisDirection(1, DirectionThreshold), DirectionRight | DirectionDown);
}

TEST_F(InputTest, JoyButtonsTakeBitSevenOfEachButton) {
  Attach(devices, 1);
  JoyState& js = devices.joyStates[0];
  js.rgbButtons[0] = 0x80;
  js.rgbButtons[1] = 0x7F;  // bit 7 clear: not pressed
  js.rgbButtons[5] = 0xFF;
  js.rgbButtons[31] = 0x80;
  EXPECT_EQ(devices.GetJoyButtons(0), 0x80000021u);
}

TEST_F(InputTest, HatMatchesTheEightCompassPointsExactly) {
  Attach(devices, 1);
  const struct {
    uint32_t value;
    DirectionFlags flags;
  } cases[] = {
      {0, 0x0001},     {4500, 0x0011},  {9000, 0x0010},      {13500, 0x0110},
      {18000, 0x0100}, {22500, 0x1100}, {27000, 0x1000},     {31500, 0x1001},
      {2250, 0},       {4499, 0},       {36000, 0},          {35999, 0},
      {PovCentred, 0}, {0xFFFF, 0},     {0x80000000u, 0},
  };
  for (const auto& c : cases) {
    for (int hat = 0; hat < 4; hat++) {
      SCOPED_TRACE(testing::Message() << "value " << c.value << " hat " << hat);
      InputDevices::SetNeutral(devices.joyStates[0]);
      devices.joyStates[0].rgdwPOV[hat] = c.value;
      for (int other = 0; other < 4; other++) {
        EXPECT_EQ(devices.GetPovDirection(0, other), other == hat ? c.flags : 0);
      }
    }
  }
  devices.joyStates[0].rgdwPOV[0] = 0;
  for (int32_t hat : {-1, 4, INT_MAX, INT_MIN}) EXPECT_EQ(devices.GetPovDirection(0, hat), 0);
}

TEST_F(InputTest, AxisAndRotDirectionsUseStrictThresholds) {
  Attach(devices, 1);
  const struct {
    int32_t x, y;
    DirectionFlags flags;
  } cases[] = {
      {0, 0, 0},
      {16384, 16384, 0},  // equal to the threshold: no direction
      {-16384, -16384, 0},
      {16385, 0, DirectionRight},
      {-16385, 0, DirectionLeft},
      {0, 16385, DirectionDown},  // positive y is down
      {0, -16385, DirectionUp},
      {32767, -32768, DirectionRight | DirectionUp},
      {-32768, 32767, DirectionLeft | DirectionDown},
      {INT_MIN, INT_MAX, DirectionLeft | DirectionDown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    JoyState& js = devices.joyStates[0];
    // The other pair holds the opposite, so reading the wrong fields shows.
    js.lX = c.x, js.lY = c.y, js.lRx = -c.x / 2 - 20000, js.lRy = 25000;
    EXPECT_EQ(devices.GetAxisDirection(0, 0x4000), c.flags);
    js.lRx = c.x, js.lRy = c.y, js.lX = -c.x / 2 - 20000, js.lY = 25000;
    EXPECT_EQ(devices.GetRotDirection(0, 0x4000), c.flags);
  }
}

TEST_F(InputTest, KeyDownIsBitSevenAndOnlyForCodesOneTo255) {
  std::memset(devices.keyState, 0x80, sizeof devices.keyState);
  devices.keyState[0x10] = 0x7F;
  EXPECT_FALSE(devices.IsKeyDown(0));  // "no key", even with its byte set
  EXPECT_TRUE(devices.IsKeyDown(1));
  EXPECT_FALSE(devices.IsKeyDown(0x10));
  EXPECT_TRUE(devices.IsKeyDown(255));
  for (uint32_t code : {256u, 257u, 0x1000u, 0xFFFFFFFFu}) EXPECT_FALSE(devices.IsKeyDown(code));
}

TEST_F(InputTest, SlotsAreTakenOnceByIdentityAndAtMostSixteen) {
  DeviceIdentity ids[17] = {};
  for (int i = 0; i < 17; i++) ids[i].bytes[15] = uint8_t(0xA0 + i);
  for (int i = 0; i < 17; i++) {
    if (devices.JoySlotsFull()) break;
    if (devices.FindIdentity(ids[i]) < 0) devices.TakeJoystick(ids[i]);
  }
  EXPECT_EQ(devices.GetJoyCount(), 16);
  EXPECT_TRUE(devices.JoySlotsFull());
  EXPECT_EQ(devices.FindIdentity(ids[5]), 5);
  EXPECT_EQ(devices.FindIdentity(ids[16]), -1);  // the seventeenth was not taken
  devices.TakeJoystick(ids[16]);                 // nor is it on a later arrival
  EXPECT_EQ(devices.GetJoyCount(), 16);

  // The zero identities of free slots never match a device.
  InputDevices other;
  other.ResetState(nullptr, true);
  EXPECT_EQ(other.FindIdentity(DeviceIdentity{}), -1);
  EXPECT_EQ(other.background, 1);

  // A new Init forgets the slots and their identities.
  devices.ResetState(nullptr, false);
  EXPECT_EQ(devices.GetJoyCount(), 0);
  EXPECT_EQ(devices.FindIdentity(ids[5]), -1);
}

TEST_F(InputTest, AJoystickBackUnderANewIdentityFindsTheSlotItLeft) {
  auto id = [](int n) {
    DeviceIdentity d = {};
    d.bytes[0] = uint8_t(n);
    return d;
  };
  // Slots 0..2: product 1 "Pad A", product 1 "Pad A" (a second of the same kind), product 2.
  devices.TakeJoystick(id(10), id(1), "Pad A");
  devices.TakeJoystick(id(11), id(1), "Pad A");
  devices.TakeJoystick(id(12), id(2), "Pad B");
  struct Case {
    const char* what;
    DeviceIdentity product;
    const char* name;
    std::vector<int> attached;  // instance identities of the attached devices
    int slot;
  };
  const Case cases[] = {
      {"every held one attached: a new one", id(1), "Pad A", {10, 11, 12, 20}, -1},
      {"slot 0 away: it comes back there", id(1), "Pad A", {11, 12, 20}, 0},
      {"slot 0 still attached, slot 1 away", id(1), "Pad A", {10, 12, 20}, 1},
      {"both away: the first slot", id(1), "Pad A", {12, 20}, 0},
      {"another product", id(3), "Pad A", {20}, -1},
      {"another name", id(1), "Pad C", {20}, -1},
      {"product 2 away", id(2), "Pad B", {10, 11, 20}, 2},
  };
  for (const Case& c : cases) {
    std::vector<DeviceIdentity> attached;
    for (int n : c.attached) attached.push_back(id(n));
    EXPECT_EQ(devices.FindReturningSlot(c.product, c.name, attached.data(),
                                        int32_t(attached.size())), c.slot) << c.what;
  }
  // Taken back, the slot answers to its new identity.
  devices.RenewJoystick(0, id(20));
  EXPECT_EQ(devices.FindIdentity(id(20)), 0);
  EXPECT_EQ(devices.FindIdentity(id(10)), -1);
  EXPECT_EQ(devices.GetJoyCount(), 3);
  devices.RenewJoystick(5, id(21));  // not a held slot: nothing changes
  EXPECT_EQ(devices.FindIdentity(id(21)), -1);
  // A new Init forgets the products and names.
  devices.ResetState(nullptr, false);
  devices.TakeJoystick(id(30));
  EXPECT_EQ(devices.FindReturningSlot(id(1), "Pad A", nullptr, 0), -1);
}

TEST_F(InputTest, ClearStateReadsAsNoInput) {
  Attach(devices, 3);
  std::memset(devices.keyState, 0x80, sizeof devices.keyState);
  for (JoyState& js : devices.joyStates) std::memset(&js, 0x80, sizeof js);
  devices.ClearState();
  for (int code = 1; code < 256; code++) EXPECT_FALSE(devices.IsKeyDown(code));
  for (int n = 0; n < 3; n++) {
    EXPECT_EQ(devices.GetJoyButtons(n), 0u);
    EXPECT_EQ(devices.GetJoyState(n).lX, 0);
    for (int hat = 0; hat < 4; hat++) {
      EXPECT_EQ(devices.GetJoyState(n).rgdwPOV[hat], PovCentred);
      EXPECT_EQ(devices.GetPovDirection(n, hat), 0);
    }
  }
}

// --- the analog margin and the stick byte ---

TEST_F(InputTest, MarginAndByteConversion) {
  const struct {
    int32_t margin, v, value, byte;
  } cases[] = {
      {50, 0, 0, 128},          {50, -1, -1, 127},         {50, 32767, 32767, 255},
      {50, -32768, -32768, 0},  {50, 255, 255, 128},       {50, -256, -256, 127},
      // dead zone of 3276 (listed as 10 %)
      {60, 3000, 0, 128},       {60, -3000, 0, 128},       {60, 3276, 0, 128},
      {60, 20000, 18581, 200},  {60, -20000, -18581, 55},
      // minimum deflection of 3276 (listed as -10 %)
      {40, 1, 3276, 140},       {40, -1, -3276, 115},      {40, 1000, 4176, 144},
      {40, 0, 0, 128},
      // the ends of the margin's range
      {51, 326, 0, 128},        {51, 328, 1, 128},         {49, 1, 327, 129},
      {100, 16383, 0, 128},     {100, 16384, 1, 128},      {100, -16384, -1, 127},
      {0, 1, 16383, 191},       {0, -1, -16383, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "margin " << c.margin << " v " << c.v);
    const int32_t value = ApplyAnalogMargin(c.v, c.margin);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(AxisToStickByte(value), c.byte);
  }
}

TEST_F(InputTest, EveryMarginKeepsCentreAndFullDeflection) {
  for (int32_t m = 0; m <= 100; m++) {
    SCOPED_TRACE(m);
    EXPECT_EQ(AxisToStickByte(ApplyAnalogMargin(32767, m)), 255);
    EXPECT_EQ(AxisToStickByte(ApplyAnalogMargin(-32768, m)), 0);
    EXPECT_EQ(AxisToStickByte(ApplyAnalogMargin(0, m)), 128);
    // Monotonic over the range: the stick never moves against the axis.
    int32_t previous = INT_MIN;
    for (int32_t v = -32768; v <= 32767; v += 97) {
      const int32_t now = ApplyAnalogMargin(v, m);
      EXPECT_GE(now, previous) << "v " << v;
      previous = now;
    }
  }
}

TEST_F(InputTest, HostileMarginsAndAxisValuesStayFiniteAndInRange) {
  // A margin beyond 0..100 means the nearest end; axis values beyond the set range (a
  // device may refuse it) the nearest end of the axis.
  for (int32_t v : {-32768, -20000, -1, 0, 1, 3000, 20000, 32767}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(ApplyAnalogMargin(v, 101), ApplyAnalogMargin(v, 100));
    EXPECT_EQ(ApplyAnalogMargin(v, 150), ApplyAnalogMargin(v, 100));  // would divide by 0
    EXPECT_EQ(ApplyAnalogMargin(v, 200), ApplyAnalogMargin(v, 100));
    EXPECT_EQ(ApplyAnalogMargin(v, INT_MAX), ApplyAnalogMargin(v, 100));
    EXPECT_EQ(ApplyAnalogMargin(v, -1), ApplyAnalogMargin(v, 0));
    EXPECT_EQ(ApplyAnalogMargin(v, -50), ApplyAnalogMargin(v, 0));
    EXPECT_EQ(ApplyAnalogMargin(v, INT_MIN), ApplyAnalogMargin(v, 0));
  }
  for (int32_t m : {0, 40, 50, 60, 100}) {
    SCOPED_TRACE(m);
    for (int32_t v : {32768, 40000, 65535, INT_MAX}) {
      EXPECT_EQ(ApplyAnalogMargin(v, m), ApplyAnalogMargin(32767, m));
      EXPECT_EQ(AxisToStickByte(ApplyAnalogMargin(v, m)), 255);
    }
    for (int32_t v : {-32769, -40000, INT_MIN}) {
      EXPECT_EQ(AxisToStickByte(ApplyAnalogMargin(v, m)), 0);
    }
  }
  for (int32_t v : {INT_MIN, -100000, -32769}) EXPECT_EQ(AxisToStickByte(v), 0);
  for (int32_t v : {32768, 100000, INT_MAX}) EXPECT_EQ(AxisToStickByte(v), 255);
}

// --- the button word ---

TEST_F(InputTest, EachSlotsKeySetsItsPspBit) {
  Attach(devices, 1);
  SettingData.keyEnable = 1;
  for (int i = 0; i < PadSlotCount; i++) SettingData.keyAssign[i] = uint32_t(0x40 + i);
  uint32_t all = 0;
  for (int i = 0; i < PadSlotCount; i++) {
    SCOPED_TRACE(i);
    std::memset(devices.keyState, 0, sizeof devices.keyState);
    devices.keyState[0x40 + i] = 0x80;
    EXPECT_EQ(PadButtonsFrom(devices), uint32_t(1) << PadSlotBits[i]);
    all |= uint32_t(1) << PadSlotBits[i];
  }
  EXPECT_EQ(all, 0x00F1F3F9u);  // the 17 PSP buttons in use
  std::memset(devices.keyState, 0x80, sizeof devices.keyState);
  EXPECT_EQ(PadButtonsFrom(devices), all);
}

TEST_F(InputTest, KeysCountOnlyWithKeyEnable) {
  std::memset(devices.keyState, 0x80, sizeof devices.keyState);  // every key down
  SettingData.keyEnable = 0;
  EXPECT_EQ(PadButtonsFrom(devices), 0u);
  SettingData.keyEnable = 1;
  // Default keys: SCREEN and the note button have no key (code 0) and stay up even with
  // byte 0 set.
  EXPECT_EQ(PadButtonsFrom(devices), 0x00F1F3F9u & ~(0x400000u | 0x800000u));
}

TEST_F(InputTest, KeyAndJoystickContributionsAreOred) {
  Attach(devices, 2);
  SettingData.keyEnable = 1;
  SettingData.keyAssign[0] = DikX;
  SettingData.keyAssign[1] = DikZ;
  SettingData.joyNumber = 1;
  SettingData.joyButton[0] = 0x1;          // button 0
  SettingData.joyButton[1] = 0x8 | 0x400;  // button 3 or 10
  // slot 0: key alone, button alone, both together
  devices.keyState[DikX] = 0x80;
  EXPECT_EQ(PadButtonsFrom(devices), PadCircle);
  devices.keyState[DikX] = 0;
  Press(devices.joyStates[1], 0);
  EXPECT_EQ(PadButtonsFrom(devices), PadCircle);
  devices.keyState[DikX] = 0x80;
  EXPECT_EQ(PadButtonsFrom(devices), PadCircle);
  // slot 1 by either of its buttons
  Press(devices.joyStates[1], 10);
  EXPECT_EQ(PadButtonsFrom(devices), PadCircle | PadCross);
  // joystick 0's buttons do not count while joystick 1 is chosen
  InputDevices::SetNeutral(devices.joyStates[1]);
  devices.keyState[DikX] = 0;
  Press(devices.joyStates[0], 0);
  Press(devices.joyStates[0], 3);
  EXPECT_EQ(PadButtonsFrom(devices), 0u);
}

TEST_F(InputTest, DirectionSources) {
  Attach(devices, 1);
  JoyState& js = devices.joyStates[0];
  js.lX = 20000;             // AXIS: right
  js.lRy = -20000;           // ROT: up
  js.rgdwPOV[0] = 13500;     // POV0: right-down
  js.rgdwPOV[1] = 27000;     // POV1: left
  js.rgdwPOV[2] = 31500;     // POV2: left-up
  js.rgdwPOV[3] = 2250;      // POV3: between two points
  const struct {
    int32_t joyDirect;
    uint32_t word;
  } cases[] = {
      {0, 0},          {1, PadRight},  {2, PadUp},         {3, PadRight | PadDown},
      {4, PadLeft},    {5, PadLeft | PadUp}, {6, 0},       {7, 0},
      {-1, 0},         {INT_MAX, 0},   {INT_MIN, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.joyDirect);
    SettingData.joyDirect = c.joyDirect;
    EXPECT_EQ(PadButtonsFrom(devices), c.word);
  }
  // A hat and a button assigned to the same direction set it once.
  SettingData.joyDirect = 3;
  js.rgdwPOV[0] = 0;
  SettingData.joyButton[SlotUp] = 0x1;
  Press(js, 0);
  EXPECT_EQ(PadButtonsFrom(devices), PadUp);
}

// The stick and rotation sources turn a direction on only past half of the axis: 16384 is
// none, 16385 is one, on either side and either axis.
TEST_F(InputTest, StickDirectionSourcesTurnOnJustPastHalfTheAxis) {
  Attach(devices, 1);
  JoyState& js = devices.joyStates[0];
  const struct {
    int32_t x, y;
    uint32_t word;
  } cases[] = {
      {16384, 0, 0},       {16385, 0, PadRight}, {-16384, 0, 0}, {-16385, 0, PadLeft},
      {0, 16384, 0},       {0, 16385, PadDown},  {0, -16384, 0}, {0, -16385, PadUp},
      {16385, -16385, PadRight | PadUp},
  };
  for (int32_t source : {1, 2}) {  // AXIS, ROT
    SettingData.joyDirect = source;
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "source " << source << " " << c.x << "," << c.y);
      InputDevices::SetNeutral(js);
      (source == 1 ? js.lX : js.lRx) = c.x;
      (source == 1 ? js.lY : js.lRy) = c.y;
      EXPECT_EQ(PadButtonsFrom(devices), c.word);
    }
  }
}

// A joystick that could not be set up is told once: the first fault noted waits until it is
// taken (a later one before that is not told), and a take with none waiting says nothing.
TEST_F(InputTest, AJoystickFaultIsTakenOnceAndTheFirstOneWins) {
  ErrorReason why = {"none", 0, 0};
  EXPECT_FALSE(devices.TakeJoystickFault(why));
  devices.NoteJoystickFault({"DirectInput", 4, 0x80004005u});
  devices.NoteJoystickFault({"DirectInput", 5, 0x8007000Eu});
  ASSERT_TRUE(devices.TakeJoystickFault(why));
  EXPECT_EQ(why.step, 4);
  EXPECT_EQ(why.code, 0x80004005u);
  why = {"none", 0, 0};
  EXPECT_FALSE(devices.TakeJoystickFault(why));  // told: no box on the next message
  EXPECT_EQ(why.step, 0);
  devices.NoteJoystickFault({"DirectInput", 5, 0x8007000Eu});  // a later device arrival
  ASSERT_TRUE(devices.TakeJoystickFault(why));
  EXPECT_EQ(why.step, 5);
  EXPECT_FALSE(devices.TakeJoystickFault(why));
}

TEST_F(InputTest, HostileJoystickNumberAndKeyCodesAddNothing) {
  Attach(devices, 16);
  for (JoyState& js : devices.joyStates) {
    std::memset(js.rgbButtons, 0x80, sizeof js.rgbButtons);
    js.lX = js.lY = 32767;
    js.rgdwPOV[0] = 0;
  }
  std::memset(devices.keyState, 0x80, sizeof devices.keyState);
  SettingData.keyEnable = 1;
  for (uint32_t& k : SettingData.keyAssign) k = 0x100;
  SettingData.keyAssign[3] = 0xFFFFFFFFu;
  for (uint32_t& b : SettingData.joyButton) b = 0xFFFFFFFFu;
  SettingData.joyDirect = 3;
  SettingData.joyAnalog = 1;
  SettingData.joyMargin = 50;
  for (int32_t n : {-1, 16, 17, 1000, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(n);
    SettingData.joyNumber = n;
    MarkPad();
    UpdatePad(devices, PadState);
    EXPECT_EQ(PadState.padButtons, 0u);
    EXPECT_EQ(PadState.padAnalogX, 128);
    EXPECT_EQ(PadState.padAnalogY, 128);
  }
  SettingData.joyNumber = 15;  // the last slot is valid
  UpdatePad(devices, PadState);
  EXPECT_EQ(PadState.padButtons, 0x00F1F3F9u);
  EXPECT_EQ(PadState.padAnalogX, 255);
}

// --- UpdatePad ---

TEST_F(InputTest, AnalogSources) {
  Attach(devices, 1);
  JoyState& js = devices.joyStates[0];
  js.lX = 20000, js.lY = -20000, js.lRx = -32768, js.lRy = 32767;
  const struct {
    int32_t joyAnalog, margin, x, y;
  } cases[] = {
      {0, 60, 128, 128},  // none: centred whatever the axes
      {1, 60, 200, 55},   {1, 50, 206, 49},
      {2, 50, 0, 255},    {2, 0, 0, 255},
      {3, 50, 128, 128},  {-1, 50, 128, 128}, {INT_MAX, 50, 128, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "analog " << c.joyAnalog << " margin " << c.margin);
    SettingData.joyAnalog = c.joyAnalog;
    SettingData.joyMargin = c.margin;
    MarkPad();
    UpdatePad(devices, PadState);
    EXPECT_EQ(PadState.padAnalogX, c.x);
    EXPECT_EQ(PadState.padAnalogY, c.y);
  }
}

TEST_F(InputTest, NoJoystickGivesKeyboardAloneAndACentredStick) {
  SettingData.keyEnable = 1;
  SettingData.joyAnalog = 1;
  SettingData.joyDirect = 1;
  devices.keyState[DikUp] = 0x80;
  devices.joyStates[0].lX = 32767;  // a stale record beyond the count is never read
  MarkPad();
  UpdatePad(devices, PadState);
  EXPECT_EQ(PadState.padButtons, PadUp);
  EXPECT_EQ(PadState.padAnalogX, 128);
  EXPECT_EQ(PadState.padAnalogY, 128);
}

TEST_F(InputTest, SettingsWindowHoldsThePadAndFeedsTheJoyStatus) {
  SettingData.keyEnable = 1;
  devices.keyState[DikX] = 0x80;
  Attach(settingsInput, 1);
  settingsInput.joyStates[0].lX = -1;
  // Joy page: the settings instance is polled, the status box written once per change.
  hold = Held(true);
  MarkPad();
  SettingsPadPass(hold);
  SettingsPadPass(hold);
  EXPECT_TRUE(PadUntouched());
  ASSERT_EQ(input_fakes::polled.size(), 2u);
  EXPECT_EQ(input_fakes::polled[0], &settingsInput);
  ASSERT_EQ(input_fakes::joyStatusTexts.size(), 1u);
  EXPECT_NE(input_fakes::joyStatusTexts[0].find("AXIS-X  FFFF\r\n"), std::string::npos);
  EXPECT_EQ(input_fakes::joyStatusTexts[0], lastStatus);

  settingsInput.joyStates[0].lX = 0;
  SettingsPadPass(hold);
  ASSERT_EQ(input_fakes::joyStatusTexts.size(), 2u);
  EXPECT_NE(input_fakes::joyStatusTexts[1].find("AXIS-X  0000\r\n"), std::string::npos);

  // The Joy page empties the text when it makes a new box: the box gets it again.
  lastStatus[0] = 0;
  SettingsPadPass(hold);
  EXPECT_EQ(input_fakes::joyStatusTexts.size(), 3u);

  // Another page: still polled, no status text.
  hold = Held(false);
  settingsInput.joyStates[0].lX = 32767;
  SettingsPadPass(hold);
  EXPECT_EQ(input_fakes::polled.size(), 5u);
  EXPECT_EQ(input_fakes::joyStatusTexts.size(), 3u);
  EXPECT_TRUE(PadUntouched());

  // Closed: nothing more is polled, and the mapping stores a fresh state.
  hold = {};
  SettingsPadPass(hold);
  UpdatePad(devices, PadState);
  EXPECT_EQ(input_fakes::polled.size(), 5u);
  EXPECT_EQ(PadState.padButtons, PadCircle);
  EXPECT_EQ(PadState.padAnalogX, 128);
}

// Each pass's status is built from that pass's poll: a poll that brings a new state shows
// it in the same pass, not one pass late.
TEST_F(InputTest, JoyStatusShowsThePollOfItsOwnPass) {
  Attach(settingsInput, 2);
  hold = Held(true);
  SettingData.joyNumber = 1;
  int32_t pass = 0;
  input_fakes::onPoll = [&](InputDevices& d) {
    pass++;
    d.joyStates[1].lX = pass * 0x111;
    d.joyStates[1].rgbButtons[0] = pass % 2 ? 0x80 : 0;
  };
  for (int32_t j = 1; j <= 3; j++) {
    SCOPED_TRACE(j);
    SettingsPadPass(hold);
    ASSERT_EQ(input_fakes::joyStatusTexts.size(), size_t(j));
    char axis[32];
    std::snprintf(axis, sizeof axis, "AXIS-X  %04X\r\n", unsigned(j * 0x111));
    const std::string& text = input_fakes::joyStatusTexts.back();
    EXPECT_NE(text.find(axis), std::string::npos) << text;
    EXPECT_NE(text.find(j % 2 ? "BUTTON  0001\r\n" : "BUTTON  0000\r\n"), std::string::npos);
  }
}

TEST_F(InputTest, JoyStatusText) {
  Attach(devices, 2);
  JoyState& js = devices.joyStates[1];
  Press(js, 0);
  Press(js, 31);
  js.rgdwPOV[0] = 4500;
  js.rgdwPOV[2] = 27000;
  js.lX = -1, js.lY = -32768, js.lZ = 0x12345;
  js.lRx = 16385, js.lRy = 32767, js.lRz = 1;
  char text[JoyStatusBytes];
  FormatJoyStatus(devices, 1, text, sizeof text);
  EXPECT_STREQ(text,
               "BUTTON  80000001\r\n"
               "POV[0]  0011\r\n"
               "POV[1]  0000\r\n"
               "POV[2]  1000\r\n"
               "POV[3]  0000\r\n"
               "AXIS    0001\r\n"
               "ROT     0110\r\n"
               "AXIS-X  FFFF\r\n"
               "AXIS-Y  8000\r\n"
               "AXIS-Z  2345\r\n"
               "ROT-X   4001\r\n"
               "ROT-Y   7FFF\r\n"
               "ROT-Z   0001\r\n");
  // A number that is not held shows the neutral state.
  FormatJoyStatus(devices, 16, text, sizeof text);
  EXPECT_STREQ(text,
               "BUTTON  0000\r\nPOV[0]  0000\r\nPOV[1]  0000\r\nPOV[2]  0000\r\n"
               "POV[3]  0000\r\nAXIS    0000\r\nROT     0000\r\nAXIS-X  0000\r\n"
               "AXIS-Y  0000\r\nAXIS-Z  0000\r\nROT-X   0000\r\nROT-Y   0000\r\n"
               "ROT-Z   0000\r\n");
}

TEST_F(InputTest, ButtonLabelsOfTheSlots) {
  const char* expected[PadSlotCount] = {"○", "×", "□", "△", "L-TRIG", "R-TRIG", "↑", "→", "↓",
                                        "←", "SELECT", "START", "HOME", "SCREEN", "♪", "VOL＋",
                                        "VOL－"};
  for (int i = 0; i < PadSlotCount; i++) {
    EXPECT_STREQ(PadButtonNames[PadSlotBits[i]], expected[i]) << i;
  }
}

// --- the hint that keyboard input is off ---

// Passes of one run, in order: what is pressed and whether the lines show.
TEST(KeyboardHint, ComesUpOnceOnAKeyOfTheMapAndStaysAFewSeconds) {
  struct Pass {
    const char* what;
    bool keyEnable, mapKeyDown, focused;
    uint32_t nowMs;
    bool due;
  };
  const uint32_t t0 = 0xFFFFF000u;  // the millisecond clock wraps while the lines show
  const Pass passes[] = {
      {"no key", false, false, true, t0 - 50, false},
      {"a key of the map, another window focused", false, true, false, t0 - 40, false},
      {"a key of the map on the main window", false, true, true, t0, true},
      {"let go", false, false, true, t0 + 1000, true},
      {"focus elsewhere", false, false, false, t0 + 2000, true},
      {"keyboard input ticked on meanwhile", true, true, true, t0 + 3000, false},
      {"ticked off again", false, false, true, t0 + 4000, true},
      {"the last moment", false, false, true, t0 + KeyboardHintMs - 1, true},
      {"gone", false, false, true, t0 + KeyboardHintMs, false},
      {"the key again", false, true, true, t0 + KeyboardHintMs + 100, false},
      {"much later", false, true, true, t0 + 10 * KeyboardHintMs, false},
  };
  KeyboardHint hint;
  for (const Pass& p : passes) {
    EXPECT_EQ(KeyboardHintDue(hint, p.keyEnable, p.mapKeyDown, p.focused, p.nowMs), p.due)
        << p.what;
  }
}

TEST(KeyboardHint, KeyboardInputOnNeverShowsIt) {
  KeyboardHint hint;
  for (uint32_t t = 0; t < 3 * KeyboardHintMs; t += 500)
    EXPECT_FALSE(KeyboardHintDue(hint, true, true, true, t));
  EXPECT_FALSE(hint.shown);
}

std::vector<std::string> hintPrints;
void KeepHintPrint(int x, int y, const char* text) {
  hintPrints.push_back(std::to_string(x) + "," + std::to_string(y) + " " + text);
}

// Only keys of the current map count; the lines go to the picture's bottom left and fit a
// turned picture; the settings window's keys are not for the PSP.
TEST_F(InputTest, HintPassPrintsTheLinesAtTheBottomLeft) {
  static const OverlayTextSink sink = {
      [](void*, int x, int y, const char* text) { KeepHintPrint(x, y, text); }, nullptr};
  SetOverlayTextSink(&sink);
  hintPrints.clear();
  KeyboardHint hint;
  SettingData.keyEnable = 0;
  SettingData.keyAssign[13] = 0;  // SCREEN has no key: code 0 is never a key of the map
  devices.keyState[0] = 0x80;
  devices.keyState[0x3B] = 0x80;  // F1, in no slot
  EXPECT_FALSE(KeyMapKeyDown(devices));
  KeyboardHintPass(hint, KeyMapKeyDown(devices), true, 100, 272);
  EXPECT_TRUE(hintPrints.empty());

  devices.keyState[DikZ] = 0x80;  // slot 1's default key
  EXPECT_TRUE(KeyMapKeyDown(devices));
  KeyboardHintPass(hint, KeyMapKeyDown(devices), false, 200, 272);  // the settings window open
  EXPECT_TRUE(hintPrints.empty());
  KeyboardHintPass(hint, KeyMapKeyDown(devices), true, 300, 272);
  KeyboardHintPass(hint, KeyMapKeyDown(devices), true, 400, 480);
  EXPECT_EQ(hintPrints, (std::vector<std::string>{
                            std::string("0,258 ") + KeyboardHintText,
                            std::string("0,466 ") + KeyboardHintText}));
  SetOverlayTextSink(nullptr);

  int lines = 1, longest = 0, column = 0;
  for (const char* c = KeyboardHintText; *c; c++) {
    if (*c == '\n') {
      lines++;
      column = 0;
      continue;
    }
    EXPECT_TRUE(*c >= 32 && *c <= 126) << "the overlay font draws printable ASCII only";
    longest = std::max(longest, ++column);
  }
  EXPECT_EQ(lines, KeyboardHintLines);
  EXPECT_LE(6 * longest + 1, 272);
}

}  // namespace

TEST(HotKeys, OnlyTheFirstPressOfAHeldKeyActs) {
  constexpr uint32_t KeyDown = 0x0100, KeyUp = 0x0101, SysKeyDown = 0x0104;
  // lParam of a first press (repeat count 1), of an auto-repeat (bit 30: the key was down)
  // and of a key pressed with Alt held (bit 29).
  constexpr uintptr_t First = 1, Repeat = First | (1u << 30), Alt = 1u << 29;
  struct Case {
    uint32_t message;
    uintptr_t key;
    HotKey first;  // on the first press; every repeat is HotKey::None
  };
  const Case cases[] = {
      {KeyDown, 0x70, HotKey::Status},      {KeyDown, 0x71, HotKey::Stats},
      {KeyDown, 0x72, HotKey::Display},     {KeyDown, 0x73, HotKey::Frame},
      {KeyDown, 0x7A, HotKey::Screenshot},  {KeyDown, 0x7B, HotKey::Recording},
      {KeyDown, 0x1B, HotKey::Settings},    {SysKeyDown, 0x0D, HotKey::FullScreen},
      {KeyDown, 0x0D, HotKey::None},        // Enter without Alt
      {SysKeyDown, 0x7B, HotKey::None},     // Alt+F12
      {KeyDown, 0x74, HotKey::None},        // F5
      {KeyDown, 0x79, HotKey::None},        // F10
      {KeyDown, 0x5A, HotKey::None},        // Z, a key of the pad
      {KeyUp, 0x7B, HotKey::None},          // F12 let go
  };
  for (const Case& c : cases) {
    const uintptr_t data = First | (c.message == SysKeyDown ? Alt : 0);
    EXPECT_EQ(HotKeyOf(c.message, c.key, data), c.first) << std::hex << c.key;
    EXPECT_EQ(HotKeyOf(c.message, c.key, data | Repeat), HotKey::None) << std::hex << c.key;
  }
}

// The changes DirectInput buffers come from the device driver: an offset outside the record
// (or inside a word) changes nothing; a key or button keeps only its bit 7.
TEST(DeviceChanges, ApplyOnlyWithinTheRecord) {
  uint8_t keys[KeyStateBytes] = {};
  const struct {
    uint32_t offset, data;
    bool applied;
  } keyCases[] = {{0x2D, 0x80, true}, {0xFF, 0xFF, true}, {0x100, 0x80, false},
                  {0xFFFFFFFFu, 0x80, false}};
  for (const auto& c : keyCases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(ApplyKeyChange(keys, {c.offset, c.data, 1}), c.applied);
  }
  EXPECT_EQ(keys[0x2D], 0x80);
  EXPECT_EQ(keys[0xFF], 0x80);
  EXPECT_TRUE(ApplyKeyChange(keys, {0x2D, 0x00, 2}));
  EXPECT_EQ(keys[0x2D], 0);

  JoyState js;
  InputDevices::SetNeutral(js);
  const JoyState before = js;
  for (uint32_t offset : {2u, 47u, 80u, 0x10000u, 0xFFFFFFFCu}) {
    SCOPED_TRACE(offset);
    EXPECT_FALSE(ApplyJoyChange(js, {offset, 0x12345678, 1}));
  }
  EXPECT_EQ(std::memcmp(&js, &before, sizeof js), 0);
  EXPECT_TRUE(ApplyJoyChange(js, {offsetof(JoyState, lY), uint32_t(-20000), 1}));
  EXPECT_TRUE(ApplyJoyChange(js, {offsetof(JoyState, rgdwPOV) + 4, 9000, 1}));
  EXPECT_TRUE(ApplyJoyChange(js, {offsetof(JoyState, rgbButtons) + 31, 0xFF, 1}));
  EXPECT_EQ(js.lY, -20000);
  EXPECT_EQ(js.rgdwPOV[1], 9000u);
  EXPECT_EQ(js.rgbButtons[31], 0x80);
}
