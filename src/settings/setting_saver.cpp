/*
 * Hands each save to the worker as a finished byte image, so the saving thread does not read the
 * live record. RequestSave fills the single pending slot and wakes the worker, WriteDue copies the
 * slot out and writes it, and TakeOutcome reads and clears the result.
 */
#include "settings/setting_saver.h"

#include <cstring>

bool SettingSaver::Start(ErrorReason& why) { return worker.Start(Run, this, why); }

void SettingSaver::Stop() { worker.Stop(); }

void SettingSaver::RequestSave(SettingRecord& record) {
  record.version = SettingVersion;
  uint8_t bytes[SettingFileBytes];
  SettingsToFileBytes(record, bytes);
  std::lock_guard<std::mutex> hold(lock_);
  if (!worker.Started()) {
    outcome_ = SaveOutcome::Failed;  // nothing would write it
    return;
  }
  std::memcpy(pending_, bytes, sizeof bytes);
  due_ = true;
  worker.Wake();
}

SaveOutcome SettingSaver::TakeOutcome() {
  std::lock_guard<std::mutex> hold(lock_);
  const SaveOutcome outcome = outcome_;
  outcome_ = SaveOutcome::None;
  return outcome;
}

bool SettingSaver::WriteDue() {
  uint8_t bytes[SettingFileBytes];
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!due_) return false;
    std::memcpy(bytes, pending_, sizeof bytes);
    due_ = false;
  }
  // Written without the lock, so RequestSave need not wait for the disk; a request made meanwhile
  // sets due_ again for a later call.
  const SaveOutcome outcome = writer_(bytes) ? SaveOutcome::Saved : SaveOutcome::Failed;
  std::lock_guard<std::mutex> hold(lock_);
  outcome_ = outcome;
  return true;
}

void SettingSaver::Run(void* self) {
  SettingSaver& s = *static_cast<SettingSaver*>(self);
  while (s.worker.Wait()) s.WriteDue();
  // Stopped: the save asked for last is still written, so the file keeps the newest settings.
  s.WriteDue();
}
