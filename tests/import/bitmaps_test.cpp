// The maps/ files an import writes: the exact bytes of each form, the pixels they decode to, the
// names refused, and every bitmap of the game's maps/ folders made again from its pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <stb_image.h>

#include "format/bytes.hpp"
#include "import/bitmaps.hpp"
#include "support/test_support.hpp"

namespace gmf::gltfimport {
namespace {

namespace fs = std::filesystem;
using test::hex;
using test::toHex;

// Red, green / blue, half-transparent white: top row first.
Bitmap twoByTwo(std::string name, bool alpha) {
  return {std::move(name), 2, 2, alpha, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128}};
}

TEST(Bitmaps, EachFormByteForByte) {
  const Bitmap threeWide{"row.bmp", 3, 1, false, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}};
  struct Case {
    Bitmap bitmap;
    const char* bytes;
  };
  const Case cases[] = {
      // 24-bit BMP: rows bottom-up, each padded to 4 bytes, 2834 pixels a metre, and the file to a
      // multiple of 4 bytes, as the game's bitmaps are.
      {twoByTwo("a.bmp", false),
       "42 4D 48 00 00 00 00 00 00 00 36 00 00 00 28 00 00 00 02 00 00 00 02 00 00 00 01 00 18 00"
       "00 00 00 00 00 00 00 00 12 0B 00 00 12 0B 00 00 00 00 00 00 00 00 00 00"
       "FF 00 00 FF FF FF 00 00  00 00 FF 00 FF 00 00 00  00 00"},
      {threeWide,
       "42 4D 44 00 00 00 00 00 00 00 36 00 00 00 28 00 00 00 03 00 00 00 01 00 00 00 01 00 18 00"
       "00 00 00 00 00 00 00 00 12 0B 00 00 12 0B 00 00 00 00 00 00 00 00 00 00"
       "03 02 01 06 05 04 09 08 07 00 00 00  00 00"},
      // 32-bit TGA with 8 alpha bits, bottom-left origin, uncompressed, with the TGA 2.0 footer.
      {twoByTwo("a.tga", true),
       "00 00 02 00 00 00 00 00 00 00 00 00 02 00 02 00 20 08"
       "FF 00 00 FF FF FF FF 80 00 00 FF FF 00 FF 00 FF"
       "00 00 00 00 00 00 00 00 54 52 55 45 56 49 53 49 4F 4E 2D 58 46 49 4C 45 2E 00"},
      // Without alpha a TGA is 24-bit, as the game's opaque TGAs are; the name's case does not matter.
      {twoByTwo("A.TGA", false),
       "00 00 02 00 00 00 00 00 00 00 00 00 02 00 02 00 18 00"
       "FF 00 00 FF FF FF 00 00 FF 00 FF 00"
       "00 00 00 00 00 00 00 00 54 52 55 45 56 49 53 49 4F 4E 2D 58 46 49 4C 45 2E 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitmap.name);
    std::string why;
    EXPECT_EQ(toHex(encodeBitmap(c.bitmap, why)), toHex(hex(c.bytes)));
    EXPECT_EQ(why, "");
  }
}

TEST(Bitmaps, WhatCannotBeWritten) {
  struct Case {
    Bitmap bitmap;
    const char* why;
  };
  const Case cases[] = {
      {twoByTwo("a.png", false), "the game reads .bmp and .tga bitmaps only"},
      {twoByTwo("tga", false), "the game reads .bmp and .tga bitmaps only"},
      {{"a.bmp", 2, 2, false, {0, 0, 0, 255}}, "its size (2 x 2) and its pixels (4 bytes) do not agree"},
      {{"a.tga", 70000, 1, false, std::vector<uint8_t>(280000)},
       "it is 70000 x 1, larger than a bitmap of the game (65535 on a side)"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(encodeBitmap(c.bitmap, why), "") << c.bitmap.name;
    EXPECT_EQ(why, c.why) << c.bitmap.name;
  }
}

TEST(Bitmaps, ComparedByTheirPixels) {
  std::string why;
  const Bitmap opaque = twoByTwo("a.tga", false);
  const std::string asTga = encodeBitmap(opaque, why);
  const std::string asBmp = encodeBitmap(twoByTwo("a.bmp", false), why);
  const std::string withAlpha = encodeBitmap(twoByTwo("a.tga", true), why);
  EXPECT_TRUE(samePixels(asTga, opaque));
  EXPECT_TRUE(samePixels(asBmp, opaque)) << "another form with the same pixels is the same bitmap";
  EXPECT_TRUE(samePixels(withAlpha, twoByTwo("a.tga", true)));
  EXPECT_FALSE(samePixels(withAlpha, opaque)) << "a file with transparency is not an opaque bitmap";
  EXPECT_FALSE(samePixels(asTga, twoByTwo("a.tga", true)));
  Bitmap changed = opaque;
  changed.rgba[4 * 3 + 1] = 254;
  EXPECT_FALSE(samePixels(asTga, changed));
  Bitmap wider = opaque;
  wider.width = 4;
  wider.height = 1;
  EXPECT_FALSE(samePixels(asTga, wider)) << "the same bytes in another shape";
  EXPECT_FALSE(samePixels("not a picture", opaque));
  EXPECT_FALSE(samePixels(asTga.substr(0, 25), opaque)) << "a file cut short";
}

TEST(Bitmaps, PlainFileNamesOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"wall.bmp", ""},
      {"Fire Grate.tga", ""},
      {"a-b_c.1.bmp", ""},
      {"", "the name is empty"},
      {".", "it names a folder"},
      {"..", "it names a folder"},
      {"../wall.bmp", "it names a folder"},
      {"maps/wall.bmp", "it names a folder"},
      {"C:\\wall.bmp", "it names a folder"},
      {"c:wall.bmp", "Windows refuses the character : in a file name"},
      {"wall?.bmp", "Windows refuses the character ? in a file name"},
      {"w\xC3\xA4nd.bmp", "it holds a character other than printable ASCII"},
      {"wall\t.bmp", "it holds a character other than printable ASCII"},
      {"wall.bmp ", "Windows drops a blank or a dot at the end of a file name"},
      {"wall.", "Windows drops a blank or a dot at the end of a file name"},
      {"con.bmp", "Windows keeps the name con for a device"},
      {"LPT1.tga", "Windows keeps the name LPT1 for a device"},
      {"console.bmp", ""},
  };
  for (const auto& [name, why] : cases) EXPECT_EQ(whyNotAFileName(name), why) << name;
}

TEST(Bitmaps, ANameMeansTheFileThatDiffersInCaseOnly) {
  const fs::path maps = fs::temp_directory_path() / ("gmfkit-bitmaps-case-" + std::to_string(::getpid())) / "maps";
  fs::remove_all(maps.parent_path());
  fs::create_directories(maps);
  std::ofstream(maps / "Wall.BMP") << "x";
  EXPECT_EQ(fileIn(maps, "wall.bmp"), maps / "Wall.BMP") << "as Windows, and so the game, would open it";
  EXPECT_EQ(fileIn(maps, "floor.bmp"), maps / "floor.bmp");
  std::ofstream(maps / "wall.bmp") << "y";
  EXPECT_EQ(fileIn(maps, "WALL.bmp"), maps / "WALL.bmp") << "two candidates: none is guessed";
  EXPECT_EQ(fileIn(maps, "wall.bmp"), maps / "wall.bmp");
  fs::remove_all(maps.parent_path());
}

// Every bitmap of the game's maps/ folders, decoded and made again under its own name: the same
// pixels, and, where the game's file is of the form written here, the same bytes.
TEST(Bitmaps, TheGamesBitmapsMadeAgain) {
  const fs::path corpus = test::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    const std::string name = e.path().filename().string();
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (!e.is_regular_file() || e.path().parent_path().filename() != "maps" || (ext != ".bmp" && ext != ".tga")) {
      continue;
    }
    SCOPED_TRACE(e.path().string());
    const Bytes original = readWholeFile(e.path());
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(original.data()), int(original.size()),
                                            &w, &h, &channels, 4);
    if (!pixels) continue;  // not a picture the decoder reads: nothing to make again
    Bitmap b{name, w, h, channels == 4, {pixels, pixels + size_t(w) * h * 4}};
    stbi_image_free(pixels);
    std::string why;
    const std::string made = encodeBitmap(b, why);
    ASSERT_EQ(why, "");
    EXPECT_TRUE(samePixels(made, b));
    EXPECT_TRUE(samePixels(original, b));
    const auto u32 = [&](size_t at) {
      return uint32_t(uint8_t(original[at])) | uint32_t(uint8_t(original[at + 1])) << 8 |
             uint32_t(uint8_t(original[at + 2])) << 16 | uint32_t(uint8_t(original[at + 3])) << 24;
    };
    if (ext == ".bmp" && original.size() >= 54 + size_t(w * 3 + 3) / 4 * 4 * h && u32(10) == 54 && u32(14) == 40 &&
        u32(28) == 24 && u32(30) == 0 && int32_t(u32(22)) > 0) {
      // A BMP of the game's form: its rows are these rows; where it leaves the image size out and says
      // 72 dots an inch, as most do, it is these bytes.
      const size_t rows = size_t(w * 3 + 3) / 4 * 4 * h;
      EXPECT_EQ(toHex(original.substr(54, rows)), toHex(made.substr(54, rows)));
      if (u32(34) == 0 && u32(38) == 2834 && u32(42) == 2834) {
        EXPECT_EQ(toHex(original), toHex(made));
      }
    } else if (ext == ".tga" && original.size() > 26 &&
               original.ends_with(made.substr(made.size() - 26)) && original[0] == 0 && original[1] == 0 &&
               original[2] == 2 && (original[17] & 0x30) == 0) {
      // An uncompressed TGA, bottom-up, with the footer and without an id: the game's form.
      EXPECT_EQ(toHex(original), toHex(made));
    }
  }
}

}  // namespace
}  // namespace gmf::gltfimport
