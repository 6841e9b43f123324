// SSSE3 and AVX2 row kernels, chosen at run time when the processor has them. The byte
// shuffle does the 32-bit swizzle in one step; AVX2 doubles the width and gathers the
// gamma lookups.
#include "video/convert_kernels.h"

#if QUOVIX_X86_KERNELS
#include <immintrin.h>

#define SSSE3_KERNEL static QUOVIX_ALIGN_STACK __attribute__((target("ssse3")))
#define AVX2_FN static inline __attribute__((target("avx2"), always_inline))
#define AVX2_KERNEL static QUOVIX_ALIGN_STACK __attribute__((target("avx2")))

namespace {

constexpr int W = 480;

// ---- SSSE3 ----

SSSE3_KERNEL void Ssse3Row8888(const uint8_t* src, uint32_t* dst, const GammaLookup*) {
  const __m128i swizzle = _mm_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
  const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
#pragma GCC unroll 4
  for (int x = 0; x < W; x += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                     _mm_or_si128(_mm_shuffle_epi8(p, swizzle), alpha));
  }
}

// Sixteen texels to 48 bytes: each group of four loses its fourth bytes by one shuffle, and
// the twelve-byte pieces are joined with byte shifts into three stores.
SSSE3_KERNEL void Ssse3CaptureRow(const uint32_t* src, uint8_t* dst) {
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  for (int x = 0; x < W; x += 16) {
    const __m128i* in = reinterpret_cast<const __m128i*>(src + x);
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(in), pack);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), pack);
    const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), pack);
    const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), pack);
    __m128i* out = reinterpret_cast<__m128i*>(dst + 3 * x);
    _mm_storeu_si128(out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
}

// Gamma on the 16-bit formats without memory lookups: a channel has at most 64 values, so
// its gamma byte is found by byte shuffles over 16-entry segments. In 16-bit lanes holding
// the channel value v in the low byte, segment k is looked up with v - 16k: for v below the
// segment the subtraction sets bit 7 and the shuffle gives 0; above it, the low nibble is
// still v's, which the segments' xor chain cancels. The high bytes carry garbage that the
// texel assembly shifts or masks away.
template <int Segments>
static inline __attribute__((target("ssse3"), always_inline)) __m128i Ssse3Lookup(
    const uint8_t* chain, __m128i v) {
  const __m128i sixteen = _mm_set1_epi16(16);
  __m128i r = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chain)), v);
  for (int k = 1; k < Segments; k++) {
    v = _mm_sub_epi16(v, sixteen);
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain + 16 * k));
    r = _mm_xor_si128(r, _mm_shuffle_epi8(t, v));
  }
  return r;
}

// Channels: red = p & Mask, green = (p >> GShift) & GMask, blue = (p >> BShift) & Mask, with
// Segments = 16-entry segments per channel (green may need more than red and blue).
template <uint32_t Mask, int GShift, uint32_t GMask, int BShift, int Seg, int GSeg>
SSSE3_KERNEL void Ssse3GammaRow(const uint8_t* src, uint32_t* dst, const GammaLookup* lookup) {
  const __m128i mask = _mm_set1_epi16(int16_t(Mask)), gMask = _mm_set1_epi16(int16_t(GMask));
  const __m128i low = _mm_set1_epi16(0x00FF), alpha = _mm_set1_epi16(int16_t(0xFF00));
  for (int x = 0; x < W; x += 8) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * x));
    const __m128i r = Ssse3Lookup<Seg>(lookup->redChain, _mm_and_si128(p, mask));
    const __m128i g =
        Ssse3Lookup<GSeg>(lookup->greenChain, _mm_and_si128(_mm_srli_epi16(p, GShift), gMask));
    const __m128i b =
        Ssse3Lookup<Seg>(lookup->blueChain, _mm_and_si128(_mm_srli_epi16(p, BShift), mask));
    const __m128i bg = _mm_or_si128(_mm_and_si128(b, low), _mm_slli_epi16(g, 8));
    const __m128i ra = _mm_or_si128(r, alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x + 4), _mm_unpackhi_epi16(bg, ra));
  }
}

// ---- AVX2 ----

// A multiplier the compiler must not turn back into shifts and adds (see the SSE2 kernels).
AVX2_FN __m256i Opaque(__m256i v) {
  asm("" : "+x"(v));
  return v;
}

AVX2_FN __m256i Load256(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Sixteen 16-bit pixels, quadwords reordered 0 2 1 3 so that the in-lane word interleave of
// bg (blue | green << 8) and ra (red | 0xFF00) comes out as texels 0-7 and 8-15.
AVX2_FN __m256i Load16Pixels(const uint8_t* p) {
  return _mm256_permute4x64_epi64(Load256(p), 0xD8);
}
AVX2_FN void Store16(uint32_t* dst, __m256i bg, __m256i ra) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_unpacklo_epi16(bg, ra));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 8), _mm256_unpackhi_epi16(bg, ra));
}

// See the SSE2 kernels for the multiply-high constants.
AVX2_KERNEL void Avx2Row0565(const uint8_t* src, uint32_t* dst, const GammaLookup*) {
  const __m256i k800 = Opaque(_mm256_set1_epi16(0x0800));
  const __m256i k108 = _mm256_set1_epi16(0x0108), k2080 = _mm256_set1_epi16(0x2080);
  const __m256i mG = _mm256_set1_epi16(0x07E0), mB = _mm256_set1_epi16(int16_t(0xF800));
  const __m256i alpha = _mm256_set1_epi16(int16_t(0xFF00));
#pragma GCC unroll 2
  for (int x = 0; x < W; x += 16) {
    const __m256i p = Load16Pixels(src + 2 * x);
    const __m256i r = _mm256_mulhi_epu16(_mm256_mullo_epi16(p, k800), k108);
    const __m256i g = _mm256_mulhi_epu16(_mm256_and_si256(p, mG), k2080);
    const __m256i b = _mm256_mulhi_epu16(_mm256_and_si256(p, mB), k108);
    Store16(dst + x, _mm256_or_si256(b, _mm256_slli_epi16(g, 8)), _mm256_or_si256(r, alpha));
  }
}

AVX2_KERNEL void Avx2Row1555(const uint8_t* src, uint32_t* dst, const GammaLookup*) {
  const __m256i k800 = Opaque(_mm256_set1_epi16(0x0800));
  const __m256i k108 = _mm256_set1_epi16(0x0108), k4200 = _mm256_set1_epi16(0x4200);
  const __m256i k210 = _mm256_set1_epi16(0x0210);
  const __m256i mG = _mm256_set1_epi16(0x03E0), mB = _mm256_set1_epi16(0x7C00);
  const __m256i alpha = _mm256_set1_epi16(int16_t(0xFF00));
#pragma GCC unroll 2
  for (int x = 0; x < W; x += 16) {
    const __m256i p = Load16Pixels(src + 2 * x);
    const __m256i r = _mm256_mulhi_epu16(_mm256_mullo_epi16(p, k800), k108);
    const __m256i g = _mm256_mulhi_epu16(_mm256_and_si256(p, mG), k4200);
    const __m256i b = _mm256_mulhi_epu16(_mm256_and_si256(p, mB), k210);
    Store16(dst + x, _mm256_or_si256(b, _mm256_slli_epi16(g, 8)), _mm256_or_si256(r, alpha));
  }
}

AVX2_KERNEL void Avx2Row4444(const uint8_t* src, uint32_t* dst, const GammaLookup*) {
  const __m256i k1100 = _mm256_set1_epi16(0x1100), k110 = Opaque(_mm256_set1_epi16(0x0110));
  const __m256i k11 = Opaque(_mm256_set1_epi16(0x11));
  const __m256i mR = _mm256_set1_epi16(0x000F), mG = _mm256_set1_epi16(0x00F0);
  const __m256i mB = _mm256_set1_epi16(0x0F00), alpha = _mm256_set1_epi16(int16_t(0xFF00));
#pragma GCC unroll 2
  for (int x = 0; x < W; x += 16) {
    const __m256i p = Load16Pixels(src + 2 * x);
    const __m256i b = _mm256_mulhi_epu16(_mm256_and_si256(p, mB), k1100);
    const __m256i g = _mm256_mullo_epi16(_mm256_and_si256(p, mG), k110);
    const __m256i r = _mm256_mullo_epi16(_mm256_and_si256(p, mR), k11);
    Store16(dst + x, _mm256_or_si256(b, g), _mm256_or_si256(r, alpha));
  }
}

AVX2_KERNEL void Avx2Row8888(const uint8_t* src, uint32_t* dst, const GammaLookup*) {
  const __m256i swizzle = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1,
                                           2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
  const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
#pragma GCC unroll 4
  for (int x = 0; x < W; x += 8) {
    const __m256i p = Load256(src + 4 * x);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                        _mm256_or_si256(_mm256_shuffle_epi8(p, swizzle), alpha));
  }
}

// As Ssse3GammaRow, sixteen pixels at a time.
template <int Segments>
AVX2_FN __m256i Avx2Lookup(const uint8_t* chain, __m256i v) {
  const __m256i sixteen = _mm256_set1_epi16(16);
  __m256i r = _mm256_shuffle_epi8(
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chain))), v);
  for (int k = 1; k < Segments; k++) {
    v = _mm256_sub_epi16(v, sixteen);
    const __m256i t = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain + 16 * k)));
    r = _mm256_xor_si256(r, _mm256_shuffle_epi8(t, v));
  }
  return r;
}

template <uint32_t Mask, int GShift, uint32_t GMask, int BShift, int Seg, int GSeg>
AVX2_KERNEL void Avx2GammaRow(const uint8_t* src, uint32_t* dst, const GammaLookup* lookup) {
  const __m256i mask = _mm256_set1_epi16(int16_t(Mask));
  const __m256i gMask = _mm256_set1_epi16(int16_t(GMask));
  const __m256i low = _mm256_set1_epi16(0x00FF), alpha = _mm256_set1_epi16(int16_t(0xFF00));
  for (int x = 0; x < W; x += 16) {
    const __m256i p = Load16Pixels(src + 2 * x);
    const __m256i r = Avx2Lookup<Seg>(lookup->redChain, _mm256_and_si256(p, mask));
    const __m256i g =
        Avx2Lookup<GSeg>(lookup->greenChain, _mm256_and_si256(_mm256_srli_epi16(p, GShift), gMask));
    const __m256i b =
        Avx2Lookup<Seg>(lookup->blueChain, _mm256_and_si256(_mm256_srli_epi16(p, BShift), mask));
    Store16(dst + x, _mm256_or_si256(_mm256_and_si256(b, low), _mm256_slli_epi16(g, 8)),
            _mm256_or_si256(r, alpha));
  }
}

// Gamma on ARGB8888, also without memory lookups: 32 pixels are split into one byte vector
// per channel, each byte is looked up in its 256-entry table as two halves of eight chained
// segments (a byte of the other half sets bit 7 or leaves garbage; the blend on bit 7 keeps
// the right half), and the bytes are interleaved back into texels.
AVX2_FN __m256i Segment(const uint8_t* chain, int k) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain + 16 * k)));
}
AVX2_FN __m256i Avx2Lookup256(const uint8_t* chain, __m256i v) {
  const __m256i sixteen = _mm256_set1_epi8(16);
  __m256i lo = _mm256_shuffle_epi8(Segment(chain, 0), v);
  __m256i w = _mm256_xor_si256(v, _mm256_set1_epi8(int8_t(0x80)));
  __m256i hi = _mm256_shuffle_epi8(Segment(chain, 8), w);
  __m256i u = v;
  for (int k = 1; k < 8; k++) {
    u = _mm256_sub_epi8(u, sixteen);
    w = _mm256_sub_epi8(w, sixteen);
    lo = _mm256_xor_si256(lo, _mm256_shuffle_epi8(Segment(chain, k), u));
    hi = _mm256_xor_si256(hi, _mm256_shuffle_epi8(Segment(chain, 8 + k), w));
  }
  return _mm256_blendv_epi8(lo, hi, v);
}

AVX2_KERNEL void Avx2GammaRow8888(const uint8_t* src, uint32_t* dst, const GammaLookup* lookup) {
  // Within each lane: the four red bytes, then green, blue, the ignored byte.
  const __m256i group = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4,
                                         8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i alpha = _mm256_set1_epi8(-1);
  for (int x = 0; x < W; x += 32) {
    const __m256i q0 = _mm256_shuffle_epi8(Load256(src + 4 * x), group);
    const __m256i q1 = _mm256_shuffle_epi8(Load256(src + 4 * x + 32), group);
    const __m256i q2 = _mm256_shuffle_epi8(Load256(src + 4 * x + 64), group);
    const __m256i q3 = _mm256_shuffle_epi8(Load256(src + 4 * x + 96), group);
    const __m256i rg01 = _mm256_unpacklo_epi32(q0, q1), ba01 = _mm256_unpackhi_epi32(q0, q1);
    const __m256i rg23 = _mm256_unpacklo_epi32(q2, q3), ba23 = _mm256_unpackhi_epi32(q2, q3);
    const __m256i r = Avx2Lookup256(lookup->redChain, _mm256_unpacklo_epi64(rg01, rg23));
    const __m256i g = Avx2Lookup256(lookup->greenChain, _mm256_unpackhi_epi64(rg01, rg23));
    const __m256i b = Avx2Lookup256(lookup->blueChain, _mm256_unpacklo_epi64(ba01, ba23));
    // Byte i of a lane of r, g, b belongs to the lane of load i / 4, pixel i % 4.
    const __m256i bgLo = _mm256_unpacklo_epi8(b, g), bgHi = _mm256_unpackhi_epi8(b, g);
    const __m256i raLo = _mm256_unpacklo_epi8(r, alpha), raHi = _mm256_unpackhi_epi8(r, alpha);
    __m256i* out = reinterpret_cast<__m256i*>(dst + x);
    _mm256_storeu_si256(out, _mm256_unpacklo_epi16(bgLo, raLo));
    _mm256_storeu_si256(out + 1, _mm256_unpackhi_epi16(bgLo, raLo));
    _mm256_storeu_si256(out + 2, _mm256_unpacklo_epi16(bgHi, raHi));
    _mm256_storeu_si256(out + 3, _mm256_unpackhi_epi16(bgHi, raHi));
  }
}

}  // namespace

extern const ConvertKernels Ssse3Kernels = {
    {Sse2Row0565, Sse2Row1555, Sse2Row4444, Ssse3Row8888},
    {Ssse3GammaRow<0x1F, 5, 0x3F, 11, 2, 4>, Ssse3GammaRow<0x1F, 5, 0x1F, 10, 2, 2>,
     Ssse3GammaRow<0xF, 4, 0xF, 8, 1, 1>, GammaRow8888Scalar},
    Ssse3CaptureRow,
};

extern const ConvertKernels Avx2Kernels = {
    {Avx2Row0565, Avx2Row1555, Avx2Row4444, Avx2Row8888},
    {Avx2GammaRow<0x1F, 5, 0x3F, 11, 2, 4>, Avx2GammaRow<0x1F, 5, 0x1F, 10, 2, 2>,
     Avx2GammaRow<0xF, 4, 0xF, 8, 1, 1>, Avx2GammaRow8888},
    Ssse3CaptureRow,
};

#endif
