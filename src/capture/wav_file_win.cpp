// RIFF chunks through the multimedia file functions; their results are not examined.
#include <windows.h>
#include <mmsystem.h>

#include "capture/wav_file.h"
#include "capture/wav_file_win.h"

namespace {

// One file is open at a time: the current file of the recording's series.
struct MmioFile {
  HMMIO handle;
  MMCKINFO chunks[ChunkSlots];
};
MmioFile current;

void* Open(const char* path) {
  char name[WavPathBytes];
  lstrcpynA(name, path, sizeof name);
  current = {};
  current.handle = mmioOpenA(name, nullptr, MMIO_WRITE | MMIO_CREATE);
  return current.handle ? &current : nullptr;
}

void CreateChunk(void* file, int32_t slot, const char* id, bool riffForm) {
  auto* f = static_cast<MmioFile*>(file);
  MMCKINFO& ck = f->chunks[slot];
  ck = {};
  const FOURCC code = mmioStringToFOURCCA(id, 0);
  if (riffForm) ck.fccType = code;
  else ck.ckid = code;
  mmioCreateChunk(f->handle, &ck, riffForm ? MMIO_CREATERIFF : 0);
}

void Ascend(void* file, int32_t slot) {
  auto* f = static_cast<MmioFile*>(file);
  mmioAscend(f->handle, &f->chunks[slot], 0);
}

void Write(void* file, const void* bytes, uint32_t count) {
  auto* f = static_cast<MmioFile*>(file);
  mmioWrite(f->handle, static_cast<const char*>(bytes), LONG(count));
}

void Close(void* file) {
  auto* f = static_cast<MmioFile*>(file);
  mmioClose(f->handle, 0);
  f->handle = nullptr;
}

}  // namespace

const RiffOps MmioRiffOps = {Open, CreateChunk, Ascend, Write, Close};
WavWriter wavFile{&MmioRiffOps};

bool WavOpen(const char* base) { return WavWriterOpen(wavFile, base); }
void WavClose() { WavWriterClose(wavFile); }
