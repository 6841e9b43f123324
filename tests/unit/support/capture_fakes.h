// The capture logic's platform hooks in the unit tests: a clock that reads what a test set
// and a set of file names that "exist".
#pragma once
#include <set>
#include <string>

#include "capture/capture_files.h"

namespace capture_fakes {
extern LocalTime now;
extern std::set<std::string> files;
void Reset();
}  // namespace capture_fakes
