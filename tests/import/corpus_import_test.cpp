// Every binary of the corpus exported to glTF and imported again, without Blender: the document the
// import writes compiles to the binary's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "export/gltf.hpp"
#include "import/gltf_import.hpp"
#include "kinds.hpp"
#include "support/test_support.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;

// A file of the payload rule that the decompile names late keeps its rule through glTF.
TEST(ImportRoundTrip, APayloadFileWhoseRuleIsKnownLateComesBackByteForByte) {
  NullLog log;
  const CompileResult payload = compileDocument(test::lateRuleDocument(), log, standardKinds());
  ASSERT_TRUE(payload.ok) << payload.error;
  std::random_device rd;
  const fs::path scratch = fs::temp_directory_path() / ("gmfkit-late-rule-" + std::to_string(rd()));
  fs::create_directories(scratch);
  {
    std::ofstream(scratch / "late.gmf", std::ios::binary) << payload.output;
  }
  for (const char* ext : {".glb", ".gltf"}) {
    const fs::path glb = scratch / (std::string("late") + ext);
    const gltf::ExportResult x = gltf::exportFile(scratch / "late.gmf", glb, {});
    ASSERT_TRUE(x.ok) << ext << ": " << x.error;
    const gltfimport::ImportResult r = gltfimport::importFile(glb, {});
    ASSERT_TRUE(r.ok) << ext << ": " << r.error;
    const CompileResult c = compileDocument(r.document, log, standardKinds());
    ASSERT_TRUE(c.ok) << ext << ":" << c.errorLine << ": " << c.error;
    EXPECT_TRUE(c.output == payload.output) << ext << " differs at byte " << countDifferences(c.output, payload.output, 1) - 1;
  }
  fs::remove_all(scratch);
}

TEST(ImportCorpus, ExportedBinariesComeBackByteForByte) {
  const fs::path dir = test::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  std::random_device rd;
  const fs::path scratch = fs::temp_directory_path() / ("gmfkit-import-corpus-" + std::to_string(rd()));
  fs::create_directories(scratch);
  size_t files = 0, exact = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir, fs::directory_options::follow_directory_symlink)) {
    if (!e.is_regular_file()) continue;
    const Bytes data = readWholeFile(e.path());
    if (data.substr(0, 3) != "GMI") continue;
    NullLog log;
    const DecompileResult d = decompileBinary(data, log, standardKinds());
    if (d.status != DecompileStatus::Successful) continue;  // the corpus test names these
    ++files;
    // Where the decompile says a stored form will not come back, the ordinary compile is the mark.
    const Bytes expected = d.warnings.empty() ? data : compileDocument(d.document, log, standardKinds()).output;
    // A .glb, a .gltf, and a .glb whose collision meshes travel as text only (as the window's view
    // exports them).
    for (const auto& [ext, proxies] : {std::pair{".glb", true}, std::pair{".gltf", true}, std::pair{".glb", false}}) {
      const fs::path glb = scratch / (e.path().stem().string() + ext);
      gltf::ExportOptions options;
      options.proxies = proxies;
      const gltf::ExportResult x = gltf::exportFile(e.path(), glb, options);
      ASSERT_TRUE(x.ok) << e.path() << ": " << x.error;
      const gltfimport::ImportResult r = gltfimport::importFile(glb, {});
      ASSERT_TRUE(r.ok) << e.path() << ext << ": " << r.error;
      const CompileResult c = compileDocument(r.document, log, standardKinds());
      ASSERT_TRUE(c.ok) << e.path() << ext << ":" << c.errorLine << ": " << c.error;
      if (c.output == expected) {
        if (std::string(ext) == ".glb" && proxies) ++exact;
      } else {
        ADD_FAILURE() << e.path() << ext << (proxies ? "" : " without proxies") << " differs at byte "
                      << countDifferences(c.output, expected, 1) - 1;
      }
    }
  }
  fs::remove_all(scratch);
  std::cout << exact << " of " << files << " binaries come back byte for byte through glTF\n";
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace gmf
