// gmfkit export as a script runs it: where it writes, what it says, its exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>

namespace gmf {
namespace {

namespace fs = std::filesystem;

struct CliRun {
  int code;
  std::string out;  // standard output and standard error together
};

CliRun gmfkit(const fs::path& dir, const std::string& args) {
  const std::string cmd = "cd \"" + dir.string() + "\" && \"" GMFKIT_CLI_PATH "\" " + args + " 2>&1";
  CliRun r{0, {}};
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
  r.code = WEXITSTATUS(pclose(p));
  return r;
}

class ExportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("gmfkit-export-cli-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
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
  EXPECT_EQ(r.out, "models/a/scene_txt.gmf: bitmap checker tile.bmp not found\n");
  EXPECT_TRUE(fs::is_regular_file(dir / "models" / "a" / "scene_txt.glb"));
}

TEST_F(ExportCommand, AFolderMirroredUnderTheOutputFolder) {
  // A folder walk takes its binaries; documents are exported when named.
  const CliRun r = gmfkit(dir, "export -q -r models -o out");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(fs::is_regular_file(dir / "out" / "crate.glb"));
  EXPECT_FALSE(fs::exists(dir / "out" / "a"));
}

TEST_F(ExportCommand, Refusals) {
  struct Case {
    std::string args;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"export models/crate.gmf -o crate.obj", 2, "crate.obj: the destination must end in .glb or .gltf\n"},
      {"export models", 2, "models: is a folder; add -r to work through it\n"},
      {"export models/missing.gmf", 1, "models/missing.gmf: no such file\n"},
      {"export models/crate.gmf models/a/scene_txt.gmf -o both.glb", 2,
       "both.glb: -o names a file, but several files need an output folder\n"},
  };
  for (const Case& c : cases) {
    const CliRun r = gmfkit(dir, c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_EQ(r.out.substr(0, c.message.size()), c.message) << c.args << "\n" << r.out;
  }
}

}  // namespace
}  // namespace gmf
