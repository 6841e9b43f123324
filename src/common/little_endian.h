// Little-endian words, as the USB link, the settings file and the AVI and BMP headers store
// them, read and written byte by byte (no alignment or host byte order assumed).
#pragma once
#include <cstdint>

inline uint32_t ReadWordLe(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void WriteWordLe(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
