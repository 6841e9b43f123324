// Times the frame conversion on each path beside the memory floor (a kernel that only moves
// the same source bytes into the same texture rows, and memcpy of the source bytes) and
// beside the conversions of libyuv and libswscale, then prints every ratio.
//
//   build/convert_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/message_box.h"
#include "video/convert.h"
#include "video/frame_format.h"
#include "video/gamma.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#ifdef QUOVIX_HAVE_LIBYUV
#include <libyuv.h>
#endif
#ifdef QUOVIX_HAVE_SWSCALE
extern "C" {
#include <libswscale/swscale.h>
}
#endif

namespace {

constexpr int W = 480;
constexpr int H = 272;
constexpr int Pitch = 512;  // texels: the 2048-byte rows of the picture texture

const char* const FormatNames[4] = {"0565", "1555", "4444", "8888"};

// One random frame and one texture, shared by every benchmark.
struct Buffers {
  // Each store has 64 spare bytes (16 texels in the texture's case), enough for Align to move the
  // start up by at most 63.
  Buffers() : frameStore(W * H * 4 + 64), textureStore(size_t(Pitch) * 512 + 16) {
    std::mt19937 rng(1);
    for (auto& b : frameStore) b = uint8_t(rng());
    BuildGammaTable(180, gamma.red);
    BuildGammaTable(60, gamma.green);
    BuildGammaTable(130, gamma.blue);
    for (int i = 0; i < 256; i++) {
      // libyuv's ARGB lies in memory as blue, green, red, alpha, and its colour table follows that
      // byte order. The constant fourth entry makes every looked-up alpha 255.
      colorTable[4 * i] = gamma.blue[i];
      colorTable[4 * i + 1] = gamma.green[i];
      colorTable[4 * i + 2] = gamma.red[i];
      colorTable[4 * i + 3] = 0xFF;
    }
  }
  // 64-byte aligned, as the locked texture and the frame buffer typically are.
  uint8_t* frame() { return Align(frameStore.data()); }
  uint32_t* texture() { return reinterpret_cast<uint32_t*>(Align(textureStore.data())); }
  template <typename T>
  static uint8_t* Align(T* p) {
    // Rounds up to a multiple of 64: 0x1010 becomes 0x1040, and an aligned address stays put.
    auto a = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<uint8_t*>((a + 63) & ~uintptr_t(63));
  }
  std::vector<uint8_t> frameStore;
  std::vector<uint32_t> textureStore;
  GammaTableSet gamma;
  uint8_t colorTable[1024];
};
// Built on the first call. Each benchmark makes that call before its timed loop, so filling the
// buffers is not measured.
Buffers& Buf() {
  static Buffers b;
  return b;
}

// ---- the floor: move the source bytes into the texture rows and nothing else ----

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void StreamRows16Avx2(const uint8_t* src, uint32_t* dst) {
  const __m256i zero = _mm256_setzero_si256();
  // The 480 pixels of a row are 30 whole steps of 16, so there is no tail loop; W must stay a
  // multiple of 16 for that.
  for (int y = 0; y < H; y++, src += 2 * W, dst += Pitch)
    for (int x = 0; x < W; x += 16) {
      // The unpack instructions work inside each 128-bit half. Swapping the two middle quadwords
      // first puts pixels 0-3 and 4-7 in the low parts of the two halves, so unpacklo gives pixels
      // 0-7 in order and unpackhi 8-15, each widened with zeros to 32 bits.
      const __m256i p = _mm256_permute4x64_epi64(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * x)), 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_unpacklo_epi16(p, zero));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x + 8), _mm256_unpackhi_epi16(p, zero));
    }
}
__attribute__((target("avx2"))) void StreamRows32Avx2(const uint8_t* src, uint32_t* dst) {
  for (int y = 0; y < H; y++, src += 4 * W, dst += Pitch)
    for (int x = 0; x < W; x += 8)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x)));
}
#endif

void StreamRows16(const uint8_t* src, uint32_t* dst) {
#if defined(__x86_64__) || defined(__i386__)
  // The kernel is compiled for AVX2 whatever the build's flags, so the processor is asked before
  // it is entered. The scalar loop below writes the same texels: bytes 0x34, 0x12 become
  // 0x00001234.
  if (__builtin_cpu_supports("avx2")) return StreamRows16Avx2(src, dst);
#endif
  for (int y = 0; y < H; y++, src += 2 * W, dst += Pitch)
    for (int x = 0; x < W; x++) dst[x] = uint32_t(src[2 * x]) | uint32_t(src[2 * x + 1]) << 8;
}
void StreamRows32(const uint8_t* src, uint32_t* dst) {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) return StreamRows32Avx2(src, dst);
#endif
  for (int y = 0; y < H; y++, src += 4 * W, dst += Pitch) std::memcpy(dst, src, 4 * W);
}

void BM_Floor(benchmark::State& state, int bytesPerPixel) {
  Buffers& b = Buf();
  for (auto _ : state) {
    if (bytesPerPixel == 2)
      StreamRows16(b.frame(), b.texture());
    else
      StreamRows32(b.frame(), b.texture());
    // Makes the compiler assume that the texture is read here; otherwise it could drop stores that
    // the next iteration repeats.
    benchmark::ClobberMemory();
  }
}

// For 16-bit pixels this writes 960 bytes a row where the floor, which widens each pixel, writes
// 1920, so its ratio to the floor may fall below 1.
void BM_Memcpy(benchmark::State& state, int bytesPerPixel) {
  Buffers& b = Buf();
  for (auto _ : state) {
    const uint8_t* src = b.frame();
    uint32_t* dst = b.texture();
    for (int y = 0; y < H; y++, src += bytesPerPixel * W, dst += Pitch)
      std::memcpy(dst, src, size_t(bytesPerPixel) * W);
    benchmark::ClobberMemory();
  }
}

// ---- the conversion ----

void BM_Convert(benchmark::State& state, ConvertPath path, uint32_t format, uint32_t flags,
                bool gamma) {
  // A skipped run is left out of the summary's times, so the path gets no row there.
  if (!ConvertPathSupported(path)) {
    state.SkipWithError("path not supported here");
    return;
  }
  Buffers& b = Buf();
  const uint32_t mode = format << 4 | flags;
  const GammaTableSet* g = gamma ? &b.gamma : nullptr;
  ConvertFrameOn(path, b.frame(), mode, g, b.texture(), Pitch);  // prepares the gamma lookup
  for (auto _ : state) {
    ConvertFrameOn(path, b.frame(), mode, g, b.texture(), Pitch);
    benchmark::ClobberMemory();
  }
}

void BM_Capture(benchmark::State& state, ConvertPath path) {
  if (!ConvertPathSupported(path)) {
    state.SkipWithError("path not supported here");
    return;
  }
  Buffers& b = Buf();
  static std::vector<uint8_t> capture(size_t(W) * H * 3);
  for (auto _ : state) {
    // The image is made from whatever earlier benchmarks left in the texture, or from zeros when
    // this one runs alone.
    CopyToCaptureImageOn(path, b.texture(), Pitch, capture.data());
    benchmark::ClobberMemory();
  }
}

// ---- the libraries ----

#ifdef QUOVIX_HAVE_LIBYUV
void BM_Libyuv(benchmark::State& state, uint32_t format, bool gamma) {
  Buffers& b = Buf();
  uint8_t* dst = reinterpret_cast<uint8_t*>(b.texture());
  const int dstStride = Pitch * 4;
  for (auto _ : state) {
    const uint8_t* src = b.frame();
    // libyuv's 16-bit formats take blue from the low bits, while the libswscale formats used
    // further down take red from there. The two outputs differ in channel order, so they serve for
    // comparing times, not pixels.
    switch (format) {
      case ARGB0565:
        libyuv::RGB565ToARGB(src, 2 * W, dst, dstStride, W, H);
        break;
      case ARGB1555:
        libyuv::ARGB1555ToARGB(src, 2 * W, dst, dstStride, W, H);
        break;
      case ARGB4444:
        libyuv::ARGB4444ToARGB(src, 2 * W, dst, dstStride, W, H);
        break;
      default:
        libyuv::ABGRToARGB(src, 4 * W, dst, dstStride, W, H);
        break;
    }
    // Gamma is a second pass, in place, over the converted picture, and its cost counts in the
    // gamma variant.
    if (gamma) libyuv::ARGBColorTable(dst, dstStride, b.colorTable, 0, 0, W, H);
    benchmark::ClobberMemory();
  }
}
#endif

#ifdef QUOVIX_HAVE_SWSCALE
void BM_Swscale(benchmark::State& state, uint32_t format) {
  static const AVPixelFormat sources[4] = {AV_PIX_FMT_BGR565LE, AV_PIX_FMT_BGR555LE,
                                           AV_PIX_FMT_BGR444LE, AV_PIX_FMT_RGBA};
  // Source and target sizes are equal, so this converts without scaling. The context is made and
  // freed outside the timed loop.
  SwsContext* ctx = sws_getContext(W, H, sources[format], W, H, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                                   nullptr, nullptr);
  if (!ctx) {
    state.SkipWithError("sws_getContext failed");
    return;
  }
  Buffers& b = Buf();
  const uint8_t* src[4] = {b.frame(), nullptr, nullptr, nullptr};
  const int srcStride[4] = {format == ARGB8888 ? 4 * W : 2 * W, 0, 0, 0};
  uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(b.texture()), nullptr, nullptr, nullptr};
  const int dstStride[4] = {Pitch * 4, 0, 0, 0};
  for (auto _ : state) {
    sws_scale(ctx, src, srcStride, 0, H, dst, dstStride);
    benchmark::ClobberMemory();
  }
  sws_freeContext(ctx);
}
#endif

// ---- registration and the summary ----

struct Entry {
  std::string name;
  std::string floor;    // the floor benchmark this one is measured against
  std::string libyuv;   // the nearest libyuv benchmark, empty if none
  std::string swscale;  // the nearest libswscale benchmark, empty if none
};
std::vector<Entry> entries;

void Register(const std::string& name, const std::string& floor, const std::string& yuv,
              const std::string& sws, auto fn) {
  benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMicrosecond);
  entries.push_back({name, floor, yuv, sws});
}

void RegisterAll() {
  // The reference, the baseline every 32-bit Windows machine has, AVX2 and the best path, so
  // that a machine with AVX-512 shows it beside AVX2.
  const ConvertPath fast = BestConvertPath();
  std::vector<ConvertPath> paths = {ConvertPath::Plain, ConvertPath::Sse2};
  if (ConvertPathSupported(ConvertPath::Avx2)) paths.push_back(ConvertPath::Avx2);
  // This relies on the order in which ConvertPath lists its values. A best path that already ends
  // the list is not added again, which would register the same names twice.
  if (fast > paths.back()) paths.push_back(fast);

  for (int bpp : {2, 4}) {
    const std::string n = bpp == 2 ? "16bit" : "32bit";
    // The lambda copies bpp because it runs after RegisterAll has returned. The floor is its own
    // reference, so its ratio prints as 1.00.
    Register("floor/" + n, "floor/" + n, "", "", [bpp](benchmark::State& s) { BM_Floor(s, bpp); });
    Register("memcpy/" + n, "floor/" + n, "", "",
             [bpp](benchmark::State& s) { BM_Memcpy(s, bpp); });
  }
  for (uint32_t f = 0; f < 4; f++) {
    const std::string fmt = FormatNames[f];
    const std::string floor = f == ARGB8888 ? "floor/32bit" : "floor/16bit";
    // A name left empty, as for a library that was not built in, prints as a dash in the summary.
    std::string yuv, yuvGamma, sws;
#ifdef QUOVIX_HAVE_LIBYUV
    yuv = "libyuv/" + fmt;
    yuvGamma = "libyuv/" + fmt + "/gamma";
    Register(yuv, floor, "", "", [f](benchmark::State& s) { BM_Libyuv(s, f, false); });
    Register(yuvGamma, floor, "", "", [f](benchmark::State& s) { BM_Libyuv(s, f, true); });
#endif
#ifdef QUOVIX_HAVE_SWSCALE
    sws = "swscale/" + fmt;
    Register(sws, floor, "", "", [f](benchmark::State& s) { BM_Swscale(s, f); });
#endif
    for (ConvertPath p : paths) {
      const std::string base = std::string("quovix/") + fmt + "/" + ConvertPathName(p);
      for (bool gamma : {false, true}) {
        // Repeated odd rows: every texture row from 272 to 1 written from half the source.
        const uint32_t flagSets[2] = {0, FrameOddRows | FrameRepeatRows};
        // The row flags are tried on the 16-bit formats alone. Each path thus gets four variants
        // for each of those and two for 8888, 14 in all.
        for (int withFlags = 0; withFlags < (f == ARGB8888 ? 1 : 2); withFlags++) {
          const uint32_t flags = flagSets[withFlags];
          const std::string name = base + (withFlags ? "/rows" : "") + (gamma ? "/gamma" : "");
          // libswscale has no gamma run here, so gamma variants name none; their libyuv partner is
          // the one with the table pass.
          Register(
              name, floor, gamma ? yuvGamma : yuv, gamma ? "" : sws,
              [p, f, flags, gamma](benchmark::State& s) { BM_Convert(s, p, f, flags, gamma); });
        }
      }
    }
  }
  for (ConvertPath p : paths)
    Register(std::string("capture/") + ConvertPathName(p), "floor/32bit", "", "",
             [p](benchmark::State& s) { BM_Capture(s, p); });
}

// Keeps the median of every benchmark (or its only run) and prints the ratios at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      // This name carries no suffix for the median, so a median is stored under the name that was
      // registered.
      const std::string name = r.run_name.function_name;
      // A median overwrites what single runs stored and, through medians_, bars later single runs.
      // Without repetitions there is no median and the one run's time stands.
      if (median || (r.run_type == Run::RT_Iteration && !medians_.count(name)))
        times_[name] = r.GetAdjustedCPUTime();
      if (median) medians_[name] = true;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nSummary (CPU time per frame, median when repeated; x = time / other)\n");
    std::printf("%-28s %9s %9s %9s %9s\n", "benchmark", "us", "x floor", "x libyuv", "x swscale");
    for (const Entry& e : entries) {
      if (!times_.count(e.name)) continue;
      const double t = times_[e.name];
      std::printf("%-28s %9.2f %9s %9s %9s\n", e.name.c_str(), t, Ratio(t, e.floor).c_str(),
                  Ratio(t, e.libyuv).c_str(), Ratio(t, e.swscale).c_str());
    }
  }

 private:
  std::string Ratio(double t, const std::string& other) {
    // The count is asked first because operator[] would insert a zero for an unknown name, and
    // Finalize could then print a row for a benchmark that never ran. A time of 300 against a
    // floor of 120 gives 2.50.
    if (other.empty() || !times_.count(other) || times_[other] <= 0) return "-";
    char s[32];
    std::snprintf(s, sizeof s, "%.2f", t / times_[other]);
    return s;
  }
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace

// The core library's settings code refers to these platform calls; nothing here shows a box
// or saves.
void ShowMessageBox(const char*) {}
bool ReplaceSettingFile(const char*, const char*) { return false; }

int main(int argc, char** argv) {
  // Initialize takes the library's own flags out of argv, so an argument still left after it is
  // unknown and ends the program with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("conversion paths: best %s\n", ConvertPathName(BestConvertPath()));
  RegisterAll();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
