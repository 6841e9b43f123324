// The save button's write of "Quovix.dat", on a thread of its own: the main thread asks for a
// save and goes on, and takes the outcome in a later pass. A save asked for while another is
// being written is written after it; one not begun yet is replaced by the newer, so the
// file always ends with the newest settings asked for.
#pragma once
#include <cstdint>
#include <mutex>

#include "common/message_box.h"
#include "common/worker.h"
#include "settings/setting_data.h"

// The step named when the saving thread cannot be made ("Quovix Error9").
constexpr int32_t SettingSaverThreadStep = 9;

enum class SaveOutcome : uint8_t {
  None,    // no save has finished since the outcome was last taken
  Saved,
  Failed,  // the file could not be written; the one there before is untouched
};

class SettingSaver {
 public:
  // Writes the file image; false when it could not be written (WriteSettingFile).
  using Writer = bool (*)(const uint8_t (&bytes)[SettingFileBytes]);

  explicit SettingSaver(Writer writer = WriteSettingFile) : writer_(writer) {}
  ~SettingSaver() { Stop(); }

  // Starts the thread; false with why when it cannot be made.
  bool Start(ErrorReason& why);
  // Writes the save still asked for, then ends the thread (the program's end keeps the
  // settings the user saved last). Main thread.
  void Stop();

  // Main thread. The record's version becomes SettingVersion, as the file's will be. Without
  // the thread nothing is written, and the outcome says Failed.
  void RequestSave(SettingRecord& record);
  // The outcome of the newest save finished since the last call, once. Main thread.
  SaveOutcome TakeOutcome();

  Worker worker;  // public for tests that make its start fail

 private:
  static void Run(void* self);
  bool WriteDue();  // the saving thread: writes pending_ when due; false when none was

  std::mutex lock_;
  uint8_t pending_[SettingFileBytes] = {};  // guarded by lock_: the save asked for
  bool due_ = false;                        // guarded by lock_: pending_ is to be written
  SaveOutcome outcome_ = SaveOutcome::None;  // guarded by lock_: written by the saving thread
  const Writer writer_;
};
