#include "materials/material.hpp"

#include <gtest/gtest.h>

#include "convert/lists.hpp"
#include "support/test_support.hpp"

namespace gmf {
namespace {

using test::afterKeyword;
using test::crlf;
using test::replaced;
using test::hex;
using test::toHex;

// A material without maps or sub-materials, at the level a top-level list gives its items; values
// picked to show a negative reference, the colour byte order, exact reals and E notation.
constexpr std::string_view kMat01Text =
    "\t*MATERIAL\n"
    "\t{\n"
    "\t\t*MATERIAL_REF_NO\t-2\n"
    "\t\t*MATERIAL_NAME\tMat01\n"
    "\t\t*MATERIAL_CLASS\tStandard\n"
    "\t\t*MATERIAL_AMBIENT\t0x0060FF\n"
    "\t\t*MATERIAL_DIFFUSE\t0x123456\n"
    "\t\t*MATERIAL_SPECULAR\t0xE5E5E5\n"
    "\t\t*MATERIAL_SHINE\t0.099999994\n"
    "\t\t*MATERIAL_SHINESTRENGTH\t0.5\n"
    "\t\t*MATERIAL_TRANSPARENCY\t-0\n"
    "\t\t*MATERIAL_WIRESIZE\t1\n"
    "\t\t*MATERIAL_SHADING\tBlinn\n"
    "\t\t*MATERIAL_XP_FALLOFF\t0\n"
    "\t\t*MATERIAL_SELFILLUM\t1.5E-07\n"
    "\t\t*MATERIAL_FALLOFF\tOut\n"
    "\t\t*MATERIAL_XP_TYPE\tAdditive\n"
    "\t}\n";

// 95 bytes: a 10-byte name, a 13-byte class, the 48-byte fixed part and two zero counts.
constexpr std::string_view kMat01Hex =
    "08 00 00 00 02 00 00 00 53 00 00 00 FE FF FF FF"
    "06 00 00 00 4D 61 74 30 31 00 09 00 00 00 53 74"
    "61 6E 64 61 72 64 00 FF 60 00 00 56 34 12 00 E5"
    "E5 E5 00 CC CC CC 3D 00 00 00 3F 00 00 00 80 00"
    "00 80 3F 0C 00 00 00 00 00 00 00 B0 0F 21 34 01"
    "00 00 00 03 00 00 00 00 00 00 00 00 00 00 00";

// Offsets in the Mat01 chunk.
constexpr size_t kShadingAt = 12 + 4 + 10 + 13 + 28;
// Shading starts at 67, and it, the XP falloff and the self-illumination take four bytes each, so
// the falloff code is at 67 + 12 = 79.
constexpr size_t kFalloffAt = kShadingAt + 12;
constexpr size_t kXpTypeAt = kFalloffAt + 4;
// The last eight bytes of the 95 are two counts: textures at 87, sub-materials at 91.
constexpr size_t kCountsAt = 95 - 8;

// Overwrites four bytes in a copy of the chunk. The size stays the same, so the payload length in
// the header remains right and the caller's chunk is untouched.
Bytes withInteger(Bytes b, size_t at, int32_t v) {
  b.replace(at, 4, integerToBytes(v));
  return b;
}

// The fixture pins real formatting as well as layout: 0.099999994 is the float stored as CC CC CC
// 3D, one step below 0.1, and the sign of -0 survives as the 80 in 00 00 00 80.
TEST(Material, CompilesAndDecompilesTheWorkedExample) {
  LineLog compileLog, decompileLog;
  Bytes bytes = test::compileWith(compileMaterial, kMat01Text, &compileLog);
  // Both sides go through toHex, so a mismatch prints as readable hex and the spacing of the
  // literal does not matter.
  EXPECT_EQ(toHex(bytes), toHex(hex(kMat01Hex)));
  EXPECT_EQ(bytes.size(), 95u);
  EXPECT_EQ(compileLog.lines, std::vector<std::string>{"Compiled Mat01"});

  EXPECT_EQ(test::decompileWith(decompileMaterial, hex(kMat01Hex), 1, &decompileLog), crlf(kMat01Text));
  EXPECT_EQ(decompileLog.lines, std::vector<std::string>{"Decompiled Mat01"});
}

TEST(Material, GameDocumentFormsReadAsTheirValues) {
  // Short colours, six-decimal reals, LF line ends, "(null)" for an empty name.
  std::string text = replaced(kMat01Text, "0x0060FF", "0x60ff");
  text = replaced(text, "\t0.5\n", "\t0.500000\n");
  text = replaced(text, "Standard", "(null)");
  Bytes expected = hex(kMat01Hex);
  // The class text starts at 12 + 4 + 10 = 26 and takes 13 bytes: a four-byte length, eight
  // letters and a terminator. An empty text is only a zero length, without a terminator.
  expected.replace(26, 13, integerToBytes(0));
  // The payload shrinks from 83 to 74 bytes, and the length field at offset 8 has to say so.
  expected.replace(8, 4, integerToBytes(83 - 13 + 4));
  EXPECT_EQ(toHex(test::compileWith(compileMaterial, text)), toHex(expected));
  // The empty class comes back as the tag and a TAB.
  EXPECT_EQ(test::decompileWith(decompileMaterial, expected, 1),
            crlf(replaced(kMat01Text, "Standard", "")));
}

// The flag must win over the falloff word both when it comes before that line and when it comes
// after it. The text therefore says In, code 0, while the expected chunk holds 1.
TEST(Material, TwoSidedLineSetsTheFalloffWhereverItStands) {
  Bytes twoSidedIn = withInteger(hex(kMat01Hex), kFalloffAt, 1);
  const std::string inText = replaced(kMat01Text, "\tOut\n", "\tIn\n");
  // The tab after *MATERIAL_SHINE keeps the search from also fitting *MATERIAL_SHINESTRENGTH.
  struct Case {
    std::string_view before;  // the line the flag is put in front of
  } cases[] = {{"\t\t*MATERIAL_REF_NO"}, {"\t\t*MATERIAL_SHINE\t"}, {"\t\t*MATERIAL_FALLOFF"}, {"\t\t*MATERIAL_XP_TYPE"}};
  for (const Case& c : cases) {
    std::string text = replaced(inText, c.before, std::string("\t\t*MATERIAL_TWOSIDED\n") + std::string(c.before));
    EXPECT_EQ(toHex(test::compileWith(compileMaterial, text)), toHex(twoSidedIn)) << c.before;
  }
  // Without it the word decides.
  EXPECT_EQ(toHex(test::compileWith(compileMaterial, inText)), toHex(withInteger(twoSidedIn, kFalloffAt, 0)));
}

// A code that has a word is written as the word, any other as a plain number, and both forms must
// compile back to the same code. For shading, 0 is Other and 12 is Blinn, while 13 and -1 stay
// numbers.
TEST(Material, CodesWithoutAWordKeepTheirNumber) {
  struct Case {
    size_t at;
    std::string_view word;  // the fixture's word for this field
    int32_t code;
    std::string_view text;
  } cases[] = {
      {kShadingAt, "Blinn", 0, "Other"}, {kShadingAt, "Blinn", 13, "13"},  {kShadingAt, "Blinn", -1, "-1"},
      {kFalloffAt, "Out", 0, "In"},      {kFalloffAt, "Out", 2, "2"},      {kXpTypeAt, "Additive", 2, "Subtractive"},
      {kXpTypeAt, "Additive", 7, "7"},
  };
  for (const Case& c : cases) {
    Bytes bytes = withInteger(hex(kMat01Hex), c.at, c.code);
    // The tab and the line end around the word make the replacement cover a whole value, not part
    // of another one.
    std::string text = replaced(kMat01Text, std::string("\t") + std::string(c.word) + "\n",
                                std::string("\t") + std::string(c.text) + "\n");
    EXPECT_EQ(test::decompileWith(decompileMaterial, bytes, 1), crlf(text)) << c.text;
    EXPECT_EQ(toHex(test::compileWith(compileMaterial, text)), toHex(bytes)) << c.text;
  }
}

// Words are matched with their case, so "blinn" is not Blinn. The compile still finishes: it
// stores 0 and logs a warning with the line, counted from 1 at *MATERIAL.
TEST(Material, UnknownWordStoresZeroAndNamesTheLine) {
  LineLog log;
  Bytes bytes = test::compileWith(compileMaterial, replaced(kMat01Text, "Blinn", "blinn"), &log);
  EXPECT_EQ(toHex(bytes), toHex(withInteger(hex(kMat01Hex), kShadingAt, 0)));
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "Compiled Mat01", "warning: line 13: unknown word \"blinn\" on *MATERIAL_SHADING, stored 0"}));
}

// A material holding a texture list and two levels of sub-materials; the document puts the
// sub-material list first, the chunk and the decompile put the texture list first.
constexpr std::string_view kNestedText =
    "*MATERIAL\n{\n"
    "\t*MATERIAL_REF_NO\t0\n\t*MATERIAL_NAME\tOuter\n\t*MATERIAL_CLASS\tMulti\n"
    "\t*MATERIAL_AMBIENT\t0x000000\n\t*MATERIAL_DIFFUSE\t0x000000\n\t*MATERIAL_SPECULAR\t0x000000\n"
    "\t*MATERIAL_SHINE\t0\n\t*MATERIAL_SHINESTRENGTH\t0\n\t*MATERIAL_TRANSPARENCY\t0\n\t*MATERIAL_WIRESIZE\t0\n"
    "\t*MATERIAL_SHADING\tOther\n\t*MATERIAL_XP_FALLOFF\t0\n\t*MATERIAL_SELFILLUM\t0\n"
    "\t*MATERIAL_FALLOFF\tIn\n\t*MATERIAL_XP_TYPE\tOther\n"
    "\t*MATERIAL_LIST\n\t{\n\t\t*MATERIAL_COUNT\t1\n"
    "\t\t*MATERIAL\n\t\t{\n"
    "\t\t\t*MATERIAL_REF_NO\t1\n\t\t\t*MATERIAL_NAME\tInner\n\t\t\t*MATERIAL_CLASS\tStandard\n"
    "\t\t\t*MATERIAL_AMBIENT\t0x000000\n\t\t\t*MATERIAL_DIFFUSE\t0x000000\n\t\t\t*MATERIAL_SPECULAR\t0x000000\n"
    "\t\t\t*MATERIAL_SHINE\t0\n\t\t\t*MATERIAL_SHINESTRENGTH\t0\n\t\t\t*MATERIAL_TRANSPARENCY\t0\n"
    "\t\t\t*MATERIAL_WIRESIZE\t0\n\t\t\t*MATERIAL_SHADING\tOther\n\t\t\t*MATERIAL_XP_FALLOFF\t0\n"
    "\t\t\t*MATERIAL_SELFILLUM\t0\n\t\t\t*MATERIAL_FALLOFF\tIn\n\t\t\t*MATERIAL_XP_TYPE\tOther\n"
    "\t\t}\n"
    "\t}\n"
    "\t*TEXTURE_LIST\n\t{\n\t\t*TEXTURE_COUNT\t0\n\t}\n"
    "}\n";

TEST(Material, NestsSubMaterialsAndOrdersListsByTheChunk) {
  LineLog compileLog, decompileLog;
  Bytes bytes = test::compileWith(compileMaterial, kNestedText, &compileLog);
  EXPECT_EQ(compileLog.lines, (std::vector<std::string>{"Compiled Outer", "Compiled Inner"}));
  // The outer payload: fixed part, texture count 0 with no list, count 1, the list (16 + inner).
  const size_t inner = 12 + 4 + 10 + 13 + 48 + 8;
  // The outer chunk is 12 + 4 + 10 + 10 + 48 + 4 + 4 + 16 + 95 = 203 bytes. The 16 are the list's
  // own header and its count.
  const size_t outer = 12 + 4 + 10 + 10 + 48 + 4 + 4 + 16 + inner;
  ASSERT_EQ(bytes.size(), outer);
  EXPECT_EQ(bytesToInteger(bytes.substr(8, 4)), int64_t(outer - 12));
  // Offset 84 is the end of the fixed part. There follow texture count 0, sub-material count 1,
  // then the list header with length 0x63 = 99, which is its four-byte count plus the 95-byte
  // inner chunk.
  EXPECT_EQ(toHex(bytes.substr(84, 24)),
            toHex(hex("00 00 00 00 01 00 00 00 07 00 00 00 02 00 00 00 63 00 00 00 01 00 00 00")));

  std::string text = test::decompileWith(decompileMaterial, bytes, 0, &decompileLog);
  EXPECT_EQ(decompileLog.lines, (std::vector<std::string>{"Decompiled Outer", "Decompiled Inner"}));
  std::string expected = replaced(kNestedText, "\t*TEXTURE_LIST\n\t{\n\t\t*TEXTURE_COUNT\t0\n\t}\n", "");
  EXPECT_EQ(text, crlf(expected));
}

TEST(Material, EmptyListsKeepTheFramingThatWroteThem) {
  struct Case {
    std::string_view block;
    size_t countAt;
    int32_t count;
    bool written;  // whether the decompile writes the block back
  } cases[] = {
      {"\t\t*TEXTURE_LIST\n\t\t{\n\t\t\t*TEXTURE_COUNT\t0\n\t\t}\n", kCountsAt, 0, false},
      {"\t\t*TEXTURE_LIST\n\t\t{\n\t\t\t*TEXTURE_COUNT\t-1\n\t\t}\n", kCountsAt, -1, true},
      {"\t\t*MATERIAL_LIST\n\t\t{\n\t\t\t*MATERIAL_COUNT\t0\n\t\t}\n", kCountsAt + 4, 0, false},
      {"\t\t*MATERIAL_LIST\n\t\t{\n\t\t\t*MATERIAL_COUNT\t-3\n\t\t}\n", kCountsAt + 4, -3, true},
  };
  for (const Case& c : cases) {
    // The block goes in just before the closing brace of the material, after its last field.
    std::string text = replaced(kMat01Text, "\t}\n", std::string(c.block) + "\t}\n");
    Bytes bytes = test::compileWith(compileMaterial, text);
    EXPECT_EQ(toHex(bytes), toHex(withInteger(hex(kMat01Hex), c.countAt, c.count))) << c.block;
    EXPECT_EQ(test::decompileWith(decompileMaterial, bytes, 1), crlf(c.written ? text : kMat01Text))
        << c.block;
  }
}

TEST(Material, MalformedBlocksStopTheCompileAtTheirLine) {
  struct Case {
    std::string text;
    // Counted from 1 at the *MATERIAL line.
    size_t line;
    // A part of the expected message; an empty string is found in every message, so that case
    // checks the line alone.
    std::string_view says;
  } cases[] = {
      {replaced(kMat01Text, "*MATERIAL_SHINE\t", "*MATERIAL_SHINE "), 9, "*MATERIAL_SHINE"},
      {replaced(kMat01Text, "\t-2\n", "\t4294967296\n"), 3, "4294967296"},
      {replaced(kMat01Text, "0x123456", "0x1234567"), 7, ""},
      {replaced(kMat01Text, "\t}\n", ""), 1, "the document ends inside *MATERIAL \"Mat01\", which opens here"},
  };
  for (const Case& c : cases) {
    auto failure = test::compileFailure(compileMaterial, c.text);
    // The next lines dereference the failure, so a compile that succeeds has to end the test here.
    ASSERT_TRUE(failure) << c.text;
    EXPECT_EQ(failure->line, c.line) << failure->message;
    EXPECT_NE(failure->message.find(c.says), std::string::npos) << failure->message;
  }
}

TEST(Material, EveryTruncatedChunkStopsAtTheEnd) {
  Bytes whole = hex(kMat01Hex);
  // Covers every prefix from 0 to 94 bytes. The header still promises 83 bytes of payload, so a
  // cut at any place must surface as UnexpectedEnd, not as a shorter material.
  for (size_t n = 0; n < whole.size(); ++n) {
    EXPECT_THROW(test::decompileWith(decompileMaterial, whole.substr(0, n), 1), UnexpectedEnd) << n;
  }
}

}  // namespace
}  // namespace gmf
