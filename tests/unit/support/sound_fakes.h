// The multimedia file functions' RIFF chunk calls over stdio, with their semantics: a new
// chunk gets a placeholder size, ascending writes the true size (and a pad byte after an
// odd-sized chunk).
#pragma once
#include "capture/wav_file_writer.h"

namespace soundfakes {
extern const RiffOps StdioRiffOps;
// Files opened from now on can grow to this many bytes (a full disk); -1 for no limit.
extern long fileRoomBytes;
constexpr uint32_t DiskFullCode = 112;
}  // namespace soundfakes
