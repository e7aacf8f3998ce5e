/*
 * Pins the conversions between values or document text and stored bytes, mostly little-endian, by
 * exact expected output. The tests share no state; hex and toHex let the bytes be written as
 * spaced hex pairs, and several tests convert in both directions so that writing and reading stay
 * in step.
 */
#include "format/bytes.hpp"

#include <bit>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace gmf {
namespace {

using test::hex;
using test::toHex;

TEST(Bytes, IntegersAreSignedTwosComplement) {
  struct Case {
    int64_t value;
    int width;
    const char* bytes;
  } cases[] = {
      {0, 4, "00 00 00 00"},          {17, 4, "11 00 00 00"},   {2147483647, 4, "FF FF FF 7F"},
      {-1, 4, "FF FF FF FF"},         {-2, 4, "FE FF FF FF"},   {-2147483648LL, 4, "00 00 00 80"},
      {258, 2, "02 01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toHex(integerToBytes(c.value, c.width)), c.bytes) << c.value;
    // Reading must carry the sign: FE FF FF FF has to give -2, not 4294967294.
    if (c.width == 4) {
      EXPECT_EQ(bytesToInteger(hex(c.bytes)), c.value) << c.bytes;
    }
  }
  EXPECT_EQ(bytesToInteger(""), 0);
  // Passing false takes the first byte as the highest: 1 * 256 + 2 = 258, where low byte first
  // would give 513.
  EXPECT_EQ(bytesToInteger(hex("01 02"), false), 258);
}

TEST(Bytes, RealsAreLittleEndianSinglePrecision) {
  EXPECT_EQ(toHex(floatToBytes(1.0f)), "00 00 80 3F");
  EXPECT_EQ(toHex(floatToBytes(-2.5f)), "00 00 20 C0");
  EXPECT_EQ(bytesToFloat(hex("00 00 20 C0")), -2.5f);
  // The absent fourth byte is the highest one, so the bits are 0x00C00000. Comparing bits avoids
  // writing out such a tiny number in decimal.
  EXPECT_EQ(std::bit_cast<uint32_t>(bytesToFloat(hex("00 00 C0"))), 0x00C00000u) << "missing bytes count as zero";
}

TEST(Bytes, ColoursRoundTripBothWays) {
  struct Case {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"0x123456", "56 34 12 00"}, {"0xff", "FF 00 00 00"}, {"0x0", "00 00 00 00"}, {"0xAbCdEf", "EF CD AB 00"},
  };
  for (const Case& c : cases) EXPECT_EQ(toHex(*hexColourToBytes(c.text)), c.bytes) << c.text;
  // Only "0x" and one to six hex digits is a colour: nothing is guessed from the rest.
  for (const char* text : {"0x1234567", "0x", "123456", "4B000", "0x1G2345", "0xG12345", "0x04G000", "0X123456",
                           " 0x12", "0x12 "}) {
    EXPECT_FALSE(hexColourToBytes(text).has_value()) << text;
  }
  // Decompiling writes the value the compile reads back: FF 60 00 00 is the game's "0x60ff".
  EXPECT_EQ(bytesToHex(hex("FF 60 00 00")), "0x0060FF");
  EXPECT_EQ(bytesToHex(*hexColourToBytes("0x60ff")), "0x0060FF");
  // The fourth byte, 0D, does not reach the text.
  EXPECT_EQ(bytesToHex(hex("0A 0B 0C 0D")), "0x0C0B0A");
}

TEST(Bytes, CountedStrings) {
  // An empty string is a bare zero count, with no terminator after it; otherwise the count
  // includes the terminator, so "a" stores 2.
  EXPECT_EQ(toHex(stringToBytes("")), "00 00 00 00");
  EXPECT_EQ(toHex(stringToBytes("a")), "02 00 00 00 61 00");
  EXPECT_EQ(toHex(stringToBytes("abc")), "04 00 00 00 61 62 63 00");
}

TEST(Bytes, ByteLists) {
  EXPECT_EQ(toHex(byteListToBytes("7 0 0 0 2 0 0 0")), "07 00 00 00 02 00 00 00");
  EXPECT_EQ(toHex(byteListToBytes("1  2")), "01 02");
  // A token that is not a number from 0 to 255 is kept as its characters, and the blanks between
  // tokens are dropped.
  EXPECT_EQ(byteListToBytes("1 x 256"), "\x01x256");
  EXPECT_EQ(bytesToByteList(hex("07 00 00 00 02 00 00 00")), "7 0 0 0 2 0 0 0");
  EXPECT_EQ(bytesToByteList(""), "");
  // 513 is 2 * 256 + 1, so false lists the high byte first and true the low byte first.
  EXPECT_EQ(integerToByteList(513, 2, false), "2 1");
  EXPECT_EQ(integerToByteList(513, 2, true), "1 2");
  EXPECT_EQ(integerToByteList(7, 1, false), "7");
}

TEST(Bytes, CountDifferences) {
  // Here b/X, d/Y and the unmatched Z make three.
  EXPECT_EQ(countDifferences("abcd", "aXcYZ", 0), 3);
  EXPECT_EQ(countDifferences("abcd", "aXcYZ", 1), 2);
  EXPECT_EQ(countDifferences("abcd", "aXcYZ", 2), 4);
  EXPECT_EQ(countDifferences("abcd", "aXcYZ", 3), 3);
  EXPECT_EQ(countDifferences("same", "same", 0), 0);
}

// A caller cannot tell these failures from an empty file by the result alone.
TEST(Bytes, ReadWholeFileOfAMissingFileOrAFolderIsEmpty) {
  EXPECT_EQ(readWholeFile("/nonexistent/gmfkit/file.gmf"), "");
  EXPECT_EQ(readWholeFile(std::filesystem::temp_directory_path()), "");
}

}  // namespace
}  // namespace gmf
