/*
 * Converts a material block between document text and binary chunk, both directions walking the
 * one table of rows, kRows. Texture and sub-material lists are rows too, each handing over to its
 * own pair of functions, so a material nested in a list is a record inside a record. The one thing
 * the table cannot express is the two-sided line, which compileMaterial writes into the falloff
 * field after the rows are compiled.
 */
#include "materials/material.hpp"

#include <array>

#include "convert/lists.hpp"
#include "materials/texture.hpp"

namespace gmf {

namespace {

using records::Absent;
using records::Row;
using records::Value;
using records::Word;

// Each entry pairs a stored code with its word in the document, so "Blinn" stands for 12.
constexpr std::array<Word, 13> kShadings{{{0, "Other"},
                                          {1, "One"},
                                          {2, "Two"},
                                          {3, "Three"},
                                          {4, "Four"},
                                          {5, "Five"},
                                          {6, "Six"},
                                          {7, "Seven"},
                                          {8, "Eight"},
                                          {9, "Nine"},
                                          {10, "Ten"},
                                          {11, "Eleven"},
                                          {12, "Blinn"}}};
constexpr std::array<Word, 2> kFalloffs{{{0, "In"}, {1, "Out"}}};
constexpr std::array<Word, 4> kXpTypes{{{0, "Other"}, {1, "Filter"}, {2, "Subtractive"}, {3, "Additive"}}};

constexpr std::string_view kKeyword = "*MATERIAL";

// A row's position is also its index in the compiled record's present and offsets, and nameRow
// counts by it.
const Row kRows[]{
    {.tag = "*MATERIAL_REF_NO", .value = Value::Integer},
    {.tag = "*MATERIAL_NAME", .value = Value::Text},
    {.tag = "*MATERIAL_CLASS", .value = Value::Text},
    {.tag = "*MATERIAL_AMBIENT", .value = Value::Colour},
    {.tag = "*MATERIAL_DIFFUSE", .value = Value::Colour},
    {.tag = "*MATERIAL_SPECULAR", .value = Value::Colour},
    {.tag = "*MATERIAL_SHINE", .value = Value::Real},
    {.tag = "*MATERIAL_SHINESTRENGTH", .value = Value::Real},
    {.tag = "*MATERIAL_TRANSPARENCY", .value = Value::Real},
    {.tag = "*MATERIAL_WIRESIZE", .value = Value::Real},
    {.tag = "*MATERIAL_SHADING", .value = Value::Code, .words = kShadings, .fallback = 0},
    {.tag = "*MATERIAL_XP_FALLOFF", .value = Value::Real},
    {.tag = "*MATERIAL_SELFILLUM", .value = Value::Real},
    {.tag = "*MATERIAL_FALLOFF", .value = Value::Code, .words = kFalloffs, .fallback = 0},
    {.tag = "*MATERIAL_XP_TYPE", .value = Value::Code, .words = kXpTypes, .fallback = 0},
    // The game's own export marks two-sided materials with this bare line; their falloff field is 1.
    {.tag = "*MATERIAL_TWOSIDED", .value = Value::Mark, .absent = Absent::Silent},
    {.tag = "*TEXTURE_LIST",
     .value = Value::List,
     .absent = Absent::Silent,
     .header = header::TextureList,
     .compile = compileTextureList,
     .decompile = decompileTextureList,
     .countTag = "*TEXTURE_COUNT"},
    {.tag = "*MATERIAL_LIST",
     .value = Value::List,
     .absent = Absent::Silent,
     .header = header::MaterialList,
     .compile = compiler::compileMaterialList,
     .decompile = decompiler::decompileMaterialList,
     .countTag = "*MATERIAL_COUNT"},
};
// The same code as "Out" in kFalloffs.
constexpr int32_t kTwoSidedFalloff = 1;

// Found by tag, so that a reordered table cannot patch another field.
size_t rowIndex(std::string_view tag) {
  size_t i = 0;
  while (kRows[i].tag != tag) ++i;  // the tag is one of the table's: this loop ends inside it
  return i;
}
// These look up kRows when the program starts, so they must stay below it, and a tag renamed in
// the table must be renamed here too.
const size_t kFalloffRow = rowIndex("*MATERIAL_FALLOFF");
const size_t kTwoSidedRow = rowIndex("*MATERIAL_TWOSIDED");

// nameRow is a plain position, 1 for *MATERIAL_NAME; unlike the falloff row it does not follow
// when rows are moved.
const records::Record kMaterial{.keyword = kKeyword, .header = header::Material, .rows = kRows, .nameRow = 1};

}  // namespace

const records::Record& materialRecord() { return kMaterial; }

// Checks the keyword itself, then lets compileRecord build the payload, and frames it last, once
// the falloff is final.
Bytes compileMaterial(compiler::Context& ctx, std::string_view parent) {
  DocumentReader& doc = ctx.doc;
  const Field keyword = doc.readField();
  if (keyword.text != kKeyword) {
    doc.fail(keyword.line, "expected " + std::string(kKeyword) + ", found \"" + std::string(keyword.text) + "\"");
  }
  auto scope = doc.enter(kKeyword);
  records::Compiled record = records::compileRecord(ctx, kMaterial, parent);
  // The mark overrides whatever the falloff line gave: "In" compiles to 0, and with
  // *MATERIAL_TWOSIDED present those four bytes become 1. Overwriting in place leaves the offsets
  // of the later rows valid.
  if (record.present[kTwoSidedRow]) {
    record.payload.bytes.replace(record.offsets[kFalloffRow], 4, integerToBytes(kTwoSidedFalloff));
  }
  return record.payload.frame(header::Material);
}

// The block is closed at the level its record was written at, after nested lists are out.
void decompileMaterial(decompiler::Context& ctx, int level) {
  records::decompileRecord(ctx, kMaterial, level);
  ctx.out.close(level);
}

}  // namespace gmf
