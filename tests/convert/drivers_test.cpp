/*
 * Drives the two conversions between the text document and the binary model, first in memory and
 * then through files on disk. Most tests start from one small document and the hand-written binary
 * that means the same, change a single spot, and compare output bytes, log lines, error text and
 * line or byte positions with exact expectations. The later tests use a fixture with a temporary
 * folder and generated models large enough to be written out in several blocks and to report
 * progress. A LineLog only grows, so a test that passes one log to several calls looks at its last
 * lines or searches it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "convert/safe_convert.hpp"
#include "kinds.hpp"
#include "tools/generate.hpp"
#include "support/test_support.hpp"

namespace gmf {
namespace {

using test::crlf;
using test::hex;
using test::toHex;

// A scene named arena, frames 0 to 100, speed 30, 160 ticks, black background, white ambient.
const char* kSceneChunk =
    "01 00 00 00 02 00 00 00 22 00 00 00 06 00 00 00 61 72 65 6E 61 00 00 00 00 00 64 00 00 00"
    "1E 00 00 00 A0 00 00 00 00 00 00 00 FF FF FF 00";
// An empty material list and an empty object list, 16 bytes each: two header words, a length of 4,
// and a count of 0. The length covers only the count, since no entries follow it.
const char* kEmptyLists =
    "07 00 00 00 02 00 00 00 04 00 00 00 00 00 00 00 12 00 00 00 02 00 00 00 04 00 00 00 00 00 00 00";

const char* kMinimalDocument =
    "GMA\n"
    "*GABRIEL_ASCIIEXPORT\t3\n"
    "*MODEL_TYPE\tBasic Model\n"
    "*SCENE\n"
    "{\n"
    "\t*SCENE_FILENAME\tarena\n"
    "\t*SCENE_FIRSTFRAME\t0\n"
    "\t*SCENE_LASTFRAME\t100\n"
    "\t*SCENE_FRAMESPEED\t30\n"
    "\t*SCENE_TICKSPERFRAME\t160\n"
    "\t*SCENE_BACKGROUND_STATIC\t0x000000\n"
    "\t*SCENE_AMBIENT_STATIC\t0xFFFFFF\n"
    "}\n"
    "*MATERIAL_LIST\n"
    "{\n"
    "\t*MATERIAL_COUNT\t0\n"
    "}\n"
    "*OBJECT_LIST\n"
    "{\n"
    "\t*OBJECT_COUNT\t0\n"
    "}\n";

// The offsets used in the tests come from this layout: the tag at 0, the version at 3, the 12-byte
// model type at 7, the 46-byte scene at 19, the material list at 65 and the object list at 81, for
// 97 bytes in all. The scene's 46 bytes are 8 of header, 4 of length and 34 (0x22) of content,
// which therefore begins at 31. A change to any chunk's size moves every offset after it.
Bytes minimalBinary() { return "GMI" + hex("03 00 00 00 01 00 00 00 00 00 00 00 0F 00 00 00") + hex(kSceneChunk) + hex(kEmptyLists); }

// Passes no length rule, so a *LENGTHS line in the document decides it. Tests that force a rule
// call compileDocument directly.
CompileResult compile(std::string_view doc, LineLog& log) { return compileDocument(doc, log, standardKinds()); }
DecompileResult decompile(std::string_view data, LineLog& log) { return decompileBinary(data, log, standardKinds()); }

TEST(CompileDriver, CompilesTheMinimalDocumentWithItsLog) {
  LineLog log;
  const CompileResult r = compile(crlf(kMinimalDocument), log);
  ASSERT_TRUE(r.ok) << r.error;
  // Compared as hex text so that a failure prints readable bytes instead of raw binary.
  EXPECT_EQ(toHex(r.output), toHex(minimalBinary()));
  const std::vector<std::string> expected{
      "Compiling Header:", std::string(22, '-'), "Version: 3", "Type: Basic Model", "", "Compiling Scene:",
      std::string(20, '-'), "Name: arena", "", "Compiling Materials:", std::string(24, '-'), "", "Compiling Objects:",
      std::string(22, '-'), "", std::string(22, '-'), "Compiled successfully"};
  EXPECT_EQ(log.lines, expected);
}

TEST(DecompileDriver, DecompilesTheMinimalFileWithItsLog) {
  LineLog log;
  const DecompileResult r = decompile(minimalBinary(), log);
  EXPECT_EQ(r.status, DecompileStatus::Successful);
  std::string expectedDoc = crlf(kMinimalDocument);
  expectedDoc.replace(expectedDoc.find("0xFFFFFF"), 8, "0xFFFFFF");
  EXPECT_EQ(r.document, expectedDoc);
  const std::vector<std::string> expected{
      "Decompiling Header:", std::string(28, '-'), "Version: 3", "Type: Basic Model", "", "Decompiling Scene:",
      std::string(26, '-'), "Name: arena", "", "Decompiling Materials:", std::string(31, '-'), "",
      "Decompiling Objects:", std::string(29, '-'), "", "*** DECOMPILATION SUCCESSFUL ***"};
  EXPECT_EQ(log.lines, expected);
}

// Separates the ways a file can end at top level. Nothing or one stray byte after a whole chunk
// still counts as success, five bytes of an eight-byte header or an unknown type stops the work
// but keeps the text made so far, and data without the binary tag gives no text at all. The
// version is read as a signed number, so 00 00 00 80 becomes -2147483648.
TEST(DecompileDriver, TopLevelEndings) {
  struct Case {
    const char* name;
    Bytes data;
    DecompileStatus status;
    std::string lastLogLine;
    std::string document;
  } cases[] = {
      {"seven bytes", "GMI" + hex("03 00 00 00"), DecompileStatus::Successful, "*** DECOMPILATION SUCCESSFUL ***",
       "GMA\r\n*GABRIEL_ASCIIEXPORT\t3\r\n"},
      {"one trailing byte", "GMI" + hex("03 00 00 00 00"), DecompileStatus::Successful,
       "*** DECOMPILATION SUCCESSFUL ***", "GMA\r\n*GABRIEL_ASCIIEXPORT\t3\r\n"},
      {"five bytes of a header", "GMI" + hex("03 00 00 00 01 00 00 00 00"), DecompileStatus::Stopped,
       "*** DECOMPILATION STOPPED ***", "GMA\r\n*GABRIEL_ASCIIEXPORT\t3\r\n"},
      {"unknown chunk", "GMI" + hex("03 00 00 00 09 00 00 00 02 00 00 00"), DecompileStatus::Stopped,
       "*** DECOMPILATION STOPPED ***", "GMA\r\n*GABRIEL_ASCIIEXPORT\t3\r\n"},
      {"model type 16 keeps its code", "GMI" + hex("03 00 00 00 01 00 00 00 00 00 00 00 10 00 00 00"),
       DecompileStatus::Successful, "*** DECOMPILATION SUCCESSFUL ***",
       "GMA\r\n*GABRIEL_ASCIIEXPORT\t3\r\n*MODEL_TYPE\t16\r\n"},
      {"signed version", "GMI" + hex("00 00 00 80"), DecompileStatus::Successful, "*** DECOMPILATION SUCCESSFUL ***",
       "GMA\r\n*GABRIEL_ASCIIEXPORT\t-2147483648\r\n"},
      {"not binary", Bytes("GMA\r\n"), DecompileStatus::NotBinary, "This is not a valid GMF binary file", ""},
      {"empty", Bytes(), DecompileStatus::NotBinary, "This is not a valid GMF binary file", ""},
  };
  for (const Case& c : cases) {
    LineLog log;
    const DecompileResult r = decompile(c.data, log);
    EXPECT_EQ(r.status, c.status) << c.name;
    // Must stop the test when the log is empty, because the next check calls back() on it.
    ASSERT_FALSE(log.lines.empty()) << c.name;
    EXPECT_EQ(log.lines.back(), c.lastLogLine) << c.name;
    EXPECT_EQ(r.document, c.document) << c.name;
  }
}

// The error line lists the header bytes in decimal, as many as could be read: five in the cut
// header, eight in the unknown one. It stands just before the closing STOPPED line, hence the
// index of size minus 2. Both runs share one log, which works because the index counts from the
// end.
TEST(DecompileDriver, ErrorLinesNameTheBytes) {
  LineLog log;
  decompile("GMI" + hex("03 00 00 00 01 00 00 00 00"), log);
  EXPECT_EQ(log.lines[log.lines.size() - 2], "*** ERROR - COULD NOT READ TYPE 1 0 0 0 0 ***");
  decompile("GMI" + hex("03 00 00 00 09 00 00 00 02 00 00 00"), log);
  EXPECT_EQ(log.lines[log.lines.size() - 2], "*** ERROR - COULD NOT READ TYPE 9 0 0 0 2 0 0 0 ***");
}

TEST(DecompileDriver, EveryCutOfAFileIsReportedAsCut) {
  const Bytes full = minimalBinary();
  // Starts at 7 because a shorter cut has lost part of the tag or the version. The whole file is
  // left out, so the last cut tried is 96 bytes.
  for (size_t n = 7; n < full.size(); ++n) {
    LineLog log;
    const DecompileResult r = decompile(std::string_view(full).substr(0, n), log);
    // Cuts that fall between top-level chunks leave a complete file behind.
    const bool between = n == 7 || n == 8 || n == 19 || n == 20 || n == 19 + 46 || n == 19 + 46 + 1 || n == 19 + 46 + 16 ||
                         n == 19 + 46 + 17;
    EXPECT_EQ(r.status == DecompileStatus::Successful, between) << "cut at " << n;
  }
}

// A repeated chunk is neither merged nor refused. The file also has no model type, so the scene
// may follow the version directly.
TEST(DecompileDriver, TwoScenesAreBothWritten) {
  LineLog log;
  const DecompileResult r = decompile("GMI" + hex("03 00 00 00") + hex(kSceneChunk) + hex(kSceneChunk), log);
  EXPECT_EQ(r.status, DecompileStatus::Successful);
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "Decompiling Scene:"), 2);
}

TEST(DecompileDriver, AnUnknownObjectEndsTheList) {
  LineLog log;
  // The list claims two objects and a length of 16, which is 4 for the count and 12 for one chunk
  // of type 0x63, or 99. The type is unknown, so reading stops there. The document still shows the
  // stored count of 2 and closes the list's brace, although no object was written.
  const Bytes data = "GMI" + hex("03 00 00 00") + hex("12 00 00 00 02 00 00 00 10 00 00 00 02 00 00 00") +
                     hex("63 00 00 00 02 00 00 00 00 00 00 00");
  const DecompileResult r = decompile(data, log);
  EXPECT_EQ(r.status, DecompileStatus::Stopped);
  EXPECT_EQ(r.document, crlf("GMA\n*GABRIEL_ASCIIEXPORT\t3\n*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t2\n}\n"));
  EXPECT_EQ(log.lines[log.lines.size() - 2], "*** ERROR - COULD NOT READ TYPE 99 0 0 0 2 0 0 0 ***");
}

// Replaces the first occurrence only. The searched text must be present: otherwise find gives npos
// and replace throws std::out_of_range, so a mistyped needle ends the test instead of passing
// unnoticed. Taking doc by value leaves the caller's text alone.
std::string withLine(std::string doc, std::string_view from, std::string_view to) {
  doc.replace(doc.find(from), from.size(), to);
  return doc;
}

TEST(CompileDriver, HeaderVariants) {
  LineLog log;
  CompileResult r = compile(withLine(kMinimalDocument, "Basic Model", "16"), log);
  ASSERT_TRUE(r.ok);
  // The 12 bytes at offset 7 are the whole model type chunk. The decimal code 16 ends up in its
  // last word as 10 00 00 00, where Basic Model has 0F.
  EXPECT_EQ(toHex(r.output.substr(7, 12)), "01 00 00 00 00 00 00 00 10 00 00 00");

  r = compile(withLine(kMinimalDocument, "EXPORT\t3", "EXPORT\t3.6"), log);
  EXPECT_FALSE(r.ok) << "a version is a whole number";
  EXPECT_EQ(r.errorLine, 2u);

  r = compile(withLine(kMinimalDocument, "}\n*OBJECT_LIST", "}\nstray\n*OBJECT_LIST"), log);
  EXPECT_FALSE(r.ok) << "a line between the blocks belongs to none of them";
  EXPECT_EQ(r.error, "stray stands outside every block (a block is a keyword line, a { line, its lines and a } line)");

  // A file without a model-type chunk decompiles without the line, and that document compiles back.
  LineLog dlog;
  // The minimal binary without its model type chunk: the scene follows the version at offset 7.
  const Bytes noType = "GMI" + hex("03 00 00 00") + hex(kSceneChunk) + hex(kEmptyLists);
  const DecompileResult d = decompile(noType, dlog);
  r = compile(d.document, log);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.output, noType);
}

TEST(CompileDriver, LineEndsOfEveryKindReadAlike) {
  LineLog log;
  std::string mixed;
  int i = 0;
  for (char c : std::string(kMinimalDocument)) {
    if (c == '\n') {
      mixed += (i++ % 3 == 0) ? "\r\n" : (i % 3 == 1) ? "\n" : "\r\r\n";
    } else {
      mixed.push_back(c);
    }
  }
  const CompileResult r = compile(mixed, log);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.output, minimalBinary());
  // This text has LF ends throughout, and dropping the last character leaves the closing brace as
  // the very end. A last line without a line end must still be read as a line.
  std::string noFinalEnd = kMinimalDocument;
  noFinalEnd.pop_back();
  EXPECT_EQ(compile(noFinalEnd, log).output, minimalBinary());
}

// Each offset is built from its parts: 19 is the start of the scene, 12 its header and length, and
// the rest the position in the content. The unchanged name takes 10 bytes, so the first frame is
// at 10 and the background colour at 26. Colours are stored low byte first, so 0x112233 becomes 33
// 22 11 00. The text (null) is stored as a length of 0 with no characters and no terminator.
TEST(CompileDriver, SceneValues) {
  LineLog log;
  struct Case {
    const char* from;
    const char* to;
    size_t offset;
    const char* bytes;
  } cases[] = {
      {"FIRSTFRAME\t0", "FIRSTFRAME\t-2", 19 + 12 + 10, "FE FF FF FF"},
      {"BACKGROUND_STATIC\t0x000000", "BACKGROUND_STATIC\t0x112233", 19 + 12 + 26, "33 22 11 00"},
      {"FILENAME\tarena", "FILENAME\tar,ena", 19 + 12, "07 00 00 00 61 72 2C 65 6E 61 00"},
      {"FILENAME\tarena", "FILENAME\t(null)", 19 + 12, "00 00 00 00"},
  };
  for (const Case& c : cases) {
    const CompileResult r = compile(withLine(kMinimalDocument, c.from, c.to), log);
    ASSERT_TRUE(r.ok) << c.to << ": " << r.error;
    const Bytes want = hex(c.bytes);
    // Only as many bytes as the case lists are compared, since a longer or shorter name moves
    // everything behind it.
    EXPECT_EQ(toHex(r.output.substr(c.offset, want.size())), c.bytes) << c.to;
  }
}

// Each case breaks one rule and expects the line it stands on, counted from 1. When the text
// simply ends, the last line present is named: 15 is the material list's opening brace. Limits are
// tried just outside: 4294967296 is one more than 32 bits can hold, and 32768 one above the
// highest count. Inside a block the message also names the block, with its name where it has one.
TEST(CompileDriver, MalformedDocumentsNameLineAndProblem) {
  LineLog log;
  struct Case {
    std::string doc;
    size_t line;
    const char* message;
  } cases[] = {
      {withLine(kMinimalDocument, "FIRSTFRAME\t0", "FIRSTFRAME 0"), 7,
       "expected a TAB and a value after *SCENE_FIRSTFRAME (in *SCENE \"arena\")"},
      {withLine(kMinimalDocument, "FIRSTFRAME\t0", "FIRSTFRAME\t4294967296"), 7,
       "integer 4294967296 out of range (in *SCENE \"arena\")"},
      {withLine(kMinimalDocument, "COUNT\t0\n}\n*OBJECT", "COUNT\t32768\n}\n*OBJECT"), 16,
       "count 32768 out of range (-32768 to 32767) (in *MATERIAL_LIST)"},
      {withLine(kMinimalDocument, "0xFFFFFF", "0x1FFFFFF"), 12,
       "colour 0x1FFFFFF has more than six hex digits (in *SCENE \"arena\")"},
      {std::string(kMinimalDocument).substr(0, std::string(kMinimalDocument).find("\t*MATERIAL_COUNT")), 15,
       "document ends inside *MATERIAL_LIST"},
      {"GMA\n", 1, "document ends early"},
      // A word the model type has no code for would drop its chunk.
      {withLine(kMinimalDocument, "Basic Model", "Basic model"), 3,
       "*MODEL_TYPE takes Basic Model or a decimal code, not \"Basic model\""},
      {withLine(kMinimalDocument, "*MODEL_TYPE", "*MODELTYPE"), 3, "expected *MODEL_TYPE or *SCENE, found *MODELTYPE"},
  };
  for (const Case& c : cases) {
    const CompileResult r = compile(c.doc, log);
    EXPECT_FALSE(r.ok);
    // A refused document must return no partial binary, so a caller cannot write out half a model.
    EXPECT_TRUE(r.output.empty());
    EXPECT_EQ(r.errorLine, c.line) << c.message;
    EXPECT_EQ(r.error, c.message);
  }
}

TEST(CompileDriver, UnknownObjectsAreSkippedAndNotCounted) {
  LineLog log;
  const std::string doc = withLine(kMinimalDocument, "*OBJECT_COUNT\t0\n",
                                   "*OBJECT_COUNT\t1\n\t*FOO\n\t{\n\t\t*BAR\n\t\t{\n\t\t}\n\t}\n");
  const CompileResult r = compile(doc, log);
  ASSERT_TRUE(r.ok) << r.error;
  // The last 16 bytes are the object list. Its count is lowered from 1 to 0 for the skipped object
  // and its length stays 4, so the binary does not promise an object it lacks.
  EXPECT_EQ(toHex(r.output.substr(r.output.size() - 16)), "12 00 00 00 02 00 00 00 04 00 00 00 00 00 00 00");
  EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "Could not Compile *FOO"), log.lines.end());
  EXPECT_EQ(log.lines.back(), "Compiled successfully");
  const std::vector<std::string> skipped{std::string(38, '-'), "{", "*BAR", "{", "}", "}"};
  EXPECT_EQ(r.skipped, skipped);
  EXPECT_EQ(r.leftOut, (std::vector<LeftOutBlock>{{21, "*FOO"}}));
  EXPECT_EQ(leftOutSummary(r.leftOut), "objects this build cannot compile were left out: 1 *FOO");

  // Keywords are case-sensitive, and a count that reads nothing is kept.
  EXPECT_FALSE(standardKinds().byKeyword("*GeomObject"));
  // With nothing skipped the written count is stored as it stands, even -1, which becomes FF FF FF
  // FF.
  const CompileResult negative = compile(withLine(kMinimalDocument, "*OBJECT_COUNT\t0", "*OBJECT_COUNT\t-1"), log);
  EXPECT_EQ(toHex(negative.output.substr(negative.output.size() - 4)), "FF FF FF FF");
}

// Binaries whose stored lengths follow the payload rule say so in their document, and come back.
TEST(LengthRule, APayloadRuleFileComesBackWithItsLine) {
  GenerateOptions options;
  options.vertices = 60;  // meshes, lights, physics: every kind that counts its length short
  const struct {
    const char* name;
    Bytes game;
    bool rulesDiffer;
  } cases[] = {{"generated", generateModel(options), true}, {"minimal", minimalBinary(), false}};
  // Each case goes from a binary to text, to a payload-rule binary, and back to text. The
  // generated model has kinds whose stored lengths differ between the rules, so its second text
  // must gain a *LENGTHS line. In the minimal file both rules give the same bytes, so nothing
  // shows which one was used and no line may appear.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineLog log;
    const DecompileResult game = decompile(c.game, log);
    ASSERT_TRUE(game.clean());
    EXPECT_EQ(game.lengths, LengthRule::Game);
    // The rule passed here takes effect although the document has no *LENGTHS line.
    const CompileResult payload = compileDocument(game.document, log, standardKinds(), LengthRule::Payload);
    ASSERT_TRUE(payload.ok) << payload.error;
    EXPECT_EQ(payload.output != c.game, c.rulesDiffer);

    const DecompileResult back = decompile(payload.output, log);
    ASSERT_TRUE(back.clean()) << back.warnings.front().message;
    std::string expected = game.document;
    if (c.rulesDiffer) {
      EXPECT_EQ(back.lengths, LengthRule::Payload);
      const size_t afterType = expected.find('\n', expected.find("*MODEL_TYPE")) + 1;
      expected.insert(afterType, "*LENGTHS\tpayload\r\n");
    }
    EXPECT_EQ(back.document, expected);
    // Compiled without a rule, the text's own line brings back the payload lengths. Given
    // LengthRule::Game, the next call overrides that same line and restores the first binary.
    EXPECT_EQ(compile(back.document, log).output, payload.output);
    EXPECT_EQ(compileDocument(back.document, log, standardKinds(), LengthRule::Game).output, c.game);
  }
}

TEST(LengthRule, TheLineNamesOneOfTheTwoRules) {
  LineLog log;
  const std::string doc = crlf(kMinimalDocument);
  const size_t afterType = doc.find('\n', doc.find("*MODEL_TYPE")) + 1;
  EXPECT_EQ(compile(std::string(doc).insert(afterType, "*LENGTHS\tgame\r\n"), log).output, minimalBinary());
  const CompileResult odd = compile(std::string(doc).insert(afterType, "*LENGTHS\tsideways\r\n"), log);
  ASSERT_FALSE(odd.ok);
  EXPECT_EQ(odd.errorLine, 4u);
  EXPECT_EQ(odd.error, "*LENGTHS sideways is neither game nor payload");
  // Without a model type the line follows the format version.
  const std::string untyped = "GMA\r\n*GABRIEL_ASCIIEXPORT\t3\r\n*LENGTHS\tpayload\r\n" + doc.substr(doc.find("*SCENE"));
  const CompileResult r = compile(untyped, log);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.lengths, LengthRule::Payload);
}

// What the text form cannot carry is warned about with its byte and chunk, in the result and the log.
TEST(DecompileDriver, StoredFormsTheTextCannotCarryAreWarnedWithTheirPlace) {
  const Bytes file = minimalBinary();
  // Finds the scene at 19, which puts its length at 27 and its content, beginning with the name,
  // at 31. The cases count from these two: the name's terminator is at name + 9, and the ambient
  // colour fills name + 30 to name + 33.
  const size_t scene = file.find(hex("01 00 00 00 02 00 00 00"));
  const size_t name = scene + 12;
  // Overwrites bytes in a copy without changing the file's size, so the stored lengths stay right
  // and only the intended warning appears.
  auto changed = [&](size_t at, std::string_view bytes) { return Bytes(file).replace(at, bytes.size(), bytes); };
  // The scene without its name's five letters: an empty text stored with its terminator.
  Bytes emptyName = file;
  // The name field shrinks from 10 bytes to 5: a length of 1 and the terminator. The scene's
  // stored length must drop by the same 5, from 34 to 29, or a second warning about lengths would
  // join the expected one.
  emptyName.replace(name, 10, hex("01 00 00 00 00"));
  emptyName.replace(scene + 8, 4, integerToBytes(0x22 - 5));
  const struct {
    const char* name;
    Bytes bytes;
    size_t offset;
    std::string path;
    std::string message;
  } cases[] = {
      {"a colour's fourth byte", changed(name + 33, "\x01"), name + 30, "*SCENE",
       "a colour whose fourth byte is 1, which the document does not carry; the compile writes 0"},
      {"an empty text of length 1", emptyName, name, "*SCENE",
       "an empty text stored with its terminator (length 1); the document has the empty text, which the compile "
       "stores as a length of 0"},
      {"a terminator that is not zero", changed(name + 9, "\x07"), name, "*SCENE",
       "a text whose terminating byte is not zero; the compile writes a zero"},
      {"a length of neither rule", changed(scene + 8, integerToBytes(0x23)), scene + 8, "*SCENE",
       "the stored lengths of 1 of 3 chunks follow neither the game's rule nor the payload rule; the compile writes "
       "the game's"},
      {"a byte after the last chunk", file + std::string(1, '\0'), file.size(), "top level",
       "1 byte after the last chunk, too few for a chunk, is left out of the document"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineLog log;
    const DecompileResult r = decompile(c.bytes, log);
    ASSERT_EQ(r.status, DecompileStatus::Successful);
    ASSERT_EQ(r.warnings.size(), 1u) << r.warnings.front().message;
    // The offset is where the value begins, not the odd byte itself. For the colour the changed
    // byte is at name + 33, but the warning names name + 30.
    EXPECT_EQ(r.warnings[0], (Warning{0, c.offset, c.path, c.message}));
    EXPECT_EQ(r.warnings[0].describe("f.gmf"),
              "f.gmf: warning: at byte " + std::to_string(c.offset) + " (in " + c.path + "): " + c.message);
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(),
                        "warning: at byte " + std::to_string(c.offset) + " (in " + c.path + "): " + c.message),
              log.lines.end());
    EXPECT_NE(compile(r.document, log).output, c.bytes) << "each of them is a real loss";
  }
}

// The last word: a decompile that no reader warned about is compiled back in memory.
TEST(DecompileDriver, WhatNoReaderNamesIsCaughtByCompilingBack) {
  LineLog log;
  DecompileResult headerOnly = decompile("GMI" + integerToBytes(3), log);
  ASSERT_TRUE(headerOnly.clean());
  checkComesBack(headerOnly, "GMI" + integerToBytes(3), headerOnly.document, standardKinds());
  ASSERT_EQ(headerOnly.warnings.size(), 1u);
  EXPECT_EQ(headerOnly.warnings[0].describe("h.gmf"),
            "h.gmf: warning: its document does not compile back (line 2: document ends early)");

  DecompileResult fine = decompile(minimalBinary(), log);
  checkComesBack(fine, minimalBinary(), fine.document, standardKinds());
  EXPECT_TRUE(fine.clean());
}

TEST(CompileDriver, CompilingTwiceGivesTheSameFile) {
  LineLog log;
  EXPECT_EQ(compile(kMinimalDocument, log).output, compile(kMinimalDocument, log).output);
}

// The lengths may differ: against an empty text each of the four bytes counts as a difference. In
// the listing, positions count from 1, so the X in abXd is at 3. The second argument's bytes come
// first, with 99 for c, and the first argument's follow, with 88 for X.
TEST(ReferenceComparison, CountsAndListsDifferences) {
  EXPECT_EQ(differencesLine("abcd", "abcd"), "0 Differences");
  EXPECT_EQ(differencesLine("abcd", ""), "4 Differences");
  const std::vector<std::string> lines = listDifferences("abXd", "abcd", 1, 50);
  const std::vector<std::string> expected{"1 Differences", "1 : 3", "97 98 99 100", "97 98 88 100", ""};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(listDifferences("", "", 1, 50), std::vector<std::string>{"0 Differences"});
}

// Gives each test a folder of its own and a fresh log. The process id and the test's name are in
// the folder's name, so test processes running side by side do not share files, and SetUp clears
// whatever an earlier run left under the same name.
class FileDrivers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("gmfkit-drivers-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void write(const std::filesystem::path& p, std::string_view bytes) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before a conversion opens it.
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path dir;
  LineLog log;
};

TEST_F(FileDrivers, RoundTripThroughFiles) {
  write(dir / "a.gmf", minimalBinary());
  ASSERT_TRUE(decompileFile(dir / "a.gmf", dir / "a_txt.gmf", log, standardKinds()).ok);
  std::string differences;
  CompileOptions options;
  options.reference = dir / "a.gmf";
  // The compile writes the result of its comparison through this pointer, so the string has to
  // outlive the call.
  options.differences = &differences;
  const FileOutcome c = compileFile(dir / "a_txt.gmf", dir / "b.gmf", log, standardKinds(), options);
  ASSERT_TRUE(c.ok) << c.message;
  EXPECT_EQ(readWholeFile(dir / "b.gmf"), minimalBinary());
  EXPECT_EQ(differences, "0 Differences");
}

TEST_F(FileDrivers, FailuresLeaveTheDestinationUntouched) {
  write(dir / "keep.gmf", "precious");
  write(dir / "bad_txt.gmf", "GMA\n*GABRIEL_ASCIIEXPORT\t3\n");
  FileOutcome o = compileFile(dir / "bad_txt.gmf", dir / "keep.gmf", log, standardKinds());
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.message, (dir / "bad_txt.gmf").string() + ":2: document ends early");
  EXPECT_EQ(readWholeFile(dir / "keep.gmf"), "precious");

  write(dir / "text.gmf", "not a model");
  o = decompileFile(dir / "text.gmf", dir / "keep.gmf", log, standardKinds());
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(readWholeFile(dir / "keep.gmf"), "precious");
  // The exact match also shows that the failed compile before it added nothing to the log, as both
  // use the fixture's.
  EXPECT_EQ(log.lines, std::vector<std::string>{"This is not a valid GMF binary file"});

  o = decompileFile(dir / "keep.gmf", dir / "keep.gmf", log, standardKinds());
  EXPECT_FALSE(o.ok) << "a destination that is the source is refused";
  EXPECT_EQ(readWholeFile(dir / "keep.gmf"), "precious");

  o = compileFile(dir / "missing_txt.gmf", dir / "out.gmf", log, standardKinds());
  EXPECT_FALSE(o.ok);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.gmf"));

  // Nothing but the destination is left in the folder.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
  // The three are keep.gmf, bad_txt.gmf and text.gmf, all written by the test itself. A temporary
  // file left behind by a failed conversion would raise the number.
  EXPECT_EQ(files, 3u);
}

TEST_F(FileDrivers, AStoppedDecompileKeepsWhatItReadAndFails) {
  // Forty bytes end inside the scene's name: its length field is at 31 to 34 and the five letters
  // at 35 to 39, with the terminator gone. The reported position is 31, where the field begins,
  // not 40, where the data ran out. Unlike the failures in the test before, a stop does write the
  // destination, while ok stays false.
  write(dir / "cut.gmf", minimalBinary().substr(0, 40));
  const FileOutcome o = decompileFile(dir / "cut.gmf", dir / "cut_txt.gmf", log, standardKinds());
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.stopOffset, 31u) << "the scene's name";
  EXPECT_EQ(o.stopPath, "*SCENE");
  EXPECT_EQ(o.message, (dir / "cut.gmf").string() +
                           ": at byte 31 (in *SCENE): *** ERROR - UNEXPECTED END OF FILE ***; the document holds what "
                           "was read before");
  EXPECT_EQ(readWholeFile(dir / "cut_txt.gmf").substr(0, 5), "GMA\r\n");
}

}  // namespace
}  // namespace gmf

namespace gmf {
namespace {

// A file's document is written out in blocks as it is made; blocks and whole text must agree.
TEST_F(FileDrivers, StreamedDocumentsEqualTheWholeText) {
  GenerateOptions options;
  options.vertices = 20000;  // a document of several blocks
  const Bytes model = generateModel(options);
  write(dir / "big.gmf", model);
  LineLog whole;
  const DecompileResult inMemory = decompileBinary(model, whole, standardKinds());
  ASSERT_EQ(inMemory.status, DecompileStatus::Successful);
  ASSERT_GT(inMemory.document.size(), size_t{3} << 20);
  size_t blocks = 0;
  std::string joined;
  const DecompileResult streamed = decompileBinary(model, log, standardKinds(), [&](std::string_view b) {
    ++blocks;
    joined.append(b);
  });
  EXPECT_TRUE(streamed.document.empty());
  EXPECT_GT(blocks, 2u);
  EXPECT_EQ(joined, inMemory.document);
  EXPECT_EQ(log.lines, whole.lines);
  ASSERT_TRUE(decompileFile(dir / "big.gmf", dir / "big_txt.gmf", log, standardKinds()).ok);
  EXPECT_EQ(readWholeFile(dir / "big_txt.gmf"), inMemory.document);

  // Of the payload rule, the rule is known only at the end, long after the top was handed on: the
  // document is written again with its line in place.
  const Bytes payload = compileDocument(inMemory.document, log, standardKinds(), LengthRule::Payload).output;
  write(dir / "payload.gmf", payload);
  const FileOutcome o = decompileFile(dir / "payload.gmf", dir / "payload_txt.gmf", log, standardKinds());
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_TRUE(o.warnings.empty());
  EXPECT_EQ(o.lengths, LengthRule::Payload);
  const Bytes text = readWholeFile(dir / "payload_txt.gmf");
  EXPECT_TRUE(text.starts_with("GMA\r\n*GABRIEL_ASCIIEXPORT\t3\r\n*MODEL_TYPE\tBasic Model\r\n*LENGTHS\tpayload\r\n"));
  // Compiling the text with no rule given shows that the *LENGTHS line written at the top is
  // enough to restore the payload binary.
  EXPECT_EQ(compile(text, log).output, payload);
}

}  // namespace
}  // namespace gmf

namespace gmf {
namespace {

// The work on a large file tells how far it has come, phase by phase, rising to the whole.
TEST_F(FileDrivers, ALargeConversionReportsRisingProgressToTheWhole) {
  GenerateOptions options;
  options.vertices = 20000;  // a binary above 4 MB, a document of more than two reading steps
  const Bytes model = generateModel(options);
  ASSERT_GT(model.size(), size_t{4} << 20);
  write(dir / "big.gmf", model);
  struct Step {
    ConvertPhase phase;
    size_t done, whole;
  };
  std::vector<Step> steps;
  const ConvertProgress record = [&](ConvertPhase phase, size_t done, size_t whole) {
    steps.push_back({phase, done, whole});
  };
  const struct {
    ConversionJob job;
    std::vector<ConvertPhase> phases;
  } cases[] = {
      {{Direction::Decompile, dir / "big.gmf", dir / "big_txt.gmf"}, {ConvertPhase::Decompiling, ConvertPhase::Checking}},
      {{Direction::Compile, dir / "big_txt.gmf", dir / "again.gmf"}, {ConvertPhase::Compiling}},
  };
  for (const auto& c : cases) {
    steps.clear();
    const ConvertOutcome o = convertFile(c.job, ConvertSettings{}, log, standardKinds(), record);
    ASSERT_EQ(o.status, ConvertStatus::Converted) << o.message;
    ASSERT_TRUE(o.warnings.empty());
    std::vector<ConvertPhase> phases;
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      // A step is fresh when its phase differs from the one before. Only then is the phase
      // recorded, so a return to an earlier phase would appear twice in the list and fail the
      // comparison after the loop.
      const bool fresh = phases.empty() || phases.back() != s.phase;
      if (fresh) phases.push_back(s.phase);
      // The check reads the document written, the other phases the source.
      EXPECT_EQ(s.whole,
                std::filesystem::file_size(s.phase == ConvertPhase::Checking ? c.job.destination : c.job.source));
      if (!fresh) {
        // Strictly greater, so repeating the same amount within a phase fails too. The first step
        // of a phase is exempt, because the count starts again with each phase.
        EXPECT_GT(s.done, steps[i - 1].done) << "step " << i;
      }
      // A phase's last step is recognised by what follows it: the end of the list or another
      // phase. It alone may reach the whole, and it may not also be the first, so each phase needs
      // at least two steps.
      const bool last = i + 1 == steps.size() || steps[i + 1].phase != s.phase;
      if (last) {
        EXPECT_EQ(s.done, s.whole) << "step " << i;
        EXPECT_FALSE(fresh) << "a phase of a large file says more than that it is done";
      } else {
        EXPECT_LT(s.done, s.whole) << "step " << i;
      }
    }
    EXPECT_EQ(phases, c.phases);
  }
  EXPECT_EQ(readWholeFile(dir / "again.gmf"), model);
}

}  // namespace
}  // namespace gmf
