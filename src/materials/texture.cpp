#include "materials/texture.hpp"

#include <array>

#include "materials/record_fields.hpp"

namespace gmf {

namespace {

using materials::FieldKind;
using materials::FieldSpec;

constexpr std::array<std::string_view, 11> kSlotTags{
    "*MAP_AMBIENT",  "*MAP_DIFFUSE", "*MAP_SPECULAR", "*MAP_SHINE",   "*MAP_SHINESTRENGTH", "*MAP_SELFILLUM",
    "*MAP_OPACITY",  "*MAP_FILTERCOLOR", "*MAP_BUMP", "*MAP_REFLECT", "*MAP_REFRACT"};
constexpr int32_t kDiffuseSlot = 1;
constexpr std::array<std::string_view, 5> kMappingTypes{"Explicit", "Spherical", "Cylindrical", "Shrinkwrap",
                                                        "Screen"};
constexpr std::array<std::string_view, 2> kFilters{"Pyramidal", "SAT"};

// Everything after the header and length. The game keeps bytes of its own before the filter code
// and after the map channel; they come back through "*RESERVED" lines.
const FieldSpec kTextureFields[]{
    {"*MAP_NAME", FieldKind::Name},
    {"*MAP_CLASS", FieldKind::Name},
    {"*BITMAP", FieldKind::Name},
    {"*MAP_AMOUNT", FieldKind::Real},
    {"", FieldKind::Slot, kSlotTags, kDiffuseSlot},
    {"*MAP_TYPE", FieldKind::Code, kMappingTypes},
    {"*UVW_U_OFFSET", FieldKind::Real},
    {"*UVW_V_OFFSET", FieldKind::Real},
    {"*UVW_U_TILING", FieldKind::Real},
    {"*UVW_V_TILING", FieldKind::Real},
    {"*UVW_ANGLE", FieldKind::Real},
    {"*UVW_BLUR", FieldKind::Real},
    {"*UVW_BLUR_OFFSET", FieldKind::Real},
    {"*UVW_NOISE_AMT", FieldKind::Real},
    {"*UVW_NOISE_SIZE", FieldKind::Real},
    {"*UVW_NOISE_LEVEL", FieldKind::Integer},
    {"*UVW_NOISE_PHASE", FieldKind::Real},
    {materials::kReservedTag, FieldKind::Reserved, {}, 0, 8},
    {"*BITMAP_FILTER", FieldKind::Code, kFilters},
    {"*BITMAP_MAP_CHANNEL", FieldKind::Integer},
    {materials::kReservedTag, FieldKind::Reserved, {}, 0, 4},
};

}  // namespace

namespace compiler {

Bytes read_TextureList(Context& frF, std::string_view parent) {
  DocumentReader& doc = frF.doc;
  auto scope = doc.enter("*TEXTURE_LIST");
  doc.readField();  // "{"
  ValueLine countLine(doc, doc.readField());
  Payload p;
  appendInteger(p.bytes, countLine.integer());
  for (int32_t i = 0, n = countLine.count(); i < n; ++i) p.embed(read_Texture(frF, parent));
  doc.readField();  // "}"
  return p.frame(header::TextureList);
}

Bytes read_Texture(Context& frF, std::string_view) {
  DocumentReader& doc = frF.doc;
  doc.readField();  // "*TEXTURE"
  auto scope = doc.enter("*TEXTURE");
  doc.readField();  // "{"
  // A map's values never stop the compile: a bad one is stored as zero (slot: diffuse) and logged.
  materials::RecordCompiler record(frF, true);
  Payload p;
  record.read(kTextureFields, p.bytes);
  record.next();  // "}"
  return p.frame(header::Texture);
}

}  // namespace compiler

namespace decompiler {

void read_TextureList(Context& frF, int preTabNum) {
  frF.in.getBytes(8);
  frF.in.getInteger();
  int32_t count = frF.in.getInteger();
  frF.out.open(preTabNum, "*TEXTURE_LIST");
  frF.out.integer(preTabNum + 1, "*TEXTURE_COUNT", count);
  for (int32_t i = 0; i < count; ++i) read_Texture(frF, preTabNum + 1);
  frF.out.close(preTabNum);
}

void read_Texture(Context& frF, int preTabNum) {
  frF.in.getBytes(8);
  frF.in.getInteger();
  frF.out.open(preTabNum, "*TEXTURE");
  materials::decompileRecord(frF, kTextureFields, preTabNum + 1);
  frF.out.close(preTabNum);
}

}  // namespace decompiler

}  // namespace gmf
