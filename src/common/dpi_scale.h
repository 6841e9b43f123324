// Sizes at a display's DPI. Layouts and the settings file are in pixels at 96 DPI (100 %);
// a window shows them at its monitor's DPI.
#pragma once
#include <cstdint>

constexpr int32_t BaseDpi = 96;

// A DPI the platform reported, or 96 for none (0 or less, or beyond any display's).
int32_t UsableDpi(int32_t dpi);
// A 96-DPI length at the DPI, rounded to the nearest pixel (halves away from zero), as
// Windows' MulDiv does. Saturates at the 32-bit range.
int32_t ScaleForDpi(int32_t value96, int32_t dpi);
// The whole factor the overlay's glyphs are drawn at: round(DPI / 96), at least 1, so that
// every texel of the pixel font stays a square of whole pixels.
int32_t OverlayFactorForDpi(int32_t dpi);
// The factor for a back buffer backWidth wide: OverlayFactorForDpi, but never so large that
// the overlay's space (the back buffer over the factor) is narrower than a turned picture at
// 96 DPI (272), for which its widest texts are made (a turned picture at 150 % takes 1).
int32_t OverlayFactorFor(int32_t dpi, int32_t backWidth);
