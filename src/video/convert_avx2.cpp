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

// ---- AVX2 ----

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
  const __m256i k108 = _mm256_set1_epi16(0x0108), k2080 = _mm256_set1_epi16(0x2080);
  const __m256i mG = _mm256_set1_epi16(0x07E0), mB = _mm256_set1_epi16(int16_t(0xF800));
  const __m256i alpha = _mm256_set1_epi16(int16_t(0xFF00));
  for (int x = 0; x < W; x += 16) {
    const __m256i p = Load16Pixels(src + 2 * x);
    const __m256i r = _mm256_mulhi_epu16(_mm256_slli_epi16(p, 11), k108);
    const __m256i g = _mm256_mulhi_epu16(_mm256_and_si256(p, mG), k2080);
    const __m256i b = _mm256_mulhi_epu16(_mm256_and_si256(p, mB), k108);
    Store16(dst + x, _mm256_or_si256(b, _mm256_slli_epi16(g, 8)), _mm256_or_si256(r, alpha));
  }
}

AVX2_KERNEL void Avx2Row1555(const uint8_t* src, uint32_t* dst, const GammaLookup*) {
  const __m256i k108 = _mm256_set1_epi16(0x0108), k4200 = _mm256_set1_epi16(0x4200);
  const __m256i k210 = _mm256_set1_epi16(0x0210);
  const __m256i mG = _mm256_set1_epi16(0x03E0), mB = _mm256_set1_epi16(0x7C00);
  const __m256i alpha = _mm256_set1_epi16(int16_t(0xFF00));
  for (int x = 0; x < W; x += 16) {
    const __m256i p = Load16Pixels(src + 2 * x);
    const __m256i r = _mm256_mulhi_epu16(_mm256_slli_epi16(p, 11), k108);
    const __m256i g = _mm256_mulhi_epu16(_mm256_and_si256(p, mG), k4200);
    const __m256i b = _mm256_mulhi_epu16(_mm256_and_si256(p, mB), k210);
    Store16(dst + x, _mm256_or_si256(b, _mm256_slli_epi16(g, 8)), _mm256_or_si256(r, alpha));
  }
}

AVX2_KERNEL void Avx2Row4444(const uint8_t* src, uint32_t* dst, const GammaLookup*) {
  const __m256i k11 = _mm256_set1_epi16(0x11);
  const __m256i lo = _mm256_set1_epi16(0x000F), mid = _mm256_set1_epi16(0x0F00);
  const __m256i alpha = _mm256_set1_epi16(int16_t(0xFF00));
  for (int x = 0; x < W; x += 16) {
    const __m256i p = Load16Pixels(src + 2 * x);
    const __m256i bg = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(p, 8), lo),
                                       _mm256_and_si256(_mm256_slli_epi16(p, 4), mid));
    const __m256i r = _mm256_mullo_epi16(_mm256_and_si256(p, lo), k11);
    Store16(dst + x, _mm256_mullo_epi16(bg, k11), _mm256_or_si256(r, alpha));
  }
}

AVX2_KERNEL void Avx2Row8888(const uint8_t* src, uint32_t* dst, const GammaLookup*) {
  const __m256i swizzle = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1,
                                           2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
  const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
  for (int x = 0; x < W; x += 8) {
    const __m256i p = Load256(src + 4 * x);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                        _mm256_or_si256(_mm256_shuffle_epi8(p, swizzle), alpha));
  }
}

// Gamma on a 16-bit format: one gathered lookup of the finished texel per pixel.
AVX2_KERNEL void Avx2GammaRow16(const uint8_t* src, uint32_t* dst, const GammaLookup* lookup) {
  const int* t = reinterpret_cast<const int*>(lookup->texel16);
  for (int x = 0; x < W; x += 16) {
    const __m256i p = Load256(src + 2 * x);
    const __m256i i0 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(p));
    const __m256i i1 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(p, 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_i32gather_epi32(t, i0, 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x + 8), _mm256_i32gather_epi32(t, i1, 4));
  }
}

// Gamma on ARGB8888: three gathered lookups of pre-shifted channel words per pixel.
AVX2_KERNEL void Avx2GammaRow32(const uint8_t* src, uint32_t* dst, const GammaLookup* lookup) {
  const int* red = reinterpret_cast<const int*>(lookup->red32);
  const int* green = reinterpret_cast<const int*>(lookup->green32);
  const int* blue = reinterpret_cast<const int*>(lookup->blue32);
  const __m256i byte = _mm256_set1_epi32(0xFF);
  for (int x = 0; x < W; x += 8) {
    const __m256i p = Load256(src + 4 * x);
    const __m256i r = _mm256_i32gather_epi32(red, _mm256_and_si256(p, byte), 4);
    const __m256i g =
        _mm256_i32gather_epi32(green, _mm256_and_si256(_mm256_srli_epi32(p, 8), byte), 4);
    const __m256i b =
        _mm256_i32gather_epi32(blue, _mm256_and_si256(_mm256_srli_epi32(p, 16), byte), 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                        _mm256_or_si256(_mm256_or_si256(r, g), b));
  }
}

}  // namespace

extern const ConvertKernels Ssse3Kernels = {
    {Sse2Row0565, Sse2Row1555, Sse2Row4444, Ssse3Row8888},
    {GammaRow16Scalar, GammaRow16Scalar, GammaRow16Scalar, GammaRow32Scalar},
    Ssse3CaptureRow,
};

extern const ConvertKernels Avx2Kernels = {
    {Avx2Row0565, Avx2Row1555, Avx2Row4444, Avx2Row8888},
    {Avx2GammaRow16, Avx2GammaRow16, Avx2GammaRow16, Avx2GammaRow32},
    Ssse3CaptureRow,
};

#endif
