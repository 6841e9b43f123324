// What the link printed as overlay text, seen by native tests.
#pragma once
#include <string>
#include <vector>

namespace linkfakes {
// The last texts given to DebugFontPrint (at most 64, oldest first), from any thread.
std::vector<std::string> PrintedTexts();
void ClearPrintedTexts();
}  // namespace linkfakes
