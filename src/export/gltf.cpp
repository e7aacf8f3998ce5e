#include "export/gltf.hpp"

#include "files/workers.hpp"

#include <stb_image.h>
#include <stb_image_write.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "files/save_file.hpp"
#include "files/scratch_file.hpp"
#include "format/real_chars.hpp"
#include "format/real_text.hpp"
#include "gltf/physics.hpp"
#include "model/model.hpp"

namespace gmf::gltf {
namespace {

namespace fs = std::filesystem;
using model::Vec3;
using tinygltf::Value;

// The modelling package's lengths are inches where the game did not convert them.
constexpr double kInchesPerMetre = 39.37;
constexpr double kNearestNear = 0.01;  // metres; a camera's near plane may not be 0

// Since 2.9 tinygltf writes a node's KHR_lights_punctual from its light member, over the extension
// set by hand; before, it has no such member and writes the extension as it is.
template <class Node>
void pointAtLight(Node& node, int light) {
  if constexpr (requires { node.light; }) node.light = light;
}

// The standard sRGB decoding curve, straight near black and a power above it: 0.5 becomes about
// 0.214. Values outside 0 to 1 are clamped first.
double srgbToLinear(double c) {
  c = std::clamp(c, 0.0, 1.0);
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

Value text(std::string_view s) { return Value(std::string(s)); }

// The scheme of docs/gltf-extras.md: a block holds a record's value lines under their own tags, as
// text (a tag met again makes a list of its values), and its nested blocks as lists in order.
Value::Object fieldsObject(const model::Fields& fields) {
  Value::Object o;
  for (const auto& [line, rest] : fields) {
    // A line that starts with a bracket has no tag (a disabled pair "{ A TAB B  }", a bracketed
    // row's values "(  x TAB y )"): all of them go under the bracket, whole, so that their order,
    // which the object's sorted keys would lose, is the list's.
    const bool bracketed = !line.empty() && (line[0] == '{' || line[0] == '(');
    const std::string tag = bracketed ? line.substr(0, 1) : line;
    const std::string value = bracketed ? rest.empty() ? line : line + '\t' + rest : rest;
    auto it = o.find(tag);
    if (it == o.end()) {
      o.emplace(tag, text(value));
    } else if (it->second.IsArray()) {
      it->second.Get<Value::Array>().push_back(text(value));  // in place: a list of thousands is not copied each time
    } else {
      it->second = Value(Value::Array{it->second, text(value)});
    }
  }
  return o;
}

void addBlock(Value::Object& into, const std::string& keyword, Value::Object block) {
  auto it = into.find(keyword);
  if (it == into.end()) {
    into.emplace(keyword, Value(Value::Array{Value(std::move(block))}));
  } else {
    it->second.Get<Value::Array>().emplace_back(std::move(block));  // in place, as above
  }
}

Value::Object recordBlock(const model::Record& r) {
  Value::Object o = fieldsObject(r.fields);
  for (const model::Record& c : r.children) addBlock(o, c.keyword, recordBlock(c));
  return o;
}

Value::Object materialBlock(const model::Material& mat) {
  Value::Object o = fieldsObject(mat.fields);
  if (!mat.maps.empty()) {
    Value::Array maps;
    for (const model::Map& m : mat.maps) maps.emplace_back(fieldsObject(m.fields));
    Value::Object list;
    list.emplace("*TEXTURE", Value(std::move(maps)));
    addBlock(o, "*TEXTURE_LIST", std::move(list));
  }
  if (mat.isMulti()) {
    Value::Array subs;
    for (const model::Material& sub : mat.subMaterials) subs.emplace_back(materialBlock(sub));
    Value::Object list;
    list.emplace("*MATERIAL", Value(std::move(subs)));
    addBlock(o, "*MATERIAL_LIST", std::move(list));
  }
  return o;
}

Value gmfValue(Value::Object block) {
  Value::Object extras;
  extras.emplace("gmf", Value(std::move(block)));
  return Value(std::move(extras));
}

// What glTF wants of a direction: unit length. A zero or broken normal takes the fallback.
Vec3 unit(const Vec3& v, const Vec3& fallback) {
  // Summed in double because a float squared can leave the range of float: 1e20 squared is 1e40.
  double len = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
  // Written as a negated comparison so that a length that is NaN takes the fallback too.
  if (!(len > 1e-12) || !std::isfinite(len)) return fallback;
  return {float(v[0] / len), float(v[1] / len), float(v[2] / len)};
}

// A decoded picture: rows from the top, four bytes a pixel in the order red, green, blue, alpha.
// rgba holds exactly width * height * 4 bytes, and the code that reads it indexes on that basis.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
};

std::optional<Picture> loadPicture(std::string_view data) {
  int w = 0, h = 0, n = 0;
  unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(data.data()),
                                                static_cast<int>(data.size()), &w, &h, &n, 4);
  if (!pixels) return std::nullopt;
  Picture p;
  p.width = w;
  p.height = h;
  p.rgba.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
  stbi_image_free(pixels);
  return p;
}

std::optional<Picture> loadPicture(const fs::path& path, const MemoryFiles* given) {
  if (given) {
    const auto it = given->find(memoryName(path));
    if (it == given->end()) return std::nullopt;
    return loadPicture(it->second);
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return loadPicture(std::string_view(data));
}

// The callback given to stbi_write_png_to_func, with the output vector as context. It appends, so
// it works however many pieces the PNG arrives in.
void appendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(context);
  const auto* bytes = static_cast<const unsigned char*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// A file name that needs no escaping in a URI.
std::string plainName(std::string_view name) {
  // Works byte by byte: "wall 01+b" becomes "wall_01_b", and a letter of two UTF-8 bytes becomes
  // two underscores. Different names can end up equal here; addImage tells them apart with a
  // number.
  std::string out;
  for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.') ? c : '_';
  return out.empty() ? std::string("image") : out;
}

// The float's bit pattern, so that normals can be compared as integers: a NaN equals itself, while
// 0 and -0 differ.
uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// A value as tinygltf writes it (its conversion to nlohmann's JSON, then the compact dump): a null
// or binary value writes nothing (false), and an object or a list of nothing written is null.
bool appendJson(const Value& v, std::string& out) {
  switch (v.Type()) {
    case tinygltf::STRING_TYPE:
      out += nlohmann::json(v.Get<std::string>()).dump();
      return true;
    case tinygltf::REAL_TYPE:
      out += nlohmann::json(v.Get<double>()).dump();
      return true;
    case tinygltf::INT_TYPE:
      out += nlohmann::json(v.Get<int>()).dump();
      return true;
    case tinygltf::BOOL_TYPE:
      out += v.Get<bool>() ? "true" : "false";
      return true;
    case tinygltf::ARRAY_TYPE:
    case tinygltf::OBJECT_TYPE: {
      const bool object = v.Type() == tinygltf::OBJECT_TYPE;
      const size_t start = out.size();
      bool any = false;
      auto item = [&](const std::string* key, const Value& e) {
        const size_t mark = out.size();
        out += any ? ',' : object ? '{' : '[';
        if (key) out += nlohmann::json(*key).dump() + ':';
        if (appendJson(e, out)) any = true;
        else out.resize(mark);
      };
      if (object)
        for (const auto& [key, e] : v.Get<Value::Object>()) item(&key, e);
      else
        for (const Value& e : v.Get<Value::Array>()) item(nullptr, e);
      if (any) {
        out += object ? '}' : ']';
      } else {
        out.resize(start);
        out += "null";
      }
      return true;
    }
    default:
      return false;
  }
}

// The glTF's JSON as tinygltf writes it, passed on as it comes and never held whole. In it go the
// buffer's length in place of the one tinygltf gives it (the length of the bytes it holds, and it
// holds none: they went out as they were made), and the text of each extras value that was written
// apart (tinygltf's writer copies a value several times over on its way out, which for the meshes'
// extras is most of the file) in place of its stand-in. The one line end, tinygltf's last, goes; a
// .gltf is laid out as nlohmann's dump with an indent of one.
class JsonOut : public std::streambuf {
 public:
  // The text tinygltf writes for a buffer that holds no bytes.
  static constexpr std::string_view kEmptyBuffer =
      R"("buffers":[{"byteLength":0,"uri":"data:application/octet-stream;base64,"}])";

  // The texts that take the place of stand-ins: the text of `"extras":"` and a stand-in string up
  // to its number, and the text of each number (done with once it is written).
  struct Apart {
    std::string standIn;
    size_t count = 0;
    std::function<std::string_view(size_t)> text;
    std::function<void(size_t)> written;
  };

  // buffers: the compact text that replaces kEmptyBuffer (empty where tinygltf is given no buffer).
  JsonOut(std::string buffers, Apart apart, bool indented, std::function<void(std::string_view)> out)
      : buffers_(std::move(buffers)), apart_(std::move(apart)), used_(apart_.count, false), indented_(indented),
        out_(std::move(out)), buffersLeft_(!buffers_.empty()), extrasLeft_(apart_.count) {}

  // Passes on what is left; false when something that was to be replaced never came, which must not
  // go unseen (a tinygltf that writes it otherwise).
  bool finish() {
    lay(pending_);
    pending_.clear();
    flush();
    return !buffersLeft_ && extrasLeft_ == 0;
  }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      const char ch = traits_type::to_char_type(c);
      take(std::string_view(&ch, 1));
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    take(std::string_view(s, size_t(n)));
    return n;
  }

 private:
  void take(std::string_view s) {
    pending_.append(s);
    size_t at = 0;  // pending_ before it is laid out
    size_t keepFrom = std::string::npos;
    for (;;) {
      // Nothing before the buffers (accessors, asset, buffer views) holds text of anyone's, so the
      // first match of the empty buffer is the buffer's own; a stand-in holds a number no file can
      // know, and a quote in a string is written \".
      const size_t b = buffersLeft_ ? pending_.find(kEmptyBuffer, at) : std::string::npos;
      const size_t e = extrasLeft_ > 0 ? pending_.find(apart_.standIn, at) : std::string::npos;
      if (b == std::string::npos && e == std::string::npos) break;
      if (b < e) {
        lay(std::string_view(pending_).substr(at, b - at));
        lay(buffers_);
        at = b + kEmptyBuffer.size();
        buffersLeft_ = false;
        continue;
      }
      const size_t digits = e + apart_.standIn.size();
      size_t end = digits;
      while (end < pending_.size() && pending_[end] >= '0' && pending_[end] <= '9') ++end;
      if (end == pending_.size()) {
        keepFrom = e;  // its number goes on in the next piece
        break;
      }
      size_t n = 0;
      for (size_t i = digits; i < end; ++i) n = n * 10 + size_t(pending_[i] - '0');
      if (end == digits || pending_[end] != '"' || n >= used_.size() || used_[n])
        throw std::logic_error("the glTF's JSON holds a stand-in for extras that was not made");
      lay(std::string_view(pending_).substr(at, e - at));
      lay(apart_.text(n));
      apart_.written(n);
      used_[n] = true;
      --extrasLeft_;
      at = end + 1;
    }
    // The end of this piece may be the beginning of a match: it waits for the next.
    const size_t longest = std::max(kEmptyBuffer.size(), apart_.standIn.size());
    size_t until = pending_.size() > longest ? pending_.size() - longest : 0;
    until = std::min(std::max(until, at), keepFrom);
    lay(std::string_view(pending_).substr(at, until - at));
    pending_.erase(0, until);
  }

  // Compact JSON in, laid out: nlohmann's compact output has no blank or line end outside its
  // strings (a line end in one is written \n).
  void lay(std::string_view s) {
    if (!indented_) {
      for (size_t at = 0; at < s.size();) {
        const size_t end = std::min(s.find('\n', at), s.size());
        block_.append(s.substr(at, end - at));
        at = end + 1;
      }
      if (block_.size() >= kBlock) flush();
      return;
    }
    for (const char c : s) {
      if (c == '\n') continue;
      if (opened_) {
        opened_ = false;
        if (c == '}' || c == ']') {
          block_ += c;  // "{}" and "[]" stay on their line
          continue;
        }
        ++depth_;
        newLine();
      }
      if (inString_) {
        block_ += c;
        if (escaped_) escaped_ = false;
        else if (c == '\\') escaped_ = true;
        else if (c == '"') inString_ = false;
        continue;
      }
      switch (c) {
        case '"':
          inString_ = true;
          block_ += c;
          break;
        case '{':
        case '[':
          block_ += c;
          opened_ = true;
          break;
        case '}':
        case ']':
          --depth_;
          newLine();
          block_ += c;
          break;
        case ',':
          block_ += ',';
          newLine();
          break;
        case ':':
          block_ += ": ";
          break;
        default:
          block_ += c;
      }
      if (block_.size() >= kBlock) flush();
    }
    if (block_.size() >= kBlock) flush();
  }

  void newLine() {
    block_ += '\n';
    block_.append(size_t(std::max(depth_, 0)), ' ');
  }

  void flush() {
    if (!block_.empty()) out_(block_);
    block_.clear();
  }

  static constexpr size_t kBlock = size_t{1} << 20;
  std::string buffers_;
  Apart apart_;
  std::vector<bool> used_;
  bool indented_;
  std::function<void(std::string_view)> out_;
  bool buffersLeft_;
  size_t extrasLeft_;
  std::string pending_;
  std::string block_;
  int depth_ = 0;
  bool opened_ = false, inString_ = false, escaped_ = false;
};

class Exporter {
 public:
  // The buffer's bytes go to `binary` as they are made, in order.
  // given: the files to look for bitmaps among, in place of the file system's.
  Exporter(const model::Model& m, const fs::path& source, const ExportOptions& opt, ExportResult& result,
           std::function<void(std::string_view)> binary, const MemoryFiles* given)
      : m_(m), source_(source), opt_(opt), result_(result), given_(given), binary_(std::move(binary)) {
    g_.asset.version = "2.0";
    g_.asset.generator = std::string("gmfkit ") + GMFKIT_VERSION;
    findProxies();
    for (size_t i = 0; i < m_.materials.size(); ++i) namePaths(m_.materials[i], std::to_string(i));
  }

  void build(const std::string& imageStem, bool separateImages) {
    imageStem_ = imageStem;
    separateImages_ = separateImages;
    prepareMeshes();
    tinygltf::Scene scene;
    std::vector<int> nodeOf(m_.objects.size(), -1);
    for (size_t i = 0; i < m_.objects.size(); ++i) {
      const model::Object& o = m_.objects[i];
      if (!o.hasTransform) continue;
      nodeOf[i] = addNode(o, i, hidden_[i]);
      if (o.parent >= 0 && nodeOf[size_t(o.parent)] >= 0)
        g_.nodes[size_t(nodeOf[size_t(o.parent)])].children.push_back(nodeOf[i]);
      else
        scene.nodes.push_back(nodeOf[i]);
    }
    Value::Object extras;
    for (const auto& [tag, value] : m_.header)
      if (tag != "GMA") extras.emplace(tag, text(value));  // the document's first line, no record's
    if (!m_.scene.empty()) addBlock(extras, "*SCENE", fieldsObject(m_.scene));
    if (!m_.materials.empty()) {
      Value::Array materials;
      for (const model::Material& mat : m_.materials) materials.emplace_back(materialBlock(mat));
      Value::Object list;
      list.emplace("*MATERIAL", Value(std::move(materials)));
      addBlock(extras, "*MATERIAL_LIST", std::move(list));
    }
    Value::Object objects;
    for (size_t i = 0; i < m_.objects.size(); ++i) {
      const model::Object& o = m_.objects[i];
      if (o.hasTransform) continue;
      if (o.kind != model::Kind::Physics && o.kind != model::Kind::Other) {
        warn("object " + o.name + " (" + o.keyword + ") has no *NODE_TM; left out");
        continue;
      }
      Value::Object b = recordBlock(o.record);
      b.emplace("object", text(std::to_string(i)));
      addBlock(objects, o.keyword, std::move(b));
    }
    if (!objects.empty()) addBlock(extras, "*OBJECT_LIST", std::move(objects));
    // A view that hides the physics-only meshes has no geometry for most colliders: its glTF leaves
    // the physics to the carried records.
    if (opt_.proxies) {
      std::vector<std::string> physicsNotes;
      gltfphysics::write(m_, nodeOf, g_, scene.nodes, physicsNotes);
      for (std::string& note : physicsNotes) warn(std::move(note));
    }
    scene.extras = gmfValue(std::move(extras));
    scene.name = sceneName();
    g_.scenes.push_back(std::move(scene));
    g_.defaultScene = 0;
    if (!g_.lights.empty()) g_.extensionsUsed.push_back("KHR_lights_punctual");
  }

  tinygltf::Model& gltf() { return g_; }
  // The bytes of the buffer, all of which went to the binary sink.
  size_t bufferSize() const { return bufferSize_; }
  // The extras written apart, for JsonOut. Throws where their file cannot be read back.
  JsonOut::Apart extrasApart() {
    std::string why;
    if (!extrasFile_.finish(why)) throw std::runtime_error(why);
    JsonOut::Apart a;
    std::string quoted = nlohmann::json(standIn_).dump();
    quoted.pop_back();  // its number and closing quote follow
    a.standIn = "\"extras\":" + quoted;
    a.count = extrasAt_.size();
    a.text = [this](size_t n) { return extrasFile_.view().substr(extrasAt_[n].first, extrasAt_[n].second); };
    a.written = [this](size_t n) {
      extrasFile_.releaseRange(extrasAt_[n].first, extrasAt_[n].first + extrasAt_[n].second);
    };
    return a;
  }
  // Pictures for a .gltf: file name and PNG bytes.
  std::vector<std::pair<std::string, std::vector<unsigned char>>>& images() { return separate_; }

 private:
  // The fallback to the source's file name is for a missing tag only; a tag with an empty value
  // gives an empty name.
  std::string sceneName() const {
    for (const auto& [tag, value] : m_.scene)
      if (tag == "*SCENE_FILENAME") return value;
    return source_.stem().string();
  }

  // Drops exact repeats, so one missing bitmap used by many materials is told once. It takes no
  // lock and is for the exporting thread alone: meshData, which may run on workers, collects its
  // warnings in MeshData and addMesh passes them on here.
  void warn(std::string message) {
    if (std::find(result_.warnings.begin(), result_.warnings.end(), message) == result_.warnings.end())
      result_.warnings.push_back(std::move(message));
  }

  void findProxies() { hidden_ = m_.physicsOnly(); }

  // "R" for a material of the list, "R S" for sub-material S of it, and so on down.
  void namePaths(const model::Material& mat, const std::string& path) {
    materialPath_.emplace(&mat, path);
    for (size_t i = 0; i < mat.subMaterials.size(); ++i) namePaths(mat.subMaterials[i], path + " " + std::to_string(i));
  }

  static std::vector<double> nodeMatrix(const model::Transform& t) {
    // Column-major, rows of the game's matrix as columns, conjugated by the z flip.
    const auto& r = t.rows;
    // An entry changes sign where exactly one of its row and column is z; r[2][2] is negated twice
    // and stays. A translation of (1, 2, 3) becomes (1, 2, -3).
    std::vector<double> m = {r[0][0],  r[0][1],  -r[0][2], 0, r[1][0], r[1][1], -r[1][2], 0,
                             -r[2][0], -r[2][1], r[2][2],  0, r[3][0], r[3][1], -r[3][2], 1};
    static const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (double& v : m)
      if (v == 0) v = 0;  // no -0 in the file
    // An empty matrix means the node has none, which glTF reads as the identity.
    if (std::equal(m.begin(), m.end(), identity)) return {};
    return m;
  }

  int addNode(const model::Object& o, size_t object, bool physicsOnly) {
    tinygltf::Node node;
    node.name = o.name;
    node.matrix = nodeMatrix(o.transform);
    Value::Object gmf = fieldsObject(o.fields);
    if (o.kind == model::Kind::AttachmentPoint || !o.userData.empty()) gmf.emplace("USER DATA", text(o.userData));
    addBlock(gmf, "*NODE_TM", fieldsObject(o.transform.fields));
    for (const model::Transform& t : o.otherTransforms) addBlock(gmf, "*NODE_TM", fieldsObject(t.fields));
    gmf.emplace("object", text(std::to_string(object)));
    if (physicsOnly) gmf.emplace("proxy", text("1"));
    Value::Object extras;
    int index = int(g_.nodes.size());
    g_.nodes.push_back({});
    switch (o.kind) {
      case model::Kind::Geometry:
        if (!o.mesh.fields.empty()) {
          node.mesh = addMesh(o, takeMesh(object), gmf);
        }
        break;
      case model::Kind::Light:
        addLight(o, node);
        break;
      case model::Kind::Camera:
        node.children.push_back(addCamera(o));
        break;
      case model::Kind::AttachmentPoint:
        // For people to see and change in Blender, beside the exact text; see docs/gltf-extras.md.
        for (const auto& [key, value] : model::userDataPairs(o.userData))
          if (key != "gmf" && key.size() < 64 && !extras.count(key)) extras.emplace(key, text(value));
        break;
      default:
        break;
    }
    extras.emplace("gmf", Value(std::move(gmf)));
    node.extras = apart(Value(std::move(extras)));
    g_.nodes[size_t(index)] = std::move(node);
    return index;
  }

  static std::string fieldOf(const model::Object& o, std::string_view tag) {
    for (const auto& [t, v] : o.fields)
      if (t == tag) return v;
    return {};
  }

  // The number a field's text starts with, in any locale: blanks and a plus sign before it are
  // passed over, as C's reading of a number passes them over; 0 where there is none.
  static double number(const std::string& s) {
    const char* first = s.data();
    const char* const last = first + s.size();
    while (first != last && (*first == ' ' || (*first >= '\t' && *first <= '\r'))) ++first;
    if (first != last && *first == '+' && (last - first < 2 || first[1] != '-')) ++first;
    double v = 0;
    if (realFromChars(first, last, v).ec != std::errc()) return 0.0;
    return std::isfinite(v) ? v : 0.0;
  }

  void addLight(const model::Object& o, tinygltf::Node& node) {
    tinygltf::Light light;
    light.name = o.name;
    light.type = "point";
    const std::string colourText = fieldOf(o, "*LIGHT_COLOR");
    const model::Rgb colour = model::documentColour(colourText.empty() ? "0xFFFFFF" : colourText);
    light.color = {srgbToLinear(colour[0]), srgbToLinear(colour[1]), srgbToLinear(colour[2])};
    light.intensity = std::max(0.0, number(fieldOf(o, "*LIGHT_INTENS")));
    // Only the low byte says whether far attenuation is on; the rest is what the memory held.
    int64_t useFar = std::strtoll(fieldOf(o, "*USE FAR ATTENUATION =").c_str(), nullptr, 10);
    double end = number(fieldOf(o, "*LIGHT_ATTNEND")) / kInchesPerMetre;
    if ((useFar & 0xFF) != 0 && end > 0) light.range = end;
    int index = int(g_.lights.size());
    g_.lights.push_back(std::move(light));
    Value::Object ext;
    ext.emplace("light", Value(index));
    node.extensions.emplace("KHR_lights_punctual", Value(std::move(ext)));
    pointAtLight(node, index);
  }

  int addCamera(const model::Object& o) {
    tinygltf::Camera cam;
    cam.name = o.name;
    cam.type = "perspective";
    // The package's field of view is horizontal; glTF's is vertical, here for a 4:3 picture.
    const double aspect = 4.0 / 3.0;
    double fov = number(fieldOf(o, "*CAMERA_FOV"));
    if (!(fov > 0.01 && fov < 3.1)) fov = 0.785398;
    cam.perspective.aspectRatio = aspect;
    cam.perspective.yfov = 2 * std::atan(std::tan(fov / 2) / aspect);
    cam.perspective.znear = std::max(kNearestNear, number(fieldOf(o, "*CAMERA_NEAR")));
    double far = number(fieldOf(o, "*CAMERA_FAR"));
    cam.perspective.zfar = far > cam.perspective.znear ? far : cam.perspective.znear * 1e6;
    int index = int(g_.cameras.size());
    g_.cameras.push_back(std::move(cam));
    // The game's camera looks along its local -y with +z up; glTF's along -z with +y up.
    tinygltf::Node lens;
    lens.name = o.name + " lens";
    lens.camera = index;
    lens.rotation = {-std::sqrt(0.5), 0, 0, std::sqrt(0.5)};
    Value::Object marker;
    marker.emplace("lens", text("1"));
    lens.extras = gmfValue(std::move(marker));
    int node = int(g_.nodes.size());
    g_.nodes.push_back(std::move(lens));
    return node;
  }

  // An extras value whose text is made now, for JsonOut to put in place of the stand-in that
  // tinygltf is given instead; the text waits in a scratch file (the meshes' extras are most of a
  // large model's JSON). Nothing may read such a node's or mesh's extras back before the file is out.
  Value apart(Value extras) {
    std::string json = "\"extras\":";
    if (!appendJson(extras, json)) return extras;
    extrasAt_.emplace_back(extrasSize_, json.size());
    extrasSize_ += json.size();
    if (!extrasFile_.write(json)) throw std::bad_alloc();
    return Value(standIn_ + std::to_string(extrasAt_.size() - 1));
  }

  static std::string freshStandIn() {
    std::random_device rd;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%08x%08x", rd(), rd());
    return std::string("\x01gmfkit-") + digits + "-";
  }

  // ---- buffer ----
  int addView(const void* data, size_t size, int target) {
    static constexpr char kZeros[4] = {};
    if (bufferSize_ % 4 != 0) {
      const size_t pad = 4 - bufferSize_ % 4;
      binary_(std::string_view(kZeros, pad));
      bufferSize_ += pad;
    }
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = bufferSize_;
    v.byteLength = size;
    v.target = target;
    binary_(std::string_view(static_cast<const char*>(data), size));
    bufferSize_ += size;
    g_.bufferViews.push_back(v);
    return int(g_.bufferViews.size() - 1);
  }

  template <class T>
  int addAccessor(const std::vector<T>& data, int componentType, int type, size_t components, int target,
                  bool bounds = false) {
    // data is a flat list of components: 12 floats of a three-component type make 4 elements.
    tinygltf::Accessor a;
    a.bufferView = addView(data.data(), data.size() * sizeof(T), target);
    a.componentType = componentType;
    a.type = type;
    a.count = data.size() / components;
    // Asked for with POSITION only, where glTF requires the bounds. The remainder of i picks the
    // axis, so each axis gets its own least and greatest value.
    if (bounds && a.count > 0) {
      a.minValues.assign(components, INFINITY);
      a.maxValues.assign(components, -INFINITY);
      for (size_t i = 0; i < data.size(); ++i) {
        a.minValues[i % components] = std::min<double>(a.minValues[i % components], data[i]);
        a.maxValues[i % components] = std::max<double>(a.maxValues[i % components], data[i]);
      }
    }
    g_.accessors.push_back(std::move(a));
    return int(g_.accessors.size() - 1);
  }

  // ---- meshes ----
  const model::Material* faceMaterial(const model::Material* m, int32_t id) const {
    // Sub-materials by the face's id, modulo their count, as deep as they nest.
    for (int depth = 0; m && m->isMulti() && depth < 16; ++depth)
      m = &m->subMaterials[size_t(((int64_t(id) % int64_t(m->subMaterials.size())) + int64_t(m->subMaterials.size())) %
                                  int64_t(m->subMaterials.size()))];
    // Null when the mesh has no material. The double remainder above keeps a negative id in range:
    // id -1 with three sub-materials gives (-1 + 3) % 3 = 2. A material still nested after 16
    // steps is returned as it stands.
    return m;
  }

  // A channel the faces can use: one entry per face, every index inside its vertices.
  static bool usable(const model::Channel* c, size_t faces, const std::string& what, const std::string& mesh,
                     std::vector<std::string>& warnings) {
    auto warn = [&](std::string w) { warnings.push_back(std::move(w)); };
    // A channel that is absent or has no faces is ordinary and gets no warning; the cases below
    // are told, because data is left out.
    if (!c || c->faces.empty()) return false;
    if (c->faces.size() != faces) {
      warn(mesh + ": " + what + " faces do not match the mesh's faces; left out");
      return false;
    }
    for (const auto& f : c->faces)
      for (int32_t i : f)
        if (i < 0 || size_t(i) >= c->vertices.size()) {
          warn(mesh + ": " + what + " face names a missing vertex; left out");
          return false;
        }
    // From here on meshData may index this channel by face and corner, and its vertices by what it
    // finds there, without testing again.
    return true;
  }

  // A mesh's glTF vertices and its faces by material: the part of a mesh's export that needs nothing
  // of the others, made for many meshes at once.
  struct MeshData {
    std::vector<float> positions, normals, uvs[2], colours, ids[2];
    size_t vertices = 0;  // glTF vertices
    struct Group {
      const model::Material* material;
      std::vector<uint32_t> corners;
    };
    std::vector<Group> groups;
    bool hasUv[2] = {false, false};
    bool hasNormals = false, hasColour = false;
    Value::Object gmf;  // the *MESH block of docs/gltf-extras.md
    std::vector<std::string> warnings;
  };

  // Every mesh's data, made on the run's threads a few meshes ahead of the one the glTF takes next
  // (the rest of the export is cheap beside it): its bytes go out as each is taken, and the data of
  // all the meshes is never held at once.
  void prepareMeshes() {
    prepared_.resize(m_.objects.size());
    partOf_.assign(m_.objects.size(), SIZE_MAX);
    todo_.clear();
    for (size_t i = 0; i < m_.objects.size(); ++i) {
      const model::Object& o = m_.objects[i];
      if (o.kind == model::Kind::Geometry && o.hasTransform && !o.mesh.fields.empty()) {
        partOf_[i] = todo_.size();
        todo_.push_back(i);
      }
    }
    if (opt_.workers) parts_.emplace(*opt_.workers);
  }

  MeshData takeMesh(size_t object) {
    const model::Object& o = m_.objects[object];
    const bool withGeometry = !hidden_[object] || opt_.proxies;
    if (!parts_ || partOf_[object] == SIZE_MAX) return meshData(o, withGeometry);
    const size_t part = partOf_[object];
    // Ahead of the one taken, as many as keep the threads at work within a bound of memory: a
    // mesh's data is at most one glTF vertex of 68 bytes and one 4-byte index per corner.
    constexpr size_t kAhead = size_t{64} << 20;
    auto size = [this](size_t i) { return m_.objects[i].mesh.faces.size() * 3 * 72; };
    while (queued_ < todo_.size() &&
           (queued_ <= part || (queued_ < part + 1 + opt_.workers->threads() && ahead_ + size(todo_[queued_]) <= kAhead))) {
      const size_t i = todo_[queued_++];
      ahead_ += size(i);
      parts_->add([this, i] { prepared_[i] = meshData(m_.objects[i], !hidden_[i] || opt_.proxies); });
    }
    parts_->wait(part);
    ahead_ -= std::min(ahead_, size(object));
    return std::move(prepared_[object]);
  }

  // The items of a list that glTF does not give back, one value text a line, as the document writes it.
  class Items {
   public:
    void reals(int64_t number, const Vec3& v) {
      start(number);
      for (float x : v) {
        text_ += '\t';
        appendReal(text_, x);
      }
    }
    void indices(int64_t number, const std::array<int32_t, 3>& v) {
      start(number);
      for (int32_t x : v) {
        text_ += '\t';
        appendInt(text_, x);
      }
    }
    void face(int64_t number, const model::Face& f) {
      start(number);
      const char* labels[3] = {"\tA: ", "\tB: ", "\tC: "};
      for (size_t k = 0; k < 3; ++k) {
        text_ += labels[k];
        appendInt(text_, f.corners[k]);
      }
      text_ += "\t*MESH_MTLID ";
      appendInt(text_, f.materialId);
    }
    void cornerNormal(size_t face, size_t corner, int32_t vertex, const Vec3& v) {
      appendInt(text_.empty() ? text_ : (text_ += '\n'), int64_t(face));
      text_ += ' ';
      appendInt(text_, int64_t(corner));
      text_ += '\t';
      appendInt(text_, vertex);
      for (float x : v) {
        text_ += '\t';
        appendReal(text_, x);
      }
    }
    // Into block as [{item: "..."}] under list, when there is any.
    void put(Value::Object& block, const std::string& list, const std::string& item) {
      if (text_.empty()) return;
      Value::Object b;
      b.emplace(item, Value(std::move(text())));
      addBlock(block, list, std::move(b));
    }
    // The text, its spare room given back: a large mesh's items run to tens of megabytes.
    std::string& text() {
      text_.shrink_to_fit();
      return text_;
    }

   private:
    void start(int64_t number) {
      if (!text_.empty()) text_ += '\n';
      appendInt(text_, number);
    }
    std::string text_;
  };

  // The w most of a list's vertices share, as bits.
  static uint32_t commonW(const std::vector<Vec3>& vertices) {
    std::vector<uint32_t> w;
    w.reserve(vertices.size());
    for (const Vec3& t : vertices) w.push_back(bits(t[2]));
    std::sort(w.begin(), w.end());
    uint32_t best = 0;
    size_t bestRun = 0;
    for (size_t i = 0; i < w.size();) {
      size_t j = i;
      while (j < w.size() && w[j] == w[i]) ++j;
      if (j - i > bestRun) bestRun = j - i, best = w[i];
      i = j;
    }
    return best;
  }

  static float fromBits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
  }

  MeshData meshData(const model::Object& o, bool withGeometry) const {
    MeshData d;
    auto warn = [&](std::string w) { d.warnings.push_back(std::move(w)); };
    const model::Mesh& mesh = o.mesh;
    const std::string& name = o.name;
    const model::Material* top = nullptr;
    if (mesh.materialRef >= 0 && size_t(mesh.materialRef) < m_.materials.size())
      top = &m_.materials[size_t(mesh.materialRef)];
    else if (mesh.materialRef >= 0 && withGeometry)
      warn(name + ": material " + std::to_string(mesh.materialRef) + " does not exist; drawn without one");

    const model::Channel* uv[2] = {mesh.channel(1), mesh.channel(2)};
    bool* hasUv = d.hasUv;
    const size_t nf = withGeometry ? mesh.faces.size() : 0;
    for (int k = 0; k < 2; ++k)
      hasUv[k] = withGeometry && usable(uv[k], nf, "mapping channel " + std::to_string(k + 1), name, d.warnings);
    const bool hasColour = d.hasColour = withGeometry && usable(&mesh.colours, nf, "colour", name, d.warnings);
    const bool hasNormals = d.hasNormals = withGeometry && mesh.cornerNormals.size() == mesh.faces.size();
    if (withGeometry && !hasNormals && !mesh.cornerNormals.empty())
      warn(name + ": normals do not match the mesh's faces; left out");
    auto& positions = d.positions;
    auto& normals = d.normals;
    auto& uvs = d.uvs;
    auto& colours = d.colours;
    // A glTF vertex is one distinct (vertex, corner normal, texture vertices, colour vertex): the
    // glTF vertices made of one file vertex are chained from it, and a corner looks only there.
    // Per glTF vertex, what tells it from the others of its file vertex; found again through an
    // open-addressed table of at least twice as many places as there are corners, and as there are
    // file vertices.
    struct Made {
      int32_t vertex;
      std::array<int32_t, 3> channels;  // texture vertices of channels 1 and 2, colour vertex
      std::array<uint32_t, 3> normal;
    };
    std::vector<Made> made;
    made.reserve(nf * 3);
    size_t places = 16;
    while (places < nf * 6 || places < mesh.vertices.size() * 2) places *= 2;
    std::vector<uint32_t> table(nf ? places : 0, 0);  // glTF vertex + 1; 0 is a free place
    const size_t spread = std::max<size_t>(1, places / std::max<size_t>(1, mesh.vertices.size()));
    positions.reserve(mesh.vertices.size() * 3);
    // Colour vertices are few and shared: each is converted to linear light once.
    std::vector<float> linearColours;
    if (hasColour) {
      linearColours.reserve(mesh.colours.vertices.size() * 3);
      for (const Vec3& c : mesh.colours.vertices)
        for (float x : c) linearColours.push_back(float(srgbToLinear(std::isfinite(x) ? x : 1.0f)));
    }
    auto& groups = d.groups;
    std::map<const model::Material*, size_t> groupOf;
    const model::Material* lastMaterial = nullptr;
    size_t lastGroup = SIZE_MAX;
    size_t badFaces = 0, badUv = 0;
    // What glTF gives back: the primitive of each face, the vertices and texture vertices faces use,
    // and the corner normals it holds exactly.
    std::vector<int32_t> primitiveOf(mesh.faces.size(), -1);
    std::vector<std::array<uint32_t, 3>> triangles(nf);
    std::vector<char> vertexUsed(mesh.vertices.size(), 0);
    std::vector<char> textureUsed[2];
    for (int k = 0; k < 2; ++k)
      if (hasUv[k]) textureUsed[k].assign(uv[k]->vertices.size(), 0);
    Items cornerNormalItems;

    for (size_t f = 0; f < nf; ++f) {
      const model::Face& face = mesh.faces[f];
      bool ok = true;
      for (int32_t v : face.corners) ok = ok && v >= 0 && size_t(v) < mesh.vertices.size();
      if (!ok) {
        ++badFaces;
        continue;
      }
      const model::Material* mat = faceMaterial(top, face.materialId);
      if (mat != lastMaterial || lastGroup == SIZE_MAX) {
        auto [g, added] = groupOf.emplace(mat, groups.size());
        if (added) groups.push_back({mat, {}});
        lastMaterial = mat;
        lastGroup = g->second;
      }
      primitiveOf[f] = int32_t(lastGroup);
      std::vector<uint32_t>& corners = groups[lastGroup].corners;
      std::optional<Vec3> faceNormal;
      auto fallback = [&]() {
        if (!faceNormal) {
          faceNormal = geometricNormal(mesh, face);
          if (f < mesh.faceNormals.size()) faceNormal = unit(mesh.faceNormals[f], *faceNormal);
        }
        return *faceNormal;
      };
      for (size_t k = 0; k < 3; ++k) {
        const int32_t vertex = face.corners[k];
        vertexUsed[size_t(vertex)] = 1;
        Vec3 n{};
        if (hasNormals) {
          const Vec3& given = mesh.cornerNormals[f][k];
          double len2 = double(given[0]) * given[0] + double(given[1]) * given[1] + double(given[2]) * given[2];
          // A normal of the file's own rounding stays as it is (glTF takes lengths within 0.0067 of 1), so
          // that glTF holds it exactly; others are made unit, and travel exactly in extras.
          if (std::isfinite(len2) && std::abs(len2 - 1) <= 2e-4)
            n = given;
          else
            n = len2 > 1e-24 && std::isfinite(len2) ? unit(given, given) : fallback();
          if (bits(n[0]) != bits(given[0]) || bits(n[1]) != bits(given[1]) || bits(n[2]) != bits(given[2]))
            cornerNormalItems.cornerNormal(f, k, vertex, given);
          n[2] = -n[2];
        }
        const std::array<int32_t, 3> channels = {hasUv[0] ? uv[0]->faces[f][k] : -1, hasUv[1] ? uv[1]->faces[f][k] : -1,
                                                 hasColour ? mesh.colours.faces[f][k] : -1};
        for (int ch = 0; ch < 2; ++ch)
          if (hasUv[ch]) textureUsed[ch][size_t(channels[size_t(ch)])] = 1;
        const std::array<uint32_t, 3> normalBits = {bits(n[0]), bits(n[1]), bits(n[2])};
        const Made key{vertex, channels, normalBits};
        // Each file vertex owns a run of places of its own, so that corners of nearby vertices
        // look in nearby places (a mesh's faces name nearby vertices).
        size_t place = size_t(vertex) * spread;
        int32_t found = -1;
        for (; table[place] != 0; place = (place + 1) & (places - 1)) {
          const Made& c = made[table[place] - 1];
          // Element by element: std::array's == is a call to memcmp.
          if (c.vertex == vertex && c.channels[0] == channels[0] && c.channels[1] == channels[1] &&
              c.channels[2] == channels[2] && c.normal[0] == normalBits[0] && c.normal[1] == normalBits[1] &&
              c.normal[2] == normalBits[2]) {
            found = int32_t(table[place] - 1);
            break;
          }
        }
        if (found < 0) {
          found = int32_t(made.size());
          made.push_back(key);
          table[place] = uint32_t(found) + 1;
          const Vec3& p = mesh.vertices[size_t(vertex)];
          positions.insert(positions.end(), {finite(p[0]), finite(p[1]), -finite(p[2])});
          if (hasNormals) normals.insert(normals.end(), n.begin(), n.end());
          for (int ch = 0; ch < 2; ++ch) {
            if (!hasUv[ch]) continue;
            const Vec3& t = uv[ch]->vertices[size_t(channels[size_t(ch)])];
            float u = t[0], v = t[1];
            if (!std::isfinite(u) || !std::isfinite(v)) {
              ++badUv;
              u = std::isfinite(u) ? u : 0.0f;
              v = std::isfinite(v) ? v : 1.0f;
            }
            uvs[ch].insert(uvs[ch].end(), {u, 1.0f - v});
          }
          if (hasColour) {
            const float* c = &linearColours[size_t(channels[2]) * 3];
            colours.insert(colours.end(), c, c + 3);
          }
        }
        corners.push_back(uint32_t(found));
        triangles[f][k] = uint32_t(found);
      }
    }
    if (badFaces) warn(name + ": " + std::to_string(badFaces) + " faces name a missing vertex; left out");
    if (badUv) warn(name + ": " + std::to_string(badUv) + " texture coordinates are not numbers; exported as 0 (their values travel in extras)");
    d.vertices = made.size();
    // The identity sets: whole numbers, which every tool keeps exactly in a texture coordinate.
    d.ids[0].reserve(made.size() * 2);
    d.ids[1].reserve(made.size() * 2);
    for (const Made& m : made) {
      d.ids[0].insert(d.ids[0].end(), {float(m.vertex), float(m.channels[2])});
      d.ids[1].insert(d.ids[1].end(), {float(m.channels[0]), float(m.channels[1])});
    }
    d.gmf = meshBlock(mesh, d, primitiveOf, triangles, vertexUsed, textureUsed, std::move(cornerNormalItems));
    return d;
  }

  // The *MESH block: the mesh's lines, and of its lists what glTF does not give back.
  static Value::Object meshBlock(const model::Mesh& mesh, const MeshData& d, const std::vector<int32_t>& primitiveOf,
                                 const std::vector<std::array<uint32_t, 3>>& triangles,
                                 const std::vector<char>& vertexUsed, const std::vector<char> (&textureUsed)[2],
                                 Items cornerNormalItems) {
    Value::Object b = fieldsObject(mesh.fields);
    auto inPrimitive = [&](size_t f) { return f < primitiveOf.size() && primitiveOf[f] >= 0; };
    Items vertices;
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
      const Vec3& p = mesh.vertices[i];
      if (!vertexUsed[i] || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
        vertices.reals(int64_t(i), p);
    }
    vertices.put(b, "*MESH_VERTEX_LIST", "*MESH_VERTEX");
    Items faces;
    for (size_t f = 0; f < mesh.faces.size(); ++f)
      if (!inPrimitive(f)) faces.face(int64_t(f), mesh.faces[f]);
    faces.put(b, "*MESH_FACE_LIST", "*MESH_FACE");

    // A texture channel in glTF carries only what glTF cannot give back; one not in glTF, all of it.
    auto channelLists = [&](const model::Channel& c, int exported, Value::Object& into) {
      const bool inGltf = exported >= 0 && d.hasUv[exported];
      const uint32_t w = commonW(c.vertices);
      if (!c.vertices.empty()) into.emplace("w", text(realToText(fromBits(w))));
      Items items;
      for (size_t i = 0; i < c.vertices.size(); ++i) {
        const Vec3& t = c.vertices[i];
        const bool exact = inGltf && textureUsed[exported][i] && std::isfinite(t[0]) && std::isfinite(t[1]) &&
                           bits(1.0f - (1.0f - t[1])) == bits(t[1]) && bits(t[2]) == w;
        if (!exact) items.reals(int64_t(i), t);
      }
      items.put(into, "*MESH_TVERTLIST", "*MESH_TVERT");
      Items corners;
      for (size_t f = 0; f < c.faces.size(); ++f)
        if (!inGltf || !inPrimitive(f)) corners.indices(int64_t(f), c.faces[f]);
      corners.put(into, "*MESH_TFACELIST", "*MESH_TFACE");
    };
    channelLists(mesh.texture, 0, b);
    for (const model::Channel& c : mesh.mappingChannels) {
      Value::Object channel = fieldsObject(c.fields);
      channel.emplace("channel", text(std::to_string(c.number)));
      channelLists(c, c.number == 2 && &c == mesh.channel(2) ? 1 : -1, channel);
      addBlock(b, "*MESH_MAPPINGCHANNEL", std::move(channel));
    }
    // Colour vertices all: glTF's COLOR_0 is linear, and some tools write it wrong.
    Items colours;
    for (size_t i = 0; i < mesh.colours.vertices.size(); ++i) colours.reals(int64_t(i), mesh.colours.vertices[i]);
    colours.put(b, "*MESH_CVERTLIST", "*MESH_TVERT");
    Items colourFaces;
    for (size_t f = 0; f < mesh.colours.faces.size(); ++f)
      if (!d.hasColour || !inPrimitive(f)) colourFaces.indices(int64_t(f), mesh.colours.faces[f]);
    colourFaces.put(b, "*MESH_CFACELIST", "*MESH_TFACE");

    Items faceNormals, cornersGave;
    for (size_t f = 0; f < mesh.faceNormals.size(); ++f) {
      const Vec3& n = mesh.faceNormals[f];
      bool exact = d.hasNormals && inPrimitive(f);
      std::optional<Vec3> given;
      if (inPrimitive(f)) {
        const auto& c = mesh.faces[f].corners;
        given = model::cornerFaceNormal(mesh.vertices[size_t(c[0])], mesh.vertices[size_t(c[1])],
                                        mesh.vertices[size_t(c[2])]);
      }
      if (exact) exact = bits((*given)[0]) == bits(n[0]) && bits((*given)[1]) == bits(n[1]) && bits((*given)[2]) == bits(n[2]);
      if (!exact) {
        faceNormals.reals(int64_t(f), n);
        // What the corners gave beside it: where they give another normal after an edit, the face moved.
        if (given) cornersGave.reals(int64_t(f), *given);
      }
    }
    for (size_t f = 0; f < mesh.cornerNormals.size(); ++f) {
      if (d.hasNormals && inPrimitive(f)) continue;  // those glTF does not give back exactly are items already
      for (size_t k = 0; k < 3; ++k)
        cornerNormalItems.cornerNormal(f, k, f < mesh.faces.size() ? mesh.faces[f].corners[k] : 0,
                                       mesh.cornerNormals[f][k]);
    }
    if (!faceNormals.text().empty() || !cornerNormalItems.text().empty()) {
      Value::Object normals;
      if (!faceNormals.text().empty()) normals.emplace("*MESH_FACENORMAL", Value(std::move(faceNormals.text())));
      if (!cornersGave.text().empty()) normals.emplace("corners", Value(std::move(cornersGave.text())));
      if (!cornerNormalItems.text().empty())
        normals.emplace("*MESH_VERTEXNORMAL", Value(std::move(cornerNormalItems.text())));
      addBlock(b, "*MESH_NORMALS", std::move(normals));
    }

    std::vector<int32_t> ids;
    ids.reserve(mesh.faces.size());
    for (const model::Face& f : mesh.faces) ids.push_back(f.materialId);
    if (!ids.empty()) {
      b.emplace("*MESH_MTLID", text(model::runLengthText(ids)));
      b.emplace("faces", text(model::runLengthText(primitiveOf)));
    }
    if (std::string r = repeats(primitiveOf, triangles, d.vertices); !r.empty()) b.emplace("repeats", text(r));
    return b;
  }

  // Faces that repeat an earlier face of their primitive (the same glTF vertices in the same order), as
  // "F=G" items: a tool may drop such a triangle. Faces are bucketed by their first corner, so the
  // work grows with the faces, not their square.
  static std::string repeats(const std::vector<int32_t>& primitiveOf, const std::vector<std::array<uint32_t, 3>>& tri,
                             size_t vertices) {
    std::vector<uint32_t> start(vertices + 2, 0);
    for (size_t f = 0; f < tri.size(); ++f)
      if (primitiveOf[f] >= 0) ++start[tri[f][0] + 2];
    for (size_t i = 2; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<uint32_t> order(start.back());
    for (size_t f = 0; f < tri.size(); ++f)
      if (primitiveOf[f] >= 0) order[start[tri[f][0] + 1]++] = uint32_t(f);
    std::vector<std::pair<uint32_t, uint32_t>> found;  // repeating face, its first
    for (size_t v = 0; v < vertices; ++v) {
      auto first = order.begin() + start[v], last = order.begin() + start[v + 1];
      if (last - first < 2) continue;
      auto key = [&](uint32_t f) { return std::make_tuple(tri[f][1], tri[f][2], primitiveOf[f], f); };
      std::sort(first, last, [&](uint32_t x, uint32_t y) { return key(x) < key(y); });
      auto same = [&](uint32_t x, uint32_t y) {
        return tri[x][1] == tri[y][1] && tri[x][2] == tri[y][2] && primitiveOf[x] == primitiveOf[y];
      };
      for (auto run = first; run != last;) {
        auto next = run + 1;
        while (next != last && same(*run, *next)) found.emplace_back(*next++, *run);
        run = next;
      }
    }
    std::sort(found.begin(), found.end());
    std::string out;
    for (const auto& [f, g] : found) {
      if (!out.empty()) out += ' ';
      out += std::to_string(f) + "=" + std::to_string(g);
    }
    return out;
  }

  int addMesh(const model::Object& o, MeshData d, Value::Object& nodeGmf) {
    const model::Mesh& mesh = o.mesh;
    const std::string& name = o.name;
    for (std::string& w : d.warnings) warn(std::move(w));
    if (d.vertices == 0) {
      // No primitive to hang the block on: the node carries it.
      addBlock(nodeGmf, "*MESH", std::move(d.gmf));
      return -1;
    }
    const bool* hasUv = d.hasUv;
    tinygltf::Primitive proto;
    proto.mode = TINYGLTF_MODE_TRIANGLES;
    proto.attributes["POSITION"] = addAccessor(d.positions, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3,
                                               TINYGLTF_TARGET_ARRAY_BUFFER, true);
    if (d.hasNormals)
      proto.attributes["NORMAL"] =
          addAccessor(d.normals, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER);
    int set = 0;
    int texCoordOf[2] = {-1, -1};
    for (int ch = 0; ch < 2; ++ch) {
      if (!hasUv[ch]) continue;
      texCoordOf[ch] = set;
      proto.attributes["TEXCOORD_" + std::to_string(set++)] =
          addAccessor(d.uvs[ch], TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 2, TINYGLTF_TARGET_ARRAY_BUFFER);
    }
    d.gmf.emplace("ids", text(std::to_string(set)));
    // Whole numbers as floats, exact below 2^24: glTF allows no 32-bit integer attributes.
    for (auto& ids : d.ids)
      proto.attributes["TEXCOORD_" + std::to_string(set++)] =
          addAccessor(ids, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 2, TINYGLTF_TARGET_ARRAY_BUFFER);
    if (d.hasColour)
      proto.attributes["COLOR_0"] =
          addAccessor(d.colours, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3, TINYGLTF_TARGET_ARRAY_BUFFER);
    tinygltf::Mesh out;
    out.name = name;
    for (const MeshData::Group& g : d.groups) {
      tinygltf::Primitive p = proto;
      if (d.vertices <= 65535) {
        std::vector<uint16_t> small(g.corners.begin(), g.corners.end());
        p.indices = addAccessor(small, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 1,
                                TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
      } else {
        p.indices = addAccessor(g.corners, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, 1,
                                TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
      }
      if (g.material) p.material = material(*g.material, !mesh.backfaceCull, texCoordOf, name);
      out.primitives.push_back(std::move(p));
    }
    out.extras = apart(gmfValue(std::move(d.gmf)));
    g_.meshes.push_back(std::move(out));
    return int(g_.meshes.size() - 1);
  }

  static float finite(float x) { return std::isfinite(x) ? x : 0.0f; }

  // Needs corners that were checked before. For (0,0,0), (1,0,0), (0,1,0) the product is (0,0,1)
  // and the result (0,0,-1); the caller's z flip makes it (0,0,1), which agrees with glTF's
  // winding. A face without area gives (0,1,0).
  static Vec3 geometricNormal(const model::Mesh& mesh, const model::Face& face) {
    const Vec3& a = mesh.vertices[size_t(face.corners[0])];
    const Vec3& b = mesh.vertices[size_t(face.corners[1])];
    const Vec3& c = mesh.vertices[size_t(face.corners[2])];
    Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // Front faces are clockwise in the game's space: the normal is opposite to (B - A) x (C - A).
    Vec3 n{-(u[1] * v[2] - u[2] * v[1]), -(u[2] * v[0] - u[0] * v[2]), -(u[0] * v[1] - u[1] * v[0])};
    return unit(n, {0, 1, 0});
  }

  // ---- materials and textures ----
  int material(const model::Material& mat, bool doubleSided, const int texCoordOf[2], const std::string& mesh) {
    auto key = std::make_tuple(&mat, doubleSided, texCoordOf[0], texCoordOf[1]);
    if (auto it = materials_.find(key); it != materials_.end()) return it->second;
    tinygltf::Material out;
    out.name = mat.name;
    out.doubleSided = doubleSided;
    auto& pbr = out.pbrMetallicRoughness;
    double alpha = std::clamp(1.0 - double(mat.transparency), 0.0, 1.0);
    std::vector<double> colour = {srgbToLinear(mat.diffuse[0]), srgbToLinear(mat.diffuse[1]),
                                  srgbToLinear(mat.diffuse[2]), alpha};
    pbr.metallicFactor = 0;
    pbr.roughnessFactor = std::clamp(1.0 - double(mat.shine), 0.0, 1.0);
    const model::Map* diffuse = mat.map("MAP_DIFFUSE");
    const model::Map* opacity = mat.map("MAP_OPACITY");
    const model::Map* selfIllum = mat.map("MAP_SELFILLUM");
    std::string alphaMode = alpha < 1 ? "BLEND" : "OPAQUE";
    if (diffuse && opt_.textures && !diffuse->bitmap.empty()) {
      int set = diffuse->channel >= 1 && diffuse->channel <= 2 ? texCoordOf[diffuse->channel - 1] : -1;
      if (set < 0) {
        warn(mesh + ": material " + mat.name + " has a map on channel " + std::to_string(diffuse->channel) +
             " but the mesh has no coordinates for it; it keeps its colour");
      } else if (auto tex = texture(diffuse->bitmap, opacity ? opacity->bitmap : std::string())) {
        pbr.baseColorTexture.index = tex->index;
        pbr.baseColorTexture.texCoord = set;
        // With a bitmap the package shows the bitmap, not the diffuse colour.
        colour[0] = colour[1] = colour[2] = 1;
        if (tex->alpha == Alpha::Mask && alphaMode == "OPAQUE") alphaMode = "MASK";
        if (tex->alpha == Alpha::Blend) alphaMode = "BLEND";
      }
    }
    pbr.baseColorFactor = colour;
    out.alphaMode = alphaMode;
    // Full-bright: a self-illumination map on the texture channel (the game's white bitmap), or the
    // amount itself.
    double glow = selfIllum && selfIllum->channel == 1 ? 1.0 : std::clamp(double(mat.selfIllum), 0.0, 1.0);
    if (glow > 0) {
      out.emissiveFactor = {glow * colour[0], glow * colour[1], glow * colour[2]};
      if (pbr.baseColorTexture.index >= 0) out.emissiveTexture = pbr.baseColorTexture;
    }
    Value::Object gmf;
    gmf.emplace("material", text(materialPath_.at(&mat)));
    // On channel 2 the map is a baked light map: glTF has no slot for one, and occlusion is the
    // nearest that tools keep.
    if (selfIllum && selfIllum->channel == 2 && opt_.textures && !selfIllum->bitmap.empty()) {
      if (texCoordOf[1] < 0) {
        warn(mesh + ": material " + mat.name + " has a light map but the mesh has no mapping channel 2; left out");
      } else if (auto tex = texture(selfIllum->bitmap, std::string())) {
        out.occlusionTexture.index = tex->index;
        out.occlusionTexture.texCoord = texCoordOf[1];
        Value::Object said;
        said.emplace("occlusion", text("*MAP_SELFILLUM"));
        out.occlusionTexture.extras = gmfValue(said);
        gmf.emplace("occlusion", text("*MAP_SELFILLUM"));
      }
    }
    out.extras = gmfValue(std::move(gmf));
    int index = int(g_.materials.size());
    g_.materials.push_back(std::move(out));
    materials_.emplace(key, index);
    return index;
  }

  enum class Alpha { Opaque, Mask, Blend };
  struct Texture {
    int index;
    Alpha alpha;
  };

  std::optional<fs::path> findBitmap(const std::string& bitmap) {
    // Bare names as a rule; a stored folder (either slash) is ignored, so that a model cannot make
    // the export read a file outside the folders searched.
    const std::string name = bitmap.substr(bitmap.find_last_of("\\/") + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::vector<fs::path> dirs = {source_.parent_path() / "maps", source_.parent_path()};
    for (const fs::path& d : opt_.textureDirs) {
      dirs.push_back(d);
      dirs.push_back(d / "maps");
    }
    std::error_code ec;
    for (const fs::path& d : dirs) {
      fs::path p = d / name;
      if (given_ ? given_->count(memoryName(p)) > 0 : fs::is_regular_file(p, ec)) return p;
    }
    return std::nullopt;
  }

  std::optional<Texture> texture(const std::string& bitmap, const std::string& opacityBitmap) {
    auto key = std::make_pair(bitmap, opacityBitmap);
    if (auto it = textures_.find(key); it != textures_.end()) return it->second;
    std::optional<Texture> result;
    std::optional<fs::path> path = findBitmap(bitmap);
    std::optional<Picture> pic;
    if (!path) {
      warn("bitmap " + bitmap + " not found");
    } else if (!(pic = loadPicture(*path, given_))) {
      warn("bitmap " + bitmap + " cannot be read: " + stbi_failure_reason());
    }
    if (pic) {
      Alpha alpha = Alpha::Opaque;
      if (!opacityBitmap.empty()) {
        if (opacityBitmap != bitmap) mergeOpacity(*pic, opacityBitmap);
        alpha = alphaKind(*pic);
      }
      result = Texture{addImage(*pic, bitmap, alpha != Alpha::Opaque), alpha};
    }
    textures_.emplace(key, result);
    return result;
  }

  // A separate opacity bitmap becomes the base bitmap's alpha: its brightness, scaled to the base's size.
  void mergeOpacity(Picture& base, const std::string& bitmap) {
    std::optional<fs::path> path = findBitmap(bitmap);
    std::optional<Picture> mask = path ? loadPicture(*path, given_) : std::nullopt;
    if (!mask) {
      warn("opacity bitmap " + bitmap + " not found");
      return;
    }
    for (int y = 0; y < base.height; ++y)
      for (int x = 0; x < base.width; ++x) {
        size_t mx = size_t(x) * size_t(mask->width) / size_t(base.width);
        size_t my = size_t(y) * size_t(mask->height) / size_t(base.height);
        const unsigned char* s = &mask->rgba[(my * size_t(mask->width) + mx) * 4];
        base.rgba[(size_t(y) * size_t(base.width) + size_t(x)) * 4 + 3] =
            static_cast<unsigned char>((299 * s[0] + 587 * s[1] + 114 * s[2]) / 1000);
      }
  }

  static Alpha alphaKind(const Picture& p) {
    // Alpha of 8 or less, or 247 or more, counts as fully clear or opaque, which forgives small
    // noise. At most one pixel in 50 may lie between for a cut-out: of 65536 pixels, 1310 still
    // give Mask and 1311 give Blend.
    size_t between = 0, total = size_t(p.width) * size_t(p.height);
    bool anyClear = false;
    for (size_t i = 0; i < total; ++i) {
      unsigned char a = p.rgba[i * 4 + 3];
      if (a > 8 && a < 247) ++between;
      if (a < 128) anyClear = true;
    }
    if (!anyClear && between == 0) return Alpha::Opaque;
    // Nearly all fully clear or fully opaque: a cut-out, which sorts and renders without blending.
    return between * 50 <= total ? Alpha::Mask : Alpha::Blend;
  }

  // Stores the picture as PNG, whatever format it was read from, and returns the number of the
  // texture that shows it. Without alpha the fourth byte of each pixel is dropped.
  int addImage(const Picture& p, const std::string& bitmap, bool withAlpha) {
    std::vector<unsigned char> pixels;
    int comp = withAlpha ? 4 : 3;
    if (withAlpha) {
      pixels = p.rgba;
    } else {
      pixels.reserve(size_t(p.width) * size_t(p.height) * 3);
      for (size_t i = 0; i < p.rgba.size(); i += 4)
        pixels.insert(pixels.end(), {p.rgba[i], p.rgba[i + 1], p.rgba[i + 2]});
    }
    std::vector<unsigned char> png;
    stbi_write_png_to_func(appendBytes, &png, p.width, p.height, comp, pixels.data(), p.width * comp);
    tinygltf::Image image;
    std::string stem = fs::path(bitmap.substr(bitmap.find_last_of("\\/") + 1)).stem().string();
    image.name = stem;
    image.mimeType = "image/png";
    if (separateImages_) {
      std::string file = imageStem_ + "_" + plainName(stem);
      std::string unique = file;
      // Two bitmaps with the stem "wall" in an export named "house" become house_wall.png and
      // house_wall_2.png.
      for (int n = 2; usedNames_.count(unique); ++n) unique = file + "_" + std::to_string(n);
      usedNames_.insert(unique);
      image.uri = unique + ".png";
      separate_.emplace_back(image.uri, std::move(png));
    } else {
      // A target of 0 marks data that is neither vertices nor indices.
      image.bufferView = addView(png.data(), png.size(), 0);
    }
    g_.images.push_back(std::move(image));
    // One sampler, made with the first picture, serves all textures.
    if (g_.samplers.empty()) {
      tinygltf::Sampler s;
      s.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
      s.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
      g_.samplers.push_back(s);
    }
    tinygltf::Texture t;
    t.source = int(g_.images.size() - 1);
    t.sampler = 0;
    g_.textures.push_back(t);
    return int(g_.textures.size() - 1);
  }

  const model::Model& m_;
  fs::path source_;
  const ExportOptions& opt_;
  ExportResult& result_;
  const MemoryFiles* given_;
  tinygltf::Model g_;
  std::vector<bool> hidden_;
  std::map<const model::Material*, std::string> materialPath_;
  std::function<void(std::string_view)> binary_;
  size_t bufferSize_ = 0;
  std::string standIn_ = freshStandIn();  // of a number no file can know
  ScratchFile extrasFile_;
  size_t extrasSize_ = 0;
  std::vector<std::pair<size_t, size_t>> extrasAt_;  // by stand-in: offset and length in extrasFile_
  std::vector<MeshData> prepared_;  // by object, made on the workers
  std::vector<size_t> partOf_;      // by object: its part among the meshes, SIZE_MAX for none
  std::vector<size_t> todo_;        // the objects whose meshes are made, in order
  size_t queued_ = 0;               // of todo_, those handed to the workers
  size_t ahead_ = 0;                // the most their data can take, of those not yet taken
  std::optional<Workers::Parts> parts_;
  std::map<std::tuple<const model::Material*, bool, int, int>, int> materials_;
  std::map<std::pair<std::string, std::string>, std::optional<Texture>> textures_;
  std::string imageStem_;
  bool separateImages_ = false;
  std::set<std::string> usedNames_;
  std::vector<std::pair<std::string, std::vector<unsigned char>>> separate_;
};

std::string lowerExtension(const fs::path& p) {
  std::string e = p.extension().string();
  for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

// One file the export writes: on disk, or in memory.
class Output {
 public:
  virtual ~Output() = default;
  virtual void write(std::string_view bytes) = 0;
  virtual void writeAt(size_t offset, std::string_view bytes) = 0;
  virtual bool seekable() const = 0;
};

class DiskOutput final : public Output {
 public:
  DiskOutput(const fs::path& path, bool backup) : file(path, SaveOptions{backup}) {}
  void write(std::string_view bytes) override { file.write(bytes); }
  void writeAt(size_t offset, std::string_view bytes) override { file.writeAt(offset, bytes); }
  bool seekable() const override { return file.seekable(); }
  SaveFile file;
};

// In pieces of a few megabytes, each filled before the next is begun.
class MemoryOutput final : public Output {
 public:
  explicit MemoryOutput(OutputBytes& into) : into_(into) {}
  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (into_.pieces.empty() || into_.pieces.back().size() == kPiece) {
        into_.pieces.emplace_back();
        into_.pieces.back().reserve(kPiece);
      }
      std::string& last = into_.pieces.back();
      const size_t n = std::min(bytes.size(), kPiece - last.size());
      last.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    }
  }
  void writeAt(size_t offset, std::string_view bytes) override {
    for (std::string& piece : into_.pieces) {
      if (bytes.empty()) return;
      if (offset >= piece.size()) {
        offset -= piece.size();
        continue;
      }
      const size_t n = std::min(bytes.size(), piece.size() - offset);
      piece.replace(offset, n, bytes.substr(0, n));
      bytes.remove_prefix(n);
      offset = 0;
    }
  }
  bool seekable() const override { return true; }
  // Pieces made elsewhere, after what is written: moved, not copied.
  void append(OutputBytes&& more) {
    for (std::string& piece : more.pieces) into_.pieces.push_back(std::move(piece));
    more.pieces.clear();
  }

 private:
  static constexpr size_t kPiece = size_t{8} << 20;
  OutputBytes& into_;
};

// The files of one export. Each is opened before any is put in place, and the one that names the
// others goes in last, so that a destination that cannot be written leaves every old file as it was.
// In memory (memory given) they are handed over together, once all of them are made.
class Outputs {
 public:
  Outputs(bool backup, ExportResult& result, std::vector<OutputBytes>* memory = nullptr)
      : backup_(backup), result_(result), memory_(memory) {}

  // nullptr when the file cannot be written; the result then says which and why.
  Output* open(const fs::path& path) {
    if (memory_) {
      made_.push_back(std::make_unique<OutputBytes>());
      made_.back()->name = path.generic_string();
      memoryFiles_.push_back(std::make_unique<MemoryOutput>(*made_.back()));
      return memoryFiles_.back().get();
    }
    auto file = std::make_unique<DiskOutput>(path, backup_);
    if (const std::string why = file->file.open(); !why.empty()) return failed(path, why);
    files_.emplace_back(path, std::move(file));
    return files_.back().second.get();
  }

  bool commit() {
    if (memory_) {
      for (auto& m : made_) memory_->push_back(std::move(*m));
      made_.clear();
      return true;
    }
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
      SaveFile& file = it->second->file;
      if (const std::string why = file.commit(); !why.empty()) {
        failed(it->first, why);
        return false;
      }
      if (file.result().replaced) result_.replaced.push_back({it->first, file.result().backup});
    }
    return true;
  }

 private:
  Output* failed(const fs::path& path, const std::string& why) {
    result_.unwritable = path;
    result_.error = why;
    return nullptr;
  }

  bool backup_;
  ExportResult& result_;
  std::vector<OutputBytes>* memory_;
  std::vector<std::pair<fs::path, std::unique_ptr<DiskOutput>>> files_;
  std::vector<std::unique_ptr<OutputBytes>> made_;
  std::vector<std::unique_ptr<MemoryOutput>> memoryFiles_;
};

// A view, not a copy: the vector must live, unchanged, until the bytes are written.
std::string_view chars(const std::vector<unsigned char>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

namespace {
// The model in memory, with the files beside it, and where the files made go: for exportBytes.
struct InMemory {
  std::string bytes;  // let go of once the model is read
  const MemoryFiles* files = nullptr;
  std::vector<OutputBytes>* made = nullptr;
};

void exportOrThrow(const fs::path& source, const fs::path& destination, const ExportOptions& options,
                   ExportResult& result, InMemory* memory);
}

ExportResult exportFile(const fs::path& source, const fs::path& destination, const ExportOptions& options) {
  ExportResult result;
  try {
    exportOrThrow(source, destination, options, result, nullptr);
  } catch (const std::exception& e) {
    // Out of memory, mostly: reported like any other failure, with nothing written.
    ExportResult r;
    r.error = e.what();
    return r;
  }
  return result;
}

size_t OutputBytes::size() const {
  size_t n = 0;
  for (const std::string& p : pieces) n += p.size();
  return n;
}

std::string OutputBytes::joined() const {
  std::string out;
  out.reserve(size());
  for (const std::string& p : pieces) out += p;
  return out;
}

BytesExport exportBytes(const fs::path& source, std::string bytes, const NamedBytes& files,
                        const fs::path& destination, const ExportOptions& options) {
  BytesExport result;
  const MemoryFiles given = memoryFiles(files);
  std::vector<OutputBytes> made;
  InMemory memory{std::move(bytes), &given, &made};
  try {
    exportOrThrow(source, destination, options, result, &memory);
  } catch (const std::exception& e) {
    BytesExport r;
    r.error = e.what();
    return r;
  }
  if (result.ok) result.files = std::move(made);
  return result;
}

namespace {
void exportOrThrow(const fs::path& source, const fs::path& destination, const ExportOptions& options,
                   ExportResult& result, InMemory* memory) {
  std::string ext = lowerExtension(destination);
  if (ext != ".glb" && ext != ".gltf") {
    result.error = "the destination must end in .glb or .gltf";
    return;
  }
  // Opened before the model is read: a destination that cannot be written is told before the work.
  Outputs outputs(options.backup, result, memory ? memory->made : nullptr);
  Output* main = outputs.open(destination);
  if (!main) return;
  model::Model m;
  try {
    m = memory ? model::readModel(std::string_view(memory->bytes)) : model::readModel(source);
  } catch (const model::ReadError& e) {
    result.error = e.what();
    result.stop = e.stop;
    return;
  }
  if (memory) std::string().swap(memory->bytes);
  for (const std::string& w : m.warnings) result.warnings.push_back(w);
  const bool binary = ext == ".glb";
  const std::string stem = destination.stem().string();
  // The buffer's bytes go out as they are made: a .gltf's to its .bin (opened at the first byte, so
  // that a model without any has none), a .glb's to a scratch file, to follow the JSON that needs
  // their offsets first.
  std::optional<ScratchFile> scratch;
  OutputBytes heldBuffer;  // in memory, the buffer waits in pieces of its own
  MemoryOutput heldBufferOut(heldBuffer);
  Output* bin = nullptr;
  bool binFailed = false, scratchFailed = false;
  std::function<void(std::string_view)> toBuffer;
  if (binary && memory) {
    toBuffer = [&](std::string_view bytes) { heldBufferOut.write(bytes); };
  } else if (binary) {
    scratch.emplace();
    toBuffer = [&](std::string_view bytes) { scratchFailed = !scratch->write(bytes) || scratchFailed; };
  } else {
    toBuffer = [&](std::string_view bytes) {
      if (!bin && !binFailed) {
        bin = outputs.open(destination.parent_path() / (stem + ".bin"));
        binFailed = !bin;
      }
      if (bin) bin->write(bytes);
    };
  }
  Exporter exporter(m, source, options, result, toBuffer, memory ? memory->files : nullptr);
  exporter.build(stem, !binary);
  if (binFailed) return;
  if (scratchFailed) {
    result.error = "out of memory for the glTF's buffer";
    return;
  }
  m = {};  // all of it is in the glTF now: not held while the file is written
  tinygltf::Model& g = exporter.gltf();
  const size_t bufferSize = exporter.bufferSize();
  // glTF has no empty buffers: a model without meshes and pictures has none. Otherwise tinygltf
  // writes its one buffer as one of no bytes, whose text takes the real one's place.
  std::string buffers;
  if (bufferSize == 0) {
    g.buffers.clear();
  } else {
    g.buffers.assign(1, tinygltf::Buffer{});
    nlohmann::json buffer = {{"byteLength", bufferSize}};
    if (!binary) buffer["uri"] = stem + ".bin";  // a .glb's buffer is its binary chunk
    buffers = "\"buffers\":" + nlohmann::json::array({buffer}).dump();
  }
  tinygltf::TinyGLTF writer;
  writer.SetImageWriter(nullptr, nullptr);
  auto writeJson = [&](const std::function<void(std::string_view)>& out) {
    JsonOut json(buffers, exporter.extrasApart(), !binary, out);
    {
      std::ostream stream(&json);
      writer.WriteGltfSceneToStream(&g, stream, false, false);
    }
    if (!json.finish()) throw std::logic_error("tinygltf wrote the buffer in a form this export does not know");
  };
  if (binary) {
    // The header and the JSON chunk's length are known once the JSON is written: they are put in
    // place afterwards where the destination allows it, otherwise the JSON waits in memory.
    const bool inPlace = main->seekable();
    std::string held;
    size_t jsonSize = 0;
    if (inPlace) main->write(std::string(20, '\0'));
    writeJson([&](std::string_view bytes) {
      jsonSize += bytes.size();
      if (inPlace) main->write(bytes);
      else held.append(bytes);
    });
    exporter.gltf() = {};
    const size_t jsonPad = (4 - jsonSize % 4) % 4, binPad = (4 - bufferSize % 4) % 4;
    const std::string spaces(jsonPad, ' ');
    if (inPlace) main->write(spaces);
    else held += spaces;
    std::string head = "glTF";
    auto word = [](std::string& into, uint64_t v) {
      for (int i = 0; i < 4; ++i) into += char((v >> (8 * i)) & 0xFF);
    };
    word(head, 2);
    word(head, 12 + 8 + jsonSize + jsonPad + (bufferSize > 0 ? 8 + bufferSize + binPad : 0));
    word(head, jsonSize + jsonPad);
    word(head, 0x4E4F534A);  // "JSON"
    if (inPlace) {
      main->writeAt(0, head);
    } else {
      main->write(head);
      main->write(held);
      held = {};
    }
    if (bufferSize > 0 && memory) {
      std::string chunk;
      word(chunk, bufferSize + binPad);
      word(chunk, 0x004E4942);  // "BIN"
      main->write(chunk);
      static_cast<MemoryOutput*>(main)->append(std::move(heldBuffer));
      main->write(std::string(binPad, '\0'));
    } else if (bufferSize > 0) {
      std::string why;
      if (!scratch->finish(why)) {
        result.error = why;
        return;
      }
      std::string chunk;
      word(chunk, bufferSize + binPad);
      word(chunk, 0x004E4942);  // "BIN"
      main->write(chunk);
      // In steps, each let go once written: the buffer is not taken into memory on its way.
      constexpr size_t kStep = size_t{8} << 20;
      const std::string_view data = scratch->view();
      for (size_t at = 0; at < data.size(); at += kStep) {
        main->write(data.substr(at, kStep));
        scratch->releaseBefore(at + kStep);
      }
      main->write(std::string(binPad, '\0'));
    }
  } else {
    writeJson([&](std::string_view bytes) { main->write(bytes); });
    for (const auto& [name, png] : exporter.images()) {
      Output* picture = outputs.open(destination.parent_path() / name);
      if (!picture) return;
      picture->write(chars(png));
    }
  }
  if (!outputs.commit()) return;
  result.ok = true;
}

}  // namespace

}  // namespace gmf::gltf
