// Row kernels behind ConvertFrame: one table of 480-pixel row functions per instruction set.
// The row loop (row flags, pitch) is shared; only these functions differ between paths.
#pragma once
#include <cstdint>

// Gamma lookups prepared from a GammaTableSet for one conversion: for a 16-bit format the
// finished texel of every pixel value; for ARGB8888 one pre-shifted word per channel value.
struct GammaLookup {
  const uint32_t* texel16;  // 65,536 texels, or null for ARGB8888
  const uint32_t* red32;    // red << 16
  const uint32_t* green32;  // green << 8 | 0xFF000000
  const uint32_t* blue32;   // blue
};

// src: 480 pixels (unaligned); dst: 480 texels (unaligned).
using RowKernel = void (*)(const uint8_t* src, uint32_t* dst, const GammaLookup* lookup);
// src: 480 texels; dst: 1440 bytes of blue, green, red.
using CaptureRowKernel = void (*)(const uint32_t* src, uint8_t* dst);

struct ConvertKernels {
  RowKernel row[4];       // by pixel format, gamma off
  RowKernel gammaRow[4];  // by pixel format, gamma on
  CaptureRowKernel captureRow;
};

// Portable gamma rows: table lookups have no vector form below AVX2.
void GammaRow16Scalar(const uint8_t* src, uint32_t* dst, const GammaLookup* lookup);
void GammaRow32Scalar(const uint8_t* src, uint32_t* dst, const GammaLookup* lookup);

// Each is defined where its instruction set is compiled.
#if defined(__i386__) || defined(__x86_64__)
#define QUOVIX_X86_KERNELS 1
extern const ConvertKernels Sse2Kernels;
// Shared with the SSSE3 table, which has nothing better for these formats.
void Sse2Row0565(const uint8_t* src, uint32_t* dst, const GammaLookup* lookup);
void Sse2Row1555(const uint8_t* src, uint32_t* dst, const GammaLookup* lookup);
void Sse2Row4444(const uint8_t* src, uint32_t* dst, const GammaLookup* lookup);
extern const ConvertKernels Ssse3Kernels;
extern const ConvertKernels Avx2Kernels;
#endif

// 32-bit Windows only promises a 4-byte aligned stack; SIMD functions that may spill vector
// registers realign it on entry.
#if defined(__i386__)
#define QUOVIX_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define QUOVIX_ALIGN_STACK
#endif
