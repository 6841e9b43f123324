// The command sender: the one writer of pad and settings commands to the PSP. The main loop
// posts into a mailbox and goes on; the sender's own thread writes what is posted, one
// packet at a time. A PSP that takes commands slowly or not at all holds up only this
// thread: the mailbox keeps the newest pad state (a newer one replaces an unsent older one)
// and every settings command in order, so nothing piles up while a write waits out its
// time-out.
#pragma once
#include <cstdint>
#include <mutex>

#include "common/worker.h"

struct CommandWords {
  uint32_t command = 0;  // SettingsCommand or PadCommand
  uint32_t first = 0;
  uint32_t second = 0;
};

// What has been posted and not yet taken. Plain data: the sender guards it.
struct CommandMailbox {
  static constexpr int SettingsSlots = 16;

  bool padPending = false;
  CommandWords pad;
  CommandWords settings[SettingsSlots];  // a ring, oldest at settingsHead
  int settingsHead = 0;
  int settingsCount = 0;

  void PostPad(uint32_t buttons, uint32_t analogWord);
  // Kept in order. With every slot taken the newest unsent command is replaced: the PSP
  // ends in the state of the last one either way.
  void PostSettings(uint32_t first, uint32_t second);
  // The next command to write: settings commands oldest first, then the pad state.
  bool Take(CommandWords& out);
  void Clear();
};

class CommandSender {
 public:
  // Writes one 24-byte command packet; runs on the sender's thread, one call at a time,
  // with the context given to Start.
  using Writer = void (*)(void* context, const CommandWords& words);

  // Starts the thread. False with why (and nothing runs) when it cannot be made or already
  // runs.
  bool Start(Writer writer, void* context, ErrorReason& why);
  // No write starts after this; returns when the thread has ended (after the write in
  // progress, at worst its time-out). Posts are dropped from then on.
  void Stop();

  void PostPad(uint32_t buttons, uint32_t analogWord);
  void PostSettings(uint32_t first, uint32_t second);
  // Drops everything unsent (the link went down: nothing of it is for the next link).
  void Discard();

  Worker worker;  // the sender's thread (a test may make its start fail)

 private:
  static void Run(void* self);

  std::mutex lock_;
  CommandMailbox mailbox_;  // guarded by lock_
  bool running_ = false;    // guarded by lock_: the thread takes and writes
  Writer writer_ = nullptr;  // set by Start before the thread runs
  void* context_ = nullptr;
};

