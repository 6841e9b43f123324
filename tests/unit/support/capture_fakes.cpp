#include "support/capture_fakes.h"

namespace capture_fakes {
LocalTime now = {2026, 1, 5, 12, 34, 56};
std::set<std::string> files;
void Reset() {
  now = {2026, 1, 5, 12, 34, 56};
  files.clear();
}
}  // namespace capture_fakes

void ReadLocalTime(LocalTime& time) { time = capture_fakes::now; }
bool CaptureFileExists(const char* path) { return capture_fakes::files.count(path) != 0; }
