// The game's folders exported and imported again by the command line: every bitmap written into a
// maps/ folder is one its model names, with the pixels of the game's file of that name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include <stb_image.h>

#include "format/bytes.hpp"
#include "import/bitmaps.hpp"
#include "support/test_support.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;

std::string q(const fs::path& p) {
  std::string out = "\"";
  out.append(p.string()).append("\"");
  return out;
}

TEST(ImportMaps, TheGamesBitmapsComeBackUnderTheirNamesWithTheirPixels) {
  const fs::path corpus = test::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  const fs::path scratch = fs::temp_directory_path() / ("gmfkit-import-maps-" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  const std::string exe = "\"" GMFKIT_CLI_PATH "\" ";
  // Exit codes are not held against the run: a folder of the modding scene may hold a file that
  // does not convert, and what is written is what is checked.
  (void)std::system((exe + "export -q -r " + q(corpus) + " -o " + q(scratch / "glb") + " 2>/dev/null").c_str());
  (void)std::system((exe + "import -q -r " + q(scratch / "glb") + " -o " + q(scratch / "back") + " 2>/dev/null").c_str());
  for (const auto& e : fs::recursive_directory_iterator(scratch / "back")) {
    if (!e.is_regular_file() || e.path().parent_path().filename() != "maps") continue;
    const std::string name = e.path().filename().string();
    const std::string stored = std::string(name).append(1, '\0');
    SCOPED_TRACE(e.path().string());
    EXPECT_EQ(gltfimport::whyNotAFileName(name), "");
    // Named by a model beside it: the binary holds the name as a zero-ended text.
    bool named = false;
    for (const auto& model : fs::directory_iterator(e.path().parent_path().parent_path())) {
      if (model.path().extension() == ".gmf" && readWholeFile(model.path()).find(stored) != std::string::npos) {
        named = true;
      }
    }
    EXPECT_TRUE(named) << name << " is named by no model beside it";
    const fs::path original = corpus / e.path().lexically_relative(scratch / "back");
    if (!fs::is_regular_file(original)) continue;
    const Bytes bytes = readWholeFile(e.path());
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w, &h,
                                            &channels, 4);
    ASSERT_NE(pixels, nullptr) << "a bitmap written that does not decode";
    const gltfimport::Bitmap b{name, w, h, channels == 4, {pixels, pixels + size_t(w) * h * 4}};
    stbi_image_free(pixels);
    EXPECT_TRUE(gltfimport::samePixels(readWholeFile(original), b)) << "other pixels than the game's " << name;
  }
  fs::remove_all(scratch);
}

}  // namespace
}  // namespace gmf
