// What the link printed as overlay text, seen by native tests.
#pragma once
#include <string>
#include <vector>

namespace linkfakes {
// Makes this the overlay's text sink (as the program sets up the overlay's own at start-up)
// and forgets the texts kept so far.
void CatchOverlayTexts();
// The last texts that reached the sink (at most 64, oldest first), from any thread.
std::vector<std::string> PrintedTexts();
void ClearPrintedTexts();
}  // namespace linkfakes
