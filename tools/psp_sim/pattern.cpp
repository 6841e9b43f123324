// The simulated PSP's picture: a pure function of format, position and frame number, so a
// test can compute every pixel it expects (the formula is documented in psp_sim.h and
// mirrored in tests/system/psp_sim.py).
#include <cstring>

#include "psp_sim/psp_sim.h"

uint32_t PspSimHash(uint32_t x, uint32_t y, uint32_t n) {
  uint32_t s = (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u) ^ (n * 0xC2B2AE3Du);
  s ^= s >> 15;
  s *= 0x2C1B3C6Du;
  s ^= s >> 12;
  s *= 0x297A2D39u;
  s ^= s >> 15;
  return s;
}

uint32_t PspSimBytesPerPixel(uint32_t pixelFormat) { return pixelFormat == 3 ? 4 : 2; }

uint32_t PspSimPixel(uint32_t format, uint32_t x, uint32_t y, uint32_t n) {
  if (x >= uint32_t(PspSimWidth) || y >= uint32_t(PspSimHeight)) return 0;
  if (y < 16) {
    const uint32_t bit = (n >> (23 - x / 20)) & 1;
    if (!bit) return 0;
    return format == 3 ? 0xFFFFFFFFu : 0xFFFFu;
  }
  const uint32_t h = PspSimHash(x, y, n);
  const uint32_t r8 = ((x * 255) / 479) ^ (h & 15);
  const uint32_t g8 = (y - 16) ^ ((h >> 4) & 15);
  const uint32_t b8 = ((x + y + 2 * n) & 255) ^ ((h >> 8) & 15);
  const uint32_t a8 = h >> 24;
  switch (format) {
    case 0: return (r8 >> 3) | (g8 >> 2) << 5 | (b8 >> 3) << 11;
    case 1: return (r8 >> 3) | (g8 >> 3) << 5 | (b8 >> 3) << 10 | (a8 >> 7) << 15;
    case 2: return (r8 >> 4) | (g8 >> 4) << 4 | (b8 >> 4) << 8 | (a8 >> 4) << 12;
    case 3: return r8 | g8 << 8 | b8 << 16 | a8 << 24;
    default: return h & 0xFFFF;
  }
}

void PspSimFillFrame(std::vector<uint8_t>& data, uint32_t frameMode, uint32_t frameNumber,
                     uint32_t index) {
  const uint32_t format = (frameMode >> 4) & 0xF;
  const uint32_t bpp = PspSimBytesPerPixel(format);
  const uint32_t pixelBytes = uint32_t(PspSimWidth) * PspSimHeight * bpp;
  data.resize(16 + pixelBytes);  // every byte is written below
  const uint32_t header[4] = {index, frameMode, pixelBytes, frameNumber};
  for (int w = 0; w < 4; w++)
    for (int b = 0; b < 4; b++) data[4 * w + b] = uint8_t(header[w] >> (8 * b));
  uint8_t* out = data.data() + 16;
  for (uint32_t y = 0; y < uint32_t(PspSimHeight); y++) {
    for (uint32_t x = 0; x < uint32_t(PspSimWidth); x++) {
      const uint32_t v = PspSimPixel(format, x, y, frameNumber);
      for (uint32_t b = 0; b < bpp; b++) *out++ = uint8_t(v >> (8 * b));
    }
  }
}

std::vector<uint8_t> PspSimFrameData(uint32_t frameMode, uint32_t frameNumber, uint32_t index) {
  std::vector<uint8_t> data;
  PspSimFillFrame(data, frameMode, frameNumber, index);
  return data;
}
