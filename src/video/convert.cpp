#include "video/convert.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "video/convert_kernels.h"
#include "video/frame_format.h"

namespace {

constexpr int W = 480;
constexpr int H = 272;

inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }
inline uint32_t Expand4(uint32_t v) { return (v << 4) | v; }

inline uint32_t Texel(uint32_t r, uint32_t g, uint32_t b, const GammaTableSet* gamma) {
  if (gamma) {
    r = gamma->red[r];
    g = gamma->green[g];
    b = gamma->blue[b];
  }
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

inline uint32_t Convert16(uint32_t format, uint32_t p, const GammaTableSet* gamma) {
  switch (format) {
    case ARGB0565:
      return Texel(Expand5(p & 0x1F), Expand6((p >> 5) & 0x3F), Expand5((p >> 11) & 0x1F), gamma);
    case ARGB1555:
      return Texel(Expand5(p & 0x1F), Expand5((p >> 5) & 0x1F), Expand5((p >> 10) & 0x1F), gamma);
    default:
      return Texel(Expand4(p & 0xF), Expand4((p >> 4) & 0xF), Expand4((p >> 8) & 0xF), gamma);
  }
}

inline uint32_t Load16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool Usable(const void* a, const void* b, int32_t pitch) { return a && b && pitch >= W; }

void ClearRows(uint32_t* texture, int32_t pitch) {
  for (int y = 0; y < H; y++) std::memset(texture + size_t(y) * pitch, 0, W * 4);
}

// The row loop shared by every fast path: the row flags and the pitch are handled here, the
// 480-pixel rows by the kernels.
void RunConversion(const ConvertKernels& kernels, const uint8_t* frameBuffer, uint32_t frameMode,
                   const GammaTableSet* gamma, uint32_t* texture, int32_t pitch) {
  const uint32_t format = PixelFormatOf(frameMode);
  if (format > ARGB8888) {
    ClearRows(texture, pitch);
    return;
  }
  GammaLookup lookup;  // a few hundred entries, prepared per frame on the stack
  RowKernel row = kernels.row[format];
  if (gamma) {
    PrepareGammaLookup(format, *gamma, lookup);
    row = kernels.gammaRow[format];
  }
  if (format == ARGB8888) {
    for (int y = 0; y < H; y++)
      row(frameBuffer + size_t(y) * W * 4, texture + size_t(y) * pitch, &lookup);
    return;
  }
  const uint8_t* src = frameBuffer;
  uint32_t* dst = texture + ((frameMode & FrameOddRows) ? pitch : 0);
  for (int k = 0; k <= H - 1; k++) {
    row(src, dst, &lookup);
    src += 2 * W;
    dst += pitch;
    if ((frameMode & FrameRepeatRows) && k % 2 == 0) src -= 2 * W;
    if (frameMode & FrameAlternateRows) {
      k++;
      dst += pitch;
    }
  }
}

const ConvertKernels* KernelsOf(ConvertPath path) {
#if QUOVIX_X86_KERNELS
  switch (path) {
    case ConvertPath::Sse2:
      return &Sse2Kernels;
    case ConvertPath::Ssse3:
      return &Ssse3Kernels;
    case ConvertPath::Avx2:
      return &Avx2Kernels;
    case ConvertPath::Avx512:
      return &Avx512Kernels;
    default:
      break;
  }
#else
  (void)path;
#endif
  return nullptr;
}

#if QUOVIX_X86_KERNELS
// The bits Avx512Usable decides on, as this processor and system report them. XCR0 can be
// read only where CPUID says the system enabled XGETBV (OSXSAVE); elsewhere it reads as 0.
bool Avx512UsableHere() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const uint32_t leaf1Ecx = ecx;
  uint32_t xcr0Low = 0;
  if (leaf1Ecx & CpuidOsxsave) {
    uint32_t xcr0High = 0;
    asm volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  }
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return Avx512Usable(leaf1Ecx, ebx, ecx, xcr0Low);
}
#endif

void CopyToCapturePlain(const uint32_t* texture, int32_t pitch, uint8_t* capturePixels) {
  for (int i = 0; i < H; i++) {
    const uint32_t* row = texture + size_t(i) * pitch;
    uint8_t* out = capturePixels + size_t(H - 1 - i) * W * 3;
    for (int x = 0; x < W; x++) {
      out[3 * x] = uint8_t(row[x]);
      out[3 * x + 1] = uint8_t(row[x] >> 8);
      out[3 * x + 2] = uint8_t(row[x] >> 16);
    }
  }
}

// The in-register lookups take a table in 16-entry segments, each stored xor the segment
// before it within its half of 128 entries (see the SSSE3 and AVX2 gamma kernels).
void Chain(const uint8_t* bytes, int count, uint8_t* chain) {
  for (int i = 0; i < count; i++) chain[i] = i % 128 < 16 ? bytes[i] : bytes[i] ^ bytes[i - 16];
}

}  // namespace

void PrepareGammaLookup(uint32_t format, const GammaTableSet& tables, GammaLookup& out) {
  out.tables = &tables;
  std::memset(out.permute16, 0, sizeof out.permute16);
  if (format == ARGB8888) {
    for (int i = 0; i < 256; i++) {
      out.red32[i] = uint32_t(tables.red[i]) << 16;
      out.green32[i] = 0xFF000000u | uint32_t(tables.green[i]) << 8;
      out.blue32[i] = tables.blue[i];
    }
    Chain(tables.red, 256, out.redChain);
    Chain(tables.green, 256, out.greenChain);
    Chain(tables.blue, 256, out.blueChain);
    return;
  }
  struct Channel {
    int bits;
    const uint8_t* table;
    uint32_t* words;
    uint8_t* chain;
    int shift;
    uint8_t permuteOffset;
  };
  const int rBits = format == ARGB4444 ? 4 : 5;
  const int gBits = format == ARGB0565 ? 6 : rBits;
  const Channel channels[3] = {
      {rBits, tables.red, out.red32, out.redChain, 16, Permute16Red},
      {gBits, tables.green, out.green32, out.greenChain, 8, Permute16Green},
      {rBits, tables.blue, out.blue32, out.blueChain, 0, Permute16Blue}};
  for (const Channel& c : channels) {
    uint8_t bytes[64] = {};
    for (uint32_t v = 0; v < (1u << c.bits); v++) {
      const uint32_t wide = c.bits == 6 ? Expand6(v) : c.bits == 5 ? Expand5(v) : Expand4(v);
      bytes[v] = c.table[wide];
      c.words[v] = uint32_t(bytes[v]) << c.shift | (c.shift == 8 ? 0xFF000000u : 0);
      out.permute16[c.permuteOffset + v] = bytes[v];
    }
    Chain(bytes, 64, c.chain);
  }
}

namespace {
template <int GShift, uint32_t GMask, int BShift, uint32_t RBMask>
void GammaRow16(const uint8_t* src, uint32_t* dst, const GammaLookup* lookup) {
  const uint32_t* r = lookup->red32;
  const uint32_t* g = lookup->green32;
  const uint32_t* b = lookup->blue32;
  for (int x = 0; x < W; x++) {
    const uint32_t p = Load16(src + 2 * x);
    dst[x] = r[p & RBMask] | g[(p >> GShift) & GMask] | b[(p >> BShift) & RBMask];
  }
}
}  // namespace

void GammaRow0565Scalar(const uint8_t* src, uint32_t* dst, const GammaLookup* lookup) {
  GammaRow16<5, 0x3F, 11, 0x1F>(src, dst, lookup);
}
void GammaRow1555Scalar(const uint8_t* src, uint32_t* dst, const GammaLookup* lookup) {
  GammaRow16<5, 0x1F, 10, 0x1F>(src, dst, lookup);
}
void GammaRow4444Scalar(const uint8_t* src, uint32_t* dst, const GammaLookup* lookup) {
  GammaRow16<4, 0xF, 8, 0xF>(src, dst, lookup);
}

void GammaRow8888Scalar(const uint8_t* src, uint32_t* dst, const GammaLookup* lookup) {
  const uint32_t* r = lookup->red32;
  const uint32_t* g = lookup->green32;
  const uint32_t* b = lookup->blue32;
  for (int x = 0; x < W; x++) {
    const uint32_t p = Load32(src + 4 * x);
    dst[x] = r[p & 0xFF] | g[(p >> 8) & 0xFF] | b[(p >> 16) & 0xFF];
  }
}

void ConvertFramePlain(const uint8_t* frameBuffer, uint32_t frameMode, const GammaTableSet* gamma,
                       uint32_t* texture, int32_t pitch) {
  if (!Usable(frameBuffer, texture, pitch)) return;
  const uint32_t format = PixelFormatOf(frameMode);
  if (format == ARGB8888) {
    for (int y = 0; y < H; y++) {
      const uint8_t* src = frameBuffer + size_t(y) * W * 4;
      uint32_t* dst = texture + size_t(y) * pitch;
      for (int x = 0; x < W; x++) dst[x] = Texel(src[4 * x], src[4 * x + 1], src[4 * x + 2], gamma);
    }
    return;
  }
  if (format > ARGB4444) {
    ClearRows(texture, pitch);
    return;
  }
  const uint8_t* src = frameBuffer;
  uint32_t* dst = texture + ((frameMode & FrameOddRows) ? pitch : 0);
  for (int k = 0; k <= H - 1; k++) {
    for (int x = 0; x < W; x++) dst[x] = Convert16(format, Load16(src + 2 * x), gamma);
    src += 2 * W;
    dst += pitch;
    if ((frameMode & FrameRepeatRows) && k % 2 == 0) src -= 2 * W;
    if (frameMode & FrameAlternateRows) {
      k++;
      dst += pitch;
    }
  }
}

const char* ConvertPathName(ConvertPath path) {
  switch (path) {
    case ConvertPath::Plain:
      return "plain";
    case ConvertPath::Sse2:
      return "sse2";
    case ConvertPath::Ssse3:
      return "ssse3";
    case ConvertPath::Avx2:
      return "avx2";
    case ConvertPath::Avx512:
      return "avx512";
  }
  return "?";
}

// The processor may have AVX-512 while the operating system does not save its registers on a
// thread switch (a system too old to know them, or one started with them turned off): then
// the ZMM and opmask registers must not be used. XCR0 says which register state the system
// saves: bits 1 and 2 for XMM and YMM, 5 to 7 for the opmask registers, the upper halves of
// ZMM0-15 and ZMM16-31; it means something only where the system enabled XGETBV (OSXSAVE).
bool Avx512Usable(uint32_t leaf1Ecx, uint32_t leaf7Ebx, uint32_t leaf7Ecx, uint32_t xcr0Low) {
  constexpr uint32_t Needed = Xcr0Sse | Xcr0Avx | Xcr0Opmask | Xcr0ZmmHigh256 | Xcr0HighZmm;
  return (leaf1Ecx & CpuidOsxsave) && (xcr0Low & Needed) == Needed &&
         (leaf7Ebx & CpuidAvx512F) && (leaf7Ebx & CpuidAvx512Bw) && (leaf7Ecx & CpuidAvx512Vbmi);
}

bool ConvertPathSupported(ConvertPath path) {
  if (path == ConvertPath::Plain) return true;
#if QUOVIX_X86_KERNELS
  __builtin_cpu_init();
  switch (path) {
    case ConvertPath::Sse2:
      return __builtin_cpu_supports("sse2");
    case ConvertPath::Ssse3:
      return __builtin_cpu_supports("ssse3");
    case ConvertPath::Avx2:
      return __builtin_cpu_supports("avx2");
    case ConvertPath::Avx512: {
      static const bool usable = Avx512UsableHere();
      return usable;
    }
    default:
      break;
  }
#endif
  return false;
}

ConvertPath BestConvertPath() {
  for (int32_t p = ConvertPathCount - 1; p > 0; p--)
    if (ConvertPathSupported(ConvertPath(p))) return ConvertPath(p);
  return ConvertPath::Plain;
}

bool ConvertFrameOn(ConvertPath path, const uint8_t* frameBuffer, uint32_t frameMode,
                    const GammaTableSet* gamma, uint32_t* texture, int32_t pitchTexels) {
  if (!ConvertPathSupported(path)) return false;
  if (!Usable(frameBuffer, texture, pitchTexels)) return true;
  if (const ConvertKernels* k = KernelsOf(path))
    RunConversion(*k, frameBuffer, frameMode, gamma, texture, pitchTexels);
  else
    ConvertFramePlain(frameBuffer, frameMode, gamma, texture, pitchTexels);
  return true;
}

void ConvertFrame(const uint8_t* frameBuffer, uint32_t frameMode, const GammaTableSet* gamma,
                  uint32_t* texture, int32_t pitchTexels) {
  ConvertFrameOn(BestConvertPath(), frameBuffer, frameMode, gamma, texture, pitchTexels);
}

bool CopyToCaptureImageOn(ConvertPath path, const uint32_t* texture, int32_t pitch,
                          uint8_t* capturePixels) {
  if (!ConvertPathSupported(path)) return false;
  if (!Usable(texture, capturePixels, pitch)) return true;
  const ConvertKernels* k = KernelsOf(path);
  if (!k) {
    CopyToCapturePlain(texture, pitch, capturePixels);
    return true;
  }
  for (int i = 0; i < H; i++)
    k->captureRow(texture + size_t(i) * pitch, capturePixels + size_t(H - 1 - i) * W * 3);
  return true;
}

void CopyToCaptureImage(const uint32_t* texture, int32_t pitchTexels, uint8_t* capturePixels) {
  CopyToCaptureImageOn(BestConvertPath(), texture, pitchTexels, capturePixels);
}
