// The command line on whole folders, verify, info, diff and standard streams, run as a user runs it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include "format/bytes.hpp"
#include "support/test_support.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// Double quotes keep a path with blanks in it one word for the shell.
std::string q(const fs::path& p) {
  std::string out = "\"";
  out.append(p.string()).append("\"");
  return out;
}

// Runs cmd through the shell and collects its standard output; standard error goes wherever cmd
// sends it. The pipe is read to its end before pclose, so a command with much output cannot block
// on a full pipe while the test waits for it.
std::string capture(const std::string& cmd, int& code) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  // pclose returns a wait status, from which WEXITSTATUS takes the command's own exit code.
  code = WEXITSTATUS(pclose(p));
  return out;
}

// Gives each test a scratch folder of its own, named by process and test, so tests running in
// parallel processes do not meet. put fills the folder and gmfkit runs the program inside it.
class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("gmfkit-batch-" + std::to_string(::getpid()) + "-" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Process numbers come round again, so a folder left by a run that was killed may have the
    // same name.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs gmfkit in `dir` with standard output and standard error apart.
  // environment ("NAME=value ") goes before the command.
  Outcome gmfkit(const std::string& args, const std::string& input = "/dev/null",
                 const std::string& environment = {}) const {
    const fs::path err = dir / "stderr.txt";
    Outcome r{0, {}, {}};
    // The cd comes first so that arguments and the paths in messages are relative to dir. args and
    // input go into the command unquoted, which is why callers wrap full paths in q. An
    // environment prefix stands right before the program and holds for it alone.
    r.out = capture("cd " + q(dir) + " && " + environment + "\"" GMFKIT_CLI_PATH "\" " + args + " <" + input + " 2>" +
                        q(err),
                    r.code);
    r.err = readWholeFile(err);
    // Removed at once, so that the next command and the test's own checks find only what the test
    // or the program put there.
    fs::remove(err);
    return r;
  }
  // Creates the parent folders as needed. The stream is a temporary, closed at the end of the
  // statement, so the bytes are on disk before a command runs.
  void put(const fs::path& relative, std::string_view bytes) const {
    fs::create_directories((dir / relative).parent_path());
    std::ofstream(dir / relative, std::ios::binary) << bytes;
  }

  fs::path dir;
};

const fs::path kFixtures = GMFKIT_FIXTURES;
// kCrate and kCrateText are the two forms of one model: the tests expect either to convert into
// the other byte for byte.
const Bytes kCrate = readWholeFile(kFixtures / "cli" / "crate.gmf");
const Bytes kCrateText = readWholeFile(kFixtures / "cli" / "crate_txt.gmf");
const Bytes kMinimal = readWholeFile(kFixtures / "minimal.gmf");

TEST_F(Batch, FoldersConvertInParallelIntoAMirroredTree) {
  put("src/a/crate.gmf", kCrate);
  put("src/a/b/mini.gmf", kMinimal);
  put("src/a/notes.txt", "not a model");
  put("src/fake.gmf", "GMA but not binary");
  Outcome r = gmfkit("decompile -r -j 4 src -o out");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "") << "no status line on a non-terminal";
  EXPECT_TRUE(std::regex_match(r.out, std::regex("2 converted, 0 failed in [0-9]+\\.[0-9][0-9] s\n"))) << r.out;
  EXPECT_EQ(readWholeFile(dir / "out/a/crate_txt.gmf"), kCrateText);
  EXPECT_TRUE(fs::exists(dir / "out/a/b/mini_txt.gmf"));
  EXPECT_FALSE(fs::exists(dir / "out/fake_txt.gmf"));

  // The way back drops the _txt again and has to give the first bytes.
  r = gmfkit("compile -r -j 4 out -o back");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(readWholeFile(dir / "back/a/crate.gmf"), kCrate);
  EXPECT_EQ(readWholeFile(dir / "back/a/b/mini.gmf"), kMinimal);

  // Without -o every destination lands beside its source.
  r = gmfkit("compile -r out");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readWholeFile(dir / "out/a/crate.gmf"), kCrate);
}

TEST_F(Batch, FailuresAreReportedInPathOrderWhateverFinishesFirst) {
  // The document ends on its sixth line, right after a tag that needs a TAB and a value; hence the
  // 6 in the expected messages.
  const std::string bad = "GMA\n*GABRIEL_ASCIIEXPORT\t3\n*MODEL_TYPE\tBasic Model\n*SCENE\n{\n\t*SCENE_FILENAME\n";
  // Written out of order on purpose, while the expected messages are sorted by path.
  for (const char* name : {"d_txt.gmf", "b_txt.gmf", "c_txt.gmf", "a_txt.gmf"}) put(fs::path("docs") / name, bad);
  put("docs/good_txt.gmf", kCrateText);
  const std::string expected = "docs/a_txt.gmf:6: expected a TAB and a value after *SCENE_FILENAME (in *SCENE)\n"
                               "docs/b_txt.gmf:6: expected a TAB and a value after *SCENE_FILENAME (in *SCENE)\n"
                               "docs/c_txt.gmf:6: expected a TAB and a value after *SCENE_FILENAME (in *SCENE)\n"
                               "docs/d_txt.gmf:6: expected a TAB and a value after *SCENE_FILENAME (in *SCENE)\n";
  // With four workers the finishing order can vary, so one run in the right order would prove
  // little.
  for (int i = 0; i < 3; ++i) {
    Outcome r = gmfkit("compile -r -j 4 docs");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, expected);
    // The first run writes good.gmf; later runs of the folder keep it.
    EXPECT_TRUE(r.out.starts_with(i == 0 ? "1 converted, 4 failed in "
                                         : "docs/good.gmf exists; not replaced (use --force)\n0 converted, 1 not "
                                           "replaced (they exist; --force replaces them), 4 failed in "))
        << r.out;
  }
  EXPECT_EQ(readWholeFile(dir / "docs/good.gmf"), kCrate);
  // A document that fails to compile leaves no output behind.
  EXPECT_FALSE(fs::exists(dir / "docs/a.gmf"));

  Outcome quiet = gmfkit("compile -r -q docs");
  EXPECT_EQ(quiet.code, 1);
  EXPECT_EQ(quiet.out, "") << "-q prints only failures";
  EXPECT_EQ(quiet.err, expected);
}

TEST_F(Batch, VerboseLogsQuietSilenceAndLeftOutObjects) {
  put("m/one.gmf", kMinimal);
  put("m/two.gmf", kMinimal);
  Outcome r = gmfkit("decompile -r -v -j 2 m");
  ASSERT_EQ(r.code, 0) << r.err;
  // Two workers run at once, yet the logs have to appear one file after the other, in path order.
  const size_t one = r.out.find("m/one.gmf:\n");
  const size_t two = r.out.find("m/two.gmf:\n");
  ASSERT_NE(one, std::string::npos) << r.out;
  ASSERT_NE(two, std::string::npos) << r.out;
  EXPECT_LT(one, two);
  EXPECT_NE(r.out.find("*** DECOMPILATION SUCCESSFUL ***", one), std::string::npos);

  // An object of a kind this build has no reader for is left out, and that is never silent.
  std::string text = readWholeFile(dir / "m/one_txt.gmf");
  // The 15 characters replaced are *OBJECT_COUNT, the TAB and the 0. The new text raises the count
  // to 1 and adds one object of an unknown kind, so count and list still agree.
  text.replace(text.find("*OBJECT_COUNT\t0"), 15, "*OBJECT_COUNT\t1\r\n\t*WIDGET\r\n\t{\r\n\t\t*NODE_NAME\tw\r\n\t}");
  put("w_txt.gmf", text);
  r = gmfkit("compile -q w_txt.gmf");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "w_txt.gmf: objects this build cannot compile were left out: 1 *WIDGET\n");
}

TEST_F(Batch, ClashingDestinationsAreRefused) {
  put("a/x.gmf", kMinimal);
  put("b/x.gmf", kMinimal);
  // Named files go straight into the -o folder without their own folders, so both would become
  // out/x_txt.gmf. The first is converted, the second refused, and the exit code is 1.
  Outcome r = gmfkit("decompile a/x.gmf b/x.gmf -o out");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "b/x.gmf: the destination out/x_txt.gmf is also that of a/x.gmf; not converted\n");
  EXPECT_TRUE(fs::exists(dir / "out/x_txt.gmf"));
}

TEST_F(Batch, VerifyNamesTheFirstDifferingByteAndItsChunk) {
  put("ok/crate.gmf", kCrate);
  put("ok/crate_txt.gmf", kCrateText);
  put("ok/lonely_txt.gmf", kCrateText);  // no binary twin: not a verify case when walking
  // The binary is one case and the document with a binary beside it another, which makes 2.
  Outcome r = gmfkit("verify -r ok");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "2 of 2 byte-exact\n");

  // A length of neither rule: the decompile warns, and the compile writes the game's.
  Bytes changed = kCrate;
  // Type and version take four bytes each, so the chunk's length starts 8 bytes after its header.
  // Adding 1 to its first byte gives a length that fits neither rule.
  const size_t texture = changed.find(header::Texture.bytes());
  ASSERT_NE(texture, std::string::npos);
  changed[texture + 8] = static_cast<char>(changed[texture + 8] + 1);
  put("bad.gmf", changed);
  r = gmfkit("verify bad.gmf");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "bad.gmf: differs at byte " + std::to_string(texture + 8) +
                       " in *MATERIAL_LIST > *MATERIAL \"Wood\" > *TEXTURE_LIST > *TEXTURE \"Grain\"; the decompile warned 1 "
                       "time, first: the stored lengths of 1 of 10 chunks follow neither the game's rule nor the payload "
                       "rule; the compile writes the game's\n0 of 1 byte-exact, 1 differ\n");

  // The twin document edited: compiled, it no longer matches its binary.
  std::string text = kCrateText;
  text.replace(text.find("*LIGHT_INTENS\t0.5"), 17, "*LIGHT_INTENS\t0.75");
  put("ok/crate_txt.gmf", text);
  r = gmfkit("verify -r -j 3 ok");
  EXPECT_EQ(r.code, 1);
  // The stored bytes of 0.5 are 00 00 00 3F and those of 0.75 are 00 00 40 3F, so the first
  // difference is in the third byte, at + 2. The search starts at the lamp's name to skip any
  // earlier 0.5.
  const size_t intens = kCrate.find(floatToBytes(0.5f), kCrate.find("Lamp"));
  EXPECT_EQ(r.out, "ok/crate_txt.gmf: differs from crate.gmf at byte " + std::to_string(intens + 2) +
                       " in *OBJECT_LIST > *LIGHT \"Lamp\"; beyond the document's precision first at the binary's "
                       "*LIGHT_INTENS 0.5 in *OBJECT_LIST > *LIGHT \"Lamp\"\n1 of 2 byte-exact, 1 differ\n");

  // Walking the folder passed over this document; naming it makes the missing binary an error.
  r = gmfkit("verify ok/lonely_txt.gmf");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "ok/lonely_txt.gmf: no lonely.gmf beside it to compare with\n");
}

// A folder of links to others holds their files; a loop of links, or a second way to a folder walked
// already, adds nothing.
TEST_F(Batch, FolderRunsWalkLinksToFoldersOnce) {
  put("game/a/crate.gmf", kCrate);
  put("mods/mini.gmf", kMinimal);
  fs::create_directories(dir / "both");
  // A relative link target is resolved from the folder that holds the link, so ../game in both
  // leads to dir/game.
  fs::create_directory_symlink("../game", dir / "both/game");
  fs::create_directory_symlink("../mods", dir / "both/mods");
  fs::create_directory_symlink("../../game", dir / "game/a/up");  // a loop
  fs::create_directory_symlink("../game", dir / "mods/again");     // the game's folder a second way
  // One crate and one mini make 2. Ignoring links would find nothing, and counting the game's
  // folder again through up or again would give more.
  const Outcome r = gmfkit("verify -r both");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "2 of 2 byte-exact\n");
}

TEST_F(Batch, VerifyTellsPrecisionFromDifference) {
  // A game export writes six decimals: a real rounded there is the same within the document's precision.
  std::string text = kCrateText;
  // As a float 0.5000001 is not 0.5, so the compiled bytes differ, but at six decimals both read
  // 0.500000.
  text.replace(text.find("*LIGHT_INTENS\t0.5"), 17, "*LIGHT_INTENS\t0.5000001");
  put("game/crate.gmf", kCrate);
  put("game/crate_txt.gmf", text);
  Outcome r = gmfkit("verify -r game");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "game/crate_txt.gmf: same as crate.gmf within the document's precision\n"
                   "1 of 2 byte-exact, 1 same within the document's precision\n");
  // With --binaries the document is no case of its own, which leaves 1.
  r = gmfkit("verify -r --binaries game");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "1 of 1 byte-exact\n");

  fs::create_directories(dir / "empty");
  r = gmfkit("verify -r empty");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "nothing to verify in empty\n");
}

TEST_F(Batch, LengthRulesAndWarningsOnTheCommandLine) {
  put("crate_txt.gmf", kCrateText);
  Outcome r = gmfkit("compile crate_txt.gmf --lengths payload -o p.gmf");
  ASSERT_EQ(r.code, 0) << r.err;
  r = gmfkit("decompile p.gmf");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  const Bytes text = readWholeFile(dir / "p_txt.gmf");
  EXPECT_NE(text.find("*MODEL_TYPE\tBasic Model\r\n*LENGTHS\tpayload\r\n"), std::string::npos);
  r = gmfkit("verify p.gmf");
  EXPECT_EQ(r.out, "1 of 1 byte-exact\n");
  EXPECT_EQ(gmfkit("compile crate_txt.gmf --lengths sideways").code, 2);

  // What the document cannot carry is said on standard error, and the decompile still succeeds.
  Bytes odd = kCrate;
  // Finds a colour by its four bytes and changes the last one. The warning names the offset where
  // the colour starts, not that of the changed byte.
  const size_t colour = odd.find(test::hex("FF 60 00 00"));
  ASSERT_NE(colour, std::string::npos);
  odd[colour + 3] = 9;
  put("odd.gmf", odd);
  r = gmfkit("decompile odd.gmf");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "odd.gmf: warning: at byte " + std::to_string(colour) +
                       " (in *MATERIAL_LIST > *MATERIAL \"Wood\"): a colour whose fourth byte is 9, which the document "
                       "does not carry; the compile writes 0\n");
}

TEST_F(Batch, StoppedDecompilesNameTheChunkTheyStoppedIn) {
  // Cuts the model after the third letter of wood.bmp, in the middle of a string.
  put("short.gmf", kCrate.substr(0, kCrate.find("wood.bmp") + 3));
  const std::string where = " (in *MATERIAL_LIST > *MATERIAL \"Wood\" > *TEXTURE_LIST > *TEXTURE \"Grain\"): "
                            "*** ERROR - UNEXPECTED END OF FILE ***; ";
  // The string's length stands in the four bytes before its text, and the stop is reported at the
  // start of the whole string.
  const std::string at = "at byte " + std::to_string(kCrate.find("wood.bmp") - 4);
  Outcome r = gmfkit("decompile short.gmf");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "short.gmf: " + at + where + "the document holds what was read before\n");
  r = gmfkit("verify short.gmf");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "short.gmf: " + at + where + "cannot be verified\n");
  r = gmfkit("info --json short.gmf");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(nlohmann::json::parse(r.out)["complete"], false);
}

TEST_F(Batch, InfoJsonParsesBack) {
  put("crate.gmf", kCrate);
  put("crate_txt.gmf", kCrateText);
  // Both forms of the model have to give the same description apart from path and form.
  for (const char* name : {"crate.gmf", "crate_txt.gmf"}) {
    Outcome r = gmfkit(std::string("info --json ") + name);
    ASSERT_EQ(r.code, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["path"], name);
    EXPECT_EQ(j["form"], std::string(name) == "crate.gmf" ? "binary" : "document");
    EXPECT_EQ(j["complete"], true);
    EXPECT_EQ(j["version"], 3);
    EXPECT_EQ(j["modelType"], "Basic Model");
    EXPECT_EQ(j["scene"]["name"], "crate.max");
    EXPECT_EQ(j["scene"]["lastFrame"], 100);
    EXPECT_EQ(j["materials"][0]["name"], "Wood");
    EXPECT_EQ(j["materials"][0]["bitmaps"], nlohmann::json::array({"wood.bmp"}));
    EXPECT_EQ(j["materials"][0]["subMaterials"][0]["name"], "Knot");
    EXPECT_EQ(j["objects"], nlohmann::json::parse(R"([{"kind": "*LIGHT", "name": "Lamp"}])"));
    EXPECT_EQ(j["objectsByKind"]["*LIGHT"], 1);
    EXPECT_EQ(j["vertices"], 0);
  }
  // Names are bytes: a Latin-1 letter and a quote come through as text a JSON parser takes.
  std::string odd = kCrateText;
  // Replaces the TAB and the four letters of Wood. The single byte F6 has to come back as the two
  // UTF-8 bytes C3 B6, and the quotes escaped so that the JSON parses.
  odd.replace(odd.find("\tWood"), 5, "\tW\xF6od \"x\"");
  put("odd_txt.gmf", odd);
  Outcome r = gmfkit("info --json odd_txt.gmf");
  EXPECT_EQ(nlohmann::json::parse(r.out)["materials"][0]["name"], "W\xC3\xB6od \"x\"");

  r = gmfkit("info crate.gmf");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("  scene           crate.max, frames 0 to 100\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    \"Wood\"  bitmaps: wood.bmp\n      \"Knot\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  objects         1 (1 *LIGHT)\n    *LIGHT \"Lamp\"\n"), std::string::npos) << r.out;
}

TEST_F(Batch, DiffListsDifferencesWithTheirChunks) {
  Bytes other = kMinimal;
  // sample.max takes 11 bytes with its closing zero, and the first frame 4 more.
  const size_t frame = other.find("sample.max") + 11 + 4;  // the last frame, 100
  other[frame] = 101;
  put("a.gmf", kMinimal);
  put("b.gmf", other);
  Outcome r = gmfkit("diff a.gmf b.gmf");
  EXPECT_EQ(r.code, 1);
  // diff counts bytes from 1, unlike verify, whose messages count from 0.
  const std::string p = std::to_string(frame + 1);
  // Both dumps show 20 bytes from 10 before the difference, so the changed byte is the eleventh.
  EXPECT_EQ(r.out, "1 Differences\n1 : " + p + " in *SCENE\n" + bytesToByteList(kMinimal.substr(frame - 10, 20)) +
                       "\n" + bytesToByteList(other.substr(frame - 10, 20)) + "\n\n");
  r = gmfkit("diff a.gmf a.gmf");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "0 Differences\n");
}

TEST_F(Batch, StandardInputAndOutput) {
  put("crate.gmf", kCrate);
  put("crate_txt.gmf", kCrateText);
  Outcome r = gmfkit("decompile -", q(dir / "crate.gmf"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kCrateText);
  r = gmfkit("decompile crate.gmf -o -");
  EXPECT_EQ(r.out, kCrateText);
  r = gmfkit("compile - -o back.gmf", q(dir / "crate_txt.gmf"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readWholeFile(dir / "back.gmf"), kCrate);
  r = gmfkit("compile -", "/dev/null");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "<stdin> is not a GMF document (it does not start with \"GMA\")\n");
}

TEST_F(Batch, LargeModelsComeThroughEveryRoute) {
  // Documents of several megabytes go through a scratch file, not memory; a payload-rule one is made
  // twice, to put its *LENGTHS line in place. Every route gives the bytes of the file conversion,
  // also where no temporary folder can be had and the scratch stays in memory, and verify finds
  // both models exact.
  ASSERT_EQ(gmfkit("generate --vertices 20000 big.gmf").code, 0);
  ASSERT_EQ(gmfkit("decompile big.gmf -o big.txt").code, 0);
  ASSERT_EQ(gmfkit("compile big.txt --lengths payload -o pay.gmf").code, 0);
  ASSERT_EQ(gmfkit("decompile pay.gmf -o pay.txt").code, 0);
  ASSERT_NE(readWholeFile(dir / "pay.txt").find("*LENGTHS\tpayload\r\n"), std::string::npos);
  EXPECT_EQ(gmfkit("verify big.gmf pay.gmf").out, "2 of 2 byte-exact\n");
  EXPECT_EQ(gmfkit("verify -j 1 pay.gmf").out, "1 of 1 byte-exact\n");
  for (const std::string model : {"big", "pay"}) {
    const Bytes binary = readWholeFile(dir / (model + ".gmf"));
    const Bytes text = readWholeFile(dir / (model + ".txt"));
    // The second value points the program at a temporary folder that does not exist. Its closing
    // blank parts it from the command.
    for (const std::string tmp : {"", "TMPDIR=/nonexistent "}) {
      SCOPED_TRACE(tmp + model);
      Outcome r = gmfkit("decompile " + model + ".gmf -o -", "/dev/null", tmp);
      EXPECT_EQ(r.code, 0) << r.err;
      // Compared inside EXPECT_TRUE, since EXPECT_EQ would print megabytes of text on a failure.
      EXPECT_TRUE(r.out == text);
      r = gmfkit("decompile -", q(dir / (model + ".gmf")), tmp);
      EXPECT_TRUE(r.out == text);
      EXPECT_EQ(gmfkit("decompile - -o in.txt", q(dir / (model + ".gmf")), tmp).code, 0);
      EXPECT_TRUE(readWholeFile(dir / "in.txt") == text);
      // No --lengths is given here: for pay the *LENGTHS line in the document alone has to bring
      // back the payload rule.
      r = gmfkit("compile - -o -", q(dir / (model + ".txt")), tmp);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(r.out == binary);
    }
  }
}

TEST_F(Batch, UsageErrors) {
  put("m/one.gmf", kMinimal);
  const struct {
    const char* args;
    const char* why;
  } cases[] = {
      {"decompile m", "a folder without -r"},
      {"m", "a folder by name"},
      {"decompile -j 0 m/one.gmf", "no workers"},
      {"verify", "nothing to verify"},
      {"diff m/one.gmf", "one file to compare"},
      {"info", "nothing to describe"},
      {"decompile -q -v m/one.gmf", "quiet and verbose at once"},
      {"decompile - m/one.gmf", "standard input among several files"},
      {"- ", "standard input has no name to go by"},
      {"verify --no-such-option m", "an unknown option"},
  };
  // Code 2 means the command line itself was wrong, as opposed to 1 for work that failed.
  for (const auto& c : cases) EXPECT_EQ(gmfkit(c.args).code, 2) << c.args << ": " << c.why;
  for (const char* sub : {"decompile", "compile", "verify", "info", "diff"}) {
    Outcome r = gmfkit(std::string(sub) + " --help");
    EXPECT_EQ(r.code, 0) << sub;
    EXPECT_NE(r.out.find("Examples:"), std::string::npos) << sub;
  }
}

TEST_F(Batch, StatusLineOnlyOnATerminal) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
  put("m/one.gmf", kMinimal);
  put("m/two.gmf", kMinimal);
  put("m/three.gmf", kMinimal);
  // script(1) gives the command a terminal; -j 1 makes the order of the status lines fixed.
  int code = 0;
  // script runs the command on a terminal of its own, -e hands back the command's exit code, and
  // /dev/null takes the recording. The single quotes pass the inner command on whole, with its
  // double quotes around the program's path.
  const std::string seen = capture("cd " + q(dir) + " && script -qec '\"" GMFKIT_CLI_PATH "\" decompile -r -j 1 m' /dev/null", code);
  EXPECT_EQ(code, 0) << seen;
  EXPECT_NE(seen.find("\r[1/3] m/one.gmf"), std::string::npos) << seen;
  // In path order three comes before two, so it is the second file.
  EXPECT_NE(seen.find("\r[2/3] m/three.gmf"), std::string::npos) << seen;
  EXPECT_NE(seen.find("3 converted, 0 failed in "), std::string::npos) << seen;
}

TEST_F(Batch, StatusLineFitsTheTerminalAndNamesTheFileAtWork) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
  // 150 letters cannot fit a line of 40 columns, which forces the path to be shortened.
  const std::string deep = "m/" + std::string(150, 'd') + "/";
  put(deep + "one.gmf", kMinimal);
  put(deep + "two.gmf", kMinimal);
  // A file of several MB shows how far its work has come.
  ASSERT_EQ(gmfkit("generate --vertices 20000 " + q(deep + "big.gmf")).code, 0);
  int code = 0;
  const std::string seen = capture("cd " + q(dir) + " && script -qec 'stty cols 40; \"" GMFKIT_CLI_PATH
                                   "\" decompile -r -j 1 m' /dev/null", code);
  EXPECT_EQ(code, 0) << seen;
  // Each redraw starts with a carriage return; the summary follows the last one on its own line.
  const std::string status = seen.substr(0, seen.find("3 converted"));
  // big.gmf sorts first, and it alone is large enough to be expected to show a percentage.
  const std::regex progress(R"(\[[0-2]/3\] (decompiling|checking) \.\.\.d*/big\.gmf [0-9]{1,3}%)");
  size_t shown = 0;
  size_t percentages = 0;
  for (size_t at = status.find('\r'); at != std::string::npos; at = status.find('\r', at + 1)) {
    // Takes the text between two carriage returns. After the last one find gives npos, and the
    // huge count that results makes substr run to the end.
    const std::string line = status.substr(at + 1, status.find('\r', at + 1) - at - 1);
    if (line.find_first_not_of(' ') == std::string::npos) continue;  // the blanking of the last one
    // One column less than the 40 set by stty.
    EXPECT_LE(line.size(), 39u) << line;
    if (std::regex_match(line, progress)) {
      ++percentages;
    } else {
      // Shortening has to cut the front of the path, so the file's name stays whole.
      EXPECT_TRUE(line.ends_with("one.gmf") || line.ends_with("two.gmf") || line.ends_with("big.gmf")) << line;
    }
    ++shown;
  }
  EXPECT_GE(shown, 3u) << seen;
  // Two or more percentages show that the line is redrawn while one file is still at work.
  EXPECT_GE(percentages, 2u) << seen;
  EXPECT_NE(status.find("[0/3] ...dddd"), std::string::npos) << "the first file while it is converted: " << seen;
}

TEST_F(Batch, CorpusVerifiesFileByFile) {
  const fs::path corpus = test::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  // Counts the expected cases without the program's help: one for a binary model, which starts
  // with GMI, and one for a document with its binary beside it.
  size_t cases = 0;
  for (const fs::path& p : test::corpusPaths()) {
    const std::string name = p.filename().string();
    if (readWholeFile(p).starts_with("GMI")) ++cases;
    // _txt.gmf has 8 characters, so crate_txt.gmf is looked up as crate.gmf.
    if (name.ends_with("_txt.gmf") && fs::exists(p.parent_path() / (name.substr(0, name.size() - 8) + ".gmf"))) ++cases;
  }
  Outcome r = gmfkit("verify -r -q " + q(corpus));
  Outcome all = gmfkit("verify -r " + q(corpus));
  std::smatch m;
  // The pattern is tied to the end of the output, so it takes the summary and not a line about a
  // single file.
  ASSERT_TRUE(std::regex_search(all.out, m, std::regex("([0-9]+) of ([0-9]+) byte-exact[^\n]*\n$"))) << all.out;
  const size_t exact = std::stoul(m[1]);
  EXPECT_EQ(std::stoul(m[2]), cases);
  std::smatch near;
  const size_t withinPrecision =
      std::regex_search(all.out, near, std::regex(", ([0-9]+) same within the document's precision")) ? std::stoul(near[1]) : 0;
  // One line per file that differs or cannot be verified, each naming where (-q hides the ones that are
  // the same within their document's precision).
  const std::string lines = r.out + r.err;
  // Of 10 cases with 7 exact and 1 within precision, 2 lines have to remain, counting both output
  // streams.
  EXPECT_EQ(static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')), cases - exact - withinPrecision) << lines;
  EXPECT_EQ(r.code, exact + withinPrecision == cases ? 0 : 1);
  std::cout << "gmfkit verify on the corpus: " << m[0];
}

}  // namespace
}  // namespace gmf
