#include "video/device_recovery.h"

#include <cstdio>

#include "common/message_box.h"

void DeviceRecovery::PresentDone(uint32_t result) {
  if (state_ != DeviceState::Ok) return;
  if (result == DeviceLostCode || result == DeviceNotResetCode ||
      result == DriverInternalErrorCode) {
    // The cooperative level tells which of them it is and when it is over.
    state_ = DeviceState::Lost;
  }
}

RecoveryAction DeviceRecovery::Next(uint32_t nowMs) const {
  switch (state_) {
    case DeviceState::Ok: return RecoveryAction::Draw;
    case DeviceState::Lost: return RecoveryAction::TestLevel;
    case DeviceState::NeedsReset: return RecoveryAction::Reset;
    case DeviceState::ResetFailed:
      // Unsigned difference: right across the wrap of the clock.
      return nowMs - lastResetMs_ >= ResetRetryMs ? RecoveryAction::TestLevel
                                                  : RecoveryAction::Wait;
    case DeviceState::GivenUp: return RecoveryAction::Wait;
  }
  return RecoveryAction::Wait;
}

void DeviceRecovery::LevelTested(uint32_t result) {
  if (state_ != DeviceState::Lost && state_ != DeviceState::ResetFailed) return;
  if (!DeviceCallFailed(result)) {
    state_ = DeviceState::Ok;
    resetFailures_ = 0;
  } else if (result == DeviceLostCode) {
    state_ = DeviceState::Lost;
  } else if (result == DeviceNotResetCode) {
    state_ = DeviceState::NeedsReset;
  } else {
    GiveUp(result);  // a driver internal error, or a result the device never gives
  }
}

void DeviceRecovery::ResetDone(uint32_t result, uint32_t nowMs) {
  if (state_ != DeviceState::NeedsReset) return;
  if (!DeviceCallFailed(result)) {
    state_ = DeviceState::Ok;
    resetFailures_ = 0;
    return;
  }
  if (result == DriverInternalErrorCode) {
    GiveUp(result);
    return;
  }
  resetFailures_++;
  lastResetMs_ = nowMs;
  if (resetFailures_ >= ResetGiveUpFailures) {
    GiveUp(result);
  } else {
    state_ = DeviceState::ResetFailed;
  }
}

void DeviceRecovery::GiveUp(uint32_t code) {
  state_ = DeviceState::GivenUp;
  giveUpNotice_.Put(code);
}

bool DeviceRecovery::TakeGiveUpNotice(uint32_t& code) { return giveUpNotice_.Take(code); }

int FormatGiveUpText(char* out, int outBytes, uint32_t code) {
  if (!out || outBytes <= 0) return 0;
  const int head = FormatErrorText(out, outBytes, "Direct3D", 3, code);
  if (head < 0 || head >= outBytes) return head;
  return head + std::snprintf(out + head, size_t(outBytes - head),
                              "\n\nThe display device was lost and could not be restored. "
                              "Quovix goes on without the picture: the link, the pad and "
                              "recording keep working. Restart Quovix to see the picture "
                              "again.");
}
