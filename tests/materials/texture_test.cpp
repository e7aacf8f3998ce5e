#include "materials/texture.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace gmf {
namespace {

using test::afterKeyword;
using test::crlf;
using test::replaced;
using test::hex;
using test::toHex;

// A list of one map, at the level a top-level material gives its texture list.
constexpr std::string_view kTex01Text =
    "\t\t*TEXTURE_LIST\n"
    "\t\t{\n"
    "\t\t\t*TEXTURE_COUNT\t1\n"
    "\t\t\t*TEXTURE\n"
    "\t\t\t{\n"
    "\t\t\t\t*MAP_NAME\tTex01\n"
    "\t\t\t\t*MAP_CLASS\tBitmap\n"
    "\t\t\t\t*BITMAP\twall.bmp\n"
    "\t\t\t\t*MAP_AMOUNT\t1\n"
    "\t\t\t\t*MAP_BUMP\n"
    "\t\t\t\t*MAP_TYPE\tScreen\n"
    "\t\t\t\t*UVW_U_OFFSET\t0.25\n"
    "\t\t\t\t*UVW_V_OFFSET\t-0.5\n"
    "\t\t\t\t*UVW_U_TILING\t2\n"
    "\t\t\t\t*UVW_V_TILING\t2\n"
    "\t\t\t\t*UVW_ANGLE\t0\n"
    "\t\t\t\t*UVW_BLUR\t1\n"
    "\t\t\t\t*UVW_BLUR_OFFSET\t0\n"
    "\t\t\t\t*UVW_NOISE_AMT\t0\n"
    "\t\t\t\t*UVW_NOISE_SIZE\t1\n"
    "\t\t\t\t*UVW_NOISE_LEVEL\t1\n"
    "\t\t\t\t*UVW_NOISE_PHASE\t0\n"
    "\t\t\t\t*BITMAP_FILTER\tSAT\n"
    "\t\t\t\t*BITMAP_MAP_CHANNEL\t1\n"
    "\t\t\t}\n"
    "\t\t}\n";

// 138 bytes: the list's count and one 122-byte map (texts of 10, 11 and 13 bytes, then 76).
constexpr std::string_view kTex01Hex =
    "0E 00 00 00 02 00 00 00 7E 00 00 00 01 00 00 00"
    "0F 00 00 00 04 00 00 00 6E 00 00 00 06 00 00 00"
    "54 65 78 30 31 00 07 00 00 00 42 69 74 6D 61 70"
    "00 09 00 00 00 77 61 6C 6C 2E 62 6D 70 00 00 00"
    "80 3F 08 00 00 00 04 00 00 00 00 00 80 3E 00 00"
    "00 BF 00 00 00 40 00 00 00 40 00 00 00 00 00 00"
    "80 3F 00 00 00 00 00 00 00 00 00 00 80 3F 01 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00"
    "00 00 01 00 00 00 00 00 00 00";

// Offsets in the Tex01 list chunk.
constexpr size_t kMapAt = 16;
// The map's header and three counted texts come first, so the fixed part starts at 62 and its 76
// bytes run to the end at 138. The offsets below hold only while the texts keep their lengths.
constexpr size_t kFixedAt = kMapAt + 12 + 10 + 11 + 13;
constexpr size_t kSlotAt = kFixedAt + 4;
constexpr size_t kTypeAt = kFixedAt + 8;
constexpr size_t kNoiseLevelAt = kFixedAt + 48;
// Eight bytes between the noise phase and the filter code. They are zero in the fixture, and zero
// bytes give no line in the text.
constexpr size_t kReserved8At = kFixedAt + 56;
constexpr size_t kFilterAt = kFixedAt + 64;
constexpr size_t kChannelAt = kFixedAt + 68;
// The last four bytes of the map, after the channel, zero here as well.
constexpr size_t kReserved4At = kFixedAt + 72;

// Overwrites as many bytes as it is given, so neither the list's length nor the map's has to
// change.
Bytes patched(size_t at, std::string_view bytes) {
  Bytes b = hex(kTex01Hex);
  b.replace(at, bytes.size(), bytes);
  return b;
}

TEST(Texture, CompilesAndDecompilesTheWorkedExample) {
  LineLog log;
  Bytes list = test::compileWith(compileTextureList, afterKeyword(kTex01Text), &log);
  EXPECT_EQ(toHex(list), toHex(hex(kTex01Hex)));
  EXPECT_EQ(list.size(), 138u);
  // Texture compiles log no name, unlike materials, so a log that holds anything holds a warning.
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(test::decompileWith(decompileTextureList, list, 2), crlf(kTex01Text));

  Bytes map = list.substr(kMapAt);
  EXPECT_EQ(map.size(), 122u);
  std::string_view all = kTex01Text;
  // The line end in the pattern keeps it from stopping at *TEXTURE_COUNT. The last brace found
  // below is the list's own, so the cut keeps the map's closing brace.
  size_t from = all.find("\t\t\t*TEXTURE\n");
  std::string_view mapText = all.substr(from, all.rfind("\t\t}\n") - from);
  // A single map is compiled from text that still has its *TEXTURE line, while the list compile
  // wants its keyword line gone.
  EXPECT_EQ(toHex(test::compileWith(compileTexture, mapText)), toHex(map));
  EXPECT_EQ(test::decompileWith(decompileTexture, map, 3), crlf(mapText));
}

// The slot is a keyword with no value, so a code off the table needs another form: *MAP_DIFFUSE
// followed by the number. Code 1 is the bare *MAP_DIFFUSE, 11 becomes *MAP_DIFFUSE, a TAB and 11.
// Type and filter simply put the number where the word would be.
TEST(Texture, CodesWithoutAWordKeepTheirNumber) {
  struct Case {
    size_t at;
    int32_t code;
    std::string_view line, text;  // the fixture's line and what it becomes
  } cases[] = {
      {kSlotAt, 1, "*MAP_BUMP\n", "*MAP_DIFFUSE\n"},      {kSlotAt, 10, "*MAP_BUMP\n", "*MAP_REFRACT\n"},
      {kSlotAt, 11, "*MAP_BUMP\n", "*MAP_DIFFUSE\t11\n"}, {kSlotAt, -1, "*MAP_BUMP\n", "*MAP_DIFFUSE\t-1\n"},
      {kTypeAt, 0, "\tScreen\n", "\tExplicit\n"},         {kTypeAt, 5, "\tScreen\n", "\t5\n"},
      {kFilterAt, 0, "\tSAT\n", "\tPyramidal\n"},         {kFilterAt, 2, "\tSAT\n", "\t2\n"},
  };
  for (const Case& c : cases) {
    Bytes bytes = patched(c.at, integerToBytes(c.code));
    std::string text = replaced(kTex01Text, c.line, c.text);
    EXPECT_EQ(test::decompileWith(decompileTextureList, bytes, 2), crlf(text)) << c.text;
    EXPECT_EQ(toHex(test::compileWith(compileTextureList, afterKeyword(text))), toHex(bytes))
        << c.text;
  }
}

// One keyword serves both runs: eight values ahead of the filter line and four after the channel
// line. The bytes are written in stored order as decimals, so FF becomes 255 and 80 becomes 128.
TEST(Texture, ReservedBytesComeBackThroughTheirLines) {
  Bytes bytes = patched(kReserved8At, hex("01 00 00 00 FF 00 00 80"));
  bytes.replace(kReserved4At, 4, hex("00 00 02 00"));
  std::string text = replaced(kTex01Text, "\t\t\t\t*BITMAP_FILTER",
                              "\t\t\t\t*RESERVED\t1 0 0 0 255 0 0 128\n\t\t\t\t*BITMAP_FILTER");
  text = replaced(text, "*BITMAP_MAP_CHANNEL\t1\n", "*BITMAP_MAP_CHANNEL\t1\n\t\t\t\t*RESERVED\t0 0 2 0\n");
  EXPECT_EQ(test::decompileWith(decompileTextureList, bytes, 2), crlf(text));
  EXPECT_EQ(toHex(test::compileWith(compileTextureList, afterKeyword(text))), toHex(bytes));
}

// One list has a value over 255, one is a value short, one has a value too many and one is no
// number. All four give the same message, which names the count and the range.
TEST(Texture, ReservedLineThatIsNotItsBytesIsAnError) {
  for (std::string_view list : {"1 0 0 0 256 0 0 0", "1 0 0 0 0 0 0", "1 0 0 0 0 0 0 0 0", "1 0 0 0 x 0 0 0"}) {
    std::string text = replaced(kTex01Text, "\t\t\t\t*BITMAP_FILTER",
                                std::string("\t\t\t\t*RESERVED\t") + std::string(list) + "\n\t\t\t\t*BITMAP_FILTER");
    auto failure = test::compileFailure(compileTextureList, afterKeyword(text));
    ASSERT_TRUE(failure) << list;
    // The inserted line takes the number the filter line had: 22, with the opening brace as 1.
    EXPECT_EQ(failure->line, 22u) << list;
    EXPECT_NE(failure->message.find("expected 8 byte values 0 to 255 after *RESERVED"), std::string::npos)
        << failure->message;
  }
}

// A word off a table is stored as the table's fallback (slot: diffuse), and the compile says so.
TEST(Texture, UnknownWordsStoreTheirFallbackWithAWarning) {
  struct Case {
    std::string_view line, text;  // the fixture's line and its edited form
    size_t at;
    // Zero is also the code for Explicit in the map type and for Pyramidal in the filter, so once
    // compiled the fallback looks like a chosen word. The warning is the one sign of it.
    std::string_view stored;  // hex of what is stored instead
    std::string_view log;
  } cases[] = {
      {"\tScreen", "\tOther", kTypeAt, "00 00 00 00", "warning: line 10: unknown word \"Other\" on *MAP_TYPE, stored 0"},
      {"\tSAT", "\tBox", kFilterAt, "00 00 00 00", "warning: line 22: unknown word \"Box\" on *BITMAP_FILTER, stored 0"},
  };
  for (const Case& c : cases) {
    LineLog log;
    std::string text = replaced(kTex01Text, c.line, c.text);
    Bytes bytes = test::compileWith(compileTextureList, afterKeyword(text), &log);
    Bytes expected = hex(kTex01Hex);
    expected.replace(c.at, 4, hex(c.stored));
    EXPECT_EQ(toHex(bytes), toHex(expected)) << c.text;
    // Comparing the whole log also proves that the warning comes once and that nothing else is
    // logged.
    EXPECT_EQ(log.lines, std::vector<std::string>{std::string(c.log)}) << c.text;
  }
}

// A value that cannot be read stops the compile at its line: nothing is stored in its place.
TEST(Texture, UnreadableValuesStopTheCompile) {
  const struct {
    std::string_view line, text;
    size_t lineNumber;
    // The path in brackets shows the enclosing blocks. A map's name joins it once read, so the
    // failing *MAP_NAME line has a bare *TEXTURE while later lines add "Tex01".
    std::string_view message;
  } cases[] = {
      {"*MAP_NAME\tTex01", "*MAP_NAME Tex01", 5,
       "expected a TAB and a value after *MAP_NAME (in *TEXTURE_LIST > *TEXTURE)"},
      {"*UVW_NOISE_LEVEL\t1", "*UVW_NOISE_LEVEL\t4294967296", 20,
       "integer 4294967296 out of range (in *TEXTURE_LIST > *TEXTURE \"Tex01\")"},
      {"*BITMAP_MAP_CHANNEL\t1", "*BITMAP_MAP_CHANNEL", 23,
       "expected a TAB and a value after *BITMAP_MAP_CHANNEL (in *TEXTURE_LIST > *TEXTURE \"Tex01\")"},
  };
  for (const auto& c : cases) {
    const auto failure = test::compileFailure(compileTextureList, afterKeyword(replaced(kTex01Text, c.line, c.text)));
    ASSERT_TRUE(failure) << c.text;
    EXPECT_EQ(failure->line, c.lineNumber) << c.text;
    EXPECT_EQ(failure->message, c.message);
  }
}

TEST(Texture, NullBitmapIsTheEmptyText) {
  std::string text = replaced(kTex01Text, "\twall.bmp", "\t(null)");
  Bytes bytes = test::compileWith(compileTextureList, afterKeyword(text));
  // The nine bytes of "wall.bmp" and its ending zero go, while the four-byte length stays.
  ASSERT_EQ(bytes.size(), 138u - 9);
  // The bitmap's length stands 33 bytes into the map: 12 of header, 10 of name and 11 of class.
  EXPECT_EQ(toHex(bytes.substr(kMapAt + 33, 4)), "00 00 00 00");
  EXPECT_EQ(test::decompileWith(decompileTextureList, bytes, 2), crlf(replaced(kTex01Text, "\twall.bmp", "\t")));
}

// The first cut falls inside the map. The second falls just before the list's closing brace, when
// the map is already complete, so the list is the block left open.
TEST(Texture, MalformedListsAndEndsStopTheCompile) {
  const std::string list = afterKeyword(kTex01Text);
  struct Case {
    std::string text;
    std::string_view says;
  } cases[] = {
      {replaced(list, "*TEXTURE_COUNT\t1", "*TEXTURE_COUNT 1"), "*TEXTURE_COUNT"},
      {replaced(list, "*TEXTURE_COUNT\t1", "*TEXTURE_COUNT\t40000"), "40000"},
      {std::string(list.substr(0, list.find("*UVW_BLUR"))), "*TEXTURE"},
      {std::string(list.substr(0, list.rfind("\t\t}"))), "*TEXTURE_LIST"},
  };
  for (const Case& c : cases) {
    auto failure = test::compileFailure(compileTextureList, c.text);
    ASSERT_TRUE(failure) << c.text;
    EXPECT_NE(failure->message.find(c.says), std::string::npos) << failure->message;
  }
}

// Cuts inside the map leave the lengths in the headers larger than the bytes at hand, and that
// must end in UnexpectedEnd as well.
TEST(Texture, EveryTruncatedListStopsAtTheEnd) {
  Bytes whole = hex(kTex01Hex);
  for (size_t n = 0; n < whole.size(); ++n) {
    EXPECT_THROW(test::decompileWith(decompileTextureList, whole.substr(0, n), 2), UnexpectedEnd) << n;
  }
}

}  // namespace
}  // namespace gmf
