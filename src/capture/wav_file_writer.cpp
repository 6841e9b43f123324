#include "capture/wav_file_writer.h"

#include <cstdio>
#include <cstring>

#include "capture/sound_machine.h"

namespace {

void RewriteSizes(WavWriter& w) {
  w.ops->rewriteSizes(w.file, WavHeaderBytes - 8 + w.dataBytes, w.dataBytes);
  w.sizedBytes = w.dataBytes;
}

void OpenPart(WavWriter& w) {
  w.dataBytes = 0;
  w.sizedBytes = 0;
  char name[WavPathBytes];
  w.file = WavPartName(w.base, w.part, name) ? w.ops->open(name) : nullptr;
  if (!w.file) return;
  uint8_t format[SoundFormatBytes];
  SoundFormatBytesOf(SoundFormat{}, format);
  w.ops->createChunk(w.file, ChunkRiff, "WAVE", true);
  w.ops->createChunk(w.file, ChunkFormat, "fmt ", false);
  w.ops->write(w.file, format, sizeof format);
  w.ops->ascend(w.file, ChunkFormat);
  w.ops->createChunk(w.file, ChunkData, "data", false);
  RewriteSizes(w);  // an empty file that readers take, until the first refresh
}

void FinishPart(WavWriter& w) {
  if (!w.file) return;
  if (w.writeError) {
    // A failed write may have left part of a buffer behind: the sizes cover the whole
    // buffers written before it.
    RewriteSizes(w);
  } else {
    w.ops->ascend(w.file, ChunkData);
    w.ops->ascend(w.file, ChunkRiff);
  }
  w.ops->close(w.file);
  w.file = nullptr;
}

}  // namespace

bool WavPartName(const char* base, int32_t part, char (&name)[WavPathBytes]) {
  const int n = part <= 1 ? std::snprintf(name, sizeof name, "%s.wav", base)
                          : std::snprintf(name, sizeof name, "%s_%d.wav", base, int(part));
  return n > 0 && size_t(n) < sizeof name;
}

bool WavWriterOpen(WavWriter& w, const char* base) {
  if (w.wavWriting) WavWriterClose(w);
  w.wavWriting = 1;  // until the file turns out not to open
  w.writeError = 0;
  w.part = 1;
  w.dataBytes = 0;
  w.file = nullptr;
  const size_t length = std::strlen(base);
  if (length >= sizeof w.base) {
    w.base[0] = 0;
    w.wavWriting = 0;
    return false;
  }
  std::memcpy(w.base, base, length + 1);
  OpenPart(w);
  if (!w.file) w.wavWriting = 0;
  return w.file != nullptr;
}

void WavWriterAppend(WavWriter& w, const uint8_t* bytes, uint32_t count) {
  if (!w.wavWriting || !w.file) return;
  // The buffer that would carry the file past its limit opens the next file whole, so the
  // series holds every sample once, in order.
  if (w.dataBytes > 0 && uint64_t(w.dataBytes) + count > w.dataLimitBytes) {
    FinishPart(w);
    w.part++;
    OpenPart(w);
    if (!w.file) return;
  }
  const uint32_t error = w.ops->write(w.file, bytes, count);
  if (error) {
    w.writeError = error;
    WavWriterClose(w);
    return;
  }
  w.dataBytes += count;
  if (w.dataBytes - w.sizedBytes >= WavRefreshBlocks * WavBlockBytes) RewriteSizes(w);
}

void WavWriterClose(WavWriter& w) {
  if (!w.wavWriting) return;
  FinishPart(w);
  w.wavWriting = 0;
}

SoundSink WavWriterSink(WavWriter& w) {
  return {[](void* context, const uint8_t* bytes, uint32_t count) {
            WavWriterAppend(*static_cast<WavWriter*>(context), bytes, count);
          },
          &w};
}
