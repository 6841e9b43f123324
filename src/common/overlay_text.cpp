#include "common/overlay_text.h"

#include <atomic>

namespace {
std::atomic<OverlayTextSink> overlaySink{nullptr};
}  // namespace

void SetOverlayTextSink(OverlayTextSink sink) { overlaySink.store(sink); }

void PrintOverlayText(int x, int y, const char* text) {
  if (OverlayTextSink sink = overlaySink.load()) sink(x, y, text);
}
