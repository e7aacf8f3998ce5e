// Chunk headers and the framing of chunks on the compile side, with the two length rules: the game's
// (a chunk counts its own fields plus 12 + the stored length of each embedded chunk) and the payload rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "format/bytes.hpp"
#include "format/outcome.hpp"

namespace gmf {

struct ChunkHeader {
  uint32_t type = 0;
  uint32_t version = 0;

  friend bool operator==(const ChunkHeader&, const ChunkHeader&) = default;
  // "18 0 0 0 2 0 0 0", the form in which headers are named in logs.
  std::string byteList() const;
  Bytes bytes() const;
  // The header stored in the first eight bytes of b (b must hold at least eight bytes).
  static ChunkHeader from(std::string_view b);
};

namespace header {
inline constexpr ChunkHeader ModelType{1, 0};
inline constexpr ChunkHeader Scene{1, 2};
inline constexpr ChunkHeader MaterialList{7, 2};
inline constexpr ChunkHeader Material{8, 2};
inline constexpr ChunkHeader TextureList{14, 2};
inline constexpr ChunkHeader Texture{15, 4};
inline constexpr ChunkHeader ObjectList{18, 2};
inline constexpr ChunkHeader GeomObject{2, 4};
inline constexpr ChunkHeader NodeTM{17, 2};
inline constexpr ChunkHeader Mesh{16, 4};
inline constexpr ChunkHeader Light{5, 3};
inline constexpr ChunkHeader Attachment{21, 2};
inline constexpr ChunkHeader HavokSimObject{30, 2};
inline constexpr ChunkHeader HavokRBCollection{31, 4};
inline constexpr ChunkHeader HavokRigidBodyList{33, 2};
inline constexpr ChunkHeader HavokRigidBody{32, 4};
inline constexpr ChunkHeader HavokDisabledPairs{51, 2};
inline constexpr ChunkHeader HavokConstraintSolver{42, 3};
inline constexpr ChunkHeader HavokConstraintList{44, 2};
inline constexpr ChunkHeader HavokHinge{47, 2};
}  // namespace header

// The stored length field of a complete chunk (bytes 8 to 11).
int32_t storedLength(std::string_view chunk);
// How many bytes a complete chunk holds beyond 12 + its stored length.
int64_t shortfall(std::string_view chunk);

// The rule the framing below writes lengths by, for the compile running on this thread; the game's
// unless a compile sets another for its duration. A thread's own setting lets several files compile
// side by side, each by its document's rule, without handing the rule through every kind's reader.
LengthRule lengthRule();
class LengthRuleScope {
 public:
  explicit LengthRuleScope(LengthRule rule);
  ~LengthRuleScope();
  LengthRuleScope(const LengthRuleScope&) = delete;
  LengthRuleScope& operator=(const LengthRuleScope&) = delete;

 private:
  LengthRule saved_;
};

// How many bytes of its own payload a kind's stored length leaves out, by each rule. By the game's
// rule what the chunks it holds leave out comes on top; the payload rule counts them whole.
struct Uncounted {
  int64_t game = 0;
  int64_t payload = 0;
};

// The kinds whose stored length is not their payload's size (besides those that store 0 by both
// rules: the rigid-body collection and list, each rigid body, the disabled pairs, the constraint
// solver and list, and every constraint). A light and a camera count their payload whole by the
// payload rule; the modding scene's files store a mesh 5 short and a simulation object 4 short.
namespace uncounted {
inline constexpr Uncounted Mesh{7, 5};
inline constexpr Uncounted MeshWithChannels{3, 5};  // a mesh with mapping channels
inline constexpr Uncounted Light{4, 0};
inline constexpr Uncounted Camera{4, 0};
inline constexpr Uncounted SimObject{4, 4};
}  // namespace uncounted

// How the two rules count the length of a chunk kind, for checking the lengths a file stores: the
// document keyword of its block, its header, whether it stores 0, and how many of its own bytes it
// leaves uncounted (a mesh with mapping channels `withMarker` instead, the marker being a line of
// the mesh). Null for a block that is not a chunk of its own.
struct LengthForm {
  std::string_view keyword;
  ChunkHeader header;
  bool storesZero = false;
  Uncounted own;
  std::string_view marker;  // a direct line whose presence changes the count to withMarker
  Uncounted withMarker;
};
const LengthForm* lengthForm(std::string_view keyword);

// A chunk's payload under construction. embed() appends a complete child chunk and remembers how far
// its stored length falls short of its size, so that the parent's length carries that shortfall.
// A chunk's header and length for a payload of `size` bytes whose children fall `missing` bytes
// short and which leaves `own` of its own bytes uncounted, by the rule in force (see Payload::frame).
Bytes frameHead(const ChunkHeader& h, int64_t size, int64_t missing, Uncounted own = {});

struct Payload {
  Bytes bytes;
  int64_t missing = 0;

  void embed(std::string_view chunk);
  // The same; a large chunk that the payload has no room for keeps its buffer when it has room for the
  // payload so far, moved in front of it: a mesh of hundreds of megabytes is then not copied into
  // each chunk that holds it.
  void embed(Bytes&& chunk);
  // Header, length, payload: by the game's rule the length is payload size - children's shortfall -
  // own.game, by the payload rule payload size - own.payload.
  Bytes frame(const ChunkHeader& h, Uncounted own = {}) const&;
  // The same in the payload's own buffer, for large chunks (meshes and the lists that hold them).
  Bytes frame(const ChunkHeader& h, Uncounted own = {}) &&;
  // Header, a length of 0, payload: the Havok chunks that store 0 by both rules.
  Bytes frameStoringZero(const ChunkHeader& h) const;
};

}  // namespace gmf
