/*
 * Checks the conversion of 480 by 272 frames to 32-bit texels, the copy of a texture to a capture
 * image, and the gamma tables that conversions can apply. Most conversion tests walk Paths(),
 * convert a made-up frame into a Texture filled with Sentinel, and compare the result with
 * hand-worked texels or with what ConvertFramePlain wrote for the same input. Texels that still
 * hold Sentinel show what a path left alone, which matters as much here as what it wrote. The last
 * gamma test works through the global SettingData, GammaTables and gammaActive, and leaves them as
 * its last case set them.
 */
#include "video/convert.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "capture/capture_state.h"
#include "link/frame_mailbox.h"
#include "settings/setting_data.h"
#include "video/frame_format.h"
#include "video/gamma.h"

namespace {

constexpr int W = 480;
constexpr int H = 272;
// Cannot be mistaken for a converted texel: those expected here have 0xFF in the top byte, and
// cleared ones are 0.
constexpr uint32_t Sentinel = 0x5A5A5A5Au;
// All eight combinations of the three row flags, so that a path which goes wrong for just one
// pairing is still caught.
constexpr uint32_t RowFlagSets[] = {0,
                                    FrameOddRows,
                                    FrameAlternateRows,
                                    FrameRepeatRows,
                                    FrameOddRows | FrameAlternateRows,
                                    FrameOddRows | FrameRepeatRows,
                                    FrameAlternateRows | FrameRepeatRows,
                                    FrameOddRows | FrameAlternateRows | FrameRepeatRows};

// The pixel format goes in from bit 4 up and the flags are ORed in unshifted below it, so Mode(4)
// is 0x40.
uint32_t Mode(uint32_t pixelFormat, uint32_t flags = 0) { return pixelFormat << 4 | flags; }

// Every path this processor runs, the plain reference first.
std::vector<ConvertPath> Paths() {
  std::vector<ConvertPath> paths;
  // Counts through the enum's values from 0, so the list keeps the enum's order. A path this
  // processor lacks is left out, not reported as a failure.
  for (int32_t p = 0; p < ConvertPathCount; p++)
    if (ConvertPathSupported(ConvertPath(p))) paths.push_back(ConvertPath(p));
  return paths;
}

// A texture of 273 rows whose last row is exactly 480 texels long, so that ASan sees any
// write past what the conversion may touch; every texel starts as Sentinel.
struct Texture {
  // With pitch 512 the store holds 272 * 512 + 480 = 139,744 texels, plus the offset. An offset of
  // 1 moves the texture one texel into the store, which changes its alignment and leaves a
  // Sentinel texel in front of it.
  explicit Texture(int32_t pitch, size_t offsetTexels = 0)
      : pitch(pitch), offset(offsetTexels), store(offsetTexels + size_t(H) * pitch + W, Sentinel) {}
  uint32_t* data() { return store.data() + offset; }
  // Columns up to pitch - 1 exist in rows 0 to 271, but row 272 ends at column 479; asking for
  // more there reads past the store.
  uint32_t at(int row, int x) const { return store[offset + size_t(row) * pitch + x]; }
  int32_t pitch;
  size_t offset;
  std::vector<uint32_t> store;
};

// Takes the low byte of each draw. The seed is fixed, so a failing frame comes out the same on the
// next run.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> b(n);
  for (auto& v : b) v = uint8_t(rng());
  return b;
}

// Stores the low byte first, as the 16-bit formats are read. A last odd byte would be left as it
// was.
void FillFrame16(std::vector<uint8_t>& frame, uint16_t pixel) {
  for (size_t i = 0; i + 1 < frame.size(); i += 2) {
    frame[i] = uint8_t(pixel);
    frame[i + 1] = uint8_t(pixel >> 8);
  }
}

TEST(ConvertPixels, EveryFormatGivesItsArgbTexelOnEveryPath) {
  struct Case {
    uint32_t format;
    uint32_t pixel;
    uint32_t texel;
  };
  // Red sits in the lowest bits of a pixel but in bits 16 to 23 of a texel. For 0x8C31 red is 17,
  // green 33 and blue 17; 17 widens to 17 << 3 | 17 >> 2 = 0x8C and 33 to 33 << 2 | 33 >> 4 =
  // 0x86. The pixel's own alpha bits are dropped: 0x8000 and 0x80332211 both give a texel with
  // alpha 0xFF.
  const Case cases[] = {
      {ARGB0565, 0xFFFF, 0xFFFFFFFF},
      {ARGB0565, 0x001F, 0xFFFF0000},
      {ARGB0565, 0x07E0, 0xFF00FF00},
      {ARGB0565, 0xF800, 0xFF0000FF},
      {ARGB0565, 0x0000, 0xFF000000},
      {ARGB0565, 0x8C31, 0xFF8C868C},  // top bits replicated low
      {ARGB1555, 0x7FFF, 0xFFFFFFFF},
      {ARGB1555, 0x8000, 0xFF000000},
      {ARGB1555, 0x001F, 0xFFFF0000},
      {ARGB1555, 0x03E0, 0xFF00FF00},
      {ARGB1555, 0x7C00, 0xFF0000FF},
      {ARGB4444, 0x0FFF, 0xFFFFFFFF},
      {ARGB4444, 0x000F, 0xFFFF0000},
      {ARGB4444, 0xF000, 0xFF000000},
      {ARGB4444, 0x0F00, 0xFF0000FF},
      {ARGB4444, 0x0090, 0xFF009900},
      {ARGB8888, 0x80332211, 0xFF112233},
      {ARGB8888, 0x00FFFFFF, 0xFFFFFFFF},
  };
  for (ConvertPath path : Paths()) {
    for (const Case& c : cases) {
      std::vector<uint8_t> frame(FrameBufferBytes);
      if (c.format == ARGB8888) {
        for (size_t i = 0; i < frame.size(); i += 4) std::memcpy(&frame[i], &c.pixel, 4);
      } else {
        FillFrame16(frame, uint16_t(c.pixel));
      }
      Texture tex(512);
      ASSERT_TRUE(ConvertFrameOn(path, frame.data(), Mode(c.format), nullptr, tex.data(), 512));
      // The first, a middle and the last row; columns 7 and 8 lie on either side of an 8-texel
      // boundary, and 479 ends the row.
      for (int row : {0, 135, 271})
        for (int x : {0, 1, 7, 8, 255, 479})
          ASSERT_EQ(tex.at(row, x), c.texel)
              << ConvertPathName(path) << " format " << c.format << " pixel " << std::hex << c.pixel
              << " at " << std::dec << x << "," << row;
      EXPECT_EQ(tex.at(0, 480), Sentinel) << "the pitch padding stays as it was";
    }
  }
}

TEST(ConvertPixels, UnknownFormatClearsTheFirst480TexelsOfRows0To271) {
  const auto frame = RandomBytes(FrameBufferBytes, 7);
  for (ConvertPath path : Paths()) {
    // Two unknown formats and NoFrame. FrameOddRows is set with one of them to show that the
    // clearing does not move down a row with it: row 0 must be 0 and row 272 still Sentinel.
    for (uint32_t mode : {Mode(4), Mode(15, FrameOddRows), NoFrame}) {
      Texture tex(512);
      ConvertFrameOn(path, frame.data(), mode, &GammaTables, tex.data(), 512);
      for (int row = 0; row < H; row++) {
        ASSERT_EQ(tex.at(row, 0), 0u) << ConvertPathName(path) << " row " << row;
        ASSERT_EQ(tex.at(row, 479), 0u) << ConvertPathName(path) << " row " << row;
        ASSERT_EQ(tex.at(row, 480), Sentinel) << ConvertPathName(path) << " row " << row;
      }
      EXPECT_EQ(tex.at(272, 0), Sentinel);
    }
  }
}

TEST(ConvertPixels, StatusFormatBitsDoNotChooseTheConversion) {
  std::vector<uint8_t> frame(FrameBufferBytes);
  const uint32_t word = 0x80332211;
  for (size_t i = 0; i < frame.size(); i += 4) std::memcpy(&frame[i], &word, 4);
  Texture tex(512);
  // Puts a second format's value into the low bits. The conversion must go by bits 4 and up, so
  // the bytes 11 22 33 80 still come out as 0xFF112233.
  ConvertFrame(frame.data(), Mode(ARGB8888) | ARGB0565, nullptr, tex.data(), 512);
  EXPECT_EQ(tex.at(100, 100), 0xFF112233u);
}

// Source row s of a 0565 frame holds pixel (s + 1) | (x & 31) << 11, so a texel tells which
// source row and column it came from. The frame ends right after the last row the flags allow
// the conversion to read, so ASan reports any read beyond it.
uint32_t RowPixel(int s, int x) { return uint32_t(s + 1) | uint32_t(x & 31) << 11; }
// The texel expected for RowPixel(s, x), worked out apart from the code under test. Row 40, column
// 3 gives pixel 41 | 3 << 11: red 9, green 1, blue 3, hence 0xFF4A0418. s + 1 is at most 272 and
// stays below bit 11, so row and column never mix; columns repeat every 32.
uint32_t RowTexel(int s, int x) {
  const uint32_t p = RowPixel(s, x), r = p & 31, g = (p >> 5) & 63, b = p >> 11;
  return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | (b << 3) |
         (b >> 2);
}

TEST(ConvertRowFlags, EachFlagSetTakesEachRowFromItsSourceRow) {
  struct Case {
    uint32_t flags;
    int sourceRows;          // rows the conversion may read
    int (*source)(int row);  // source row shown in a texture row, -1 for untouched
  };
  // With FrameRepeatRows | FrameOddRows, texture row 5 shows source row (5 - 1) / 2 = 2 and row
  // 272 shows row 135, the last of the 136. FrameOddRows moves the picture down one row, which is
  // why texture row 272 is written in some cases and row 0 is not.
  const Case cases[] = {
      {0, 272, [](int t) { return t < 272 ? t : -1; }},
      {FrameOddRows, 272, [](int t) { return t >= 1 ? t - 1 : -1; }},
      {FrameAlternateRows, 136, [](int t) { return t % 2 == 0 && t < 272 ? t / 2 : -1; }},
      {FrameAlternateRows | FrameOddRows, 136, [](int t) { return t % 2 == 1 ? t / 2 : -1; }},
      {FrameRepeatRows, 136, [](int t) { return t < 272 ? t / 2 : -1; }},
      {FrameRepeatRows | FrameOddRows, 136, [](int t) { return t >= 1 ? (t - 1) / 2 : -1; }},
      // Both layout flags keep the row counter even, so source row 0 fills every other row.
      {FrameRepeatRows | FrameAlternateRows, 1,
       [](int t) { return t % 2 == 0 && t < 272 ? 0 : -1; }},
      {FrameRepeatRows | FrameAlternateRows | FrameOddRows, 1,
       [](int t) { return t % 2 == 1 ? 0 : -1; }},
  };
  for (ConvertPath path : Paths()) {
    for (const Case& c : cases) {
      std::vector<uint8_t> frame(size_t(c.sourceRows) * W * 2);
      for (int s = 0; s < c.sourceRows; s++)
        for (int x = 0; x < W; x++) {
          frame[(size_t(s) * W + x) * 2] = uint8_t(RowPixel(s, x));
          frame[(size_t(s) * W + x) * 2 + 1] = uint8_t(RowPixel(s, x) >> 8);
        }
      // 480 leaves no padding between rows. 481 is odd, so the 8-byte alignment of the row starts
      // alternates from row to row, while with 480 and 512 it is the same for all rows.
      for (int32_t pitch : {480, 512, 481}) {
        Texture tex(pitch, 1);  // texel-aligned but not 8-byte aligned
        ConvertFrameOn(path, frame.data(), Mode(ARGB0565, c.flags), nullptr, tex.data(), pitch);
        // Runs to H inclusive, because row 272 is written when the picture starts at row 1 and
        // must stay untouched otherwise.
        for (int t = 0; t <= H; t++) {
          const int s = c.source(t);
          for (int x : {0, 1, 31, 32, 479}) {
            const uint32_t want = s < 0 ? Sentinel : RowTexel(s, x);
            ASSERT_EQ(tex.at(t, x), want)
                << ConvertPathName(path) << " flags " << std::hex << c.flags << std::dec
                << " pitch " << pitch << " row " << t << " x " << x;
          }
          // Column W is padding only where the pitch is wider than 480; at 480 it would be the
          // next row's first texel, and in row 272 it lies past the end of the store.
          if (t < H && pitch > W) {
            ASSERT_EQ(tex.at(t, W), Sentinel);
          }
        }
      }
    }
  }
}

TEST(ConvertRowFlags, ArePassedOverFor32BitFrames) {
  const auto frame = RandomBytes(FrameBufferBytes, 3);
  for (uint32_t flags : RowFlagSets) {
    Texture a(512), b(512);
    ConvertFrame(frame.data(), Mode(ARGB8888, flags), nullptr, a.data(), 512);
    ConvertFrame(frame.data(), Mode(ARGB8888), nullptr, b.data(), 512);
    // Compares the whole stores, so a difference in the padding or in row 272 counts too.
    ASSERT_EQ(a.store, b.store) << std::hex << flags;
    EXPECT_EQ(a.at(0, 0), 0xFF000000u | frame[0] << 16 | frame[1] << 8 | frame[2]);
    EXPECT_EQ(a.at(272, 0), Sentinel);
  }
}

// One percentage per channel; 100 leaves a channel unchanged. The set is a local one, so the
// global GammaTables are not touched.
GammaTableSet MixedGamma(int32_t r, int32_t g, int32_t b) {
  GammaTableSet t;
  BuildGammaTable(r, t.red);
  BuildGammaTable(g, t.green);
  BuildGammaTable(b, t.blue);
  return t;
}

// Every fast path against the plain reference on random frames: every pixel format and
// unknown ones, every row-flag set, gamma off and on, pitches of 480, 512 and an odd one, and
// source and texture addresses off their natural alignment.
TEST(ConvertPaths, EqualThePlainPathOnRandomFrames) {
  // Two bytes more than a frame, so that a full frame still follows the shifted start.
  const auto frameStore = RandomBytes(FrameBufferBytes + 2, 11);
  const uint8_t* frame = frameStore.data() + 2;  // only 2-byte aligned
  const GammaTableSet gamma = MixedGamma(180, 60, 130);
  for (ConvertPath path : Paths()) {
    // Plain would only be compared with itself.
    if (path == ConvertPath::Plain) continue;
    for (uint32_t format : {0u, 1u, 2u, 3u, 9u}) {
      for (uint32_t flags : RowFlagSets) {
        for (const GammaTableSet* g : {static_cast<const GammaTableSet*>(nullptr), &gamma}) {
          for (int32_t pitch : {480, 512, 483}) {
            // Both textures have the same pitch and offset, so their stores can be compared texel
            // by texel, the one in front of the texture and the padding included.
            Texture want(pitch, 1), got(pitch, 1);
            ConvertFramePlain(frame, Mode(format, flags), g, want.data(), pitch);
            ASSERT_TRUE(ConvertFrameOn(path, frame, Mode(format, flags), g, got.data(), pitch));
            ASSERT_EQ(got.store, want.store)
                << ConvertPathName(path) << " format " << format << " flags " << std::hex << flags
                << std::dec << " gamma " << (g != nullptr) << " pitch " << pitch;
          }
        }
      }
    }
  }
}

// Each fast path on frames that hold every value a pixel can have: all 65,536 16-bit words,
// and for ARGB8888 every byte in every channel, without gamma and with one common and one
// per-channel set of tables. A path the processor lacks is reported as skipped.
class ConvertPathOnEveryValue : public testing::TestWithParam<ConvertPath> {};

TEST_P(ConvertPathOnEveryValue, EqualsThePlainPath) {
  const ConvertPath path = GetParam();
  if (!ConvertPathSupported(path))
    GTEST_SKIP() << ConvertPathName(path) << " is not supported by this processor and system";
  std::vector<uint8_t> frame16(FrameBufferBytes), frame32(FrameBufferBytes);
  // The index is cut to 16 bits: the 130,560 pixels of a 16-bit frame run from 0 to 65,535 once
  // and then start again.
  for (size_t i = 0; i < frame16.size() / 2; i++) {
    frame16[2 * i] = uint8_t(i);
    frame16[2 * i + 1] = uint8_t(i >> 8);
  }
  for (size_t i = 0; i < frame32.size() / 4; i++) {
    // The multiplier is odd, so different indices give different words, and neighbouring pixels
    // have little in common.
    const uint32_t word = uint32_t(i * 0x9E3779B1u);
    std::memcpy(&frame32[4 * i], &word, 4);
    // Each block of 256 pixels sweeps one of the three colour bytes through 0 to 255, and the next
    // block takes the next byte. Pixel 510 is in block 1, so its byte 1 becomes 0xFE. After 768
    // pixels all three have had every value.
    frame32[4 * i + (i >> 8) % 3] = uint8_t(i);  // each channel takes every value in turn
  }
  // With equal tables, a path that looks a channel up in another channel's table would still pass;
  // the second set, with three different tables, shows it.
  const GammaTableSet common = MixedGamma(150, 150, 150), perChannel = MixedGamma(40, 250, 95);
  for (uint32_t format : {0u, 1u, 2u, 3u}) {
    const std::vector<uint8_t>& frame = format == ARGB8888 ? frame32 : frame16;
    for (const GammaTableSet* g : {static_cast<const GammaTableSet*>(nullptr), &common,
                                   &perChannel}) {
      Texture want(512), got(512);
      ConvertFramePlain(frame.data(), Mode(format), g, want.data(), 512);
      ASSERT_TRUE(ConvertFrameOn(path, frame.data(), Mode(format), g, got.data(), 512));
      // Finds the first texel that differs, so that the message can name its row and column
      // instead of printing two whole textures.
      size_t first = 0;
      while (first < want.store.size() && got.store[first] == want.store[first]) first++;
      // The message is put together only on failure, when first is a valid index; on success first
      // equals the size and must not be used to read.
      ASSERT_EQ(first, want.store.size())
          << ConvertPathName(path) << " format " << format << " gamma "
          << (g == nullptr ? "off" : g == &common ? "common" : "per channel") << ": texel row "
          << first / 512 << " x " << first % 512 << " is " << std::hex << got.store[first]
          << ", not " << want.store[first];
    }
  }
}

// Lists the fast paths whether or not the processor has them, since the test itself does the
// skipping.
INSTANTIATE_TEST_SUITE_P(FastPaths, ConvertPathOnEveryValue,
                         testing::Values(ConvertPath::Sse2, ConvertPath::Ssse3, ConvertPath::Avx2,
                                         ConvertPath::Avx512),
                         [](const testing::TestParamInfo<ConvertPath>& info) {
                           // The name becomes part of the test's name, so it has to be unique
                           // among the paths and made of letters, digits and underscores only.
                           return std::string(ConvertPathName(info.param));
                         });

// The AVX-512 path needs all three instruction sets and a system that saves the opmask and
// the whole ZMM registers; XCR0 counts only where the system enabled XGETBV.
TEST(ConvertPaths, Avx512RunsOnlyWithEveryFeatureAndTheSavedRegisterState) {
  constexpr uint32_t Ecx1 = CpuidOsxsave, Ebx7 = CpuidAvx512F | CpuidAvx512Bw,
                     Ecx7 = CpuidAvx512Vbmi, Xcr0 = 0xE7;  // x87, SSE, AVX, opmask, ZMM
  // The second case has every bit set: extra features must not hinder. Most cases after it take
  // away a single requirement, so that each one is shown to matter alone; the last has everything
  // but the XGETBV bit.
  const struct {
    uint32_t leaf1Ecx, leaf7Ebx, leaf7Ecx, xcr0;
    bool usable;
  } cases[] = {
      {Ecx1, Ebx7, Ecx7, Xcr0, true},
      {~0u, ~0u, ~0u, ~0u, true},
      {0, Ebx7, Ecx7, Xcr0, false},  // no XGETBV: XCR0 means nothing
      {Ecx1, CpuidAvx512Bw, Ecx7, Xcr0, false},
      {Ecx1, CpuidAvx512F, Ecx7, Xcr0, false},
      {Ecx1, Ebx7, 0, Xcr0, false},
      {Ecx1, Ebx7, Ecx7, 0x07, false},  // AVX state only: a system that knows no AVX-512
      {Ecx1, Ebx7, Ecx7, Xcr0 & ~Xcr0Sse, false},
      {Ecx1, Ebx7, Ecx7, Xcr0 & ~Xcr0Avx, false},
      {Ecx1, Ebx7, Ecx7, Xcr0 & ~Xcr0Opmask, false},
      {Ecx1, Ebx7, Ecx7, Xcr0 & ~Xcr0ZmmHigh256, false},
      {Ecx1, Ebx7, Ecx7, Xcr0 & ~Xcr0HighZmm, false},
      {~CpuidOsxsave, ~0u, ~0u, ~0u, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Avx512Usable(c.leaf1Ecx, c.leaf7Ebx, c.leaf7Ecx, c.xcr0), c.usable)
        << std::hex << c.leaf1Ecx << " " << c.leaf7Ebx << " " << c.leaf7Ecx << " " << c.xcr0;
}

TEST(ConvertPaths, FollowChangedGammaTables) {
  const auto frame = RandomBytes(FrameBufferBytes, 5);
  for (ConvertPath path : Paths()) {
    for (uint32_t format : {0u, 3u}) {
      // Goes to another set of tables and back again. The set is built anew each round and may
      // well lie at the same address, so a path that kept anything derived from earlier tables
      // would give the old colours.
      for (int32_t percent : {200, 50, 200}) {
        const GammaTableSet gamma = MixedGamma(percent, 100, 300 - percent);
        Texture want(512), got(512);
        ConvertFramePlain(frame.data(), Mode(format), &gamma, want.data(), 512);
        ConvertFrameOn(path, frame.data(), Mode(format), &gamma, got.data(), 512);
        ASSERT_EQ(got.store, want.store) << ConvertPathName(path) << " " << percent;
      }
    }
  }
}

// A pitch one texel short, a negative one, and a null source or target must each make the call
// return without touching the texture.
TEST(ConvertPaths, NullPointersAndShortPitchesWriteNothing) {
  const auto frame = RandomBytes(FrameBufferBytes, 1);
  Texture tex(512);
  const auto before = tex.store;
  for (ConvertPath path : Paths()) {
    ConvertFrameOn(path, frame.data(), Mode(ARGB0565), nullptr, tex.data(), 479);
    ConvertFrameOn(path, frame.data(), Mode(ARGB0565), nullptr, tex.data(), -512);
    ConvertFrameOn(path, nullptr, Mode(ARGB0565), nullptr, tex.data(), 512);
    ConvertFrameOn(path, frame.data(), Mode(ARGB0565), nullptr, nullptr, 512);
    CopyToCaptureImageOn(path, tex.data(), 100, nullptr);
  }
  EXPECT_EQ(tex.store, before);
}

TEST(CaptureCopy, IsBottomUpBlueGreenRedOfTextureRows0To271OnEveryPath) {
  for (ConvertPath path : Paths()) {
    for (int32_t pitch : {480, 512, 481}) {
      Texture tex(pitch, 1);
      std::mt19937 rng(pitch);
      // Fills the padding and the top bytes with random values as well, so that a copy which picks
      // up either of them does not match.
      for (auto& t : tex.store) t = rng();
      std::vector<uint8_t> capture(CapturePixelBytes);
      ASSERT_TRUE(CopyToCaptureImageOn(path, tex.data(), pitch, capture.data()));
      for (int i = 0; i < H; i++)
        for (int x = 0; x < W; x++) {
          const uint32_t t = tex.at(i, x);
          // Texture row 0 goes to the last stored row, which starts at byte 271 * 480 * 3 =
          // 390,240, and texture row 271 goes to byte 0. The texel's top byte is dropped.
          const uint8_t* px = &capture[size_t(H - 1 - i) * W * 3 + 3 * x];
          ASSERT_TRUE(px[0] == uint8_t(t) && px[1] == uint8_t(t >> 8) && px[2] == uint8_t(t >> 16))
              << ConvertPathName(path) << " pitch " << pitch << " row " << i << " x " << x;
        }
    }
  }
}

TEST(CaptureCopy, TakesRow0EvenWhenTheFrameStartedAtRow1) {
  std::vector<uint8_t> frame(FrameBufferBytes);
  FillFrame16(frame, 0xFFFF);
  Texture tex(512);
  // FrameOddRows fills texture rows 1 to 272, so row 0 keeps Sentinel. The copy takes rows 0 to
  // 271 all the same, and Sentinel's 0x5A bytes must turn up in the last stored row.
  ConvertFrame(frame.data(), Mode(ARGB0565, FrameOddRows), nullptr, tex.data(), 512);
  std::vector<uint8_t> capture(CapturePixelBytes);
  CopyToCaptureImage(tex.data(), 512, capture.data());
  const uint8_t* lastStored = &capture[size_t(H - 1) * W * 3];  // texture row 0
  EXPECT_EQ(lastStored[0], 0x5A);
  EXPECT_EQ(lastStored[2], 0x5A);
  EXPECT_EQ(capture[0], 0xFF);  // texture row 271, written from source row 270
}

TEST(GammaTable, MatchesKnownPointsOfThePowerCurve) {
  uint8_t t[256];
  BuildGammaTable(200, t);
  EXPECT_EQ(t[64], 128);
  EXPECT_EQ(t[128], 181);
  BuildGammaTable(50, t);
  EXPECT_EQ(t[128], 64);
  EXPECT_EQ(t[192], 145);
  BuildGammaTable(100, t);
  for (int j = 0; j < 256; j++) ASSERT_EQ(t[j], j);
}

TEST(GammaTable, AnyPercentageGivesAMonotoneTableFrom0To255) {
  // 10 and up come from the Filter page; the rest only from a damaged settings file.
  for (int32_t percent : {10, 50, 99, 101, 200, 1000, 1, 0, -1, -100, INT_MIN, INT_MAX, 100000}) {
    uint8_t t[256];
    // Marks the table beforehand, so that a call which wrote nothing fails at entry 0.
    std::memset(t, 0x77, sizeof t);
    BuildGammaTable(percent, t);
    EXPECT_EQ(t[0], 0) << percent;
    EXPECT_EQ(t[255], 255) << percent;
    for (int j = 1; j < 256; j++) ASSERT_GE(t[j], t[j - 1]) << percent << " at " << j;
  }
  // Percentages above 100 brighten the middle of the range and those below darken it.
  uint8_t brighter[256], darker[256];
  BuildGammaTable(150, brighter);
  BuildGammaTable(70, darker);
  EXPECT_GT(brighter[100], 100);
  EXPECT_LT(darker[100], 100);
}

TEST(GammaTables, FollowTheSettingsAndSetGammaActive) {
  struct Case {
    int32_t gammaRgb, r, g, b, all;
    int32_t red, green, blue;  // percentage each table must equal
    int32_t active;
  };
  // gammaRgb chooses between the common percentage and the three per-channel ones. active is 1 as
  // soon as a percentage in use differs from 100: in the second case 50, 200 and 70 are not in
  // use, so it stays 0.
  const Case cases[] = {
      {0, 100, 100, 100, 100, 100, 100, 100, 0},
      {0, 50, 200, 70, 100, 100, 100, 100, 0},  // per-channel values unused
      {0, 100, 100, 100, 200, 200, 200, 200, 1},
      {1, 100, 100, 100, 50, 100, 100, 100, 0},  // the common value unused
      {1, 200, 100, 100, 100, 200, 100, 100, 1},  // each channel alone turns it on
      {1, 100, 70, 100, 100, 100, 70, 100, 1},
      {1, 100, 100, 60, 100, 100, 100, 60, 1},
      {0, 100, 100, 100, 0, 0, 0, 0, 1},  // damaged: still valid tables
      {1, INT_MIN, -3, INT_MAX, 100, INT_MIN, -3, INT_MAX, 1},
  };
  for (const Case& c : cases) {
    SettingData.gammaRgb = c.gammaRgb;
    SettingData.gammaR = c.r;
    SettingData.gammaG = c.g;
    SettingData.gammaB = c.b;
    SettingData.gamma = c.all;
    // Neither 0 nor 1, so the check also fails if BuildGammaTables does not set it. All of this
    // has to come before the call, which works from the globals.
    gammaActive = 7;
    BuildGammaTables();
    uint8_t red[256], green[256], blue[256];
    BuildGammaTable(c.red, red);
    BuildGammaTable(c.green, green);
    BuildGammaTable(c.blue, blue);
    EXPECT_EQ(gammaActive, c.active) << c.gammaRgb << " " << c.r << " " << c.all;
    // Compares whole tables with ones built directly from the expected percentages, which also
    // shows that no two channels were swapped.
    EXPECT_EQ(std::memcmp(GammaTables.red, red, 256), 0);
    EXPECT_EQ(std::memcmp(GammaTables.green, green, 256), 0);
    EXPECT_EQ(std::memcmp(GammaTables.blue, blue, 256), 0);
    EXPECT_EQ(GammaTables.red[255], 255);
  }
}

}  // namespace
