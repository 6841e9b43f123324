#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/overlay_text.h"
#include "video/debug_font.h"
#include "video/glyph_table.h"
#include "video/picture_cache.h"
#include "video/picture_quads.h"
#include "video/status_text.h"
#include "video/text_quads.h"

namespace {

// The overlay's text list of the tests, and the sink that prints into it (as the program's
// overlay does).
TextQuadList TextQuads;
const OverlayTextSink TextQuadsSink = {
    [](void*, int x, int y, const char* text) { PrintText(TextQuads, x, y, text); }, nullptr,
    [](void*, OverlayRow row, const char* text) { PrintRowText(TextQuads, row, text); }};
const bool textQuadsSinkSet = (SetOverlayTextSink(&TextQuadsSink), true);

// One drawn character box read back from the quad list.
struct Box {
  int code, x, y, w, h;
};

std::vector<Box> DrawnBoxes() {
  std::vector<Box> boxes;
  {
    std::lock_guard<std::mutex> hold(TextQuads.lock);
    AppendRows(TextQuads);  // as the pass's collection does
  }
  DrawAndEmptyTextQuads(TextQuads, [&](const QuadVertex* v, const uint16_t*, int32_t count) {
    for (int32_t j = 0; j < count; j++) {
      const QuadVertex* q = v + 4 * j;
      const int column = (int(q[0].u * 256.0f + 0.5f) - 1) / 16;
      const int row = (int(q[0].v * 256.0f + 0.5f) - 1) / 16;
      boxes.push_back({32 + 16 * row + column, int(q[0].x), int(q[0].y), int(q[3].x - q[0].x),
                       int(q[3].y - q[0].y)});
    }
  });
  return boxes;
}

// The texts of a pass as "x,y:text" lines (a text runs until its closing column).
std::vector<std::string> DrawnTexts() {
  std::vector<std::string> texts;
  std::string current;
  for (const Box& b : DrawnBoxes()) {
    if (current.empty()) current = std::to_string(b.x) + "," + std::to_string(b.y) + ":";
    if (b.code == LineCloseCode) {
      texts.push_back(current);
      current.clear();
    } else {
      current += char(b.code);
    }
  }
  return texts;
}

class Overlay : public ::testing::Test {
 protected:
  void SetUp() override { DrawnBoxes(); }  // start each test with an empty list
};

// Each part's texts in the top-left corner take rows of their own, laid out in row order
// whatever order they were printed in, and only for the pass they were printed in.
TEST_F(Overlay, TopLeftRowsStackBelowEachOtherWithoutOverlap) {
  PrintOverlayRow(OverlayRow::Psp, "HELLO\nPSP");
  PrintOverlayRow(OverlayRow::SoundOut, "WaveOut Error1 (0x00000002)");
  PrintOverlayRow(OverlayRow::Rec, "REC");
  PrintOverlayRow(OverlayRow::Capture, "REC stopped: the disk is full");
  PrintOverlayRow(OverlayRow::Capture, "Repaired cut-off movie a.avi");
  EXPECT_EQ(DrawnTexts(), (std::vector<std::string>{
                              "0,0:REC", "0,7:WaveOut Error1 (0x00000002)",
                              "0,14:REC stopped: the disk is full",
                              "0,21:Repaired cut-off movie a.avi", "0,28:HELLO", "0,35:PSP"}));
  EXPECT_TRUE(DrawnTexts().empty());
  PrintOverlayRow(OverlayRow::SoundIn, "WaveIn Error1 (0x00000002)");
  EXPECT_EQ(DrawnTexts(), (std::vector<std::string>{"0,0:WaveIn Error1 (0x00000002)"}));
  // A row that is printed into more than it holds keeps what fits; a row out of range is
  // not printed.
  const std::string longText(3 * OverlayRowBytes, 'A');
  for (int i = 0; i < 3; i++) PrintOverlayRow(OverlayRow::Psp, longText.c_str());
  PrintOverlayRow(OverlayRow::Count, "X");
  PrintOverlayRow(static_cast<OverlayRow>(-1), "X");
  const std::vector<Box> boxes = DrawnBoxes();
  ASSERT_EQ(boxes.size(), size_t(OverlayRowBytes));  // 1023 glyphs and the closing column
  EXPECT_EQ(boxes.back().code, LineCloseCode);
}

TEST_F(Overlay, RightAlignedTextEndsFlushWithThePictureEdge) {
  DebugFontPrint(437, 0, "WAITING");
  const std::vector<Box> boxes = DrawnBoxes();
  ASSERT_EQ(boxes.size(), 8u);
  for (int i = 0; i < 7; i++) {
    EXPECT_EQ(boxes[i].code, "WAITING"[i]);
    EXPECT_EQ(boxes[i].x, 437 + 6 * i);
    EXPECT_EQ(boxes[i].w, 6);
    EXPECT_EQ(boxes[i].h, 7);
  }
  EXPECT_EQ(boxes[7].code, LineCloseCode);
  EXPECT_EQ(boxes[7].x, 479);
  // The closing column's visible part is its first texel: the box ends at x = 479 inclusive.
  EXPECT_EQ(RightAlignedX(7, 480), 437);
  EXPECT_EQ(RightAlignedX(8, 272), 223);
}

TEST_F(Overlay, LineFeedClosesTheLineAndStartsTheNextSevenPixelsDown) {
  DebugFontPrint(12, 30, "AB\nC");
  const std::vector<Box> boxes = DrawnBoxes();
  // A, B, (line feed shows nothing), close at 24, C at (12, 37), close at 18.
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_EQ(boxes[2].code, LineCloseCode);
  EXPECT_EQ(boxes[2].x, 24);
  EXPECT_EQ(boxes[2].y, 30);
  EXPECT_EQ(boxes[3].code, 'C');
  EXPECT_EQ(boxes[3].x, 12);
  EXPECT_EQ(boxes[3].y, 37);
  EXPECT_EQ(boxes[4].code, LineCloseCode);
  EXPECT_EQ(boxes[4].x, 18);
}

TEST_F(Overlay, EmptyTextNarrowSpaceAndFormatting) {
  DebugFontPrint(5, 9, "");
  std::vector<Box> boxes = DrawnBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].code, LineCloseCode);
  EXPECT_EQ(boxes[0].x, 5);
  EXPECT_EQ(boxes[0].y, 9);

  DebugFontPrint(0, 0, "a\x9E" "b");
  boxes = DrawnBoxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[1].code, NarrowSpaceCode);
  EXPECT_EQ(boxes[1].w, 3);
  EXPECT_EQ(boxes[2].x, 9);  // 6 for 'a', 3 for the narrow space

  DebugFontPrint(0, 7, "%s %d 0x%08X", "Err", 3, 0xBEEFu);
  EXPECT_EQ(DrawnTexts(), std::vector<std::string>{"0,7:Err 3 0x0000BEEF"});
}

TEST_F(Overlay, BytesWithoutACellShowNothingButKeepTheirPlace) {
  DebugFontPrint(0, 0, "A\x01\x1F\xA0\xFF" "B");
  const std::vector<Box> boxes = DrawnBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].code, 'A');
  EXPECT_EQ(boxes[1].code, 'B');
  EXPECT_EQ(boxes[1].x, 30);
  for (const Box& b : boxes) {
    EXPECT_GE(b.code, GlyphFirstCode);
    EXPECT_LE(b.code, GlyphLastCode);
  }
}

TEST_F(Overlay, FullPassDropsTheExcessAndTheNextPassHasRoomAgain) {
  const std::string line(1023, 'x');  // 1023 boxes and a closing column per print
  for (int i = 0; i < 4; i++) DebugFontPrint(0, 0, "%s", line.c_str());  // 4096 quads
  DebugFontPrint(0, 0, "Z");
  std::vector<Box> boxes = DrawnBoxes();
  ASSERT_EQ(boxes.size(), 4096u);
  EXPECT_EQ(boxes.back().code, LineCloseCode);
  for (const Box& b : boxes) EXPECT_NE(b.code, 'Z');

  DebugFontPrint(0, 0, "Z");
  boxes = DrawnBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].code, 'Z');

  // A longer text is cut at 1023 characters.
  DebugFontPrint(0, 0, "%s%s", line.c_str(), "tail");
  EXPECT_EQ(DrawnBoxes().size(), 1024u);
}

// A pass takes the texts printed since the last one and draws only when they differ from
// those taken before: the same status every pass is no change; a message printed once is a
// change when it comes and again when it goes.
TEST_F(Overlay, TakenTextsTellWhetherTheyChanged) {
  static TextQuadSnapshot taken;
  TakeTextQuads(TextQuads, taken);  // whatever the snapshot held before
  DebugFontPrint(437, 0, "WAITING");
  TakeTextQuads(TextQuads, taken);
  EXPECT_EQ(taken.count, 8);
  DebugFontPrint(437, 0, "WAITING");
  EXPECT_FALSE(TakeTextQuads(TextQuads, taken));
  EXPECT_EQ(TextQuads.count, 0);  // the list was emptied all the same
  DebugFontPrint(437, 0, "WAITING");
  DebugFontPrint(0, 0, "hello");
  EXPECT_TRUE(TakeTextQuads(TextQuads, taken));
  EXPECT_EQ(taken.count, 14);
  DebugFontPrint(437, 0, "WAITING");
  EXPECT_TRUE(TakeTextQuads(TextQuads, taken));
  // Same length, another glyph or another place: a change.
  DebugFontPrint(437, 0, "WAITINH");
  EXPECT_TRUE(TakeTextQuads(TextQuads, taken));
  DebugFontPrint(436, 0, "WAITINH");
  EXPECT_TRUE(TakeTextQuads(TextQuads, taken));
  EXPECT_TRUE(TakeTextQuads(TextQuads, taken));  // nothing printed: the texts went
  EXPECT_EQ(taken.count, 0);
  EXPECT_FALSE(TakeTextQuads(TextQuads, taken));
}

TEST_F(Overlay, PreparedVerticesAndIndices) {
  DebugFontPrint(100, 50, "Q");
  DrawAndEmptyTextQuads(TextQuads, [](const QuadVertex* v, const uint16_t* idx, int32_t count) {
    ASSERT_EQ(count, 2);
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(v[i].z, 0.0f);
      EXPECT_EQ(v[i].rhw, 1.0f);
    }
    // 'Q' is code 81: cell row 3, column 1 -> texels (8, 24) to (14, 31) of 128 x 128.
    EXPECT_FLOAT_EQ(v[0].u * 128, 8.5f);
    EXPECT_FLOAT_EQ(v[1].u * 128, 14.5f);
    EXPECT_FLOAT_EQ(v[0].v * 128, 24.5f);
    EXPECT_FLOAT_EQ(v[2].v * 128, 31.5f);
    EXPECT_EQ(v[3].x, 106.0f);
    EXPECT_EQ(v[3].y, 57.0f);
    const uint16_t expected[12] = {0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5};
    EXPECT_EQ(std::memcmp(idx, expected, sizeof expected), 0);
    EXPECT_EQ(idx[6 * TextQuadCapacity - 1], 4 * TextQuadCapacity - 3);
    EXPECT_EQ(idx[6 * TextQuadCapacity - 3], 4 * TextQuadCapacity - 1);
  });
}

uint32_t Texel(int code, int x, int y) {
  const int index = code - GlyphFirstCode;
  return GlyphTable[((index / 16) * 8 + y) * GlyphTableWidth + (index % 16) * 8 + x];
}

TEST(GlyphTable, CellsFollowTheBoxAndInkGeometry) {
  for (int code = GlyphFirstCode; code <= GlyphLastCode; code++) {
    int ink = 0;
    for (int y = 0; y < 8; y++) {
      for (int x = 0; x < 8; x++) {
        const uint32_t t = Texel(code, x, y);
        const bool inkArea = x >= 1 && x <= 5 && y >= 1 && y <= 5;
        if (code == LineCloseCode) {
          EXPECT_EQ(t, x == 0 ? GlyphBox : GlyphClear) << code << " " << x << "," << y;
          continue;
        }
        if (t == GlyphInk) {
          ink++;
          EXPECT_TRUE(inkArea) << "ink outside the 5 x 5 area in " << code;
        } else {
          EXPECT_EQ(t, GlyphBox) << code << " " << x << "," << y;
        }
        if (code <= 126 && inkArea) {
          const char* design = GlyphDesign(code);
          EXPECT_EQ(t == GlyphInk, design[6 * (y - 1) + (x - 1)] == '#') << code;
        }
      }
    }
    if (code == 32 || (code >= 128 && code <= 158)) {
      EXPECT_EQ(ink, 0) << code;
    } else if (code <= 126) {
      EXPECT_GT(ink, 0) << code;
    } else if (code == 127) {
      EXPECT_EQ(ink, 25);
    }
  }
}

TEST(GlyphTable, EveryPrintableDesignIsWellFormedAndDistinct) {
  for (int code = 32; code <= 126; code++) {
    const std::string d = GlyphDesign(code);
    ASSERT_EQ(d.size(), 29u) << code;
    for (size_t i = 0; i < d.size(); i++) {
      EXPECT_TRUE(i % 6 == 5 ? d[i] == ' ' : (d[i] == '#' || d[i] == '.')) << code;
    }
    for (int other = 32; other < code; other++) EXPECT_NE(d, GlyphDesign(other)) << code;
  }
  EXPECT_EQ(GlyphDesign(31), nullptr);
  EXPECT_EQ(GlyphDesign(127), nullptr);
}

// Prints the status of a snapshot as a pass does, and reads back what would be drawn.
std::vector<std::string> StatusTexts(const StatusSnapshot& status) {
  StatusLines lines;
  BuildStatusLines(status, lines);
  PrintStatusLines(TextQuads, lines);
  return DrawnTexts();
}

TEST(StatusText, PositionsForBothOrientations) {
  struct Case {
    int32_t rotation;
    std::vector<std::string> up, down, dispOff, unknown;
  };
  // While the link is down, what it waits for at the centre of the 480- or 272-pixel picture.
  const std::string wide = std::string("107,132:") + WaitingForText;
  const std::string turned = std::string("3,236:") + WaitingForText;
  const Case cases[] = {
      {0, {"431,0:FPS 59.9", "431,7:ARGB4444", "0,0:REC"},
       {"437,0:WAITING", wide, "431,7:ARGB4444"},
       {"431,0:DISP OFF", "431,7:ARGB4444"}, {"431,0:FPS 59.9", "437,7:UNKNOWN"}},
      {2, {"431,0:FPS 59.9", "431,7:ARGB4444", "0,0:REC"},
       {"437,0:WAITING", wide, "431,7:ARGB4444"},
       {"431,0:DISP OFF", "431,7:ARGB4444"}, {"431,0:FPS 59.9", "437,7:UNKNOWN"}},
      {1, {"223,0:FPS 59.9", "223,7:ARGB4444", "0,0:REC"},
       {"229,0:WAITING", turned, "223,7:ARGB4444"},
       {"223,0:DISP OFF", "223,7:ARGB4444"}, {"223,0:FPS 59.9", "229,7:UNKNOWN"}},
      {3, {"223,0:FPS 59.9", "223,7:ARGB4444", "0,0:REC"},
       {"229,0:WAITING", turned, "223,7:ARGB4444"},
       {"223,0:DISP OFF", "223,7:ARGB4444"}, {"223,0:FPS 59.9", "229,7:UNKNOWN"}},
      {-1, {"223,0:FPS 59.9", "223,7:ARGB4444", "0,0:REC"},
       {"229,0:WAITING", turned, "223,7:ARGB4444"},
       {"223,0:DISP OFF", "223,7:ARGB4444"}, {"223,0:FPS 59.9", "229,7:UNKNOWN"}},
  };
  DrawnBoxes();
  for (const Case& c : cases) {
    // The name comes from bits 0-3, not from the pixel format of bits 4-7.
    const StatusSnapshot shown = {true, true, true, 59.94, 0x32, c.rotation, false, 0};
    StatusSnapshot s = shown;
    s.recording = true;
    EXPECT_EQ(StatusTexts(s), c.up) << c.rotation;
    s = shown;
    s.linkUp = false;
    EXPECT_EQ(StatusTexts(s), c.down) << c.rotation;
    s = shown;
    s.transferOn = false;
    EXPECT_EQ(StatusTexts(s), c.dispOff) << c.rotation;
    s = shown;
    s.frameMode = 0xFFFFFFFF;
    EXPECT_EQ(StatusTexts(s), c.unknown) << c.rotation;
  }
  // Hidden status: only the link-down and recording texts remain.
  EXPECT_TRUE(StatusTexts({true, true, false, 60.0, 0, 0, false, 0}).empty());
  EXPECT_EQ(StatusTexts({false, false, false, 0.0, 0, 0, true, 0}),
            (std::vector<std::string>{"437,0:WAITING", wide, "0,0:REC"}));
  // Without the USB library no PSP can come: it says so instead of waiting.
  StatusSnapshot noLibrary = {false, false, false, 0.0, 0, 0, false, 0};
  noLibrary.linkSearching = false;
  EXPECT_EQ(StatusTexts(noLibrary),
            (std::vector<std::string>{"437,0:NO LINK",
                                      "116,132:No USB library (libusb0.dll): no PSP link"}));
  // Frames dropped: counted beside "REC", and only while recording.
  EXPECT_EQ(StatusTexts({true, true, false, 0.0, 0, 0, true, 12}),
            (std::vector<std::string>{"0,0:REC 12 dropped"}));
  EXPECT_TRUE(StatusTexts({true, true, false, 0.0, 0, 0, false, 12}).empty());
}

// F2's panel joins the status lines as a block at the bottom right, a line each, placed by
// its line count and the picture's orientation.
TEST(StatusText, TheStatisticsPanelAsABlockAtTheBottomRight) {
  const char panel[] = "FPS 59.9\n  last s\nREC";
  const struct { int32_t rotation; std::vector<std::string> texts; } cases[] = {
      {0, {"227,237:FPS 59.9", "227,244:  last s", "227,251:REC", "0,0:REC"}},
      {1, {"19,445:FPS 59.9", "19,452:  last s", "19,459:REC", "0,0:REC"}},
  };
  for (const auto& c : cases) {
    StatusSnapshot s = {true, true, false, 0.0, 0, c.rotation, true, 0, panel};
    EXPECT_EQ(StatusTexts(s), c.texts) << c.rotation;
    s.statsPanel = nullptr;
    EXPECT_EQ(StatusTexts(s), std::vector<std::string>{"0,0:REC"});
  }
}

TEST(StatusText, FormatNames) {
  const char* expected[16] = {"ARGB0565", "ARGB1555", "ARGB4444", "ARGB8888"};
  for (uint32_t f = 0; f < 16; f++) {
    EXPECT_STREQ(DisplayFormatName(0xABCDEF30u | f), expected[f] ? expected[f] : "UNKNOWN");
  }
}

TEST(FrameRate, ZeroUntilThirtyTwoFramesThenTheMeasuredRate) {
  constexpr int64_t frequency = 3'000'000;  // 1/60 s is exactly 50,000 ticks
  int64_t samples[FrameRateSamples] = {};
  int32_t index = 0;
  int64_t now = 123'456'789;
  for (int frame = 1; frame <= 31; frame++) {
    RecordFrameSample(index, samples, now);
    now += frequency / 60;
    EXPECT_EQ(FrameRate(samples, index, frequency), 0.0) << frame;
  }
  DrawnBoxes();
  StatusSnapshot status = {true, true, true, FrameRate(samples, index, frequency), 3, 0, false, 0};
  EXPECT_EQ(StatusTexts(status), (std::vector<std::string>{"431,0:FPS  0.0", "431,7:ARGB8888"}));

  for (int frame = 32; frame <= 100; frame++) {
    RecordFrameSample(index, samples, now);
    now += frequency / 60;
    EXPECT_DOUBLE_EQ(FrameRate(samples, index, frequency), 60.0) << frame;
  }
  status.frameRate = FrameRate(samples, index, frequency);
  EXPECT_EQ(StatusTexts(status), (std::vector<std::string>{"431,0:FPS 60.0", "431,7:ARGB8888"}));
  EXPECT_EQ(index, 100 % 32);

  // A counter that did not move, or no frequency, reads 0.0 instead of dividing by zero.
  int64_t flat[FrameRateSamples];
  for (int64_t& s : flat) s = 42;
  EXPECT_EQ(FrameRate(flat, 7, frequency), 0.0);
  EXPECT_EQ(FrameRate(samples, index, 0), 0.0);
  // An index outside 0-31 never leaves the ring.
  EXPECT_DOUBLE_EQ(FrameRate(samples, index + 64, frequency), 60.0);
}

// Signed area in screen coordinates (y down): positive for a clockwise triangle.
float ScreenArea(const QuadVertex& a, const QuadVertex& b, const QuadVertex& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

TEST(PictureQuads, EveryRotationCoversTheBackBufferWoundClockwise) {
  const uint16_t expectedIndices[6] = {0, 1, 2, 3, 2, 1};
  EXPECT_EQ(std::memcmp(QuadIndices, expectedIndices, sizeof expectedIndices), 0);
  for (int r = 0; r < 4; r++) {
    const QuadVertex* q = PictureQuads[r];
    const float W = float(PictureWidthOf(r)), H = (r & 1) ? 480.0f : 272.0f;
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(q[i].z, 0.0f);
      EXPECT_EQ(q[i].rhw, 1.0f);
      minX = std::min(minX, q[i].x), maxX = std::max(maxX, q[i].x);
      minY = std::min(minY, q[i].y), maxY = std::max(maxY, q[i].y);
    }
    // The back buffer exactly, half a pixel up and left: pixel centres on texel centres.
    EXPECT_EQ(minX, -0.5f);
    EXPECT_EQ(maxX, W - 0.5f);
    EXPECT_EQ(minY, -0.5f);
    EXPECT_EQ(maxY, H - 0.5f);
    EXPECT_GT(ScreenArea(q[QuadIndices[0]], q[QuadIndices[1]], q[QuadIndices[2]]), 0.0f) << r;
    EXPECT_GT(ScreenArea(q[QuadIndices[3]], q[QuadIndices[4]], q[QuadIndices[5]]), 0.0f) << r;
    // The same texture corners in every rotation: the picture's TL, TR, BL, BR.
    const float uv[4][2] = {{0, 0}, {0.9375f, 0}, {0, 0.53125f}, {0.9375f, 0.53125f}};
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(q[i].u, uv[i][0]);
      EXPECT_EQ(q[i].v, uv[i][1]);
    }
  }
  // A quarter turn clockwise puts the picture's top edge down the right side, three
  // quarters up the left side.
  EXPECT_EQ(PictureQuads[1][0].x, 271.5f);
  EXPECT_EQ(PictureQuads[1][1].x, 271.5f);
  EXPECT_EQ(PictureQuads[1][1].y, 479.5f);
  EXPECT_EQ(PictureQuads[3][0].x, -0.5f);
  EXPECT_EQ(PictureQuads[3][0].y, 479.5f);
  EXPECT_EQ(PictureQuads[3][1].y, -0.5f);
}

TEST(PictureQuads, OutOfRangeRotationsUseTheLowTwoBits) {
  const struct {
    int32_t rotation, quad;
  } cases[] = {{4, 0}, {5, 1}, {6, 2}, {7, 3}, {-1, 3}, {-4, 0}, {INT32_MIN, 0}, {INT32_MAX, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(PictureQuadFor(c.rotation), PictureQuads[c.quad]) << c.rotation;
    // Consistent with the picture size, which turns on bit 0.
    EXPECT_EQ(PictureWidthOf(c.rotation), (c.quad & 1) ? 272 : 480) << c.rotation;
  }
}

TEST(PictureCache, ConvertsOnlyWhenTheOutputWouldChange) {
  GammaTableSet gamma{};
  for (int i = 0; i < 256; i++) gamma.red[i] = gamma.green[i] = gamma.blue[i] = uint8_t(i);
  PictureCache cache;
  PictureInputs in = {7, 0x11, nullptr, 3};
  EXPECT_TRUE(cache.NeedsConversion(in, false));  // nothing converted yet
  cache.Converted(in, false);
  EXPECT_FALSE(cache.NeedsConversion(in, false));  // the same frame again
  EXPECT_TRUE(cache.NeedsConversion(in, true));    // a screenshot needs a capture copy
  cache.Converted(in, true);
  EXPECT_FALSE(cache.NeedsConversion(in, true));   // a recording pass with no new frame

  PictureInputs next = in;
  next.frameNumber = 8;
  EXPECT_TRUE(cache.NeedsConversion(next, false));  // a new frame
  next = in;
  next.handOffs = in.handOffs + 1;
  EXPECT_TRUE(cache.NeedsConversion(next, false));  // new pixels under a repeated number
  next = in;
  next.frameMode = 0xFFFFFFFF;
  EXPECT_TRUE(cache.NeedsConversion(next, false));  // the link went down
  next = in;
  next.gamma = &gamma;
  EXPECT_TRUE(cache.NeedsConversion(next, false));  // gamma switched on
  cache.Converted(next, false);
  EXPECT_FALSE(cache.NeedsConversion(next, false));
  gamma.green[128] = 181;                           // tables rebuilt in place
  EXPECT_TRUE(cache.NeedsConversion(next, false));
  cache.Converted(next, false);
  EXPECT_TRUE(cache.NeedsConversion(in, false));    // gamma switched off
  EXPECT_TRUE(cache.NeedsConversion(next, true));   // the capture copy is of an older texture

  cache.Forget();                                   // a new texture, or transfer back on
  EXPECT_TRUE(cache.NeedsConversion(next, false));
}

}  // namespace

TEST(PictureQuads, ScaledToTheBackBufferOfADpi) {
  for (int r = 0; r < 4; r++) {
    const int32_t W = (r & 1) ? 408 : 720, H = (r & 1) ? 720 : 408;
    QuadVertex q[4];
    ScaledPictureQuad(r, W, H, q);
    for (int i = 0; i < 4; i++) {
      // Each corner where the picture's own is, stretched by 1.5: still half a pixel up and
      // left, with the same texture corner.
      EXPECT_EQ(q[i].x, (PictureQuads[r][i].x + 0.5f) * 1.5f - 0.5f) << r << i;
      EXPECT_EQ(q[i].y, (PictureQuads[r][i].y + 0.5f) * 1.5f - 0.5f) << r << i;
      EXPECT_EQ(q[i].u, PictureQuads[r][i].u);
      EXPECT_EQ(q[i].v, PictureQuads[r][i].v);
    }
    ScaledPictureQuad(r, (r & 1) ? 272 : 480, (r & 1) ? 480 : 272, q);
    EXPECT_EQ(std::memcmp(q, PictureQuads[r], sizeof q), 0) << "96 DPI draws the table itself";
  }
}

TEST(TextQuads, AWholeFactorDrawsEachTexelAsASquareOfPixelCentres) {
  static TextQuadList list;
  SetTextScale(list, 2);
  PrintText(list, 1, 2, "A");
  const QuadVertex* a = list.vertices;
  ASSERT_EQ(list.count, 2);
  // The box 12 x 14 at twice the glyph position, half a pixel up and left, over the cell's
  // texel edges: pixel centres 0.25 and 0.75 texels in fall on the same texel.
  EXPECT_EQ(a[0].x, 1.5f);
  EXPECT_EQ(a[0].y, 3.5f);
  EXPECT_EQ(a[3].x - a[0].x, 12.0f);
  EXPECT_EQ(a[3].y - a[0].y, 14.0f);
  const int index = 'A' - 32;
  EXPECT_EQ(a[0].u, float(16 * (index % 16)) / 256.0f);
  EXPECT_EQ(a[3].u, float(16 * (index % 16) + 12) / 256.0f);
  EXPECT_EQ(a[0].v, float(16 * (index / 16)) / 256.0f);
  EXPECT_EQ(a[3].v, float(16 * (index / 16) + 14) / 256.0f);
  EXPECT_EQ(list.vertices[4].x, 13.5f) << "the closing column after one glyph";
  list.count = 0;
  for (int32_t bad : {0, -1, MaxTextScale + 1}) {
    SetTextScale(list, 2);
    SetTextScale(list, bad);
    EXPECT_EQ(list.scale, 1) << bad;
  }
}

TEST(StatusText, PlacedInTheOverlaysSpaceFlushWithItsCorners) {
  // 150 %: the 720 x 408 back buffer over the factor 2.
  StatusSnapshot s = {false, false, true, 0.0, 0, 0, false, 0, "FPS 59.9"};
  s.width = 360;
  s.height = 204;
  EXPECT_EQ(StatusTexts(s),
            (std::vector<std::string>{"317,0:WAITING", "47,98:" + std::string(WaitingForText),
                                      "311,7:ARGB0565", "107,183:FPS 59.9"}));
  // A space narrower than the centred line starts it at the left edge.
  s.width = 204;
  s.height = 360;
  s.statusOn = false;
  s.statsPanel = nullptr;
  EXPECT_EQ(StatusTexts(s), (std::vector<std::string>{
                                "161,0:WAITING", "0,176:" + std::string(WaitingForText)}));
}
