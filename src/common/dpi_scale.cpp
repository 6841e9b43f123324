/*
 * Fits 96-DPI lengths and the overlay's glyph factor to a display, passing each reported DPI
 * through UsableDpi first, so that an unusable report counts as 96.
 */
#include "common/dpi_scale.h"

#include "common/psp_screen.h"

namespace {
constexpr int32_t MaxDpi = 96 * 16;  // 1600 %: more than any display asks
}  // namespace

int32_t UsableDpi(int32_t dpi) { return dpi > 0 && dpi <= MaxDpi ? dpi : BaseDpi; }

int32_t ScaleForDpi(int32_t value96, int32_t dpi) {
  const int64_t product = int64_t(value96) * UsableDpi(dpi);
  const int64_t half = BaseDpi / 2;
  // Integer division cuts toward zero, so a negative product is rounded by its magnitude: -3 at
  // 144 DPI gives -432, then -((432 + 48) / 96) = -5.
  const int64_t scaled = product >= 0 ? (product + half) / BaseDpi : -((-product + half) / BaseDpi);
  if (scaled > INT32_MAX) return INT32_MAX;
  if (scaled < INT32_MIN) return INT32_MIN;
  return int32_t(scaled);
}

int32_t OverlayFactorForDpi(int32_t dpi) {
  const int32_t factor = (UsableDpi(dpi) + BaseDpi / 2) / BaseDpi;
  return factor < 1 ? 1 : factor;
}

int32_t OverlayFactorFor(int32_t dpi, int32_t backWidth) {
  const int32_t factor = OverlayFactorForDpi(dpi);
  // At 192 DPI the factor is 2, but a back buffer 480 wide gives 480 / 272 = 1 and takes 1.
  const int32_t room = backWidth / PspHeight;
  return factor <= room ? factor : room < 1 ? 1 : room;
}
