// The link thread and the commands against the simulated PSP: the hello exchange and the
// settings after it, what is ignored, frames and their hand-off, faults, stop in each state.
#include "link_support.h"

#include "input/input_devices.h"
#include "input/pad_mapping.h"
#include "input/pad_state.h"
#include "link/link_stats.h"

#include <future>
#include <system_error>

using namespace linktest;

namespace {

// --- packet words ---

struct SettingsCase {
  int32_t transferType, priority, saveAddr, saveAddr2000, pspDispOff, debugMode, dispOn;
  uint32_t first, second;
};

TEST(LinkPackets, SettingsWordsFromTheRecord) {
  const SettingsCase cases[] = {
      {1, 16, 88, 65, 0, 0, 1, 0x10010001, 0x00004058},  // defaults, transfer on
      {1, 16, 88, 0, 0, 0, 1, 0x10010001, 0xFFFFFF58},   // PSP-2000 address not used
      {4, 63, 0, 1, 1, 1, 0, 0x3F048002, 0x00000000},
      {0, 0, 127, 128, 7, -3, 5, 0x00008003, 0x00007F7F},  // flags count as set when non-zero
  };
  for (const SettingsCase& c : cases) {
    SettingRecord s = {};
    s.pspTransferType = c.transferType;
    s.pspPriority = c.priority;
    s.pspSaveAddr = c.saveAddr;
    s.pspSaveAddr2000 = c.saveAddr2000;
    s.pspDispOff = c.pspDispOff;
    s.debugMode = c.debugMode;
    EXPECT_EQ(LinkSettingsWord(s, c.dispOn), c.first) << c.transferType << "/" << c.priority;
    EXPECT_EQ(SaveAddressWord(s), c.second) << c.saveAddr << "/" << c.saveAddr2000;
  }
}

TEST(LinkPackets, CommandPacketBytes) {
  uint8_t packet[CommandPacketBytes];
  BuildCommandPacket(packet, PadCommand, 0x00001234, PadAnalogWord(0x1FF, 0x180));
  const Bytes expected = {0x13, 0x08, 0x2F, 0x78, 4,    0,    0,    0,    0xEF, 0xCC, 0x9A, 0x90,
                          2,    0,    0,    0,    0x34, 0x12, 0,    0,    0xFF, 0,    0x80, 0};
  EXPECT_EQ(Bytes(packet, packet + CommandPacketBytes), expected);
}

// --- the hello exchange and the commands ---

using LinkThreadTest = LinkFixture;

TEST_F(LinkThreadTest, HelloThenSettingsThenPadState) {
  Start();
  WaitLinked();
  const std::vector<PspSimWrite> w = PspSimWrites();
  ASSERT_GE(w.size(), 3u);
  EXPECT_EQ(w[0].kind, "hello_probe");
  EXPECT_EQ(w[0].ep, 2);
  EXPECT_EQ(w[1].kind, "hello_reply");
  EXPECT_EQ(w[2].kind, "settings");
  EXPECT_EQ(w[2].ep, 3);
  EXPECT_EQ(w[2].v1, 0x10010001u);
  EXPECT_EQ(w[2].v2, 0x00004058u);
  EXPECT_EQ(w[2].bytes, Words({LinkMagicAsync, 4, CommandMagic, 1, 0x10010001, 0x00004058}));
  EXPECT_EQ(testLink.dispOn.load(), 1);

  SendPadState();  // as the start leaves the pad: nothing pressed, stick centred
  // A newer state replaces one the sender has not written yet: let it write the first.
  ASSERT_TRUE(SimWait([](const PspSimCounters& c) { return c.padCommands >= 1; }));
  SetPadButtons(PadState, 0x00008001);
  SetPadAnalog(PadState, 0x1FF, 0x180);
  EXPECT_EQ(PadState.padAnalogX, 0xFF);
  EXPECT_EQ(PadState.padAnalogY, 0x80);
  SendPadState();
  ASSERT_TRUE(SimWait([](const PspSimCounters& c) { return c.padCommands >= 2; }));
  const std::vector<PspSimWrite> pads = WritesOf("pad");
  ASSERT_EQ(pads.size(), 2u);
  EXPECT_EQ(pads[0].v1, 0u);
  EXPECT_EQ(pads[0].v2, 0x00800080u);
  EXPECT_EQ(pads[1].v1, 0x00008001u);
  EXPECT_EQ(pads[1].v2, 0x008000FFu);
}

// The input reader maps each change it reads and posts it: a key's press and its release
// each reach the PSP as soon as posted, and no post that changes nothing writes a command.
TEST_F(LinkThreadTest, EachMappedChangeIsWrittenWhenPosted) {
  Start();
  WaitLinked();
  InputDevices input;
  SettingData.keyEnable = 1;
  SettingData.keyAssign[0] = 0x2D;  // DIK_X
  const uint32_t button = 1u << PadSlotBits[0];
  const bool pressed[] = {false, true, true, false};
  int64_t pads = 0;
  for (bool down : pressed) {
    input.keyState[0x2D] = down ? 0x80 : 0;
    UpdatePad(input, PadState);
    testLink.PostPadChange(PadState.padButtons, PadState.padAnalogX, PadState.padAnalogY);
    pads++;
    ASSERT_TRUE(SimWait([&](const PspSimCounters& c) { return c.padCommands >= pads; }));
    EXPECT_EQ(WritesOf("pad").back().v1 & button, down ? button : 0u) << pads;
  }
}

// A hello reply counts only when all 12 bytes went: libusb-win32 returns 0 for one it could
// not submit, and a short count is no reply. No settings follow it, the link stays, and the
// next hello is answered.
std::atomic<int> replyResult{0};
int ReplyFailingWrite(usb_dev_handle* h, int ep, char* b, int n, int t) {
  if (ep == HelloEndpoint && n == HelloReplyBytes && replyResult.load() != HelloReplyBytes)
    return replyResult.load();
  return PspSimUsbApi().usb_bulk_write(h, ep, b, n, t);
}

TEST_F(LinkThreadTest, AHelloReplyThatDidNotGoWholeIsNoAnswer) {
  UsbApi api = SpyApi();
  api.usb_bulk_write = ReplyFailingWrite;
  for (int result : {0, 8}) {
    replyResult.store(result);
    testLink.Reset();
    ASSERT_TRUE(PspSimConfigure("fps 0"));
    ASSERT_TRUE(testLink.Start(api, QuickTimings()));
    ASSERT_TRUE(SimWait([](const PspSimCounters& c) { return c.helloProbes == 1; }));
    Marker("after the hello " + std::to_string(result));
    EXPECT_EQ(testLink.dispOn.load(), 0) << result;
    EXPECT_EQ(PspSimGetCounters().settingsCommands, 0) << result;
    EXPECT_EQ(testLink.up.load(), 1) << result;
    replyResult.store(HelloReplyBytes);
    PspSimInjectPacket(Words({LinkMagicHello, HelloCode, 0}));
    WaitLinked();
    EXPECT_EQ(testLink.dispOn.load(), 1);
    testLink.Stop();
  }
}

TEST_F(LinkThreadTest, StartDispOffSendsSettingsWithTransferOff) {
  SettingData.startDispOff = 1;
  SettingData.debugMode = 1;
  Start("fps 60");
  WaitLinked();
  EXPECT_EQ(testLink.dispOn.load(), 0);
  EXPECT_EQ(WritesOf("settings").at(0).v1, 0x10018000u);
  // A second hello from the PSP is answered again with the settings.
  PspSimInjectPacket(Words({LinkMagicHello, HelloCode, 0}));
  WaitLinked(2);
  EXPECT_EQ(testLink.dispOn.load(), 0);
  EXPECT_EQ(testLink.mailbox.Number(), 0u);  // transfer stays off: no frame came
}

TEST_F(LinkThreadTest, ToggleDisplayFlipsAndSendsWhileLinked) {
  Start();
  WaitLinked();
  testLink.ToggleDisplay();
  testLink.ToggleDisplay();
  ASSERT_TRUE(SimWait([](const PspSimCounters& c) { return c.settingsCommands >= 3; }));
  const std::vector<PspSimWrite> s = WritesOf("settings");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[1].v1, 0x10010000u);
  EXPECT_EQ(s[2].v1, 0x10010001u);
  EXPECT_EQ(testLink.dispOn.load(), 1);
}

TEST_F(LinkThreadTest, SendsNothingWhileNotLinked) {
  Start();
  WaitLinked();
  testLink.Stop();  // the link is down from here on
  ASSERT_EQ(testLink.up.load(), 0);
  const size_t before = PspSimWrites().size();
  ASSERT_EQ(testLink.dispOn.load(), 1);
  testLink.ToggleDisplay();
  EXPECT_EQ(testLink.dispOn.load(), 0);
  testLink.ToggleDisplay();
  EXPECT_EQ(testLink.dispOn.load(), 1);
  SendPadState();
  testLink.SendSettings();
  EXPECT_EQ(PspSimWrites().size(), before);
}

// Packets the link must ignore: no reply, no text, no data phase read (a data phase read
// would swallow the marker after it), and the link stays.
TEST_F(LinkThreadTest, MalformedPacketsAreIgnored) {
  Start();
  WaitLinked();
  const struct {
    const char* name;
    Bytes packet;
  } cases[] = {
      {"hello of 11 bytes", [] {
         Bytes p = Words({LinkMagicHello, HelloCode, 0});
         p.resize(11);
         return p;
       }()},
      {"hello with another word 1", Words({LinkMagicHello, 0x12345678, 0})},
      {"async of 23 bytes", [] {
         Bytes p = Words({LinkMagicAsync, 1, 0, 1, 0});
         p.insert(p.end(), {'A', 'B', 'C'});
         return p;
       }()},
      {"async with word 3 = 2", [] {
         Bytes p = TextPacket("NOT A TEXT");
         p[12] = 2;
         return p;
       }()},
      {"bulk header of 11 bytes", [] {
         Bytes p = Words({LinkMagicBulk, 1, 1000});
         p.resize(11);
         return p;
       }()},
      {"unknown magic", Words({0x12345678, 1, 2, 3})},
      {"bulk magic alone (4 bytes, the least that keeps the link)", Words({LinkMagicBulk})},
  };
  int index = 0;
  for (const auto& c : cases) {
    PspSimInjectPacket(c.packet);
    Marker("after " + std::to_string(index++));
  }
  const PspSimCounters after = PspSimGetCounters();
  EXPECT_EQ(after.helloReplies, 1) << "a malformed hello was answered";
  EXPECT_EQ(after.closes, 0);
  EXPECT_EQ(linkfakes::PrintedTexts().size(), std::size(cases));
  EXPECT_EQ(testLink.mailbox.Number(), 0u);
  EXPECT_EQ(testLink.mailbox.Mode(), NoFrame);
}

TEST_F(LinkThreadTest, TextEndsAtZeroOrAtTheEndOfThePacket) {
  Start();
  WaitLinked();
  Bytes withJunk = TextPacket("HELLO");
  withJunk.insert(withJunk.end(), {'J', 'U', 'N', 'K', 0});
  PspSimInjectPacket(withJunk);
  Bytes unterminated = Words({LinkMagicAsync, 1, 0, TextMessageKind, 0, 0});
  const std::string full(PacketBufferBytes - TextOffset, 'x');  // fills the read buffer
  unterminated.insert(unterminated.end(), full.begin(), full.end());
  PspSimInjectPacket(unterminated);
  PspSimInjectPacket(Words({LinkMagicAsync, 1, 0, TextMessageKind, 0, 0}));  // 24 bytes, no text
  Marker("end");
  const std::vector<std::string> t = linkfakes::PrintedTexts();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], "HELLO");
  EXPECT_EQ(t[1], full);
  EXPECT_EQ(t[2], "");
}

// --- frames ---

TEST_F(LinkThreadTest, StreamedFramesArriveWhole) {
  Start("fps 240\nformat 3");
  WaitLinked();
  ASSERT_TRUE(WaitFor([] { return testLink.mailbox.Number() >= 5; }));
  const FrameView f = testLink.mailbox.Take();
  EXPECT_EQ(f.mode, 0x33u);
  const Bytes expected = PspSimFrameData(f.mode, f.number);
  ASSERT_EQ(expected.size(), 16 + FrameBufferBytes);
  EXPECT_EQ(0, std::memcmp(f.pixels, expected.data() + 16, FrameBufferBytes));
}

TEST_F(LinkThreadTest, DataPhaseIsReadInPiecesOfAtMost64KiB) {
  Start();
  WaitLinked();
  const uint32_t size = 3 * 65536 + 100;
  const Bytes data = DataPhase(0x11, 42, Pattern(size - 16, 1));
  ClearReadSizes();  // the packet read that takes the header is already waiting
  InjectFrame(data);
  Marker("done");
  std::vector<int> sizes = ReadSizes();
  // Packet reads that timed out before the header came, and the one that takes it.
  while (!sizes.empty() && sizes.front() == 512) sizes.erase(sizes.begin());
  const std::vector<int> expected = {65536, 65536, 65536, 100, 512};
  ASSERT_GE(sizes.size(), expected.size());
  EXPECT_EQ(std::vector<int>(sizes.begin(), sizes.begin() + 5), expected);
  EXPECT_EQ(testLink.mailbox.Number(), 42u);
  EXPECT_EQ(testLink.mailbox.Mode(), 0x11u);
  EXPECT_EQ(0, std::memcmp(FramePixels().data(), data.data() + 16, size - 16));
}

// The main loop may wait for a hand-off: the hook runs once when the link comes up, and once
// per frame handed over, after the frame is in the mailbox and its lock is free again, and
// not for a frame dropped whole.
std::atomic<int> hookCalls{0};
std::atomic<uint32_t> hookSawNumber{0};
std::atomic<bool> hookFoundLockFree{true};
void RecordHandOff(void*) {
  hookCalls++;
  hookSawNumber.store(testLink.mailbox.Number());
  // The hook runs on the link thread: with the lock still held there, a reader would wait.
  std::atomic<bool> read{false};
  std::thread reader([&] {
    testLink.mailbox.Take();
    read.store(true);
  });
  for (int ms = 0; ms < 2000 && !read.load(); ms++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!read.load()) {
    hookFoundLockFree.store(false);
    reader.detach();
    return;
  }
  reader.join();
}

TEST_F(LinkThreadTest, HandOffHookRunsAtTheLinkAndOncePerFrameAfterTheHandOff) {
  static const Link::HandOffHook hook = {RecordHandOff, nullptr};
  testLink.handOffHook.store(&hook);
  Start();
  WaitLinked();
  InjectFrame(DataPhase(0x00, 7, Pattern(2000, 1)));
  Marker("first");
  EXPECT_EQ(hookCalls.load(), 2);
  EXPECT_EQ(hookSawNumber.load(), 7u);
  InjectFrame(DataPhase(0x00, 99, Pattern(2 * ReceiveBufferBytes - 16, 9)));  // dropped
  InjectFrame(DataPhase(0x00, 8, Pattern(2000, 2)));
  Marker("second");
  EXPECT_EQ(hookCalls.load(), 3);
  EXPECT_EQ(hookSawNumber.load(), 8u);
  EXPECT_TRUE(hookFoundLockFree.load());
  testLink.handOffHook.store(nullptr);
}

// Frames whose sizes do not fit: an announced data phase beyond a mailbox buffer is read and
// dropped; a pixel count beyond FrameBuffer or beyond the bytes that came is cut.
TEST_F(LinkThreadTest, OversizeFramesAreSkippedOrCut) {
  Start();
  WaitLinked();
  const Bytes first = DataPhase(0x00, 1, Pattern(2000, 7));
  InjectFrame(first);
  Marker("first");
  ASSERT_EQ(testLink.mailbox.Number(), 1u);
  const uint32_t handOffs = testLink.mailbox.HandOffs();

  // 2 MiB announced and sent: skipped whole, the packets after it are read as packets.
  const Bytes huge = DataPhase(0x00, 99, Pattern(2 * ReceiveBufferBytes - 16, 9));
  InjectFrame(huge);
  Marker("huge");
  EXPECT_EQ(testLink.mailbox.Number(), 1u);
  EXPECT_EQ(0, std::memcmp(FramePixels().data(), first.data() + 16, 2000));
  EXPECT_EQ(testLink.mailbox.HandOffs(), handOffs);

  // P far beyond FrameBuffer: cut to FrameBuffer.
  const Bytes bigP = DataPhase(0x33, 2, Pattern(FrameBufferBytes + 100, 3), 0x7FFFFFF0);
  InjectFrame(bigP);
  Marker("big P");
  EXPECT_EQ(testLink.mailbox.Number(), 2u);
  EXPECT_EQ(0, std::memcmp(FramePixels().data(), bigP.data() + 16, FrameBufferBytes));

  // P says a whole frame, 1000 pixel bytes came: those are copied, the rest stays.
  const Bytes pixels = FramePixels();
  const Bytes before(pixels.begin() + 1000, pixels.end());
  const Bytes partial = DataPhase(0x33, 3, Pattern(1000, 5), FrameBufferBytes);
  InjectFrame(partial);
  Marker("partial");
  EXPECT_EQ(testLink.mailbox.Number(), 3u);
  EXPECT_EQ(0, std::memcmp(FramePixels().data(), partial.data() + 16, 1000));
  EXPECT_EQ(0, std::memcmp(FramePixels().data() + 1000, before.data(), before.size()));

  // A data phase too short for its FrameHeader hands nothing over.
  InjectFrame(Words({0, 0x22, 0}));
  Marker("header cut");
  EXPECT_EQ(testLink.mailbox.Number(), 3u);
  EXPECT_EQ(testLink.mailbox.Mode(), 0x33u);
  EXPECT_EQ(testLink.mailbox.HandOffs(), handOffs + 2);

  // New pixels under the same frame number are handed over and counted, so that the
  // conversion does not take them for the frame it already shows.
  const Bytes repeat = DataPhase(0x33, 3, Pattern(1000, 6), 1000);
  InjectFrame(repeat);
  Marker("repeat");
  EXPECT_EQ(testLink.mailbox.HandOffs(), handOffs + 3);
  EXPECT_EQ(0, std::memcmp(FramePixels().data(), repeat.data() + 16, 1000));

  const PspSimCounters c = PspSimGetCounters();
  EXPECT_EQ(c.bigReads, 0);
  EXPECT_EQ(c.closes, 0);
}

// A mailbox buffer's size is the largest data phase taken: one of exactly that size is read
// whole and handed over; one byte more is read to its end into scratch and dropped, and the
// mailbox keeps the frame before it.
TEST_F(LinkThreadTest, DataPhaseOfTheReceiveBufferIsTakenAndOneByteMoreIsDropped) {
  Start();
  WaitLinked();
  const Bytes exact = DataPhase(0x33, 10, Pattern(ReceiveBufferBytes - 16, 4), FrameBufferBytes);
  ASSERT_EQ(exact.size(), ReceiveBufferBytes);
  InjectFrame(exact);
  Marker("exact");
  ASSERT_EQ(testLink.mailbox.Number(), 10u);
  EXPECT_EQ(0, std::memcmp(FramePixels().data(), exact.data() + 16, FrameBufferBytes));
  const uint32_t handOffs = testLink.mailbox.HandOffs();

  const Bytes over = DataPhase(0x22, 11, Pattern(ReceiveBufferBytes - 15, 5), FrameBufferBytes);
  InjectFrame(over);
  Marker("one byte more");  // read as a packet: the whole phase was taken off the link
  EXPECT_EQ(testLink.mailbox.Number(), 10u);
  EXPECT_EQ(testLink.mailbox.Mode(), 0x33u);
  EXPECT_EQ(testLink.mailbox.HandOffs(), handOffs);
  EXPECT_EQ(0, std::memcmp(FramePixels().data(), exact.data() + 16, FrameBufferBytes));

  // An empty data phase after it republishes the frame before the dropped one.
  PspSimInjectPacket(Words({LinkMagicBulk, 1, 0}));
  Marker("again");
  EXPECT_EQ(testLink.mailbox.Number(), 10u);
  EXPECT_EQ(testLink.mailbox.HandOffs(), handOffs + 1);
  EXPECT_EQ(0, std::memcmp(FramePixels().data(), exact.data() + 16, FrameBufferBytes));
  EXPECT_EQ(PspSimGetCounters().closes, 0);
}

// The FrameHeader is 16 bytes: a data phase of exactly those hands over its mode and
// number with no pixels; one byte less hands nothing over.
TEST_F(LinkThreadTest, DataPhaseOfJustTheFrameHeaderHandsOverModeAndNumber) {
  Start();
  WaitLinked();
  const Bytes first = DataPhase(0x11, 1, Pattern(3000, 8));
  InjectFrame(first);
  Marker("first");
  ASSERT_EQ(testLink.mailbox.Number(), 1u);

  Bytes cut = DataPhase(0x22, 2, {}, 0);
  cut.resize(15);
  InjectFrame(cut);
  Marker("15 bytes");
  EXPECT_EQ(testLink.mailbox.Number(), 1u);
  EXPECT_EQ(testLink.mailbox.Mode(), 0x11u);

  InjectFrame(DataPhase(0x33, 3, {}, 3000));  // P says 3000, none came
  Marker("16 bytes");
  EXPECT_EQ(testLink.mailbox.Number(), 3u);
  EXPECT_EQ(testLink.mailbox.Mode(), 0x33u);
  EXPECT_EQ(0, std::memcmp(FramePixels().data(), first.data() + 16, 3000));
}

// A library that reports more bytes than a read asked for is not believed: a packet read
// that does drops the link rather than reading past the packet buffer, and a piece of a data
// phase counts only the bytes asked for.
std::atomic<int> overReportReadOf{0};  // the next read of this size that fills it reports one more
int OverReportingRead(usb_dev_handle* h, int ep, char* b, int n, int t) {
  const int r = PspSimUsbApi().usb_bulk_read(h, ep, b, n, t);
  int size = n;
  if (r == n && overReportReadOf.compare_exchange_strong(size, 0)) return n + 1;
  return r;
}

TEST_F(LinkThreadTest, ReadsReportingMoreThanAskedAreNotBelieved) {
  static const UsbApi api = [] {
    UsbApi a = PspSimUsbApi();
    a.usb_bulk_read = OverReportingRead;
    return a;
  }();
  std::string errors;
  ASSERT_TRUE(PspSimConfigure("fps 0", &errors)) << errors;
  ASSERT_TRUE(testLink.Start(api, QuickTimings()));
  WaitLinked();

  // Frame 1 fills FrameBuffer; frame 2 leaves other bytes in its data phase but keeps only
  // 10; frame 3 is a 1000-byte data phase whose read reports 1001: its 984 pixel bytes are
  // copied, and not the stale byte after them.
  const Bytes first = DataPhase(0x00, 1, Pattern(2000, 7));
  InjectFrame(first);
  const Bytes second = DataPhase(0x00, 2, Pattern(3000, 9), 10);
  InjectFrame(second);
  Marker("two frames");
  ASSERT_NE(first[16 + 984], second[16 + 984]);
  const Bytes third = DataPhase(0x00, 3, Pattern(1000 - 16, 5), 2000);
  overReportReadOf.store(1000);
  InjectFrame(third);
  Marker("third");
  EXPECT_EQ(overReportReadOf.load(), 0) << "the data phase was not read as one piece";
  EXPECT_EQ(testLink.mailbox.Number(), 3u);
  EXPECT_EQ(0, std::memcmp(FramePixels().data(), third.data() + 16, 984));
  EXPECT_EQ(0, std::memcmp(FramePixels().data() + 984, first.data() + 16 + 984, 1000));
  EXPECT_EQ(PspSimGetCounters().closes, 0);

  Bytes full = Words({LinkMagicAsync, 1, 0, TextMessageKind, 0, 0});
  full.resize(PacketBufferBytes, 'x');  // no terminator up to the end of the buffer
  linkfakes::ClearPrintedTexts();
  overReportReadOf.store(PacketBufferBytes);
  PspSimInjectPacket(full);
  ASSERT_TRUE(SimWait([](const PspSimCounters& c) { return c.closes == 1; }));
  EXPECT_EQ(overReportReadOf.load(), 0);
  EXPECT_TRUE(linkfakes::PrintedTexts().empty());
  WaitLinked(2);
}

TEST_F(LinkThreadTest, EmptyDataPhaseRepublishesTheLastFrame) {
  Start();
  WaitLinked();
  PspSimInjectPacket(Words({LinkMagicBulk, 1, 0}));  // before any frame: nothing to publish
  Marker("nothing yet");
  EXPECT_EQ(testLink.mailbox.Mode(), NoFrame);

  const Bytes frame = DataPhase(0x22, 5, Pattern(4000, 2));
  InjectFrame(frame);
  Marker("frame");
  // Scribbled over as another frame would (the link thread waits for a packet meanwhile).
  const Bytes scribble(4000, 0xEE);
  testLink.mailbox.Publish(scribble.data(), 4000, NoFrame, 0);
  PspSimInjectPacket(Words({LinkMagicBulk, 1, 0}));
  Marker("again");
  EXPECT_EQ(testLink.mailbox.Number(), 5u);
  EXPECT_EQ(testLink.mailbox.Mode(), 0x22u);
  EXPECT_EQ(0, std::memcmp(FramePixels().data(), frame.data() + 16, 4000));
}

// A data phase cut short by a read error is handed over with what came; the next read
// fails too, the link drops and comes back with a new hello and new settings.
TEST_F(LinkThreadTest, DataPhaseCutShortIsHandedOverThenTheLinkDrops) {
  Start();
  WaitLinked();
  const Bytes data = DataPhase(0x00, 8, Pattern(200000, 4));
  PspSimInjectPacket(Words({LinkMagicBulk, 1, uint32_t(data.size())}));
  PspSimInjectStream(Bytes(data.begin(), data.begin() + 70000));
  ASSERT_TRUE(WaitFor([] { return testLink.mailbox.Number() == 8; }));
  EXPECT_EQ(0, std::memcmp(FramePixels().data(), data.data() + 16, 70000 - 16));
  PspSimInjectReadError(-5);
  WaitLinked(2);
  const PspSimCounters c = PspSimGetCounters();
  EXPECT_EQ(c.releases, 1);
  EXPECT_EQ(c.resets, 1);
  EXPECT_EQ(c.closes, 1);
  EXPECT_EQ(c.helloReplies, 2);
}

// --- faults ---

TEST_F(LinkThreadTest, TimeOutsKeepTheLink) {
  Start();
  WaitLinked();
  ASSERT_TRUE(SimWait([](const PspSimCounters& c) { return c.readTimeouts >= 2; }));
  EXPECT_EQ(testLink.up.load(), 1);
  EXPECT_EQ(PspSimGetCounters().closes, 0);
}

TEST_F(LinkThreadTest, ErrorsAndShortPacketsDropTheLink) {
  Start();
  WaitLinked();
  const struct {
    const char* name;
    std::function<void()> fault;
  } cases[] = {
      {"read error", [] { PspSimInjectReadError(-5); }},
      {"no device", [] { PspSimInjectReadError(-19); }},
      {"empty packet", [] { PspSimInjectPacket({}); }},
      {"3-byte packet", [] { PspSimInjectPacket({0x13, 0x08, 0x2F}); }},
  };
  int64_t settings = 1;
  for (const auto& c : cases) {
    const int64_t closes = PspSimGetCounters().closes;
    c.fault();
    ASSERT_TRUE(SimWait([&](const PspSimCounters& k) { return k.closes == closes + 1; }))
        << c.name;
    WaitLinked(++settings);
  }
  const PspSimCounters k = PspSimGetCounters();
  EXPECT_EQ(k.releases, 4);
  EXPECT_EQ(k.resets, 4);
  EXPECT_EQ(k.openHandles, 1);
}

TEST_F(LinkThreadTest, SearchSurvivesFailingDevicesAndProbes) {
  Start("fps 0\nopen_fail 2\nconfig_fail 2\nclaim_fail 2\nprobe_fail 2");
  WaitLinked();
  const PspSimCounters c = PspSimGetCounters();
  EXPECT_EQ(c.helloProbes, 1);  // the failed probes are not counted as taken
  EXPECT_EQ(c.resets, 2);       // each failed probe dropped the device
  EXPECT_EQ(c.openHandles, 1);  // every handle of a failed attempt was closed
  EXPECT_EQ(c.foreignOpens, 0);
}

TEST_F(LinkThreadTest, UnplugAndReplugBringTheLinkBack) {
  Start();
  WaitLinked();
  PspSimUnplug();
  ASSERT_TRUE(WaitFor([] { return testLink.up.load() == 0; }));
  ASSERT_TRUE(SimWait([](const PspSimCounters& c) { return c.openHandles == 0; }));
  PspSimReplug();
  WaitLinked(2);
  EXPECT_EQ(WritesOf("settings").back().v1, 0x10010001u);
}

// --- start and stop ---

// Stops in one state; true when the thread ended within a bound far above a read time-out.
bool StopsInTime() {
  testing::internal::CaptureStdout();
  auto done = std::async(std::launch::async, [] { testLink.Stop(); });
  const bool stopped = done.wait_for(std::chrono::seconds(8)) == std::future_status::ready;
  if (!stopped) done.wait();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Waiting for usbhostfs exit...\n");
  EXPECT_EQ(testLink.state.load(), LinkStopped);
  EXPECT_EQ(testLink.up.load(), 0);
  EXPECT_EQ(PspSimGetCounters().openHandles, 0);
  return stopped;
}

// Walks over the bus: each begins with usb_find_busses.
std::atomic<int> walks{0};
int CountingFindBusses() {
  walks++;
  return PspSimUsbApi().usb_find_busses();
}
const UsbApi& WalkCountingApi() {
  static const UsbApi api = [] {
    UsbApi a = SpyApi();
    a.usb_find_busses = CountingFindBusses;
    return a;
  }();
  return api;
}

TEST(LinkSearch, RestsDoubleUpToTheirLongest) {
  const struct {
    int32_t first, most, seenMost, emptyWalks;
    bool seen;
    int32_t ms;
  } cases[] = {
      {25, 4000, 200, 1, false, 25}, {25, 4000, 200, 2, false, 50},
      {25, 4000, 200, 4, false, 200}, {25, 4000, 200, 8, false, 3200},
      {25, 4000, 200, 16, false, 4000},
      // a PSP on the bus that could not be taken is tried again soon
      {25, 4000, 200, 3, true, 100}, {25, 4000, 200, 16, true, 200},
      {25, 100, 200, 16, true, 100},
      {60000, 60000, 60000, 16, false, 60000},  // rests that only a wake ends
      {1, 4, 4, 2, false, 2}, {1, 4, 4, 16, false, 4},
      {0x40000000, 0x7FFFFFFF, 0x7FFFFFFF, 16, false, 0x7FFFFFFF},  // no overflow
  };
  for (const auto& c : cases) {
    LinkTimings t;
    t.searchRestFirstMs = c.first;
    t.searchRestMaxMs = c.most;
    t.searchRestSeenMaxMs = c.seenMost;
    EXPECT_EQ(SearchRestMs(c.emptyWalks, t, c.seen), c.ms)
        << c.first << "/" << c.most << "/" << c.emptyWalks << (c.seen ? " seen" : "");
  }
  EXPECT_EQ(SearchRestMs(3), 100);  // the program's own rests
  EXPECT_EQ(SearchRestMs(16), 4000);
  EXPECT_EQ(SearchRestMs(16, LinkTimings{}, true), 200);
}

TEST_F(LinkThreadTest, SearchRestsWhileThereIsNoPsp) {
  PspSimConfigure("fps 0");
  PspSimUnplug();
  walks = 0;
  LinkTimings programRests = QuickTimings();
  programRests.searchRestFirstMs = SearchRestFirstMs;
  programRests.searchRestMaxMs = SearchRestMaxMs;
  ASSERT_TRUE(testLink.Start(WalkCountingApi(), programRests));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Rests of 25, 50, 100, 200, 400 ms...: a handful of walks a second, not one a millisecond.
  EXPECT_GE(walks.load(), 1);
  EXPECT_LE(walks.load(), 12);
  PspSimReplug();
  WaitLinked();
}

// Rests that only a wake ends within a test.
LinkTimings WakeOnlyRests() {
  LinkTimings t = QuickTimings();
  t.searchRestFirstMs = t.searchRestMaxMs = 60000;
  return t;
}

// Each wake ends one rest: a wake that stayed set would make every later rest end at once,
// and the search would walk the bus without a pause. Between wakes the walks are counted
// over a while in which a search that does not rest walks thousands of times.
TEST_F(LinkThreadTest, AWakeEndsTheSearchRestForAnArrivalAndForAStop) {
  PspSimConfigure("fps 0");
  PspSimUnplug();
  walks = 0;
  ASSERT_TRUE(testLink.Start(WalkCountingApi(), WakeOnlyRests()));
  ASSERT_TRUE(WaitFor([] { return walks.load() >= 1; }));
  PspSimReplug();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(PspSimGetCounters().opens, 0);  // resting: the PSP is not seen yet
  testLink.WakeSearch();                          // the system says a device arrived
  WaitLinked();
  EXPECT_EQ(walks.load(), 2);

  PspSimUnplug();  // the link drops, and the search rests again
  ASSERT_TRUE(WaitFor([] { return testLink.up.load() == 0 && walks.load() >= 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(walks.load(), 3) << "the rest after the wake's walk ended by itself";
  testLink.WakeSearch();  // a device that is not the PSP came: one walk, then a rest again
  ASSERT_TRUE(WaitFor([] { return walks.load() >= 4; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(walks.load(), 4);
  EXPECT_TRUE(StopsInTime());
}

// The stop's wake comes while the thread is linked, not resting: the next run must not take
// it for a device that arrived, or its first rest would end at once.
TEST_F(LinkThreadTest, AStopsWakeDoesNotEndTheNextRunsFirstRest) {
  Start("fps 0", WakeOnlyRests());
  WaitLinked();
  EXPECT_TRUE(StopsInTime());
  PspSimUnplug();
  walks = 0;
  ASSERT_TRUE(testLink.Start(WalkCountingApi(), WakeOnlyRests()));
  ASSERT_TRUE(WaitFor([] { return walks.load() >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(walks.load(), 1);
}

// A long search has grown the rests to their longest; once the PSP was found, the search
// after its link drops starts again from the shortest rest, so a PSP plugged in again is
// taken at once rather than after the longest rest (here a minute).
TEST_F(LinkThreadTest, AfterALinkTheSearchRestsStartShortAgain) {
  PspSimConfigure("fps 0");
  PspSimUnplug();
  LinkTimings t = QuickTimings();
  t.searchRestFirstMs = 30;
  t.searchRestMaxMs = 60000;
  walks = 0;
  ASSERT_TRUE(testLink.Start(WalkCountingApi(), t));
  for (int w = 1; w <= 16; w++) {  // each wake ends one rest: 16 empty walks, the longest rest
    ASSERT_TRUE(WaitFor([&] { return walks.load() >= w; }));
    testLink.WakeSearch();
  }
  PspSimReplug();
  testLink.WakeSearch();
  WaitLinked();
  const int linkedWalks = walks.load();
  PspSimUnplug();
  ASSERT_TRUE(WaitFor([&] { return testLink.up.load() == 0 && walks.load() > linkedWalks; }));
  PspSimReplug();  // the search rests after an empty walk: the first rest after a link
  WaitLinked(2);
  EXPECT_TRUE(StopsInTime());
}

// A damaged bus list, each bus and device its own successor: every walk ends after a bounded
// number of entries, so the search goes on resting and walking, and a stop is seen.
usb_bus cyclicBus;
usb_device cyclicDevice;
usb_bus* CyclicBusses() {
  cyclicDevice.next = &cyclicDevice;
  cyclicDevice.descriptor.idVendor = 0x046D;  // not the PSP
  cyclicDevice.descriptor.idProduct = 0xC077;
  cyclicBus.next = &cyclicBus;
  cyclicBus.devices = &cyclicDevice;
  return &cyclicBus;
}

TEST_F(LinkThreadTest, ACyclicBusListDoesNotHoldTheSearch) {
  static const UsbApi api = [] {
    UsbApi a = WalkCountingApi();
    a.usb_get_busses = CyclicBusses;
    return a;
  }();
  PspSimConfigure("fps 0");
  walks = 0;
  ASSERT_TRUE(testLink.Start(api, QuickTimings()));
  EXPECT_TRUE(WaitFor([] { return walks.load() >= 3; })) << "a walk never ended";
  EXPECT_TRUE(StopsInTime());
  EXPECT_EQ(PspSimGetCounters().opens, 0);
}

// No PSP from the start (unplugged before the thread runs, which might otherwise find it
// first on a busy machine): the stop comes while the thread searches.
TEST_F(LinkThreadTest, StopWhileSearching) {
  PspSimConfigure("fps 0");
  PspSimUnplug();
  walks = 0;
  ASSERT_TRUE(testLink.Start(WalkCountingApi(), QuickTimings()));
  ASSERT_TRUE(WaitFor([] { return walks.load() >= 2; }));
  EXPECT_TRUE(StopsInTime());
  EXPECT_EQ(PspSimGetCounters().opens, 0);
}

TEST_F(LinkThreadTest, StopWhileIdle) {
  Start();
  WaitLinked();
  EXPECT_TRUE(StopsInTime());
  EXPECT_EQ(PspSimGetCounters().resets, 1);
}

TEST_F(LinkThreadTest, StopWhileFramesStream) {
  Start("fps 1000");
  WaitLinked();
  ASSERT_TRUE(WaitFor([] { return testLink.mailbox.Number() >= 3; }));
  EXPECT_TRUE(StopsInTime());
}

TEST_F(LinkThreadTest, StopWhileProbesFail) {
  Start("fps 0\nprobe_fail 1000000");
  ASSERT_TRUE(SimWait([](const PspSimCounters& c) { return c.resets >= 3; }));
  EXPECT_TRUE(StopsInTime());
}

TEST_F(LinkThreadTest, StopWithoutAThreadReturnsAtOnce) {
  testing::internal::CaptureStdout();
  testLink.Stop();  // never started
  EXPECT_EQ(testLink.state.load(), LinkNotStarted);

  PspSimConfigure("fps 0");
  testLink.worker.spawner = [](std::thread&, Worker&) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  ErrorReason why;
  EXPECT_FALSE(testLink.Start(SpyApi(), QuickTimings(), why));
  EXPECT_STREQ(why.part, "Quovix");  // the link thread: "Quovix Error1 (0x0000000B)"
  EXPECT_EQ(why.step, 1);
  EXPECT_EQ(why.code, uint32_t(EAGAIN));
  EXPECT_EQ(testLink.state.load(), LinkNotStarted);
  testLink.Stop();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(PspSimGetCounters().opens, 0);
}

}  // namespace

namespace {

// --- soak ---

// Stops the link on another thread; false if it did not return within a bound far above a
// read time-out.
bool StopReturns() {
  auto done = std::async(std::launch::async, [] { testLink.Stop(); });
  const bool stopped = done.wait_for(std::chrono::seconds(8)) == std::future_status::ready;
  done.wait();
  return stopped && testLink.state.load() == LinkStopped;
}

// 100,000 frames through the simulated PSP, then 1,000 unplug and replug cycles with the pad
// state sent meanwhile and a stop and restart every 100 cycles. LeakSanitizer checks at exit
// that nothing of it leaks.
TEST_F(LinkThreadTest, SoakOfFramesAndReplugs) {
  Start();
  WaitLinked();
  constexpr uint32_t Frames = 100000;
  constexpr uint32_t Batch = 500;
  const Bytes pixels = Pattern(960, 11);
  for (uint32_t first = 1; first <= Frames; first += Batch) {
    for (uint32_t n = first; n < first + Batch; n++) InjectFrame(DataPhase(0x00, n, pixels));
    const uint32_t last = first + Batch - 1;
    ASSERT_TRUE(WaitFor([&] { return testLink.mailbox.Number() == last; }, 20000)) << last;
  }
  EXPECT_EQ(0, std::memcmp(FramePixels().data(), pixels.data(), pixels.size()));

  constexpr int Cycles = 1000;
  for (int cycle = 1; cycle <= Cycles; cycle++) {
    const int64_t settings = PspSimGetCounters().settingsCommands;
    PspSimUnplug();
    SendPadState();
    ASSERT_TRUE(WaitFor([] { return testLink.up.load() == 0; })) << cycle;
    PspSimReplug();
    if (cycle % 100 == 0) {
      ASSERT_TRUE(StopReturns()) << cycle;
      ASSERT_EQ(PspSimGetCounters().openHandles, 0);
      ASSERT_TRUE(testLink.Start(SpyApi(), QuickTimings()));
    }
    ASSERT_TRUE(SimWait([&](const PspSimCounters& c) {
      return c.linked && c.settingsCommands > settings;
    })) << cycle;
    SendPadState();
  }
  ASSERT_TRUE(StopReturns());
  const PspSimCounters c = PspSimGetCounters();
  EXPECT_EQ(c.openHandles, 0);
  EXPECT_EQ(c.opens, c.closes);
  EXPECT_GE(c.helloReplies, Cycles + 1);
}

}  // namespace

// --- counters for the statistics panel ---

// Each frame handed over counts once, with how far its number advanced from the frame before
// it; a data phase that ended early or was too large to take counts as cut, and every byte
// read counts towards the throughput.
TEST_F(LinkThreadTest, CountsFramesTheirNumbersAndCutDataPhases) {
  const uint32_t ups = testLink.stats.linkUps.load(), frames = testLink.stats.frames.load();
  const uint32_t numbered = testLink.stats.numberedFrames.load();
  const uint32_t advance = testLink.stats.numberAdvance.load(), cut = testLink.stats.phasesCut.load();
  const uint32_t bytes = testLink.stats.bytesReceived.load();
  Start("fps 240\nstep 2\nframes 8\ncut at_frame 3\noversize at_frame 5 n 1100000");
  WaitLinked();
  ASSERT_TRUE(WaitFor([&] { return testLink.stats.frames.load() - frames == 7; }));
  Marker("done");
  EXPECT_EQ(testLink.stats.linkUps.load() - ups, 1u);
  EXPECT_EQ(testLink.stats.phasesCut.load() - cut, 2u);
  // What the link kept at its hello: counted from there, the link's counts hold all of its
  // frames however late they are first read.
  EXPECT_EQ(testLink.stats.phasesCut.load() - testLink.stats.cutAtLinkUp.load(), 2u);
  EXPECT_EQ(testLink.stats.numberedFrames.load() - testLink.stats.numberedAtLinkUp.load(), 6u);
  EXPECT_EQ(testLink.stats.numberAdvance.load() - testLink.stats.advanceAtLinkUp.load(), 14u);
  // Seven frames handed over (the oversized one is not), numbered 1, 3, ... 15 less one.
  EXPECT_EQ(testLink.stats.numberedFrames.load() - numbered, 6u);
  EXPECT_EQ(testLink.stats.numberAdvance.load() - advance, 14u);
  // Six whole frames and the cut one's 1016 bytes, the oversized phase and the headers.
  const uint32_t whole = 16 + FrameBufferBytes / 2;
  EXPECT_GE(testLink.stats.bytesReceived.load() - bytes, 6 * whole + 1016 + 1100000);
  EXPECT_LT(testLink.stats.bytesReceived.load() - bytes, 6 * whole + 1016 + 1100000 + 4096);
}
