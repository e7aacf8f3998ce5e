// gmfkit export as a script runs it: where it writes, what it says, its exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

#include "format/bytes.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;

// Tests compare out as one whole string, so a single stray line on either stream fails them.
struct CliRun {
  int code;
  std::string out;  // standard output and standard error together
};

// Runs the built tool through the shell with dir as its working folder, so relative paths in args
// resolve there and come back in messages as they were typed. Joined by &&, the tool does not
// start if the cd fails.
CliRun gmfkit(const fs::path& dir, const std::string& args) {
  // args goes in unquoted for the shell to split into arguments, so a path in it must hold no
  // spaces.
  const std::string cmd = "cd \"" + dir.string() + "\" && \"" GMFKIT_CLI_PATH "\" " + args + " 2>&1";
  CliRun r{0, {}};
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
  // The output is read to its end first; closing the pipe sooner could stop the tool in mid-write.
  // pclose returns a wait status, from which WEXITSTATUS takes the exit code.
  r.code = WEXITSTATUS(pclose(p));
  return r;
}

// Gives each test a binary in models/ and a document one folder deeper, in models/a/, so a folder
// walk meets both kinds.
class ExportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    dir = fs::temp_directory_path() /
          ("gmfkit-export-cli-" + std::to_string(::getpid()) + "-" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that ended before TearDown may have left this folder, and copy_file fails when its
    // target exists.
    fs::remove_all(dir);
    fs::create_directories(dir / "models" / "a");
    fs::copy_file(fs::path(GMFKIT_FIXTURES) / "export" / "scene_txt.gmf", dir / "models" / "a" / "scene_txt.gmf");
    fs::copy_file(fs::path(GMFKIT_FIXTURES) / "cli" / "crate.gmf", dir / "models" / "crate.gmf");
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(ExportCommand, OneFileBesideItsSourceWithItsWarnings) {
  const CliRun r = gmfkit(dir, "export models/a/scene_txt.gmf");
  EXPECT_EQ(r.code, 0) << r.out;
  // SetUp copies no bitmap, so the warning is expected; it does not change the exit code.
  EXPECT_EQ(r.out, "models/a/scene_txt.gmf: bitmap checker tile.bmp not found\n");
  EXPECT_TRUE(fs::is_regular_file(dir / "models" / "a" / "scene_txt.glb"));
}

TEST_F(ExportCommand, AFolderMirroredUnderTheOutputFolder) {
  // A folder walk takes its binaries; documents are exported when named.
  const CliRun r = gmfkit(dir, "export -q -r models -o out");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(fs::is_regular_file(dir / "out" / "crate.glb"));
  // The document is the sole file in a/, so nothing is exported from there and no empty folder may
  // appear.
  EXPECT_FALSE(fs::exists(dir / "out" / "a"));
}

TEST_F(ExportCommand, AGltfSetIsWrittenWholeOrNotAtAll) {
  const fs::path a = dir / "models" / "a";
  fs::create_directories(a / "scene.bin");  // the buffer's place is taken
  { std::ofstream(a / "scene.gltf") << "older"; }
  const CliRun r = gmfkit(dir, "export models/a/scene_txt.gmf -o models/a/scene.gltf --no-textures");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "models/a/scene.bin: the destination is a folder\n");
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(a)) left.insert(e.path().filename().string());
  // The full listing also catches a temporary file or a .bak left behind by the failed export.
  EXPECT_EQ(left, (std::set<std::string>{"scene.bin", "scene.gltf", "scene_txt.gmf"}));
  EXPECT_EQ(readWholeFile(a / "scene.gltf"), "older");
  fs::remove(a / "scene.bin");
  // With the buffer's place free, the same command succeeds. Only scene.gltf existed before, so it
  // alone is reported as replaced.
  EXPECT_EQ(gmfkit(dir, "export models/a/scene_txt.gmf -o models/a/scene.gltf --no-textures").out,
            "replaced models/a/scene.gltf (the old one is models/a/scene.gltf.bak)\n");
  EXPECT_TRUE(fs::is_regular_file(a / "scene.bin"));
}

TEST_F(ExportCommand, Refusals) {
  { std::ofstream(dir / "models" / "broken_txt.gmf", std::ios::binary) << "GMA\r\nhello\r\n"; }
  struct Case {
    std::string args;
    int code;
    std::string message;
  };
  // Code 2 answers a command that cannot be carried out as written, code 1 a named file that is
  // missing or does not read.
  const Case cases[] = {
      {"export models/crate.gmf -o crate.obj", 2, "crate.obj: the destination must end in .glb or .gltf\n"},
      {"export models", 2, "models: is a folder; add -r to work through it\n"},
      {"export models/missing.gmf", 1, "models/missing.gmf: no such file or folder\n"},
      {"export models/crate.gmf models/a/scene_txt.gmf -o both.glb", 2,
       "both.glb: -o names a file, but several files need an output folder\n"},
      // Read as far as it goes, a broken document would export as if whole.
      {"export models/broken_txt.gmf", 1,
       "models/broken_txt.gmf:2: expected a TAB and a value after hello; nothing written\n"},
      {"export models/crate.gmf -o -", 2, "export: \"-\" (standard input or output) is not for export; name the files\n"},
      {"export", 2, "export: name the files to export (binary GMF files or documents), or folders with -r\n"},
      {"export models/crate.gmf -o view", 2,
       "view: the destination must end in .glb or .gltf (a new folder's name in /)\n"},
  };
  for (const Case& c : cases) {
    const CliRun r = gmfkit(dir, c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_EQ(r.out, c.message) << c.args;
  }
}

}  // namespace
}  // namespace gmf
