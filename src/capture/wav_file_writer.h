// The WAV file of a recording: 44100 Hz 16-bit stereo PCM, appended to one captured buffer
// at a time. A long recording is kept in files small enough for every reader: before a file
// would outgrow the limit it is finished and the sound goes on, sample for sample, in the
// next file of the series: base.wav, base_2.wav, base_3.wav, ...
#pragma once
#include <cstddef>
#include <cstdint>

#include "capture/sound_machine.h"

// The RIFF chunk calls of the multimedia file functions, on one open file. A chunk record
// lives in one of three slots (the RIFF chunk, "fmt ", "data") until the file is closed.
enum : int32_t { ChunkRiff = 0, ChunkFormat = 1, ChunkData = 2, ChunkSlots = 3 };
struct RiffOps {
  void* (*open)(const char* path);  // create or replace, for writing; nullptr when it fails
  // A new chunk whose size field is a placeholder; riffForm makes a RIFF chunk of form type id.
  void (*createChunk)(void* file, int32_t slot, const char* id, bool riffForm);
  void (*ascend)(void* file, int32_t slot);  // closes the chunk, writing its true size
  // 0 when every byte was written, else the system's error code (a full disk, ...).
  uint32_t (*write)(void* file, const void* bytes, uint32_t count);
  // Brings the RIFF and "data" size fields up to date in place, and goes on at the end.
  void (*rewriteSizes)(void* file, uint32_t riffBytes, uint32_t dataBytes);
  void (*close)(void* file);
};

// File offsets are signed 32-bit in the multimedia file functions (and in many readers),
// so a file stays below 2 GiB, well inside the 4 GiB the RIFF size fields could express.
constexpr uint32_t WavMaxFileBytes = 0x7FFFFFFFu;
constexpr uint32_t WavHeaderBytes = 46;  // "RIFF" size "WAVE", "fmt " 18 + format, "data" size
constexpr uint32_t WavBlockBytes = 5880;  // every append is one captured buffer
constexpr uint32_t WavDataLimitBytes =
    (WavMaxFileBytes - WavHeaderBytes) / WavBlockBytes * WavBlockBytes;  // 2,147,481,840
constexpr size_t WavPathBytes = 260;
// While a file is written its size fields are brought up to date every this many buffers
// (a third of a second), so that a file cut off by a crash reads up to a moment before.
constexpr uint32_t WavRefreshBlocks = 10;

struct WavWriter {
  const RiffOps* ops;
  uint32_t dataLimitBytes = WavDataLimitBytes;  // sample bytes one file may hold
  void* file = nullptr;       // the current file of the series, nullptr if it failed to open
  int32_t wavWriting = 0;     // 1 from WavWriterOpen to WavWriterClose
  int32_t part = 0;           // 1 for base.wav, n for base_n.wav
  uint32_t dataBytes = 0;     // sample bytes in the current file
  uint32_t sizedBytes = 0;    // sample bytes the current file's size fields give
  uint32_t writeError = 0;    // the code of the write that ended the recording, else 0
  char base[WavPathBytes] = {};
};

// Starts a recording at base.wav (replacing a file of that name). False when the file could
// not be created: no recording runs then.
bool WavWriterOpen(WavWriter& w, const char* base);
// A write that fails (a full disk) ends the recording: the file is finished with the
// buffers written whole before it, wavWriting goes to 0 and writeError keeps the code.
void WavWriterAppend(WavWriter& w, const uint8_t* bytes, uint32_t count);
// Finishes the current file (its size fields become true) and ends the recording.
void WavWriterClose(WavWriter& w);

// The name of part n of a series: "%s.wav" for part 1, "%s_%d.wav" after it.
bool WavPartName(const char* base, int32_t part, char (&name)[WavPathBytes]);

// A sound sink that appends every buffer to the writer at once, on the pump's thread.
SoundSink WavWriterSink(WavWriter& w);
