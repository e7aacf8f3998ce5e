#include "nodes/light.hpp"

#include <array>

#include "nodes/node_tm.hpp"

namespace gmf {
namespace {

using records::Absent;
using records::Value;
using records::Word;

constexpr std::array<Word, 1> kLightTypes{{{0, "Omni"}}};
constexpr std::array<Word, 3> kShadowModes{{{0, "Off"}, {1, "Mapped"}, {2, "Raytraced"}}};
// The binary has no field for the spot shape: every light is written with this one.
constexpr std::array<Word, 1> kSpotShape{{{0, "Circle"}}};

// Most of the game's lights hold something in the 4 bytes after the node transform and the 8 after
// the aspect, which the text form has no line for: they get a line of their own when not zero.
const records::Row kRows[]{
    {.tag = "*NODE_NAME", .value = Value::Name},
    kNodeTMRow,
    {.tag = kReservedTag, .value = Value::Reserved, .count = 4, .absent = Absent::Silent},
    {.tag = "*LIGHT_TYPE", .value = Value::Code, .words = kLightTypes, .fallback = 0},
    {.tag = "*LIGHT_SHADOWS", .value = Value::Code, .words = kShadowModes, .fallback = 0},
    {.tag = "*LIGHT_USELIGHT", .value = Value::Integer},
    {.tag = "*LIGHT_SPOTSHAPE", .value = Value::Fixed, .words = kSpotShape, .absent = Absent::Silent},
    {.tag = "*LIGHT_COLOR", .value = Value::Colour},
    {.tag = "*LIGHT_INTENS", .value = Value::Real},
    {.tag = "*LIGHT_ASPECT", .value = Value::Real},
    {.tag = kReservedTag, .value = Value::Reserved, .count = 8, .absent = Absent::Silent},
    {.tag = "*LIGHT_ATTNSTART", .value = Value::Real},
    {.tag = "*LIGHT_ATTNEND", .value = Value::Real},
    {.tag = "*LIGHT_TDIST", .value = Value::Real},
    {.tag = "*USE FAR ATTENUATION =", .value = Value::Integer},
};

const records::Record kLight{
    .keyword = "*LIGHT", .header = header::Light, .rows = kRows, .compileLog = "LIGHT", .decompileLog = "LIGHT"};

}  // namespace

const records::Record& lightRecord() { return kLight; }

Bytes compileLight(compiler::Context& ctx, std::string_view parent) {
  return records::compileRecord(ctx, kLight, parent).payload.frame(header::Light, uncounted::Light);
}

void decompileLight(decompiler::Context& ctx, int level) {
  records::decompileRecord(ctx, kLight, level);
  ctx.out.close(level);
}

}  // namespace gmf
