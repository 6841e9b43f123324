#include <windows.h>

#include "settings/setting_data.h"

// Write-through, so that the new file is on the disk when the save reports success.
bool ReplaceSettingFile(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
