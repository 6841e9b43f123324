#include "video/gamma.h"

#include <cmath>

#include "link/frame_state.h"
#include "settings/setting_data.h"

GammaTableSet GammaTables;

void BuildGammaTable(int32_t percent, uint8_t (&table)[256]) {
  // A damaged file may hold 0 or a negative or huge percentage: the exponent is taken from
  // the nearest percentage the result is still defined for (1 .. 100000), so every table is
  // a valid monotone mapping with 0 -> 0 and 255 -> 255.
  if (percent < 1) percent = 1;
  if (percent > 100000) percent = 100000;
  const float e = 100.0f / float(percent);
  for (int j = 0; j < 256; j++) {
    const float x = float(j) / 255.0f;
    const float y = float(std::pow(double(x), double(e)));
    double v = double(y) * 255.0 + 0.5;
    if (!(v >= 0.0)) v = 0.0;
    if (v > 255.0) v = 255.0;
    table[j] = uint8_t(v);
  }
}

void BuildGammaTables() {
  const SettingRecord& s = SettingData;
  const bool perChannel = s.gammaRgb != 0;
  BuildGammaTable(perChannel ? s.gammaR : s.gamma, GammaTables.red);
  BuildGammaTable(perChannel ? s.gammaG : s.gamma, GammaTables.green);
  BuildGammaTable(perChannel ? s.gammaB : s.gamma, GammaTables.blue);
  FrameState.gammaActive =
      perChannel ? (s.gammaR != 100 || s.gammaG != 100 || s.gammaB != 100) : (s.gamma != 100);
}
