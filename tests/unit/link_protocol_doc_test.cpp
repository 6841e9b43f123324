// Keeps docs/link-protocol.md true: its worked example's bytes are read from the document and
// checked against what the link writes to the simulated PSP and how it takes what it reads.
// GCC 12 warns of its own std::function inside <regex> at -O1 with the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "link_support.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "video/convert.h"
#include "video/frame_format.h"
#include "video/glyph_table.h"
#include "video/status_text.h"
#include "video/text_quads.h"

using namespace linktest;

namespace {

std::string DocumentText() {
  std::ifstream in(QUOVIX_LINK_PROTOCOL_DOC);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsHex(const std::string& token, size_t digits) {
  if (token.size() != digits) return false;
  for (char c : token)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The fenced blocks of the document by the name before the colon of their first line. A
// line of a block is a four-digit hexadecimal offset, which must count the bytes before it,
// and two-digit bytes. captions, when given, receives what the first line says in brackets.
std::map<std::string, Bytes> ExampleBlocks(const std::string& text,
                                           std::map<std::string, std::string>* captions = nullptr) {
  std::map<std::string, Bytes> blocks;
  std::istringstream lines(text);
  std::string line;
  bool inBlock = false;
  std::string name;
  while (std::getline(lines, line)) {
    if (line.rfind("```", 0) == 0) {
      inBlock = !inBlock;
      name.clear();
      continue;
    }
    if (!inBlock) continue;
    if (name.empty()) {
      name = line.substr(0, line.find(':'));
      EXPECT_EQ(blocks.count(name), 0u) << "two blocks named " << name;
      blocks[name];
      const size_t open = line.find('(');
      if (captions && open != std::string::npos)
        (*captions)[name] = line.substr(open + 1, line.rfind(')') - open - 1);
      continue;
    }
    std::istringstream tokens(line);
    std::string offset, token;
    tokens >> offset;
    EXPECT_TRUE(IsHex(offset, 4)) << name << ": " << line;
    Bytes& bytes = blocks[name];
    EXPECT_EQ(std::stoul(offset, nullptr, 16), bytes.size()) << name << ": " << line;
    while (tokens >> token && IsHex(token, 2)) bytes.push_back(uint8_t(std::stoul(token, nullptr, 16)));
  }
  EXPECT_FALSE(inBlock) << "a block is not closed";
  return blocks;
}

// The document with every run of white space as one space, for statements that wrap.
std::string Flat(const std::string& text) {
  std::string flat;
  for (char c : text) {
    const bool space = std::isspace(static_cast<unsigned char>(c));
    if (!space) flat += c;
    else if (!flat.empty() && flat.back() != ' ') flat += ' ';
  }
  return flat;
}

// The body rows of the table whose header line starts with header, each as its cells.
std::vector<std::vector<std::string>> TableRows(const std::string& text, const std::string& header) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  bool in = false;
  while (std::getline(lines, line)) {
    if (!in) {
      in = line.rfind(header, 0) == 0;
      if (in) std::getline(lines, line);  // the |---| line
      continue;
    }
    if (line.empty() || line[0] != '|') break;
    std::vector<std::string> cells;
    std::istringstream parts(line.substr(1));
    std::string cell;
    while (std::getline(parts, cell, '|')) {
      const size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
      cells.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
    }
    rows.push_back(cells);
  }
  EXPECT_FALSE(rows.empty()) << "the document has no table headed " << header;
  return rows;
}

// "12,345" -> 12345
uint32_t Number(const std::string& digits) {
  std::string plain;
  for (char c : digits)
    if (c != ',') plain += c;
  return uint32_t(std::stoul(plain));
}

Bytes Block(const std::map<std::string, Bytes>& blocks, const std::string& name) {
  auto it = blocks.find(name);
  if (it == blocks.end()) {
    ADD_FAILURE() << "the document has no " << name << " example";
    return {};
  }
  return it->second;
}

TEST(LinkProtocolDocument, NamesTheDeviceAndTheMagicWords) {
  const std::string text = DocumentText();
  ASSERT_FALSE(text.empty()) << QUOVIX_LINK_PROTOCOL_DOC;
  char word[16];
  for (uint32_t w : {LinkMagicHello, HelloCode, LinkMagicAsync, LinkMagicBulk, CommandMagic}) {
    std::snprintf(word, sizeof word, "0x%08X", w);
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
  std::snprintf(word, sizeof word, "| %04X |", PspVendorId);
  EXPECT_NE(text.find(word), std::string::npos) << word;
  std::snprintf(word, sizeof word, "| %04X |", PspProductId);
  EXPECT_NE(text.find(word), std::string::npos) << word;
  for (int ep : {ReceiveEndpoint, HelloEndpoint, CommandEndpoint}) {
    std::snprintf(word, sizeof word, "Endpoint 0x%02X", ep);
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
}

TEST(LinkProtocolDocument, PadCommandAndFrameHeaderExamples) {
  const std::map<std::string, Bytes> blocks = ExampleBlocks(DocumentText());
  uint8_t pad[CommandPacketBytes];
  BuildCommandPacket(pad, PadCommand, 0x8 | 0x2000, PadAnalogWord(255, 128));  // START, circle
  EXPECT_EQ(Block(blocks, "PadCommand"), Bytes(pad, pad + CommandPacketBytes));

  const Bytes bulk = Block(blocks, "BulkHeader");
  const Bytes header = Block(blocks, "FrameHeader");
  ASSERT_EQ(bulk.size(), size_t(BulkHeaderBytes));
  ASSERT_EQ(header.size(), size_t(FrameHeaderBytes));
  EXPECT_EQ(ReadWordLe(bulk.data()), LinkMagicBulk);
  const uint32_t mode = ReadWordLe(header.data() + 4);
  const uint32_t pixels = ReadWordLe(header.data() + 8);
  EXPECT_EQ(PixelFormatOf(mode), uint32_t(ARGB0565));
  EXPECT_STREQ(DisplayFormatName(mode), "ARGB0565");
  EXPECT_EQ(pixels, uint32_t(PspWidth * PspHeight * 2));  // a whole 16-bit frame
  EXPECT_EQ(ReadWordLe(bulk.data() + 8), FrameHeaderBytes + pixels);
}

using LinkProtocolDocumentLink = LinkFixture;

// The hello exchange and the frame of the example, played against the link: the PSP's side
// from the document's bytes, the PC's side compared with them.
TEST_F(LinkProtocolDocumentLink, HelloExchangeAndFrameAsTheLinkPlaysThem) {
  const std::map<std::string, Bytes> blocks = ExampleBlocks(DocumentText());
  Start("fps 0\nhello off");  // the document's hello command stands in for the PSP's own
  ASSERT_TRUE(SimWait([](const PspSimCounters& c) { return c.helloProbes == 1; }));
  PspSimInjectPacket(Block(blocks, "HelloCommand"));
  WaitLinked();

  std::map<std::string, Bytes> written;
  for (const PspSimWrite& w : PspSimWrites())
    if (!written.count(w.kind)) written[w.kind] = w.bytes;
  EXPECT_EQ(written["hello_probe"], Block(blocks, "HelloProbe"));
  EXPECT_EQ(written["hello_reply"], Block(blocks, "HelloReply"));
  EXPECT_EQ(written["settings"], Block(blocks, "SettingsCommand"));  // the default settings
  EXPECT_EQ(PspSimWrites()[0].ep, HelloEndpoint);

  const Bytes header = Block(blocks, "FrameHeader");
  ASSERT_EQ(header.size(), size_t(FrameHeaderBytes));
  Bytes data = header;
  const Bytes pixels = Pattern(ReadWordLe(header.data() + 8), 3);
  data.insert(data.end(), pixels.begin(), pixels.end());
  PspSimInjectPacket(Block(blocks, "BulkHeader"));
  PspSimInjectStream(data);
  Marker("frame");
  EXPECT_EQ(testLink.mailbox.Mode(), ReadWordLe(header.data() + 4));
  EXPECT_EQ(testLink.mailbox.Number(), 300u);
  EXPECT_EQ(0, std::memcmp(FramePixels().data(), pixels.data(), pixels.size()));
  EXPECT_EQ(PspSimGetCounters().closes, 0);
}

// Every number a caption of the worked example gives is what its bytes carry on the wire.
TEST(LinkProtocolDocument, CaptionsSayWhatTheBytesCarry) {
  const std::string text = DocumentText();
  std::map<std::string, std::string> captions;
  const std::map<std::string, Bytes> blocks = ExampleBlocks(text, &captions);
  std::smatch m;

  const Bytes settings = Block(blocks, "SettingsCommand");
  ASSERT_EQ(settings.size(), size_t(CommandPacketBytes));
  const std::string& sc = captions["SettingsCommand"];
  ASSERT_TRUE(std::regex_match(sc, m, std::regex("transfer (on|off), type (\\d+), priority (\\d+), "
                                                 "save-address index (\\d+), PSP-2000 "
                                                 "save-address index (\\d+)")))
      << sc;
  const uint32_t first = ReadWordLe(settings.data() + 16), second = ReadWordLe(settings.data() + 20);
  EXPECT_EQ(ReadWordLe(settings.data() + 12), SettingsCommand);
  EXPECT_EQ(first & 1, m[1] == "on" ? 1u : 0u);
  EXPECT_EQ((first >> 16) & 0xFF, Number(m[2]));
  EXPECT_EQ(first >> 24, Number(m[3]));
  EXPECT_EQ(second & 0xFF, Number(m[4]));
  EXPECT_EQ((second >> 8) & 0xFF, Number(m[5]));
  EXPECT_EQ(second >> 16, 0u);

  // The pad command's buttons by the names of the document's own button table.
  std::map<std::string, uint32_t> masks;
  for (const auto& row : TableRows(text, "| Bit | Mask | Button |"))
    masks[row.at(2)] = uint32_t(std::stoul(row.at(1), nullptr, 16));
  EXPECT_EQ(masks.size(), 17u);
  const Bytes pad = Block(blocks, "PadCommand");
  ASSERT_EQ(pad.size(), size_t(CommandPacketBytes));
  const std::string& pc = captions["PadCommand"];
  ASSERT_TRUE(std::regex_match(pc, m, std::regex("(\\w+) and (\\w+) pressed, stick full right")))
      << pc;
  ASSERT_TRUE(masks.count(m[1]) && masks.count(m[2])) << pc;
  EXPECT_EQ(ReadWordLe(pad.data() + 16), masks[m[1]] | masks[m[2]]);
  EXPECT_EQ(ReadWordLe(pad.data() + 20), PadAnalogWord(255, 128));

  const Bytes bulk = Block(blocks, "BulkHeader");
  ASSERT_EQ(bulk.size(), size_t(BulkHeaderBytes));
  ASSERT_TRUE(std::regex_match(captions["BulkHeader"], m, std::regex("N = ([\\d,]+)")));
  EXPECT_EQ(ReadWordLe(bulk.data() + 8), Number(m[1]));

  const Bytes header = Block(blocks, "FrameHeader");
  ASSERT_EQ(header.size(), size_t(FrameHeaderBytes));
  ASSERT_TRUE(std::regex_search(captions["FrameHeader"], m,
                                std::regex("mode (\\d{4}), P = ([\\d,]+), frame (\\d+)$")));
  EXPECT_EQ(std::string(DisplayFormatName(ReadWordLe(header.data() + 4))), "ARGB" + m[1].str());
  EXPECT_EQ(ReadWordLe(header.data() + 8), Number(m[2]));
  EXPECT_EQ(ReadWordLe(header.data() + 12), Number(m[3]));
}

// The packet size the short-packet rules count in is the PC's packet read.
TEST(LinkProtocolDocument, MaximumPacketSizeIsThePacketRead) {
  const std::string flat = Flat(DocumentText());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(flat, m, std::regex("maximum packet size of (\\d+) bytes")));
  EXPECT_EQ(Number(m[1]), uint32_t(PacketBufferBytes));
  EXPECT_NE(flat.find("read with a " + std::to_string(PacketBufferBytes) + "-byte buffer"),
            std::string::npos);
}

// Each pixel format's row: its name as the status line shows it, and a pixel with only the
// bits of one colour set converts to that colour at full strength and nothing else.
TEST(LinkProtocolDocument, PixelFormatTableAsTheConversionReadsIt) {
  const auto rows = TableRows(DocumentText(), "| Pixel format | Size | Red | Green | Blue |");
  ASSERT_EQ(rows.size(), 4u);
  static uint8_t frame[FrameBufferBytes];
  static uint32_t texture[512 * 512];
  const int shifts[3] = {16, 8, 0};  // red, green and blue of an ARGB texel
  for (uint32_t format = 0; format < 4; format++) {
    const auto& row = rows[format];
    SCOPED_TRACE(row.at(0));
    const uint32_t mode = format | format << 4;
    EXPECT_EQ(row.at(0).rfind(std::to_string(format) + ", " + DisplayFormatName(mode), 0), 0u);
    for (int colour = 0; colour < 3; colour++) {
      std::smatch m;
      const std::string& bits = row.at(2 + colour);
      uint32_t pixel = 0;
      if (std::regex_match(bits, m, std::regex("bits (\\d+)-(\\d+)"))) {
        for (uint32_t b = Number(m[1]); b <= Number(m[2]); b++) pixel |= 1u << b;
      } else {
        ASSERT_TRUE(std::regex_match(bits, m, std::regex("byte (\\d)"))) << bits;
        pixel = 0xFFu << (8 * Number(m[1]));
      }
      std::memset(frame, 0, sizeof frame);
      std::memcpy(frame, &pixel, format == 3 ? 4 : 2);  // little-endian, as the PC is
      ConvertFramePlain(frame, mode, nullptr, texture, 512);
      EXPECT_EQ(texture[0] & 0xFFFFFFu, 0xFFu << shifts[colour]) << bits;
    }
  }
}

// The table of what each byte of a text shows, laid out by the overlay between two "A"s.
TEST(LinkProtocolDocument, TextBytesLookAsTheTableSays) {
  const std::string text = DocumentText();
  const std::string flat = Flat(text);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(flat, m, std::regex("takes a box (\\d+) pixels wide and (\\d+) high")));
  EXPECT_EQ(int32_t(Number(m[1])), TextGlyphWidth);
  EXPECT_EQ(int32_t(Number(m[2])), TextLineHeight);
  EXPECT_EQ(GlyphBox, 0x80000000u);  // "black at half opacity"
  EXPECT_EQ(GlyphInk, 0xFFFFFFFFu);  // "opaque white"

  // The 6 x 7 texels a quad of code c shows: 'o' box, '#' ink, ' ' none.
  auto cellOf = [](int32_t code) {
    std::string cell;
    const int32_t index = code - GlyphFirstCode;
    for (int y = 0; y < 7; y++)
      for (int x = 0; x < 6; x++) {
        const uint32_t t = GlyphTable[(index / 16 * 8 + y) * GlyphTableWidth + index % 16 * 8 + x];
        cell += t == GlyphBox ? 'o' : t == GlyphInk ? '#' : t == GlyphClear ? ' ' : '?';
      }
    return cell;
  };
  const std::string box(42, 'o');
  std::string column;  // a box column, then nothing
  for (int y = 0; y < 7; y++) column += "o     ";

  std::vector<bool> covered(256, false);
  for (const auto& row : TableRows(text, "| Byte | Shows |")) {
    const std::string& shows = row.at(1);
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    std::string bytes = row.at(0);
    const std::regex range("(\\d+)(?: to (\\d+))?");
    for (std::sregex_iterator i(bytes.begin(), bytes.end(), range), end; i != end; ++i)
      ranges.push_back({Number((*i)[1]), (*i)[2].matched ? Number((*i)[2]) : Number((*i)[1])});
    for (const auto& [low, high] : ranges) {
      for (uint32_t code = low; code <= high; code++) {
        SCOPED_TRACE(std::to_string(code) + ": " + shows);
        covered[code] = true;
        TextQuadList list;
        const char laid[4] = {'A', char(code), 'A', 0};
        AppendText(list, 0, 0, laid);
        // Quads: A, the byte's own unless it has none, the A after it (or the line's close
        // and the A on the next line), the line's close.
        const QuadVertex* last = list.vertices + 4 * (list.count - 2);  // the second A
        if (shows.rfind("a line feed", 0) == 0) {
          EXPECT_EQ(list.count, 4);  // A, the first line's close, A, close
          EXPECT_EQ(last[0].x, 0.0f);
          EXPECT_EQ(last[0].y, float(TextLineHeight));
          continue;
        }
        EXPECT_EQ(last[0].y, 0.0f);
        const QuadVertex* own = list.vertices + 4;
        if (shows.rfind("a gap", 0) == 0) {
          EXPECT_EQ(list.count, 3);
          EXPECT_EQ(last[0].x, float(2 * TextGlyphWidth));
          continue;
        }
        ASSERT_EQ(list.count, 4);
        const float width = own[1].x - own[0].x;
        EXPECT_EQ(last[0].x, float(TextGlyphWidth) + width);
        const std::string cell = cellOf(int32_t(code));
        if (shows.rfind("its ASCII character", 0) == 0) {
          const char* design = GlyphDesign(int32_t(code));
          ASSERT_NE(design, nullptr);
          std::string expected = box;
          for (int y = 0; y < 5; y++)
            for (int x = 0; x < 5; x++)
              if (design[6 * y + x] == '#') expected[(y + 1) * 6 + x + 1] = '#';
          EXPECT_EQ(cell, expected);
          EXPECT_EQ(width, float(TextGlyphWidth));
        } else if (shows.rfind("a white 5 × 5 block", 0) == 0) {
          std::string expected = box;
          for (int y = 1; y <= 5; y++) expected.replace(6 * y + 1, 5, "#####");
          EXPECT_EQ(cell, expected);
        } else if (std::regex_search(shows, m, std::regex("^a dark box (\\d+) pixels wide"))) {
          EXPECT_EQ(cell, box);
          EXPECT_EQ(width, float(Number(m[1])));
        } else if (shows.rfind("a dark box without ink", 0) == 0) {
          EXPECT_EQ(cell, box);
          EXPECT_EQ(width, float(TextGlyphWidth));
        } else if (shows.rfind("a dark column 1 pixel wide", 0) == 0) {
          EXPECT_EQ(cell, column);
        } else {
          ADD_FAILURE() << "a look the test does not know";
        }
      }
    }
  }
  for (uint32_t code = 1; code < 256; code++) EXPECT_TRUE(covered[code]) << code;
}

}  // namespace
