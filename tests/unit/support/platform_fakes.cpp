#include "support/platform_fakes.h"

#include "common/message_box.h"

namespace fakes {
std::vector<std::string> boxes;
void Reset() { boxes.clear(); }
}  // namespace fakes

void ShowMessageBox(const char* text) { fakes::boxes.emplace_back(text); }
