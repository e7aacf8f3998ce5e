#include "tools/generate.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string_view>

#include "core/compiler.hpp"
#include "core/document_writer.hpp"
#include "core/progress_log.hpp"
#include "kinds.hpp"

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
  bool chance(int percent) { return below(100) < percent; }
  // Uniform in [0, 1), as a float of 24 random bits.
  float unit() { return static_cast<float>(next() >> 40) * 0x1p-24f; }

  // A coordinate as modelling tools leave them: many exact 0, 1 and -1, some short decimals, the
  // rest arbitrary reals within scale.
  float coordinate(float scale) {
    const int r = below(100);
    if (r < 30) return 0.0f;
    if (r < 40) return 1.0f;
    if (r < 48) return -1.0f;
    if (r < 60) return static_cast<float>(below(81) - 40) / 4.0f;
    if (r < 68) return static_cast<float>(below(2001) - 1000) / 100.0f;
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
      n[below(3)] = chance(50) ? 1.0f : -1.0f;
      return;
    }
    float len = 0;
    do {
      for (int k = 0; k < 3; ++k) n[k] = unit() * 2.0f - 1.0f;
      len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    } while (len < 0.01f);
    for (int k = 0; k < 3; ++k) n[k] /= len;
  }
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

std::string numbered(std::string_view stem, int64_t i) { return std::string(stem) + std::to_string(i); }

void realsLine(DocumentWriter& out, int tabs, std::string_view tag, int64_t i, const float v[3]) {
  out.begin(tabs).put(tag).tab().putInt(i).tab().putReal(v[0]).tab().putReal(v[1]).tab().putReal(v[2]).end();
}

void indicesLine(DocumentWriter& out, int tabs, std::string_view tag, int64_t i, int32_t a, int32_t b, int32_t c) {
  out.begin(tabs).put(tag).tab().putInt(i).tab().putInt(a).tab().putInt(b).tab().putInt(c).end();
}

void nodeTm(DocumentWriter& out, Values& v, int level, std::string_view name) {
  out.open(level, "*NODE_TM");
  out.text(level + 1, "*NODE_NAME", name);
  // Mostly unrotated, as placed objects are; otherwise a rotation about z.
  float rows[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
  if (v.chance(30)) {
    const float a = v.unit() * 6.2831855f;
    rows[0][0] = std::cos(a);
    rows[0][1] = std::sin(a);
    rows[1][0] = -std::sin(a);
    rows[1][1] = std::cos(a);
  }
  for (float& t : rows[3]) t = v.coordinate(20.0f);
  for (int r = 0; r < 4; ++r) {
    out.begin(level + 1).put("*TM_ROW").put(static_cast<char>('0' + r)).put(' ');
    out.putReal(rows[r][0]).tab().putReal(rows[r][1]).tab().putReal(rows[r][2]).end();
  }
  out.close(level);
}

void faceIndex(DocumentWriter& out, int64_t i) {
  int digits = 1;
  for (int64_t k = i; k >= 10; k /= 10) ++digits;
  if (digits < 4) out.put(std::string_view("   ", static_cast<size_t>(4 - digits)));
  out.putInt(i);
}

// Three corners that name vertices of an n-vertex mesh, close together as in a real surface.
void corners(Values& v, int32_t n, int32_t c[3]) {
  const int32_t a = v.below(n);
  c[0] = a;
  c[1] = (a + 1 + v.below(std::clamp(n - 1, 1, 8))) % n;
  c[2] = (a + 1 + v.below(std::clamp(n - 1, 1, 64))) % n;
}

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
    const float t[3] = {v.uv(), v.uv(), texture ? 0.0f : v.uv()};
    realsLine(out, tabs + 1, "*MESH_TVERT", i, t);
  }
  out.close(tabs);
}

void geomObject(DocumentWriter& out, Values& v, int64_t index, int32_t nv, int32_t materials) {
  const std::string name = numbered("Object", index);
  out.open(1, "*GEOMOBJECT");
  out.text(2, "*NODE_NAME", name);
  if (index % 4 == 3) out.text(2, "*NODE_PARENT", numbered("Object", index - 1));
  out.integer(2, "*NODE_SHADEVERTS", v.below(2));
  nodeTm(out, v, 2, name);

  // A closed surface has about twice as many faces as vertices.
  const int32_t nf = 2 * nv - 4;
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
  out.integer(3, "*MATERIAL_REF", materials > 0 ? v.below(materials) : -1);
  out.close(2);
  out.close(1);
}

void texture(DocumentWriter& out, Values& v, int level, int64_t index) {
  static constexpr std::string_view kSlots[] = {"*MAP_DIFFUSE", "*MAP_SELFILLUM", "*MAP_OPACITY", "*MAP_BUMP"};
  out.open(level, "*TEXTURE");
  const int t = level + 1;
  out.text(t, "*MAP_NAME", numbered("Map #", index));
  out.text(t, "*MAP_CLASS", "Bitmap");
  out.text(t, "*BITMAP", numbered("texture", index) + ".bmp");
  out.real(t, "*MAP_AMOUNT", v.chance(80) ? 1.0f : v.unit());
  out.line(t, kSlots[v.below(4)]);
  out.text(t, "*MAP_TYPE", "Screen");
  out.real(t, "*UVW_U_OFFSET", v.chance(80) ? 0.0f : v.unit());
  out.real(t, "*UVW_V_OFFSET", v.chance(80) ? 0.0f : v.unit());
  out.real(t, "*UVW_U_TILING", v.chance(70) ? 1.0f : static_cast<float>(1 + v.below(8)));
  out.real(t, "*UVW_V_TILING", v.chance(70) ? 1.0f : static_cast<float>(1 + v.below(8)));
  out.real(t, "*UVW_ANGLE", 0.0f);
  out.real(t, "*UVW_BLUR", 1.0f);
  out.real(t, "*UVW_BLUR_OFFSET", 0.0f);
  out.real(t, "*UVW_NOISE_AMT", 1.0f);
  out.real(t, "*UVW_NOISE_SIZE", 1.0f);
  out.integer(t, "*UVW_NOISE_LEVEL", 1);
  out.real(t, "*UVW_NOISE_PHASE", 0.0f);
  out.text(t, "*BITMAP_FILTER", v.chance(50) ? "Pyramidal" : "SAT");
  out.integer(t, "*BITMAP_MAP_CHANNEL", 1 + v.below(2));
  out.close(level);
}

void material(DocumentWriter& out, Values& v, int64_t index) {
  out.open(1, "*MATERIAL");
  out.integer(2, "*MATERIAL_REF_NO", index);
  out.text(2, "*MATERIAL_NAME", numbered("Material #", index));
  out.text(2, "*MATERIAL_CLASS", "Standard");
  const std::string colour = v.colour();
  out.text(2, "*MATERIAL_AMBIENT", colour);
  out.text(2, "*MATERIAL_DIFFUSE", colour);
  out.text(2, "*MATERIAL_SPECULAR", "0xE5E5E5");
  out.real(2, "*MATERIAL_SHINE", 0.099999994f);
  out.real(2, "*MATERIAL_SHINESTRENGTH", v.chance(60) ? 0.0f : v.unit());
  out.real(2, "*MATERIAL_TRANSPARENCY", v.chance(80) ? 0.0f : v.unit());
  out.real(2, "*MATERIAL_WIRESIZE", 1.0f);
  out.text(2, "*MATERIAL_SHADING", "Blinn");
  out.real(2, "*MATERIAL_XP_FALLOFF", 0.0f);
  out.real(2, "*MATERIAL_SELFILLUM", v.chance(70) ? 0.0f : v.unit());
  out.text(2, "*MATERIAL_FALLOFF", "In");
  out.text(2, "*MATERIAL_XP_TYPE", "Filter");
  const int textures = v.below(3);
  if (textures > 0) {
    out.open(2, "*TEXTURE_LIST");
    out.integer(3, "*TEXTURE_COUNT", textures);
    for (int k = 0; k < textures; ++k) texture(out, v, 3, 2 * index + k);
    out.close(2);
  }
  out.close(1);
}

void light(DocumentWriter& out, Values& v, int64_t index) {
  const std::string name = numbered("Omni", index);
  out.open(1, "*LIGHT");
  out.text(2, "*NODE_NAME", name);
  nodeTm(out, v, 2, name);
  out.text(2, "*LIGHT_TYPE", "Omni");
  out.text(2, "*LIGHT_SHADOWS", "Off");
  out.integer(2, "*LIGHT_USELIGHT", 1);
  out.text(2, "*LIGHT_SPOTSHAPE", "Circle");
  out.text(2, "*LIGHT_COLOR", v.colour());
  out.real(2, "*LIGHT_INTENS", v.chance(50) ? 1.0f : v.unit());
  out.real(2, "*LIGHT_ASPECT", -1.0f);
  out.real(2, "*LIGHT_ATTNSTART", 0.0f);
  out.real(2, "*LIGHT_ATTNEND", v.chance(50) ? 0.0f : static_cast<float>(v.below(500)));
  out.real(2, "*LIGHT_TDIST", -0.0254f);
  out.integer(2, "*USE FAR ATTENUATION =", v.below(2));
  out.close(1);
}

void attachment(DocumentWriter& out, Values& v, int64_t index) {
  const std::string name = numbered("Point", index);
  out.open(1, "*GMID_ATTACHMENTPT");
  out.text(2, "*NODE_NAME", name);
  nodeTm(out, v, 2, name);
  out.text(2, "USER DATA", "type = startpoint\r\nid = " + std::to_string(index));
  out.close(1);
}

void simObject(DocumentWriter& out) {
  out.open(1, "*GMID_HAVOK_SIMOBJECT");
  out.text(2, "*NODE_NAME", "Havok");
  out.text(2, "*GRAVITY", "0 0 -9.8");
  out.real(2, "*WORLDSCALE", 39.37f);
  out.real(2, "*SIMTOLERANCE", 0.099999994f);
  out.integer(2, "*RESOLVER", 0);
  out.integer(2, "*INCLUDE_DRAG", 0);
  out.real(2, "*LINEAR_DRAG", 0.0f);
  out.real(2, "*ANGULAR_DRAG", 0.0f);
  out.integer(2, "*INCLUDE_DEACTIVATOR", 1);
  out.real(2, "*SHORTFREQ", 5.0f);
  out.real(2, "*LONGFREQ", 0.1f);
  out.integer(2, "*USE_FAST_SUBSPACE", 0);
  out.real(2, "*UPDATES_PER_TIMESTEP", 1.0f);
  out.integer(2, "*NUM_COLLISION_PAIRS", 0);
  out.close(1);
}

void rigidBody(DocumentWriter& out, Values& v, int level, int64_t index) {
  const std::string name = numbered("Body", index);
  out.open(level, "*GMID_HAVOK_RIGIDBODY");
  const int t = level + 1;
  out.text(t, "*NODE_NAME", name);
  out.real(t, "*MASS", v.chance(30) ? 0.0f : static_cast<float>(1 + v.below(200)));
  out.real(t, "*ELASTICITY", v.chance(50) ? 0.3f : v.unit());
  out.real(t, "*FRICTION", v.chance(50) ? 0.5f : v.unit());
  out.real(t, "*OPTIMIZATION_LEVEL", 0.5f);
  out.integer(t, "*UNYIELDING", v.below(2));
  out.integer(t, "*SIMULATION_GEOMETRY", v.below(4));
  out.text(t, "*GEOMETRY_PROXY_NAME", numbered("Proxy", index));
  out.integer(t, "*USE_DISPLAY_PROXY", v.below(2));
  out.integer(t, "*DISABLE_COLLISIONS", 0);
  out.integer(t, "*INACTIVE", 0);
  out.text(t, "*DISPLAY_PROXY_NAME", "(null)");
  nodeTm(out, v, t, name);
  out.text(t, "*HAVOK_GEO_TYPE", v.chance(80) ? "Standard" : "Plane");
  out.integer(t, "*NUMBER_OF_CHILDREN", 0);
  out.close(level);
}

void rbCollection(DocumentWriter& out, Values& v, int32_t bodies) {
  const int32_t pairs = std::max(1, bodies / 4);
  out.open(1, "*GMID_HAVOK_RBCOLLECTION");
  out.text(2, "*NODE_NAME", "RBCollection01");
  out.integer(2, "*NUM_DISABLED_PAIRS", pairs);
  out.integer(2, "*SOLVER_TYPE", 0);
  out.integer(2, "*COUNT", bodies);
  out.open(2, "*GMID_HAVOK_RIGIDBODY_LIST");
  out.integer(3, "*COUNT", bodies);
  for (int32_t i = 0; i < bodies; ++i) rigidBody(out, v, 3, i);
  out.close(2);
  out.open(2, "*GMID_HAVOK_DIS_COLLISION_PAIRS");
  out.integer(3, "*COUNT", pairs);
  for (int32_t i = 0; i < pairs; ++i) {
    out.begin(3).put("{ ").put(numbered("Body", v.below(bodies))).tab().put(numbered("Body", v.below(bodies)));
    out.put("  }").end();
  }
  out.close(2);
  out.close(1);
}

void constraintSolver(DocumentWriter& out, Values& v, int32_t hinges, int32_t bodies) {
  out.open(1, "*GMID_HAVOK_CONSTRAINTSOLVER");
  out.text(2, "*NODE_NAME", "CSolver01");
  out.real(2, "*THRESHOLD", 10.0f);
  out.text(2, "*RB_COLLECTION_NAME", "RBCollection01");
  out.open(2, "*GMID_HAVOK_CONSTRAINT_LIST");
  out.integer(3, "*COUNT", hinges);
  for (int32_t i = 0; i < hinges; ++i) {
    const std::string name = numbered("Hinge", i);
    out.open(3, "*GMID_HAVOK_HINGE_CONSTRAINT");
    out.text(4, "*NODE_NAME", name);
    nodeTm(out, v, 4, name);
    out.text(4, "*BODY1", numbered("Body", v.below(bodies)));
    out.text(4, "*BODY2", v.chance(30) ? std::string() : numbered("Body", v.below(bodies)));
    out.begin(4).put("*POINT ").putReal(v.coordinate(5)).tab().putReal(v.coordinate(5)).tab().putReal(v.coordinate(5)).end();
    float axis[3];
    v.normal(axis);
    out.begin(4).put("*SPIN_AXIS ").putReal(axis[0]).tab().putReal(axis[1]).tab().putReal(axis[2]).end();
    out.begin(4).put("*IS_LIMITED ").putInt(v.below(2)).end();
    out.begin(4).put("*FRICTION ").putReal(v.chance(50) ? 0.0f : v.unit()).end();
    const float limit = v.unit() * 3.1415927f;
    out.begin(4).put("*ANGLE_LIMITS ").putReal(-limit).tab().putReal(limit).end();
    out.close(3);
  }
  out.close(2);
  out.close(1);
}

}  // namespace

std::string generateDocument(const GenerateOptions& options) {
  Values v(options.seed);
  const int64_t vertices = std::max<int64_t>(3, options.vertices);
  // Counts that drive loops are 16-bit in the document.
  constexpr int32_t kMaxCount = 32767;
  const int32_t records =
      options.records > 0 ? std::min(options.records, kMaxCount)
                          : static_cast<int32_t>(std::clamp<int64_t>(vertices / 20000, 4, 64));

  // Objects of a few thousand to some tens of thousands of vertices, as an arena is made of.
  std::vector<int32_t> meshes;
  for (int64_t left = vertices; left > 0;) {
    int32_t nv = static_cast<int32_t>(std::min<int64_t>(left, 2000 + v.below(30000)));
    if (left - nv < 3) nv = static_cast<int32_t>(left);
    meshes.push_back(nv);
    left -= nv;
  }
  const int32_t lights = 2;
  const int32_t points = 4;
  const int32_t hinges = std::max(1, records / 8);
  const auto objects = static_cast<int64_t>(meshes.size()) + lights + points + 3;
  if (objects > kMaxCount) throw std::invalid_argument("too many vertices for one model");

  DocumentWriter out;
  out.text().reserve(static_cast<size_t>(vertices) * 760 + static_cast<size_t>(records) * 1200 + 4096);
  out.line(0, "GMA");
  out.integer(0, "*GABRIEL_ASCIIEXPORT", 3);
  out.text(0, "*MODEL_TYPE", "Basic Model");
  out.open(0, "*SCENE");
  out.text(1, "*SCENE_FILENAME", "generated.max");
  out.integer(1, "*SCENE_FIRSTFRAME", 0);
  out.integer(1, "*SCENE_LASTFRAME", 100);
  out.integer(1, "*SCENE_FRAMESPEED", 30);
  out.integer(1, "*SCENE_TICKSPERFRAME", 160);
  out.text(1, "*SCENE_BACKGROUND_STATIC", "0x000000");
  out.text(1, "*SCENE_AMBIENT_STATIC", "0x000000");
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
  return std::move(out.text());
}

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
