/*
 * Converts one rigid body between text and binary through a single table of fifteen rows, with a
 * node transform embedded as the thirteenth. The rigid-body list calls both directions once per
 * body, and each call handles one whole block or chunk. The geometry type is a number in the
 * binary and a word in the text, both taken from one word table.
 */
#include "physics/rigid_body.hpp"

#include <array>

#include "nodes/node_tm.hpp"

namespace gmf {

namespace {

using records::Value;
using records::Word;

constexpr std::string_view kKeyword = "*GMID_HAVOK_RIGIDBODY";
// Every code has a text, so none is lost: the game's planes are type 1.
constexpr std::array<Word, 2> kGeoTypes{{{0, "Standard"}, {1, "Plane"}}};

// *NUMBER_OF_CHILDREN is only a stored number: no child chunks are read or written after it.
const records::Row kRows[]{
    {.tag = "*NODE_NAME", .value = Value::Name},
    {.tag = "*MASS", .value = Value::Real},
    {.tag = "*ELASTICITY", .value = Value::Real},
    {.tag = "*FRICTION", .value = Value::Real},
    {.tag = "*OPTIMIZATION_LEVEL", .value = Value::Real},
    {.tag = "*UNYIELDING", .value = Value::Integer},
    {.tag = "*SIMULATION_GEOMETRY", .value = Value::Integer},
    {.tag = "*GEOMETRY_PROXY_NAME", .value = Value::Name},
    {.tag = "*USE_DISPLAY_PROXY", .value = Value::Byte},
    {.tag = "*DISABLE_COLLISIONS", .value = Value::Byte},
    {.tag = "*INACTIVE", .value = Value::Byte},
    {.tag = "*DISPLAY_PROXY_NAME", .value = Value::Name},
    kNodeTMRow,
    {.tag = "*HAVOK_GEO_TYPE", .value = Value::Code, .words = kGeoTypes},
    {.tag = "*NUMBER_OF_CHILDREN", .value = Value::Integer},
};

const records::Record kRigidBody{.keyword = kKeyword,
                                 .header = header::HavokRigidBody,
                                 .rows = kRows,
                                 .compileLog = "GMID_RB",
                                 .decompileLog = "GMID_RBCollection.RigidBody",
                                 .qualified = true};

}  // namespace

const records::Record& rigidBodyRecord() { return kRigidBody; }

// Uses the same table as the *HAVOK_GEO_TYPE row, so code 1 gives "Plane" here as well.
std::string havokGeoTypeName(int32_t code) { return records::wordFor(kGeoTypes, code); }

Bytes compileRigidBody(compiler::Context& ctx, std::string_view parent) {
  DocumentReader& doc = ctx.doc;
  auto scope = doc.enter(kKeyword);
  // The list leaves each body's keyword line unread, so it is consumed here before the record
  // reader starts. If a list claims more bodies than it holds, this check meets the list's "}" and
  // fails there.
  const Field keyword = doc.readField();
  if (keyword.text != kKeyword) {
    doc.fail(keyword.line, "expected " + std::string(kKeyword) + ", found \"" + std::string(keyword.text) + "\"");
  }
  return records::compileRecord(ctx, kRigidBody, parent).payload.frameStoringZero(header::HavokRigidBody);
}

void decompileRigidBody(decompiler::Context& ctx, int level) {
  records::decompileRecord(ctx, kRigidBody, level);
  ctx.out.close(level);
}

}  // namespace gmf
