// The gamma tables for every percentage the Filter page offers (10-500) and for the ones a
// damaged settings file may hold, one line each: "percent: 256 bytes in hexadecimal".
#pragma once
#include <cstdint>
#include <cstdio>

#include "video/gamma.h"

inline void PrintGammaLines() {
  static const int32_t odd[] = {-100, 0, 1, 2, 5, 9, 501, 1000, 100000};
  auto line = [](int32_t percent) {
    uint8_t table[256];
    BuildGammaTable(percent, table);
    std::printf("%d:", int(percent));
    for (uint8_t b : table) std::printf("%02x", b);
    std::printf("\n");
  };
  for (int32_t p : odd) line(p);
  for (int32_t p = 10; p <= 500; p++) line(p);
}
