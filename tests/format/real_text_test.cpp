/*
 * Exercises the conversions between text and numbers in both directions. Reals go out through
 * realToText and must come back through parseReal with the same 32 bits, first from fixed tables
 * and then from random patterns. Two manners of reading are held apart: parseNumber takes what it
 * can from the front of a text, while readReal and readInteger want the whole text to be a number
 * and answer with a status. Half-to-even rounding and integer printing are checked on their own,
 * the latter against std::to_string.
 */
#include "format/real_text.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gmf {
namespace {

// Comparing patterns instead of values tells -0 from 0, which == calls equal, and lets a NaN match
// itself, which == never does.
uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }

TEST(RealText, WritesTheShortestExactText) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {1.0f, "1"},
      {0.5f, "0.5"},
      {-2.25f, "-2.25"},
      {0.0001f, "0.0001"},
      {0.00001f, "1E-05"},
      {1234567.0f, "1234567"},
      {12345678.0f, "1.2345678E+07"},
      {0.1f, "0.1"},
      {100000.0f, "100000"},
      {1234567.5f, "1234567.5"},
      {0.000012345f, "1.2345E-05"},
      {std::bit_cast<float>(0x3DCCCCCCu), "0.099999994"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {1e20f, "1E+20"},
      {std::numeric_limits<float>::infinity(), "INF"},
      {-std::numeric_limits<float>::infinity(), "-INF"},
      {std::bit_cast<float>(0x7FC00000u), "NAN"},
      {std::bit_cast<float>(0xFFC00001u), "NAN(0xFFC00001)"},
  };
  // Each row is checked both ways, so a text that is short but reads back as a neighbouring real
  // fails on the second line.
  for (const Case& c : cases) {
    EXPECT_EQ(realToText(c.value), c.text);
    EXPECT_EQ(bits(parseReal(c.text)), bits(c.value)) << c.text;
  }
}

TEST(RealText, PlacesEveryDigitCountAtEachExponent) {
  // Fixed notation from 1E-04 to the seventh whole digit, 1 to 9 significant digits either side of
  // the point, the subnormals, the largest real, and the one pattern whose shortest digits come back
  // as a neighbour through decimal -> 64-bit -> 32-bit.
  struct Case {
    uint32_t bits;
    const char* text;
  } cases[] = {
      {0x3FC00000u, "1.5"},           {0x42F68000u, "123.25"},         {0x4640E600u, "12345.5"},
      {0x47F12040u, "123456.5"},      {0x4996B43Cu, "1234567.5"},      {0x4996B43Eu, "1234567.8"},
      {0x4B18967Fu, "9999999"},       {0x4B189680u, "1E+07"},          {0x49742400u, "1000000"},
      {0x49742408u, "1000000.5"},     {0x4B800000u, "1.6777216E+07"},  {0x4C2BA950u, "4.5E+07"},
      {0x4CEB79A3u, "1.2345679E+08"}, {0x3F9E0652u, "1.2345679"},      {0x414587E7u, "12.345679"},
      {0x3DFCD6EAu, "0.12345679"},    {0x3F45B0FAu, "0.7722317"},      {0x3E99999Au, "0.3"},
      {0x3C23D70Au, "0.01"},          {0x3CA28072u, "0.019836638"},    {0x3A83126Fu, "0.001"},
      {0x38D1B717u, "0.0001"},        {0x3901742Du, "0.00012345678"},  {0x38D1B68Eu, "9.9999E-05"},
      {0x37D1B717u, "2.5E-05"},       {0x2EDBE6FFu, "1E-10"},          {0xC0F3FFD8u, "-7.624981"},
      {0xBDFCD6EAu, "-0.12345679"},   {0xCB189680u, "-1E+07"},         {0x80000000u, "-0"},
      {0x00000001u, "1E-45"},         {0x807FFFFFu, "-1.1754942E-38"}, {0x00800000u, "1.1754944E-38"},
      {0x7F7FFFFFu, "3.4028235E+38"}, {0xFF7FFFFFu, "-3.4028235E+38"}, {0x7F61B1E6u, "3E+38"},
      {0x15AE43FDu, "7.0385307E-26"},
  };
  // The switch of notation sits between two adjacent patterns: 0x4B18967F is 9999999 and stays
  // fixed, the next one up, 0x4B189680, is already 1E+07.
  for (const Case& c : cases) {
    EXPECT_EQ(realToText(std::bit_cast<float>(c.bits)), c.text);
    EXPECT_EQ(bits(parseReal(c.text)), c.bits) << c.text;
  }
}

TEST(RealText, EveryTextReadsBackToTheSameBits) {
  // A fixed seed gives the same patterns on each run. The generator yields full 32-bit words, so
  // NaNs, infinities and subnormals can turn up among the ordinary reals.
  std::mt19937 rng(7);
  for (int i = 0; i < 200000; ++i) {
    uint32_t b = rng();
    const float x = std::bit_cast<float>(b);
    const std::string t = realToText(x);
    ASSERT_EQ(bits(parseReal(t)), b) << t;
    // A NaN written with its pattern, such as NAN(0xFFC00001), already takes 15 characters.
    ASSERT_LE(t.size(), 16u) << t;
  }
}

// The lenient reader: blanks around and inside the digits are passed over, D serves as an exponent
// letter, and reading ends at the first character that fits nothing, so "1,5" gives 1 and "0x1A"
// gives 0. Without leading digits the result is 0.
TEST(RealText, ParsesTheDocumentsNumbers) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"12abc", 12},  {"abc", 0},      {"-1.5e2", -150}, {"1 000", 1000}, {"1,5", 1},
      {"+7", 7},      {"2.5D1", 25},   {"1e", 1},        {"-.5", -0.5},  {"\t 42\n", 42},
      {"0x1A", 0},    {"1E+3", 1000},  {"", 0},          {"-", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parseNumber(c.text), c.value) << c.text;
  // Overflow becomes infinity here, where readReal reports OutOfRange for the same text.
  EXPECT_EQ(parseNumber("1e999"), std::numeric_limits<double>::infinity());
}

TEST(RealText, ReadsRealsWhole) {
  struct Case {
    const char* text;
    NumberStatus status;
    float value;
  } cases[] = {
      {"0.220000", NumberStatus::Ok, 0.22f},  {"-0.5", NumberStatus::Ok, -0.5f},   {" 7 ", NumberStatus::Ok, 7},
      {"+.5", NumberStatus::Ok, 0.5f},        {"5.", NumberStatus::Ok, 5},         {"1.5E+07", NumberStatus::Ok, 1.5e7f},
      {"2.5e-1", NumberStatus::Ok, 0.25f},    {"1e-60", NumberStatus::Ok, 0},      {"3.4028235E+38", NumberStatus::Ok, 3.4028235e38f},
      {"-INF", NumberStatus::Ok, -std::numeric_limits<float>::infinity()},
      {"1e39", NumberStatus::OutOfRange, 0},  {"-1e40", NumberStatus::OutOfRange, 0}, {"1e999", NumberStatus::OutOfRange, 0},
      {"0.30o4373", NumberStatus::NotANumber, 0}, {"0.3034.373", NumberStatus::NotANumber, 0},
      {"0,3034373", NumberStatus::NotANumber, 0}, {"nan", NumberStatus::NotANumber, 0},
      {"1 000", NumberStatus::NotANumber, 0},  {"2.5D1", NumberStatus::NotANumber, 0}, {"1e", NumberStatus::NotANumber, 0},
      {"", NumberStatus::NotANumber, 0},       {".", NumberStatus::NotANumber, 0},     {"-", NumberStatus::NotANumber, 0},
      {"0x1A", NumberStatus::NotANumber, 0},   {"NAN(0x7FC0001)", NumberStatus::NotANumber, 0},
  };
  for (const Case& c : cases) {
    float v = 0;
    EXPECT_EQ(readReal(c.text, v), c.status) << c.text;
    // On a failure just the status is pinned down, not what v then holds. Underflow is no failure:
    // "1e-60" is Ok and reads as 0.
    if (c.status == NumberStatus::Ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_THROW(parseReal("abc"), ValueError);
}

TEST(RealText, ReadsIntegersWhole) {
  // The first element spells out std::pair so that the list's type can be deduced; the other
  // braces convert to it.
  for (const auto& [text, value] : {std::pair{"42", 42}, {" -7\t", -7}, {"+3", 3}, {"007", 7}, {"-0", 0}}) {
    int64_t v = 0;
    EXPECT_EQ(readInteger(text, v), NumberStatus::Ok) << text;
    EXPECT_EQ(v, value) << text;
  }
  for (const char* text : {"8.5", "1e3", "12abc", "", "-", "0x10", "1 000", "2.0"}) {
    int64_t v = 0;
    EXPECT_EQ(readInteger(text, v), NumberStatus::NotANumber) << text;
  }
  int64_t v = 0;
  // This number would fit an int64_t, so the reader's limit is narrower than the type it fills.
  EXPECT_EQ(readInteger("1234567890123456789", v), NumberStatus::OutOfRange);
  // Leading zeros do not count towards that limit, however many digits the text has.
  EXPECT_EQ(readInteger("000000000000000000000012", v), NumberStatus::Ok);
  EXPECT_EQ(v, 12);
}

TEST(RealText, RoundsHalvesToEven) {
  EXPECT_EQ(roundHalfEven(2.5), 2);
  EXPECT_EQ(roundHalfEven(3.5), 4);
  EXPECT_EQ(roundHalfEven(-0.5), 0);
  EXPECT_EQ(roundHalfEven(-1.5), -2);
  EXPECT_EQ(roundHalfEven(30.5), 30);
  EXPECT_EQ(roundHalfEven(31.5), 32);
  EXPECT_EQ(roundHalfEven(2.4), 2);
}

TEST(RealText, WritesIntegersAsDecimals) {
  // Every digit count, on both sides of each power of ten, and both ends of the range.
  std::vector<int64_t> values{0, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                              std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
  // The bound keeps 10 * p from overflowing: the last round has p = 10^17, and the step to 10^18
  // ends the loop.
  for (int64_t p = 1; p <= std::numeric_limits<int64_t>::max() / 10; p *= 10) {
    for (int64_t v : {p - 1, p, p + 1, 10 * p - 1}) {
      values.push_back(v);
      // Negating is defined for these values; the minimum, whose negation does not fit, stands in
      // the starting list instead.
      values.push_back(-v);
    }
  }
  for (int64_t v : values) {
    std::string text;
    appendInt(text, v);
    EXPECT_EQ(text, std::to_string(v));
  }
}

}  // namespace
}  // namespace gmf
