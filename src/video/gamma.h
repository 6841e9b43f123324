// Gamma tables built from the Filter settings: red, green, blue, indexed by a channel value.
#pragma once
#include <cstdint>

#include "settings/setting_data.h"

struct GammaTableSet {
  uint8_t red[256];
  uint8_t green[256];
  uint8_t blue[256];
};

// One table for a percentage (100 = identity); any percentage gives a valid table.
void BuildGammaTable(int32_t percent, uint8_t (&table)[256]);
// The tables of the record's gamma fields; true when they change the picture (false: every
// table the identity, and gamma is not applied).
bool BuildGammaTables(const SettingRecord& record, GammaTableSet& tables);
