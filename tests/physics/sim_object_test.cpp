#include "physics/sim_object.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace gmf::test {
namespace {


// The block after its keyword line, as the object dispatch hands it over.
constexpr std::string_view kSimText =
    "\t*GMID_HAVOK_SIMOBJECT\n"
    "\t{\n"
    "\t\t*NODE_NAME\tHavok\n"
    "\t\t*GRAVITY\t0 -9.8 0.5\n"
    "\t\t*WORLDSCALE\t39.37\n"
    "\t\t*SIMTOLERANCE\t0.099999994\n"
    "\t\t*RESOLVER\t-2\n"
    "\t\t*INCLUDE_DRAG\t0\n"
    "\t\t*LINEAR_DRAG\t0\n"
    "\t\t*ANGULAR_DRAG\t0.1\n"
    "\t\t*INCLUDE_DEACTIVATOR\t1\n"
    "\t\t*SHORTFREQ\t5\n"
    "\t\t*LONGFREQ\t0.1\n"
    "\t\t*USE_FAST_SUBSPACE\t255\n"
    "\t\t*UPDATES_PER_TIMESTEP\t1\n"
    "\t\t*NUM_COLLISION_PAIRS\t7\n"
    "\t}\n";

// A five-letter name: payload 4 + 5 + 1 + 51 = 61 bytes, stored length 57 (0x39).
constexpr std::string_view kSimHex =
    "1E 00 00 00 02 00 00 00 39 00 00 00  06 00 00 00 48 61 76 6F 6B 00"
    "00 00 00 00 CD CC 1C C1 00 00 00 3F  E1 7A 1D 42  CC CC CC 3D  FE FF FF FF  00"
    "00 00 00 00 CD CC CC 3D  01  00 00 A0 40 CD CC CC 3D  FF  00 00 80 3F  07 00 00 00";

TEST(HavokSimObject, CompilesToTheGameLayout) {
  LineLog log;
  const Bytes bytes = compileWith(compileSimObject, crlf(afterKeyword(kSimText)), &log);
  EXPECT_EQ(toHex(bytes), toHex(hex(kSimHex)));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Compiled GMID_simobject Havok"}));
}

// The tolerance shows how exact the text must be: 0.099999994 is stored as CC CC CC 3D and 0.1 as
// CD CC CC 3D, neighbouring floats that fewer digits would merge.
TEST(HavokSimObject, DecompilesToTheSameText) {
  LineLog log;
  EXPECT_EQ(decompileWith(decompileSimObject, hex(kSimHex), 1, &log), crlf(kSimText));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Decompiled GMID_simobject Havok"}));
}

TEST(HavokSimObject, EmptyNameIsNullBothWays) {
  std::string text(kSimText);
  // The search is case-sensitive, so it passes over HAVOK in the keyword line and finds the name.
  text.replace(text.find("Havok"), 5, "(null)");
  Bytes bytes = hex(kSimHex);
  // The 10 bytes of the name (length 4, "Havok" 5, zero byte 1) shrink to a zero length of 4
  // bytes. The stored length at byte 8 lies before the cut, so its position does not move.
  bytes.replace(12, 10, Bytes(4, '\0'));
  bytes[8] = 51;  // 51 + 4 payload bytes: the empty name alone
  LineLog log;
  EXPECT_EQ(toHex(compileWith(compileSimObject, crlf(afterKeyword(text)), &log)), toHex(bytes));
  EXPECT_EQ(log.lines.at(0), "Compiled GMID_simobject (null)");
  log.lines.clear();
  EXPECT_EQ(decompileWith(decompileSimObject, bytes, 1, &log), crlf(text));
  EXPECT_EQ(log.lines.at(0), "Decompiled GMID_simobject (null)");
}

// Only the settings that change: the line as written and the bytes of the gravity through to the end.
std::string withLine(std::string_view tag, std::string_view value) {
  // Works on the LF text and adds CR LF at the end. The tag must occur followed by a TAB, or
  // replace throws out_of_range; the indent in front of it is kept.
  std::string text = afterKeyword(kSimText);
  const size_t at = text.find(std::string(tag) + "\t");
  const size_t end = text.find('\n', at);
  text.replace(at, end - at, std::string(tag) + "\t" + std::string(value));
  return crlf(text);
}

TEST(HavokSimObject, ByteValuesAreWholeNumbers) {
  // The byte follows the 12-byte header, the 10-byte name and six 4-byte values: three for
  // gravity, then world scale, tolerance and resolver. The cast is needed because a signed char
  // would read 254 as -2.
  EXPECT_EQ(static_cast<unsigned char>(compileWith(compileSimObject, withLine("*INCLUDE_DRAG", "254"))[12 + 10 + 24]), 254);
  // 0.4 must fail as well, not be cut down to 0.
  for (const char* value : {"2.5", "0.4"}) {
    const auto failure = compileFailure(compileSimObject, withLine("*INCLUDE_DRAG", value));
    ASSERT_TRUE(failure) << value;
    EXPECT_EQ(failure->message, std::string("*INCLUDE_DRAG takes an integer, not ") + value);
  }
}

TEST(HavokSimObject, GravityPiecesAreSplitAtSingleSpaces) {
  // Two blanks make an empty piece, which is no number, rather than a shift of the values along.
  const auto failure = compileFailure(compileSimObject, withLine("*GRAVITY", "0  -9.8 0"));
  ASSERT_TRUE(failure);
  // The text splits into four pieces, "0", "", "-9.8" and "0", where three are expected.
  EXPECT_EQ(failure->line, 3u);
}

TEST(HavokSimObject, MalformedLinesStopTheCompile) {
  const struct {
    std::string_view tag, value;
    size_t line;
    std::string_view message;
  } cases[] = {
      {"*INCLUDE_DRAG", "256", 7, "value 256 out of range (0 to 255)"},
      {"*USE_FAST_SUBSPACE", "-1", 13, "value -1 out of range (0 to 255)"},
      {"*GRAVITY", "0 -9.8", 3, "expected 3 numbers separated by single spaces after *GRAVITY"},
      // Two blanks would make an empty piece and shift the rest along.
      {"*GRAVITY", "0  -9.8 0", 3, "expected 3 numbers separated by single spaces after *GRAVITY"},
      {"*RESOLVER", "2147483648", 6, "integer 2147483648 out of range"},
  };
  // The limits are tested one step outside: 256 and -1 for a byte, and 2147483648 for a signed
  // 32-bit integer, whose largest value is 2147483647.
  for (const auto& c : cases) {
    const auto failure = compileFailure(compileSimObject, withLine(c.tag, c.value));
    ASSERT_TRUE(failure) << c.tag;
    EXPECT_EQ(failure->line, c.line) << c.tag;
    EXPECT_EQ(failure->message, c.message) << c.tag;
  }
  // With the closing brace gone, the message names the object as well as its keyword, since
  // *NODE_NAME was read before the text ran out.
  const auto cut = compileFailure(compileSimObject, crlf("{\n\t*NODE_NAME\tHavok\n"));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->message, "the document ends inside *GMID_HAVOK_SIMOBJECT \"Havok\", which opens here: a \"}\" is missing");
}

}  // namespace
}  // namespace gmf::test
