/*
 * Writes the text of a complete model from pseudo-random values and, on request, compiles it in
 * memory. generateDocument settles the mesh sizes and counts first, then appends scene, materials
 * and objects to one DocumentWriter. One Values object is handed by reference from helper to
 * helper, so adding, dropping or reordering a draw changes the model a seed gives. A record helper
 * fills a table of entries, lets records::writeRecord write it, adds what the table does not hold
 * and then closes the block.
 */
#include "tools/generate.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string_view>

#include "convert/compiler.hpp"
#include "format/document_writer.hpp"
#include "format/progress_log.hpp"
#include "format/records.hpp"
#include "convert/scene.hpp"
#include "kinds.hpp"
#include "materials/material.hpp"
#include "materials/texture.hpp"
#include "nodes/attachment.hpp"
#include "nodes/geom_object.hpp"
#include "nodes/light.hpp"
#include "nodes/node_tm.hpp"
#include "physics/constraint_solver.hpp"
#include "physics/hinge.hpp"
#include "physics/rb_collection.hpp"
#include "physics/rigid_body.hpp"
#include "physics/sim_object.hpp"

namespace gmf {

namespace {

// Values come from the raw 64-bit stream only: the standard distributions may differ between
// library implementations, and a seed must give the same model everywhere.
class Values {
 public:
  explicit Values(uint64_t seed) : rng_(seed) {}

  uint64_t next() { return rng_(); }
  // 0 .. n-1 (n > 0).
  int32_t below(int64_t n) { return static_cast<int32_t>(next() % static_cast<uint64_t>(n)); }
  // Compares one draw from 0 to 99, so 30 hits on 0 to 29; percent 0 never hits and 100 always
  // does.
  bool chance(int percent) { return below(100) < percent; }
  // Uniform in [0, 1), as a float of 24 random bits.
  float unit() { return static_cast<float>(next() >> 40) * 0x1p-24f; }

  // A coordinate as modelling tools leave them: many exact 0, 1 and -1, some short decimals, the
  // rest arbitrary reals within scale.
  float coordinate(float scale) {
    // One draw picks the branch by running totals: of 100 values 30 give 0, 10 give 1, 8 give -1,
    // 12 quarters, 8 hundredths and 32 a free real. The last three branches take a second draw.
    const int r = below(100);
    if (r < 30) return 0.0f;
    if (r < 40) return 1.0f;
    if (r < 48) return -1.0f;
    // Quarters from -10 to 10 whatever the scale, which a float holds exactly: a draw of 47 gives
    // 7 / 4 = 1.75.
    if (r < 60) return static_cast<float>(below(81) - 40) / 4.0f;
    if (r < 68) return static_cast<float>(below(2001) - 1000) / 100.0f;
    // Maps [0, 1) to [-scale, scale): 0.75 with scale 20 becomes 0.5 * 20 = 10.
    return (unit() * 2.0f - 1.0f) * scale;
  }
  // A texture coordinate: mostly the square's corners and edges.
  float uv() {
    const int r = below(100);
    if (r < 25) return 0.0f;
    if (r < 50) return 1.0f;
    if (r < 60) return 0.5f;
    return unit();
  }
  // A unit normal: axis-aligned about half the time.
  void normal(float n[3]) {
    if (chance(50)) {
      n[0] = n[1] = n[2] = 0.0f;
      // The right side of an assignment is evaluated first, so the sign is drawn before the axis.
      // Two statements in the other order would change the model of a seed.
      n[below(3)] = chance(50) ? 1.0f : -1.0f;
      return;
    }
    float len = 0;
    // Scales a random point of a cube to length 1. A point nearer than 0.01 to the origin is drawn
    // again, since dividing by a length near zero magnifies rounding errors and dividing by zero
    // gives no direction at all.
    do {
      for (int k = 0; k < 3; ++k) n[k] = unit() * 2.0f - 1.0f;
      len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    } while (len < 0.01f);
    for (int k = 0; k < 3; ++k) n[k] /= len;
  }
  // Uses the low 24 bits of one draw, lowest digit first: a draw ending in hexadecimal 123ABC
  // gives 0xCBA321.
  std::string colour() {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s = "0x";
    const uint64_t v = next();
    for (int k = 0; k < 6; ++k) s.push_back(kHex[(v >> (4 * k)) & 0xF]);
    return s;
  }

 private:
  std::mt19937_64 rng_;
};

// Builds unpadded names such as Object7. Records refer to one another by these names, so a
// reference has to use the stem and number of the record it points to.
std::string numbered(std::string_view stem, int64_t i) { return std::string(stem) + std::to_string(i); }

void realsLine(DocumentWriter& out, int tabs, std::string_view tag, int64_t i, const float v[3]) {
  out.begin(tabs).put(tag).tab().putInt(i).tab().putReal(v[0]).tab().putReal(v[1]).tab().putReal(v[2]).end();
}

void indicesLine(DocumentWriter& out, int tabs, std::string_view tag, int64_t i, int32_t a, int32_t b, int32_t c) {
  out.begin(tabs).put(tag).tab().putInt(i).tab().putInt(a).tab().putInt(b).tab().putInt(c).end();
}

using records::Cell;
using records::Entry;

// This helper and the next three each set one field of a Cell and leave the others at their
// defaults, so the choice of helper decides the kind of value.
Cell integer(int64_t v) {
  Cell c;
  c.integer = v;
  return c;
}
Cell real(float v) {
  Cell c;
  c.real = v;
  return c;
}
Cell text(std::string_view v) {
  Cell c;
  c.text = v;
  return c;
}
Cell reals(std::initializer_list<float> v) {
  Cell c;
  c.reals = v;
  return c;
}

// A placement: mostly unrotated, as placed objects are; otherwise a rotation about z.
struct Placement {
  // Rows 0 to 2 are the rotation and row 3 is the position, as nodeTm writes them. The initial
  // values mean unrotated, at the origin.
  float rows[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
};

Placement placement(Values& v) {
  Placement p;
  if (v.chance(30)) {
    // An angle in [0, 2 pi). The z row and column stay as they are: a quarter turn gives the rows
    // (0, 1, 0) and (-1, 0, 0).
    const float a = v.unit() * 6.2831855f;
    p.rows[0][0] = std::cos(a);
    p.rows[0][1] = std::sin(a);
    p.rows[1][0] = -std::sin(a);
    p.rows[1][1] = std::cos(a);
  }
  for (float& t : p.rows[3]) t = v.coordinate(20.0f);
  return p;
}

void nodeTm(DocumentWriter& out, int level, std::string_view name, const Placement& p) {
  const auto row = [&](int r) { return reals({p.rows[r][0], p.rows[r][1], p.rows[r][2]}); };
  const Entry entries[]{{"*NODE_NAME", text(name)}, {"*TM_ROW0", row(0)}, {"*TM_ROW1", row(1)},
                        {"*TM_ROW2", row(2)}, {"*TM_ROW3", row(3)}};
  records::writeRecord(out, nodeTMRecord(), level, entries);
  out.close(level);
}

// A record whose only embedded chunk is its node transform.
void placedRecord(DocumentWriter& out, const records::Record& record, int level, std::span<const Entry> entries,
                  std::string_view name, const Placement& p) {
  // The callback ignores the row it is called for, which suits a table with one embedded chunk.
  // The block stays open, so that geomObject can add its mesh and attachment its user data.
  records::writeRecord(out, record, level, entries, [&](size_t, int inner) { nodeTm(out, inner, name, p); });
}

// Pads the number to four columns with leading blanks: 7 gets three, 1234 and longer numbers none.
// There is at least one digit, so the three blanks of the literal are enough.
void faceIndex(DocumentWriter& out, int64_t i) {
  int digits = 1;
  for (int64_t k = i; k >= 10; k /= 10) ++digits;
  if (digits < 4) out.put(std::string_view("   ", static_cast<size_t>(4 - digits)));
  out.putInt(i);
}

// Three corners that name vertices of an n-vertex mesh, close together as in a real surface.
void corners(Values& v, int32_t n, int32_t c[3]) {
  // Needs n of at least 1. The second corner lies 1 to min(n - 1, 8) places after the first, the
  // third 1 to min(n - 1, 64), both wrapping at n. With two or more vertices neither equals the
  // first, though they may equal each other. For n = 3, a = 2 and a draw of 1 the second corner is
  // (2 + 1 + 1) % 3 = 1. For n = 1 the clamp keeps below from dividing by zero, and the corners
  // are all 0.
  const int32_t a = v.below(n);
  c[0] = a;
  c[1] = (a + 1 + v.below(std::clamp(n - 1, 1, 8))) % n;
  c[2] = (a + 1 + v.below(std::clamp(n - 1, 1, 64))) % n;
}

// n is the length of the vertex list the corners point into, so it has to match the realList
// written before.
void indexList(DocumentWriter& out, Values& v, int tabs, std::string_view keyword, int32_t faces, int32_t n) {
  out.open(tabs, keyword);
  for (int32_t i = 0; i < faces; ++i) {
    int32_t c[3];
    corners(v, n, c);
    indicesLine(out, tabs + 1, "*MESH_TFACE", i, c[0], c[1], c[2]);
  }
  out.close(tabs);
}

void realList(DocumentWriter& out, Values& v, int tabs, std::string_view keyword, int32_t n, bool texture) {
  out.open(tabs, keyword);
  for (int32_t i = 0; i < n; ++i) {
    // Braced initialisers are evaluated left to right, which fixes the order of the draws. A
    // texture coordinate gets a constant third value and takes no draw for it.
    const float t[3] = {v.uv(), v.uv(), texture ? 0.0f : v.uv()};
    realsLine(out, tabs + 1, "*MESH_TVERT", i, t);
  }
  out.close(tabs);
}

void geomObject(DocumentWriter& out, Values& v, int64_t index, int32_t nv, int32_t materials) {
  const std::string name = numbered("Object", index);
  // Objects 3, 7, 11 and so on hang from the object just before them, so a parent is written
  // earlier than its child.
  const std::string parent = index % 4 == 3 ? numbered("Object", index - 1) : std::string();
  const int64_t shading = v.below(2);
  const Placement place = placement(v);
  const Entry entries[]{
      {"*NODE_NAME", text(name)}, {"*NODE_PARENT", text(parent)}, {"*NODE_SHADEVERTS", integer(shading)}};
  placedRecord(out, geomObjectRecord(), 1, entries, name, place);

  // A closed surface has about twice as many faces as vertices.
  const int32_t nf = 2 * nv - 4;
  // These two lists are shorter than the mesh's own and have index ranges of their own. A mesh of
  // 3 vertices gets 2 mapping vertices and, by the max, 1 colour instead of none.
  const int32_t mappingVertices = nv / 2 + 1;
  const int32_t colourVertices = std::max(1, nv / 8);
  out.open(2, "*MESH");
  out.integer(3, "*TIMEVALUE", 0);
  out.integer(3, "*MESH_NUMVERTEX", nv);
  out.integer(3, "*MESH_NUMFACES", nf);
  out.open(3, "*MESH_VERTEX_LIST");
  const float scale = 1.0f + static_cast<float>(v.below(100));
  for (int32_t i = 0; i < nv; ++i) {
    const float p[3] = {v.coordinate(scale), v.coordinate(scale), v.coordinate(scale)};
    realsLine(out, 4, "*MESH_VERTEX", i, p);
  }
  out.close(3);

  // Keeps the corners of face i at 3 * i to 3 * i + 2, because the normals further down name the
  // vertex of each corner again.
  std::vector<int32_t> faceCorners(3 * static_cast<size_t>(nf));
  out.open(3, "*MESH_FACE_LIST");
  for (int32_t i = 0; i < nf; ++i) {
    int32_t* c = &faceCorners[3 * static_cast<size_t>(i)];
    corners(v, nv, c);
    out.begin(4).put("*MESH_FACE").tab();
    faceIndex(out, i);
    out.tab().put("A:   ").putInt(c[0]).tab().put("B:   ").putInt(c[1]).tab().put("C:   ").putInt(c[2]);
    out.tab().put("*MESH_MTLID ").putInt(v.chance(80) ? 0 : v.below(8)).end();
  }
  out.close(3);

  out.integer(3, "*MESH_NUMTVERTEX", nv);
  realList(out, v, 3, "*MESH_TVERTLIST", nv, true);
  out.integer(3, "*MESH_NUMTFACES", nf);
  indexList(out, v, 3, "*MESH_TFACELIST", nf, nv);

  out.integer(3, "*MESH_MAPPINGCHANNEL", 2);
  // The line above already carries the channel number after its keyword, so the brace is written
  // separately; out.close(3) below is its partner.
  out.line(3, "{");
  out.integer(4, "*MESH_NUMTVERTEX", mappingVertices);
  realList(out, v, 4, "*MESH_TVERTLIST", mappingVertices, true);
  out.integer(4, "*MESH_NUMTFACES", nf);
  indexList(out, v, 4, "*MESH_TFACELIST", nf, mappingVertices);
  out.close(3);

  out.integer(3, "*MESH_NUMCVERTEX", colourVertices);
  realList(out, v, 3, "*MESH_CVERTLIST", colourVertices, false);
  out.integer(3, "*MESH_NUMCFACES", nf);
  indexList(out, v, 3, "*MESH_CFACELIST", nf, colourVertices);

  out.open(3, "*MESH_NORMALS");
  // A face gives one *MESH_FACENORMAL line, numbered by face, and three *MESH_VERTEXNORMAL lines,
  // numbered by vertex. A vertex shared by several faces therefore appears several times, perhaps
  // with different normals.
  for (int32_t i = 0; i < nf; ++i) {
    float n[3];
    v.normal(n);
    realsLine(out, 4, "*MESH_FACENORMAL", i, n);
    // Flat-shaded corners share the face's normal; smoothed ones have their own.
    const bool flat = v.chance(60);
    for (int k = 0; k < 3; ++k) {
      float m[3] = {n[0], n[1], n[2]};
      if (!flat) v.normal(m);
      realsLine(out, 5, "*MESH_VERTEXNORMAL", faceCorners[3 * static_cast<size_t>(i) + k], m);
    }
  }
  out.close(3);
  out.integer(3, "*BACKFACE_CULL", 1);
  // Matches a *MATERIAL_REF_NO that material writes, 0 to materials - 1. The test keeps below from
  // dividing by zero when there are no materials.
  out.integer(3, "*MATERIAL_REF", materials > 0 ? v.below(materials) : -1);
  out.close(2);
  out.close(1);
}

void texture(DocumentWriter& out, Values& v, int level, int64_t index) {
  static constexpr int64_t kSlots[] = {1, 5, 6, 8};  // diffuse, self-illumination, opacity, bump
  const std::string name = numbered("Map #", index);
  const std::string bitmap = numbered("texture", index) + ".bmp";
  const float amount = v.chance(80) ? 1.0f : v.unit();
  const int64_t slot = kSlots[v.below(4)];
  const float uOffset = v.chance(80) ? 0.0f : v.unit();
  const float vOffset = v.chance(80) ? 0.0f : v.unit();
  const float uTiling = v.chance(70) ? 1.0f : static_cast<float>(1 + v.below(8));
  const float vTiling = v.chance(70) ? 1.0f : static_cast<float>(1 + v.below(8));
  const int64_t filter = v.chance(50) ? 0 : 1;  // pyramidal or summed area
  // Channel 2 is the extra one geomObject writes under *MESH_MAPPINGCHANNEL.
  const int64_t channel = 1 + v.below(2);
  const Entry entries[]{{"*MAP_NAME", text(name)},
                        {"*MAP_CLASS", text("Bitmap")},
                        {"*BITMAP", text(bitmap)},
                        {"*MAP_AMOUNT", real(amount)},
                        {"*MAP_DIFFUSE", integer(slot)},
                        {"*MAP_TYPE", integer(4)},  // screen
                        {"*UVW_U_OFFSET", real(uOffset)},
                        {"*UVW_V_OFFSET", real(vOffset)},
                        {"*UVW_U_TILING", real(uTiling)},
                        {"*UVW_V_TILING", real(vTiling)},
                        {"*UVW_ANGLE", real(0)},
                        {"*UVW_BLUR", real(1)},
                        {"*UVW_BLUR_OFFSET", real(0)},
                        {"*UVW_NOISE_AMT", real(1)},
                        {"*UVW_NOISE_SIZE", real(1)},
                        {"*UVW_NOISE_LEVEL", integer(1)},
                        {"*UVW_NOISE_PHASE", real(0)},
                        {"*BITMAP_FILTER", integer(filter)},
                        {"*BITMAP_MAP_CHANNEL", integer(channel)}};
  records::writeRecord(out, textureRecord(), level, entries);
  out.close(level);
}

void material(DocumentWriter& out, Values& v, int64_t index) {
  const std::string name = numbered("Material #", index);
  const std::string colour = v.colour();
  const float shineStrength = v.chance(60) ? 0.0f : v.unit();
  const float transparency = v.chance(80) ? 0.0f : v.unit();
  const float selfIllumination = v.chance(70) ? 0.0f : v.unit();
  const int textures = v.below(3);
  const Entry entries[]{{"*MATERIAL_REF_NO", integer(index)},
                        {"*MATERIAL_NAME", text(name)},
                        {"*MATERIAL_CLASS", text("Standard")},
                        {"*MATERIAL_AMBIENT", text(colour)},
                        {"*MATERIAL_DIFFUSE", text(colour)},
                        {"*MATERIAL_SPECULAR", text("0xE5E5E5")},
                        {"*MATERIAL_SHINE", real(0.099999994f)},
                        {"*MATERIAL_SHINESTRENGTH", real(shineStrength)},
                        {"*MATERIAL_TRANSPARENCY", real(transparency)},
                        {"*MATERIAL_WIRESIZE", real(1)},
                        {"*MATERIAL_SHADING", integer(12)},  // Blinn
                        {"*MATERIAL_XP_FALLOFF", real(0)},
                        {"*MATERIAL_SELFILLUM", real(selfIllumination)},
                        {"*MATERIAL_FALLOFF", integer(0)},  // in
                        {"*MATERIAL_XP_TYPE", integer(1)}};  // filter
  const records::Record& record = materialRecord();
  records::writeRecord(out, record, 1, entries, [&](size_t row, int level) {
    // The callback gets a row number and looks up its tag; rows other than *TEXTURE_LIST add
    // nothing here.
    if (record.rows[row].tag != "*TEXTURE_LIST" || textures == 0) return;
    out.open(level, "*TEXTURE_LIST");
    out.integer(level + 1, "*TEXTURE_COUNT", textures);
    // A material has at most two textures, so 2 * index + k is a number no other map has: material
    // 5 uses 10 and 11.
    for (int k = 0; k < textures; ++k) texture(out, v, level + 1, 2 * index + k);
    out.close(level);
  });
  out.close(1);
}

void light(DocumentWriter& out, Values& v, int64_t index) {
  const std::string name = numbered("Omni", index);
  const Placement p = placement(v);
  const std::string colour = v.colour();
  const float intensity = v.chance(50) ? 1.0f : v.unit();
  const float attenuationEnd = v.chance(50) ? 0.0f : static_cast<float>(v.below(500));
  const int64_t farAttenuation = v.below(2);
  const Entry entries[]{{"*NODE_NAME", text(name)},
                        {"*LIGHT_TYPE", integer(0)},     // omni
                        {"*LIGHT_SHADOWS", integer(0)},  // off
                        {"*LIGHT_USELIGHT", integer(1)},
                        {"*LIGHT_COLOR", text(colour)},
                        {"*LIGHT_INTENS", real(intensity)},
                        {"*LIGHT_ASPECT", real(-1)},
                        {"*LIGHT_ATTNSTART", real(0)},
                        {"*LIGHT_ATTNEND", real(attenuationEnd)},
                        {"*LIGHT_TDIST", real(-0.0254f)},
                        {"*USE FAR ATTENUATION =", integer(farAttenuation)}};
  placedRecord(out, lightRecord(), 1, entries, name, p);
  out.close(1);
}

void attachment(DocumentWriter& out, Values& v, int64_t index) {
  const std::string name = numbered("Point", index);
  const Placement p = placement(v);
  const Entry entries[]{{"*NODE_NAME", text(name)}};
  placedRecord(out, attachmentRecord(), 1, entries, name, p);
  // The user data follows the record and its transform as one text value; the CR LF between its
  // two lines belongs to the value.
  out.text(2, "USER DATA", "type = startpoint\r\nid = " + std::to_string(index));
  out.close(1);
}

// Takes no draws, so these settings are the same for any seed. The entries follow the fourteen
// rows of the table in sim_object.cpp. 0.099999994f is the float just below 0.1f.
void simObject(DocumentWriter& out) {
  const Entry entries[]{{"*NODE_NAME", text("Havok")},
                        {"*GRAVITY", reals({0, 0, -9.8f})},
                        {"*WORLDSCALE", real(39.37f)},
                        {"*SIMTOLERANCE", real(0.099999994f)},
                        {"*RESOLVER", integer(0)},
                        {"*INCLUDE_DRAG", integer(0)},
                        {"*LINEAR_DRAG", real(0)},
                        {"*ANGULAR_DRAG", real(0)},
                        {"*INCLUDE_DEACTIVATOR", integer(1)},
                        {"*SHORTFREQ", real(5)},
                        {"*LONGFREQ", real(0.1f)},
                        {"*USE_FAST_SUBSPACE", integer(0)},
                        {"*UPDATES_PER_TIMESTEP", real(1)},
                        {"*NUM_COLLISION_PAIRS", integer(0)}};
  records::writeRecord(out, simObjectRecord(), 1, entries);
  out.close(1);
}

void rigidBody(DocumentWriter& out, Values& v, int level, int64_t index) {
  const std::string name = numbered("Body", index);
  const std::string proxy = numbered("Proxy", index);
  const float mass = v.chance(30) ? 0.0f : static_cast<float>(1 + v.below(200));
  const float elasticity = v.chance(50) ? 0.3f : v.unit();
  const float friction = v.chance(50) ? 0.5f : v.unit();
  const int64_t unyielding = v.below(2);
  const int64_t geometry = v.below(4);
  const int64_t displayProxy = v.below(2);
  const Placement p = placement(v);
  const int64_t geoType = v.chance(80) ? 0 : 1;  // standard or plane
  const Entry entries[]{{"*NODE_NAME", text(name)},
                        {"*MASS", real(mass)},
                        {"*ELASTICITY", real(elasticity)},
                        {"*FRICTION", real(friction)},
                        {"*OPTIMIZATION_LEVEL", real(0.5f)},
                        {"*UNYIELDING", integer(unyielding)},
                        {"*SIMULATION_GEOMETRY", integer(geometry)},
                        {"*GEOMETRY_PROXY_NAME", text(proxy)},
                        {"*USE_DISPLAY_PROXY", integer(displayProxy)},
                        {"*DISABLE_COLLISIONS", integer(0)},
                        {"*INACTIVE", integer(0)},
                        {"*DISPLAY_PROXY_NAME", text({})},
                        {"*HAVOK_GEO_TYPE", integer(geoType)},
                        {"*NUMBER_OF_CHILDREN", integer(0)}};
  placedRecord(out, rigidBodyRecord(), level, entries, name, p);
  out.close(level);
}

void rbCollection(DocumentWriter& out, Values& v, int32_t bodies) {
  const int32_t pairs = std::max(1, bodies / 4);
  const Entry entries[]{{"*NODE_NAME", text("RBCollection01")},
                        {"*NUM_DISABLED_PAIRS", integer(pairs)},
                        {"*SOLVER_TYPE", integer(0)}};
  records::writeRecord(out, rbCollectionRecord(), 1, entries);
  // The number of bodies is written twice, for the collection and inside its list; both have to
  // equal the loop's bound.
  out.integer(2, "*COUNT", bodies);
  out.open(2, "*GMID_HAVOK_RIGIDBODY_LIST");
  out.integer(3, "*COUNT", bodies);
  for (int32_t i = 0; i < bodies; ++i) rigidBody(out, v, 3, i);
  out.close(2);
  out.open(2, "*GMID_HAVOK_DIS_COLLISION_PAIRS");
  out.integer(3, "*COUNT", pairs);
  for (int32_t i = 0; i < pairs; ++i) {
    // Calls in a chain run left to right, so the left name is drawn first. The draws are
    // independent: both names may be equal, and pairs may repeat.
    out.begin(3).put("{ ").put(numbered("Body", v.below(bodies))).tab().put(numbered("Body", v.below(bodies)));
    out.put("  }").end();
  }
  out.close(2);
  out.close(1);
}

void hinge(DocumentWriter& out, Values& v, int level, int32_t index, int32_t bodies) {
  const std::string name = numbered("Hinge", index);
  const Placement p = placement(v);
  const std::string first = numbered("Body", v.below(bodies));
  // In 30 of 100 hinges the second name is empty, which leaves one named body.
  const std::string second = v.chance(30) ? std::string() : numbered("Body", v.below(bodies));
  const float x = v.coordinate(5);
  const float y = v.coordinate(5);
  const float z = v.coordinate(5);
  float axis[3];
  v.normal(axis);
  const int64_t limited = v.below(2);
  const float friction = v.chance(50) ? 0.0f : v.unit();
  // Half the width of the range, in [0, pi). Writing -limit and then limit keeps the lower bound
  // first.
  const float limit = v.unit() * 3.1415927f;
  const Entry entries[]{{"*NODE_NAME", text(name)},
                        {"*BODY1", text(first)},
                        {"*BODY2", text(second)},
                        {"*POINT", reals({x, y, z})},
                        {"*SPIN_AXIS", reals({axis[0], axis[1], axis[2]})},
                        {"*IS_LIMITED", integer(limited)},
                        {"*FRICTION", real(friction)},
                        {"*ANGLE_LIMITS", reals({-limit, limit})}};
  placedRecord(out, hingeRecord(), level, entries, name, p);
  out.close(level);
}

void constraintSolver(DocumentWriter& out, Values& v, int32_t hinges, int32_t bodies) {
  // RBCollection01 is the *NODE_NAME that rbCollection writes; the two have to change together.
  const Entry entries[]{{"*NODE_NAME", text("CSolver01")},
                        {"*THRESHOLD", real(10)},
                        {"*RB_COLLECTION_NAME", text("RBCollection01")}};
  records::writeRecord(out, constraintSolverRecord(), 1, entries);
  out.open(2, "*GMID_HAVOK_CONSTRAINT_LIST");
  out.integer(3, "*COUNT", hinges);
  for (int32_t i = 0; i < hinges; ++i) hinge(out, v, 3, i, bodies);
  out.close(2);
  out.close(1);
}

}  // namespace

std::string generateDocument(const GenerateOptions& options) {
  Values v(options.seed);
  const int64_t vertices = std::max<int64_t>(3, options.vertices);
  // Counts that drive loops are 16-bit in the document.
  constexpr int32_t kMaxCount = 32767;
  // With records at 0 the count grows by one for 20000 vertices, held between 4 and 64: 1000
  // vertices give 4, 500000 give 25, and 1280000 or more give 64.
  const int32_t records =
      options.records > 0 ? std::min(options.records, kMaxCount)
                          : static_cast<int32_t>(std::clamp<int64_t>(vertices / 20000, 4, 64));

  // Objects of a few thousand to some tens of thousands of vertices, as an arena is made of.
  std::vector<int32_t> meshes;
  for (int64_t left = vertices; left > 0;) {
    int32_t nv = static_cast<int32_t>(std::min<int64_t>(left, 2000 + v.below(30000)));
    // A remainder of 1 or 2 vertices would be too small for a mesh, so this one takes it in: with
    // 2002 left and a size of 2000 drawn, it gets 2002. Meshes thus have 3 to 32001 vertices, and
    // the face count in geomObject is at least 2.
    if (left - nv < 3) nv = static_cast<int32_t>(left);
    meshes.push_back(nv);
    left -= nv;
  }
  const int32_t lights = 2;
  const int32_t points = 4;
  const int32_t hinges = std::max(1, records / 8);
  // The 3 stands for the simulation object, the rigid-body collection and the constraint solver.
  // The sum has to match the calls below: 1000 vertices give 1 + 2 + 4 + 3 = 10.
  const auto objects = static_cast<int64_t>(meshes.size()) + lights + points + 3;
  if (objects > kMaxCount) throw std::invalid_argument("too many vertices for one model");

  DocumentWriter out;
  // An estimate that spares the string repeated growth: 1000 vertices and 4 records reserve 760000
  // + 4800 + 4096 = 768896 bytes. A longer text would only cost another allocation.
  out.text().reserve(static_cast<size_t>(vertices) * 760 + static_cast<size_t>(records) * 1200 + 4096);
  out.line(0, "GMA");
  out.integer(0, "*GABRIEL_ASCIIEXPORT", 3);
  out.text(0, "*MODEL_TYPE", "Basic Model");
  const Entry scene[]{{"*SCENE_FILENAME", text("generated.max")},
                      {"*SCENE_FIRSTFRAME", integer(0)},
                      {"*SCENE_LASTFRAME", integer(100)},
                      {"*SCENE_FRAMESPEED", integer(30)},
                      {"*SCENE_TICKSPERFRAME", integer(160)},
                      {"*SCENE_BACKGROUND_STATIC", text("0x000000")},
                      {"*SCENE_AMBIENT_STATIC", text("0x000000")}};
  records::writeRecord(out, sceneRecord(), 0, scene);
  out.close(0);

  out.open(0, "*MATERIAL_LIST");
  out.integer(1, "*MATERIAL_COUNT", records);
  for (int32_t i = 0; i < records; ++i) material(out, v, i);
  out.close(0);

  out.open(0, "*OBJECT_LIST");
  out.integer(1, "*OBJECT_COUNT", objects);
  for (size_t i = 0; i < meshes.size(); ++i) geomObject(out, v, static_cast<int64_t>(i), meshes[i], records);
  for (int32_t i = 0; i < lights; ++i) light(out, v, i);
  for (int32_t i = 0; i < points; ++i) attachment(out, v, i);
  simObject(out);
  rbCollection(out, v, records);
  constraintSolver(out, v, hinges, records);
  out.close(0);
  // out is about to be destroyed, so its text is moved out rather than copied.
  return std::move(out.text());
}

// The text takes the same compile as a document read from disk would. std::invalid_argument from
// generateDocument passes through to the caller.
Bytes generateModel(const GenerateOptions& options) {
  NullLog log;
  CompileResult result = compileDocument(generateDocument(options), log, standardKinds());
  if (!result.ok) {
    throw std::runtime_error("generated document does not compile: line " + std::to_string(result.errorLine) +
                             ": " + result.error);
  }
  return std::move(result.output);
}

}  // namespace gmf
