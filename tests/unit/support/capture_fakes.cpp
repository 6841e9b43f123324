#include "support/capture_fakes.h"

namespace capture_fakes {
LocalTime now = {2026, 1, 5, 12, 34, 56};
std::set<std::string> files;
int lookups = 0;
void Reset() {
  now = {2026, 1, 5, 12, 34, 56};
  files.clear();
  lookups = 0;
}
}  // namespace capture_fakes

void ReadLocalTime(LocalTime& time) { time = capture_fakes::now; }
bool CaptureFileExists(const char* path) {
  capture_fakes::lookups++;
  return capture_fakes::files.count(path) != 0;
}
