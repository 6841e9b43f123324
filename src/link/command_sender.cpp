#include "link/command_sender.h"

#include <chrono>

#include "link/link_packets.h"

namespace {
int64_t SteadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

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

bool CommandSender::Start(Writer writer, void* context, ErrorReason& why) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (running_) {
      why = {"Quovix", 0, 0};
      return false;
    }
    mailbox_.Clear();
    writer_ = writer;
    context_ = context;
    repeating_ = false;  // the link comes up later
    running_ = true;
  }
  if (worker.Start(Run, this, why)) return true;
  std::lock_guard<std::mutex> hold(lock_);
  running_ = false;
  return false;
}

void CommandSender::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = false;
    mailbox_.Clear();
  }
  worker.Stop();
}

void CommandSender::PostPad(uint32_t buttons, uint32_t analogWord, bool queue) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    mailbox_.PostPad(buttons, analogWord, queue && running_);
    if (!queue || !running_) return;
  }
  worker.Wake();
}

void CommandSender::RepeatPad() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!running_) return;
    mailbox_.RepeatPad();
  }
  worker.Wake();
}

void CommandSender::SetPadRepeat(int32_t periodUs) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (repeatUs_.load() == periodUs) return;
    repeatUs_.store(periodUs > 0 ? periodUs : 0);
    repeatDueUs_ = SteadyUs();
  }
  worker.Wake();
}

void CommandSender::KeepRepeating() {
  passes_.fetch_add(1, std::memory_order_relaxed);
  if (!passAwaited_.exchange(false)) return;
  // A grid point went by before this pass: its repeat goes out now, and the grid moves to half
  // a period from here, between this pass and the next, so that a pass's jitter keeps to its
  // own period.
  {
    std::lock_guard<std::mutex> hold(lock_);
    repeatDueUs_ = SteadyUs() - repeatUs_.load() / 2;
  }
  worker.Wake();
}

void CommandSender::SetRepeating(bool on) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (repeating_ == on) return;
    repeating_ = on;
    repeatDueUs_ = SteadyUs();
  }
  worker.Wake();
}

void CommandSender::PostSettings(uint32_t first, uint32_t second) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!running_) return;
    mailbox_.PostSettings(first, second);
  }
  worker.Wake();
}

void CommandSender::Discard() {
  std::lock_guard<std::mutex> hold(lock_);
  mailbox_.Clear();
}

bool CommandSender::Next(CommandWords& words, int32_t& waitMs) {
  waitMs = -1;
  if (mailbox_.Take(words)) return true;
  const int32_t period = repeatUs_.load();
  if (period == 0 || !repeating_) return false;
  const int64_t now = SteadyUs();
  // Within a millisecond of the grid point counts as due: the waits end to the millisecond.
  if (now + 1000 <= repeatDueUs_) {
    waitMs = int32_t((repeatDueUs_ - now) / 1000);
    return false;
  }
  // On the grid, so that the repeats keep the refresh rate on average; a sender held up
  // for longer than a period (a write waiting out its time-out) goes on from now.
  repeatDueUs_ += period;
  if (repeatDueUs_ <= now) repeatDueUs_ = now + period;
  waitMs = int32_t((repeatDueUs_ - now) / 1000);
  const uint32_t passes = passes_.load(std::memory_order_relaxed);
  if (passes == repeatedAtPass_) {
    passAwaited_.store(true);  // no pass since the last repeat: the next one asks for it
    return false;
  }
  repeatedAtPass_ = passes;
  mailbox_.RepeatPad();
  return mailbox_.Take(words);
}

void CommandSender::Run(void* self) {
  CommandSender& s = *static_cast<CommandSender*>(self);
  for (;;) {
    CommandWords words;
    bool take;
    int32_t waitMs;
    {
      std::lock_guard<std::mutex> hold(s.lock_);
      if (!s.running_) return;
      take = s.Next(words, waitMs);
    }
    if (take) s.writer_(s.context_, words);
    else if (!(waitMs >= 0 ? s.worker.WaitFor(waitMs) : s.worker.Wait())) return;
  }
}
