// What a pass costs with and without a new frame, and what the status text costs.
#include <benchmark/benchmark.h>

#include <vector>

#include "common/overlay_text.h"
#include "video/convert.h"
#include "video/debug_font.h"
#include "video/picture_cache.h"
#include "video/text_quads.h"

namespace {

GammaTableSet IdentityGamma() {
  GammaTableSet g;
  for (int i = 0; i < 256; i++) g.red[i] = g.green[i] = g.blue[i] = uint8_t(i);
  return g;
}

// A pass with a new frame: the whole conversion into a 512-texel-pitch texture.
void BM_PassWithNewFrame(benchmark::State& state) {
  std::vector<uint8_t> frame(480 * 272 * 4, 0x5A);
  std::vector<uint32_t> texture(512 * 512);
  const GammaTableSet gamma = IdentityGamma();
  const bool gammaOn = state.range(0) != 0;
  for (auto _ : state) {
    ConvertFrame(frame.data(), 0x00, gammaOn ? &gamma : nullptr, texture.data(), 512);
    benchmark::DoNotOptimize(texture.data());
  }
}
BENCHMARK(BM_PassWithNewFrame)->Arg(0)->Arg(1);

// A pass without one: only the test that the texture is already up to date.
void BM_PassWithoutNewFrame(benchmark::State& state) {
  const GammaTableSet gamma = IdentityGamma();
  PictureCache cache;
  const PictureInputs in = {41, 0x00, state.range(0) ? &gamma : nullptr, 0};
  cache.Converted(in, false);
  for (auto _ : state) benchmark::DoNotOptimize(cache.NeedsConversion(in, false));
}
BENCHMARK(BM_PassWithoutNewFrame)->Arg(0)->Arg(1);

// The status lines of a pass, printed and drawn, through the overlay's sink.
TextQuadList TextQuads;
const OverlayTextSink TextQuadsSink = {
    [](void*, int x, int y, const char* text) { PrintText(TextQuads, x, y, text); }, nullptr};

void BM_StatusText(benchmark::State& state) {
  SetOverlayTextSink(&TextQuadsSink);
  for (auto _ : state) {
    DebugFontPrint(431, 0, "FPS %4.1f", 59.94);
    DebugFontPrint(431, 7, "%s", "ARGB0565");
    DrawAndEmptyTextQuads(TextQuads, [](const QuadVertex* v, const uint16_t*, int32_t n) {
      benchmark::DoNotOptimize(v);
      benchmark::DoNotOptimize(n);
    });
  }
}
BENCHMARK(BM_StatusText);

}  // namespace

BENCHMARK_MAIN();
