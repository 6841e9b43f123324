// The simulated PSP as the link sees it through the libusb 0.1 table: the bus, the device
// rules, the hello exchange, frames in pieces, time-outs, the transfer bit, faults and the log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "psp_sim/psp_sim.h"
#include "support/temp_dir.h"
#include "video/convert.h"

namespace {

const UsbApi& U = PspSimUsbApi();
using Bytes = std::vector<uint8_t>;

uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes v;
  for (uint32_t w : words)
    for (int b = 0; b < 4; b++) v.push_back(uint8_t(w >> (8 * b)));
  return v;
}
int Write(usb_dev_handle* h, int ep, Bytes b) {
  return U.usb_bulk_write(h, ep, reinterpret_cast<char*>(b.data()), int(b.size()), 1000);
}
struct ReadResult {
  int result;
  Bytes bytes;
};
ReadResult Read(usb_dev_handle* h, int size, int timeoutMs = 1000) {
  Bytes b(size_t(size), 0xEE);
  const int r = U.usb_bulk_read(h, 0x81, reinterpret_cast<char*>(b.data()), size, timeoutMs);
  b.resize(r > 0 ? size_t(r) : 0);
  return {r, b};
}

const Bytes Probe = Words({0x782F0812});
const Bytes Reply = Words({0x782F0812, 0x8FFC0000, 0});
Bytes Settings(uint32_t v1, uint32_t v2 = 0x00004058) {
  return Words({0x782F0813, 4, 0x909ACCEF, 1, v1, v2});
}
Bytes Pad(uint32_t v1, uint32_t v2) { return Words({0x782F0813, 4, 0x909ACCEF, 2, v1, v2}); }

// Every device the walk sees, as VVVV:PPPP per bus.
std::vector<std::vector<std::string>> Walk() {
  std::vector<std::vector<std::string>> out;
  for (usb_bus* b = U.usb_get_busses(); b; b = b->next) {
    out.emplace_back();
    for (usb_device* d = b->devices; d; d = d->next) {
      char name[16];
      std::snprintf(name, sizeof name, "%04X:%04X", d->descriptor.idVendor, d->descriptor.idProduct);
      out.back().push_back(name);
    }
  }
  return out;
}

usb_device* FindPsp() {
  for (usb_bus* b = U.usb_get_busses(); b; b = b->next)
    for (usb_device* d = b->devices; d; d = d->next)
      if (d->descriptor.idVendor == 0x054C && d->descriptor.idProduct == 0x01C9) return d;
  return nullptr;
}

// Search and claim as the link does; null when there is no PSP on the bus.
usb_dev_handle* Claim() {
  U.usb_find_busses();
  U.usb_find_devices();
  usb_device* d = FindPsp();
  if (!d) return nullptr;
  usb_dev_handle* h = U.usb_open(d);
  if (!h) return nullptr;
  if (U.usb_set_configuration(h, 1) != 0 || U.usb_claim_interface(h, 0) != 0) {
    U.usb_close(h);
    return nullptr;
  }
  return h;
}

// Claim, probe, answer the hello and send settings with the given first value.
usb_dev_handle* Link(uint32_t settings1 = 0x10010001) {
  usb_dev_handle* h = Claim();
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(Write(h, 2, Probe), 4);
  ReadResult hello = Read(h, 512);
  EXPECT_EQ(hello.bytes, Reply);
  EXPECT_EQ(Write(h, 2, Reply), 12);
  EXPECT_EQ(Write(h, 3, Settings(settings1)), 24);
  return h;
}

// Reads one bulk frame: header, then the data phase in pieces of at most 65,536 bytes.
struct Frame {
  uint32_t n = 0, mode = 0, p = 0, bytes = 0;
  Bytes data;
  std::vector<int> pieces;
};
Frame ReadFrame(usb_dev_handle* h) {
  Frame f;
  for (int tries = 0; tries < 50; tries++) {
    ReadResult r = Read(h, 512);
    if (r.result == UsbTimedOut) continue;
    EXPECT_GE(r.result, 12);
    if (r.result < 12 || Word(r.bytes.data()) != 0x782F0814) continue;
    f.bytes = Word(r.bytes.data() + 8);
    f.data.resize(f.bytes);
    uint32_t done = 0;
    while (done < f.bytes) {
      const int ask = int(std::min<uint32_t>(f.bytes - done, 65536));
      const int got = U.usb_bulk_read(h, 0x81, reinterpret_cast<char*>(f.data.data() + done), ask, 10000);
      f.pieces.push_back(got);
      if (got != ask) break;
      done += uint32_t(got);
    }
    if (f.bytes >= 16) {
      f.mode = Word(f.data.data() + 4);
      f.p = Word(f.data.data() + 8);
      f.n = Word(f.data.data() + 12);
    }
    return f;
  }
  ADD_FAILURE() << "no frame";
  return f;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

class PspSim : public ::testing::Test {
 protected:
  void SetUp() override { PspSimReset(); }
  void TearDown() override { PspSimReset(); }
  TempWorkDir dir_;
};

TEST_F(PspSim, BusHoldsThePspBehindForeignDevicesOnTwoBusses) {
  EXPECT_EQ(U.usb_get_busses(), nullptr);  // nothing before usb_find_busses
  U.usb_init();
  EXPECT_GT(U.usb_find_busses(), 0);
  EXPECT_GT(U.usb_find_devices(), 0);
  EXPECT_EQ(Walk(), (std::vector<std::vector<std::string>>{{"046D:C077", "054C:0268"},
                                                            {"1234:01C9", "054C:01C9"}}));
  EXPECT_EQ(U.usb_find_devices(), 0);  // no change since
  usb_device* psp = FindPsp();
  ASSERT_NE(psp, nullptr);
  EXPECT_STREQ(psp->bus->dirname, "bus-1");

  PspSimUnplug();
  EXPECT_EQ(U.usb_find_devices(), 1);
  EXPECT_EQ(Walk()[1], std::vector<std::string>{"1234:01C9"});
  EXPECT_EQ(U.usb_open(psp), nullptr);  // a stale device record cannot be opened
  PspSimReplug();
  EXPECT_EQ(U.usb_find_devices(), 1);
  EXPECT_EQ(FindPsp(), psp);
}

// libusb-win32 has four negative results, and 0 for a transfer it cannot submit.
TEST(PspSimFaces, EveryReasonHasLibusbWin32sResult) {
  const struct {
    int reason, call, transfer;
  } cases[] = {
      {24, 24, 24},
      {0, 0, 0},
      {UsbTimedOut, UsbTimedOut, UsbTimedOut},
      {PspSimInvalid, -22, -22},
      {PspSimNoMemory, -12, -12},
      {PspSimNoDevice, -5, 0},
      {PspSimUnclaimed, -5, 0},
      {PspSimStall, -5, -5},
      {PspSimBusy, -5, -5},
      {PspSimAccess, -5, -5},
      {PspSimIoError, -5, -5},
      {-75, -5, -5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PspSimLibusb0Result(c.reason, false), c.call) << c.reason;
    EXPECT_EQ(PspSimLibusb0Result(c.reason, true), c.transfer) << c.reason;
  }
}

TEST_F(PspSim, OnlyConfigurationOneAndInterfaceZeroAreAccepted) {
  U.usb_find_busses();
  U.usb_find_devices();
  usb_dev_handle* h = U.usb_open(FindPsp());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(U.usb_claim_interface(h, 0), PspSimInvalid);  // not configured yet
  EXPECT_EQ(Write(h, 2, Probe), 0);  // not claimed yet: cannot be submitted
  EXPECT_EQ(U.usb_set_configuration(h, 2), PspSimInvalid);
  EXPECT_EQ(U.usb_set_configuration(h, 0), PspSimInvalid);
  EXPECT_EQ(U.usb_set_configuration(h, 1), 0);
  EXPECT_EQ(U.usb_claim_interface(h, 1), PspSimInvalid);
  EXPECT_EQ(U.usb_claim_interface(h, 0), 0);
  EXPECT_EQ(Write(h, 1, Probe), PspSimInvalid);  // no such OUT endpoint
  char buf[4];
  EXPECT_EQ(U.usb_bulk_read(h, 0x82, buf, 4, 10), PspSimInvalid);  // no such IN endpoint
  EXPECT_EQ(U.usb_bulk_read(h, 0x81, buf, 0, 10), PspSimInvalid);
  EXPECT_EQ(PspSimGetCounters().openHandles, 1);
  EXPECT_EQ(U.usb_release_interface(h, 0), 0);
  EXPECT_EQ(U.usb_close(h), 0);
  EXPECT_EQ(U.usb_close(h), PspSimInvalid);
  PspSimCounters c = PspSimGetCounters();
  EXPECT_EQ(c.openHandles, 0);
  EXPECT_EQ(c.foreignOpens, 0);
}

TEST_F(PspSim, HelloExchangeInOrderThenFramesAfterTheTransferBit) {
  usb_dev_handle* h = Claim();
  ASSERT_NE(h, nullptr);
  // Nothing is sent before the probe.
  EXPECT_EQ(Read(h, 512, 30).result, UsbTimedOut);
  ASSERT_EQ(Write(h, 2, Probe), 4);
  ReadResult hello = Read(h, 512);
  EXPECT_EQ(hello.bytes, Reply);  // HelloCommand: magic, hello code, 0
  ASSERT_EQ(Write(h, 2, Reply), 12);
  // Linked but transfer off: only time-outs.
  EXPECT_EQ(Read(h, 512, 50).result, UsbTimedOut);
  ASSERT_EQ(Write(h, 3, Settings(0x10010001)), 24);
  Frame f = ReadFrame(h);
  EXPECT_EQ(f.n, 1u);
  EXPECT_EQ(f.mode, 0x00u);
  EXPECT_EQ(f.p, 480u * 272 * 2);
  EXPECT_EQ(f.bytes, 16 + f.p);
  EXPECT_EQ(f.data, PspSimFrameData(0, 1, 0));
  EXPECT_EQ(ReadFrame(h).n, 2u);
  // Transfer off: no more frames; back on: they resume.
  ASSERT_EQ(Write(h, 3, Settings(0x10010000)), 24);
  // A frame whose header had already gone out is finished; after it only time-outs.
  uint32_t next = 3;
  ReadResult off = Read(h, 512, 100);
  if (off.result == 12 && Word(off.bytes.data()) == 0x782F0814) {
    Bytes rest(Word(off.bytes.data() + 8));
    for (uint32_t done = 0; done < rest.size();) {
      const int ask = int(std::min<size_t>(rest.size() - done, 65536));
      ASSERT_EQ(U.usb_bulk_read(h, 0x81, reinterpret_cast<char*>(rest.data() + done), ask, 10000), ask);
      done += uint32_t(ask);
    }
    EXPECT_EQ(Word(rest.data() + 12), 3u);
    next = 4;
    off = Read(h, 512, 100);
  }
  EXPECT_EQ(off.result, UsbTimedOut);
  ASSERT_EQ(Write(h, 3, Settings(0x10010001)), 24);
  EXPECT_EQ(ReadFrame(h).n, next);

  PspSimCounters c = PspSimGetCounters();
  EXPECT_EQ(c.helloProbes, 1);
  EXPECT_EQ(c.helloReplies, 1);
  EXPECT_EQ(c.settingsCommands, 3);
  EXPECT_EQ(c.framesSent, int(next));
  EXPECT_TRUE(c.linked);
  std::vector<PspSimWrite> w = PspSimWrites();
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[0].kind, "hello_probe");
  EXPECT_EQ(w[0].ep, 2);
  EXPECT_EQ(w[1].kind, "hello_reply");
  EXPECT_EQ(w[2].kind, "settings");
  EXPECT_EQ(w[2].ep, 3);
  EXPECT_EQ(w[2].v1, 0x10010001u);
  EXPECT_EQ(w[2].v2, 0x00004058u);
  EXPECT_EQ(w[2].bytes, Settings(0x10010001));
}

TEST_F(PspSim, ReadTimesOutOnlyAfterItsTimeOutAndWakesEarlyForData) {
  usb_dev_handle* h = Link(0x10010000);
  auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(Read(h, 512, 200).result, UsbTimedOut);
  EXPECT_GE(Seconds(t), 0.195);
  // A packet that arrives while the read waits ends the wait.
  std::thread injector([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PspSimInjectPacket(Words({0x782F0813, 1, 0, 1, 0, 0, 0x00434241}));
  });
  t = std::chrono::steady_clock::now();
  ReadResult r = Read(h, 512, 5000);
  injector.join();
  EXPECT_EQ(r.result, 28);
  EXPECT_LT(Seconds(t), 4.0);
  EXPECT_EQ(PspSimGetCounters().readTimeouts, 1);
}

TEST_F(PspSim, DataPhaseComesInTheReadersPieceSizes) {
  usb_dev_handle* h = Link(0x10010000);
  Bytes data(3 * 65536 + 100);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7);
  PspSimInjectPacket(Words({0x782F0814, 1, uint32_t(data.size())}));
  PspSimInjectStream(data);
  Frame f = ReadFrame(h);
  EXPECT_EQ(f.pieces, (std::vector<int>{65536, 65536, 65536, 100}));
  EXPECT_EQ(f.data, data);
  // Odd piece sizes are honoured too, and a packet read with a small buffer is cut.
  PspSimInjectStream(Bytes(10, 1));
  EXPECT_EQ(Read(h, 3).result, 3);
  EXPECT_EQ(Read(h, 100).result, 7);
}

TEST_F(PspSim, PixelFormatsFlagsAndFrameNumbering) {
  PspSimConfigure("fps 1000\nformat 3\ndisplay_format 1\nflags 0x300\nstart_frame 10\nstep 2\n"
                  "skip 14\ngap 1 4\n");
  usb_dev_handle* h = Link();
  std::vector<uint32_t> numbers;
  for (int i = 0; i < 5; i++) {
    Frame f = ReadFrame(h);
    numbers.push_back(f.n);
    EXPECT_EQ(f.mode, 0x331u);
    EXPECT_EQ(f.p, 480u * 272 * 4);
  }
  // slots 0-6 carry 10, 12, ..., 22; 14 is listed; slot 3 (16) falls in the gap.
  EXPECT_EQ(numbers, (std::vector<uint32_t>{10, 12, 18, 20, 22}));
}

TEST_F(PspSim, PictureCarriesTheFrameNumberAndEveryChannelBit) {
  for (uint32_t format = 0; format < 4; format++) {
    const uint32_t white = format == 3 ? 0xFFFFFFFFu : 0xFFFFu;
    const uint32_t n = 0xA5C3F1;
    for (int b = 0; b < 24; b++) {
      const uint32_t bit = (n >> (23 - b)) & 1;
      for (uint32_t y : {0u, 15u}) {
        EXPECT_EQ(PspSimPixel(format, b * 20, y, n), bit ? white : 0u);
        EXPECT_EQ(PspSimPixel(format, b * 20 + 19, y, n), bit ? white : 0u);
      }
    }
    uint32_t orBits = 0, andBits = 0xFFFFFFFF;
    for (uint32_t y = 16; y < 272; y++)
      for (uint32_t x = 0; x < 480; x++) {
        orBits |= PspSimPixel(format, x, y, 7);
        andBits &= PspSimPixel(format, x, y, 7);
      }
    EXPECT_EQ(orBits, white) << format;
    EXPECT_EQ(andBits, 0u) << format;
  }
  // Known values (the Python mirror checks the same ones).
  EXPECT_EQ(PspSimHash(0, 0, 0), 0u);
  EXPECT_NE(PspSimPixel(0, 100, 100, 1), PspSimPixel(0, 100, 100, 2));
}

// Digests of the converted picture of one frame per mode (texture 480 x 273, every texel
// 0x12345678 before): tests/system/test_psp_sim.py computes the same numbers from the Python
// mirror of the picture and of the conversion, so the two stay equal.
uint32_t ConvertedDigest(uint32_t mode, uint32_t n) {
  std::vector<uint8_t> frame = PspSimFrameData(mode, n);
  std::vector<uint8_t> buffer(480 * 272 * 4);
  std::memcpy(buffer.data(), frame.data() + 16, std::min(buffer.size(), frame.size() - 16));
  std::vector<uint32_t> texture(480 * 273, 0x12345678u);
  ConvertFramePlain(buffer.data(), mode, nullptr, texture.data(), 480);
  uint32_t h = 2166136261u;
  for (uint32_t t : texture)
    for (int b = 0; b < 4; b++) h = (h ^ uint8_t(t >> (8 * b))) * 16777619u;
  return h;
}

TEST(PspSimPicture, ConvertedPictureDigestsMatchThePythonMirror) {
  const struct {
    uint32_t mode, digest;
  } cases[] = {{0x000, 497768377u}, {0x111, 3455704269u}, {0x622, 2253862469u},
                 {0x433, 1088455072u}, {0x055, 1338561989u}};
  for (const auto& c : cases)
    EXPECT_EQ(ConvertedDigest(c.mode, 0x123456), c.digest) << std::hex << c.mode;
}

TEST_F(PspSim, PaceByPadsHoldsEachFrameUntilPassesAfterItOrItsTimeLimit) {
  PspSimConfigure("fps 1000\npace_by_pads 2 max_ms 60000\n");
  usb_dev_handle* h = Link();
  EXPECT_EQ(ReadFrame(h).n, 1u);
  // The reader is back, but no pass has sent its pad command yet: the next frame waits.
  EXPECT_EQ(Read(h, 512, 100).result, UsbTimedOut);
  EXPECT_EQ(Write(h, 3, Pad(0, 0)), 24);
  EXPECT_EQ(Read(h, 512, 100).result, UsbTimedOut);  // that pass may have begun before
  EXPECT_EQ(Write(h, 3, Pad(0, 0)), 24);
  EXPECT_EQ(ReadFrame(h).n, 2u);  // long before the time limit

  // Without passes a frame goes out once its time limit has passed.
  PspSimConfigure("fps 1000\npace_by_pads 2 max_ms 300\n");
  h = Link();
  EXPECT_EQ(ReadFrame(h).n, 1u);
  const auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(Read(h, 512, 5000).result, 12);
  EXPECT_GE(Seconds(t), 0.29);
  std::string errors;
  EXPECT_FALSE(PspSimConfigure("pace_by_pads 0\npace_by_pads 2 max_ms\n", &errors));
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
}

// With count_refreshes the numbers are the display's refreshes since the first frame: a
// reader that comes back late gets the newest one, not the next one sent.
TEST_F(PspSim, CountedRefreshesFollowTheClockWhateverTheReader) {
  for (bool counting : {false, true}) {
    PspSimConfigure(counting ? "fps 100\ncount_refreshes on\n" : "fps 100\n");
    usb_dev_handle* h = Link();
    const auto beforeFirst = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadFrame(h).n, 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint32_t late = ReadFrame(h).n;
    const uint32_t next = ReadFrame(h).n;
    const double since = Seconds(beforeFirst);
    if (!counting) {
      EXPECT_EQ(late, 2u);
      EXPECT_EQ(next, 3u);
      continue;
    }
    // At least the 20 refreshes of the sleep have passed, and no more than the time since.
    EXPECT_GE(late, 1u + 20);
    EXPECT_GT(next, late);
    EXPECT_LE(next, 1u + uint32_t(since * 100));
  }
  std::string errors;
  EXPECT_FALSE(PspSimConfigure("count_refreshes maybe\n", &errors));
}

// The reader makes the next frame's pixels ahead, with the lock given up; what goes out is
// still the picture of the frame it is, when the format changes between two frames and when
// counted refreshes skip the slot the picture was made for.
TEST_F(PspSim, PictureMadeAheadIsTheFrameSent) {
  struct Case {
    const char* scenario;
    std::vector<uint32_t> modes;
  };
  for (const Case& c : {Case{"fps 200\nformat at_frame 2 1\nformat at_frame 3 3\n", {0, 0, 0x11, 0x33}},
                        Case{"fps 100\ncount_refreshes on\n", {0, 0, 0, 0}}}) {
    PspSimConfigure(c.scenario);
    usb_dev_handle* h = Link();
    std::vector<uint32_t> modes;
    for (int i = 0; i < 4; i++) {
      if (i == 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));  // refreshes pass
      const Frame f = ReadFrame(h);
      ASSERT_GE(f.data.size(), 16u);
      EXPECT_EQ(f.data, PspSimFrameData(f.mode, f.n, Word(f.data.data()))) << c.scenario << i;
      modes.push_back(f.mode);
    }
    EXPECT_EQ(modes, c.modes) << c.scenario;
    U.usb_close(h);
  }
}

// A fault can wait for the program's pad commands instead of the clock or the frames: a
// test then knows commands flowed before it, however slowly the program came up.
TEST_F(PspSim, CommandsStopOnceAPadCountWasTaken) {
  PspSimConfigure("fps 0\nstop_commands at_pad 2\n");
  usb_dev_handle* h = Link();
  EXPECT_EQ(Write(h, 3, Pad(0, 0)), 24);
  EXPECT_EQ(Write(h, 3, Pad(0, 0)), 24);
  Bytes pad = Pad(0, 0);
  EXPECT_EQ(U.usb_bulk_write(h, 3, reinterpret_cast<char*>(pad.data()), int(pad.size()), 50),
            UsbTimedOut);
  const PspSimCounters c = PspSimGetCounters();
  EXPECT_EQ(c.padCommands, 2);
  EXPECT_EQ(c.stalledWrites, 1);
  std::string errors;
  EXPECT_FALSE(PspSimConfigure("stop_commands at_pad -1\n", &errors));
  EXPECT_NE(errors.find("bad at_pad value"), std::string::npos) << errors;
}

TEST_F(PspSim, TextMessagesAndFaultPacketsAtTheirFrames) {
  PspSimConfigure(
      "fps 1000\n"
      "text at_frame 1 \"HELLO\"\n"
      "short_hello at_frame 2\n"
      "bad_hello at_frame 2 word1 0x1\n"
      "short_async at_frame 2\n"
      "short_bulk at_frame 2\n"
      "empty_bulk at_frame 2\n"
      "text at_frame 2 \"AB\" noterm\n"
      "short at_frame 3 bytes 3\n");
  usb_dev_handle* h = Link();
  EXPECT_EQ(ReadFrame(h).n, 1u);
  ReadResult text = Read(h, 512);
  ASSERT_EQ(text.result, 30);
  EXPECT_EQ(Word(text.bytes.data()), 0x782F0813u);
  EXPECT_EQ(Word(text.bytes.data() + 12), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.bytes.data() + 24)), "HELLO");
  EXPECT_EQ(ReadFrame(h).n, 2u);
  EXPECT_EQ(Read(h, 512).bytes, Bytes(Reply.begin(), Reply.begin() + 11));
  EXPECT_EQ(Read(h, 512).bytes, Words({0x782F0812, 1, 0}));
  ReadResult shortAsync = Read(h, 512);
  EXPECT_EQ(shortAsync.result, 23);
  EXPECT_EQ(Word(shortAsync.bytes.data() + 12), 1u);
  EXPECT_EQ(Read(h, 512).result, 11);
  EXPECT_EQ(Read(h, 512).bytes, Words({0x782F0814, 1, 0}));
  EXPECT_EQ(Read(h, 512).result, 26);  // 24 + "AB", no zero
  EXPECT_EQ(ReadFrame(h).n, 3u);
  EXPECT_EQ(Read(h, 512).bytes, (Bytes{0x13, 0x08, 0x2F}));
  EXPECT_EQ(ReadFrame(h).n, 4u);
}

TEST_F(PspSim, FrameFaultsOversizeAndBadPixelCounts) {
  PspSimConfigure(
      "fps 1000\noversize at_frame 1\nbig_p at_frame 2\np_over_sent at_frame 3\ncut at_frame 4\n");
  usb_dev_handle* h = Link();
  EXPECT_EQ(ReadFrame(h).bytes, 16u + 480 * 272 * 2);
  Frame over = ReadFrame(h);
  EXPECT_EQ(over.bytes, 2u * 1024 * 1024);
  EXPECT_EQ(over.pieces.size(), 32u);
  EXPECT_EQ(over.p, 480u * 272 * 2);
  Frame bigP = ReadFrame(h);
  EXPECT_EQ(bigP.p, 0x7FFFFFF0u);
  EXPECT_EQ(bigP.bytes, 16u + 480 * 272 * 2);
  Frame overSent = ReadFrame(h);
  EXPECT_EQ(overSent.bytes, 1016u);
  EXPECT_EQ(overSent.p, 480u * 272 * 2);
  Frame cut = ReadFrame(h);  // announced in full, ends early: the piece read comes back short
  EXPECT_EQ(cut.bytes, 16u + 480 * 272 * 2);
  EXPECT_EQ(cut.pieces, std::vector<int>{1016});
  EXPECT_EQ(ReadFrame(h).n, 6u);
}

TEST_F(PspSim, UnplugFailsTransfersAndReplugIsANewDevice) {
  PspSimConfigure("fps 1000\nunplug at_frame 2 for_ms 150\n");
  usb_dev_handle* h = Link();
  ReadFrame(h);
  ReadFrame(h);
  // The unplug comes between frames: reads and writes cannot be submitted any more and
  // return 0 at once, as libusb-win32's do, not after the time-out.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Read(h, 512, 5000).result, 0);
  EXPECT_LT(Seconds(t0), 4.0);
  EXPECT_EQ(Write(h, 3, Pad(0, 0x00800080)), 0);
  EXPECT_FALSE(PspSimGetCounters().plugged);
  EXPECT_EQ(U.usb_release_interface(h, 0), PspSimIoError);
  EXPECT_EQ(U.usb_reset(h), PspSimIoError);
  EXPECT_EQ(U.usb_close(h), 0);
  EXPECT_EQ(Claim(), nullptr);
  // After the replug the PSP is back on the bus and starts over with the hello.
  ASSERT_TRUE(PspSimWaitUntil([](const PspSimCounters& c) { return c.plugged; }, 5000));
  usb_dev_handle* h2 = Claim();
  ASSERT_NE(h2, nullptr);
  EXPECT_EQ(Read(h2, 512, 20).result, UsbTimedOut);  // waits for a probe again
  ASSERT_EQ(Write(h2, 2, Probe), 4);
  EXPECT_EQ(Read(h2, 512).bytes, Reply);
  EXPECT_EQ(PspSimGetCounters().connection, 1);
}

TEST_F(PspSim, ReadErrorsIdleAndResetRestartThePlugin) {
  PspSimConfigure("fps 1000\nread_error at_frame 1 code -5\nidle at_frame 2 for_ms 300\n");
  usb_dev_handle* h = Link();
  ReadFrame(h);
  EXPECT_EQ(Read(h, 512).result, -5);
  ReadFrame(h);  // the link may go on after an error; the program drops it instead
  auto t = std::chrono::steady_clock::now();
  int timeouts = 0;
  Frame f;
  while (Seconds(t) < 5) {
    ReadResult r = Read(h, 512, 50);
    if (r.result == UsbTimedOut) {
      timeouts++;
      continue;
    }
    break;
  }
  EXPECT_GE(timeouts, 4);
  EXPECT_GE(Seconds(t), 0.29);
  // A reset cycles the port: the handle is dead, and the PSP, opened again, waits for the
  // probe.
  EXPECT_EQ(U.usb_reset(h), 0);
  EXPECT_EQ(Read(h, 512, 20).result, 0);
  EXPECT_FALSE(PspSimGetCounters().linked);
  EXPECT_EQ(U.usb_close(h), 0);
  h = Claim();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Read(h, 512, 20).result, UsbTimedOut);
  EXPECT_EQ(U.usb_close(h), 0);

  // After an idle the frames come at their rate again, not two at once: two at once come
  // next to no time apart, at the rate 100 ms apart. The first read may return late on a busy
  // machine, which shortens the gap measured from it, so half a period tells the two apart.
  PspSimConfigure("fps 10\nidle at_ms 0 for_ms 300\n");
  h = Link();
  ReadFrame(h);
  t = std::chrono::steady_clock::now();
  ReadFrame(h);
  EXPECT_GE(Seconds(t), 0.05);
}

TEST_F(PspSim, FailingOpenClaimAndProbeThenTransferOnAndAFrameLimit) {
  PspSimConfigure("open_fail 1\nconfig_fail 1\nclaim_fail 1\nprobe_fail 1\ntransfer on\n"
                  "frames 2\nfps 1000\nhello_delay_ms 100\n");
  EXPECT_EQ(Claim(), nullptr);  // open fails
  EXPECT_EQ(Claim(), nullptr);  // configuration fails
  EXPECT_EQ(Claim(), nullptr);  // claim fails
  usb_dev_handle* h = Claim();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Write(h, 2, Probe), PspSimIoError);
  ASSERT_EQ(Write(h, 2, Probe), 4);
  auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(Read(h, 512).bytes, Reply);
  EXPECT_GE(Seconds(t), 0.095);
  ASSERT_EQ(Write(h, 2, Reply), 12);
  // Transfer is on from the start: frames without a settings command, two of them.
  EXPECT_EQ(ReadFrame(h).n, 1u);
  EXPECT_EQ(ReadFrame(h).n, 2u);
  EXPECT_EQ(Read(h, 512, 50).result, UsbTimedOut);
  EXPECT_EQ(PspSimGetCounters().openHandles, 1);  // the failed claims closed theirs
}

TEST_F(PspSim, LogHasOneJsonLinePerWriteAndLifecycleEvent) {
  PspSimConfigure("log sim.log\nfps 1000\nframes 1\nbogus line\nfps x\nlog_pad changes\n");
  usb_dev_handle* h = Link();
  ReadFrame(h);
  Write(h, 3, Pad(0x1234, 0x00800080));
  Write(h, 3, Pad(0x1234, 0x00800080));  // unchanged: counted, not logged
  EXPECT_EQ(PspSimGetCounters().padCommands, 2);
  Write(h, 3, Bytes{1, 2, 3});
  U.usb_release_interface(h, 0);
  U.usb_reset(h);
  U.usb_close(h);
  PspSimUnplug();
  PspSimReplug();
  std::vector<std::string> lines = ReadLines("sim.log");
  std::vector<std::string> kinds;
  for (const std::string& l : lines) {
    ASSERT_EQ(l.rfind("{\"t_ms\":", 0), 0u) << l;
    ASSERT_EQ(l.back(), '}');
    const size_t k = l.find("\"kind\":\"") + 8;
    kinds.push_back(l.substr(k, l.find('"', k) - k));
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{
                       "scenario_error", "scenario_error", "find_devices", "open", "config",
                       "claim", "hello_probe", "hello", "hello_reply", "settings", "frame", "pad",
                       "unknown", "release", "reset", "close", "unplug", "replug"}));
  EXPECT_NE(lines[9].find("\"ep\":3,\"size\":24,\"channel\":4,\"v1\":\"0x10010001\",\"v2\":\"0x00004058\""),
            std::string::npos)
      << lines[9];
  EXPECT_NE(lines[11].find("\"v1\":\"0x00001234\",\"v2\":\"0x00800080\""), std::string::npos);
  EXPECT_NE(lines[12].find("\"hex\":\"010203\""), std::string::npos);
  EXPECT_NE(lines[3].find("\"device\":\"054C:01C9\""), std::string::npos);
}

// The latency benchmark's clock: a frame_read line when the reader takes a frame's last byte
// (not at its header or an earlier piece), on the wall clock, only when asked for.
TEST_F(PspSim, FrameReadIsLoggedAtTheLastByteOnTheWallClock) {
  PspSimConfigure("log sim.log\nfps 1000\nframes 2\nlog_frame_read on\nformat 3\n");
  usb_dev_handle* h = Link();
  const auto wallUs = [] {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
  };
  const int64_t before = wallUs();
  EXPECT_EQ(ReadFrame(h).n, 1u);
  EXPECT_EQ(ReadFrame(h).n, 2u);
  const int64_t after = wallUs();
  std::vector<std::string> reads;
  for (const std::string& l : ReadLines("sim.log"))
    if (l.find("\"kind\":\"frame_read\"") != std::string::npos) reads.push_back(l);
  ASSERT_EQ(reads.size(), 2u);
  for (size_t i = 0; i < reads.size(); i++) {
    EXPECT_NE(reads[i].find("\"n\":" + std::to_string(i + 1) + ","), std::string::npos);
    const int64_t t = std::stoll(reads[i].substr(reads[i].find("\"wall_us\":") + 10));
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
  }

  PspSimConfigure("log sim2.log\nfps 1000\nframes 1\n");  // off by default
  h = Link();
  ReadFrame(h);
  for (const std::string& l : ReadLines("sim2.log")) EXPECT_EQ(l.find("frame_read"), std::string::npos);
}

TEST(PspSimScenario, BadLinesAreSkippedAndReported) {
  std::string errors;
  EXPECT_FALSE(PspSimConfigure("fps -1\nformat 16\ngap 5 5\nunplug\ntext at_ms 5 noquote\n"
                               "raw at_ms 1 zz\nread_error at_ms 1 code -116\n\"x\"\nfps 30 # ok\n",
                               &errors));
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 8) << errors;
  EXPECT_NE(errors.find("line 1:"), std::string::npos);
  EXPECT_EQ(errors.find("line 9:"), std::string::npos);
  EXPECT_TRUE(PspSimConfigure("# comment only\n\n  fps 0.5  \r\n", &errors));
  PspSimReset();
}

}  // namespace
