// SSE2 row kernels. Every 32-bit Windows machine the program runs on has SSE2, but the
// program's default flags do not assume it, so the functions carry their own target.
#include "video/convert_kernels.h"

#if QUOVIX_X86_KERNELS
#include <immintrin.h>

#define SSE2_FN static inline __attribute__((target("sse2"), always_inline))
#define SSE2_KERNEL static QUOVIX_ALIGN_STACK __attribute__((target("sse2")))
#define SSE2_SHARED_KERNEL QUOVIX_ALIGN_STACK __attribute__((target("sse2")))

namespace {
constexpr int W = 480;
}  // namespace

// The 5- and 6-bit channels are widened to 8 bits with one unsigned multiply-high. A 5-bit
// value v masked in place at bit s gives (v << s) * (0x108 << (11 - s)) >> 16 ==
// (v << 3) | (v >> 2); a 6-bit one uses 0x104 << (10 - s) for (v << 2) | (v >> 4). The shift
// and the bit replication are one step.

// Eight texels from the words bg = blue | green << 8 and ra = red | 0xFF00 of eight pixels.
SSE2_FN void Store8(uint32_t* dst, __m128i bg, __m128i ra) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(bg, ra));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4), _mm_unpackhi_epi16(bg, ra));
}

// A multiplier the compiler must not turn back into shifts and adds: the multiply runs on
// other execution ports than the shifts and unpacks around it.
SSE2_FN __m128i Opaque(__m128i v) {
  asm("" : "+x"(v));
  return v;
}

SSE2_FN __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

SSE2_SHARED_KERNEL void Sse2Row0565(const uint8_t* src, uint32_t* dst, const GammaLookup*) {
  const __m128i k800 = Opaque(_mm_set1_epi16(0x0800));
  const __m128i k108 = _mm_set1_epi16(0x0108), k2080 = _mm_set1_epi16(0x2080);
  const __m128i mG = _mm_set1_epi16(0x07E0), mB = _mm_set1_epi16(int16_t(0xF800));
  const __m128i alpha = _mm_set1_epi16(int16_t(0xFF00));
#pragma GCC unroll 4
  for (int x = 0; x < W; x += 8) {
    const __m128i p = Load(src + 2 * x);
    const __m128i r = _mm_mulhi_epu16(_mm_mullo_epi16(p, k800), k108);
    const __m128i g = _mm_mulhi_epu16(_mm_and_si128(p, mG), k2080);
    const __m128i b = _mm_mulhi_epu16(_mm_and_si128(p, mB), k108);
    Store8(dst + x, _mm_or_si128(b, _mm_slli_epi16(g, 8)), _mm_or_si128(r, alpha));
  }
}

SSE2_SHARED_KERNEL void Sse2Row1555(const uint8_t* src, uint32_t* dst, const GammaLookup*) {
  const __m128i k800 = Opaque(_mm_set1_epi16(0x0800));
  const __m128i k108 = _mm_set1_epi16(0x0108), k4200 = _mm_set1_epi16(0x4200);
  const __m128i k210 = _mm_set1_epi16(0x0210);
  const __m128i mG = _mm_set1_epi16(0x03E0), mB = _mm_set1_epi16(0x7C00);
  const __m128i alpha = _mm_set1_epi16(int16_t(0xFF00));
#pragma GCC unroll 4
  for (int x = 0; x < W; x += 8) {
    const __m128i p = Load(src + 2 * x);
    const __m128i r = _mm_mulhi_epu16(_mm_mullo_epi16(p, k800), k108);
    const __m128i g = _mm_mulhi_epu16(_mm_and_si128(p, mG), k4200);
    const __m128i b = _mm_mulhi_epu16(_mm_and_si128(p, mB), k210);
    Store8(dst + x, _mm_or_si128(b, _mm_slli_epi16(g, 8)), _mm_or_si128(r, alpha));
  }
}

// 4-bit channels are replicated by multiplies that also move them: blue (bits 8-11) by a
// multiply-high with 0x1100 to the low byte, green (bits 4-7) by a multiply-low with 0x110 to
// the high byte, red (bits 0-3) with 0x11.
SSE2_SHARED_KERNEL void Sse2Row4444(const uint8_t* src, uint32_t* dst, const GammaLookup*) {
  const __m128i k1100 = _mm_set1_epi16(0x1100), k110 = Opaque(_mm_set1_epi16(0x0110));
  const __m128i k11 = Opaque(_mm_set1_epi16(0x11));
  const __m128i mR = _mm_set1_epi16(0x000F), mG = _mm_set1_epi16(0x00F0);
  const __m128i mB = _mm_set1_epi16(0x0F00), alpha = _mm_set1_epi16(int16_t(0xFF00));
#pragma GCC unroll 4
  for (int x = 0; x < W; x += 8) {
    const __m128i p = Load(src + 2 * x);
    const __m128i b = _mm_mulhi_epu16(_mm_and_si128(p, mB), k1100);
    const __m128i g = _mm_mullo_epi16(_mm_and_si128(p, mG), k110);
    const __m128i r = _mm_mullo_epi16(_mm_and_si128(p, mR), k11);
    Store8(dst + x, _mm_or_si128(b, g), _mm_or_si128(r, alpha));
  }
}

// Bytes red, green, blue, x to blue, green, red, 0xFF: swap the red and blue words' bytes.
namespace {

SSE2_KERNEL void Row8888(const uint8_t* src, uint32_t* dst, const GammaLookup*) {
  const __m128i mRB = _mm_set1_epi32(0x00FF00FF), mG = _mm_set1_epi32(0x0000FF00);
  const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
#pragma GCC unroll 4
  for (int x = 0; x < W; x += 4) {
    const __m128i p = Load(src + 4 * x);
    const __m128i rb = _mm_and_si128(p, mRB);
    const __m128i br = _mm_or_si128(_mm_slli_epi32(rb, 16), _mm_srli_epi32(rb, 16));
    const __m128i t = _mm_or_si128(_mm_or_si128(br, _mm_and_si128(p, mG)), alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), t);
  }
}

// Four texels to twelve bytes: within each 64-bit half pack two texels' low three bytes into
// six, then close the gap between the halves.
SSE2_FN __m128i Pack12(__m128i t) {
  const __m128i m24 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i m48 =
      _mm_set_epi32(0x0000FFFF, int32_t(0xFF000000u), 0x0000FFFF, int32_t(0xFF000000u));
  const __m128i lane0 = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  const __m128i w = _mm_or_si128(_mm_and_si128(t, m24), _mm_and_si128(_mm_srli_epi64(t, 8), m48));
  return _mm_or_si128(_mm_and_si128(w, lane0), _mm_srli_si128(_mm_andnot_si128(lane0, w), 2));
}

SSE2_KERNEL void CaptureRow(const uint32_t* src, uint8_t* dst) {
  for (int x = 0; x < W; x += 16) {
    const __m128i a = Pack12(Load(reinterpret_cast<const uint8_t*>(src + x)));
    const __m128i b = Pack12(Load(reinterpret_cast<const uint8_t*>(src + x + 4)));
    const __m128i c = Pack12(Load(reinterpret_cast<const uint8_t*>(src + x + 8)));
    const __m128i d = Pack12(Load(reinterpret_cast<const uint8_t*>(src + x + 12)));
    __m128i* out = reinterpret_cast<__m128i*>(dst + 3 * x);
    _mm_storeu_si128(out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
}

}  // namespace

extern const ConvertKernels Sse2Kernels = {
    {Sse2Row0565, Sse2Row1555, Sse2Row4444, Row8888},
    {GammaRow0565Scalar, GammaRow1555Scalar, GammaRow4444Scalar, GammaRow8888Scalar},
    CaptureRow,
};

#endif
