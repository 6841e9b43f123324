// Repair of movie files cut off while they were written, and the measured rate written into
// finished ones, on files in memory laid out as the AVI writer leaves them; the result is
// read back by a parser of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture/capture_notices.h"
#include "capture/movie_headers.h"
#include "capture/movie_repair.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint32_t Word(const Bytes& b, size_t at) { return Le32(b.data() + at); }
std::string Tag(const Bytes& b, size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }
void Put(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }
void Put(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}

// A file in memory that may grow to room bytes (a disk that fills up).
struct MemoryFile {
  Bytes bytes;
  size_t room = SIZE_MAX;
  bool wroteOutside = false;
  MovieRepairFile Access() {
    return {this, bytes.size(),
            [](void* h, uint64_t at, void* out, uint32_t n) {
              auto* f = static_cast<MemoryFile*>(h);
              if (at + n > f->bytes.size()) return false;
              std::memcpy(out, f->bytes.data() + at, n);
              return true;
            },
            [](void* h, uint64_t at, const void* in, uint32_t n) {
              auto* f = static_cast<MemoryFile*>(h);
              if (at + n > MovieMaxFileBytes) f->wroteOutside = true;
              if (at + n > f->room) return false;
              if (at + n > f->bytes.size()) f->bytes.resize(at + n);
              std::memcpy(f->bytes.data() + at, in, n);
              return true;
            },
            [](void* h, uint64_t size) {
              auto* f = static_cast<MemoryFile*>(h);
              if (size > f->room) return false;
              f->bytes.resize(size);
              return true;
            }};
  }
};

constexpr uint32_t FrameBytes = 480 * 272 * 3 / 64;  // small frames keep the test quick

MovieNote Uncompressed() {
  MovieNote n = {};
  n.fccHandler = 0x20424944;  // "DIB "
  n.scale = 1;
  n.rate = 30;
  n.suggestedBufferSize = FrameBytes;
  n.width = 480;
  n.height = 272;
  n.formatBytes = 40;
  const uint32_t words[] = {40, 480, 272, 0x00180001, 0, FrameBytes};
  std::memcpy(n.format, words, sizeof words);
  return n;
}

// A cut-off file as the writer leaves it: room for the headers, then one chunk per position,
// a frame (its bytes derived from its position) or an empty one where frames holds false.
Bytes CutOffFile(const std::vector<bool>& frames, const char* frameTag = "00db") {
  Bytes b(MovieDataOffset, 0);
  for (size_t p = 0; p < frames.size(); p++) {
    Put(b, frames[p] ? frameTag : "00dc");
    Put(b, frames[p] ? FrameBytes : 0);
    if (frames[p])
      for (uint32_t i = 0; i < FrameBytes; i++) b.push_back(uint8_t(p * 7 + i));
  }
  return b;
}

// A compressor's frames differ in size; a chunk of odd size is followed by a pad byte that
// belongs to no chunk, as the writer leaves it. Sizes 997, 1010, 1023, ...: odd and even in
// turn. ends[p] is where position p's chunk data ends (before its pad byte).
uint32_t CodedBytes(size_t p) { return 997 + 13 * uint32_t(p); }
Bytes CodedCutOffFile(const std::vector<bool>& frames, std::vector<size_t>* ends = nullptr) {
  Bytes b(MovieDataOffset, 0);
  for (size_t p = 0; p < frames.size(); p++) {
    const uint32_t size = frames[p] ? CodedBytes(p) : 0;
    Put(b, "00dc");
    Put(b, size);
    for (uint32_t i = 0; i < size; i++) b.push_back(uint8_t(p * 7 + i));
    if (ends) ends->push_back(b.size());
    if (size & 1) b.push_back(0);
  }
  return b;
}

struct IndexEntry {
  std::string tag;
  uint32_t flags, size;
};

// Reads a finished file as a player would: the headers, then every index entry's chunk.
struct ReadMovie {
  uint32_t totalFrames = 0, length = 0, rate = 0, scale = 0, handler = 0, formatBytes = 0;
  Bytes format;
  std::vector<IndexEntry> index;
  std::vector<int> framePositions;  // positions whose chunk holds a frame ...
  std::vector<bool> framesIntact;   // ... and whether its bytes are those written there

  explicit ReadMovie(const Bytes& b) {
    EXPECT_EQ(Tag(b, 0), "RIFF");
    EXPECT_EQ(Word(b, 4) + 8, b.size());
    EXPECT_EQ(Tag(b, 8), "AVI ");
    EXPECT_EQ(Tag(b, 12) + Tag(b, 20), "LISThdrl");
    EXPECT_EQ(Tag(b, 24), "avih");
    totalFrames = Word(b, 32 + 16);
    EXPECT_EQ(Tag(b, 88) + Tag(b, 96), "LISTstrl");
    EXPECT_EQ(Tag(b, 100) + Tag(b, 108), "strhvids");
    handler = Word(b, 112);
    scale = Word(b, 128);
    rate = Word(b, 132);
    length = Word(b, 140);
    EXPECT_EQ(Tag(b, 164), "strf");
    formatBytes = Word(b, 168);
    format.assign(b.begin() + 172, b.begin() + 172 + formatBytes);
    EXPECT_EQ(Tag(b, MovieDataOffset - 12) + Tag(b, MovieDataOffset - 4), "LISTmovi");
    const size_t moviEnd = MovieDataOffset - 4 + Word(b, MovieDataOffset - 8);
    EXPECT_EQ(Tag(b, moviEnd), "idx1");
    const uint32_t entries = Word(b, moviEnd + 4) / 16;
    EXPECT_EQ(moviEnd + 8 + 16 * entries, b.size());
    for (uint32_t k = 0; k < entries; k++) {
      const size_t e = moviEnd + 8 + 16 * k;
      const size_t chunk = MovieDataOffset - 4 + Word(b, e + 8);
      IndexEntry entry{Tag(b, e), Word(b, e + 4), Word(b, e + 12)};
      EXPECT_EQ(Tag(b, chunk), entry.tag);
      EXPECT_EQ(Word(b, chunk + 4), entry.size);
      if (entry.size > 0) {
        framePositions.push_back(int(k));
        bool same = true;
        for (uint32_t i = 0; i < entry.size; i++) same = same && b[chunk + 8 + i] == uint8_t(k * 7 + i);
        framesIntact.push_back(same);
      }
      index.push_back(entry);
    }
  }
};

std::vector<bool> Pattern() {
  // Frames with two gaps, as a movie that missed a few of the PSP's frames.
  std::vector<bool> f(12, true);
  f[3] = f[7] = f[8] = false;
  return f;
}

std::vector<int> FramesOf(const std::vector<bool>& f, size_t upTo) {
  std::vector<int> v;
  for (size_t p = 0; p < upTo; p++)
    if (f[p]) v.push_back(int(p));
  return v;
}

}  // namespace

// Cut off at any point: every whole chunk stays at its position, a chunk cut short goes,
// and the file reads with the note's stream header and format; a second repair finds it
// complete and leaves it as it is.
TEST(MovieRepair, CutOffAnywhereKeepsEveryWholeFrameAtItsPosition) {
  const std::vector<bool> frames = Pattern();
  const Bytes whole = CutOffFile(frames);
  const size_t chunk = 8 + FrameBytes;
  struct Cut {
    const char* what;
    size_t size;
    size_t positions;
  };
  const Cut cuts[] = {
      {"after the last chunk", whole.size(), frames.size()},
      {"within the last frame", whole.size() - 100, frames.size() - 1},
      {"within a chunk header", whole.size() - chunk + 3, frames.size() - 1},
      {"after an empty chunk", MovieDataOffset + 3 * chunk + 8, 4},
      {"just after the room", MovieDataOffset, 0},
      {"within the room", 700, 0},
      {"before anything", 0, 0},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.what);
    MemoryFile f;
    f.bytes.assign(whole.begin(), whole.begin() + c.size);
    const MovieRepairResult r = RepairMovie(f.Access(), Uncompressed());
    EXPECT_EQ(r.outcome, MovieRepairOutcome::Repaired);
    EXPECT_EQ(r.positions, c.positions);
    EXPECT_EQ(r.fileBytes, f.bytes.size());
    const ReadMovie m(f.bytes);
    EXPECT_EQ(m.totalFrames, c.positions);
    EXPECT_EQ(m.length, c.positions);
    EXPECT_EQ(m.index.size(), c.positions);
    EXPECT_EQ(m.framePositions, FramesOf(frames, c.positions));
    EXPECT_EQ(r.frames, m.framePositions.size());
    for (bool intact : m.framesIntact) EXPECT_TRUE(intact);
    for (const IndexEntry& e : m.index) EXPECT_EQ(e.flags, e.size > 0 ? 0x10u : 0u);
    EXPECT_EQ(m.handler, 0x20424944u);
    EXPECT_EQ(m.rate, 30u);
    EXPECT_EQ(m.scale, 1u);
    const MovieNote note = Uncompressed();
    EXPECT_EQ(m.format, Bytes(note.format, note.format + 40));
    EXPECT_FALSE(f.wroteOutside);

    const Bytes repaired = f.bytes;
    EXPECT_EQ(RepairMovie(f.Access(), Uncompressed()).outcome, MovieRepairOutcome::Complete);
    EXPECT_EQ(f.bytes, repaired);
  }
}

// A compressor's frames, of odd and even sizes: its format as the note keeps it; only the
// first frame is marked as one a player may start from; the walk steps over each odd
// chunk's pad byte, also when the file was cut off just before it.
TEST(MovieRepair, CompressedFramesKeepTheCompressorsFormat) {
  MovieNote note = Uncompressed();
  note.fccHandler = 0x64697678;  // "xvid"
  note.formatBytes = 45;         // a format with extra bytes, odd-sized
  for (uint32_t i = 40; i < 45; i++) note.format[i] = uint8_t(i);
  const std::vector<bool> frames = Pattern();
  std::vector<size_t> ends;
  const Bytes whole = CodedCutOffFile(frames, &ends);
  ASSERT_EQ(CodedBytes(10) % 2, 1u);  // position 10: a frame of odd size
  struct Cut {
    const char* what;
    size_t size;
    size_t positions;
  };
  const Cut cuts[] = {
      {"after the last chunk", whole.size(), frames.size()},
      {"after an odd frame, before its pad byte", ends[10], 11},
      {"after an odd frame's pad byte", ends[10] + 1, 11},
      {"within an odd frame", ends[10] - 1, 10},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.what);
    MemoryFile f;
    f.bytes.assign(whole.begin(), whole.begin() + c.size);
    const MovieRepairResult r = RepairMovie(f.Access(), note);
    ASSERT_EQ(r.outcome, MovieRepairOutcome::Repaired);
    EXPECT_EQ(r.positions, c.positions);
    const ReadMovie m(f.bytes);
    EXPECT_EQ(m.handler, 0x64697678u);
    EXPECT_EQ(m.format, Bytes(note.format, note.format + 45));
    ASSERT_EQ(m.index.size(), c.positions);
    EXPECT_EQ(m.framePositions, FramesOf(frames, c.positions));
    for (bool intact : m.framesIntact) EXPECT_TRUE(intact);
    for (size_t k = 0; k < m.index.size(); k++) {
      EXPECT_EQ(m.index[k].size, frames[k] ? CodedBytes(k) : 0u) << k;
      EXPECT_EQ(m.index[k].flags, k == 0 ? 0x10u : 0u) << k;
    }
    EXPECT_EQ(RepairMovie(f.Access(), note).outcome, MovieRepairOutcome::Complete);
  }
}

// A movie file as large as the caps allow, holding no bytes: `chunks` chunks of chunkBytes
// from MovieDataOffset (then one of lastBytes when that is not negative), zeros elsewhere.
// The repair's writes are checked as they come rather than kept: the headers and the index
// header are kept, and each index entry is compared with the chunk it stands for.
struct SparseMovie {
  uint64_t chunks = 0;
  uint32_t chunkBytes = 0;
  int64_t lastBytes = -1;

  uint8_t head[MovieDataOffset] = {};
  uint64_t indexAt = 0;  // where "idx1" went
  uint32_t indexBytes = 0;
  uint64_t entries = 0, badEntries = 0, badWrites = 0;
  uint64_t writeEnd = 0;  // the furthest byte written
  uint64_t truncatedTo = 0;

  uint64_t Count() const { return chunks + (lastBytes >= 0 ? 1 : 0); }
  uint32_t SizeOf(uint64_t k) const { return k < chunks ? chunkBytes : uint32_t(lastBytes); }
  uint64_t Stride() const { return 8 + chunkBytes + (chunkBytes & 1); }
  uint64_t StartOf(uint64_t k) const { return MovieDataOffset + k * Stride(); }
  uint64_t FileBytes() const {
    const uint32_t last = SizeOf(Count() - 1);
    return StartOf(Count() - 1) + 8 + last + (last & 1);
  }

  void Fill(uint64_t at, uint8_t* out, uint32_t n) const {
    std::memset(out, 0, n);
    const uint64_t from = at >= MovieDataOffset + 8 ? (at - MovieDataOffset - 8) / Stride() : 0;
    for (uint64_t k = from; k < Count(); k++) {
      const uint64_t start = StartOf(k);
      if (start >= at + n) break;
      uint8_t header[8] = {'0', '0', 'd', 'c'};
      for (int i = 0; i < 4; i++) header[4 + i] = uint8_t(SizeOf(k) >> (8 * i));
      if (start >= at && start + 8 <= at + n) {
        std::memcpy(out + (start - at), header, 8);
        continue;
      }
      for (uint64_t o = std::max(start, at); o < std::min(start + 8, at + n); o++)
        out[o - at] = header[o - start];
    }
  }
  void Write(uint64_t at, const uint8_t* in, uint32_t n) {
    writeEnd = std::max(writeEnd, at + n);
    if (at == 0 && n == MovieDataOffset) {
      std::memcpy(head, in, n);
    } else if (n == 8 && std::memcmp(in, "idx1", 4) == 0) {
      indexAt = at;
      indexBytes = Le32(in + 4);
    } else if (indexAt == 0 || at < indexAt + 8 || (at - indexAt - 8) % 16 != 0 || n % 16 != 0) {
      badWrites++;
    } else {
      for (uint64_t j = (at - indexAt - 8) / 16, e = 0; e < n / 16; e++, j++, entries++) {
        const uint8_t* entry = in + 16 * e;  // id, flags, offset, size
        if (j >= Count() || std::memcmp(entry, "00dc", 4) != 0 || Le32(entry + 12) != SizeOf(j) ||
            Le32(entry + 8) != StartOf(j) - (MovieDataOffset - 4))
          badEntries++;
      }
    }
  }
  MovieRepairFile Access() {
    return {this, FileBytes(),
            [](void* h, uint64_t at, void* out, uint32_t n) {
              auto* f = static_cast<SparseMovie*>(h);
              if (at + n > f->FileBytes()) return false;
              f->Fill(at, static_cast<uint8_t*>(out), n);
              return true;
            },
            [](void* h, uint64_t at, const void* in, uint32_t n) {
              static_cast<SparseMovie*>(h)->Write(at, static_cast<const uint8_t*>(in), n);
              return true;
            },
            [](void* h, uint64_t size) {
              static_cast<SparseMovie*>(h)->truncatedTo = size;
              return true;
            }};
  }
};

// The caps, at their edges: a file whose index would end exactly at the largest size a
// repaired file may have keeps every chunk, two bytes more and the last chunk gives way; an
// index of the largest number of entries is written whole, and a chunk more is left out.
TEST(MovieRepair, CapsOfTheFileSizeAndTheIndexAtTheirEdges) {
  constexpr uint32_t Big = 0x4000000 - 8;  // 64 MiB chunks: 31 of them, then the last one
  constexpr uint32_t Fits = 0x7FFFFFFE - 8 - 16 * 32 - (MovieDataOffset + 31 * (8 + Big)) - 8;
  struct Case {
    const char* what;
    uint64_t chunks;
    uint32_t chunkBytes;
    int64_t lastBytes;
    uint32_t positions;
    uint64_t fileBytes;  // of the repaired file
  };
  const Case cases[] = {
      {"the index ends at the largest even size", 31, Big, Fits, 32, 0x7FFFFFFE},
      {"the index would end 2 bytes past it", 31, Big, Fits + 2, 31,
       MovieDataOffset + 31 * uint64_t(8 + Big) + 8 + 16 * 31},
      {"exactly as many chunks as index entries", MovieMaxIndexEntries, 0, -1,
       MovieMaxIndexEntries, MovieDataOffset + 24 * uint64_t(MovieMaxIndexEntries) + 8},
      {"one chunk more", MovieMaxIndexEntries, 0, 0, MovieMaxIndexEntries,
       MovieDataOffset + 24 * uint64_t(MovieMaxIndexEntries) + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SparseMovie f;
    f.chunks = c.chunks;
    f.chunkBytes = c.chunkBytes;
    f.lastBytes = c.lastBytes;
    ASSERT_LE(f.FileBytes(), MovieMaxFileBytes);
    const MovieRepairResult r = RepairMovie(f.Access(), Uncompressed());
    ASSERT_EQ(r.outcome, MovieRepairOutcome::Repaired);
    EXPECT_EQ(r.positions, c.positions);
    EXPECT_EQ(r.fileBytes, c.fileBytes);
    EXPECT_EQ(f.truncatedTo, c.fileBytes);
    EXPECT_LE(f.writeEnd, c.fileBytes);
    EXPECT_EQ(f.indexBytes, 16 * c.positions);
    EXPECT_EQ(f.entries, c.positions);
    EXPECT_EQ(f.badEntries, 0u);
    EXPECT_EQ(f.badWrites, 0u);
    const Bytes head(f.head, f.head + MovieDataOffset);
    EXPECT_EQ(Tag(head, 0), "RIFF");
    EXPECT_EQ(Word(head, 4), c.fileBytes - 8);
    EXPECT_EQ(Word(head, 32 + 16), c.positions);  // total frames
    EXPECT_EQ(Word(head, MovieDataOffset - 8), f.indexAt - (MovieDataOffset - 4));
  }
}

// Cut off while the writer was finishing the file: its headers are (partly) in place and an
// index has begun after the frames.
TEST(MovieRepair, FileCutOffWhileBeingFinishedIsRepairedToo) {
  const std::vector<bool> frames = Pattern();
  MemoryFile f;
  f.bytes = CutOffFile(frames);
  Bytes head;
  Put(head, "RIFF");
  Put(head, 0x7FFFFFF0);
  Put(head, "AVI ");
  Put(head, "LIST");
  std::copy(head.begin(), head.end(), f.bytes.begin());
  Put(f.bytes, "idx1");
  Put(f.bytes, 16 * 12);
  f.bytes.resize(f.bytes.size() + 40, 0xAB);
  ASSERT_EQ(RepairMovie(f.Access(), Uncompressed()).outcome, MovieRepairOutcome::Repaired);
  const ReadMovie m(f.bytes);
  EXPECT_EQ(m.framePositions, FramesOf(frames, frames.size()));
}

// A finished file is recognised by its top chunks, stepping over the pad byte after an odd
// one, and is left exactly as it is.
TEST(MovieRepair, FinishedFileWithAnOddChunkIsLeftAsItIs) {
  MemoryFile f;
  f.bytes = CutOffFile(Pattern());
  ASSERT_EQ(RepairMovie(f.Access(), Uncompressed()).outcome, MovieRepairOutcome::Repaired);
  // An odd-sized chunk and its pad byte between the frames and the index.
  const size_t moviEnd = MovieDataOffset - 4 + Word(f.bytes, MovieDataOffset - 8);
  Bytes junk;
  Put(junk, "JUNK");
  Put(junk, 3);
  junk.insert(junk.end(), {'a', 'b', 'c', 0});
  f.bytes.insert(f.bytes.begin() + moviEnd, junk.begin(), junk.end());
  const uint32_t riff = Word(f.bytes, 4) + uint32_t(junk.size());
  for (int i = 0; i < 4; i++) f.bytes[4 + i] = uint8_t(riff >> (8 * i));
  const Bytes finished = f.bytes;
  EXPECT_TRUE(MovieFileComplete(f.Access()));
  EXPECT_EQ(RepairMovie(f.Access(), Uncompressed()).outcome, MovieRepairOutcome::Complete);
  EXPECT_EQ(f.bytes, finished);
}

// What cannot be the writer's cut-off file is left exactly as it is.
TEST(MovieRepair, DamagedOrForeignFilesAreLeftAsTheyAre) {
  struct Damage {
    const char* what;
    void (*apply)(Bytes&);
    MovieRepairOutcome outcome;
    uint32_t positions;  // when repaired: the whole chunks before the damage
  };
  const Damage cases[] = {
      {"something else in the room for the headers",
       [](Bytes& b) { b[100] = 1; }, MovieRepairOutcome::NotRepairable, 0},
      {"headers over chunks that are not frames",
       [](Bytes& b) {
         std::memcpy(b.data(), "RIFF\0\0\0\0AVI ", 12);
         std::memcpy(b.data() + MovieDataOffset, "junk", 4);
       },
       MovieRepairOutcome::NotRepairable, 0},
      {"a chunk that claims more than the file holds",
       [](Bytes& b) { b[MovieDataOffset + 2 * (8 + FrameBytes) + 7] = 0x7F; },
       MovieRepairOutcome::Repaired, 2},
      {"a chunk of another stream",
       [](Bytes& b) { std::memcpy(b.data() + MovieDataOffset + (8 + FrameBytes), "01wb", 4); },
       MovieRepairOutcome::Repaired, 1},
      {"garbage after the first chunk",
       [](Bytes& b) {
         for (size_t i = MovieDataOffset + 8 + FrameBytes; i < b.size(); i++) b[i] = uint8_t(i * 31);
       },
       MovieRepairOutcome::Repaired, 1},
      {"a finished file's headers whose sizes lie",
       [](Bytes& b) {
         b.assign(64, 0);
         std::memcpy(b.data(), "RIFF\x38\0\0\0AVI LIST\xFF\xFF\xFF\x7Fhdrl", 24);
       },
       MovieRepairOutcome::NotRepairable, 0},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFile f;
    f.bytes = CutOffFile(Pattern());
    c.apply(f.bytes);
    const Bytes before = f.bytes;
    const MovieRepairResult r = RepairMovie(f.Access(), Uncompressed());
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_FALSE(f.wroteOutside);
    if (c.outcome == MovieRepairOutcome::Repaired) {
      EXPECT_EQ(r.positions, c.positions);
      EXPECT_EQ(ReadMovie(f.bytes).framePositions, FramesOf(Pattern(), c.positions));
    } else {
      EXPECT_EQ(f.bytes, before);
    }
  }

  MemoryFile f;
  f.bytes = CutOffFile(Pattern());
  MovieRepairFile huge = f.Access();
  huge.size = MovieMaxFileBytes + 1;  // larger than any file the writer makes
  EXPECT_EQ(RepairMovie(huge, Uncompressed()).outcome, MovieRepairOutcome::NotRepairable);
  EXPECT_EQ(f.bytes, CutOffFile(Pattern()));
}

// On a full disk the index takes the room of the chunk cut short, and where that is not
// enough the room of the last frames; with no room at all the file stays as it was.
TEST(MovieRepair, FullDiskGivesTheIndexTheRoomOfTheLastFrames) {
  const std::vector<bool> frames = Pattern();
  const Bytes whole = CutOffFile(frames);
  {
    MemoryFile f;
    f.bytes.assign(whole.begin(), whole.end() - 100);  // the last frame cut short
    f.room = f.bytes.size();
    ASSERT_EQ(RepairMovie(f.Access(), Uncompressed()).outcome, MovieRepairOutcome::Repaired);
    EXPECT_EQ(ReadMovie(f.bytes).framePositions, FramesOf(frames, 11));
  }
  {
    MemoryFile f;
    f.bytes = whole;  // cut exactly after a chunk: the last frame gives up its room
    f.room = f.bytes.size();
    ASSERT_EQ(RepairMovie(f.Access(), Uncompressed()).outcome, MovieRepairOutcome::Repaired);
    EXPECT_EQ(ReadMovie(f.bytes).framePositions, FramesOf(frames, 11));
  }
  {
    MemoryFile f;
    f.bytes = CutOffFile({});
    f.room = f.bytes.size();  // not even an empty index fits
    EXPECT_EQ(RepairMovie(f.Access(), Uncompressed()).outcome, MovieRepairOutcome::WriteFailed);
    EXPECT_EQ(f.bytes, CutOffFile({}));
  }
}

// --- the measured rate in a finished file's headers ---

// A finished file as Video for Windows under Wine writes it at 60 frames a second (its main
// header's frame period is what that writer puts there), with three frames.
Bytes FinishedFile() {
  Bytes b;
  Put(b, "RIFF");
  Put(b, 0u);  // set below
  Put(b, "AVI ");
  Put(b, "LIST");
  Put(b, 192);
  Put(b, "hdrl");
  Put(b, "avih");
  Put(b, 56);
  for (uint32_t v : {60000000u, 23500800u, 2048u, 0x810u, 3u, 0u, 1u, 391680u, 480u, 272u, 0u,
                     0u, 0u, 0u})
    Put(b, v);
  Put(b, "LIST");
  Put(b, 116);
  Put(b, "strl");
  Put(b, "strh");
  Put(b, 56);
  Put(b, "vids");
  Put(b, "DIB ");
  for (uint32_t v : {0u, 0u, 0u, 1u, 60u, 0u, 3u, 391680u, 0u, 0u, 0u, 480u | 272u << 16})
    Put(b, v);
  Put(b, "strf");
  Put(b, 40);
  for (uint32_t v : {40u, 480u, 272u, 0x00180001u, 0u, FrameBytes, 0u, 0u, 0u, 0u}) Put(b, v);
  Put(b, "JUNK");
  Put(b, uint32_t(MovieDataOffset - 12 - b.size() - 4));
  b.resize(MovieDataOffset - 12, 0);
  Put(b, "LIST");
  Put(b, 4 + 3 * (8 + FrameBytes));
  Put(b, "movi");
  for (int k = 0; k < 3; k++) {
    Put(b, "00db");
    Put(b, FrameBytes);
    b.resize(b.size() + FrameBytes, uint8_t(k));
  }
  Put(b, "idx1");
  Put(b, 48);
  for (uint32_t k = 0; k < 3; k++) {
    Put(b, "00db");
    Put(b, 0x10);
    Put(b, 4 + k * (8 + FrameBytes));
    Put(b, FrameBytes);
  }
  const uint32_t riff = uint32_t(b.size() - 8);
  for (int i = 0; i < 4; i++) b[4 + i] = uint8_t(riff >> (8 * i));
  return b;
}

// 59.94006 frames a second: the frame period and the scale and rate change, nothing else.
TEST(MovieHeaders, RateGoesIntoTheMainAndStreamHeadersAndNowhereElse) {
  const Bytes before = FinishedFile();
  MemoryFile f;
  f.bytes = before;
  ASSERT_TRUE(PatchMovieRate(f.Access(), {2997003, 50000}));
  Bytes expected = before;
  const uint8_t period[4] = {0x2B, 0x41, 0, 0};          // 16683 us
  const uint8_t scaleRate[8] = {0x50, 0xC3, 0, 0,        // 50000
                                0x0B, 0xBB, 0x2D, 0};    // 2997003
  std::copy(period, period + 4, expected.begin() + 32);
  std::copy(scaleRate, scaleRate + 8, expected.begin() + 128);
  EXPECT_EQ(f.bytes, expected);
  const ReadMovie m(f.bytes);
  EXPECT_EQ(m.rate, 2997003u);
  EXPECT_EQ(m.scale, 50000u);
  EXPECT_EQ(m.framePositions, (std::vector<int>{0, 1, 2}));

  // A chunk of odd size before the main header, as another writer may leave, is stepped
  // over with its pad byte.
  Bytes padded = before;
  const uint8_t junk[12] = {'J', 'U', 'N', 'K', 3, 0, 0, 0, 1, 2, 3, 0};
  padded.insert(padded.begin() + 24, junk, junk + 12);
  padded[16] += 12;
  MovieRateFields at;
  ASSERT_TRUE(FindMovieRateFields(padded.data(), MovieHeadBytes, at));
  EXPECT_EQ(at.microSecPerFrame, 32u + 12);
  EXPECT_EQ(at.scale, 128u + 12);
  EXPECT_EQ(at.rate, 132u + 12);
}

// What is not a finished movie's headers is left exactly as it is.
TEST(MovieHeaders, FilesThatAreNotFinishedMoviesAreLeftAsTheyAre) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  auto word = [](Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
  };
  const Case cases[] = {
      {"a cut-off file: the writer's room for its headers",
       [](Bytes& b) { std::fill(b.begin(), b.begin() + MovieDataOffset, 0); }},
      {"a sound file", [](Bytes& b) { std::copy_n("WAVE", 4, b.begin() + 8); }},
      {"a header list longer than the file says", [&](Bytes& b) { word(b, 4, 100); }},
      {"a header list past the first bytes", [&](Bytes& b) { word(b, 16, 5000); }},
      {"a header list of no size", [&](Bytes& b) { word(b, 16, 0); }},
      {"a main header cut short", [&](Bytes& b) { word(b, 28, 40); }},
      {"no main header", [](Bytes& b) { std::copy_n("avix", 4, b.begin() + 24); }},
      {"a sound stream only", [](Bytes& b) { std::copy_n("auds", 4, b.begin() + 108); }},
      {"a stream list that does not begin with its header",
       [](Bytes& b) { std::copy_n("strf", 4, b.begin() + 100); }},
      {"a stream header cut short", [&](Bytes& b) { word(b, 104, 48); }},
      {"a stream list past its header list", [&](Bytes& b) { word(b, 92, 400); }},
      {"the file ends within the stream header", [](Bytes& b) { b.resize(150); }},
      {"an empty file", [](Bytes& b) { b.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFile f;
    f.bytes = FinishedFile();
    c.damage(f.bytes);
    const Bytes before = f.bytes;
    EXPECT_FALSE(PatchMovieRate(f.Access(), {2997003, 50000}));
    EXPECT_EQ(f.bytes, before);
  }
  // A write that fails (the file went read-only meanwhile) is reported.
  MemoryFile f;
  f.bytes = FinishedFile();
  f.room = 100;
  EXPECT_FALSE(PatchMovieRate(f.Access(), {2997003, 50000}));
  EXPECT_EQ(f.bytes, FinishedFile());
}

// A repaired file carries the note's rate, and the frame period that goes with it.
TEST(MovieHeaders, RepairedFileCarriesTheNotesRate) {
  MovieNote note = Uncompressed();
  note.rate = 2997003;
  note.scale = 50000;
  MemoryFile f;
  f.bytes = CutOffFile(Pattern());
  ASSERT_EQ(RepairMovie(f.Access(), note).outcome, MovieRepairOutcome::Repaired);
  const ReadMovie m(f.bytes);
  EXPECT_EQ(m.rate, 2997003u);
  EXPECT_EQ(m.scale, 50000u);
  EXPECT_EQ(Word(f.bytes, 32), 16683u);
  // And takes a later rate like a file the writer finished.
  ASSERT_TRUE(PatchMovieRate(f.Access(), {2997, 50}));
  EXPECT_EQ(ReadMovie(f.bytes).rate, 2997u);
  EXPECT_EQ(ReadMovie(f.bytes).scale, 50u);
}

TEST(MovieNote, RoundTripAndDamagedNotes) {
  const MovieNote note = Uncompressed();
  uint8_t bytes[MovieMaxNoteBytes];
  const uint32_t n = MovieNoteBytes(note, bytes);
  ASSERT_EQ(n, MovieNoteHeaderBytes + 40);
  MovieNote back;
  ASSERT_TRUE(ParseMovieNote(bytes, n, back));
  EXPECT_EQ(std::memcmp(&back, &note, sizeof note), 0);

  // The rate rewritten in place: the same note with the new rate.
  uint8_t rewritten[MovieMaxNoteBytes];
  std::memcpy(rewritten, bytes, n);
  uint8_t rate[8];
  MovieNoteRateBytes(50000, 2997003, rate);
  std::memcpy(rewritten + MovieNoteRateOffset, rate, sizeof rate);
  ASSERT_TRUE(ParseMovieNote(rewritten, n, back));
  MovieNote faster = note;
  faster.scale = 50000;
  faster.rate = 2997003;
  EXPECT_EQ(std::memcmp(&back, &faster, sizeof note), 0);

  struct Damage {
    const char* what;
    size_t at;
    uint8_t value;
    size_t count;
  };
  const Damage cases[] = {
      {"cut short", 0, 'Q', n - 1},
      {"longer than it says", 0, 'Q', n + 1},
      {"another magic", 0, 'X', n},
      {"another version", 4, 2, n},
      {"rate 0", 16, 0, n},
      {"scale 0", 12, 0, n},
      {"width 0", 29, 0, n},
      {"format size past the note", 37, 0x10, n},
      {"format header larger than the format", MovieNoteHeaderBytes, 200, n},
      {"nothing", 0, 'Q', 0},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t copy[MovieMaxNoteBytes + 1] = {};
    std::memcpy(copy, bytes, n);
    copy[c.at] = c.value;
    if (c.at == 29) copy[28] = 0;
    EXPECT_FALSE(ParseMovieNote(copy, c.count, back));
  }
}

// The notices: the write error until cleared; one repair line per file for ten seconds,
// the fifth file on counted in the last line.
TEST(CaptureNotices, WriteErrorAndRepairLines) {
  static std::vector<std::string> printed;
  auto print = [](int32_t x, int32_t y, const char* line) {
    printed.push_back(std::to_string(x) + "," + std::to_string(y) + " " + line);
  };
  CaptureNotices n = {};
  RepairedFiles files = {};
  AddRepairedFile(files, ".\\Capture\\20261225101010.avi", true);
  AddRepairedFile(files, ".\\Capture\\20261225101010_2.avi", false);
  for (int i = 0; i < 4; i++) AddRepairedFile(files, ".\\Capture\\x.avi", true);
  NoticeRepairs(n, files, 0xFFFFF000u);  // the millisecond count wraps meanwhile
  NoticeWriteError(n, true, 0);
  PrintCaptureNotices(n, 0xFFFFF000u + NoticeRepairMs - 1, print);
  EXPECT_EQ(printed, (std::vector<std::string>{
                         "0,14 REC stopped: the disk is full",
                         "0,21 Repaired cut-off movie 20261225101010.avi",
                         "0,28 Cannot repair cut-off movie 20261225101010_2.avi",
                         "0,35 Repaired cut-off movie x.avi",
                         "0,42 ... and 3 more cut-off movies"}));
  printed.clear();
  ClearWriteError(n);
  NoticeWriteError(n, false, 0x27);
  PrintCaptureNotices(n, 0xFFFFF000u + NoticeRepairMs, print);
  EXPECT_EQ(printed, (std::vector<std::string>{"0,14 REC stopped: write error (0x00000027)"}));
  printed.clear();
  ClearWriteError(n);
  PrintCaptureNotices(n, 0xFFFFF000u + NoticeRepairMs, print);
  EXPECT_TRUE(printed.empty());

  // What a recording lost stays below a write error, until the next recording starts.
  NoticeRecordingLosses(n, 0, 0);
  PrintCaptureNotices(n, 0x10000000u, print);
  EXPECT_TRUE(printed.empty());
  NoticeWriteError(n, true, 0);
  NoticeRecordingLosses(n, 12, 0);
  PrintCaptureNotices(n, 0x10000000u, print);
  NoticeRecordingLosses(n, 0, 433);
  PrintCaptureNotices(n, 0x10000000u, print);
  EXPECT_EQ(printed, (std::vector<std::string>{
                         "0,14 REC stopped: the disk is full", "0,21 REC ended: 12 frames dropped",
                         "0,14 REC stopped: the disk is full",
                         "0,21 REC ended: 0 frames dropped, 0.4 s of sound lost"}));
  printed.clear();
  ClearWriteError(n);
  PrintCaptureNotices(n, 0x10000000u, print);
  EXPECT_TRUE(printed.empty());
}

// The repair lines by the number of files: up to NoticeMaxFiles each has its line; from one
// more on, the last line counts the files not named.
TEST(CaptureNotices, RepairLinesAtTheLargestListAndOneMore) {
  static std::vector<std::string> printed;
  auto print = [](int32_t, int32_t y, const char* line) {
    printed.push_back(std::to_string(y) + " " + line);
  };
  ASSERT_EQ(NoticeMaxFiles, 4);
  const struct {
    int32_t files;
    std::vector<std::string> lines;
  } cases[] = {
      {0, {}},
      {1, {"14 Repaired cut-off movie 1.avi"}},
      {4, {"14 Repaired cut-off movie 1.avi", "21 Cannot repair cut-off movie 2.avi",
           "28 Repaired cut-off movie 3.avi", "35 Cannot repair cut-off movie 4.avi"}},
      {5, {"14 Repaired cut-off movie 1.avi", "21 Cannot repair cut-off movie 2.avi",
           "28 Repaired cut-off movie 3.avi", "35 ... and 2 more cut-off movies"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files);
    RepairedFiles files = {};
    for (int32_t i = 1; i <= c.files; i++)
      AddRepairedFile(files, (".\\Capture\\" + std::to_string(i) + ".avi").c_str(), i % 2 == 1);
    CaptureNotices n = {};
    NoticeRepairs(n, files, 1000);
    printed.clear();
    PrintCaptureNotices(n, 1000, print);
    EXPECT_EQ(printed, c.lines);
  }
}
