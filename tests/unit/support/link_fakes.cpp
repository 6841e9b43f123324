// A stand-in for the overlay's DebugFontPrint that keeps the last texts. It is a weak
// definition: where the overlay's own DebugFontPrint is linked in, that one is used.
#include "support/link_fakes.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

#include "video/debug_font.h"

namespace {
std::mutex textsLock;
std::deque<std::string> texts;  // guarded by textsLock
constexpr size_t KeptTexts = 64;
}  // namespace

__attribute__((weak)) void DebugFontPrint(int, int, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(textsLock);
  texts.emplace_back(text);
  if (texts.size() > KeptTexts) texts.pop_front();
}

namespace linkfakes {
std::vector<std::string> PrintedTexts() {
  std::lock_guard<std::mutex> lock(textsLock);
  return {texts.begin(), texts.end()};
}
void ClearPrintedTexts() {
  std::lock_guard<std::mutex> lock(textsLock);
  texts.clear();
}
}  // namespace linkfakes
