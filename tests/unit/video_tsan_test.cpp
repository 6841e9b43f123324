#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/overlay_text.h"
#include "video/debug_font.h"
#include "video/text_quads.h"

namespace {

// The overlay's text list of the tests, and the sink that prints into it (as the program's
// overlay does).
TextQuadList TextQuads;
const OverlayTextSink TextQuadsSink = {
    [](void*, int x, int y, const char* text) { PrintText(TextQuads, x, y, text); }, nullptr};
const bool textQuadsSinkSet = (SetOverlayTextSink(&TextQuadsSink), true);

// The link thread prints text messages while the main thread draws: every draw sees only
// whole prints (each "ABC" is three boxes and a closing column) and nothing is lost.
TEST(OverlayThreads, PrintsFromAnotherThreadAreDrawnWholeAndNoneIsLost) {
  DrawAndEmptyTextQuads(TextQuads, [](const QuadVertex*, const uint16_t*, int32_t) {});
  constexpr int Prints = 20000;
  std::atomic<int32_t> done{0};
  std::thread link([&] {
    for (int i = 0; i < Prints; i++) {
      DebugFontPrint(0, 0, "%s", "ABC");
      // Keep below the capacity between two draws so that nothing is dropped.
      while (true) {
        std::lock_guard<std::mutex> hold(TextQuads.lock);
        if (TextQuads.count < TextQuadCapacity - 4) break;
      }
    }
    done.store(1);
  });
  int64_t drawn = 0;
  bool whole = true;
  auto draw = [&](const QuadVertex*, const uint16_t*, int32_t count) {
    whole = whole && count % 4 == 0;
    drawn += count;
  };
  while (!done.load()) DrawAndEmptyTextQuads(TextQuads, draw);
  link.join();
  DrawAndEmptyTextQuads(TextQuads, draw);
  EXPECT_TRUE(whole);
  EXPECT_EQ(drawn, int64_t(Prints) * 4);
}

}  // namespace
