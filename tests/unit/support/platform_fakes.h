// Stand-ins for the platform calls that portable code makes, with what they were given.
#pragma once
#include <string>
#include <vector>

namespace fakes {
// Texts of every message box shown since the last Reset.
extern std::vector<std::string> boxes;
void Reset();
}  // namespace fakes
