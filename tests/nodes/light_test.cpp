#include "nodes/light.hpp"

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
using test::afterKeyword;
using test::crlf;
using test::replaced;
using test::decompileWith;
using test::hex;
using test::toHex;
using ::testing::HasSubstr;

// The light L1 with its transform L1: 138 bytes, the length stored 4 short of the 126-byte payload.
const Bytes kLight = hex(R"(
  05 00 00 00 03 00 00 00 7A 00 00 00   03 00 00 00 4C 31 00
  11 00 00 00 02 00 00 00 37 00 00 00   03 00 00 00 4C 31 00
  00 00 80 3F 00 00 00 00 00 00 00 00   00 00 00 00 00 00 80 3F 00 00 00 00
  00 00 00 00 00 00 00 00 00 00 80 3F   00 00 20 41 00 00 20 C0 00 00 00 00
  00 00 00 00   00 00 00 00 02 00 00 00 01 00 00 00   FF 60 00 00
  00 00 00 3F 00 00 80 BF   00 00 00 00 00 00 00 00
  00 00 00 00 00 00 C8 42 A9 13 D0 BC 01 00 00 00)");

// Where the fields after the transform stand in kLight.
constexpr size_t kReserved4At = 86, kTypeAt = 90, kShadowAt = 94, kReserved8At = 114;

const std::string kText = crlf(
    "*LIGHT\n"
    "{\n"
    "\t*NODE_NAME\tL1\n"
    "\t*NODE_TM\n"
    "\t{\n"
    "\t\t*NODE_NAME\tL1\n"
    "\t\t*TM_ROW0 1\t0\t0\n"
    "\t\t*TM_ROW1 0\t1\t0\n"
    "\t\t*TM_ROW2 0\t0\t1\n"
    "\t\t*TM_ROW3 10\t-2.5\t0\n"
    "\t}\n"
    "\t*LIGHT_TYPE\tOmni\n"
    "\t*LIGHT_SHADOWS\tRaytraced\n"
    "\t*LIGHT_USELIGHT\t1\n"
    "\t*LIGHT_SPOTSHAPE\tCircle\n"
    "\t*LIGHT_COLOR\t0x0060FF\n"
    "\t*LIGHT_INTENS\t0.5\n"
    "\t*LIGHT_ASPECT\t-1\n"
    "\t*LIGHT_ATTNSTART\t0\n"
    "\t*LIGHT_ATTNEND\t100\n"
    "\t*LIGHT_TDIST\t-0.0254\n"
    "\t*USE FAR ATTENUATION =\t1\n"
    "}\n");

// Overwrites bytes without inserting any, so the chunk keeps its size and its stored length stays
// right. The chunk is taken by value, which leaves kLight unchanged for the other tests.
Bytes patched(Bytes b, size_t at, std::string_view with) { return b.replace(at, with.size(), with); }

TEST(Light, WorkedExampleBothWays) {
  LineLog log;
  Bytes compiled = compileWith(compileLight, afterKeyword(kText), &log);
  EXPECT_EQ(toHex(compiled), toHex(kLight));
  EXPECT_EQ(compiled.size(), 138u);
  EXPECT_THAT(log.lines, ::testing::ElementsAre("Compiled LIGHT L1"));

  LineLog back;
  EXPECT_EQ(decompileWith(decompileLight, kLight, 0, &back), kText);
  EXPECT_THAT(back.lines, ::testing::ElementsAre("Decompiled LIGHT L1"));
}

TEST(Light, EveryTypeAndShadowCodeSurvives) {
  struct Case {
    int32_t type, shadow;
    const char* typeText;
    const char* shadowText;
  };
  // A code with a word is written as that word, one without as its plain number: shadow 1 gives
  // Mapped, shadow 7 gives 7, type -1 gives -1. The compile has to take the number back to the
  // same code.
  const Case cases[] = {
      {0, 0, "Omni", "Off"}, {0, 1, "Omni", "Mapped"}, {3, 2, "3", "Raytraced"}, {-1, 7, "-1", "7"},
  };
  for (const Case& c : cases) {
    Bytes b = patched(patched(kLight, kTypeAt, integerToBytes(c.type)), kShadowAt, integerToBytes(c.shadow));
    std::string text = decompileWith(decompileLight, b);
    EXPECT_THAT(text, HasSubstr(crlf(std::string("\t*LIGHT_TYPE\t") + c.typeText + "\n\t*LIGHT_SHADOWS\t" +
                                     c.shadowText + "\n")));
    EXPECT_EQ(toHex(compileWith(compileLight, afterKeyword(text))), toHex(b)) << c.typeText;
  }
}

// An unknown word does not stop the compile: the field becomes 0 and the log gains an entry with
// the line number and the word. Matching is case-sensitive, so raytraced is unknown although
// Raytraced is code 2.
TEST(Light, UnknownWordsStoreZeroAndNameTheLine) {
  std::string text = replaced(replaced(kText, "\tOmni", "\tOther"), "\tRaytraced", "\traytraced");
  LineLog log;
  Bytes b = compileWith(compileLight, afterKeyword(text), &log);
  EXPECT_EQ(b.size(), kLight.size());
  // Eight bytes from offset 90 cover both the type and the shadow field. The shadow is the telling
  // half, since kLight holds 2 there while its type is 0 already.
  EXPECT_EQ(b.substr(kTypeAt, 8), Bytes(8, '\0'));
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_THAT(log.lines[1], HasSubstr("11"));
  EXPECT_THAT(log.lines[1], HasSubstr("Other"));
  EXPECT_THAT(log.lines[2], HasSubstr("12"));
  EXPECT_THAT(log.lines[2], HasSubstr("raytraced"));
}

TEST(Light, ReservedBytesGetLinesOfTheirOwn) {
  // A null line means that group is all zero and must leave no line in the text.
  struct Case {
    Bytes four, eight;
    const char* fourLine;
    const char* eightLine;
  };
  // The first case is negative zero when its four bytes are read as a real, so a test for zero by
  // value would drop it; the bytes themselves have to be looked at. Values are written in decimal,
  // 80 hex as 128.
  const Case cases[] = {
      {hex("00 00 00 80"), Bytes(8, '\0'), "\t*RESERVED\t0 0 0 128\n", nullptr},
      {Bytes(4, '\0'), hex("10 B1 F0 07 72 79 20 3D"), nullptr, "\t*RESERVED\t16 177 240 7 114 121 32 61\n"},
      {hex("01 02 03 04"), hex("FF FF FF FF 00 00 00 00"), "\t*RESERVED\t1 2 3 4\n", "\t*RESERVED\t255 255 255 255 0 0 0 0\n"},
  };
  for (const Case& c : cases) {
    Bytes b = patched(patched(kLight, kReserved4At, c.four), kReserved8At, c.eight);
    std::string expected = kText;
    // Both groups share one keyword, so the place of the line tells them apart: four bytes before
    // *LIGHT_TYPE, eight before *LIGHT_ATTNSTART.
    if (c.fourLine) expected = replaced(expected, "\t*LIGHT_TYPE", crlf(c.fourLine) + "\t*LIGHT_TYPE");
    if (c.eightLine) expected = replaced(expected, "\t*LIGHT_ATTNSTART", crlf(c.eightLine) + "\t*LIGHT_ATTNSTART");
    std::string text = decompileWith(decompileLight, b);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(toHex(compileWith(compileLight, afterKeyword(text))), toHex(b));
  }
}

TEST(Light, MalformedReservedLinesAreErrors) {
  // Too few, too many, above 255, negative, not a number, hexadecimal and empty: each breaks the
  // rule of exactly four decimal bytes at this place in the block.
  for (const char* values : {"0 0 0", "0 0 0 0 0", "0 0 0 256", "0 -1 0 0", "0 0 x 0", "0x1 0 0 0", ""}) {
    std::string text = replaced(kText, "\t*LIGHT_TYPE", std::string("\t*RESERVED\t") + values + "\r\n\t*LIGHT_TYPE");
    auto failure = compileFailure(compileLight, afterKeyword(text));
    ASSERT_TRUE(failure) << values;
    EXPECT_EQ(failure->line, 11u) << values;
    EXPECT_THAT(failure->message, HasSubstr("expected 4 byte values 0 to 255 after *RESERVED")) << values;
  }
}

TEST(Light, NullNameIsTheEmptyName) {
  // The search text runs on to *NODE_TM so that the light's own name is replaced and the transform
  // inside keeps L1. The empty name is stored as length 0, where L1 has length 3 with its
  // terminating zero.
  std::string text = replaced(kText, "\t*NODE_NAME\tL1\r\n\t*NODE_TM", "\t*NODE_NAME\t(null)\r\n\t*NODE_TM");
  Bytes b = compileWith(compileLight, afterKeyword(text));
  EXPECT_EQ(toHex(b.substr(12, 4)), "00 00 00 00");
  LineLog log;
  EXPECT_EQ(decompileWith(decompileLight, b, 0, &log), text);
  EXPECT_THAT(log.lines, ::testing::ElementsAre("Decompiled LIGHT (null)"));
}

TEST(Light, DocumentEndingInsideIsAnError) {
  std::string text = kText.substr(0, kText.find("\t*LIGHT_ASPECT"));
  // This goes through compileObject, which gets the text with its keyword line still in place,
  // unlike the direct calls to compileLight.
  auto failure = compileFailure(compiler::compileObject, text);
  ASSERT_TRUE(failure);
  EXPECT_THAT(failure->message, HasSubstr("document ends inside *LIGHT"));
}

// Every light of the corpus' binaries round-trips, with the length its file's rule stores (the
// game's 4 short of the payload, the payload rule the payload); every light block of the game's own
// documents compiles, and where the document is an export of its binary's model (the same lights, by
// name and order), to a chunk of its binary twin's size (its reals carry six decimals and its text has
// no line for the reserved bytes, so the bytes themselves differ).
TEST(Light, CorpusLightsRoundTripAndDocumentsCompile) {
  const auto files = test::corpusBinaries();
  if (files.empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  size_t chunks = 0, blocks = 0, compared = 0, neitherRule = 0;
  for (const auto& file : files) {
    const auto found = test::placedChunks(file, header::Light, decompileLight);
    const std::optional<LengthRule> rule = test::lengthRuleOf(file);
    if (!rule && !found.empty()) {
      ++neitherRule;
      std::cout << "  " << file << ": its stored lengths follow neither rule; its lights are not compared\n";
    }
    for (const auto& c : found) {
      ++chunks;
      if (!rule) continue;
      // For kLight under the game's rule this is 138 - 12 - 4 = 122, the 7A in its header.
      const int64_t uncounted = *rule == LengthRule::Game ? uncounted::Light.game : uncounted::Light.payload;
      EXPECT_EQ(storedLength(c.bytes), static_cast<int64_t>(c.bytes.size()) - 12 - uncounted) << file;
      // The compile is not passed a rule; it comes from this object, which therefore has to be
      // alive while compileLight runs.
      const LengthRuleScope lengths(*rule);
      EXPECT_EQ(toHex(compileWith(compileLight, afterKeyword(c.text))), toHex(c.bytes)) << file;
    }
    const auto document = test::twinDocument(file);
    if (!std::filesystem::exists(document)) continue;
    const auto texts = test::documentBlocks(document, "*LIGHT");
    std::vector<std::string> binaryTexts;
    for (const auto& c : found) binaryTexts.push_back(c.text);
    // Equal name lists also mean equally many lights, which is what lets found[i] below be indexed
    // with a position in texts.
    const bool sameModel = test::objectNames(texts) == test::objectNames(binaryTexts);
    for (size_t i = 0; i < texts.size(); ++i) {
      ++blocks;
      auto failure = compileFailure(compileLight, texts[i]);
      ASSERT_FALSE(failure) << document << ":" << failure->line << ": " << failure->message;
      if (!sameModel) continue;
      ++compared;
      // The fallback does no harm to the comparison: sizes are compared here, and the length field
      // is four bytes wide under either rule.
      const LengthRuleScope lengths(rule.value_or(LengthRule::Game));
      EXPECT_EQ(compileWith(compileLight, texts[i]).size(), found[i].bytes.size()) << document;
    }
  }
  if (chunks == 0) GTEST_SKIP() << "no binary in " << test::corpusDir() << " holds a light";
  std::cout << chunks << " lights round-tripped"
            << (neitherRule > 0 ? " but those of " + std::to_string(neitherRule) + " files of neither length rule" : "")
            << ", " << blocks << " document lights compiled, " << compared << " of them held against their binary's\n";
}

}  // namespace
}  // namespace gmf
