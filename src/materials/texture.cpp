/*
 * Converts a material's texture list and the maps inside it between text and binary. The list
 * functions handle the braces, the count and the loop, and call the map functions once per counted
 * entry. A map is described by one row table that the shared record code walks in either
 * direction, so a field is added or moved there rather than in the functions. Unlike the material,
 * a map needs no patching after its rows are compiled.
 */
#include "materials/texture.hpp"

#include <array>

namespace gmf {

namespace {

using records::Absent;
using records::Form;
using records::Row;
using records::Value;
using records::Word;

// For a slot the word is the tag of the line itself, so these entries keep their asterisk, unlike
// the words of the value tables below.
constexpr std::array<Word, 11> kSlots{{{0, "*MAP_AMBIENT"},
                                       {1, "*MAP_DIFFUSE"},
                                       {2, "*MAP_SPECULAR"},
                                       {3, "*MAP_SHINE"},
                                       {4, "*MAP_SHINESTRENGTH"},
                                       {5, "*MAP_SELFILLUM"},
                                       {6, "*MAP_OPACITY"},
                                       {7, "*MAP_FILTERCOLOR"},
                                       {8, "*MAP_BUMP"},
                                       {9, "*MAP_REFLECT"},
                                       {10, "*MAP_REFRACT"}}};
// The code of "*MAP_DIFFUSE" in kSlots, which is also the tag its row is declared under; the two
// should change together.
constexpr int32_t kDiffuseSlot = 1;
constexpr std::array<Word, 5> kMappingTypes{
    {{0, "Explicit"}, {1, "Spherical"}, {2, "Cylindrical"}, {3, "Shrinkwrap"}, {4, "Screen"}}};
constexpr std::array<Word, 2> kFilters{{{0, "Pyramidal"}, {1, "SAT"}}};
// The game's exporter misspells the noise amount.
constexpr std::array<std::string_view, 1> kNoiseAmountSpellings{"*UVW_NOUSE_AMT"};

// Everything after the header and length. The game keeps bytes of its own before the filter code
// and after the map channel; they come back through "*RESERVED" lines.
const Row kRows[]{
    {.tag = "*MAP_NAME", .value = Value::Text},
    {.tag = "*MAP_CLASS", .value = Value::Text},
    {.tag = "*BITMAP", .value = Value::Text},
    {.tag = "*MAP_AMOUNT", .value = Value::Real},
    {.tag = "*MAP_DIFFUSE", .value = Value::Slot, .words = kSlots, .fallback = kDiffuseSlot},
    {.tag = "*MAP_TYPE", .value = Value::Code, .words = kMappingTypes, .fallback = 0},
    {.tag = "*UVW_U_OFFSET", .value = Value::Real},
    {.tag = "*UVW_V_OFFSET", .value = Value::Real},
    {.tag = "*UVW_U_TILING", .value = Value::Real},
    {.tag = "*UVW_V_TILING", .value = Value::Real},
    {.tag = "*UVW_ANGLE", .value = Value::Real},
    {.tag = "*UVW_BLUR", .value = Value::Real},
    {.tag = "*UVW_BLUR_OFFSET", .value = Value::Real},
    {.tag = "*UVW_NOISE_AMT", .value = Value::Real, .spellings = kNoiseAmountSpellings},
    {.tag = "*UVW_NOISE_SIZE", .value = Value::Real},
    {.tag = "*UVW_NOISE_LEVEL", .value = Value::Integer},
    {.tag = "*UVW_NOISE_PHASE", .value = Value::Real},
    {.tag = kReservedTag, .value = Value::Reserved, .count = 8, .absent = Absent::Silent},
    {.tag = "*BITMAP_FILTER", .value = Value::Code, .words = kFilters, .fallback = 0},
    // Documents of an older exporter version have no map channel line.
    {.tag = "*BITMAP_MAP_CHANNEL", .value = Value::Integer, .absent = Absent::Warn, .byDefault = 1},
    {.tag = kReservedTag, .value = Value::Reserved, .count = 4, .absent = Absent::Silent},
};

// The keyword given here is the one compileTexture compares with and enters its scope under, but
// its error message spells the name out separately.
const records::Record kTexture{.keyword = "*TEXTURE", .header = header::Texture, .rows = kRows, .logged = false};

}  // namespace

const records::Record& textureRecord() { return kTexture; }

// Consumes the list from its opening brace through its closing one, so the caller continues on the
// line after it. The parent name is passed on to the maps unchanged.
Bytes compileTextureList(compiler::Context& ctx, std::string_view parent) {
  DocumentReader& doc = ctx.doc;
  auto scope = doc.enter("*TEXTURE_LIST");
  doc.readField();  // "{"
  ValueLine countLine(doc, doc.readField());
  Payload p;
  appendInteger(p.bytes, countLine.integer());
  // The count line, not the closing brace, ends the loop. With a count of 3 and only two maps, the
  // third call meets "}" where it expects "*TEXTURE" and reports that line.
  for (int32_t i = 0, n = countLine.count(); i < n; ++i) p.embed(compileTexture(ctx, parent));
  doc.readField();  // "}"
  return p.frame(header::TextureList);
}

// Opens the list's chunk itself before reading the count. Count and maps are written one level
// deeper than the list's own braces. A count of zero still gives a complete block with its count
// line and no maps, which compileTextureList reads back as an empty list.
void decompileTextureList(decompiler::Context& ctx, int level) {
  records::openChunk(ctx, header::TextureList);
  const int32_t count = ctx.in.getInteger();
  ctx.out.open(level, "*TEXTURE_LIST");
  ctx.out.integer(level + 1, "*TEXTURE_COUNT", count);
  for (int32_t i = 0; i < count; ++i) decompileTexture(ctx, level + 1);
  ctx.out.close(level);
}

Bytes compileTexture(compiler::Context& ctx, std::string_view parent) {
  DocumentReader& doc = ctx.doc;
  const Field keyword = doc.readField();
  // Checked before the scope is entered, so a wrong line is reported while the enclosing list is
  // still the current block.
  if (keyword.text != kTexture.keyword) {
    doc.fail(keyword.line, "expected *TEXTURE, found \"" + std::string(keyword.text) + "\"");
  }
  auto scope = doc.enter(kTexture.keyword);
  // Only the payload of the compiled record is used; the row offsets and presence marks that
  // compileMaterial relies on are dropped here.
  return records::compileRecord(ctx, kTexture, parent).payload.frame(header::Texture);
}

// The level must be the one the record was written at, or the closing brace would not line up with
// its block.
void decompileTexture(decompiler::Context& ctx, int level) {
  records::decompileRecord(ctx, kTexture, level);
  ctx.out.close(level);
}

}  // namespace gmf
