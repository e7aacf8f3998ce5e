// Edits of a document's flat records, as a modder makes them: each mistaken one fails naming its line
// and block, or compiles with a warning; the harmless ones (another order, another spelling that a real
// exporter writes) compile to the same bytes.
#include "format/records.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "kinds.hpp"
#include "support/test_support.hpp"

namespace gmf {
namespace {

// A material "Wood" with a map and a sub-material "Knot", and a light "Lamp" with its transform.
std::string crate() { return readWholeFile(GMFKIT_FIXTURES "/cli/crate_txt.gmf"); }

struct Edit {
  std::string_view from, to;  // the first occurrence of from is replaced (CR LF line ends)
};

std::string edited(const Edit& e) { return test::replaced(crate(), e.from, e.to); }

CompileResult compile(const std::string& text, LineLog& log) { return compileDocument(text, log, standardKinds()); }

TEST(Records, MistakenEditsFailNamingTheirLineAndBlock) {
  constexpr std::string_view kMaterial = " (in *MATERIAL_LIST > *MATERIAL \"Wood\")";
  const struct {
    Edit edit;
    size_t line;
    std::string message;
  } cases[] = {
      {{"*MATERIAL_DIFFUSE\t", "*MATERIAL_DIFUSE\t"}, 23,
       "*MATERIAL_DIFUSE is not a field of *MATERIAL (did you mean *MATERIAL_DIFFUSE?)" + std::string(kMaterial)},
      {{"\t\t*MATERIAL_DIFFUSE\t0x123456\r\n", ""}, 81,
       "*MATERIAL \"Wood\" has no *MATERIAL_DIFFUSE line" + std::string(kMaterial)},
      {{"\t\t*MATERIAL_SHINE\t0.1\r\n", "\t\t*MATERIAL_SHINE\t0.1\r\n\t\t*MATERIAL_SHINE\t0.2\r\n"}, 26,
       "a second *MATERIAL_SHINE line (the first is line 25)" + std::string(kMaterial)},
      {{"\t\t\t\t*MATERIAL_FALLOFF\tIn\r\n", ""}, 79,
       "*MATERIAL \"Knot\" has no *MATERIAL_FALLOFF line (in *MATERIAL_LIST > *MATERIAL \"Wood\" > *MATERIAL_LIST > *MATERIAL \"Knot\")"},
      {{"*MAP_DIFFUSE\r\n", "*MAP_DIFUSE\r\n"}, 43,
       "*MAP_DIFUSE is not a field of *TEXTURE (did you mean *MAP_DIFFUSE?) (in *MATERIAL_LIST > *MATERIAL \"Wood\" > "
       "*TEXTURE_LIST > *TEXTURE \"Grain\")"},
      {{"\t\t\t\t*MAP_DIFFUSE\r\n", ""}, 57,
       "*TEXTURE \"Grain\" has no slot line such as *MAP_DIFFUSE (in *MATERIAL_LIST > *MATERIAL \"Wood\" > *TEXTURE_LIST > "
       "*TEXTURE \"Grain\")"},
      {{"*SCENE_FIRSTFRAME\t0", "*SCENE_FIRSTFRAME\tabc"}, 7,
       "expected a whole number after *SCENE_FIRSTFRAME, found \"abc\" (in *SCENE \"crate.max\")"},
      {{"\t\t*LIGHT_COLOR\t0x0060FF\r\n", ""}, 108,
       "*LIGHT \"Lamp\" has no *LIGHT_COLOR line (in *OBJECT_LIST > *LIGHT \"Lamp\")"},
      {{"\t\t\t*TM_ROW1 0\t1\t0\r\n", "\t\t\t*TM_ROW1 0\t1\t0\r\n\t\t\t*TM_ROW1 0\t1\t0\r\n"}, 95,
       "a second *TM_ROW1 line (the first is line 94) (in *OBJECT_LIST > *LIGHT \"Lamp\" > *NODE_TM \"Lamp\")"},
      {{"*TM_ROW0 1\t0\t0", "*TM_ROW0 1\t0"}, 93,
       "expected 3 values separated by TABs after *TM_ROW0 (in *OBJECT_LIST > *LIGHT \"Lamp\" > *NODE_TM \"Lamp\")"},
      {{"\t\t*LIGHT_ATTNSTART\t0\r\n\t\t*LIGHT_ATTNEND\t100\r\n\t\t*LIGHT_TDIST\t-0.0254\r\n"
        "\t\t*USE FAR ATTENUATION =\t1\r\n\t}\r\n}\r\n",
        "\t\t*LIGHT_ATTNSTART\t0\r\n"},
       87, "the document ends inside *LIGHT \"Lamp\", which opens here: a \"}\" is missing (in *OBJECT_LIST > *LIGHT \"Lamp\")"},
      {{"\t*LIGHT\r\n\t{\r\n", "\t*LIGHT\r\n"}, 87,
       "*LIGHT stands between the objects but opens no block (no { line follows it) (in *OBJECT_LIST)"},
      {{"\t\t*LIGHT_TYPE", "\t\t*RESERVED\t0 0 0 1\r\n\t\t*RESERVED\t0 0 0 2\r\n\t\t*LIGHT_TYPE"}, 99,
       "a second *RESERVED line (the first is line 98) (in *OBJECT_LIST > *LIGHT \"Lamp\")"},
      {{"\t\t*LIGHT_TYPE", "\t\t*RESERVED\t1 2 3\r\n\t\t*LIGHT_TYPE"}, 98,
       "expected 4 byte values 0 to 255 after *RESERVED (in *OBJECT_LIST > *LIGHT \"Lamp\")"},
      {{"\t\t*LIGHT_SHADOWS\tRaytraced\r\n", "\t\t*LIGHT_SHADOW\tRaytraced\r\n"}, 99,
       "*LIGHT_SHADOW is not a field of *LIGHT (did you mean *LIGHT_SHADOWS?) (in *OBJECT_LIST > *LIGHT \"Lamp\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.edit.to));
    LineLog log;
    const CompileResult r = compile(edited(c.edit), log);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.errorLine, c.line);
    EXPECT_EQ(r.error, c.message);
    EXPECT_TRUE(r.output.empty());
  }
}

TEST(Records, LinesInAnyOrderAndTheExportersSpellingsCompileTheSame) {
  LineLog log;
  const CompileResult original = compile(crate(), log);
  ASSERT_TRUE(original.ok) << original.error;
  const Edit cases[] = {
      {"\t\t*MATERIAL_DIFFUSE\t0x123456\r\n\t\t*MATERIAL_SPECULAR\t0xE5E5E5\r\n",
       "\t\t*MATERIAL_SPECULAR\t0xE5E5E5\r\n\t\t*MATERIAL_DIFFUSE\t0x123456\r\n"},
      {"*UVW_NOISE_AMT\t", "*UVW_NOUSE_AMT\t"},
      {"\t\t*LIGHT_TYPE\tOmni\r\n", ""},  // moved below, behind the attenuation
      {"\t\t\t*TM_ROW0 1\t0\t0\r\n\t\t\t*TM_ROW1 0\t1\t0\r\n", "\t\t\t*TM_ROW1 0\t1\t0\r\n\t\t\t*TM_ROW0 1\t0\t0\r\n"},
      {"*USE FAR ATTENUATION =\t", "*USE FAR ATTENUATION = \t"},  // the game's export leaves a blank there
      {"\t\t*MATERIAL_SHINE\t0.1\r\n", "\t\t*MATERIAL_SHINE\t0.1\r\n\r\n"},
      {"\t\t*LIGHT_TYPE", "\t\t*RESERVED\t0 0 0 0 0 0 0 0\r\n\t\t*RESERVED\t0 0 0 0\r\n\t\t*LIGHT_TYPE"},
  };
  for (const Edit& e : cases) {
    SCOPED_TRACE(std::string(e.to));
    std::string text = edited(e);
    if (e.to.empty()) {
      text = test::replaced(text, "\t\t*USE FAR ATTENUATION =", "\t\t*LIGHT_TYPE\tOmni\r\n\t\t*USE FAR ATTENUATION =");
    }
    LineLog editLog;
    const CompileResult r = compile(text, editLog);
    ASSERT_TRUE(r.ok) << r.errorLine << ": " << r.error;
    EXPECT_EQ(test::toHex(r.output), test::toHex(original.output));
    for (const std::string& line : editLog.lines) EXPECT_EQ(line.find("warning"), std::string::npos) << line;
  }
}

TEST(Records, DefaultsAndFallbackWordsWarnWithTheirLine) {
  const struct {
    Edit edit;
    std::string warning;
  } cases[] = {
      // Documents of an older exporter version have no map channel line.
      {{"\t\t\t\t*BITMAP_MAP_CHANNEL\t1\r\n", ""},
       "warning: line 57: *TEXTURE \"Grain\" has no *BITMAP_MAP_CHANNEL line: 1 taken"},
      {{"\tRaytraced", "\traytraced"}, "warning: line 99: unknown word \"raytraced\" on *LIGHT_SHADOWS, stored 0"},
      {{"*MATERIAL_SHADING\tBlinn", "*MATERIAL_SHADING\tPhong"},
       "warning: line 29: unknown word \"Phong\" on *MATERIAL_SHADING, stored 0"},
      {{"*LIGHT_SPOTSHAPE\tCircle", "*LIGHT_SPOTSHAPE\tSquare"},
       "warning: line 101: *LIGHT_SPOTSHAPE Square is not kept: the binary holds no *LIGHT_SPOTSHAPE, which reads "
       "back as Circle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    LineLog log;
    const CompileResult r = compile(edited(c.edit), log);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), c.warning), 1);
    // The same warning is a value of the result, which is what reaches standard error.
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ("warning: line " + std::to_string(r.warnings[0].line) + ": " + r.warnings[0].message, c.warning);
  }
}

// An embedded chunk is read only as the kind its reader expects: another header stops the decompile
// there, as an unknown object does, and what was read before it is kept.
TEST(Records, EmbeddedHeadersOfAnotherKindStopTheDecompile) {
  LineLog log;
  const CompileResult compiled = compile(crate(), log);
  ASSERT_TRUE(compiled.ok) << compiled.error;
  const struct {
    ChunkHeader expected;
    int occurrence;             // which of the file's chunks of that kind
    std::string_view lastLine;  // the last line written before the stop
  } cases[] = {
      {header::NodeTM, 1, "\t\t*NODE_NAME\tLamp\r\n"},
      {header::TextureList, 1, "\t\t*MATERIAL_XP_TYPE\tFilter\r\n"},
      {header::Texture, 1, "\t\t\t*TEXTURE_COUNT\t1\r\n"},
      {header::MaterialList, 2, "\t\t}\r\n"},  // the sub-materials' list
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.byteList());
    Bytes damaged = compiled.output;
    size_t at = 3 + 12;  // past the model-type chunk
    for (int n = 0; n < c.occurrence; ++n) at = damaged.find(c.expected.bytes(), n == 0 ? at : at + 1);
    ASSERT_NE(at, Bytes::npos);
    damaged.replace(at, 8, ChunkHeader{99, 7}.bytes());
    const DecompileResult r = decompileBinary(damaged, log, standardKinds());
    EXPECT_EQ(r.status, DecompileStatus::Stopped);
    EXPECT_EQ(r.stopReason, "*** ERROR - COULD NOT READ TYPE 99 0 0 0 7 0 0 0 ***");
    EXPECT_EQ(r.stopOffset, at);
    EXPECT_TRUE(r.document.ends_with(c.lastLine)) << r.document.substr(r.document.size() - 80);
  }
}

}  // namespace
}  // namespace gmf
