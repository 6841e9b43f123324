#include "link/command_sender.h"

#include <system_error>

#include "link/link_packets.h"

void CommandMailbox::PostPad(uint32_t buttons, uint32_t analogWord, bool queue) {
  const PadWords next = {buttons, analogWord};
  padNewest = next;
  if (!queue) return;
  if (padCount == 0) {
    pads[padCount++] = next;
    return;
  }
  const PadWords waiting = pads[padCount - 1];
  const PadWords before = padCount > 1 ? pads[padCount - 2] : padBefore;
  const uint32_t onlyDown = waiting.buttons & ~before.buttons & ~next.buttons;
  const uint32_t onlyUp = ~waiting.buttons & before.buttons & next.buttons;
  if (padOverflowed || (onlyDown | onlyUp) == 0) {
    pads[padCount - 1] = next;
  } else if (padCount < PadSlots) {
    pads[padCount++] = next;
  } else {
    // The PSP does not keep up: what it gets next is the newest state.
    pads[0] = next;
    padCount = 1;
    padOverflowed = true;
  }
}

void CommandMailbox::RepeatPad() {
  if (padCount == 0) pads[padCount++] = padNewest;
}

void CommandMailbox::PostSettings(uint32_t first, uint32_t second) {
  const CommandWords words = {SettingsCommand, first, second};
  if (settingsCount == SettingsSlots) {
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
  if (padCount == 0) return false;
  out = {PadCommand, pads[0].buttons, pads[0].analog};
  padBefore = pads[0];
  padCount--;
  for (int i = 0; i < padCount; i++) pads[i] = pads[i + 1];
  if (padCount == 0) padOverflowed = false;
  return true;
}

void CommandMailbox::Clear() {
  padCount = 0;
  padOverflowed = false;
  settingsHead = 0;
  settingsCount = 0;
}

bool CommandSender::Start(Writer writer, void* context) {
  std::lock_guard<std::mutex> hold(lock_);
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
  if (thread_.joinable()) thread_.join();
}

void CommandSender::PostPad(uint32_t buttons, uint32_t analogWord, bool queue) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    mailbox_.PostPad(buttons, analogWord, queue && running_);
    if (!queue || !running_) return;
  }
  wake_.notify_one();
}

void CommandSender::RepeatPad() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!running_) return;
    mailbox_.RepeatPad();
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
    wake_.wait(hold, [&] { return !running_ || mailbox_.Take(words); });
    if (!running_) return;
    hold.unlock();
    writer_(context_, words);
    hold.lock();
  }
}
