// The link thread against the main thread's side under ThreadSanitizer: frames handed over
// while the main thread converts the one it took, sends from both threads, drops while the
// main thread sends, and stops at any moment.
#include "link_support.h"
#include "link/link_stats.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace linktest;

namespace {

using LinkTsanTest = LinkFixture;

// A torn copy shows as pixels of one frame under the number of another: the top rows carry
// the frame number's bits, the last pixel depends on the number through the picture hash.
bool FrameMatchesItsNumber() {
  const FrameView f = testLink.mailbox.Take();
  const uint32_t n = f.number;
  if (n == 0) return true;
  auto raw = [&](uint32_t x, uint32_t y) {
    const uint8_t* q = f.pixels + 2 * (y * PspSimWidth + x);
    return uint32_t(q[0]) | uint32_t(q[1]) << 8;
  };
  for (uint32_t block = 0; block < 24; block++)
    if (raw(20 * block + 10, 3) != PspSimPixel(0, 20 * block + 10, 3, n)) return false;
  return raw(479, 271) == PspSimPixel(0, 479, 271, n);
}

// Frames of the mailbox tests: every pixel byte says the frame's number.
uint8_t FrameTag(uint32_t number) { return uint8_t(number * 37 + 11); }
bool WholeFrameOf(const FrameView& f, uint32_t number) {
  const uint8_t tag = FrameTag(number);
  for (uint32_t i = 0; i < FrameBufferBytes; i++)
    if (f.pixels[i] != tag) return false;
  return true;
}

// The main thread takes a frame and converts it for as long as it likes: meanwhile the link
// publishes frame after frame without waiting for it, the frame being converted stays as it
// was taken, and the next take gives the newest frame whole.
TEST(FrameMailboxTsan, PublishNeverWaitsForAConversionInProgress) {
  static FrameMailbox mailbox;
  mailbox.Reset();
  static uint8_t pixels[FrameBufferBytes];
  constexpr uint32_t Mode = 0x33;
  std::memset(pixels, FrameTag(1), sizeof pixels);
  mailbox.Publish(pixels, sizeof pixels, Mode, 1);
  const FrameView converting = mailbox.Take();
  ASSERT_EQ(converting.number, 1u);

  constexpr uint32_t Published = 200;
  std::atomic<uint32_t> publishedSoFar{1};
  std::thread link([&] {
    for (uint32_t n = 2; n <= Published; n++) {
      std::memset(mailbox.FillBuffer() + FrameHeaderBytes, FrameTag(n), FrameBufferBytes);
      mailbox.PublishFilled(Mode, n, FrameBufferBytes);
      publishedSoFar.store(n);
    }
  });
  // "The conversion": it ends only once every publication has returned. A publication that
  // waited for it would never return (the bound only turns that into a failure).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (publishedSoFar.load() < Published && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(publishedSoFar.load(), Published) << "a publication waited for the conversion";
  EXPECT_TRUE(WholeFrameOf(converting, 1)) << "the frame being converted was written";
  link.join();

  const FrameView newest = mailbox.Take();
  EXPECT_EQ(newest.number, Published);
  EXPECT_EQ(newest.mode, Mode);
  EXPECT_EQ(newest.frames, Published);
  EXPECT_TRUE(WholeFrameOf(newest, Published));
  EXPECT_EQ(mailbox.LongestPublishWaitNs(), 0) << "the lock was never held by a conversion";
}

// Frames published as fast as the link can while the main thread takes and reads them as
// fast as it can: every frame taken is whole and its own (pixels, mode word and number
// agree), the numbers never go back, and the last take gives the last frame. Every fifth
// frame brings only its first third: the rest is the frame's before, which the link takes
// over from the buffer the main thread may be reading.
TEST(FrameMailboxTsan, EveryFrameTakenIsWholeAndTheNewestWins) {
  static FrameMailbox mailbox;
  mailbox.Reset();
  constexpr uint32_t Published = 3001;
  constexpr uint32_t ShortBytes = FrameBufferBytes / 3;
  auto isShort = [](uint32_t n) { return n % 5 == 0; };
  std::atomic<bool> done{false};
  std::thread link([&] {
    for (uint32_t n = 1; n <= Published; n++) {
      const uint32_t bytes = isShort(n) ? ShortBytes : FrameBufferBytes;
      std::memset(mailbox.FillBuffer() + FrameHeaderBytes, FrameTag(n), bytes);
      mailbox.PublishFilled(0x30 | (n & 3), n, bytes);
    }
    done.store(true);
  });
  uint32_t last = 0, taken = 0, torn = 0, backwards = 0;
  while (!done.load()) {
    const FrameView f = mailbox.Take();
    if (f.number == 0) continue;
    if (f.number < last) backwards++;
    if (f.mode != (0x30 | (f.number & 3))) torn++;
    // Sampled rows while the link runs; a whole check would only slow the race down.
    for (uint32_t row = 0; row < PspHeight; row += 17) {
      const uint32_t at = row * PspWidth * 4 + 5;
      const bool before = isShort(f.number) && at >= ShortBytes;
      if (f.pixels[at] != FrameTag(before ? f.number - 1 : f.number)) torn++;
    }
    last = f.number;
    taken++;
  }
  link.join();
  const FrameView f = mailbox.Take();
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(backwards, 0u);
  EXPECT_GT(taken, 0u);
  EXPECT_EQ(f.number, Published);
  EXPECT_TRUE(WholeFrameOf(f, Published));
}

// The link drops and comes back again and again, each time publishing "no frame" at the
// drop and then frames, while the main loop's pass reads the link state and converts what
// the mailbox holds. The main loop only reads: a frame handed over right after the link came
// back is never turned into "no frame" by a pass that saw the link down a moment before, and
// the last frame published is what the mailbox holds at the end. Every frame read is whole
// (its pixels carry its number) and has its own mode word.
TEST(FrameMailboxTsan, ThePassOnlyReadsWhileTheLinkDropsAndReturns) {
  testLink.mailbox.Reset();
  constexpr uint32_t Links = 2000;
  constexpr uint32_t Mode = 0x33;
  std::atomic<bool> done{false};
  std::thread link([&] {
    static uint8_t pixels[64];
    uint32_t number = 0;
    for (uint32_t k = 0; k < Links; k++) {
      testLink.up.store(1);
      for (int f = 0; f < 3; f++) {
        number++;
        std::memcpy(pixels, &number, sizeof number);
        testLink.mailbox.Publish(pixels, sizeof pixels, Mode + (number & 1), number);
      }
      if (k + 1 == Links) break;  // the last link stays up with its last frame
      testLink.up.store(0);
      testLink.mailbox.PublishNoFrame();
    }
    done.store(true);
  });
  int64_t passes = 0, passesWhileDown = 0, whole = 0, cleared = 0;
  while (!done.load()) {
    // The pass: "WAITING" while the link is down, then the conversion of what the mailbox
    // holds; neither writes anything of the frame.
    if (testLink.up.load() == 0) passesWhileDown++;
    const FrameView f = testLink.mailbox.Take();
    uint32_t tag;
    std::memcpy(&tag, f.pixels, sizeof tag);
    if (f.mode == NoFrame) cleared++;
    else if (tag == f.number && f.mode == Mode + (f.number & 1)) whole++;
    passes++;
  }
  link.join();
  EXPECT_EQ(whole + cleared, passes) << passesWhileDown << " passes while down";
  EXPECT_EQ(testLink.mailbox.Number(), 3 * Links);
  EXPECT_EQ(testLink.mailbox.Mode(), Mode + ((3 * Links) & 1));
  EXPECT_EQ(testLink.mailbox.HandOffs(), 3 * Links + (Links - 1));
}

TEST_F(LinkTsanTest, HandOffSendsAndDropsRaceFree) {
  Start("fps 1000\nlog_frames off");
  WaitLinked();
  std::atomic<bool> done{false};
  // Hellos, then unplugs and replugs, from the PSP side while frames stream.
  std::thread psp([&] {
    for (int j = 0; j < 20 && !done.load(); j++) {
      const int64_t hellos = PspSimGetCounters().helloReplies;
      if (j >= 10) {
        PspSimUnplug();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        PspSimReplug();
      } else {
        PspSimInjectPacket(Words({LinkMagicHello, HelloCode, 0}));
      }
      SimWait([&](const PspSimCounters& c) { return c.helloReplies > hellos; }, 10000);
    }
  });
  int torn = 0;
  uint32_t counted = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (PspSimGetCounters().helloReplies < 21 && std::chrono::steady_clock::now() < deadline &&
         !TestFailedAlready()) {
    // One main-loop pass: the conversion under the lock, the pad state, now and then F3.
    // A data phase cut by an unplug is handed over with what came, so frames are checked
    // whole only until the first unplug.
    const bool whole = FrameMatchesItsNumber();
    if (!whole && PspSimGetCounters().connection == 0) torn++;
    SetPadAnalog(PadState, int32_t(testLink.mailbox.Number()), 0x80);
    SendPadState();
    if (testLink.mailbox.Number() % 7 == 0) testLink.ToggleDisplay();
    // The statistics panel's read of the counters the link and the sender threads write.
    counted = testLink.stats.frames.load() + testLink.stats.bytesReceived.load() +
              testLink.stats.padCommands.load() + testLink.stats.linkUps.load();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  done.store(true);
  psp.join();
  EXPECT_GT(counted, 0u);
  EXPECT_EQ(torn, 0);
  EXPECT_GE(PspSimGetCounters().helloReplies, 21);
  EXPECT_GT(testLink.mailbox.Number(), 0u);
  testLink.Stop();
  EXPECT_EQ(PspSimGetCounters().openHandles, 0);
}

// The settings pages edit the setting data on the main thread while the PSP says hello
// again and again and frames stream: the link thread sends what was published, and never
// reads the setting data itself.
TEST_F(LinkTsanTest, SettingsEditedWhileHellosArrive) {
  Start("fps 1000\nlog_frames off");
  WaitLinked();
  std::atomic<bool> done{false};
  std::thread psp([&] {
    for (int j = 0; j < 50 && !done.load(); j++) {
      const int64_t settings = PspSimGetCounters().settingsCommands;
      PspSimInjectPacket(Words({LinkMagicHello, HelloCode, 0}));
      SimWait([&](const PspSimCounters& c) { return c.settingsCommands > settings; }, 10000);
    }
  });
  int32_t priority = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (PspSimGetCounters().helloReplies < 51 && std::chrono::steady_clock::now() < deadline &&
         !TestFailedAlready()) {
    // A page command: the fields change, then the window publishes them.
    SettingData.pspPriority = priority;
    SettingData.pspSaveAddr = priority & 0x7F;
    SettingData.startDispOff = priority & 1;
    testLink.PublishOptions(LinkOptionsOf(SettingData));
    priority = (priority + 1) & 63;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  done.store(true);
  psp.join();
  EXPECT_GE(PspSimGetCounters().helloReplies, 51);
  // Every settings command after a hello carries one published state whole: its priority
  // (bits 24-31) and its save address agree.
  for (const PspSimWrite& w : WritesOf("settings")) {
    if (w.v1 >> 24 == 16) continue;  // the defaults of the first hello
    EXPECT_EQ(w.v1 >> 24 & 0x7F, w.v2 & 0x7F) << std::hex << w.v1;
  }
  testLink.Stop();
}

TEST_F(LinkTsanTest, StopAtAnyMoment) {
  PspSimConfigure("fps 1000\nlog_frames off");
  for (int j = 0; j < 30; j++) {
    ASSERT_TRUE(testLink.Start(SpyApi(), QuickTimings()));
    // From right at the start to well inside the frame stream.
    std::this_thread::sleep_for(std::chrono::microseconds(j * j * 40));
    SendPadState();
    testLink.Stop();
    ASSERT_EQ(testLink.state.load(), LinkStopped);
    ASSERT_EQ(testLink.up.load(), 0);
    ASSERT_EQ(PspSimGetCounters().openHandles, 0) << j;
  }
}

}  // namespace
