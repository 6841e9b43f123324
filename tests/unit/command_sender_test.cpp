// The command sender: its mailbox (the newest pad state, every settings command in order),
// its thread against a writer that stalls, and its stop; then the link's commands against a
// simulated PSP whose command reader is stuck.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "link/command_sender.h"
#include "link/link_packets.h"
#include "link_support.h"

using namespace linktest;

namespace {

ErrorReason why;  // of a start that fails

std::vector<CommandWords> Drain(CommandMailbox& m) {
  std::vector<CommandWords> out;
  CommandWords w;
  while (m.Take(w)) out.push_back(w);
  return out;
}

TEST(CommandMailbox, NewestPadWinsAndSettingsKeepTheirOrder) {
  CommandMailbox m;
  CommandWords w;
  EXPECT_FALSE(m.Take(w));
  m.PostPad(1, 0x00800080);
  m.PostSettings(0x10010001, 0x4058);
  m.PostPad(1, 0x00800081);
  m.PostSettings(0x10010000, 0x4058);
  m.PostPad(1, 0x00FF0000);
  const std::vector<CommandWords> out = Drain(m);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].command, SettingsCommand);
  EXPECT_EQ(out[0].first, 0x10010001u);
  EXPECT_EQ(out[1].first, 0x10010000u);
  EXPECT_EQ(out[2].command, PadCommand);
  EXPECT_EQ(out[2].first, 1u);
  EXPECT_EQ(out[2].second, 0x00FF0000u);
  EXPECT_FALSE(m.Take(w));  // a pad state goes out once

  // More settings than slots: the ring wraps and the last slot follows the newest command.
  for (uint32_t j = 0; j < 40; j++) {
    m.PostSettings(j, 0);
    if (j == 5) Drain(m);  // wrap the ring's head
  }
  const std::vector<CommandWords> many = Drain(m);
  ASSERT_EQ(many.size(), size_t(CommandMailbox::SettingsSlots));
  for (int j = 0; j + 1 < CommandMailbox::SettingsSlots; j++) EXPECT_EQ(many[j].first, uint32_t(6 + j));
  EXPECT_EQ(many.back().first, 39u);
  m.PostPad(9, 0);
  m.PostSettings(1, 1);
  m.Clear();
  EXPECT_FALSE(m.Take(w));
}

// Pad changes that come while earlier ones wait are coalesced, but the PSP still sees every
// press and every release in order: a state replaces the waiting one only when no button is
// down (or up) in the waiting one alone. '.' takes the next command out (the sender writes).
TEST(CommandMailbox, PadChangesCoalesceWithoutLosingAPressOrARelease) {
  const struct {
    const char* what;
    std::vector<int64_t> posts;  // button words; -1 takes one command out
    std::vector<uint32_t> written;
  } cases[] = {
      {"each change taken at once", {1, -1, 0, -1, 2, -1}, {1, 0, 2}},
      {"a held button and a stick's moves: the newest", {1, 1, 1, -1}, {1}},
      {"a press let go before it was written", {1, 0, -1, -1, -1}, {1, 0}},
      {"a release pressed again before it was written", {1, -1, 0, 1, -1, -1, -1}, {1, 0, 1}},
      {"a second button while the first waits: one state", {1, 3, -1, -1}, {3}},
      {"a button that stays down goes with the newer state", {4, 6, 2, -1, -1}, {6, 2}},
      {"taps of two buttons: each pressed and let go", {1, 0, 2, 0, -1, -1, -1, -1}, {1, 2, 0}},
      {"a PSP that does not keep up: the newest", {1, 0, 1, 0, 1, 0, 1, -1, -1, -1}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CommandMailbox m;
    std::vector<uint32_t> written;
    for (int64_t post : c.posts) {
      if (post >= 0) {
        m.PostPad(uint32_t(post), 0x00800080);
        continue;
      }
      CommandWords w;
      if (!m.Take(w)) continue;
      EXPECT_EQ(w.command, PadCommand);
      written.push_back(w.first);
    }
    EXPECT_EQ(written, c.written);
  }
}

// The pass's repeat writes the newest state when none waits, and adds nothing while one does;
// a state kept while the link is down is the one the next link's repeats write.
TEST(CommandMailbox, RepeatWritesTheNewestStateOnce) {
  CommandMailbox m;
  CommandWords w;
  m.RepeatPad();
  ASSERT_TRUE(m.Take(w));
  EXPECT_EQ(w.first, 0u);
  EXPECT_EQ(w.second, 0x00800080u);  // before any change: nothing down, the stick centred
  m.PostPad(5, 0x00FF0000, false);
  EXPECT_FALSE(m.Take(w));
  m.Clear();
  m.RepeatPad();
  m.RepeatPad();
  ASSERT_TRUE(m.Take(w));
  EXPECT_EQ(w.first, 5u);
  EXPECT_EQ(w.second, 0x00FF0000u);
  EXPECT_FALSE(m.Take(w));
  m.PostPad(6, 0);
  m.RepeatPad();
  ASSERT_TRUE(m.Take(w));
  EXPECT_EQ(w.first, 6u);
  EXPECT_FALSE(m.Take(w));
}

// A writer that records what it is given and can be held inside a write, as a write on a
// PSP that does not take it.
struct HeldWriter {
  static inline std::mutex lock;
  static inline std::condition_variable changed;
  static inline bool hold = false;
  static inline int inside = 0;
  static inline std::vector<CommandWords> written;

  static void Write(void*, const CommandWords& w) {
    std::unique_lock<std::mutex> l(lock);
    inside++;
    changed.notify_all();
    changed.wait(l, [] { return !hold; });
    written.push_back(w);
    inside--;
    changed.notify_all();
  }
  static void Reset(bool held) {
    std::lock_guard<std::mutex> l(lock);
    hold = held;
    inside = 0;
    written.clear();
  }
  static void Release() {
    std::lock_guard<std::mutex> l(lock);
    hold = false;
    changed.notify_all();
  }
  template <typename F>
  static bool Until(F f) {
    std::unique_lock<std::mutex> l(lock);
    return changed.wait_for(l, std::chrono::seconds(10), f);
  }
};

// Stops the sender however the test ends (a failed assertion returns early), after letting
// a held write go: a sender destroyed while its thread runs would end the program.
struct StopsAtTheEnd {
  CommandSender& sender;
  ~StopsAtTheEnd() {
    HeldWriter::Release();
    sender.Stop();
  }
};

TEST(CommandSender, WhileAWriteWaitsNewerPadStatesReplaceOlderOnes) {
  HeldWriter::Reset(true);
  CommandSender sender;
  ASSERT_TRUE(sender.Start(HeldWriter::Write, nullptr, why));
  EXPECT_FALSE(sender.Start(HeldWriter::Write, nullptr, why));  // one thread only
  sender.PostPad(1, 0);
  ASSERT_TRUE(HeldWriter::Until([] { return HeldWriter::inside == 1; }));
  // The write of pad 1 is held: posting returns at once and nothing piles up.
  for (uint32_t j = 2; j <= 1000; j++) sender.PostPad(j, 0);
  sender.PostSettings(0xA, 0);
  sender.PostSettings(0xB, 0);
  HeldWriter::Release();
  ASSERT_TRUE(HeldWriter::Until([] { return HeldWriter::written.size() == 4; }));
  sender.Stop();
  const std::vector<CommandWords>& w = HeldWriter::written;
  EXPECT_EQ(w[0].first, 1u);
  EXPECT_EQ(w[1].first, 0xAu);
  EXPECT_EQ(w[2].first, 0xBu);
  EXPECT_EQ(w[3].command, PadCommand);
  EXPECT_EQ(w[3].first, 1000u);
}

TEST(CommandSender, NothingIsWrittenAfterStop) {
  HeldWriter::Reset(true);
  CommandSender sender;
  sender.Stop();  // never started: returns at once
  ASSERT_TRUE(sender.Start(HeldWriter::Write, nullptr, why));
  sender.PostPad(1, 0);
  ASSERT_TRUE(HeldWriter::Until([] { return HeldWriter::inside == 1; }));
  sender.PostSettings(0xA, 0);
  sender.PostPad(2, 0);
  // Stop waits for the write in progress, and the rest is dropped.
  std::thread stopper([&] { sender.Stop(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  HeldWriter::Release();
  stopper.join();
  sender.PostPad(3, 0);
  sender.PostSettings(0xB, 0);
  ASSERT_EQ(HeldWriter::written.size(), 1u);
  EXPECT_EQ(HeldWriter::written[0].first, 1u);
  // And it can run again.
  ASSERT_TRUE(sender.Start(HeldWriter::Write, nullptr, why));
  sender.PostPad(4, 0);
  ASSERT_TRUE(HeldWriter::Until([] { return HeldWriter::written.size() == 2; }));
  sender.Stop();
  EXPECT_EQ(HeldWriter::written[1].first, 4u);
}

// Each post wakes a sender that waits for work: posts made while it is idle (given time to
// go back to its wait) are written, pad states and settings alike.
TEST(CommandSender, APostWakesAnIdleSender) {
  HeldWriter::Reset(false);
  CommandSender sender;
  StopsAtTheEnd stop{sender};
  ASSERT_TRUE(sender.Start(HeldWriter::Write, nullptr, why));
  for (uint32_t j = 1; j <= 4; j++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (j % 2) sender.PostPad(j, 0);
    else sender.PostSettings(j, 0);
    ASSERT_TRUE(HeldWriter::Until([&] { return HeldWriter::written.size() == j; })) << j;
    EXPECT_EQ(HeldWriter::written.back().first, j);
  }
}

// The program's sender repeats the newest pad state on its own timer while the link is up and
// the main loop's passes go on, so that the PSP has one a refresh without a pass waking it; a
// change goes out at once and is what the repeats carry from then on. With the link down, or
// a loop that stands still, nothing is repeated: at most one repeat a pass.
TEST(CommandSender, RepeatsTheNewestPadOnItsOwnWhileLinkedAndThePassesGoOn) {
  HeldWriter::Reset(false);
  CommandSender sender;
  StopsAtTheEnd stop{sender};
  ASSERT_TRUE(sender.Start(HeldWriter::Write, nullptr, why));
  sender.SetPadRepeat(2000);
  const auto count = [](uint32_t first) {  // under HeldWriter::lock
    size_t n = 0;
    for (const CommandWords& w : HeldWriter::written) n += w.command == PadCommand && w.first == first;
    return n;
  };
  // Passes every millisecond until f holds (at most 10 s).
  const auto passUntil = [&](auto f) {
    for (int i = 0; i < 10000; i++) {
      sender.KeepRepeating();
      {
        std::lock_guard<std::mutex> l(HeldWriter::lock);
        if (f()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  // Every write taken before this settings command has ended (none waits: settings go first).
  const auto quiet = [&](uint32_t mark) {
    sender.PostSettings(mark, 0);
    return HeldWriter::Until([&] {
      return !HeldWriter::written.empty() && HeldWriter::written.back().first == mark;
    });
  };
  const auto writtenAfter = [&](int ms) {  // commands written during ms, no pass made
    std::unique_lock<std::mutex> l(HeldWriter::lock);
    const size_t before = HeldWriter::written.size();
    l.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    l.lock();
    return HeldWriter::written.size() - before;
  };

  sender.PostPad(1, 0);
  ASSERT_TRUE(passUntil([&] { return count(1) == 1; }));
  EXPECT_EQ(writtenAfter(30), 0u) << "repeated while the link is down";

  sender.SetRepeating(true);
  ASSERT_TRUE(passUntil([&] { return count(1) >= 6; }));
  sender.PostPad(2, 0);
  ASSERT_TRUE(passUntil([&] { return count(2) >= 4; }));

  // The passes stop: so do the repeats, within a period.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(quiet(0xA));
  EXPECT_EQ(writtenAfter(100), 0u) << "repeated while the loop stood still";
  // One pass, one repeat, however many grid points go by.
  size_t before;
  {
    std::lock_guard<std::mutex> l(HeldWriter::lock);
    before = count(2);
  }
  sender.KeepRepeating();
  ASSERT_TRUE(HeldWriter::Until([&] { return count(2) == before + 1; }));
  EXPECT_EQ(writtenAfter(50), 0u) << "repeated more than once for one pass";
  ASSERT_TRUE(passUntil([&] { return count(2) >= 6; }));  // and go on with the passes

  sender.SetRepeating(false);
  ASSERT_TRUE(quiet(0xB));
  EXPECT_EQ(writtenAfter(30), 0u) << "repeated after the link went down";
  std::lock_guard<std::mutex> l(HeldWriter::lock);
  bool changed = false;
  for (const CommandWords& w : HeldWriter::written) {
    if (w.command != PadCommand) continue;
    changed = changed || w.first == 2;
    EXPECT_FALSE(changed && w.first == 1) << "the state before the change repeated after it";
  }
}

// The link went down while a write waited: every command posted behind it was for the link
// that is gone and is never written; what is posted after the discard goes out. (The
// sender takes settings before the pad, so a kept one would be written before 0xC.)
TEST(CommandSender, DiscardDropsEverythingUnsent) {
  HeldWriter::Reset(true);
  CommandSender sender;
  StopsAtTheEnd stop{sender};
  ASSERT_TRUE(sender.Start(HeldWriter::Write, nullptr, why));
  sender.PostPad(1, 0);
  ASSERT_TRUE(HeldWriter::Until([] { return HeldWriter::inside == 1; }));
  sender.PostSettings(0xA, 0);
  sender.PostSettings(0xB, 0);
  sender.PostPad(2, 0);
  sender.Discard();
  sender.PostSettings(0xC, 0);
  HeldWriter::Release();
  ASSERT_TRUE(HeldWriter::Until([] { return HeldWriter::written.size() >= 2; }));
  sender.Stop();
  const std::vector<CommandWords>& w = HeldWriter::written;
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].command, PadCommand);
  EXPECT_EQ(w[0].first, 1u);
  EXPECT_EQ(w[1].command, SettingsCommand);
  EXPECT_EQ(w[1].first, 0xCu);
}

// --- on the simulated PSP ---

using StuckCommandsTest = LinkFixture;

// The pad goes on being posted every "pass" while the PSP's command reader is stuck: the
// posts return at once, frames keep arriving, and at most one write waits at a time.
// When commands flow again the newest pad state reaches the PSP.
TEST_F(StuckCommandsTest, PostsReturnAtOnceAndTheNewestPadArrivesLater) {
  LinkTimings timings = QuickTimings();
  timings.writeTimeoutMs = WriteTimeoutMs;  // the stuck write outlasts the passes below
  Start("fps 200\nlog_frames off", timings);
  WaitLinked();
  PspSimTakeCommands(false);
  const uint32_t framesBefore = testLink.mailbox.Number();
  for (int pass = 1; pass <= 300; pass++) {
    SetPadButtons(PadState, uint32_t(pass));
    SendPadState();
    if (pass % 100 == 0) testLink.ToggleDisplay();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Every pass posted while the first write still waits out its 10 s: no post waited for it.
  EXPECT_EQ(PspSimGetCounters().stalledWrites, 0);
  EXPECT_TRUE(WaitFor([&] { return testLink.mailbox.Number() > framesBefore + 20; }));
  EXPECT_EQ(PspSimGetCounters().padCommands, 0);
  EXPECT_EQ(PspSimGetCounters().waitingWrites, 1);
  PspSimTakeCommands(true);
  ASSERT_TRUE(SimWait([](const PspSimCounters& c) { return c.lastPad1 == 300; }));
  const PspSimCounters c = PspSimGetCounters();
  // The write that waited, three settings commands and the newest pad: nothing more piled up.
  EXPECT_LE(c.padCommands, 2);
  EXPECT_EQ(c.settingsCommands, 1 + 3);
  EXPECT_EQ(c.stalledWrites, 0);
}

// A stop while a command write waits ends after that write (one time-out at worst, cut
// short here): no other posted command is written.
TEST_F(StuckCommandsTest, StopWhileAWriteWaits) {
  Start("fps 100\nlog_frames off");
  WaitLinked();
  PspSimTakeCommands(false);
  for (int j = 0; j < 50; j++) {
    SetPadButtons(PadState, uint32_t(j));
    SendPadState();
    testLink.ToggleDisplay();
  }
  ASSERT_TRUE(SimWait([](const PspSimCounters& c) { return c.waitingWrites == 1; }));
  testLink.Stop();
  EXPECT_EQ(testLink.state.load(), LinkStopped);
  const PspSimCounters c = PspSimGetCounters();
  EXPECT_EQ(c.stalledWrites, 1);  // the one that waited; none started after the stop
  EXPECT_EQ(c.waitingWrites, 0);
  EXPECT_EQ(c.openHandles, 0);
}

}  // namespace
