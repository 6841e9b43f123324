#include "common/overlay_text.h"

#include <atomic>

namespace {
std::atomic<const OverlayTextSink*> overlaySink{nullptr};  // main thread sets, any thread reads
}  // namespace

void SetOverlayTextSink(const OverlayTextSink* sink) { overlaySink.store(sink); }

void PrintOverlayText(int x, int y, const char* text) {
  if (const OverlayTextSink* sink = overlaySink.load()) sink->print(sink->context, x, y, text);
}

void PrintOverlayRow(OverlayRow row, const char* text) {
  const OverlayTextSink* sink = overlaySink.load();
  if (!sink) return;
  if (sink->printRow) sink->printRow(sink->context, row, text);
  else sink->print(sink->context, 0, 0, text);
}
