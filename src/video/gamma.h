// Gamma tables built from the Filter settings: red, green, blue, indexed by a channel value.
#pragma once
#include <cstdint>

struct GammaTableSet {
  uint8_t red[256];
  uint8_t green[256];
  uint8_t blue[256];
};

extern GammaTableSet GammaTables;  // main thread only
extern int32_t gammaActive;        // 1 when the tables are applied; main thread only

// One table for a percentage (100 = identity); any percentage gives a valid table.
void BuildGammaTable(int32_t percent, uint8_t (&table)[256]);
// Reads the gamma fields of SettingData; writes GammaTables and gammaActive.
void BuildGammaTables();
