// The game's material lists, decompiled and compiled back, read from GMFKIT_CORPUS (never copied).
#include <gtest/gtest.h>

#include <filesystem>

#include "convert/lists.hpp"
#include "support/test_support.hpp"

namespace gmf {
namespace {

// The material list of a binary stands after the magic, the version, the model type and the scene.
std::string_view materialList(std::string_view file) {
  size_t at = 7 + 12;
  if (file.size() < at + 12) return {};
  at += 12 + static_cast<uint32_t>(bytesToInteger(file.substr(at + 8, 4)));
  if (file.size() < at + 12 || ChunkHeader::from(file.substr(at)) != header::MaterialList) return {};
  return file.substr(at, 12 + static_cast<uint32_t>(bytesToInteger(file.substr(at + 8, 4))));
}

size_t count(std::string_view haystack, std::string_view needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

TEST(MaterialCorpus, EveryMaterialListRoundTrips) {
  const std::filesystem::path dir = test::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  size_t lists = 0;
  for (const std::filesystem::path& path : test::corpusPaths()) {
    const std::string name = path.filename().string();
    if (path.extension() != ".gmf" || name.find("_txt") != std::string::npos) continue;
    const Bytes file = readWholeFile(path);
    const std::string_view list = materialList(file);
    if (list.empty()) continue;
    ++lists;
    const std::string text = test::decompileWith(decompiler::decompileMaterialList, list, 0);
    // The compile reader starts after the keyword line.
    const Bytes back = test::compileWith(compiler::compileMaterialList, std::string_view(text).substr(text.find('\n') + 1));
    if (back == list) continue;
    // An empty text stored with length 1 has no text form of its own: it comes back with length 0,
    // one byte shorter, and must read the same.
    const std::string_view emptyOfLengthOne("\x01\0\0\0\0", 5);
    EXPECT_EQ(test::decompileWith(decompiler::decompileMaterialList, back, 0), text) << path;
    EXPECT_EQ(list.size() - back.size(), count(list, emptyOfLengthOne) - count(back, emptyOfLengthOne))
        << path;
  }
  EXPECT_GT(lists, 0u);
}

}  // namespace
}  // namespace gmf
