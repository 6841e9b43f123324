// Keeps docs/link-protocol.md true: its worked example's bytes are read from the document and
// checked against what the link writes to the simulated PSP and how it takes what it reads.
#include "link_support.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "video/frame_format.h"
#include "video/status_text.h"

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
// and two-digit bytes.
std::map<std::string, Bytes> ExampleBlocks(const std::string& text) {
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
  EXPECT_EQ(frameMailbox.Mode(), ReadWordLe(header.data() + 4));
  EXPECT_EQ(frameMailbox.Number(), 300u);
  EXPECT_EQ(0, std::memcmp(FramePixels().data(), pixels.data(), pixels.size()));
  EXPECT_EQ(PspSimGetCounters().closes, 0);
}

}  // namespace
