/*
 * Posting threads fill the mailbox under lock_ and wake Run, which takes one command at a time and
 * hands it to the writer. Start clears the mailbox before the thread exists, and posts count only
 * while running_ is set. Stop clears both, then waits for the thread.
 */
#include "link/command_sender.h"

#include <system_error>

#include "link/link_packets.h"

void CommandMailbox::PostPad(uint32_t buttons, uint32_t analogWord) {
  pad = {PadCommand, buttons, analogWord};
  padPending = true;
}

void CommandMailbox::PostSettings(uint32_t first, uint32_t second) {
  const CommandWords words = {SettingsCommand, first, second};
  if (settingsCount == SettingsSlots) {
    // Overwrites the newest slot: with head 3 and count 16, (3 + 16 - 1) % 16 = 2, just behind the
    // oldest.
    settings[(settingsHead + settingsCount - 1) % SettingsSlots] = words;
    return;
  }
  settings[(settingsHead + settingsCount) % SettingsSlots] = words;
  settingsCount++;
}

bool CommandMailbox::Take(CommandWords& out) {
  if (settingsCount > 0) {
    out = settings[settingsHead];
    settingsHead = (settingsHead + 1) % SettingsSlots;
    settingsCount--;
    return true;
  }
  if (!padPending) return false;
  out = pad;
  padPending = false;
  return true;
}

void CommandMailbox::Clear() {
  padPending = false;
  settingsHead = 0;
  settingsCount = 0;
}

bool CommandSender::Start(Writer writer, void* context) {
  std::lock_guard<std::mutex> hold(lock_);
  // Assigning to a thread that is still joinable would end the program.
  if (running_ || thread_.joinable()) return false;
  mailbox_.Clear();
  writer_ = writer;
  context_ = context;
  running_ = true;
  try {
    thread_ = std::thread(&CommandSender::Run, this);
  } catch (const std::system_error&) {
    running_ = false;
    return false;
  }
  return true;
}

void CommandSender::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = false;
    mailbox_.Clear();
  }
  wake_.notify_one();
  // Joined without lock_, which Run needs to see that running_ is false.
  if (thread_.joinable()) thread_.join();
}

void CommandSender::PostPad(uint32_t buttons, uint32_t analogWord) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!running_) return;
    mailbox_.PostPad(buttons, analogWord);
  }
  wake_.notify_one();
}

void CommandSender::PostSettings(uint32_t first, uint32_t second) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!running_) return;
    mailbox_.PostSettings(first, second);
  }
  wake_.notify_one();
}

void CommandSender::Discard() {
  std::lock_guard<std::mutex> hold(lock_);
  mailbox_.Clear();
}

void CommandSender::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    CommandWords words;
    // The predicate runs before any sleep, so a post made during a write is not missed. It tests
    // running_ first, so a stop wins over pending commands.
    wake_.wait(hold, [&] { return !running_ || mailbox_.Take(words); });
    if (!running_) return;
    // Unlocked for the write, so posting never waits for the writer.
    hold.unlock();
    writer_(context_, words);
    hold.lock();
  }
}
