#include "app/window_geometry.h"

#include <algorithm>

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

namespace {

// 64-bit throughout: a stored position near the ends of the 32-bit range must not wrap.
bool GripOnMonitor(int64_t x, int64_t y, int64_t width, int64_t barHeight,
                   const PixelRect& monitor) {
  const int64_t grip = std::min<int64_t>(width, TitleBarGrip);
  const int64_t across =
      std::min<int64_t>(x + width, monitor.right) - std::max<int64_t>(x, monitor.left);
  const int64_t down =
      std::min<int64_t>(y + barHeight, monitor.bottom) - std::max<int64_t>(y, monitor.top);
  return across >= grip && 2 * down >= barHeight;
}

int32_t CentredIn(int32_t low, int32_t high, int64_t size) {
  const int64_t start = low + (int64_t(high) - low - size) / 2;
  return int32_t(start < low ? low : start);
}

}  // namespace

PixelPoint StartWindowPosition(int32_t storedX, int32_t storedY, int32_t width, int32_t height,
                               int32_t titleBarHeight, const PixelRect* monitors,
                               int32_t monitorCount, const PixelRect& primaryWorkArea) {
  const int64_t w = std::max<int64_t>(width, 1);
  const int64_t bar = std::max<int64_t>(titleBarHeight, 1);
  for (int32_t i = 0; i < monitorCount; i++)
    if (GripOnMonitor(storedX, storedY, w, bar, monitors[i])) return {storedX, storedY};
  const PixelRect& a = primaryWorkArea;
  return {CentredIn(a.left, a.right, w), CentredIn(a.top, a.bottom, std::max<int64_t>(height, 1))};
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
