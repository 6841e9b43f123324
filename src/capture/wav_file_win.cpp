// RIFF chunks through the multimedia file functions; their results are not examined.
#include <windows.h>
#include <mmsystem.h>

#include <new>

#include "capture/wav_file_win.h"

namespace {

// An open file: the handle and its chunks, held by the WAV writer (its `file`) from the
// open to the close.
struct MmioFile {
  HMMIO handle;
  MMCKINFO chunks[ChunkSlots];
};

void* Open(const char* path) {
  char name[WavPathBytes];
  lstrcpynA(name, path, sizeof name);
  auto* f = new (std::nothrow) MmioFile{};
  if (!f) return nullptr;
  f->handle = mmioOpenA(name, nullptr, MMIO_WRITE | MMIO_CREATE);
  if (f->handle) return f;
  delete f;
  return nullptr;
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

uint32_t Write(void* file, const void* bytes, uint32_t count) {
  auto* f = static_cast<MmioFile*>(file);
  SetLastError(0);
  if (mmioWrite(f->handle, static_cast<const char*>(bytes), LONG(count)) == LONG(count)) return 0;
  const DWORD error = GetLastError();
  return error ? error : ERROR_WRITE_FAULT;
}

void PutSize(HMMIO handle, LONG offset, uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                            uint8_t(value >> 24)};
  mmioSeek(handle, offset, SEEK_SET);
  mmioWrite(handle, reinterpret_cast<const char*>(bytes), 4);
}

// The file is unbuffered, so each write reaches the system at once: a process killed
// after it leaves the sizes written.
void RewriteSizes(void* file, uint32_t riffBytes, uint32_t dataBytes) {
  auto* f = static_cast<MmioFile*>(file);
  PutSize(f->handle, 4, riffBytes);
  PutSize(f->handle, LONG(WavHeaderBytes - 4), dataBytes);
  mmioSeek(f->handle, 0, SEEK_END);
}

void Close(void* file) {
  auto* f = static_cast<MmioFile*>(file);
  mmioClose(f->handle, 0);
  delete f;
}

}  // namespace

const RiffOps MmioRiffOps = {Open, CreateChunk, Ascend, Write, RewriteSizes, Close};
