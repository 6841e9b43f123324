#include "capture/movie_headers.h"

#include <algorithm>
#include <cstring>

#include "common/little_endian.h"

namespace {

constexpr uint32_t MainHeaderBytes = 56;    // AVIMAINHEADER after its chunk header
constexpr uint32_t StreamHeaderBytes = 56;  // AVISTREAMHEADER after its chunk header
constexpr uint32_t StreamScaleAt = 20;
constexpr uint32_t StreamRateAt = 24;

bool Is(const uint8_t* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

// The chunks of one level: at..end, each within end.
struct Chunks {
  const uint8_t* head;
  uint32_t at, end;
  // The next chunk's offset and size; false at the end or at a chunk that overruns it.
  bool Next(uint32_t& chunk, uint32_t& size) {
    if (end < 8 || at > end - 8) return false;
    chunk = at;
    size = ReadWordLe(head + at + 4);
    if (size > end - at - 8) return false;
    at += 8 + size + (size & 1);
    if (at > end) at = end;  // a last chunk of odd size may leave out its pad byte
    return true;
  }
};

}  // namespace

bool FindMovieRateFields(const uint8_t* head, uint32_t count, MovieRateFields& at) {
  if (count < 24 || !Is(head, "RIFF") || !Is(head + 8, "AVI ")) return false;
  const uint64_t riffEnd = uint64_t(ReadWordLe(head + 4)) + 8;
  const uint32_t end = uint32_t(std::min<uint64_t>(riffEnd, count));
  if (end < 24 || !Is(head + 12, "LIST") || !Is(head + 20, "hdrl")) return false;
  const uint32_t hdrlSize = ReadWordLe(head + 16);
  if (hdrlSize < 4 || hdrlSize > end - 20) return false;

  bool haveMain = false, haveStream = false;
  Chunks hdrl = {head, 24, 20 + hdrlSize};
  uint32_t chunk, size;
  while (!(haveMain && haveStream) && hdrl.Next(chunk, size)) {
    if (!haveMain && Is(head + chunk, "avih")) {
      if (size < MainHeaderBytes) return false;
      at.microSecPerFrame = chunk + 8;
      haveMain = true;
    } else if (!haveStream && Is(head + chunk, "LIST") && size >= 4 &&
               Is(head + chunk + 8, "strl")) {
      // A stream's list begins with its header.
      Chunks strl = {head, chunk + 12, chunk + 8 + size};
      uint32_t inner, innerSize;
      if (!strl.Next(inner, innerSize) || !Is(head + inner, "strh")) continue;
      if (innerSize < StreamHeaderBytes || !Is(head + inner + 8, "vids")) continue;
      at.scale = inner + 8 + StreamScaleAt;
      at.rate = inner + 8 + StreamRateAt;
      haveStream = true;
    }
  }
  return haveMain && haveStream;
}

bool PatchMovieRate(const MovieRepairFile& file, MovieStreamRate rate) {
  if (rate.rate == 0 || rate.scale == 0) return false;
  uint8_t head[MovieHeadBytes];
  const uint32_t count = uint32_t(std::min<uint64_t>(file.size, sizeof head));
  if (count < 24 || !file.read(file.handle, 0, head, count)) return false;
  MovieRateFields at;
  if (!FindMovieRateFields(head, count, at)) return false;
  WriteWordLe(head + at.microSecPerFrame, MovieMicroSecPerFrame(rate));
  WriteWordLe(head + at.scale, rate.scale);
  WriteWordLe(head + at.rate, rate.rate);
  // One write over all three fields (the main header comes before the stream's).
  const uint32_t from = std::min({at.microSecPerFrame, at.scale, at.rate});
  const uint32_t to = std::max({at.microSecPerFrame, at.scale, at.rate}) + 4;
  return file.write(file.handle, from, head + from, to - from);
}
