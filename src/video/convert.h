// Conversion of a received frame into the 32-bit ARGB picture texture, and the copy of the
// texture into the 24-bit bottom-up capture image.
#pragma once
#include <cstdint>

#include "video/gamma.h"

// Converts FrameBuffer pixels by the frame's pixel format and row flags into the texture
// (pitch in texels, at least 480; at least 273 rows when FrameOddRows may be set). With
// gamma non-null the tables are applied. An unknown pixel format clears rows 0-271.
// A null pointer or a pitch below 480 writes nothing. Uses the fastest supported path.
void ConvertFrame(const uint8_t* frameBuffer, uint32_t frameMode, const GammaTableSet* gamma,
                  uint32_t* texture, int32_t pitchTexels);

// The plain per-pixel path that every fast path must equal.
void ConvertFramePlain(const uint8_t* frameBuffer, uint32_t frameMode, const GammaTableSet* gamma,
                       uint32_t* texture, int32_t pitchTexels);

// Texture rows 0-271 into the capture pixels: 272 rows of 1440 bytes, bottom-up, BGR.
// Uses the fastest supported path; a null pointer or a pitch below 480 writes nothing.
void CopyToCaptureImage(const uint32_t* texture, int32_t pitchTexels, uint8_t* capturePixels);

// The implementations of the conversion, for tests and benchmarks. Every path gives the same
// bytes as Plain; the SIMD ones run only where the processor has the instructions.
// Avx512 needs AVX-512 F, BW and VBMI, and an operating system that saves the ZMM state.
enum class ConvertPath : int32_t { Plain = 0, Sse2 = 1, Ssse3 = 2, Avx2 = 3, Avx512 = 4 };
constexpr int32_t ConvertPathCount = 5;

const char* ConvertPathName(ConvertPath path);
bool ConvertPathSupported(ConvertPath path);
ConvertPath BestConvertPath();  // what ConvertFrame and CopyToCaptureImage use

// Whether the Avx512 path may run, from the bits read: CPUID leaf 1 ECX, leaf 7 (subleaf 0)
// EBX and ECX, and the low word of XCR0 (0 where the system does not enable XGETBV).
enum : uint32_t {
  CpuidOsxsave = 1u << 27,    // leaf 1 ECX
  CpuidAvx512F = 1u << 16,    // leaf 7 EBX
  CpuidAvx512Bw = 1u << 30,   // leaf 7 EBX
  CpuidAvx512Vbmi = 1u << 1,  // leaf 7 ECX
  Xcr0Sse = 1u << 1, Xcr0Avx = 1u << 2, Xcr0Opmask = 1u << 5, Xcr0ZmmHigh256 = 1u << 6,
  Xcr0HighZmm = 1u << 7,
};
bool Avx512Usable(uint32_t leaf1Ecx, uint32_t leaf7Ebx, uint32_t leaf7Ecx, uint32_t xcr0Low);

// As ConvertFrame / CopyToCaptureImage on the given path; false (and nothing written) when
// the processor lacks it.
bool ConvertFrameOn(ConvertPath path, const uint8_t* frameBuffer, uint32_t frameMode,
                    const GammaTableSet* gamma, uint32_t* texture, int32_t pitchTexels);
bool CopyToCaptureImageOn(ConvertPath path, const uint32_t* texture, int32_t pitchTexels,
                          uint8_t* capturePixels);
