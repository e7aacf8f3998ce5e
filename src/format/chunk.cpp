/*
 * Builds chunks from the inside out: a payload collects fields and finished child chunks, and
 * framing puts a 12-byte head of type, version and length before it. Embedding a child adds its
 * shortfall to the payload's running total, which the game's rule subtracts from the parent's
 * length. The rule in force is a thread-local setting read at the moment of framing, so a scope
 * that changes it must be alive on the thread that frames. A constant table gives the same counts
 * by keyword for checking stored lengths.
 */
#include "format/chunk.hpp"

#include <array>
#include <utility>

namespace gmf {

namespace {
thread_local LengthRule tRule = LengthRule::Game;
}  // namespace

LengthRule lengthRule() { return tRule; }
// Scopes may nest, each putting back the rule it found, so they must end in reverse order and on
// the thread that made them.
LengthRuleScope::LengthRuleScope(LengthRule rule) : saved_(tRule) { tRule = rule; }
LengthRuleScope::~LengthRuleScope() { tRule = saved_; }

namespace {

constexpr LengthForm counted(std::string_view keyword, ChunkHeader h, Uncounted own = {}) {
  return {keyword, h, false, own, {}, {}};
}
constexpr LengthForm storesZero(std::string_view keyword, ChunkHeader h) { return {keyword, h, true, {}, {}, {}}; }

// Every chunk kind the converter reads, with the count its compile writes (see each kind's framing).
constexpr std::array kLengthForms{
    counted("*SCENE", header::Scene),
    counted("*MATERIAL_LIST", header::MaterialList),
    counted("*MATERIAL", header::Material),
    counted("*TEXTURE_LIST", header::TextureList),
    counted("*TEXTURE", header::Texture),
    counted("*OBJECT_LIST", header::ObjectList),
    counted("*GEOMOBJECT", header::GeomObject),
    counted("*NODE_TM", header::NodeTM),
    LengthForm{"*MESH", header::Mesh, false, uncounted::Mesh, "*MESH_MAPPINGCHANNEL", uncounted::MeshWithChannels},
    counted("*LIGHT", header::Light, uncounted::Light),
    counted("*CAMERA", ChunkHeader{4, 2}, uncounted::Camera),
    counted("*GMID_ATTACHMENTPT", header::Attachment),
    counted("*GMID_HAVOK_SIMOBJECT", header::HavokSimObject, uncounted::SimObject),
    storesZero("*GMID_HAVOK_RBCOLLECTION", header::HavokRBCollection),
    storesZero("*GMID_HAVOK_RIGIDBODY_LIST", header::HavokRigidBodyList),
    storesZero("*GMID_HAVOK_RIGIDBODY", header::HavokRigidBody),
    storesZero("*GMID_HAVOK_DIS_COLLISION_PAIRS", header::HavokDisabledPairs),
    storesZero("*GMID_HAVOK_CONSTRAINTSOLVER", header::HavokConstraintSolver),
    storesZero("*GMID_HAVOK_CONSTRAINT_LIST", header::HavokConstraintList),
    storesZero("*GMID_HAVOK_HINGE_CONSTRAINT", header::HavokHinge),
    storesZero("*GMID_HAVOK_WHEEL_CONSTRAINT", ChunkHeader{46, 2}),
    storesZero("*GMID_HAVOK_POINTTOPOINT", ChunkHeader{53, 2}),
    storesZero("*GMID_HAVOK_ANGULAR_DASHPOT", ChunkHeader{49, 2}),
};

}  // namespace

// Keywords are compared whole, so "*MATERIAL" does not match "*MATERIAL_LIST". The result points
// into a constant table and stays valid.
const LengthForm* lengthForm(std::string_view keyword) {
  for (const LengthForm& f : kLengthForms) {
    if (f.keyword == keyword) return &f;
  }
  return nullptr;
}

std::string ChunkHeader::byteList() const { return bytesToByteList(bytes()); }

Bytes ChunkHeader::bytes() const {
  Bytes out;
  appendInteger(out, static_cast<int32_t>(type));
  appendInteger(out, static_cast<int32_t>(version));
  return out;
}

ChunkHeader ChunkHeader::from(std::string_view b) {
  return {static_cast<uint32_t>(bytesToInteger(b.substr(0, 4))), static_cast<uint32_t>(bytesToInteger(b.substr(4, 4)))};
}

int32_t storedLength(std::string_view chunk) { return static_cast<int32_t>(bytesToInteger(chunk.substr(8, 4))); }

// A mesh with 100 payload bytes and 7 uncounted is 112 bytes long and stores 93, so its shortfall
// is 112 - 12 - 93 = 7. A piece too short for a head counts as 0.
int64_t shortfall(std::string_view chunk) {
  if (chunk.size() < 12) return 0;
  return static_cast<int64_t>(chunk.size()) - 12 - storedLength(chunk);
}

void Payload::embed(std::string_view chunk) {
  bytes.append(chunk);
  missing += shortfall(chunk);
}

void Payload::embed(Bytes&& chunk) {
  constexpr size_t kLarge = size_t{1} << 20;
  const bool fits = bytes.capacity() - bytes.size() >= chunk.size();
  // The chunk's buffer is taken over only if appending would reallocate, the chunk is at least 1
  // MiB and no smaller than the payload, and its spare capacity holds the payload so far.
  // Otherwise a plain copy is made.
  if (fits || chunk.size() < kLarge || chunk.size() < bytes.size() || chunk.capacity() - chunk.size() < bytes.size()) {
    embed(std::string_view(chunk));
    return;
  }
  // Must come before the insert, after which the chunk no longer begins with its own head and
  // stored length.
  missing += shortfall(chunk);
  chunk.insert(0, bytes);
  bytes = std::move(chunk);
}

namespace {

// A parent holding just that 112-byte mesh stores 112 - 7 = 105 by the game's rule. Its own
// shortfall is then 7 again, which passes the difference on to the next level.
int64_t lengthOf(int64_t size, int64_t missing, Uncounted own) {
  return tRule == LengthRule::Payload ? size - own.payload : size - missing - own.game;
}

}  // namespace

Bytes Payload::frame(const ChunkHeader& h, Uncounted own) const& {
  Bytes out = frameHead(h, static_cast<int64_t>(bytes.size()), missing, own);
  out.reserve(12 + bytes.size());
  out.append(bytes);
  return out;
}

Bytes frameHead(const ChunkHeader& h, int64_t size, int64_t missing, Uncounted own) {
  Bytes head;
  appendInteger(head, static_cast<int32_t>(h.type));
  appendInteger(head, static_cast<int32_t>(h.version));
  appendInteger(head, static_cast<int32_t>(lengthOf(size, missing, own)));
  return head;
}

// The head is computed from the size before it is inserted. The payload's bytes are moved out, so
// it is not to be framed again.
Bytes Payload::frame(const ChunkHeader& h, Uncounted own) && {
  bytes.insert(0, frameHead(h, static_cast<int64_t>(bytes.size()), missing, own));
  return std::move(bytes);
}

// The shortfall of such a chunk is its whole payload, so a parent counting by the game's rule adds
// just 12 for it.
Bytes Payload::frameStoringZero(const ChunkHeader& h) const {
  Bytes out;
  out.reserve(12 + bytes.size());
  appendInteger(out, static_cast<int32_t>(h.type));
  appendInteger(out, static_cast<int32_t>(h.version));
  appendInteger(out, 0);
  out.append(bytes);
  return out;
}

}  // namespace gmf
