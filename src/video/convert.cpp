#include "video/convert.h"

#include <cstring>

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

}  // namespace

void ConvertFramePlain(const uint8_t* frameBuffer, uint32_t frameMode, const GammaTableSet* gamma,
                       uint32_t* texture, int32_t pitch) {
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
    for (int y = 0; y < H; y++) std::memset(texture + size_t(y) * pitch, 0, W * 4);
    return;
  }
  const uint8_t* src = frameBuffer;
  uint32_t* dst = texture + ((frameMode & FrameOddRows) ? pitch : 0);
  for (int k = 0; k <= H - 1; k++) {
    for (int x = 0; x < W; x++) {
      const uint32_t p = uint32_t(src[2 * x]) | uint32_t(src[2 * x + 1]) << 8;
      dst[x] = Convert16(format, p, gamma);
    }
    src += 2 * W;
    dst += pitch;
    if ((frameMode & FrameRepeatRows) && k % 2 == 0) src -= 2 * W;
    if (frameMode & FrameAlternateRows) {
      k++;
      dst += pitch;
    }
  }
}

void ConvertFrame(const uint8_t* frameBuffer, uint32_t frameMode, const GammaTableSet* gamma,
                  uint32_t* texture, int32_t pitchTexels) {
  ConvertFramePlain(frameBuffer, frameMode, gamma, texture, pitchTexels);
}

void CopyToCaptureImage(const uint32_t* texture, int32_t pitch, uint8_t* capturePixels) {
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
