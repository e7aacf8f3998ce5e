#include "materials/material.hpp"

#include <array>
#include <optional>

#include "core/lists.hpp"
#include "materials/record_fields.hpp"
#include "materials/texture.hpp"

namespace gmf {

namespace {

using materials::FieldKind;
using materials::FieldSpec;

constexpr std::array<std::string_view, 13> kShadings{"Other", "One",   "Two",  "Three",  "Four",
                                                     "Five",  "Six",   "Seven", "Eight", "Nine",
                                                     "Ten",   "Eleven", "Blinn"};
constexpr std::array<std::string_view, 2> kFalloffs{"In", "Out"};
constexpr std::array<std::string_view, 4> kXpTypes{"Other", "Filter", "Subtractive", "Additive"};

const FieldSpec kMaterialFields[]{
    {"*MATERIAL_REF_NO", FieldKind::Integer},
    {"*MATERIAL_NAME", FieldKind::Name},
    {"*MATERIAL_CLASS", FieldKind::Name},
    {"*MATERIAL_AMBIENT", FieldKind::Colour},
    {"*MATERIAL_DIFFUSE", FieldKind::Colour},
    {"*MATERIAL_SPECULAR", FieldKind::Colour},
    {"*MATERIAL_SHINE", FieldKind::Real},
    {"*MATERIAL_SHINESTRENGTH", FieldKind::Real},
    {"*MATERIAL_TRANSPARENCY", FieldKind::Real},
    {"*MATERIAL_WIRESIZE", FieldKind::Real},
    {"*MATERIAL_SHADING", FieldKind::Code, kShadings},
    {"*MATERIAL_XP_FALLOFF", FieldKind::Real},
    {"*MATERIAL_SELFILLUM", FieldKind::Real},
    {"*MATERIAL_FALLOFF", FieldKind::Code, kFalloffs},
    {"*MATERIAL_XP_TYPE", FieldKind::Code, kXpTypes},
};
constexpr size_t kFalloffRow = 13;

// The game's own export marks two-sided materials with this bare line; their falloff field is 1.
constexpr std::string_view kTwoSidedTag = "*MATERIAL_TWOSIDED";
constexpr int32_t kTwoSidedFalloff = 1;

// A list's item count, which stands right after its header and length.
int32_t listCount(std::string_view chunk) { return static_cast<int32_t>(bytesToInteger(chunk.substr(12, 4))); }

// The count, then the list only when it holds items: the decompile reads a list after a count above
// zero only, so an empty list must not leave a chunk behind.
void appendList(Payload& p, const std::optional<Bytes>& list) {
  int32_t count = list ? listCount(*list) : 0;
  appendInteger(p.bytes, count);
  if (count > 0) p.embed(*list);
}

// A negative count has no list after it; an empty block keeps the count in the text.
void writeEmptyList(DocumentWriter& out, int level, std::string_view keyword, std::string_view countTag,
                    int32_t count) {
  out.open(level, keyword);
  out.integer(level + 1, countTag, count);
  out.close(level);
}

std::string_view firstPiece(std::string_view field) { return field.substr(0, field.find('\t')); }

// A material stores each list's count twice, before the list and in it, and the document has room for
// one: a file whose two counts differ cannot be compiled back to itself.
void checkListCount(decompiler::Context& frF, int32_t count, std::string_view keyword) {
  const std::string_view head = frF.in.peekAvailable(16);
  if (head.size() == 16 && bytesToInteger(head.substr(12, 4)) != count) {
    frF.out.note("the count of " + std::string(keyword) + " differs from its material's in " + frF.out.place());
  }
}

}  // namespace

namespace compiler {

Bytes read_Material(Context& frF, std::string_view) {
  DocumentReader& doc = frF.doc;
  doc.readField();  // "*MATERIAL"
  auto scope = doc.enter("*MATERIAL");
  doc.readField();  // "{"
  materials::RecordCompiler record(frF, false, kTwoSidedTag);
  Payload p;
  record.read(kMaterialFields, p.bytes);
  if (record.flagSeen) p.bytes.replace(record.offsets[kFalloffRow], 4, integerToBytes(kTwoSidedFalloff));
  std::string name(record.firstName);

  std::optional<Bytes> textures, subMaterials;
  for (;;) {
    std::string_view tag = firstPiece(record.next().text);
    if (tag == "}") break;
    if (tag == "*TEXTURE_LIST")
      textures = read_TextureList(frF, name);
    else if (tag == "*MATERIAL_LIST")
      subMaterials = read_MaterialList(frF, name);
  }
  frF.log.add("Compiled " + name);

  appendList(p, textures);
  appendList(p, subMaterials);
  return p.frame(header::Material);
}

}  // namespace compiler

namespace decompiler {

void read_Material(Context& frF, int preTabNum) {
  frF.in.getBytes(8);
  frF.in.getInteger();
  frF.out.open(preTabNum, "*MATERIAL");
  std::string name(materials::decompileRecord(frF, kMaterialFields, preTabNum + 1));
  frF.log.add("Decompiled " + name);

  int32_t textures = frF.in.getInteger();
  if (textures > 0) {
    checkListCount(frF, textures, "*TEXTURE_LIST");
    read_TextureList(frF, preTabNum + 1);
  } else if (textures < 0) {
    writeEmptyList(frF.out, preTabNum + 1, "*TEXTURE_LIST", "*TEXTURE_COUNT", textures);
  }
  int32_t subMaterials = frF.in.getInteger();
  if (subMaterials > 0) {
    checkListCount(frF, subMaterials, "*MATERIAL_LIST");
    read_MaterialList(frF, preTabNum + 1);
  } else if (subMaterials < 0) {
    writeEmptyList(frF.out, preTabNum + 1, "*MATERIAL_LIST", "*MATERIAL_COUNT", subMaterials);
  }
  frF.out.close(preTabNum);
}

}  // namespace decompiler

}  // namespace gmf
