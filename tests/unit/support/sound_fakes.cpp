#include "support/sound_fakes.h"

#include <cstdio>
#include <cstring>

namespace soundfakes {
long fileRoomBytes = -1;
namespace {

constexpr long NoLimit = -1;

struct StdioFile {
  FILE* f;
  long dataOffset[ChunkSlots];
  long room;  // bytes the file may grow to, or NoLimit
};

void PutWord(FILE* f, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

void* Open(const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return nullptr;
  const long room = fileRoomBytes >= 0 ? fileRoomBytes : NoLimit;
  return new StdioFile{f, {}, room};
}

void CreateChunk(void* file, int32_t slot, const char* id, bool riffForm) {
  auto* s = static_cast<StdioFile*>(file);
  std::fwrite(riffForm ? "RIFF" : id, 1, 4, s->f);
  PutWord(s->f, 0);
  s->dataOffset[slot] = std::ftell(s->f);
  if (riffForm) std::fwrite(id, 1, 4, s->f);
}

void Ascend(void* file, int32_t slot) {
  auto* s = static_cast<StdioFile*>(file);
  const long end = std::ftell(s->f);
  const long size = end - s->dataOffset[slot];
  std::fseek(s->f, s->dataOffset[slot] - 4, SEEK_SET);
  PutWord(s->f, uint32_t(size));
  std::fseek(s->f, end, SEEK_SET);
  if (size & 1) std::fputc(0, s->f);
}

uint32_t Write(void* file, const void* bytes, uint32_t count) {
  auto* s = static_cast<StdioFile*>(file);
  if (s->room != NoLimit) {
    // A disk that fills up: what fits is written, then the write fails.
    const long at = std::ftell(s->f);
    const long fits = at >= s->room ? 0 : s->room - at;
    if (long(count) > fits) {
      std::fwrite(bytes, 1, size_t(fits), s->f);
      return DiskFullCode;
    }
  }
  std::fwrite(bytes, 1, count, s->f);
  std::fflush(s->f);  // unbuffered, as the program's file is
  return 0;
}

void RewriteSizes(void* file, uint32_t riffBytes, uint32_t dataBytes) {
  auto* s = static_cast<StdioFile*>(file);
  std::fflush(s->f);
  std::fseek(s->f, 4, SEEK_SET);
  PutWord(s->f, riffBytes);
  std::fseek(s->f, WavHeaderBytes - 4, SEEK_SET);
  PutWord(s->f, dataBytes);
  std::fseek(s->f, 0, SEEK_END);
  std::fflush(s->f);  // the size fields are on disk at once, as the real file's are
}

void Close(void* file) {
  auto* s = static_cast<StdioFile*>(file);
  std::fclose(s->f);
  delete s;
}

}  // namespace

const RiffOps StdioRiffOps = {Open, CreateChunk, Ascend, Write, RewriteSizes, Close};
}  // namespace soundfakes
