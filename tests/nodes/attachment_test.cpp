#include "nodes/attachment.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "convert/lists.hpp"

#include <filesystem>
#include <iostream>
#include <string>

#include "nodes/corpus_chunks.hpp"
#include "support/test_support.hpp"

namespace gmf {
namespace {

using test::compileFailure;
using test::compileWith;
using test::crlf;
using test::decompileWith;
using test::hex;
using test::toHex;
using ::testing::HasSubstr;

// The point P1 with its transform P1 and the two-line data "abc" CR LF "def".
const Bytes kPoint = hex(R"(
  15 00 00 00 02 00 00 00 57 00 00 00   03 00 00 00 50 31 00
  11 00 00 00 02 00 00 00 37 00 00 00   03 00 00 00 50 31 00
  00 00 80 3F 00 00 00 00 00 00 00 00   00 00 00 00 00 00 80 3F 00 00 00 00
  00 00 00 00 00 00 00 00 00 00 80 3F   00 00 20 41 00 00 20 C0 00 00 00 00
  09 00 00 00 61 62 63 0D 0A 64 65 66 00)");

constexpr size_t kDataAt = 86;  // the user data's counted string

const std::string kHead = crlf(
    "*GMID_ATTACHMENTPT\n"
    "{\n"
    "\t*NODE_NAME\tP1\n"
    "\t*NODE_TM\n"
    "\t{\n"
    "\t\t*NODE_NAME\tP1\n"
    "\t\t*TM_ROW0 1\t0\t0\n"
    "\t\t*TM_ROW1 0\t1\t0\n"
    "\t\t*TM_ROW2 0\t0\t1\n"
    "\t\t*TM_ROW3 10\t-2.5\t0\n"
    "\t}\n");

// The block as the decompile writes it for the given data.
std::string textWith(std::string_view data) { return kHead + "\tUSER DATA\t" + std::string(data) + "\r\n}\r\n"; }

Bytes pointWith(std::string_view data) {
  Bytes b = kPoint.substr(0, kDataAt) + stringToBytes(data);
  return b.replace(8, 4, integerToBytes(static_cast<int64_t>(b.size()) - 12));
}

TEST(Attachment, WorkedExampleBothWays) {
  const std::string text = textWith("abc\r\ndef");
  EXPECT_THAT(text, HasSubstr("\tUSER DATA\tabc\r\ndef\r\n}\r\n"));
  LineLog log;
  EXPECT_EQ(toHex(compileWith(compileAttachment, test::afterKeyword(text), &log)), toHex(kPoint));
  EXPECT_THAT(log.lines, ::testing::ElementsAre("Compiled GMID_attachment P1"));

  LineLog back;
  EXPECT_EQ(decompileWith(decompileAttachment, kPoint, 0, &back), text);
  EXPECT_THAT(back.lines, ::testing::ElementsAre("Decompiled GMID_attachment P1"));
}

// Every one of these survives decompile and compile unchanged.
TEST(Attachment, UserDataRoundTripsByteForByte) {
  const char* cases[] = {
      "",
      "abc\ndef",                          // LF alone
      "abc\rdef",                          // CR alone
      "a\r\n\r\n\r\nb",                    // empty lines inside
      "type = startpoint\r\nid = 1\r\n",   // ends with a line break, as the game's points do
      "x\ty\t\tz\r\n\tindented\t",         // TABs in the first line, leading and trailing TABs later
      "a, \"b\", c\r\n  d,e  ",            // commas, quotes and blanks are data
      "{\r\n  }x\r\n} }\r\n{}",            // braces, none a line of its own
      "(null)",                            // only a name's "(null)" is the empty text
  };
  for (std::string_view data : cases) {
    Bytes b = pointWith(data);
    std::string text = decompileWith(decompileAttachment, b);
    EXPECT_EQ(text, textWith(data));
    EXPECT_EQ(toHex(compileWith(compileAttachment, test::afterKeyword(text))), toHex(b)) << data;
  }
}

TEST(Attachment, GameExportLineBreaksReadAsCrLf) {
  // The game's own export ends each data line with CR CR LF and closes with an empty line.
  std::string text = kHead + "\tUSER DATA\ttype = startpoint\r\r\nid = 1\r\r\n\r\n\t}\r\n";
  Bytes b = compileWith(compileAttachment, test::afterKeyword(text));
  EXPECT_EQ(toHex(b), toHex(pointWith("type = startpoint\r\nid = 1\r\n")));
}

TEST(Attachment, UserDataEndsOnlyAtALoneBrace) {
  std::string text = kHead + "\tUSER DATA\ta}\r\n b }\r\n \t }\r\n";
  EXPECT_EQ(toHex(compileWith(compileAttachment, test::afterKeyword(text))), toHex(pointWith("a}\r\n b }")));
}

TEST(Attachment, MalformedPointsAreErrors) {
  struct Case {
    std::string text;
    size_t line;
    const char* message;
  };
  const Case cases[] = {
      {kHead + "\tUSER DATA abc\r\n}\r\n", 12, "expected a TAB and a value after USER DATA abc"},
      {kHead + "\tUSER DATA\tabc\r\ndef\r\n", 0, "document ends inside *GMID_ATTACHMENTPT"},
      {kHead + "\tUSER DATA\tabc", 0, "document ends inside *GMID_ATTACHMENTPT"},
  };
  for (const Case& c : cases) {
    // Through the object dispatch, which names the block being read.
    auto failure = compileFailure(compiler::compileObject, c.text);
    ASSERT_TRUE(failure) << c.message;
    if (c.line) {
      EXPECT_EQ(failure->line, c.line);
    }
    EXPECT_THAT(failure->message, HasSubstr(c.message));
  }
}

TEST(Attachment, NullNameIsTheEmptyName) {
  std::string text = textWith("abc");
  text.replace(text.find("P1"), 2, "(null)");
  Bytes b = compileWith(compileAttachment, test::afterKeyword(text));
  EXPECT_EQ(toHex(b.substr(12, 4)), "00 00 00 00");
  LineLog log;
  EXPECT_EQ(decompileWith(decompileAttachment, b, 0, &log), text);
  EXPECT_THAT(log.lines, ::testing::ElementsAre("Decompiled GMID_attachment (null)"));
}

// Every attachment point of the game's binaries round-trips; every point of the game's own documents
// compiles, with user data equal to its binary twin's byte for byte (their reals carry six decimals,
// so the transforms differ).
TEST(Attachment, CorpusPointsRoundTripAndDocumentsKeepUserData) {
  const auto files = test::corpusBinaries();
  if (files.empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  size_t chunks = 0, blocks = 0;
  for (const auto& file : files) {
    const auto found = test::placedChunks(file, header::Attachment, decompileAttachment);
    for (const auto& c : found) {
      ++chunks;
      EXPECT_EQ(storedLength(c.bytes), static_cast<int64_t>(c.bytes.size()) - 12) << file;
      EXPECT_EQ(toHex(compileWith(compileAttachment, test::afterKeyword(c.text))), toHex(c.bytes)) << file;
    }
    const auto document = test::twinDocument(file);
    if (!std::filesystem::exists(document)) continue;
    const auto texts = test::documentBlocks(document, "*GMID_ATTACHMENTPT");
    EXPECT_EQ(texts.size(), found.size()) << document;
    for (size_t i = 0; i < texts.size() && i < found.size(); ++i) {
      ++blocks;
      auto failure = compileFailure(compileAttachment, texts[i]);
      ASSERT_FALSE(failure) << document << ":" << failure->line << ": " << failure->message;
      const Bytes& want = found[i].bytes;
      const size_t nameEnd = 16 + static_cast<uint32_t>(bytesToInteger(want.substr(12, 4)));
      const size_t dataAt = nameEnd + 12 + static_cast<size_t>(storedLength(want.substr(nameEnd)));
      EXPECT_EQ(compileWith(compileAttachment, texts[i]).substr(dataAt), want.substr(dataAt))
          << document;
    }
  }
  EXPECT_GT(chunks, 0u);
  std::cout << chunks << " points round-tripped, " << blocks << " document points compiled\n";
}

}  // namespace
}  // namespace gmf
