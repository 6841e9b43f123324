// What the presenter does when the Direct3D device is lost: the decisions of the recovery,
// apart from the device calls themselves (screen_device_win.cpp makes those).
//
// Ok: the pass draws and presents. A Present that reports a lost or broken device makes it
// Lost: passes skip drawing and presenting and test the cooperative level instead. While
// the system holds the device (display mode change, locked desktop, driver reset) that test
// says lost, for as long as it lasts. When it says not-reset, the device is Reset with the
// parameters it was created with; a Reset that fails is tried again ResetRetryMs later
// (ResetFailed), and after ResetGiveUpFailures failures in a row, or when the device reports
// a driver internal error, the recovery is GivenUp: the program goes on without the picture
// and says so once.
#pragma once
#include <cstdint>

#include "common/take_once.h"

// Direct3D 9 results that matter here (d3d9.h values, kept here so this file stays portable).
constexpr uint32_t DeviceLostCode = 0x88760868;            // D3DERR_DEVICELOST
constexpr uint32_t DeviceNotResetCode = 0x88760869;        // D3DERR_DEVICENOTRESET
constexpr uint32_t DriverInternalErrorCode = 0x88760827;   // D3DERR_DRIVERINTERNALERROR

enum class DeviceState : int32_t { Ok, Lost, NeedsReset, ResetFailed, GivenUp };

// What the pass is to do with the device.
enum class RecoveryAction : int32_t {
  Draw,       // the device is fine: the normal pass
  Wait,       // nothing to call in this pass
  TestLevel,  // call TestCooperativeLevel and report it with LevelTested
  Reset,      // call Reset and report it with ResetDone
};

constexpr uint32_t ResetRetryMs = 500;
constexpr int32_t ResetGiveUpFailures = 20;  // about ten seconds of failing resets

class DeviceRecovery {
 public:
  DeviceState State() const { return state_; }
  bool Drawing() const { return state_ == DeviceState::Ok; }

  // The result of the pass's Present. Other failures than a lost or broken device change
  // nothing (as before: a present to an empty rectangle of a minimised window, say).
  void PresentDone(uint32_t result);
  // What to call in a pass that cannot draw, at nowMs (any wrapping millisecond clock).
  RecoveryAction Next(uint32_t nowMs) const;
  void LevelTested(uint32_t result);
  void ResetDone(uint32_t result, uint32_t nowMs);

  // True once, in the pass in which the recovery was given up; code is the result that
  // decided it.
  bool TakeGiveUpNotice(uint32_t& code);

  int32_t ResetFailures() const { return resetFailures_; }

 private:
  void GiveUp(uint32_t code);

  DeviceState state_ = DeviceState::Ok;
  int32_t resetFailures_ = 0;   // failed Reset calls in a row
  uint32_t lastResetMs_ = 0;    // when the last failed Reset was made
  TakeOnce<uint32_t> giveUpNotice_;  // the result that decided it
};

// The one message of a recovery given up: "Direct3D Error3 (0x<code>)" and what it means.
int FormatGiveUpText(char* out, int outBytes, uint32_t code);

// A failed HRESULT (its top bit set).
constexpr bool DeviceCallFailed(uint32_t result) { return (result & 0x80000000u) != 0; }
