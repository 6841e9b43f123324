// An overlay text sink that keeps the last texts.
#include "support/link_fakes.h"

#include <deque>
#include <mutex>

#include "common/overlay_text.h"

namespace {
std::mutex textsLock;
std::deque<std::string> texts;  // guarded by textsLock
constexpr size_t KeptTexts = 64;

void KeepText(void*, int, int, const char* text) {
  std::lock_guard<std::mutex> lock(textsLock);
  texts.emplace_back(text);
  if (texts.size() > KeptTexts) texts.pop_front();
}
}  // namespace

namespace linkfakes {
void CatchOverlayTexts() {
  static const OverlayTextSink sink = {KeepText, nullptr};
  SetOverlayTextSink(&sink);
  ClearPrintedTexts();
}
std::vector<std::string> PrintedTexts() {
  std::lock_guard<std::mutex> lock(textsLock);
  return {texts.begin(), texts.end()};
}
void ClearPrintedTexts() {
  std::lock_guard<std::mutex> lock(textsLock);
  texts.clear();
}
}  // namespace linkfakes
