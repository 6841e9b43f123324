#include "video/gamma.h"

#include <cmath>

void BuildGammaTable(int32_t percent, uint8_t (&table)[256]) {
  // The Filter page offers 10 and up; a damaged file may hold 0 or a negative percentage,
  // whose exponent is infinite or negative and would overflow the byte. Such a value is taken
  // as 1, so every table stays a monotone mapping with 0 -> 0 and 255 -> 255.
  if (percent < 1) percent = 1;
  const float e = float(100.0 / double(percent));
  for (int j = 0; j < 256; j++) {
    const float x = float(double(j) / 255.0);
    const float y = float(std::pow(double(x), double(e)));
    double v = double(y) * 255.0 + 0.5;
    if (!(v >= 0.0)) v = 0.0;
    if (v > 255.0) v = 255.0;
    table[j] = uint8_t(v);
  }
}

bool BuildGammaTables(const SettingRecord& s, GammaTableSet& tables) {
  const bool perChannel = s.gammaRgb != 0;
  BuildGammaTable(perChannel ? s.gammaR : s.gamma, tables.red);
  BuildGammaTable(perChannel ? s.gammaG : s.gamma, tables.green);
  BuildGammaTable(perChannel ? s.gammaB : s.gamma, tables.blue);
  return perChannel ? (s.gammaR != 100 || s.gammaG != 100 || s.gammaB != 100) : (s.gamma != 100);
}
