// The link thread's wait for the frame mailbox: the link publishes 8888 frames at the pace a
// USB 2.0 link takes them in (about 16 ms a frame; each data phase is written into its
// buffer first, as the USB reads write it) while the main loop takes the newest frame and
// converts it into a texture and the capture image, as a recording pass does, then waits
// 1 ms for the next pass. Counters: the longest
// time a publication waited for the mailbox's lock, and the publications and passes made.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "common/picture_sink.h"
#include "link/frame_mailbox.h"
#include "video/convert.h"

namespace {

constexpr uint32_t Mode8888 = 0x33;
constexpr uint32_t FramesPerRun = 120;

void BM_LinkWaitForTheMailbox(benchmark::State& state) {
  static FrameMailbox mailbox;
  const auto texture = std::make_unique<uint32_t[]>(512 * 512);
  const auto capture = std::make_unique<uint8_t[]>(CapturePixelBytes);
  int64_t longestNs = 0;
  int64_t publications = 0, passes = 0;
  for (auto _ : state) {
    mailbox.Reset();
    std::atomic<bool> done{false};
    std::thread link([&] {
      for (uint32_t n = 1; n <= FramesPerRun; n++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        std::memset(mailbox.FillBuffer() + FrameHeaderBytes, int(n), FrameBufferBytes);
        mailbox.PublishFilled(Mode8888, n, FrameBufferBytes);
      }
      done.store(true);
    });
    while (!done.load()) {
      const FrameView f = mailbox.Take();
      ConvertFrame(f.pixels, f.mode, nullptr, texture.get(), 512);
      CopyToCaptureImage(texture.get(), 512, capture.get());
      benchmark::DoNotOptimize(capture[0]);
      passes++;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    link.join();
    publications += FramesPerRun;
    longestNs = std::max(longestNs, mailbox.LongestPublishWaitNs());
  }
  state.counters["longest_wait_us"] = double(longestNs) / 1000.0;
  state.counters["publications"] = double(publications);
  state.counters["passes"] = double(passes);
}
BENCHMARK(BM_LinkWaitForTheMailbox)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
