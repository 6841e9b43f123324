#include "settings/setting_saver.h"

#include <cstring>
#include <system_error>

bool SettingSaver::Start() {
  std::lock_guard<std::mutex> hold(lock_);
  if (running_ || thread_.joinable()) return false;
  running_ = true;
  try {
    thread_ = std::thread(&SettingSaver::Run, this);
  } catch (const std::system_error&) {
    running_ = false;
    return false;
  }
  return true;
}

void SettingSaver::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = false;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void SettingSaver::RequestSave(SettingRecord& record) {
  record.version = SettingVersion;
  uint8_t bytes[SettingFileBytes];
  SettingsToFileBytes(record, bytes);
  std::unique_lock<std::mutex> hold(lock_);
  if (!running_) {
    // No thread: written here, as it was asked for.
    hold.unlock();
    const SaveOutcome outcome = writer_(bytes) ? SaveOutcome::Saved : SaveOutcome::Failed;
    hold.lock();
    outcome_ = outcome;
    return;
  }
  std::memcpy(pending_, bytes, sizeof bytes);
  due_ = true;
  hold.unlock();
  wake_.notify_one();
}

SaveOutcome SettingSaver::TakeOutcome() {
  std::lock_guard<std::mutex> hold(lock_);
  const SaveOutcome outcome = outcome_;
  outcome_ = SaveOutcome::None;
  return outcome;
}

void SettingSaver::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [&] { return due_ || !running_; });
    if (!due_) return;  // stopped with nothing left to write
    uint8_t bytes[SettingFileBytes];
    std::memcpy(bytes, pending_, sizeof bytes);
    due_ = false;
    hold.unlock();
    const SaveOutcome outcome = writer_(bytes) ? SaveOutcome::Saved : SaveOutcome::Failed;
    hold.lock();
    outcome_ = outcome;
  }
}
