// The command line never destroys a modder's file: each case runs in a fresh copy of a small game
// folder, with its exact messages and exit code, the files it must leave as they were (compared
// byte for byte before and after) and the files it must leave behind.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "format/bytes.hpp"
#include "import/bitmaps.hpp"

// Runs the built command-line program as a separate process and checks its exit code, its two
// output streams and the files it leaves. The fixture fills a scratch folder in SetUp; gmfkit()
// runs a shell command there and returns an Outcome. SafetyTable::run takes rows of Case, refills
// the folder for each row and compares snapshots from before and after the command. Import tests
// first build their glTF through texturedModel, which uses the program's own compile, export and
// import. Tests about permissions, a terminal, links or a signal drive the fixture directly. The
// shared state is dir, so a command sees what earlier ones left.
extern char** environ;

namespace gmf {
namespace {

namespace fs = std::filesystem;

// These constants are filled before main runs, from top to bottom, so kFixtures has to stay above
// the ones that read through it.
const fs::path kFixtures = GMFKIT_FIXTURES;
const Bytes kCrate = readWholeFile(kFixtures / "cli" / "crate.gmf");
const Bytes kCrateText = readWholeFile(kFixtures / "cli" / "crate_txt.gmf");
// Differs from kCrate, which makes a replacement visible: where kMinimal stood, a compile of
// kCrateText must leave kCrate, and the backup must hold kMinimal.
const Bytes kMinimal = readWholeFile(kFixtures / "minimal.gmf");

// Puts a path in double quotes for the shell, so spaces survive. Nothing inside is escaped, so the
// path must hold no double quote, backslash, backquote or dollar sign.
std::string q(const fs::path& p) {
  std::string out = "\"";
  out.append(p.string()).append("\"");
  return out;
}

struct Outcome {
  int code;
  // Summary times are already replaced by T here, so a test can compare the whole text; err is
  // kept just as the program wrote it.
  std::string out;
  std::string err;
};

class Safety : public ::testing::Test {
 protected:
  // Tests also call TearDown and SetUp by hand to start over in mid-test, so this must work any
  // number of times and depend on nothing but the name of the running test.
  void SetUp() override {
    // The process id and the test name together keep test processes that run side by side out of
    // each other's folders. Within one test the path stays the same through every refill.
    dir = fs::temp_directory_path() /
          ("gmfkit-safety-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a killed run with the same process id may have left; a stray file would end up
    // in the snapshots.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);  // an unprivileged run must get in
    // A game folder with a shipped export older than its binary, an edited document beside a binary,
    // files that are not what their names say, and a binary cut short.
    put("game/arena.gmf", kMinimal);
    // The document beside arena.gmf is that of another model, so a compile that really replaces
    // the binary changes its bytes from kMinimal to kCrate.
    put("game/arena_txt.gmf", kCrateText);
    put("game/sub/box.gmf", kCrate);
    put("edit/cannon.gmf", kMinimal);
    put("edit/cannon_txt.gmf", kCrateText);
    put("same.gmf", kCrate);
    put("same_txt.gmf", kCrateText);
    put("cones.gmf", kCrate);
    // The name contains "_txt" without ending in "_txt.gmf", and the content is a binary.
    put("big_txture.gmf", kCrate);
    // The length is given because the text has zero bytes in it: a byte order mark of two bytes,
    // then G, M and A with two bytes each, makes 8. Without it the string would end after the G.
    put("utf16_txt.gmf", std::string("\xFF\xFEG\0M\0A\0", 8));
    put("notes_txt.gmf", "hello");
    // The first 300 bytes of the crate. A reader fails at byte 293, inside a texture, so there is
    // always something that was read before the stop.
    put("cut.gmf", kCrate.substr(0, 300));
    put("cut_txt.gmf", "my edits");
    put("game/arena.glb", "an older export");
    put("named.glb", kCrate);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Creates the parent folders as needed and replaces a file that is already there. The stream is
  // a temporary, so the bytes are flushed and the file closed before the function returns.
  void put(const fs::path& relative, std::string_view bytes) const {
    fs::create_directories((dir / relative).parent_path());
    std::ofstream(dir / relative, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Every file below dir with its bytes.
  std::map<std::string, Bytes> snapshot() const {
    // Keys are paths relative to dir, as in the tables. Folders get no entry, so an added empty
    // folder doesn't show in a comparison; a link to a regular file counts as a file with the
    // bytes of its target.
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file()) files[e.path().lexically_relative(dir).string()] = readWholeFile(e.path());
    }
    return files;
  }
  // Runs gmfkit in dir; the seconds of a summary read "T".
  Outcome gmfkit(const std::string& args, const std::string& prefix = "") const {
    // Standard error goes to a file and not to a second pipe, so the loop below can read standard
    // output to its end without the program blocking on the other stream. The file is removed
    // again before returning, which keeps it out of the snapshots.
    const fs::path err = dir / ".stderr";
    // Standard input is empty unless the arguments redirect it (the later redirection wins).
    const std::string cmd = "cd " + q(dir) + " && " + prefix + "\"" GMFKIT_CLI_PATH "\" </dev/null " + args + " 2>" + q(err);
    Outcome r{0, {}, {}};
    // The command goes through the shell, so args may hold redirections of their own, such as "-o
    // - >piped.gmf", and their relative names are resolved in dir.
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf;
    while (size_t n = fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
    // Closing comes after the pipe has been read to its end; closed earlier, a program still
    // writing could be ended by a broken pipe, and its exit code would be lost. The shell passes
    // on the code of its last command, which is the program.
    r.code = WEXITSTATUS(pclose(p));
    r.err = readWholeFile(err);
    fs::remove(err);
    // Turns "1 converted, 0 failed in 0.03 s" into "1 converted, 0 failed in T s". It is applied
    // to standard output alone, and it is static so that the pattern is compiled once.
    static const std::regex seconds(" in [0-9]+\\.[0-9]+ s");
    r.out = std::regex_replace(r.out, seconds, " in T s");
    return r;
  }

  // Starts gmfkit with args (the program first), waits until it writes in dir/big, and stops it
  // with SIGINT.
  void interruptedRun(const std::vector<std::string>& args) const;

  // Absolute path of the scratch folder, empty until SetUp has run. The tables name files relative
  // to it.
  fs::path dir;
};

// One row of a table: a command line and what must hold afterwards. The rows fill the fields by
// position, so a new field belongs at the end or every row has to change.
struct Case {
  std::string args;
  int code;
  std::string out;
  std::string err;
  // These must exist before the command runs; a name that isn't there ends the table with a
  // failure, so a misspelt entry can't pass unnoticed.
  std::vector<std::string> untouched;                  // bytes as before
  std::vector<std::pair<std::string, Bytes>> written;  // bytes afterwards
  // Neither a file nor a folder may have this name afterwards.
  std::vector<std::string> absent;
};

// Adds the table runner to the fixture. Rows are independent of each other because the folder is
// refilled before each, so they can be reordered; what follows a table in a test works on the
// folder as the last row left it.
class SafetyTable : public Safety {
 public:
  // prepare adds to the fresh folder of each case. What an import says of its model (`said`, each
  // line after "NAME: ") is the import library's to test: those lines, and the count of files with
  // warnings in the summary, are left out of the comparison.
  void run(const std::vector<Case>& cases, const std::function<void()>& prepare = {},
           const std::vector<std::string>* said = nullptr) {
    // The order matters: refill, prepare, take the first snapshot, run, take the second. Files
    // made by prepare are therefore part of the state before the command and may be listed as
    // untouched.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args);
      TearDown();
      SetUp();
      if (prepare) prepare();
      const auto before = snapshot();
      Outcome r = gmfkit(c.args);
      if (said) {
        std::string err;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);) {
          // A line is dropped when it ends in a known remark and ".gl" occurs before that remark
          // begins, that is, in the file name. With the remark "abc", "a/scene.glb: abc" has 16
          // characters, the remark begins at 13 and ".gl" is found at 7, so it goes. The
          // subtraction can't wrap round, since ends_with has already shown that the line is
          // longer than the remark.
          const bool saidOfTheModel = std::any_of(said->begin(), said->end(), [&](const std::string& s) {
            return line.ends_with(": " + s) && line.find(".gl") < line.size() - s.size();
          });
          // getline takes the line end off, so it is put back; the expected texts contain it.
          if (!saidOfTheModel) err += line + "\n";
        }
        r.err = err;
        // Removes " (2 with warnings)" together with its leading space, so the rest of the summary
        // reads as it would without warnings.
        static const std::regex warned(" \\([0-9]+ with warnings\\)");
        r.out = std::regex_replace(r.out, warned, "");
      }
      EXPECT_EQ(r.code, c.code);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
      const auto after = snapshot();
      for (const std::string& f : c.untouched) {
        // An assertion and not an expectation: before.at would throw on the next line for a
        // missing name. It leaves run at once, so the remaining rows are not tried.
        ASSERT_TRUE(before.count(f)) << f;
        EXPECT_TRUE(after.count(f) && after.at(f) == before.at(f)) << f << " was changed";
      }
      // count comes first so that a file that was never written is reported as a failure and
      // doesn't make at throw.
      for (const auto& [f, bytes] : c.written) EXPECT_TRUE(after.count(f) && after.at(f) == bytes) << f;
      // Asks the disk and not the snapshot, because the snapshot has no entries for folders and
      // some rows name one, such as "nothere".
      for (const std::string& f : c.absent) EXPECT_FALSE(fs::exists(dir / f)) << f;
    }
  }
};

// Six files, not the whole folder: the binaries and documents under game and edit, and the edited
// document beside the cut binary. Rows that are refused before any work use it to show that
// neither form of a model was touched.
const std::vector<std::string> kEverything = {"game/arena.gmf", "game/arena_txt.gmf", "game/sub/box.gmf",
                                              "edit/cannon.gmf", "edit/cannon_txt.gmf", "cut_txt.gmf"};

TEST_F(SafetyTable, CommandsAreWords) {
  // Mistakes in the command line end with code 2, and the message goes to standard error with
  // nothing on standard output. Most rows name real files or folders as well, so a misspelt
  // command that fell back to converting its arguments would be caught by kEverything.
  run({
      {"decompil edit/cannon_txt.gmf", 2, "", "gmfkit: 'decompil' is not a command (did you mean 'decompile'?)\n",
       kEverything, {}, {}},
      {"comple -r game", 2, "", "gmfkit: 'comple' is not a command (did you mean 'compile'?)\n", kEverything, {}, {}},
      {"-j 2 veryfy game", 2, "", "gmfkit: 'veryfy' is not a command (did you mean 'verify'?)\n", kEverything, {}, {}},
      {"frobnicate", 2, "", "gmfkit: 'frobnicate' is not a command, nor a file or folder (gmfkit help lists the commands)\n",
       kEverything, {}, {}},
      {"help frobnicate", 2, "", "gmfkit: 'frobnicate' is not a command (gmfkit help lists the commands)\n", {}, {}, {}},
      {"-V", 0, "gmfkit " GMFKIT_VERSION "\n", "", {}, {}, {}},
      {"-r game", 2, "",
       "gmfkit: -r needs the direction: gmfkit decompile -r FOLDER, gmfkit compile -r FOLDER or gmfkit import -r "
       "FOLDER\n",
       kEverything, {}, {}},
      {"-j abc edit/cannon.gmf", 2, "", "--jobs: abc is not a number\nRun with --help for more information.\n",
       kEverything, {}, {}},
      // A command's option before the command: its value is not taken for a file to convert.
      {"-o edit/cannon_txt.gmf edit/cannon.gmf", 2, "",
       "gmfkit: -o goes after the command, as in gmfkit decompile FILE -o ... (gmfkit help COMMAND lists a command's "
       "options)\n",
       kEverything, {}, {}},
      {"-rf game", 2, "",
       "gmfkit: -rf needs the direction: gmfkit decompile -r FOLDER, gmfkit compile -r FOLDER or gmfkit import -r "
       "FOLDER\n",
       kEverything, {}, {}},
      {"decompile -j 0 game", 2, "", "--jobs: 0 is not between 1 and 4096\nRun with --help for more information.\n",
       kEverything, {}, {}},
      {"export -j abc game", 2, "", "--jobs: abc is not a number\nRun with --help for more information.\n",
       kEverything, {}, {}},
  });
  // Both ways to ask for help must print the same text. Equality alone would also hold if both
  // printed nothing, so the usage line with the command's name is looked for too.
  for (const char* sub : {"compile", "decompile", "verify", "info", "diff", "generate", "export", "import"}) {
    const Outcome viaHelp = gmfkit(std::string("help ") + sub);
    const Outcome viaFlag = gmfkit(std::string(sub) + " --help");
    EXPECT_EQ(viaHelp.code, 0) << sub;
    EXPECT_EQ(viaHelp.out, viaFlag.out) << sub;
    EXPECT_NE(viaHelp.out.find(std::string("Usage: gmfkit ") + sub), std::string::npos) << viaHelp.out;
  }
}

// Converting both would make each file the other's destination, and the result would depend on
// which came first. The two count as two failures, the message names them binary first whatever
// the order of the arguments, and a path written as "edit/./cannon.gmf" is still recognised while
// being printed as typed.
TEST_F(SafetyTable, BothFormsOfOneModelAreNeverConvertedInOneRun) {
  const char* pair = "edit/cannon.gmf and edit/cannon_txt.gmf are the two forms of one model; convert one of them\n";
  run({
      {"edit/cannon.gmf edit/cannon_txt.gmf", 1, "0 converted, 2 failed in T s\n", pair, kEverything, {}, {}},
      {"edit/cannon_txt.gmf edit/cannon.gmf", 1, "0 converted, 2 failed in T s\n", pair, kEverything, {}, {}},
      {"edit/./cannon.gmf edit/cannon_txt.gmf", 1, "0 converted, 2 failed in T s\n",
       "edit/./cannon.gmf and edit/cannon_txt.gmf are the two forms of one model; convert one of them\n", kEverything,
       {}, {}},
      // Other files of the run go ahead.
      {"edit/cannon.gmf edit/cannon_txt.gmf game/sub/box.gmf", 1, "1 converted, 2 failed in T s\n", pair,
       kEverything, {{"game/sub/box_txt.gmf", kCrateText}}, {}},
  });
}

TEST_F(SafetyTable, FolderRunsKeepWhatExists) {
  run({
      {"decompile -r game", 0,
       "game/arena_txt.gmf exists; not replaced (use --force)\n"
       "1 converted, 1 not replaced (they exist; --force replaces them), 0 failed in T s\n",
       "", kEverything, {{"game/sub/box_txt.gmf", kCrateText}}, {}},
      {"compile -r game", 0,
       "game/arena.gmf exists; not replaced (use --force)\n"
       "0 converted, 1 not replaced (they exist; --force replaces them), 0 failed in T s\n",
       "", kEverything, {}, {"game/arena.gmf.bak"}},
      {"compile -r game --force", 0,
       "replaced game/arena.gmf (the old one is game/arena.gmf.bak)\n1 converted, 0 failed in T s\n", "",
       {"game/arena_txt.gmf"}, {{"game/arena.gmf", kCrate}, {"game/arena.gmf.bak", kMinimal}}, {}},
      // Several folders under -o: each tree under its folder's own name, to be copied back as it is.
      {"decompile -r game/sub edit -o docs", 0, "2 converted, 0 failed in T s\n", "", kEverything,
       {{"docs/sub/box_txt.gmf", kCrateText}}, {"docs/box_txt.gmf"}},
      {"compile -r game -o game", 0,
       "game/arena.gmf exists; not replaced (use --force)\n"
       "0 converted, 1 not replaced (they exist; --force replaces them), 0 failed in T s\n",
       "", kEverything, {}, {}},
  });
}

TEST_F(SafetyTable, ExportsFollowTheSameRules) {
  const std::vector<std::string> untouched = {"game/arena.gmf", "game/sub/box.gmf", "game/arena.glb"};
  run({
      {"export -r game", 0,
       "game/arena.glb exists; not replaced (use --force)\n"
       "1 exported, 1 not replaced (they exist; --force replaces them), 0 failed in T s\n",
       "", untouched, {}, {"game/arena.glb.bak"}},
      {"export -r game --force", 0,
       "replaced game/arena.glb (the old one is game/arena.glb.bak)\n2 exported, 0 failed in T s\n", "",
       {"game/arena.gmf"}, {{"game/arena.glb.bak", "an older export"}}, {}},
      {"export -r game --force --no-backup", 0, "2 exported, 0 failed in T s\n", "", {"game/arena.gmf"}, {},
       {"game/arena.glb.bak"}},
      // A file named by itself replaces its export, as a compile replaces its binary.
      {"export game/arena.gmf", 0, "replaced game/arena.glb (the old one is game/arena.glb.bak)\n", "",
       {"game/arena.gmf"}, {{"game/arena.glb.bak", "an older export"}}, {}},
      {"export cut.gmf", 1, "",
       "cut.gmf: at byte 293 (in *MATERIAL_LIST > *MATERIAL \"Wood\" > *TEXTURE_LIST > *TEXTURE \"Grain\"): "
       "*** ERROR - UNEXPECTED END OF FILE ***; nothing written\n",
       {"cut.gmf"}, {}, {"cut.glb"}},
      {"export game/arena.glb", 1, "",
       "game/arena.glb is a glTF file already: export reads binary GMF files and documents\n",
       untouched, {}, {}},
      // A binary with a .glb name would be its own destination.
      {"export named.glb", 1, "", "named.glb: the destination is the source\n", {"named.glb"}, {}, {"named.glb.bak"}},
      {"export game/arena.gmf -o nothere/arena.glb", 1, "", "nothere/arena.glb: the folder nothere does not exist\n",
       untouched, {}, {"nothere"}},
  });
}

// A 2 x 2 bitmap, and the same pixels in another form (no resolution, as many programs write a BMP).
Bytes checkerBitmap(uint8_t red) {
  std::string why;
  return gltfimport::encodeBitmap(
      {"checker.bmp", 2, 2, false, {red, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}}, why);
}
// 200 and 10 only have to differ from each other: one is the model's own bitmap, the other the one
// that is in its way.
const Bytes kChecker = checkerBitmap(200);
const Bytes kCheckerOtherForm = kChecker.substr(0, 38) + std::string(8, '\0') + kChecker.substr(46);
const Bytes kCheckerOtherPixels = checkerBitmap(10);

// A model with a textured mesh exported with `checker` as its bitmap: the glTF a modder brings back
// from Blender (as a .glb, and as a .gltf with the files beside it), and what importing it by itself
// makes: the binary, the document, the bitmap's name and bytes in maps/, and what the import says of
// the model (each line after "NAME: "), which is the import library's to test.
struct Model {
  Bytes glb;
  // Keyed by the bare file name, so a test can put the whole set into a folder of its choice by
  // adding a prefix.
  std::map<std::string, Bytes> gltf;
  Bytes binary;
  Bytes document;
  // The name without its folder; tests put "maps/" and the model's folder in front of it.
  std::string bitmap;
  Bytes bitmapBytes;
  std::vector<std::string> said;
};
// Makes the model by running the program itself: compile the document, export it as .glb and as
// .gltf, then import the .glb again as a binary and as a document. Tests compare later imports
// with these results, so they check that an import is the same everywhere, not that its content is
// right. The checks are expectations because a function that returns a value can't use gtest's
// ASSERT macros.
Model texturedModel(const Bytes& checker) {
  // One name for the whole process: a second call clears and reuses the folder. That works because
  // a Model holds bytes, not paths, and calls follow one another.
  const fs::path scratch = fs::temp_directory_path() / ("gmfkit-safety-model-" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  fs::create_directories(scratch / "maps");
  fs::create_directories(scratch / "gltf");
  fs::create_directories(scratch / "imported");
  fs::copy_file(kFixtures / "export" / "scene_txt.gmf", scratch / "scene_txt.gmf");
  // The bitmap's name has a space in it. The stream is a temporary, so the file is closed before
  // the export reads it.
  std::ofstream(scratch / "maps/checker tile.bmp", std::ios::binary) << checker;
  const std::string exe = "cd " + q(scratch) + " && \"" GMFKIT_CLI_PATH "\" ";
  EXPECT_EQ(std::system((exe + "compile -q scene_txt.gmf").c_str()), 0);
  EXPECT_EQ(std::system((exe + "export -q scene.gmf").c_str()), 0);
  EXPECT_EQ(std::system((exe + "export -q scene.gmf -o gltf/scene.gltf").c_str()), 0);
  // The import works on a copy in a folder of its own. Beside the original it would find the
  // compiled scene.gmf and the source bitmap in maps/, and the results would no longer be those of
  // an import into an empty place.
  fs::copy_file(scratch / "scene.glb", scratch / "imported/scene.glb");
  // What the import writes to standard error lands in the file said, inside scratch because of the
  // cd in front; the second import makes the document, and its messages are thrown away.
  EXPECT_EQ(std::system((exe + "import imported/scene.glb 2>said").c_str()), 0);
  EXPECT_EQ(std::system((exe + "import -q imported/scene.glb -o imported/scene_txt.gmf 2>/dev/null").c_str()), 0);
  Model m{readWholeFile(scratch / "scene.glb"), {}, readWholeFile(scratch / "imported/scene.gmf"),
          readWholeFile(scratch / "imported/scene_txt.gmf"), {}, {}, {}};
  for (const auto& e : fs::directory_iterator(scratch / "gltf")) {
    m.gltf[e.path().filename().string()] = readWholeFile(e.path());
  }
  // Expects a single bitmap in maps/: with several, the name and bytes of whichever came last
  // would be kept. With none, the name stays empty and the check below fails.
  for (const auto& e : fs::directory_iterator(scratch / "imported/maps")) {
    m.bitmap = e.path().filename().string();
    m.bitmapBytes = readWholeFile(e.path());
  }
  std::ifstream said(scratch / "said");
  // Takes the file name off, since tests import the model under other names. "imported/scene.glb:
  // abc" is kept as "abc", which run then recognises in "blender/scene.glb: abc" too.
  const std::string name = "imported/scene.glb: ";
  for (std::string line; std::getline(said, line);) {
    if (line.starts_with(name)) m.said.push_back(line.substr(name.size()));
  }
  fs::remove_all(scratch);
  EXPECT_FALSE(m.bitmap.empty()) << "the model's bitmap was not written";
  // The tab before the name and the line end after it make this a match of the whole name; a
  // longer name that merely contains it doesn't count.
  EXPECT_NE(m.document.find("*BITMAP\t" + m.bitmap + "\r\n"), std::string::npos)
      << m.bitmap << " is named by no material: the game would look for another file";
  return m;
}

TEST_F(SafetyTable, ImportsFollowTheSameRules) {
  // Built once for the whole table, as it takes several runs of the program; prepare then only
  // writes the bytes out again for each row.
  const Model model = texturedModel(kChecker);
  const std::string bitmap = "blender/maps/" + model.bitmap;
  const std::string fresh = "blender/fresh/maps/" + model.bitmap;
  // A model brought back beside an older binary whose maps/ holds its bitmap in another form, one
  // brought back into a folder of its own, one as a .gltf with its files, and a file that is not
  // what its name says.
  const auto prepare = [&] {
    put("blender/scene.glb", model.glb);
    put("blender/scene.gmf", kMinimal);
    // Overwrites bytes 38 to 45, the two resolution fields of a BMP header with four bytes each,
    // by zeros. The length and the pixels stay the same, so the import has to compare pixels, not
    // bytes, to see that nothing needs replacing.
    put(bitmap, model.bitmapBytes.substr(0, 38) + std::string(8, '\0') + model.bitmapBytes.substr(46));
    put("blender/fresh/scene.glb", model.glb);
    put("docs/edit_txt.glb", model.glb);
    put("notes.glb", "hello");
    for (const auto& [name, bytes] : model.gltf) put("separate/" + name, bytes);
    put("separate/scene.glb", model.glb);
  };
  // The bitmap is in this list in its other form, so a rewrite with the same pixels would still
  // show as a change.
  const std::vector<std::string> untouched = {"blender/scene.glb", bitmap, "blender/fresh/scene.glb"};
  const std::string replaced = "replaced blender/scene.gmf (the old one is blender/scene.gmf.bak)\n";
  // A .glb named without a command is imported too. In "import -r blender" the model with an older
  // binary is kept back and the one in fresh goes ahead: 1 imported, 1 not replaced. In separate,
  // scene.glb and scene.gltf lead to the same scene.gmf, so one is imported and the other fails
  // with the name of the first. Under -o out the tree below blender is repeated, giving
  // out/scene.gmf and out/fresh/scene.gmf.
  run(
      {
          // The same pixels in another form are left as they are; the model is replaced, as a compile replaces it.
          {"import blender/scene.glb", 0, replaced, "", untouched,
           {{"blender/scene.gmf", model.binary}, {"blender/scene.gmf.bak", kMinimal}}, {bitmap + ".bak"}},
          {"blender/scene.glb", 0, replaced, "", untouched, {{"blender/scene.gmf", model.binary}}, {}},
          {"separate/scene.gltf", 0, "", "", {"separate/scene.gltf"},
           {{"separate/scene.gmf", model.binary}, {"separate/maps/" + model.bitmap, model.bitmapBytes}}, {}},
          {"import blender/fresh/scene.glb --no-backup", 0, "", "", untouched,
           {{"blender/fresh/scene.gmf", model.binary}, {fresh, model.bitmapBytes}}, {}},
          {"import blender/scene.glb -o blender/scene_txt.gmf", 0, "", "", {"blender/scene.gmf"},
           {{"blender/scene_txt.gmf", model.document}}, {}},
          // The export of a document comes back as one, by the name rule.
          {"import docs/edit_txt.glb", 0, "", "", {}, {{"docs/edit_txt.gmf", model.document}}, {}},
          {"import blender/scene.glb -o - >piped.gmf", 0, "",
           "blender/scene.glb: 1 bitmap not written: standard output has no maps/ folder (name the destination "
           "with -o to have them)\n",
           {"blender/scene.gmf"}, {{"piped.gmf", model.binary}}, {}},
          {"import -r blender", 0,
           "blender/scene.gmf exists; not replaced (use --force)\n"
           "1 imported, 1 not replaced (they exist; --force replaces them), 0 failed in T s\n",
           "", {"blender/scene.gmf"}, {{"blender/fresh/scene.gmf", model.binary}, {fresh, model.bitmapBytes}},
           {"blender/scene.gmf.bak"}},
          {"import -r blender --force", 0, replaced + "2 imported, 0 failed in T s\n", "", untouched,
           {{"blender/scene.gmf", model.binary}, {"blender/scene.gmf.bak", kMinimal}}, {}},
          {"import -r blender --force --no-backup -o out", 0, "2 imported, 0 failed in T s\n", "", untouched,
           {{"out/scene.gmf", model.binary}, {"out/fresh/scene.gmf", model.binary},
            {"out/maps/" + model.bitmap, model.bitmapBytes}},
           {}},
          // A .glb and a .gltf of one model in one folder: one destination, written once.
          {"import -r separate", 1, "1 imported, 1 failed in T s\n",
           "separate/scene.gltf: the destination separate/scene.gmf is also that of separate/scene.glb; not "
           "imported\n",
           {"separate/scene.gltf"}, {{"separate/scene.gmf", model.binary}}, {}},
          // Both would be about one model: neither is worked on.
          {"blender/scene.glb blender/scene.gmf", 1, "",
           "gmfkit: blender/scene.glb and blender/scene.gmf are both about blender/scene.gmf; name one of them\n",
           {"blender/scene.gmf"}, {}, {"blender/scene_txt.gmf"}},
      },
      prepare, &model.said);
}

TEST_F(SafetyTable, ImportRefusals) {
  const Model model = texturedModel(kChecker);
  const auto prepare = [&] {
    put("blender/scene.glb", model.glb);
    put("notes.glb", "hello");
    // Starts like a glTF document and stops inside an open array, so it is JSON text that can't be
    // parsed to its end.
    put("broken.gltf", "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [");
  };
  const std::string notGltf = "notes.glb is not a glTF file (a .glb starts with \"glTF\", a .gltf is JSON text)\n";
  // The exit code tells two kinds of refusal apart: 2 when the command line itself can't be
  // carried out, such as a folder without -r or several files for one -o name, and 1 when a named
  // file is missing, is of the wrong kind or fails while others go ahead. The absent lists hold
  // the file that each command would have made.
  run(
      {
          {"import notes.glb", 1, "", notGltf, {"notes.glb"}, {}, {"notes.gmf"}},
          {"notes.glb", 1, "", notGltf, {"notes.glb"}, {}, {"notes.gmf"}},
          {"import game/arena.gmf", 1, "",
           "game/arena.gmf is a binary GMF file (it starts with \"GMI\"): import reads glTF; gmfkit export makes one\n",
           kEverything, {}, {}},
          {"import edit/cannon_txt.gmf", 1, "",
           "edit/cannon_txt.gmf is an ASCII GMF document (it starts with \"GMA\"): import reads glTF; gmfkit "
           "compile makes its binary\n",
           kEverything, {}, {}},
          {"import missing.glb", 1, "", "missing.glb: no such file or folder\n", kEverything, {}, {}},
          {"import", 2, "", "import: name the glTF files to import (.glb, .gltf), or folders with -r\n", kEverything,
           {}, {}},
          {"import - -o x.gmf", 2, "",
           "import: \"-\" (standard input) is not for import: a .gltf finds its files beside it; name the file\n",
           kEverything, {}, {"x.gmf"}},
          {"import blender/scene.glb -o blender/again.glb", 2, "",
           "blender/again.glb: the destination is the game's file: NAME.gmf, or NAME_txt.gmf for the document\n",
           {"blender/scene.glb"}, {}, {"blender/again.glb"}},
          {"import blender/scene.glb -o edited", 2, "",
           "edited: the destination is the game's file: NAME.gmf, or NAME_txt.gmf for the document (a new folder's "
           "name ends in /)\n",
           {"blender/scene.glb"}, {}, {"edited"}},
          {"import blender", 2, "", "blender: is a folder; add -r to work through it\n", {"blender/scene.glb"}, {}, {}},
          {"import -r blender notes.glb -o one.gmf", 2, "",
           "one.gmf: -o names a file, but several files need an output folder\n", {"blender/scene.glb"}, {},
           {"one.gmf"}},
          // The others of the run go ahead.
          {"import blender/scene.glb notes.glb", 1, "1 imported, 1 failed in T s\n", notGltf, {},
           {{"blender/scene.gmf", model.binary}}, {"notes.gmf"}},
      },
      prepare, &model.said);
  // Broken JSON: the import says what is wrong, naming the file, and nothing is written.
  const Outcome r = gmfkit("import broken.gltf");
  EXPECT_EQ(r.code, 1);
  // Only the two ends of the message are fixed, the file's name and the promise that nothing was
  // written; the wording between them is left open.
  EXPECT_TRUE(r.err.starts_with("broken.gltf: ") && r.err.ends_with("; nothing written\n")) << r.err;
  // Exactly one line end, so the reason is a single line however the parse failed.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(fs::exists(dir / "broken.gmf"));
}

TEST_F(SafetyTable, ImportedBitmaps) {
  const Model model = texturedModel(kChecker);
  // Bytes as an import writes them, but with another first pixel. They are put under the first
  // model's bitmap name, which makes the two meet in one place.
  const Bytes other = texturedModel(kCheckerOtherPixels).bitmapBytes;
  const std::string bitmap = "blender/maps/" + model.bitmap;
  const std::string fresh = "blender/fresh/maps/" + model.bitmap;
  const auto prepare = [&] {
    put("blender/scene.glb", model.glb);
    put(bitmap, other);
    put("blender/fresh/scene.glb", model.glb);
    put(fresh, other);
    put("blocked/scene.glb", model.glb);
    // A regular file named maps, so the folder for the bitmaps can't be created.
    put("blocked/maps", "a file where the folder would be");
    put("taken/scene.glb", model.glb);
    put("taken/scene.gmf", kMinimal);
    // put creates parent folders, so this makes a folder with the bitmap's own name and an empty
    // file in it.
    put("taken/maps/" + model.bitmap + "/a folder where the bitmap would be", "");
  };
  // A model named by itself replaces a bitmap with other pixels and keeps the old one as .bak; a
  // folder run leaves it, still imports the model and still ends with 0, but says so on standard
  // error. When the bitmap can't be placed at all, the model isn't written either: taken/scene.gmf
  // keeps its bytes and gets no backup, so the obstacle has to be found before the first file is
  // replaced.
  run(
      {
          // Other pixels: replaced like any destination.
          {"import blender/scene.glb", 0, "replaced " + bitmap + " (the old one is " + bitmap + ".bak)\n", "", {fresh},
           {{"blender/scene.gmf", model.binary}, {bitmap, model.bitmapBytes}, {bitmap + ".bak", other}}, {}},
          // A folder run keeps them, and says that the model's bitmap did not come along.
          {"import -r blender", 0, "2 imported, 0 failed in T s\n",
           fresh + " exists with other pixels; not replaced (use --force)\n" + bitmap +
               " exists with other pixels; not replaced (use --force)\n",
           {bitmap, fresh}, {{"blender/scene.gmf", model.binary}, {"blender/fresh/scene.gmf", model.binary}},
           {bitmap + ".bak"}},
          // Nothing is written unless all of it can be.
          {"import blocked/scene.glb", 1, "", "blocked/maps is not a folder; nothing written\n", {"blocked/maps"}, {},
           {"blocked/scene.gmf"}},
          {"import taken/scene.glb", 1, "",
           "taken/maps/" + model.bitmap + " is a folder, where the bitmap " + model.bitmap + " would go; nothing written\n", {"taken/scene.gmf"}, {},
           {"taken/scene.gmf.bak"}},
      },
      prepare, &model.said);
}

// Two models of one folder whose bitmaps share a name: the second may not undo the first's pixels.
TEST_F(SafetyTable, OneRunNeverPutsTwoBitmapsInOneFile) {
  const Model model = texturedModel(kChecker);
  const Bytes b = texturedModel(kCheckerOtherPixels).glb;
  // With -j 1 the files are taken one after another, a.glb first, which is what lets the expected
  // message say whose pixels are there. With -j 4 the order is open, but both models bring the
  // same pixels, so the outcome doesn't depend on it and no .bak may appear.
  run(
      {
          {"import -r two -j 1", 1, "1 imported, 1 failed in T s\n",
           "two/maps/" + model.bitmap +
               ": two/a.glb has put other pixels there in this run; two/b.glb is not imported (import it by itself "
               "to replace them)\n",
           {}, {{"two/a.gmf", model.binary}, {"two/maps/" + model.bitmap, model.bitmapBytes}}, {"two/b.gmf"}},
          // The same pixels are written once.
          {"import -r same -j 4", 0, "2 imported, 0 failed in T s\n", "", {},
           {{"same/a.gmf", model.binary}, {"same/b.gmf", model.binary}, {"same/maps/" + model.bitmap, model.bitmapBytes}},
           {"same/maps/" + model.bitmap + ".bak"}},
      },
      [&] {
        put("two/a.glb", model.glb);
        put("two/b.glb", b);
        put("same/a.glb", model.glb);
        put("same/b.glb", model.glb);
      },
      &model.said);
}

TEST_F(SafetyTable, AReplacedFileIsKeptAsItsBackup) {
  // A file named by itself replaces its destination without --force, with or without the word
  // compile and also when the document comes from standard input. The line about the backup is
  // printed only when there is one: --no-backup and an unchanged result both give empty output.
  run({
      {"compile edit/cannon_txt.gmf", 0, "replaced edit/cannon.gmf (the old one is edit/cannon.gmf.bak)\n", "",
       {"edit/cannon_txt.gmf"}, {{"edit/cannon.gmf", kCrate}, {"edit/cannon.gmf.bak", kMinimal}}, {}},
      {"edit/cannon_txt.gmf", 0, "replaced edit/cannon.gmf (the old one is edit/cannon.gmf.bak)\n", "",
       {"edit/cannon_txt.gmf"}, {{"edit/cannon.gmf", kCrate}, {"edit/cannon.gmf.bak", kMinimal}}, {}},
      {"compile edit/cannon_txt.gmf --no-backup", 0, "", "", {"edit/cannon_txt.gmf"}, {{"edit/cannon.gmf", kCrate}},
       {"edit/cannon.gmf.bak"}},
      {"compile - -o edit/cannon.gmf < edit/cannon_txt.gmf", 0,
       "replaced edit/cannon.gmf (the old one is edit/cannon.gmf.bak)\n", "", {"edit/cannon_txt.gmf"},
       {{"edit/cannon.gmf", kCrate}, {"edit/cannon.gmf.bak", kMinimal}}, {}},
      // The same bytes replace nothing and keep no backup.
      {"compile same_txt.gmf", 0, "", "", {"same.gmf", "same_txt.gmf"}, {}, {"same.gmf.bak"}},
  });
  // One generation: the next backup takes the place of the last.
  put("edit/cannon.gmf.bak", "older");
  // The last row left edit/cannon.gmf as SetUp wrote it, so this compile moves kMinimal into the
  // backup. The text "older" has to be gone; no second, numbered copy is looked for.
  ASSERT_EQ(gmfkit("compile edit/cannon_txt.gmf").code, 0);
  EXPECT_EQ(readWholeFile(dir / "edit/cannon.gmf.bak"), kMinimal);
}

TEST_F(SafetyTable, AStoppedDecompileKeepsAnExistingDocument) {
  // The common beginning of the expected messages. What follows it depends on the destination: an
  // existing document is kept and a partial one goes beside it, while a new destination takes the
  // text itself.
  const std::string stop =
      "cut.gmf: at byte 293 (in *MATERIAL_LIST > *MATERIAL \"Wood\" > *TEXTURE_LIST > *TEXTURE \"Grain\"): "
      "*** ERROR - UNEXPECTED END OF FILE ***";
  // The partial's name is formed by putting ".partial" before the extension: cut_txt.gmf gives
  // cut_txt.partial.gmf. With fresh_txt.gmf there is nothing to protect, so no partial may appear.
  run({
      {"decompile cut.gmf", 1, "",
       stop + "; what was read before is in cut_txt.partial.gmf (cut_txt.gmf is left as it was)\n",
       {"cut_txt.gmf"}, {}, {"cut_txt.gmf.bak"}},
      {"decompile cut.gmf -o fresh_txt.gmf", 1, "", stop + "; the document holds what was read before\n",
       {"cut_txt.gmf"}, {}, {"fresh_txt.partial.gmf"}},
      {"decompile - -o cut_txt.gmf < cut.gmf", 1, "",
       ("<stdin>: at byte 293 (in *MATERIAL_LIST > *MATERIAL \"Wood\" > *TEXTURE_LIST > *TEXTURE \"Grain\"): "
        "*** ERROR - UNEXPECTED END OF FILE ***; what was read before is in cut_txt.partial.gmf (cut_txt.gmf is "
        "left as it was)\n"),
       {"cut_txt.gmf"}, {}, {}},
  });
  // A device is written as it is: nothing goes beside /dev/null.
  run({{"decompile cut.gmf -o /dev/null", 1, "", stop + "; the document holds what was read before\n",
        {"cut_txt.gmf"}, {}, {}}});
  EXPECT_FALSE(fs::exists("/dev/null.partial"));
  // A linked document keeps its partial beside the file it links to, where the message says it is.
  for (const char* args : {"decompile cut.gmf -o linked_txt.gmf", "decompile - -o linked_txt.gmf < cut.gmf"}) {
    SCOPED_TRACE(args);
    // Starts over for each command: both write the same partial, and the one from the first run
    // would let the second pass without writing any.
    TearDown();
    SetUp();
    put("store/linked_txt.gmf", "edited");
    // The link's text is relative and is resolved from the link's own folder, which is dir.
    fs::create_symlink("store/linked_txt.gmf", dir / "linked_txt.gmf");
    const Outcome r = gmfkit(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.ends_with(
        "; what was read before is in store/linked_txt.partial.gmf (linked_txt.gmf is left as it was)\n"))
        << r.err;
    // Checked through the target's own path, so the edits must have survived in the linked file
    // and not just behind the name of the link.
    EXPECT_EQ(readWholeFile(dir / "store/linked_txt.gmf"), "edited");
    EXPECT_TRUE(fs::is_regular_file(dir / "store/linked_txt.partial.gmf"));
  }
  TearDown();
  SetUp();
  ASSERT_EQ(gmfkit("decompile cut.gmf").code, 1);
  const Bytes kept = readWholeFile(dir / "cut_txt.partial.gmf");
  EXPECT_FALSE(kept.empty());
  // compare gives 0 for equal text. Just the first 40 characters are held against the whole
  // document, since reading stopped at byte 293 and the partial can match only a beginning of it.
  EXPECT_EQ(kCrateText.compare(0, 40, kept, 0, 40), 0) << "the partial document starts as the whole one";
}

TEST_F(SafetyTable, MessagesSayWhatHappened) {
  // In the diff row the cut file is an exact beginning of the whole one, so the count is the
  // difference in length: 585 - 300 = 285. Positions count from 1, which is why the first byte
  // found only in the longer file is 301 and why "--start 0" is refused. "--amount 0" is accepted
  // and still gives the full count.
  run({
      {"compile cones.gmf", 1, "", "cones.gmf is a binary GMF file (it starts with \"GMI\"): decompile it\n",
       {"cones.gmf"}, {}, {"cones.gmf.gmf"}},
      {"compile utf16_txt.gmf", 1, "", "utf16_txt.gmf is UTF-16 text: save it as ANSI or UTF-8\n", {"utf16_txt.gmf"},
       {}, {"utf16.gmf"}},
      {"notes_txt.gmf", 1, "", "notes_txt.gmf is not a GMF document (it does not start with \"GMA\")\n",
       {"notes_txt.gmf"}, {}, {"notes.gmf"}},
      {"decompile edit/cannon_txt.gmf -o x_txt.gmf", 1, "",
       "edit/cannon_txt.gmf is an ASCII GMF document (it starts with \"GMA\"): compile it\n", kEverything, {},
       {"x_txt.gmf"}},
      // The first bytes decide when the name says otherwise.
      {"big_txture.gmf", 0, "", "", {"big_txture.gmf"}, {{"big_txture_txt.gmf", kCrateText}}, {}},
      {"decompile -r missing", 1, "", "missing: no such file or folder\n", kEverything, {}, {}},
      {"info game", 1, "", "game is a folder\n", {}, {}, {}},
      {"diff game cones.gmf", 1, "", "game is a folder\n", {}, {}, {}},
      {"verify nothing.gmf", 1, "0 of 1 byte-exact, 1 cannot be verified\n", "nothing.gmf: no such file or folder\n", {}, {}, {}},
      {"compile edit/cannon_txt.gmf --reference nothere.gmf", 2, "", "--reference: nothere.gmf: no such file or folder\n",
       kEverything, {}, {}},
      {"diff cones.gmf big_txture.gmf --start 0", 2, "", "--start: 0 is less than 1\nRun with --help for more information.\n",
       {}, {}, {}},
      {"diff cones.gmf big_txture.gmf --amount -1", 2, "",
       "--amount: -1 is less than 0\nRun with --help for more information.\n", {}, {}, {}},
      {"diff cut.gmf cones.gmf --amount 0", 1,
       "285 Differences\ncut.gmf has 300 bytes, cones.gmf 585; from position 301 on only the longer one has bytes\n", "",
       {}, {}, {}},
      {"generate --vertices 10", 2, "", "generate: name the file to write with -o FILE\n", {}, {}, {}},
  });
}

// The prefix that runs a command as an ordinary user, where permissions hold (the superuser reads everything).
std::string asUser() { return ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : ""; }

TEST_F(Safety, UnreadableFilesAndFoldersSayWhy) {
  // Without setpriv a superuser run can't give up its rights, and every read below would succeed.
  if (::geteuid() == 0 && std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv";
  fs::permissions(dir / "cones.gmf", fs::perms::none);
  fs::create_directories(dir / "game/locked");
  fs::permissions(dir / "game/locked", fs::perms::none);
  // The unreadable file is added at the end of each, so "diff cut.gmf" becomes "diff cut.gmf
  // cones.gmf" and fails on its second file.
  for (const char* sub : {"info", "verify", "decompile -o out_txt.gmf", "diff cut.gmf"}) {
    const Outcome r = gmfkit(std::string(sub) + " cones.gmf", asUser());
    EXPECT_EQ(r.code, 1) << sub;
    EXPECT_EQ(r.err, "cannot read cones.gmf: Permission denied\n") << sub;
  }
  fs::permissions(dir, fs::perms::all, fs::perm_options::add);
  // A destination that cannot be written is named, in every subcommand that writes.
  fs::create_directories(dir / "shut");
  // Takes only the write permission away. The folder can still be entered and listed, so the
  // failure comes from creating the file in it.
  fs::permissions(dir / "shut", fs::perms::others_write | fs::perms::group_write | fs::perms::owner_write,
                  fs::perm_options::remove);
  for (const auto& [args, message] : {std::pair{"decompile same.gmf -o shut/same_txt.gmf", "shut/same_txt.gmf"},
                                      std::pair{"export same.gmf -o shut/same.glb", "shut/same.glb"}}) {
    const Outcome w = gmfkit(args, asUser());
    EXPECT_EQ(w.code, 1) << args;
    EXPECT_EQ(w.err, std::string(message) + ": cannot write in shut: Permission denied\n") << args;
  }
  // A folder that can't be listed makes the whole run fail with 1; passed over in silence, it
  // would make a verification look complete.
  const Outcome r = gmfkit("verify -r game", asUser());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "cannot read game/locked: Permission denied\n");
  // Gives the rights back so that TearDown can list and remove the folder when the tests run as an
  // ordinary user. cones.gmf needs no such step, since removing a file asks for rights on its
  // folder and not on the file.
  fs::permissions(dir / "game/locked", fs::perms::all);
}

TEST_F(Safety, ABinaryNeverGoesToATerminal) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
  // script runs the command with a pseudo-terminal as its output. The option e makes it end with
  // the command's own exit code, q drops its start and end lines, and /dev/null takes the
  // recording. The single quotes hold the whole inner command, with the program's path in double
  // quotes inside them.
  const std::string cmd = "cd " + q(dir) + " && script -qec '\"" GMFKIT_CLI_PATH "\" compile same_txt.gmf -o -' /dev/null";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  EXPECT_EQ(WEXITSTATUS(pclose(p)), 2);
  // The message comes from the terminal, which turns the line end into a carriage return and a
  // line feed.
  EXPECT_EQ(out, "-o -: a binary file is not for a terminal; redirect standard output (> FILE or | ...)\r\n");
  // The same command with its output sent to a file must work, so it is the terminal that is
  // refused and not "-o -".
  EXPECT_EQ(gmfkit("compile same_txt.gmf -o - >piped.gmf").code, 0);
  EXPECT_EQ(readWholeFile(dir / "piped.gmf"), kCrate);
}

TEST_F(Safety, AReplacedFileKeepsItsModeAndItsLink) {
  fs::create_directories(dir / "store");
  fs::rename(dir / "edit/cannon.gmf", dir / "store/cannon.gmf");
  // The target is relative to the link's folder, so from edit it leads to store/cannon.gmf.
  fs::create_symlink("../store/cannon.gmf", dir / "edit/cannon.gmf");
  ::chmod((dir / "store/cannon.gmf").c_str(), 0640);
  const Outcome r = gmfkit("compile edit/cannon_txt.gmf");
  EXPECT_EQ(r.code, 0) << r.err;
  // The backup lies beside the file the link leads to. Its path is the link's folder joined with
  // the link's text, printed without folding the "..".
  EXPECT_EQ(r.out, "replaced edit/cannon.gmf (the old one is edit/../store/cannon.gmf.bak)\n");
  // Writing a new file over the name edit/cannon.gmf would turn the link into a plain file and
  // leave the one in store out of date.
  EXPECT_TRUE(fs::is_symlink(dir / "edit/cannon.gmf"));
  EXPECT_EQ(readWholeFile(dir / "store/cannon.gmf"), kCrate);
  EXPECT_EQ(readWholeFile(dir / "store/cannon.gmf.bak"), kMinimal);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "store/cannon.gmf").c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits. 0640 differs from the 0644 that a
  // new file gets under the common umask of 022, so a replacement that didn't carry the mode over
  // would show.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Whether process pid has a file open in folder (the conversion's temporary file, named or not).
bool writesIn(pid_t pid, const fs::path& folder) {
  // With an error code, a process that has just ended or a descriptor closed between listing and
  // reading gives no exception; the entry is passed over.
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string to = fs::read_symlink(fd.path(), ec).string();
    // The slash keeps out folders whose names merely begin the same way. The source big.gmf lies
    // in this folder too and is open for reading, so it is left out; big_txt.gmf and big.glb don't
    // contain its name.
    if (!ec && to.starts_with(folder.string() + "/") && to.find("big.gmf") == std::string::npos) return true;
  }
  return false;
}

TEST_F(Safety, AnInterruptedRunLeavesTheFolderAsItWas) {
  fs::create_directories(dir / "big");
  // The model has to be large enough for the conversion to be still writing when the signal
  // arrives.
  ASSERT_EQ(gmfkit("generate --vertices 200000 -o big/big.gmf").code, 0);
  put("big/big_txt.gmf", "my edits");
  put("big/big.glb", "an older export");
  const auto before = snapshot();
  const std::string exe = GMFKIT_CLI_PATH;
  // Absolute paths, because the program is started without a shell here and works in the test's
  // own folder, not in dir.
  const std::string src = (dir / "big/big.gmf").string();
  for (const auto& [command, destination] :
       {std::pair{"decompile", "big/big_txt.gmf"}, std::pair{"export", "big/big.glb"}}) {
    SCOPED_TRACE(command);
    interruptedRun({exe, command, src, "-o", (dir / destination).string()});
    // Compares the complete maps of names and bytes, so a temporary file left behind fails just as
    // a changed document or export does.
    EXPECT_EQ(snapshot(), before) << "nothing added, nothing changed";
  }
}

void Safety::interruptedRun(const std::vector<std::string>& args) const {
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which therefore have to stay alive and unchanged
  // until the process has been started. The cast is there because argv is an array of non-const
  // char pointers.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string& exe = args.front();
  pid_t pid = 0;
  // Starts the program without a shell, so pid is the program itself, the process that must get
  // the signal and whose open files are looked at. PATH isn't searched, so the first argument has
  // to be a path. A failure comes back as an error number, with 0 for success.
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  // Wait (by counting, in steps of a millisecond) until the output is being written.
  bool writing = false;
  // Stops at the first sign of writing, or after 20000 steps, which is at least 20 seconds.
  // Signalling before any output is open would prove nothing about cleaning up.
  for (int i = 0; i < 20000 && !(writing = writesIn(pid, dir / "big")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(writing) << "the decompile never started writing";
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The program has to catch the signal and exit by itself; one killed by it would have had no
  // chance to clean up. 130 is the usual code for this: 128 plus 2, the number of SIGINT.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
}

}  // namespace
}  // namespace gmf
