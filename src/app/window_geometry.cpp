#include "app/window_geometry.h"

void PictureSizeForRotation(int32_t startRotate, int32_t& width, int32_t& height) {
  const bool turned = (startRotate & 1) != 0;
  width = turned ? 272 : 480;
  height = turned ? 480 : 272;
}

void StartClientSize(int32_t startRotate, int32_t startWidth, int32_t startHeight,
                     int32_t& width, int32_t& height) {
  const bool turned = (startRotate & 1) != 0;
  width = turned ? startHeight : startWidth;
  height = turned ? startWidth : startHeight;
}

PixelRect AspectFitRect(int32_t W, int32_t H, int32_t sourceWidth, int32_t sourceHeight) {
  // 64-bit products: a huge client must not overflow; the result fits in 32 bits.
  int64_t fitW = int64_t(H) * sourceWidth / sourceHeight;
  if (fitW > W) fitW = W;
  int64_t fitH = int64_t(W) * sourceHeight / sourceWidth;
  if (fitH > H) fitH = H;
  const int32_t left = int32_t((W - fitW) / 2);
  const int32_t top = int32_t((H - fitH) / 2);
  return {left, top, left + int32_t(fitW), top + int32_t(fitH)};
}

CursorAction CursorIdlePass(int32_t& cursorIdle, bool settingsOpen) {
  if (settingsOpen) {
    const bool hidden = cursorIdle == CursorHidden;
    cursorIdle = 0;
    return hidden ? CursorAction::Show : CursorAction::None;
  }
  if (cursorIdle == CursorHidden) return CursorAction::None;
  cursorIdle++;
  if (cursorIdle == CursorHideAfterPasses) {
    cursorIdle = CursorHidden;
    return CursorAction::Hide;
  }
  return CursorAction::None;
}

CursorAction CursorMoved(int32_t& cursorIdle) {
  const bool hidden = cursorIdle == CursorHidden;
  cursorIdle = 0;
  return hidden ? CursorAction::Show : CursorAction::None;
}
