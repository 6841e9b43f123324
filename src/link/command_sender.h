// The command sender: the one writer of pad and settings commands to the PSP. The main loop
// posts into a mailbox and goes on; the sender's own thread writes what is posted, one
// packet at a time. A PSP that takes commands slowly or not at all holds up only this
// thread: the mailbox keeps every settings command in order and the pad states not yet
// written, coalesced (a newer one replaces an unsent older one unless that would lose a
// press or a release), so nothing piles up while a write waits out its time-out.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/worker.h"

struct CommandWords {
  uint32_t command = 0;  // SettingsCommand or PadCommand
  uint32_t first = 0;
  uint32_t second = 0;
};

// A pad state as written: the button word and the analog word.
struct PadWords {
  uint32_t buttons = 0;
  uint32_t analog = 0x00800080;  // the stick centred
};

// What has been posted and not yet taken. Plain data: the sender guards it.
struct CommandMailbox {
  static constexpr int SettingsSlots = 16;
  // Pad states waiting to be written. A change is written as soon as the sender is free; one
  // that comes while another waits replaces it, unless the PSP would then never see a
  // button that was down only in the waiting state (a press shorter than a write) or up only
  // in it (a release between two presses): then it queues behind. A PSP that does not keep
  // up fills the queue; from then until the queue is empty only the newest state waits.
  static constexpr int PadSlots = 4;

  PadWords padNewest;          // the newest state posted, written again by RepeatPad
  PadWords padBefore;          // the state the PSP has before the queue's first
  PadWords pads[PadSlots];     // the queue, oldest first
  int padCount = 0;
  bool padOverflowed = false;  // the queue filled up since it was last empty
  CommandWords settings[SettingsSlots];  // a ring, oldest at settingsHead
  int settingsHead = 0;
  int settingsCount = 0;

  // A change of the pad state. queue false: only kept as the newest (nothing to write to).
  void PostPad(uint32_t buttons, uint32_t analogWord, bool queue = true);
  // The newest state once more, unless a pad state waits already (one a refresh).
  void RepeatPad();
  // Kept in order. With every slot taken the newest unsent command is replaced: the PSP
  // ends in the state of the last one either way.
  void PostSettings(uint32_t first, uint32_t second);
  // The next command to write: settings commands oldest first, then the pad states.
  bool Take(CommandWords& out);
  // Drops everything unsent; the newest pad state is kept for the next RepeatPad.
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

  // Any thread. A change of the pad state: written as soon as the thread is free (see
  // CommandMailbox). queue false keeps it only as the newest, for RepeatPad.
  void PostPad(uint32_t buttons, uint32_t analogWord, bool queue = true);
  // The newest pad state written again (once a refresh while linked).
  void RepeatPad();
  // Any thread. With periodUs > 0 the sender repeats the newest pad state itself, every
  // periodUs on a fixed grid while repeating is on (unless a pad state waits already), so
  // that the PSP has one a refresh without a pass waking this thread; 0: only RepeatPad does.
  void SetPadRepeat(int32_t periodUs);
  // The link is up (on) or down (off): only a link that is up gets the repeats. Turned on,
  // the first repeat is written at once.
  void SetRepeating(bool on);
  // Once a main-loop pass, which earns one repeat: the sender writes at most one repeat a
  // pass, as a loop that repeats the pad each pass would, so that the PSP counts the passes
  // and a loop held up (a message box, a hang) falls silent and the PSP lets go of the
  // buttons. Any thread; it wakes nothing, except when a grid point went by with no pass
  // (the loop was late or stood still): that pass's repeat is written at once.
  void KeepRepeating();
  bool RepeatsItself() const { return repeatUs_.load() > 0; }
  void PostSettings(uint32_t first, uint32_t second);
  // Drops everything unsent (the link went down: nothing of it is for the next link).
  void Discard();

  Worker worker;  // the sender's thread (a test may make its start fail)

 private:
  static void Run(void* self);
  // Under lock_: the next command to write (a repeat when one is due); false with the
  // milliseconds until the next repeat (-1: none due, wait for a post).
  bool Next(CommandWords& words, int32_t& waitMs);

  std::mutex lock_;
  CommandMailbox mailbox_;  // guarded by lock_
  bool running_ = false;    // guarded by lock_: the thread takes and writes
  std::atomic<int32_t> repeatUs_{0};  // SetPadRepeat's period (written under lock_)
  std::atomic<uint32_t> passes_{0};    // KeepRepeating's calls
  std::atomic<bool> passAwaited_{false};  // a grid point found no pass since the last repeat
  uint32_t repeatedAtPass_ = 0;  // guarded by lock_: passes_ at the last repeat
  bool repeating_ = false;  // guarded by lock_: SetRepeating
  int64_t repeatDueUs_ = 0;  // guarded by lock_: the next grid point (steady clock)
  Writer writer_ = nullptr;  // set by Start before the thread runs
  void* context_ = nullptr;
};

