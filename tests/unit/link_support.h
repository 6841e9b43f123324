// Shared by the link's native tests: the simulated PSP behind a table that also records the
// size of every read, bounded waits, and packet builders.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input/pad_state.h"
#include "link/link_packets.h"
#include "link/link_thread.h"
#include "psp_sim/psp_sim.h"
#include "settings/setting_data.h"
#include "support/link_fakes.h"

// The link and the pad state of the tests, as the program's App holds them.
inline Link testLink;
inline PadStateRecord PadState;

// The input's pad state as it is now handed to the link as a change, and the main loop's
// pass that sends the newest state once a refresh.
inline void SendPadState() {
  testLink.PostPadChange(PadState.padButtons, PadState.padAnalogX, PadState.padAnalogY);
  testLink.SendPadState();
}

namespace linktest {

using Bytes = std::vector<uint8_t>;

// The mailbox's newest pixels as the main loop takes them.
inline Bytes FramePixels() {
  const FrameView f = testLink.mailbox.Take();
  return Bytes(f.pixels, f.pixels + FrameBufferBytes);
}

inline Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes v;
  for (uint32_t w : words)
    for (int b = 0; b < 4; b++) v.push_back(uint8_t(w >> (8 * b)));
  return v;
}

// The sizes asked by every read on the receive endpoint, in order.
inline std::mutex spyLock;
inline std::vector<int> readSizes;
inline int SpyRead(usb_dev_handle* h, int ep, char* b, int n, int t) {
  {
    std::lock_guard<std::mutex> lock(spyLock);
    if (readSizes.size() < 100000) readSizes.push_back(n);
  }
  return PspSimUsbApi().usb_bulk_read(h, ep, b, n, t);
}
inline const UsbApi& SpyApi() {
  static const UsbApi api = [] {
    UsbApi a = PspSimUsbApi();
    a.usb_bulk_read = SpyRead;
    return a;
  }();
  return api;
}
inline std::vector<int> ReadSizes() {
  std::lock_guard<std::mutex> lock(spyLock);
  return readSizes;
}
inline void ClearReadSizes() {
  std::lock_guard<std::mutex> lock(spyLock);
  readSizes.clear();
}

// A test that has failed already waits for nothing more: a link that does not answer fails
// each test after its first wait, not after every wait in it.
inline bool TestFailedAlready() { return ::testing::Test::HasFailure(); }

// Polls until condition holds; false after timeoutMs.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
  if (TestFailedAlready()) return condition();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
inline bool SimWait(const std::function<bool(const PspSimCounters&)>& c, int timeoutMs = 10000) {
  return PspSimWaitUntil(c, TestFailedAlready() ? 0 : timeoutMs);
}

inline bool Printed(const std::string& text) {
  for (const std::string& t : linkfakes::PrintedTexts())
    if (t == text) return true;
  return false;
}

// A text message with its terminator.
inline Bytes TextPacket(const std::string& text) {
  Bytes p = Words({LinkMagicAsync, 1, 0, TextMessageKind, 0, 0});
  p.insert(p.end(), text.begin(), text.end());
  p.push_back(0);
  return p;
}

// A whole data phase: the FrameHeader (P = pixels.size() unless given) and the pixels.
inline Bytes DataPhase(uint32_t mode, uint32_t number, const Bytes& pixels, int64_t p = -1) {
  Bytes d = Words({0, mode, p < 0 ? uint32_t(pixels.size()) : uint32_t(p), number});
  d.insert(d.end(), pixels.begin(), pixels.end());
  return d;
}
inline Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t j = 0; j < n; j++) b[j] = uint8_t(j * 131 + seed + (j >> 9));
  return b;
}
inline void InjectFrame(const Bytes& data, int64_t announced = -1) {
  PspSimInjectPacket(Words({LinkMagicBulk, 1, announced < 0 ? uint32_t(data.size()) : uint32_t(announced)}));
  PspSimInjectStream(data);
}

// The values of the newest settings and pad commands the simulated PSP received.
inline std::vector<PspSimWrite> WritesOf(const std::string& kind) {
  std::vector<PspSimWrite> out;
  for (const PspSimWrite& w : PspSimWrites())
    if (w.kind == kind) out.push_back(w);
  return out;
}

// The link's time-outs cut short, so that a stop (which waits out the packet read in
// progress on an idle link), a write the PSP does not take, and the search's rest cost a
// fraction of a second. The simulated PSP delivers everything a test injects at once, so no
// read waits for data that is on its way.
inline LinkTimings QuickTimings() {
  LinkTimings t;
  t.packetTimeoutMs = 50;
  t.probeTimeoutMs = 500;
  t.dataTimeoutMs = 2000;
  t.writeTimeoutMs = 500;
  t.searchRestFirstMs = 1;
  t.searchRestMaxMs = 4;
  return t;
}

// Runs the link on the simulated PSP for one test and always stops it.
class LinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultSettings();
    testLink.PublishOptions(LinkOptionsOf(SettingData));
    testLink.Reset();
    ResetPadState(PadState);
    linkfakes::CatchOverlayTexts();
    ClearReadSizes();
    testLink.state.store(LinkNotStarted);
  }
  void TearDown() override {
    testLink.Stop();
    testLink.state.store(LinkNotStarted);
    testLink.worker.spawner = savedSpawner_;
    PspSimReset();
  }
  // Configures the simulated PSP and starts the link on it.
  void Start(const std::string& scenario = "fps 0", const LinkTimings& timings = QuickTimings()) {
    std::string errors;
    ASSERT_TRUE(PspSimConfigure(scenario, &errors)) << errors;
    testLink.PublishOptions(LinkOptionsOf(SettingData));  // as LinkStart does
    ASSERT_TRUE(testLink.Start(SpyApi(), timings));
  }
  // Waits for the hello exchange and the settings command that follows it. Once the link
  // has not come up in a test, later tests wait for it only briefly until it comes up again:
  // a broken link fails every test, each in seconds.
  void WaitLinked(int64_t settings = 1) {
    static bool linkCameUpLastTime = true;
    const bool linked = SimWait(
        [&](const PspSimCounters& c) { return c.linked && c.settingsCommands >= settings; },
        linkCameUpLastTime ? 10000 : 1000);
    linkCameUpLastTime = linked;
    ASSERT_TRUE(linked) << "no link";
    ASSERT_TRUE(WaitFor([] { return testLink.up.load() == 1; }));
  }
  // A text after everything injected so far: once it is printed, the link thread has
  // handled what came before it.
  void Marker(const std::string& text) {
    PspSimInjectPacket(TextPacket(text));
    ASSERT_TRUE(WaitFor([&] { return Printed(text); })) << "marker " << text << " not printed";
  }

 private:
  Worker::Spawner savedSpawner_ = testLink.worker.spawner;
};

}  // namespace linktest
