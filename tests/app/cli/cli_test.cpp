// The command line as scripts use it: exit codes, messages on standard error, the name rule.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "format/bytes.hpp"
#include "support/test_support.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;

// Runs the built executable through a shell, as a script would, and judges it by exit code,
// captured text and the files it leaves. gmfkit() turns an argument string into a CliRun, and q()
// wraps the paths that go into that string. The Cli fixture gives each test a scratch folder with
// a copy of the fixture model in it, and deletes the folder afterwards.
struct CliRun {
  int code;
  std::string out;  // standard output and standard error together
};

CliRun gmfkit(const std::string& args) {
  const std::string cmd = std::string("\"") + GMFKIT_CLI_PATH + "\" " + args + " 2>&1";
  CliRun r{0, {}};
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
  // pclose waits for the child and returns a wait status, not the exit code, so WEXITSTATUS has to
  // unpack it.
  const int status = pclose(p);
  r.code = WEXITSTATUS(status);
  return r;
}

// Quoted for the shell.
std::string q(const fs::path& p) {
  std::string out = "\"";
  out.append(p.string()).append("\"");
  return out;
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("gmfkit-cli-" + std::to_string(::getpid()) + "-" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir / "my_txt");
    fs::copy_file(fs::path(GMFKIT_FIXTURES) / "minimal.gmf", dir / "my_txt" / "box.gmf");
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(Cli, ConvertsByNameBothWays) {
  const fs::path bin = dir / "my_txt" / "box.gmf";
  CliRun r = gmfkit(q(bin));
  ASSERT_EQ(r.code, 0) << r.out;
  ASSERT_TRUE(fs::exists(dir / "my_txt" / "box_txt.gmf")) << "the folder's _txt does not make it a compile";
  // With the binary gone, the comparison below can only pass if the compile writes it again.
  fs::remove(bin);
  r = gmfkit(q(dir / "my_txt" / "box_txt.gmf"));
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(readWholeFile(bin), readWholeFile(fs::path(GMFKIT_FIXTURES) / "minimal.gmf"));
}

TEST_F(Cli, SubcommandsReferenceAndVerbose) {
  const fs::path bin = dir / "my_txt" / "box.gmf";
  CliRun r = gmfkit("decompile " + q(bin) + " -o " + q(dir / "a_txt.gmf") + " -v");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("*** DECOMPILATION SUCCESSFUL ***"), std::string::npos);
  r = gmfkit("compile " + q(dir / "a_txt.gmf") + " -o " + q(dir / "a.gmf") + " --reference " + q(bin));
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, "0 Differences\n");
}

TEST_F(Cli, FailuresAndUsage) {
  // *SCENE_FILENAME stands on the sixth line with no value after it, hence the :6: expected below.
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // run.
  std::ofstream(dir / "bad_txt.gmf") << "GMA\n*GABRIEL_ASCIIEXPORT\t3\n*MODEL_TYPE\tBasic Model\n*SCENE\n{\n\t*SCENE_FILENAME\n";
  CliRun r = gmfkit("compile " + q(dir / "bad_txt.gmf"));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, (dir / "bad_txt.gmf").string() + ":6: expected a TAB and a value after *SCENE_FILENAME (in *SCENE)\n");
  EXPECT_FALSE(fs::exists(dir / "bad.gmf"));

  std::ofstream(dir / "notes.txt") << "GMI";
  r = gmfkit(q(dir / "notes.txt"));
  EXPECT_EQ(r.code, 1) << "a binary argument without .gmf is a reported failure";
  // Usage errors give 2, which keeps them apart from the 1 of a failed conversion.
  EXPECT_EQ(gmfkit("--no-such-option").code, 2);
  EXPECT_EQ(gmfkit("").code, 2);
  EXPECT_EQ(gmfkit("--help").code, 0);
  EXPECT_NE(gmfkit("--version").out.find("gmfkit "), std::string::npos);
}

}  // namespace
}  // namespace gmf
