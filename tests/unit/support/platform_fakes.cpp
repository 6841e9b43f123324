#include "support/platform_fakes.h"

#include <cstdio>

#include "common/message_box.h"
#include "settings/setting_data.h"

namespace fakes {
std::vector<std::string> boxes;
void Reset() { boxes.clear(); }
}  // namespace fakes

void ShowMessageBox(const char* text) { fakes::boxes.emplace_back(text); }

// POSIX's rename replaces the target as MoveFileEx does with MOVEFILE_REPLACE_EXISTING.
bool ReplaceSettingFile(const char* from, const char* to) { return std::rename(from, to) == 0; }
