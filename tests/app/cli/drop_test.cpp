// Drag and drop onto gmfkit.exe, with a desktop that records its messages instead of showing them.
#include "app/cli/drop.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "format/bytes.hpp"
#include "kinds.hpp"

namespace gmf::cli {
namespace {

namespace fs = std::filesystem;

// Calls isDropStart and runDrop inside the test process and checks the return value, the recorded
// messages and the files on disk. The shell passed in answers the console question with a fixed
// value and stores what would have been shown, so the tests can compare texts exactly. DropRun
// supplies a scratch folder with a copy of the fixture model as box.gmf. The glTF test also runs
// the built executable, to make the result it compares against.
class FakeShell final : public DropShell {
 public:
  explicit FakeShell(bool console) : console_(console) {}
  bool hasConsole() override { return console_; }
  void showMessage(std::string_view text, bool failure) override {
    messages.emplace_back(text);
    failures.push_back(failure);
  }
  std::vector<std::string> messages;
  // Runs parallel to messages: entry i tells whether message i was shown as a failure.
  std::vector<bool> failures;

 private:
  bool console_;
};

TEST(Drop, StartsOnlyForOnePathWithoutAConsole) {
  struct Case {
    std::vector<std::string> arguments;
    bool console;
    bool drop;
  } cases[] = {
      {{"gmfkit.exe", "C:\\Arenas\\box.gmf"}, false, true},
      {{"gmfkit.exe", "C:\\Arenas\\box.gmf"}, true, false},   // typed at a prompt: print as usual
      {{"gmfkit.exe"}, false, false},
      {{"gmfkit.exe", "--help"}, false, false},
      {{"gmfkit.exe", "a.gmf", "b.gmf"}, false, false},
      {{"gmfkit.exe", "decompile", "a.gmf"}, false, false},
  };
  for (const Case& c : cases) {
    FakeShell shell(c.console);
    EXPECT_EQ(isDropStart(c.arguments, shell), c.drop) << c.arguments.back() << " console " << c.console;
  }
}

class DropRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the test: CTest runs the tests of this file side by side.
    dir = fs::temp_directory_path() /
          ("gmfkit-drop-" + std::to_string(::getpid()) + "-" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fs::path(GMFKIT_FIXTURES) / "minimal.gmf", dir / "box.gmf");
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  // GoogleTest builds a new fixture object for each test, so the recorded messages start empty.
  // The false means no console, as in a real drop.
  FakeShell shell{false};
};

TEST_F(DropRun, DecompileSaysNothingAndCompileSaysSo) {
  ASSERT_EQ(runDrop(dir / "box.gmf", shell, standardKinds()), 0);
  EXPECT_TRUE(shell.messages.empty());
  ASSERT_TRUE(fs::exists(dir / "box_txt.gmf"));

  // Leaves the compile nothing to replace, so its message is the bare success sentence without a
  // "replaced" part.
  fs::remove(dir / "box.gmf");
  ASSERT_EQ(runDrop(dir / "box_txt.gmf", shell, standardKinds()), 0);
  EXPECT_EQ(shell.messages, std::vector<std::string>{"Component Compiled Successfully"});
  EXPECT_EQ(shell.failures, std::vector<bool>{false});
  EXPECT_EQ(readWholeFile(dir / "box.gmf"), readWholeFile(fs::path(GMFKIT_FIXTURES) / "minimal.gmf"));
}

TEST_F(DropRun, AReplacedFileIsKeptAndTheMessageSaysSo) {
  ASSERT_EQ(runDrop(dir / "box.gmf", shell, standardKinds()), 0);
  // Opening without append cuts the model down to this text. The text then serves as a marker:
  // finding it in box.gmf.bak proves that the old content was kept and not the new.
  std::ofstream(dir / "box.gmf", std::ios::binary) << "an older model";
  ASSERT_EQ(runDrop(dir / "box_txt.gmf", shell, standardKinds()), 0);
  const std::string box = (dir / "box.gmf").string();
  EXPECT_EQ(shell.messages, std::vector<std::string>{"Component Compiled Successfully\n\nreplaced " + box +
                                                     " (the old one is " + box + ".bak)"});
  EXPECT_EQ(readWholeFile(dir / "box.gmf.bak"), "an older model");
}

// A decompile that will not come back as the file was says so, where nobody reads a console.
TEST_F(DropRun, WarningsAreShown) {
  std::ofstream(dir / "box.gmf", std::ios::binary | std::ios::app) << 'x';  // a byte after the last chunk
  ASSERT_EQ(runDrop(dir / "box.gmf", shell, standardKinds()), 0);
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.failures, std::vector<bool>{false});
  // Only the text around the byte offset is matched, so the test does not depend on the size of
  // the fixture model.
  EXPECT_NE(shell.messages[0].find((dir / "box.gmf").string() + ": warning: at byte "), std::string::npos)
      << shell.messages[0];
  EXPECT_NE(shell.messages[0].find("byte after the last chunk"), std::string::npos) << shell.messages[0];
}

TEST_F(DropRun, FailuresAreShownWithTheirReasonAndNoSuccess) {
  std::ofstream(dir / "bad_txt.gmf") << "GMA\n*GABRIEL_ASCIIEXPORT\t3\n*MODEL_TYPE\tBasic Model\n*SCENE\n{\n\t*SCENE_FILENAME\n";
  std::ofstream(dir / "notes.gmf") << "not a model";
  std::ofstream(dir / "readme.txt") << "read me";
  std::ofstream(dir / "notes.glb") << "not a model";
  // Each row breaks at a different point: a text that stops short, a .gmf without its opening
  // bytes, a path that does not exist, a name that gives no direction, and a .glb whose content is
  // not glTF.
  struct Case {
    fs::path path;
    std::string message;
  } cases[] = {
      {dir / "bad_txt.gmf",
       (dir / "bad_txt.gmf").string() + ":6: expected a TAB and a value after *SCENE_FILENAME (in *SCENE)"},
      {dir / "notes.gmf",
       (dir / "notes.gmf").string() + ": not a binary GMF file (no \"GMI\" at the start); nothing written"},
      {dir / "missing.gmf", (dir / "missing.gmf").string() + ": no such file or folder"},
      {dir / "readme.txt",
       (dir / "readme.txt").string() + ": cannot tell the direction: the file name holds neither \"_txt\" nor \".gmf\""},
      {dir / "notes.glb",
       (dir / "notes.glb").string() + " is not a glTF file (a .glb starts with \"glTF\", a .gltf is JSON text)"},
  };
  for (const Case& c : cases) {
    // A new shell for each row, since the messages of one shared shell would pile up and the exact
    // comparison would fail from the second row on.
    FakeShell failing{false};
    EXPECT_EQ(runDrop(c.path, failing, standardKinds()), 1) << c.path;
    EXPECT_EQ(failing.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(failing.failures, std::vector<bool>{true});
  }
  // The names a successful run would have written: bad_txt.gmf loses its _txt, notes.gmf gains
  // one. A failed run must leave neither behind.
  EXPECT_FALSE(fs::exists(dir / "bad.gmf"));
  EXPECT_FALSE(fs::exists(dir / "notes_txt.gmf"));
}

// A glTF, whatever its name, goes by its first bytes: imported into the game's file beside it, with
// what the command line's import makes of it.
TEST_F(DropRun, AGltfIsImportedAndTheMessageSaysWhere) {
  // Changing into the scratch folder first lets the commands below use plain file names.
  const std::string cli = "cd \"" + dir.string() + "\" && \"" GMFKIT_CLI_PATH "\" ";
  ASSERT_EQ(std::system((cli + "export -q box.gmf -o box.glb").c_str()), 0);
  // Imported under another name, the same bytes end up in reference.gmf, and box.gmf stays free
  // for the drop to write.
  fs::copy_file(dir / "box.glb", dir / "reference.glb");
  ASSERT_EQ(std::system((cli + "import -q reference.glb 2>/dev/null").c_str()), 0);
  // The new extension says nothing about the format, so only the content can lead to the import.
  fs::rename(dir / "box.glb", dir / "box.model");
  // Overwrites the model that was exported, so the comparison with reference.gmf cannot pass on
  // the file that was already there. It also gives the import something to back up.
  std::ofstream(dir / "box.gmf", std::ios::binary) << "an older model";
  ASSERT_EQ(runDrop(dir / "box.model", shell, standardKinds()), 0);
  const std::string box = (dir / "box.gmf").string();
  ASSERT_EQ(shell.messages.size(), 1u);
  // Only the start is compared, which leaves room for further text after the replaced line.
  EXPECT_TRUE(shell.messages[0].starts_with(std::string(kImportedMessage) + box + "\nreplaced " + box +
                                            " (the old one is " + box + ".bak)"))
      << shell.messages[0];
  EXPECT_EQ(shell.failures, std::vector<bool>{false});
  EXPECT_EQ(readWholeFile(dir / "box.gmf"), readWholeFile(dir / "reference.gmf"));
  EXPECT_EQ(readWholeFile(dir / "box.gmf.bak"), "an older model");
}

}  // namespace
}  // namespace gmf::cli
