#include "support/sound_fakes.h"

#include <cstdio>
#include <cstring>

namespace soundfakes {
namespace {

struct StdioFile {
  FILE* f;
  long dataOffset[ChunkSlots];
};

void PutWord(FILE* f, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

void* Open(const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return nullptr;
  return new StdioFile{f, {}};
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

void Write(void* file, const void* bytes, uint32_t count) {
  std::fwrite(bytes, 1, count, static_cast<StdioFile*>(file)->f);
}

void Close(void* file) {
  auto* s = static_cast<StdioFile*>(file);
  std::fclose(s->f);
  delete s;
}

}  // namespace

const RiffOps StdioRiffOps = {Open, CreateChunk, Ascend, Write, Close};
}  // namespace soundfakes
