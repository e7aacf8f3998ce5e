// Every kind of malformed document stops the compile with "path:line: message", naming the block
// and what was expected, and writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <utility>
#include <regex>
#include <vector>

#include "convert/compiler.hpp"
#include "kinds.hpp"
#include "robustness/robustness.hpp"
#include "support/test_support.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;

// The document that the tables of cases edit. Their expected line numbers count lines of this
// seed, so a line added to it or removed from it shifts the reports of the cases below that place.
// A missing seed is recorded as a failure and gives an empty text; a fatal assertion cannot be
// used in a function that returns a value.
std::string geometryDocument() {
  for (const test::Seed& s : test::seeds("document")) {
    if (s.name == "geometry_txt.gmf") return s.bytes;
  }
  ADD_FAILURE() << "no geometry seed";
  return {};
}

// Replaces the first occurrence only, so from must be long enough to pick the intended place. When
// it is not found, the test fails here and the text comes back unedited, which keeps replace()
// from throwing on npos. The text is taken by value, so the caller's base stays whole for the next
// case.
std::string edited(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct Malformed {
  const char* what;
  std::string document;
  std::string report;  // after "path:"
};

// Compiles each case through real files, because the path in front of the report and the absence
// of an output file are part of what is checked. The report is compared in full, so a change of
// wording in the compiler has to be made in the tables too. Checks here do not return early, so
// one bad case does not hide the others.
void expectReports(const Malformed* first, const Malformed* last) {
  // Tests run side by side in processes of their own, and other builds share the folder.
  const fs::path dir = fs::temp_directory_path() /
                       ("gmfkit-malformed-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                        "-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  for (const Malformed* c = first; c != last; ++c) {
    SCOPED_TRACE(c->what);
    const fs::path src = dir / "case_txt.gmf";
    // The temporary stream is closed at the end of this statement, before compileFile opens the
    // file. Binary mode keeps CR LF and zero bytes as the case wrote them, and each case
    // overwrites the one before.
    std::ofstream(src, std::ios::binary) << c->document;
    LineLog log;
    const FileOutcome o = compileFile(src, dir / "case.gmf", log, standardKinds());
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message, src.string() + ":" + c->report);
    // The cases share one output path, so a file wrongly written by one makes the later ones fail
    // here as well; look at the first failure.
    EXPECT_FALSE(fs::exists(dir / "case.gmf"));
  }
  fs::remove_all(dir);
}

// The block paths of the seed's places.
constexpr const char* kInMaterial = " (in *MATERIAL_LIST > *MATERIAL \"Mat01\")";
constexpr const char* kInMesh = " (in *OBJECT_LIST > *GEOMOBJECT \"Tri\" > *MESH)";

TEST(MalformedDocument, EachCaseIsReportedWithItsLineAndBlock) {
  const std::string base = geometryDocument();
  const size_t afterCount = base.find("*MATERIAL_COUNT\t1\r\n") + 19;
  const Malformed cases[] = {
      {"document ends early", base.substr(0, afterCount), "16: document ends inside *MATERIAL_LIST"},
      {"value line without its TAB part", edited(base, "*SCENE_FIRSTFRAME\t0", "*SCENE_FIRSTFRAME 0"),
       "7: expected a TAB and a value after *SCENE_FIRSTFRAME (in *SCENE \"seed.max\")"},
      {"integer out of range", edited(base, "*SCENE_LASTFRAME\t100", "*SCENE_LASTFRAME\t4294967296"),
       "8: integer 4294967296 out of range (in *SCENE \"seed.max\")"},
      {"over-long colour", edited(base, "0x191919", "0x1919191"),
       "12: colour 0x1919191 has more than six hex digits (in *SCENE \"seed.max\")"},
      {"byte value beyond 255", edited(base, "*NODE_SHADEVERTS\t1", "*NODE_SHADEVERTS\t256"),
       "42: value 256 out of range (0 to 255) (in *OBJECT_LIST > *GEOMOBJECT \"Tri\")"},
      {"list count beyond 32,767", edited(base, "*MATERIAL_COUNT\t1", "*MATERIAL_COUNT\t32768"),
       "16: count 32768 out of range (-32768 to 32767) (in *MATERIAL_LIST)"},
      {"unbalanced braces in a skipped object",
       edited(base.substr(0, base.size() - 3), "*OBJECT_COUNT\t2", "*OBJECT_COUNT\t3") +
           "\t*MYSTERY\r\n\t{\r\n\t\t*PART\r\n\t\t{\r\n\t}\r\n",
       "164: *PART is not closed: line 166 stands at the level of an enclosing block "
       "(in *OBJECT_LIST > *MYSTERY)"},
      {"text after the object list", base + "*SCENE\r\n", "163: text after the end of the object list: *SCENE"},
  };
  expectReports(std::begin(cases), std::end(cases));
}

// Whatever bytes a document holds, a failure says what is wrong: a zero byte once cut the message
// short (to nothing when it began the line), and the text of another file failed without a word.
TEST(MalformedDocument, EveryFailureSaysWhatIsWrongWhateverTheBytes) {
  using namespace std::string_literals;
  // The s suffix matters below: it keeps the whole literal, where a plain C string would end at
  // its first zero byte. Literals such as "\0" "1" are split because \01 in one piece would be
  // read as a single octal escape.
  const std::string base = geometryDocument();
  auto at = [&](const char* from, const std::string& to) { return edited(base, from, to); };
  // The three zero bytes get a line of their own, which takes number 73 and pushes *BACKFACE_CULL
  // to 74. The text after a byte order mark fails only for ending early, which shows that the mark
  // is passed over before GMA is looked for.
  const Malformed cases[] = {
      {"a line of zero bytes", at("\t\t\t*BACKFACE_CULL", "\t\t\t\0\0\0\r\n\t\t\t*BACKFACE_CULL"s),
       "73: \\x00\\x00\\x00 is not a field of *MESH"s + kInMesh},
      {"a zero byte inside a value", at("*SCENE_FIRSTFRAME\t0", "*SCENE_FIRSTFRAME\t0\0" "1"s),
       "7: expected a whole number after *SCENE_FIRSTFRAME, found \"0\\x001\" (in *SCENE \"seed.max\")"},
      {"a zero byte in an item's real", at("*MESH_VERTEX\t1\t1\t0\t0", "*MESH_VERTEX\t1\t1\t\0" "5\t0"s),
       "59: *MESH_VERTEX takes a real number, not \\x005"s + kInMesh},
      {"control bytes in a tag", at("*BACKFACE_CULL\t1", "*BACK\x1b[2J\x07\x7f\t1"),
       "73: *BACK\\x1b[2J\\x07\\x7f is not a field of *MESH"s + kInMesh},
      {"text of another file", "G*B\n\0\0\0}\t\n"s, "1: not a GMF document (it does not start with \"GMA\")"},
      {"an empty file", "", "1: not a GMF document (it does not start with \"GMA\")"},
      {"a document after a byte order mark", "\xEF\xBB\xBFGMA\r\n", "1: document ends early"},
      {"a binary", "GMI\x03\0\0\0"s, "1: not a GMF document (it does not start with \"GMA\")"},
  };
  expectReports(std::begin(cases), std::end(cases));
}

// A value must be what its place takes and nothing else: no number is guessed from the start of a text.
TEST(MalformedDocument, ValuesAreTakenWhole) {
  const std::string base = geometryDocument();
  auto at = [&](const char* from, const char* to) { return edited(base, from, to); };
  // Line and tag shared by the reports on the material's shine; each case adds the refused text
  // and the block path.
  const std::string shine = std::string("25: *MATERIAL_SHINE takes a real number, not ");
  // Many of these begin with something a lenient parser would accept: strtod reads 0.30 from
  // 0.30o4373, 0 from 0,3034373 and 0 from 0x, and it takes nan in any case. 8.5 must not become
  // the count 8. 1e40 is well formed but beyond the largest 32-bit real, about 3.4e38, so it gets
  // a message of its own.
  const Malformed cases[] = {
      {"a letter in a real", at("0.099999994", "0.30o4373"), shine + "0.30o4373" + kInMaterial},
      {"two points in a real", at("0.099999994", "0.3034.373"), shine + "0.3034.373" + kInMaterial},
      {"a decimal comma", at("0.099999994", "0,3034373"), shine + "0,3034373" + kInMaterial},
      {"nan in lower case", at("0.099999994", "nan"), shine + "nan" + kInMaterial},
      {"a real beyond 32 bits", at("0.099999994", "1e40"),
       std::string("25: *MATERIAL_SHINE 1e40 is beyond the range of a 32-bit real") + kInMaterial},
      {"a colour with a letter that is no hex digit", at("0x123456", "0x04G000"),
       std::string("23: *MATERIAL_DIFFUSE takes a colour (0x and one to six hex digits), not 0x04G000") + kInMaterial},
      {"a colour without 0x", at("0x123456", "4B000"),
       std::string("23: *MATERIAL_DIFFUSE takes a colour (0x and one to six hex digits), not 4B000") + kInMaterial},
      {"a count with a fraction", at("*MESH_NUMVERTEX\t3", "*MESH_NUMVERTEX\t8.5"),
       std::string("54: *MESH_NUMVERTEX takes an integer, not 8.5") + kInMesh},
      {"a face corner that is no number", at("A:   0", "A:   abc"),
       std::string("64: *MESH_FACE A: takes an integer, not abc") + kInMesh},
      {"an item value that is no number", at("*MESH_VERTEX\t1\t1\t0\t0", "*MESH_VERTEX\t1\t1\t0x\t0"),
       std::string("59: *MESH_VERTEX takes a real number, not 0x") + kInMesh},
  };
  expectReports(std::begin(cases), std::end(cases));
}

// A list holds its count's items, each numbered by its place, indexing what exists.
TEST(MalformedDocument, ListsAreChecked) {
  const std::string base = geometryDocument();
  auto at = [&](const char* from, const char* to) { return edited(base, from, to); };
  const std::string v1 = "\t\t\t\t*MESH_VERTEX\t1\t1\t0\t0\r\n";
  const std::string v2 = "\t\t\t\t*MESH_VERTEX\t2\t0\t1\t0\r\n";
  const Malformed cases[] = {
      {"two vertex lines swapped", edited(base, v1 + v2, v2 + v1),
       std::string("59: *MESH_VERTEX 2 where 1 was expected") + kInMesh},
      {"a vertex line deleted", edited(base, v1, ""),
       std::string("59: *MESH_VERTEX 2 where 1 was expected") + kInMesh},
      {"the last vertex deleted", edited(base, v2, ""),
       std::string("54: *MESH_NUMVERTEX is 3, but *MESH_VERTEX_LIST ends at line 60 after 2 items") + kInMesh},
      {"a vertex line doubled", edited(base, v2, v2 + v2),
       std::string("54: *MESH_NUMVERTEX is 3, but *MESH_VERTEX_LIST holds more: line 61 is one item too many") + kInMesh},
      {"a face corner beyond the vertices", at("C:   2", "C:   99"),
       std::string("64: *MESH_FACE 0: corner C is 99, but there are 3 vertices (0 to 2)") + kInMesh},
      {"a negative face corner", at("A:   0", "A:   -1"),
       std::string("64: *MESH_FACE 0: corner A is -1, but there are 3 vertices (0 to 2)") + kInMesh},
      {"an item of another list", at("*MESH_VERTEX\t2\t0\t1\t0", "*MESH_TVERT\t2\t0\t1\t0"),
       std::string("60: *MESH_TVERT where *MESH_VERTEX was expected in *MESH_VERTEX_LIST") + kInMesh},
      {"a texture face beyond the texture vertices", at("*MESH_TFACE\t0\t0\t0\t0", "*MESH_TFACE\t0\t0\t1\t0"),
       "112: *MESH_TFACE 0: corner B is 1, but there are 1 texture vertices (0 to 0) (in *OBJECT_LIST > *GEOMOBJECT \"Tri\" > "
       "*MESH)"},
      {"a texture face count that is not the face count", at("\n\t\t\t*MESH_NUMTFACES\t1\r\n\t\t\t*MESH_TFACELIST",
                                                            "\n\t\t\t*MESH_NUMTFACES\t2\r\n\t\t\t*MESH_TFACELIST"),
       std::string("109: *MESH_NUMTFACES is 2, but the mesh has 1 faces (*MESH_NUMFACES)") + kInMesh},
      {"a material count above the materials", at("*MATERIAL_COUNT\t1", "*MATERIAL_COUNT\t2"),
       "16: the count is 2, but *MATERIAL_LIST ends at line 35 after 1 item (in *MATERIAL_LIST)"},
      {"an object count below the objects", at("*OBJECT_COUNT\t2", "*OBJECT_COUNT\t1"),
       "38: the count is 1, but *OBJECT_LIST holds more: *GEOMOBJECT at line 77 is one item too many (in *OBJECT_LIST)"},
  };
  expectReports(std::begin(cases), std::end(cases));
}

// Unknown, doubled and missing lines of the mesh, and lines that belong to no block.
TEST(MalformedDocument, LinesAndBracesBelongToTheirBlocks) {
  const std::string base = geometryDocument();
  auto at = [&](const char* from, const char* to) { return edited(base, from, to); };
  const Malformed cases[] = {
      {"a misspelt mesh line", at("*BACKFACE_CULL\t1", "*BACKFACE_CUL\t1"),
       std::string("73: *BACKFACE_CUL is not a field of *MESH (did you mean *BACKFACE_CULL?)") + kInMesh},
      {"a mesh line doubled", at("*BACKFACE_CULL\t1", "*BACKFACE_CULL\t1\r\n\t\t\t*BACKFACE_CULL\t1"),
       std::string("74: *BACKFACE_CULL is given twice (first at line 73)") + kInMesh},
      {"a mesh line deleted", at("\t\t\t*BACKFACE_CULL\t1\r\n", ""),
       std::string("74: the mesh of object Tri has no *BACKFACE_CULL line") + kInMesh},
      {"a list's { deleted", at("*MESH_VERTEX_LIST\r\n\t\t\t{\r\n", "*MESH_VERTEX_LIST\r\n"),
       std::string("56: *MESH_VERTEX_LIST is not followed by a { line") + kInMesh},
      {"a material's } deleted", at("\t}\r\n}\r\n*OBJECT_LIST", "}\r\n*OBJECT_LIST"),
       "17: *MATERIAL is not closed: line 34 stands at the level of an enclosing block (in *MATERIAL_LIST > "
       "*MATERIAL \"Mat01\")"},
      {"an object's } deleted", edited(base, "\t\t}\r\n\t}\r\n\t*GEOMOBJECT", "\t\t}\r\n\t*GEOMOBJECT"),
       "39: *GEOMOBJECT is not closed: line 76 stands at the level of an enclosing block (in *OBJECT_LIST > "
       "*GEOMOBJECT \"Tri\")"},
      {"a } too many after an object", at("\t}\r\n\t*GEOMOBJECT", "\t}\r\n\t}\r\n\t*GEOMOBJECT"),
       "77: this } closes no block: it is one too many (in *OBJECT_LIST)"},
      {"a stray line between objects", at("\t}\r\n\t*GEOMOBJECT", "\t}\r\n\t*STRAY\t1\r\n\t*GEOMOBJECT"),
       "77: *STRAY stands between the objects but opens no block (no { line follows it) (in *OBJECT_LIST)"},
      {"a stray line between blocks", at("}\r\n*MATERIAL_LIST", "}\r\n*STRAY\t1\r\n*MATERIAL_LIST"),
       "14: *STRAY stands outside every block (a block is a keyword line, a { line, its lines and a } line)"},
      {"a stray keyword between blocks", at("}\r\n*MATERIAL_LIST", "}\r\n*STRAY\r\n*MATERIAL_LIST"),
       "14: *STRAY is not followed by a { line (in *MATERIAL_LIST)"},
  };
  expectReports(std::begin(cases), std::end(cases));
}

// The smallest game document that holds a mesh with faces and compiles, or empty. A document that
// does not compile (one from an older exporter, say) cannot show where an edit fails: those smaller
// than the one taken are counted in leftOut.
fs::path smallestMeshDocument(size_t& leftOut) {
  std::vector<std::pair<uintmax_t, fs::path>> candidates;
  for (const fs::path& p : test::corpusPaths()) {
    const std::string name = p.filename().string();
    if (!name.ends_with("_txt.gmf")) continue;
    // The TAB keeps longer tags such as *MESH_FACELIST from matching, so the document must hold at
    // least one face line.
    if (readWholeFile(p).find("*MESH_FACE\t") == std::string::npos) continue;
    candidates.emplace_back(fs::file_size(p), p);
  }
  // Orders by size and then by path, so files of equal size are tried in the same order on each
  // run.
  std::sort(candidates.begin(), candidates.end());
  leftOut = 0;
  for (const auto& [size, p] : candidates) {
    LineLog log;
    // The first document that compiles ends the search, so leftOut counts just the failures before
    // it. If none compiles, leftOut is the number of candidates and the path is empty, which the
    // caller turns into a skip.
    if (compileDocument(readWholeFile(p), log, standardKinds()).ok) return p;
    ++leftOut;
  }
  return {};
}

struct Line {
  std::string text;  // with its line end
  std::string field;  // without indentation and line end
};

// Cuts the document without losing a byte: joined(linesOf(doc)) gives doc back, including a last
// line that has no line end. In field only the indentation and the CR LF are removed; TABs and
// blanks inside or after a value stay. "\t*STRAY\t1\r\n" thus has the field "*STRAY\t1".
std::vector<Line> linesOf(std::string_view doc) {
  std::vector<Line> out;
  while (!doc.empty()) {
    const size_t eol = doc.find('\n');
    const size_t n = eol == std::string_view::npos ? doc.size() : eol + 1;
    std::string_view t = doc.substr(0, n);
    doc.remove_prefix(n);
    std::string_view f = t;
    while (!f.empty() && (f.back() == '\n' || f.back() == '\r')) f.remove_suffix(1);
    while (!f.empty() && (f.front() == '\t' || f.front() == ' ')) f.remove_prefix(1);
    out.push_back({std::string(t), std::string(f)});
  }
  return out;
}

// Reads text alone. An edit that changes a line must therefore change text; field may keep the old
// content.
std::string joined(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& l : lines) out += l.text;
  return out;
}

// Indentation only points at a misplaced brace; where the braces balance, untidy indentation is no error.
TEST(MalformedDocument, UntidyIndentationWithBalancedBracesCompiles) {
  const std::string base = geometryDocument();
  LineLog log;
  const CompileResult tidy = compileDocument(base, log, standardKinds());
  ASSERT_TRUE(tidy.ok) << tidy.error;
  std::string flat;      // every line at the left edge
  std::string indented;  // every line one TAB deeper
  for (const auto& line : linesOf(base)) {
    flat += line.field + "\r\n";
    indented += "\t" + line.text;
  }
  // Moves one } to the left edge, the level of an outer block, while the number of braces stays
  // the same. The missing braces tested above are located by indentation, so this case shows that
  // indentation by itself does not cause an error.
  const std::string misplaced = edited(base, "\t\t}\r\n\t\t*MESH\r\n", "}\r\n\t\t*MESH\r\n");
  // A braced list needs elements of one type. misplaced is const, so the other two are made const
  // as well to give three pointers to const std::string.
  for (const std::string* text : {&std::as_const(flat), &std::as_const(indented), &misplaced}) {
    const CompileResult r = compileDocument(*text, log, standardKinds());
    ASSERT_TRUE(r.ok) << r.errorLine << ": " << r.error;
    EXPECT_EQ(r.output, tidy.output);
  }
}

// Compares beginnings, so *MESH also covers the tags that start with it. *MATERIAL_REF carries its
// TAB to leave out longer tags that begin alike.
bool meshLine(const std::string& field) {
  for (const char* tag : {"*MESH", "*TIMEVALUE", "*BACKFACE_CULL", "*MATERIAL_REF\t"}) {
    if (field.starts_with(tag)) return true;
  }
  return false;
}

// Edits a modder might slip into a game document: each either stops the compile at a line near the
// edit (the line itself, its neighbours, a line the message names, or for a deleted "}" the block's
// opening line), or changes nothing in the binary.
TEST(MalformedDocument, EditsOfAGameDocumentFailNearTheEditOrChangeNothing) {
  const fs::path dir = test::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  size_t leftOut = 0;
  const fs::path path = smallestMeshDocument(leftOut);
  std::cout << leftOut << " smaller documents with a mesh do not compile and were left out\n";
  if (path.empty()) GTEST_SKIP() << "no game document with a mesh that compiles in " << dir;
  const std::string original = readWholeFile(path);
  LineLog log;
  // The reference for an edit that still compiles: its output must equal these bytes.
  const CompileResult before = compileDocument(original, log, standardKinds());
  ASSERT_TRUE(before.ok) << path << ":" << before.errorLine << ": " << before.error;
  const std::vector<Line> lines = linesOf(original);

  // The opening keyword line of each "}"'s block, 1-based, from the document's own braces.
  std::map<size_t, size_t> openerOf;
  std::vector<size_t> open;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].field == "{") open.push_back(i);  // the keyword is the line before, number i
    if (lines[i].field == "}" && !open.empty()) {
      openerOf[i + 1] = open.back();
      open.pop_back();
    }
  }

  // One sort of edit. applies picks the places by index and must rule out those where apply would
  // go wrong; the swap, for one, needs a line after i. Plain function pointers suffice because the
  // lambdas capture nothing.
  struct Kind {
    const char* name;
    bool (*applies)(const std::vector<Line>&, size_t);
    void (*apply)(std::vector<Line>&, size_t);
  };
  const Kind kinds[] = {
      {"delete a line", [](const std::vector<Line>& l, size_t i) { return meshLine(l[i].field) || l[i].field == "{" || l[i].field == "}"; },
       [](std::vector<Line>& l, size_t i) { l.erase(l.begin() + static_cast<ptrdiff_t>(i)); }},
      {"double a line", [](const std::vector<Line>& l, size_t i) { return meshLine(l[i].field) || l[i].field == "}"; },
       [](std::vector<Line>& l, size_t i) { l.insert(l.begin() + static_cast<ptrdiff_t>(i), l[i]); }},
      {"swap two items",
       [](const std::vector<Line>& l, size_t i) {
         // Same tag but different content: swapping equal lines would change nothing, and swapping
         // different tags would not be an exchange of two items.
         return i + 1 < l.size() && meshLine(l[i].field) && l[i].field != l[i + 1].field &&
                l[i].field.substr(0, l[i].field.find('\t')) == l[i + 1].field.substr(0, l[i + 1].field.find('\t'));
       },
       [](std::vector<Line>& l, size_t i) { std::swap(l[i], l[i + 1]); }},
      {"a letter after a value", [](const std::vector<Line>& l, size_t i) { return meshLine(l[i].field) && l[i].field.find('\t') != std::string::npos; },
       [](std::vector<Line>& l, size_t i) {
         // The letter goes in front of the line end, so "\t3\r\n" becomes "\t3o\r\n" and the
         // number of lines stays the same.
         const std::string t = l[i].text;
         const size_t end = t.find_last_not_of("\r\n") + 1;
         l[i].text = t.substr(0, end) + "o" + t.substr(end);
       }},
      {"a stray line", [](const std::vector<Line>& l, size_t i) { return meshLine(l[i].field) || l[i].field == "*GEOMOBJECT"; },
       [](std::vector<Line>& l, size_t i) { l.insert(l.begin() + static_cast<ptrdiff_t>(i), Line{"\t*STRAY\t1\r\n", "*STRAY\t1"}); }},
  };
  // Bounded by count: this many places per kind, spread over the document.
  constexpr size_t kPlaces = 40;
  const std::regex lineMention("line ([0-9]+)");
  size_t tried = 0, near = 0, unchanged = 0;
  for (const Kind& kind : kinds) {
    std::vector<size_t> candidates;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (kind.applies(lines, i)) candidates.push_back(i);
    }
    // The division rounds down, so a kind with 40 or more candidates gets between 40 and 79 tries:
    // 79 candidates give step 1 and 79 tries, 100 give step 2 and 50. The minimum of 1 keeps the
    // loop moving when there are fewer than 40.
    const size_t step = std::max<size_t>(1, candidates.size() / kPlaces);
    for (size_t c = 0; c < candidates.size(); c += step) {
      const size_t i = candidates[c];
      // A fresh copy for each try, so edits do not add up and a failure belongs to one edit alone.
      std::vector<Line> edited = lines;
      kind.apply(edited, i);
      const CompileResult r = compileDocument(joined(edited), log, standardKinds());
      ++tried;
      // Lines are numbered from 1 in errorLine and in openerOf.
      const size_t at = i + 1;
      SCOPED_TRACE(std::string(kind.name) + " at line " + std::to_string(at) + ": " + lines[i].field);
      // Compiling after an edit is acceptable only if the binary is the same as before; other
      // bytes would mean that a damaged document was taken silently.
      if (r.ok) {
        ++unchanged;
        EXPECT_TRUE(r.output == before.output) << "compiled to other bytes without a word";
        continue;
      }
      std::vector<size_t> named{r.errorLine};
      for (std::sregex_iterator m(r.error.begin(), r.error.end(), lineMention), e; m != e; ++m) {
        named.push_back(std::stoul((*m)[1]));
      }
      // A deleted line is pointed at by its tag: "has no *MESH_NUMFACES line".
      const std::string tag = lines[i].field.substr(0, lines[i].field.find('\t'));
      // A missing field is reported where its block ends, which can be far below the deleted line,
      // so naming the tag counts as near. The blank before the tag and " line" after it keep a
      // longer tag from passing for this one.
      const bool namesDeleted = std::string(kind.name) == "delete a line" && tag.starts_with("*") &&
                                r.error.find(" " + tag + " line") != std::string::npos;
      // Near means at most two lines away, so an edit at 50 accepts 48 to 52. The sums avoid at -
      // 2, which would wrap for the first line. For an edited } the opening keyword line counts
      // too, however far up it is; count() comes first so that [] adds no entry for a } without a
      // block.
      const bool isNear = namesDeleted || std::any_of(named.begin(), named.end(), [&](size_t n) {
        return (n + 2 >= at && n <= at + 2) || (lines[i].field == "}" && openerOf.count(at) && n == openerOf[at]);
      });
      near += isNear;
      EXPECT_TRUE(isNear) << r.errorLine << ": " << r.error;
    }
  }
  // When the test passes, the last two numbers add up to the edits tried.
  std::cout << path.filename().string() << ": edits tried " << tried << ", failed naming a line near the edit "
            << near << ", compiled to the same bytes " << unchanged << "\n";
}

}  // namespace
}  // namespace gmf
