// The model of a GMF file (scene, materials, objects with their transforms and meshes, lights, camera,
// attachment points, the Havok records): read by the export and the 3-D view, made by the import, written as a document.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gmf {
class DocumentWriter;
}

namespace gmf::model {

using Vec3 = std::array<float, 3>;
using Rgb = std::array<float, 3>;  // red, green, blue: 0 to 1, in the file's (sRGB) space

// The value lines of a record that have no typed member, in document order: tag and value text as
// the document writes them (a line without a value has an empty value).
using Fields = std::vector<std::pair<std::string, std::string>>;

// A block kept as it stands: its keyword, its value lines, and its nested blocks in order.
struct Record {
  std::string keyword;
  Fields fields;
  std::vector<Record> children;
  std::vector<size_t> childPlaces;  // per child, how many of fields stand before it

  // The first value of tag, or empty.
  std::string_view value(std::string_view tag) const;
};

// Rows are the images of the local x, y and z axes, row 3 the translation: world = local * TM.
struct Transform {
  std::string name;
  Fields fields;  // its lines as the document writes them (*NODE_NAME, *TM_ROW0 ...)
  std::array<std::array<double, 3>, 4> rows{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};

  Vec3 apply(const Vec3& p) const;
  // this, then outer: the transform of a child placed relative to outer.
  Transform then(const Transform& outer) const;
};

struct Map {
  std::string slot;  // the map's slot keyword without its asterisk: "MAP_DIFFUSE", "MAP_OPACITY" ...
  std::string name;
  std::string mapClass;
  std::string bitmap;  // the file name as the file stores it
  float amount = 1;
  int channel = 1;  // mapping channel, 1 the mesh's texture vertices
  Fields fields;    // every value line, typed ones included, in document order
};

struct Material {
  int refNo = 0;
  std::string name;
  std::string materialClass;
  Rgb ambient{}, diffuse{}, specular{};
  float shine = 0, shineStrength = 0, transparency = 0, selfIllum = 0;
  std::vector<Map> maps;
  std::vector<Material> subMaterials;
  Fields fields;  // every value line, typed ones included, for whatever the consumer has no slot for

  bool isMulti() const { return !subMaterials.empty(); }
  const Map* map(std::string_view slot) const;
};

struct Face {
  std::array<int32_t, 3> corners{};  // vertex indices A, B, C
  int32_t materialId = 0;
};

// Texture, colour or mapping-channel vertices with their per-face corner indices.
struct Channel {
  int number = 1;  // mapping channel: 1 texture vertices; 0 colour vertices
  Fields fields;   // a mapping channel's own value lines (its counts, the bytes kept beside them)
  std::vector<Vec3> vertices;
  std::vector<std::array<int32_t, 3>> faces;
  bool empty() const { return faces.empty(); }
};

struct Mesh {
  std::vector<Vec3> vertices;  // local to the object's node
  std::vector<Face> faces;
  std::vector<Vec3> faceNormals;                   // one per face, or none
  std::vector<std::array<Vec3, 3>> cornerNormals;  // one per face, or none
  Channel texture;                                 // channel 1
  Channel colours;                                 // colour vertices (r, g, b)
  std::vector<Channel> mappingChannels;            // channel 2 and up
  bool backfaceCull = true;
  int32_t materialRef = -1;
  Fields fields;  // the mesh's value lines (time value, counts, culling, material), typed ones included

  const Channel* channel(int number) const;
};

enum class Kind { Geometry, Light, Camera, AttachmentPoint, Physics, Other };

struct Object {
  Kind kind = Kind::Other;
  std::string keyword;  // "*GEOMOBJECT", "*LIGHT", "*GMID_HAVOK_RBCOLLECTION" ...
  std::string name;
  std::string parentName;
  int parent = -1;  // index of the parent object, -1 at the top
  bool hasTransform = false;
  Transform transform;
  std::vector<Transform> otherTransforms;  // a camera's target
  Mesh mesh;                               // geometry objects
  std::string userData;                    // attachment points, line breaks as CR LF
  Fields fields;  // the object's own value lines (name, parent, light and camera values, shading ...), USER DATA aside
  Record record;                           // physics objects and unknown kinds: the whole block
};

struct Model {
  Fields header;  // format version and model type
  Fields scene;
  std::vector<Material> materials;
  std::vector<Object> objects;
  std::vector<std::string> warnings;  // what could not be read as the model expects, with its line

  // The object's transform in the world, its parents' applied.
  Transform worldTransform(size_t object) const;
  // An attachment point's (or any placed object's) world position.
  Vec3 worldPosition(size_t object) const;
  // Per object, whether it is a mesh only the physics sees: a rigid body's collision proxy, the
  // collision mesh of a body shown through a display proxy, and the compound parts under such a body.
  std::vector<bool> physicsOnly() const;
  // The rigid body records in the physics objects, wherever they nest.
  std::vector<const Record*> rigidBodies() const;
};

// Where and why a binary's decompile stopped.
struct ReadStop {
  size_t offset = 0;   // 0-based
  std::string chunk;   // the path of the chunk that byte is in
  std::string reason;
};

struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
  ReadError(const std::string& what, ReadStop at) : std::runtime_error(what), stop(std::move(at)) {}
  std::optional<ReadStop> stop;  // set when a binary's decompile stopped
};

// Reads a binary GMF file (through its decompile, streamed) or an ASCII document. Throws ReadError
// for a file that is neither, or a binary whose decompile stops.
Model readModel(const std::filesystem::path& path);
// The same from the bytes of a file.
Model readModel(std::string_view bytes);

// A text of the model that the document cannot hold as what it is, one field of one line (a line
// break, a NUL, a TAB where the line has none, a tag that is no tag, user data that would end its
// block early): thrown by writeDocument, which writes no such line. Says where the text stands, so
// that whoever made the model can name it in its own terms.
struct LineError : std::invalid_argument {
  enum class In { Header, Scene, Material, Object };
  LineError(In in, std::vector<size_t> at, std::string block, std::string tag, std::string why);
  In in;
  std::vector<size_t> at;  // a material's place in the list and in its parents' (2, 1: sub-material 1 of 2); an object's
  std::string block;       // the nested block the line stands in ("*NODE_TM", "*TEXTURE_LIST > *TEXTURE 0"), or empty
  std::string tag;         // the line's tag (for a tag that is no tag: the tag)
  std::string why;         // "holds a line break (LF)"
  bool keyword = false;    // the text is the keyword of the object's own block (tag holds it)
};

// The document of a model, written through the record declarations: it compiles to the file the
// model was read from. Materials, the scene and objects' own lines are written from their `fields`
// (a material's typed members are for reading); a map's, a transform's and a mesh's from their members.
// Lines the declarations have no row for are left out, each with a line in notes. Throws LineError for
// a text that is not one field of its line, std::invalid_argument for a model that no document can
// hold otherwise (a mesh's lists that disagree).
std::string writeDocument(const Model& m, std::vector<std::string>* notes = nullptr);
void writeDocument(const Model& m, DocumentWriter& out, std::vector<std::string>* notes = nullptr);

// A document colour, "0xBBGGRR": the little-endian value of the stored bytes red, green, blue (the
// game's own exports drop leading zeros).
Rgb documentColour(std::string_view text);

// The normal of a face as its corners give it: opposite to (B - A) x (C - A), made unit, in 32 bits
// (the length in 64). A stored face normal equal to it bit for bit need not be carried apart.
Vec3 cornerFaceNormal(const Vec3& a, const Vec3& b, const Vec3& c);

// Whole numbers as blank-separated items "V" or "V*COUNT" (a run of COUNT equal values), and back;
// reading stops with false at the first item that is not of that form.
std::string runLengthText(const std::vector<int32_t>& values);
bool readRunLength(std::string_view text, std::vector<int32_t>& out);

// Key = value lines of an attachment point's user data, in order; lines without "=" are kept whole
// with an empty value.
Fields userDataPairs(std::string_view userData);

}  // namespace gmf::model
