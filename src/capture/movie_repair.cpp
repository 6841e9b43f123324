#include "capture/movie_repair.h"

#include <algorithm>
#include <cstring>

#include "capture/movie_rate.h"
#include "common/little_endian.h"

namespace {

constexpr uint8_t NoteMagic[4] = {'Q', 'V', 'X', 'M'};
constexpr uint32_t NoteVersion = 1;

constexpr uint32_t FourCc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
constexpr uint32_t FramesChunk = FourCc("00db");  // an uncompressed frame
constexpr uint32_t CodedChunk = FourCc("00dc");   // a compressed frame, or an empty position

constexpr uint32_t AviHasIndex = 0x10;   // AVIF_HASINDEX
constexpr uint32_t IndexKeyFrame = 0x10; // AVIIF_KEYFRAME
constexpr uint32_t MoviListOffset = MovieDataOffset - 12;  // "LIST" size "movi"
constexpr uint32_t MoviFourCcOffset = MovieDataOffset - 4; // index offsets count from here

void PutHalf(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Chunk headers read through a window of the file, so that a run of small chunks costs one
// read per window rather than one per chunk.
struct ChunkReader {
  const MovieRepairFile& file;
  uint64_t windowStart = 0;
  uint32_t windowBytes = 0;
  uint8_t window[64 * 1024];

  explicit ChunkReader(const MovieRepairFile& f) : file(f) {}

  // The 8-byte header at offset (which lies at most size - 8).
  bool Header(uint64_t offset, uint32_t& id, uint32_t& size) {
    if (offset < windowStart || offset + 8 > windowStart + windowBytes) {
      const uint64_t left = file.size - offset;
      windowBytes = uint32_t(std::min<uint64_t>(sizeof window, left));
      windowStart = offset;
      if (!file.read(file.handle, offset, window, windowBytes)) {
        windowBytes = 0;
        return false;
      }
    }
    const uint8_t* p = window + (offset - windowStart);
    id = ReadWordLe(p);
    size = ReadWordLe(p + 4);
    return true;
  }
};

// The chunks from MovieDataOffset that lie whole within limit: one position each.
struct ChunkRun {
  uint32_t positions = 0;
  uint32_t frames = 0;
  uint32_t largest = 0;
  uint64_t end = MovieDataOffset;        // just after the last whole chunk (and its pad byte)
  uint64_t lastFrameStart = 0;           // of the last chunk with a frame in it
};

// Walks the chunks; stops at the first one that is not a frame chunk or does not fit (the
// one being written when the file was cut off). Each chunk's index entry goes to emit when
// it is given.
template <typename Emit>
ChunkRun WalkChunks(ChunkReader& reader, uint64_t limit, Emit&& emit) {
  ChunkRun run;
  uint64_t at = MovieDataOffset;
  while (at + 8 <= limit && run.positions < MovieMaxIndexEntries) {
    uint32_t id, size;
    if (!reader.Header(at, id, size)) break;
    if (id != FramesChunk && id != CodedChunk) break;
    const uint64_t next = at + 8 + size + (size & 1);
    if (at + 8 + size > limit) break;
    // The index after the chunks must fit too.
    if (next + 8 + 16 * uint64_t(run.positions + 1) > MovieMaxFileBytes) break;
    if (size > 0) {
      emit(id, at, size, run.frames == 0);
      run.frames++;
      run.largest = std::max(run.largest, size);
      run.lastFrameStart = at;
    } else {
      emit(id, at, size, false);
    }
    run.positions++;
    run.end = next;
    at = next;
  }
  return run;
}

enum class Head { Empty, Headers, Foreign };

// Still the writer's room for the headers, or headers it was writing when it was cut off.
Head ReadHead(const MovieRepairFile& file) {
  uint8_t head[MovieDataOffset];
  const uint32_t n = uint32_t(std::min<uint64_t>(file.size, sizeof head));
  if (n == 0) return Head::Empty;
  if (!file.read(file.handle, 0, head, n)) return Head::Foreign;
  if (std::all_of(head, head + n, [](uint8_t b) { return b == 0; })) return Head::Empty;
  if (n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0)
    return Head::Headers;
  return Head::Foreign;
}

// Writes the index for the chunks of run, after them; false when a write failed.
bool WriteIndex(const MovieRepairFile& file, const ChunkRun& run) {
  uint8_t header[8];
  std::memcpy(header, "idx1", 4);
  WriteWordLe(header + 4, 16 * run.positions);
  if (!file.write(file.handle, run.end, header, 8)) return false;

  uint8_t batch[4096 * 16];
  uint32_t inBatch = 0;
  uint64_t writeAt = run.end + 8;
  bool ok = true;
  auto flush = [&] {
    if (inBatch == 0) return;
    if (ok && !file.write(file.handle, writeAt, batch, inBatch * 16)) ok = false;
    writeAt += inBatch * 16;
    inBatch = 0;
  };
  ChunkReader reader(file);
  const ChunkRun again = WalkChunks(reader, run.end, [&](uint32_t id, uint64_t at, uint32_t size,
                                                         bool first) {
    uint8_t* e = batch + 16 * inBatch;
    WriteWordLe(e, id);
    // Every uncompressed frame stands alone; of a compressor's frames only the first is
    // known to, so a player seeks from there.
    const bool key = size > 0 && (id == FramesChunk || first);
    WriteWordLe(e + 4, key ? IndexKeyFrame : 0);
    WriteWordLe(e + 8, uint32_t(at - MoviFourCcOffset));
    WriteWordLe(e + 12, size);
    if (++inBatch == sizeof batch / 16) flush();
  });
  flush();
  return ok && again.positions == run.positions;
}

void BuildHeaders(uint8_t (&h)[MovieDataOffset], const MovieNote& note, const ChunkRun& run,
                  uint64_t fileEnd) {
  std::memset(h, 0, sizeof h);
  const uint32_t buffer = std::max(note.suggestedBufferSize, run.largest);
  const uint64_t perSecond = uint64_t(run.largest) * note.rate / note.scale;
  const uint32_t formatBytes = note.formatBytes + (note.formatBytes & 1);
  const uint32_t strlBytes = 4 + (8 + 56) + (8 + formatBytes);
  const uint32_t hdrlBytes = 4 + (8 + 56) + (8 + strlBytes);

  uint8_t* p = h;
  std::memcpy(p, "RIFF", 4);
  WriteWordLe(p + 4, uint32_t(fileEnd - 8));
  std::memcpy(p + 8, "AVI ", 4);
  p += 12;
  std::memcpy(p, "LIST", 4);
  WriteWordLe(p + 4, hdrlBytes);
  std::memcpy(p + 8, "hdrl", 4);
  p += 12;

  std::memcpy(p, "avih", 4);
  WriteWordLe(p + 4, 56);
  uint8_t* a = p + 8;
  WriteWordLe(a + 0, MovieMicroSecPerFrame({note.rate, note.scale}));
  WriteWordLe(a + 4, uint32_t(std::min<uint64_t>(perSecond, 0xFFFFFFFFu)));
  WriteWordLe(a + 8, MovieDataOffset);  // padding granularity
  WriteWordLe(a + 12, AviHasIndex);
  WriteWordLe(a + 16, run.positions);   // total frames
  WriteWordLe(a + 24, 1);               // streams
  WriteWordLe(a + 28, buffer);
  WriteWordLe(a + 32, note.width);
  WriteWordLe(a + 36, note.height);
  p += 8 + 56;

  std::memcpy(p, "LIST", 4);
  WriteWordLe(p + 4, strlBytes);
  std::memcpy(p + 8, "strl", 4);
  p += 12;
  std::memcpy(p, "strh", 4);
  WriteWordLe(p + 4, 56);
  uint8_t* s = p + 8;
  std::memcpy(s, "vids", 4);
  WriteWordLe(s + 4, note.fccHandler);
  WriteWordLe(s + 20, note.scale);
  WriteWordLe(s + 24, note.rate);
  WriteWordLe(s + 32, run.positions);  // length
  WriteWordLe(s + 36, buffer);
  WriteWordLe(s + 40, note.quality);
  PutHalf(s + 52, note.width);     // rcFrame: left 0, top 0, right, bottom
  PutHalf(s + 54, note.height);
  p += 8 + 56;
  std::memcpy(p, "strf", 4);
  WriteWordLe(p + 4, note.formatBytes);
  std::memcpy(p + 8, note.format, note.formatBytes);
  p += 8 + formatBytes;

  // Room up to the frames, as the writer leaves it.
  const uint32_t used = uint32_t(p - h);
  std::memcpy(p, "JUNK", 4);
  WriteWordLe(p + 4, MoviListOffset - used - 8);
  std::memcpy(h + MoviListOffset, "LIST", 4);
  WriteWordLe(h + MoviListOffset + 4, uint32_t(run.end - MoviFourCcOffset));
  std::memcpy(h + MoviFourCcOffset, "movi", 4);
}

}  // namespace

void MovieNoteRateBytes(uint32_t scale, uint32_t rate, uint8_t (&bytes)[8]) {
  WriteWordLe(bytes, scale);
  WriteWordLe(bytes + 4, rate);
}

uint32_t MovieNoteBytes(const MovieNote& note, uint8_t (&bytes)[MovieMaxNoteBytes]) {
  const uint32_t formatBytes = std::min(note.formatBytes, MovieMaxFormatBytes);
  std::memset(bytes, 0, MovieNoteHeaderBytes);
  std::memcpy(bytes, NoteMagic, 4);
  WriteWordLe(bytes + 4, NoteVersion);
  WriteWordLe(bytes + 8, note.fccHandler);
  uint8_t rate[8];
  MovieNoteRateBytes(note.scale, note.rate, rate);
  std::memcpy(bytes + MovieNoteRateOffset, rate, sizeof rate);
  WriteWordLe(bytes + 20, note.quality);
  WriteWordLe(bytes + 24, note.suggestedBufferSize);
  WriteWordLe(bytes + 28, note.width);
  WriteWordLe(bytes + 32, note.height);
  WriteWordLe(bytes + 36, formatBytes);
  std::memcpy(bytes + MovieNoteHeaderBytes, note.format, formatBytes);
  return MovieNoteHeaderBytes + formatBytes;
}

bool ParseMovieNote(const uint8_t* bytes, size_t count, MovieNote& note) {
  if (count < MovieNoteHeaderBytes || std::memcmp(bytes, NoteMagic, 4) != 0) return false;
  if (ReadWordLe(bytes + 4) != NoteVersion) return false;
  note = {};
  note.fccHandler = ReadWordLe(bytes + 8);
  note.scale = ReadWordLe(bytes + 12);
  note.rate = ReadWordLe(bytes + 16);
  note.quality = ReadWordLe(bytes + 20);
  note.suggestedBufferSize = ReadWordLe(bytes + 24);
  note.width = ReadWordLe(bytes + 28);
  note.height = ReadWordLe(bytes + 32);
  note.formatBytes = ReadWordLe(bytes + 36);
  if (note.scale == 0 || note.rate == 0 || note.rate / note.scale > 1000) return false;
  if (note.width == 0 || note.width > 0x7FFF || note.height == 0 || note.height > 0x7FFF)
    return false;
  if (note.formatBytes < 40 || note.formatBytes > MovieMaxFormatBytes) return false;
  if (count != MovieNoteHeaderBytes + note.formatBytes) return false;
  std::memcpy(note.format, bytes + MovieNoteHeaderBytes, note.formatBytes);
  // The format begins with its own header size, which must lie within it.
  const uint32_t headerSize = ReadWordLe(note.format);
  return headerSize >= 40 && headerSize <= note.formatBytes;
}

bool MovieFileComplete(const MovieRepairFile& file) {
  uint8_t head[12];
  if (file.size < 12 || !file.read(file.handle, 0, head, 12)) return false;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "AVI ", 4) != 0) return false;
  const uint64_t riffEnd = uint64_t(ReadWordLe(head + 4)) + 8;
  if (riffEnd > file.size) return false;
  bool hdrl = false, movi = false, idx1 = false;
  // The writer's files hold four chunks at the top: headers, room, frames, index.
  int children = 0;
  for (uint64_t at = 12; at + 8 <= riffEnd && children < 16; children++) {
    uint8_t c[12];
    const uint32_t n = at + 12 <= riffEnd ? 12 : 8;
    if (!file.read(file.handle, at, c, n)) return false;
    const uint32_t size = ReadWordLe(c + 4);
    if (at + 8 + size > riffEnd) return false;
    if (std::memcmp(c, "LIST", 4) == 0 && n == 12) {
      hdrl = hdrl || std::memcmp(c + 8, "hdrl", 4) == 0;
      movi = movi || std::memcmp(c + 8, "movi", 4) == 0;
    }
    idx1 = idx1 || std::memcmp(c, "idx1", 4) == 0;
    at += 8 + uint64_t(size) + (size & 1);
  }
  return hdrl && movi && idx1;
}

MovieRepairResult RepairMovie(const MovieRepairFile& file, const MovieNote& note) {
  MovieRepairResult result = {MovieRepairOutcome::NotRepairable, 0, 0, file.size};
  if (file.size > MovieMaxFileBytes) return result;
  if (MovieFileComplete(file)) {
    result.outcome = MovieRepairOutcome::Complete;
    return result;
  }
  const Head head = ReadHead(file);
  if (head == Head::Foreign) return result;

  // On a full disk the index may not fit where the cut-off chunk was: the last frames give
  // up their room to it, one at a time.
  uint64_t limit = file.size;
  for (int attempt = 0; attempt < 4; attempt++) {
    ChunkReader reader(file);
    const ChunkRun run = WalkChunks(reader, limit, [](uint32_t, uint64_t, uint32_t, bool) {});
    // Headers over something that holds no frame chunk are not the writer's.
    if (attempt == 0 && head == Head::Headers && run.positions == 0) return result;
    const uint64_t end = run.end + 8 + 16 * uint64_t(run.positions);
    // The file ends with the index (an attempt before may have written further).
    if (WriteIndex(file, run) && file.truncate(file.handle, end)) {
      uint8_t headers[MovieDataOffset];
      BuildHeaders(headers, note, run, end);
      if (!file.write(file.handle, 0, headers, sizeof headers)) break;
      result = {MovieRepairOutcome::Repaired, run.positions, run.frames, end};
      return result;
    }
    if (run.frames == 0) break;
    limit = run.lastFrameStart;
  }
  // The headers stay unwritten and the file keeps its size: a later start tries again with
  // the chunks still whole.
  file.truncate(file.handle, file.size);
  result.outcome = MovieRepairOutcome::WriteFailed;
  return result;
}
