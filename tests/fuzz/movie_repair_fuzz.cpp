// The movie repair on arbitrary files (a file in Capture is outside input) and arbitrary
// notes. Input: a flags byte, a room byte, then the bytes that follow the room for the
// headers (or, with flag 1, the first 64 bytes of that room too). Nothing may be written
// outside the file's bounds; a file left alone is unchanged, a file that cannot be written
// keeps its size, and a repaired file is complete, so a second repair leaves it as it is.
// The rate written into a finished file's headers changes its three fields and nothing
// else, and a file without such headers not at all.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "capture/movie_headers.h"
#include "capture/movie_repair.h"

namespace {

struct MemoryFile {
  std::vector<uint8_t> bytes;
  size_t room;
};

MovieRepairFile Access(MemoryFile& f) {
  return {&f, f.bytes.size(),
          [](void* h, uint64_t at, void* out, uint32_t n) {
            auto* m = static_cast<MemoryFile*>(h);
            if (at > m->bytes.size() || n > m->bytes.size() - at) return false;
            std::memcpy(out, m->bytes.data() + at, n);
            return true;
          },
          [](void* h, uint64_t at, const void* in, uint32_t n) {
            auto* m = static_cast<MemoryFile*>(h);
            if (at + n > MovieMaxFileBytes) __builtin_trap();
            if (at + n > m->room) return false;
            if (at + n > m->bytes.size()) m->bytes.resize(at + n);
            std::memcpy(m->bytes.data() + at, in, n);
            return true;
          },
          [](void* h, uint64_t size) {
            auto* m = static_cast<MemoryFile*>(h);
            if (size > m->room) return false;
            m->bytes.resize(size);
            return true;
          }};
}

MovieNote Note() {
  MovieNote n = {};
  n.fccHandler = 0x20424944;
  n.scale = 1;
  n.rate = 60;
  n.width = 480;
  n.height = 272;
  n.formatBytes = 40;
  n.format[0] = 40;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The same bytes as a note: parsed or refused, never read beyond.
  MovieNote parsed;
  if (ParseMovieNote(data, size, parsed) &&
      (parsed.formatBytes < 40 || parsed.formatBytes > MovieMaxFormatBytes || parsed.rate == 0 ||
       parsed.scale == 0))
    __builtin_trap();

  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const uint8_t roomByte = data[1];
  data += 2;
  size -= 2;
  MemoryFile f;
  f.bytes.assign(MovieDataOffset, 0);
  if (flags & 1) {
    const size_t head = size < 64 ? size : 64;
    std::memcpy(f.bytes.data(), data, head);
    data += head;
    size -= head;
  }
  if (flags & 4) f.bytes.resize(roomByte * 8);  // cut off within the room for the headers
  f.bytes.insert(f.bytes.end(), data, data + size);
  f.room = (flags & 2) ? f.bytes.size() + roomByte * 4 : SIZE_MAX;

  const std::vector<uint8_t> before = f.bytes;
  {
    MemoryFile patched = f;
    MovieRateFields at;
    const uint32_t head = uint32_t(std::min<size_t>(f.bytes.size(), MovieHeadBytes));
    const bool found = FindMovieRateFields(f.bytes.data(), head, at);
    if (found && (at.microSecPerFrame + 4 > head || at.scale + 4 > head || at.rate + 4 > head))
      __builtin_trap();
    if (PatchMovieRate(Access(patched), {2997003, 50000}) != found) __builtin_trap();
    if (patched.bytes.size() != before.size()) __builtin_trap();
    for (size_t i = 0; i < before.size(); i++) {
      const bool field = found && ((i >= at.microSecPerFrame && i < at.microSecPerFrame + 4) ||
                                   (i >= at.scale && i < at.scale + 4) ||
                                   (i >= at.rate && i < at.rate + 4));
      if (!field && patched.bytes[i] != before[i]) __builtin_trap();
    }
  }
  const MovieRepairResult r = RepairMovie(Access(f), Note());
  switch (r.outcome) {
    case MovieRepairOutcome::Complete:
    case MovieRepairOutcome::NotRepairable:
      if (f.bytes != before) __builtin_trap();
      break;
    case MovieRepairOutcome::WriteFailed:
      if (f.bytes.size() != before.size()) __builtin_trap();
      break;
    case MovieRepairOutcome::Repaired: {
      if (r.fileBytes != f.bytes.size() || r.frames > r.positions) __builtin_trap();
      if (!MovieFileComplete(Access(f))) __builtin_trap();
      if (!PatchMovieRate(Access(f), {2997003, 50000})) __builtin_trap();
      const std::vector<uint8_t> repaired = f.bytes;
      if (RepairMovie(Access(f), Note()).outcome != MovieRepairOutcome::Complete) __builtin_trap();
      if (f.bytes != repaired) __builtin_trap();
      break;
    }
  }
  return 0;
}
